// A small emulated PC for tests: a virtual clock, scripted keys and line
// bytes, and helpers to read the screen. The system's real code runs on it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/Machine.h"

namespace test {

// Thrown by the test host where the real one would end the process.
struct ProgramEnded {
    int code;
};

class TestHost : public platform::Host {
public:
    std::int64_t now = 0;
    std::int64_t midnightOffset = 12LL * 3600 * 1'000'000'000;              // the clock starts at noon
    std::deque<std::pair<std::int64_t, std::vector<std::uint8_t>>> script;  // keys due at a time
    std::size_t keysPerLook = 0;  // as a terminal gives them: at most so many a look (0: all)
    int waits = 0;
    std::int64_t lastWaitUntil = 0;
    std::vector<std::int64_t> waitedUntil;  // every wait's end, as the program asked
    int signal = 0;

    std::int64_t nowNs() override { return now; }
    std::int64_t localTimeNs() override;
    bool takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) override;
    // The screen as it was last shown (before each wait): what a user saw
    // while the program waited for a key.
    std::vector<std::uint8_t> shown;
    int shownColumn = -1, shownRow = -1;  // the cursor then, 0-based
    std::int64_t present(const platform::Frame& frame, bool) override {
        shown.assign(frame.cells, frame.cells + 4000);
        shownColumn = frame.cursorColumn;
        shownRow = frame.cursorRow;
        return platform::kNever;
    }
    void look(std::vector<platform::Waitable>& fds) override;
    void wait(std::int64_t until, std::vector<platform::Waitable>& fds) override;
    std::int64_t slot = platform::kLongAgo;   // the next frame's slot, for frameSlot()
    std::int64_t inputAt = platform::kNever;  // when a descriptor's input ends the next wait
    std::int64_t frameSlot() override { return slot; }
    int pendingEnd() override { return signal ? 128 + signal : 0; }
    [[noreturn]] void end(int exitCode) override { throw ProgramEnded{exitCode}; }
};

// Bytes that are on the line at once; the UART takes them at line speed. A
// FIFO clear drops those that came in by then, as a host device's. As a
// replay of raw bytes (`replay`) they wait for the program instead; `fast`,
// they go as fast as the program shows them.
class ScriptSource : public platform::LineSource {
public:
    std::deque<platform::RxByte> bytes;
    std::vector<platform::LineSettings> settings;
    int slack = 0;
    bool ends = false;  // a replay's line: it has given its last byte once empty
    bool replay = false, fast = false;
    void add(std::initializer_list<std::uint8_t> values, std::int64_t at = 0);
    void add(const std::vector<std::uint8_t>& values, std::int64_t at = 0);
    const platform::RxByte* peek() override { return bytes.empty() ? nullptr : &bytes.front(); }
    void pop() override { bytes.pop_front(); }
    std::size_t flushInput(std::int64_t now) override;
    void setLine(const platform::LineSettings& s) override { settings.push_back(s); }
    int paceSlack() const override { return slack; }
    bool finished() override { return ends && bytes.empty(); }
    bool paced() const override { return !fast; }
    bool waits() const override { return replay; }
};

class Pc {
public:
    // `lineSlack`: the line is a host device's, whose bytes may run ahead of
    // the line's pace by that many characters.
    explicit Pc(bool withPort = true, platform::UartModel model = platform::UartModel::U16550A, bool mono = false,
                int lineSlack = 0);
    ~Pc();

    TestHost host;
    platform::Machine machine{host};
    ScriptSource line;

    // Keys typed now (or at a later virtual time).
    void type(std::initializer_list<std::uint8_t> keys, std::int64_t atNs = -1);
    void advanceMs(double ms);
    // Lets `ms` pass with an instruction every tenth of a millisecond, as a
    // running program would.
    void runFor(double ms);

    // Runs the main body until it ends; gives the exit code.
    int runMain();
    // Brings the system up as the main body does, without entering the loop.
    void startUp();
    // The Alt-X shut-down; gives the exit code.
    int shutDown();
    // Runs `body` and gives the exit code it ends the program with (-1: it
    // did not end it).
    template <class F>
    int ending(F body) {
        try {
            body();
        } catch (const ProgramEnded& end) {
            return end.code;
        }
        return -1;
    }
    // Runs main-loop turns.
    void turns(int count);

    // Screen contents, columns and rows from 1.
    std::string row(int y) const;  // the whole row as UTF-8, trailing blanks kept
    std::string text(int x, int y, int length) const;
    std::uint8_t attribute(int x, int y) const;
    // The same for the screen last shown to the user (TestHost::shown).
    std::string shownText(int x, int y, int length) const;
    std::uint8_t shownAttribute(int x, int y) const;
    std::uint8_t character(int x, int y) const;
    // The rows 2..25 of the output window with trailing blanks removed, empty
    // rows at the end left out.
    std::vector<std::string> output() const;
};

// A fixture's machine, made anew for every table row, so that no state of
// one row (exit chain, vectors, settings) reaches the next.
struct FreshPc {
    std::unique_ptr<Pc> pc = std::make_unique<Pc>();
    void renew() {
        pc.reset();
        pc = std::make_unique<Pc>();
    }
};

}  // namespace test
