/*
 * Runs the program under test against a virtual clock held in TestHost::now. A wait does not sleep
 * but jumps that clock to the earliest of its deadline, the next scripted keys and the pending
 * line input; takeEvents() then hands over the keys that have come due. Pc joins host, machine and
 * line, starts and ends the program, and reads the screen either live from the machine or as it
 * was last presented.
 */
#include "tests/Pc.h"

#include <stdexcept>

#include "platform/host/Ansi.h"
#include "platform/host/Cp437.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"

namespace test {

using platform::kDay;

// The second modulo lifts a negative remainder back into 0..kDay-1, should the offset put the sum
// below zero.
std::int64_t TestHost::localTimeNs() { return ((now + midnightOffset) % kDay + kDay) % kDay; }

bool TestHost::takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) {
    // Only the front entry is looked at, so entries have to be scripted in order of time.
    for (std::size_t taken = 0; !script.empty() && script.front().first <= now;) {
        std::vector<std::uint8_t>& due = script.front().second;
        // A drained entry goes before the limit is checked, so true means that a due key is really
        // left.
        if (due.empty()) {
            script.pop_front();
            continue;
        }
        if (keysPerLook && taken == keysPerLook) return true;
        if (due.front() == 3) breakRequested = true;
        keys.push_back(due.front());
        due.erase(due.begin());
        ++taken;
    }
    return false;
}

void TestHost::look(std::vector<platform::Waitable>& fds) {
    for (auto& w : fds) w.ready = true;
}

void TestHost::wait(std::int64_t until, std::vector<platform::Waitable>& fds) {
    look(fds);
    ++waits;
    lastWaitUntil = until;
    waitedUntil.push_back(until);
    std::int64_t next = until;
    if (!script.empty()) next = std::min(next, script.front().first);
    if (inputAt <= next) {
        // The input ends one wait only; the next needs inputAt set anew.
        next = inputAt;
        inputAt = platform::kNever;
    }
    if (next == platform::kNever) throw std::runtime_error("the program would wait forever: nothing scripted");
    // A deadline already past leaves the clock where it is.
    now = std::max(now, next);
}

void ScriptSource::add(std::initializer_list<std::uint8_t> values, std::int64_t at) {
    for (std::uint8_t v : values) bytes.push_back({v, 0, at});
}

void ScriptSource::add(const std::vector<std::uint8_t>& values, std::int64_t at) {
    for (std::uint8_t v : values) bytes.push_back({v, 0, at});
}

std::size_t ScriptSource::flushInput(std::int64_t now) {
    std::size_t dropped = 0;
    // Stops at the first byte still to come, even if an earlier one stood behind it.
    for (; !bytes.empty() && bytes.front().time <= now; bytes.pop_front()) ++dropped;
    return dropped;
}

Pc::Pc(bool withPort, platform::UartModel model, bool mono, int lineSlack) {
    line.slack = lineSlack;
    // The rules in hundredths are tested to the hundredth; the PC's own
    // clock, which moves on at its timer tick, where a test says so.
    machine.setClockSteps(platform::ClockSteps::Hundredth);
    if (withPort) machine.attachPort(0, &line, nullptr, model);
    machine.setMonochrome(mono);
    machine.install();
}

Pc::~Pc() = default;

void Pc::type(std::initializer_list<std::uint8_t> keys, std::int64_t atNs) {
    if (atNs >= 0) {
        host.script.push_back({atNs, std::vector<std::uint8_t>(keys)});
        return;
    }
    for (std::uint8_t k : keys) {
        if (k == 3) machine.requestBreak();
        else machine.keys().push_back(k);
    }
}

// One jump without catchUp(), unlike runFor().
void Pc::advanceMs(double ms) { host.now += static_cast<std::int64_t>(ms * 1'000'000); }

void Pc::runFor(double ms) {
    const std::int64_t end = host.now + static_cast<std::int64_t>(ms * 1'000'000);
    while (host.now < end) {
        // The last step is cut to fit: 0.25 ms runs as 0.1, 0.1 and 0.05.
        host.now = std::min(end, host.now + 100'000);
        machine.catchUp();
    }
}

int Pc::runMain() {
    return ending([] { Hauptprogramm(); });
}

void Pc::startUp() { Hochfahren(); }

int Pc::shutDown() {
    return ending([] { Herunterfahren(); });
}

void Pc::turns(int count) {
    for (int i = 0; i < count; ++i) Hauptschleifendurchlauf();
}

std::string Pc::text(int x, int y, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) platform::utf8(out, platform::kCp437ToUnicode[character(x + i, y)]);
    return out;
}

std::string Pc::row(int y) const { return text(1, y, 80); }

std::string Pc::shownText(int x, int y, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i)
        platform::utf8(out, platform::kCp437ToUnicode[host.shown.at(((y - 1) * 80 + x - 1 + i) * 2)]);
    return out;
}

// Before the first present() `shown` is empty, and at() throws.
std::uint8_t Pc::shownAttribute(int x, int y) const { return host.shown.at(((y - 1) * 80 + x - 1) * 2 + 1); }

// A cell is its character, then its attribute: column 2 of row 1 has bytes 2 and 3.
std::uint8_t Pc::attribute(int x, int y) const { return machine.screen()[((y - 1) * 80 + x - 1) * 2 + 1]; }
std::uint8_t Pc::character(int x, int y) const { return machine.screen()[((y - 1) * 80 + x - 1) * 2]; }

std::vector<std::string> Pc::output() const {
    std::vector<std::string> rows;
    for (int y = 2; y <= 25; ++y) {
        std::string r = row(y);
        // For a blank row npos + 1 wraps to 0, which erases it all.
        r.erase(r.find_last_not_of(' ') + 1);
        rows.push_back(r);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

}  // namespace test
