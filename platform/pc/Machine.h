// The emulated PC behind platform/Platform.h.
//
// Principles of operation: one Machine is installed at a time; the free
// functions of Platform.h forward to it. It owns the port bus (PIC at 0x20 and
// 0x21, a UART at the base of each attached COM port), the vector table, the
// BIOS data area, screen memory, the keyboard queue and the heap. A Host
// connects it to the world: the clock, the terminal (keys in, screen out) and
// waiting. At every instruction (port access, keyboard check, clock read) the
// machine catches up: the UARTs see line time pass and the CPU takes a
// pending interrupt, unless a handler is running; once a millisecond the host
// is looked at (sources read, keys taken, a frame shown), never from inside a
// handler. When the program is plainly idle, a keyboard check sleeps in the
// host as the wake planner beside the board plans it (WakePlanner.h): until
// a key, a byte or the next due moment comes, or while input flows, to the
// end of a window of gathering. The time of day moves on at the PC's timer
// tick; a program that read the clock is woken at its next tick, or at the
// step from which it said its readings can make a difference (the hex
// view's break).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"
#include "platform/base/Clock.h"
#include "platform/line/LinePacer.h"
#include "platform/line/LineSource.h"
#include "platform/pc/ComSlot.h"
#include "platform/pc/Frame.h"
#include "platform/pc/Host.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Pit8254.h"
#include "platform/pc/PortWatch.h"
#include "platform/pc/TimerTick.h"
#include "platform/pc/Uart16550.h"
#include "platform/pc/WakePlanner.h"

namespace platform {

// Standard output as a teletype (plain mode): what the console writes
// into its output window, a run of cells of one attribute at a time, and its
// line ends.
class Teletype {
public:
    virtual ~Teletype() = default;
    virtual void write(const std::uint8_t* characters, int count, std::uint8_t attribute) = 0;
    virtual void lineEnd() = 0;
    // Sends what is complete; called before the program waits and at the end.
    virtual void flush() = 0;
    // The system took a Ctrl-Break: what it writes for it up to the next line
    // end is the break marker, not a line of the monitor.
    virtual void breakTaken() {}
    // The program ends: a line end on an empty line is the end work's own.
    virtual void ending() {}
};

struct PortAccess {
    bool write;
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

class Machine {
public:
    static constexpr std::uint32_t kDefaultHeap = 512 * 1024;
    // A keyboard check waits once this many checks in a row saw no key, no
    // interrupt and no byte handed over by turns, and the received bytes are
    // all worked off (see keyWaiting).
    static constexpr int kQuietChecksBeforeWait = 16;
    // What the system's receive queue holds, and a bound above it.
    static constexpr int kQueueHolds = 255;
    static constexpr int kQueueBound = kQueueHolds + 1;

    explicit Machine(Host& host);
    ~Machine();

    static Machine& current();
    static Machine* installed();
    void install();

    // Configuration, before the program runs.
    // Every byte COM port `comIndex` receives also goes to `recorder`, as
    // its port `port`.
    // With `pcPort`, what a tap's tool sent goes there as that port.
    void recordPort(int comIndex, Recorder* recorder, int port, int pcPort = -1) {
        ports_[comIndex].pacer->setRecorder(recorder, port, pcPort);
    }
    // A line the protocol view showed goes to every record, once each.
    void protocolLine(const std::string& line);
    // A COM port whose line is fed by `source`; `link` is how the host's poll
    // loop reaches the same source (null for one without host side).
    void attachPort(int comIndex, LineSource* source, HostLink* link = nullptr, UartModel model = UartModel::U16550A);
    void setMonochrome(bool mono);
    void setHeapBudget(std::uint32_t bytes) { heapBudget_ = bytes; }
    // The PC's time of day moves on at its timer tick; a finer one serves
    // tests of rules in hundredths.
    void setClockSteps(ClockSteps steps) { plan_.setClockSteps(steps); }
    void recordPorts(std::vector<PortAccess>* log) { portLog_ = log; }
    void setTeletype(Teletype* teletype) { teletype_ = teletype; }
    void setStartSettings(const StartSettings& settings) { startSettings_ = settings; }
    // How the host's notices about a port the system does not hear name it
    // and say to change it (PortWatch.h).
    void nameSource(int comIndex, std::string source) { watch_.nameSource(comIndex, std::move(source)); }
    void setSetupAtHand(bool keys) { watch_.setSetupAtHand(keys); }
    // Plain mode on replays: once every source has given its last byte and
    // everything received has been shown, end the program with exit code 0.
    void endWhenSourcesFinish(bool on) { endWhenFinished_ = on; }

    // Platform.h operations.
    std::uint8_t portIn(std::uint16_t port);
    void portOut(std::uint16_t port, std::uint8_t value);
    Sender receivedFrom(std::uint16_t base) const;
    InterruptRoutine vector(std::uint8_t n) const { return vectors_[n]; }
    void setVector(std::uint8_t n, InterruptRoutine r) { vectors_[n] = r; }
    std::uint16_t biosWord(std::uint16_t offset);
    TimeOfDay timeOfDay();
    std::int64_t steadyMicroseconds();
    // The time of day and the steady reading at the machine's moment (line
    // time, which may run ahead of the host's clock): the host's own stamps
    // of what the system wrote, on the clock the system sees.
    std::int64_t localTimeNow() { return localTimeAt(now()); }
    std::int64_t steadyNow() { return host_.steadyNs() + (now() - host_.nowNs()); }
    void clockMattersFrom(std::int32_t hundredths) { plan_.clockMattersFrom(hundredths * (kNsPerSecond / 100)); }
    std::uint8_t* textScreen(std::uint16_t segment);
    void setCursor(int column, int row);
    bool keyWaiting();
    std::uint8_t readKey();
    bool breakPending() const { return break_ && !ending_; }
    Teletype* teletype() const { return teletype_; }
    const StartSettings& startSettings() const { return startSettings_; }
    void clearBreak() {
        break_ = false;
        if (teletype_) teletype_->breakTaken();
    }
    std::uint32_t maxAvail() const { return heapBudget_ - heapUsed_; }
    void* getMem(std::uint16_t size);
    void freeMem(void* block, std::uint16_t size);
    [[noreturn]] void halt(int exitCode);

    // Inspection, for the host and for tests.
    Pic8259& pic() { return pic_; }
    Uart16550* uart(int comIndex) { return ports_[comIndex].uart.get(); }
    const std::uint8_t* screen() const { return screen_.data(); }
    // The screen, the cursor and each port's facts, as the host shows them.
    Frame frame() const;
    bool monochrome() const { return mono_; }
    int cursorColumn() const { return cursorColumn_; }
    int cursorRow() const { return cursorRow_; }
    std::deque<std::uint8_t>& keys() { return keys_; }
    void requestBreak();
    std::uint32_t heapUsed() const { return heapUsed_; }

    // Run the end of the program: exit chain, then the host. Used by halt and
    // by the host for signals.
    [[noreturn]] void endProgram(int exitCode);

    // Before each machine operation of the main flow (an instruction, see
    // Platform.h) the machine catches up with the world: the host is looked
    // at once a millisecond (never inside an interrupt handler), line time
    // passes, a pending interrupt is taken. Gives the time it happened at.
    std::int64_t catchUp();
    std::int64_t presentScreen(bool force);
    void restoreSources();
    void suspendSources();
    void resumeSources();
    // The program did not run for a while, up to now, while the lines went
    // on: it was stopped (a SIGCONT came), or held up.
    void programPaused(bool stopped);

private:
    void setBiosWord(std::uint16_t offset, std::uint16_t value);
    std::vector<Waitable>& waitables();
    void checkHeldUp(std::int64_t now);
    void serviceHost(std::int64_t now, bool looked);
    void takeEvents();
    void takeInterrupts();
    void idleWait();
    void flushRecords(bool ending);
    std::size_t heldBytes() const;
    bool sourcesFinished();
    // Whether the interrupt of COM port `comIndex` can reach the system's
    // handler: the system reads the port (its driver works by interrupt).
    bool heard(int comIndex) const;
    // Whether a UART interrupt on `line` reaches a handler the system hooked.
    bool lineHeard(int line) const;
    // Whether the port's moments are worth waking up for: it is heard, or
    // it is the port the system listens to and has its output on (so that
    // a signal on a line nobody hears is seen).
    bool watched(int comIndex) const;
    // The system wrote to COM port `comIndex`'s UART: it listens there.
    void listenTo(int comIndex);
    // The host's look at what the ports do (PortWatch.h), and the replays
    // that have ended.
    void watchPorts();
    // The moment the next interrupt of a UART is due, and the next moment a
    // source wants the host looked at.
    std::int64_t interruptDue() const;
    std::int64_t serviceDue() const;
    // The machine's moment: the host's clock, or the line time run ahead of
    // it (WakePlanner).
    std::int64_t now() const { return plan_.now(); }
    // The local time at the machine's moment `now`, in nanoseconds since midnight.
    std::int64_t localTimeAt(std::int64_t now) const { return plan_.localTimeAt(now); }

    Host& host_;
    Pic8259 pic_;
    Pit8254 pit_;
    std::array<ComSlot, 4> ports_;
    WakePlanner plan_{host_, ports_};
    std::array<InterruptRoutine, 256> vectors_{};
    std::array<std::uint8_t, 256> bios_{};  // segment 0x40, little-endian words
    std::array<std::uint8_t, screenColumns * screenRows * 2> screen_{};
    std::array<std::uint8_t, screenColumns * screenRows * 2> unusedScreen_{};
    bool mono_ = false;
    int cursorColumn_ = 0, cursorRow_ = 0;
    std::deque<std::uint8_t> keys_;
    bool keysBehind_ = false;  // the terminal may hold keys the last look left
    bool break_ = false;
    std::uint32_t heapBudget_ = kDefaultHeap;
    std::uint32_t heapUsed_ = 0;
    std::unordered_set<void*> blocks_;
    std::vector<PortAccess>* portLog_ = nullptr;
    Teletype* teletype_ = nullptr;
    StartSettings startSettings_{};
    bool endWhenFinished_ = false;

    bool inInterrupt_ = false;
    bool ending_ = false;
    int exitCode_ = -1;
    int quietChecks_ = 0;
    // At least as many received bytes as the main flow may not have taken
    // yet: each taken from a UART adds one, each turn of the main loop takes
    // one away (the loop works off one byte a turn), a key puts it at the
    // queue's size (what the key starts may not take bytes). The queue
    // starts empty.
    int unseenBound_ = 0;
    bool queueMayHold_ = false;  // unseenBound_ > 0 as the last keyboard check ended
    std::int64_t lastService_ = kLongAgo;
    std::int64_t uartEventAt_ = 0;  // the earliest moment a UART changes by itself
    std::vector<Waitable> waitables_;
    PortWatch watch_;
};

}  // namespace platform
