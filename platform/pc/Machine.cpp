#include "platform/pc/Machine.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace platform {

ExitRoutine exitProc = nullptr;

namespace {
Machine* gMachine = nullptr;

constexpr std::uint16_t kPicCommand = 0x20, kPicData = 0x21;
constexpr std::uint16_t kBiosTicks = 0x6C;            // the timer ticks since midnight, a double word
constexpr std::int64_t kServiceInterval = 1'000'000;  // look at the host about once a millisecond
constexpr std::int64_t kHeldUp = 100'000'000;         // a look this much later: the program was held up
constexpr std::size_t kKeyQueueLimit = 64;

// What an IRQ vector holds before the program hooks it: a routine that only
// ends the interrupt, like the BIOS's default handlers.
void defaultIrqRoutine() { platform::portOut(kPicCommand, 0x20); }
}  // namespace

Machine::Machine(Host& host) : host_(host) {
    for (int n = 8; n < 16; ++n) vectors_[n] = defaultIrqRoutine;
    setBiosWord(0x63, 0x3D4);
}

Machine::~Machine() {
    if (gMachine == this) gMachine = nullptr;
    // Blocks still allocated when the program ended (a pop-up window that was
    // open) go back with the machine, as DOS frees a program's memory.
    for (void* block : blocks_) ::operator delete(block);
}

Machine& Machine::current() { return *gMachine; }
Machine* Machine::installed() { return gMachine; }

void Machine::install() {
    gMachine = this;
    exitProc = nullptr;
}

void Machine::protocolLine(const std::string& line) {
    // Ports that share a record note the line in it once.
    std::array<Recorder*, 4> noted{};
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        Recorder* recorder = ports_[i].pacer ? ports_[i].pacer->recorder() : nullptr;
        if (recorder && std::find(noted.begin(), noted.begin() + i, recorder) == noted.begin() + i)
            recorder->note(line);
        noted[i] = recorder;
    }
}

void Machine::attachPort(int comIndex, LineSource* source, HostLink* link, UartModel model) {
    ComSlot& port = ports_[comIndex];
    port.uart = std::make_unique<Uart16550>(model);
    port.pacer = std::make_unique<LinePacer<Uart16550>>(*source, *port.uart, "COM" + std::to_string(comIndex + 1));
    port.link = link;
    const int line = kComPorts[comIndex].irq;
    // COM1 and COM3 (COM2 and COM4) share a line: it is high while either
    // UART drives it (OUT2 lets each one's output onto the line).
    port.uart->onInterrupt([this, comIndex, line](bool level) {
        ports_[comIndex].output = level;
        pic_.setLine(line, level || ports_[comIndex ^ 2].output);
    });
    setBiosWord(static_cast<std::uint16_t>(comIndex * 2), kComPorts[comIndex].base);
}

void Machine::setMonochrome(bool mono) {
    mono_ = mono;
    setBiosWord(0x63, mono ? 0x3B4 : 0x3D4);
}

std::uint16_t Machine::biosWord(std::uint16_t offset) {
    // The timer ticks since midnight, low word then high word, as the BIOS
    // counts them at each IRQ 0.
    if (offset == kBiosTicks || offset == kBiosTicks + 2) {
        const std::int64_t ticks = timerTickAt(localTimeAt(now()));
        return static_cast<std::uint16_t>(offset == kBiosTicks ? ticks : ticks >> 16);
    }
    if (offset + 1u >= bios_.size()) return 0;
    return static_cast<std::uint16_t>(bios_[offset] | bios_[offset + 1] << 8);
}

void Machine::setBiosWord(std::uint16_t offset, std::uint16_t value) {
    bios_[offset] = static_cast<std::uint8_t>(value);
    bios_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t Machine::portIn(std::uint16_t port) {
    const std::int64_t now = catchUp();
    std::uint8_t value = 0xFF;
    if (port == kPicCommand || port == kPicData) {
        value = pic_.read(port);
    } else if (port == Pit8254::kCounter0) {
        value = pit_.read(timerClocksAt(localTimeAt(now)));
    } else {
        for (int i = 0; i < 4; ++i) {
            const std::uint16_t base = kComPorts[i].base;
            if (ports_[i].uart && port >= base && port < base + 8) {
                // Taking a byte from a full FIFO makes room: the next arrival
                // may come sooner (other reads only put the UART's own next
                // event, its time-out, later, which needs no new look). A
                // byte taken is one more for the main flow to show.
                if (port == base) {
                    if (!ports_[i].uart->rxRoom()) uartEventAt_ = 0;
                    if (ports_[i].uart->fifoCount() > 0) unseenBound_ = std::min(unseenBound_ + 1, kQueueBound);
                }
                value = ports_[i].uart->read(port - base, now);
                break;
            }
        }
    }
    if (portLog_) portLog_->push_back({false, port, value});
    return value;
}

// The system's word for a side is the line's.
static_assert(static_cast<int>(Sender::Pc) == static_cast<int>(LineSide::Pc) &&
              static_cast<int>(Sender::Tower) == static_cast<int>(LineSide::Tower));

Sender Machine::receivedFrom(std::uint16_t base) const {
    for (int i = 0; i < 4; ++i)
        if (ports_[i].uart && kComPorts[i].base == base) return static_cast<Sender>(ports_[i].uart->rxSide());
    return Sender::Unknown;
}

void Machine::portOut(std::uint16_t port, std::uint8_t value) {
    const std::int64_t now = catchUp();
    if (portLog_) portLog_->push_back({true, port, value});
    if (port == kPicCommand || port == kPicData) {
        pic_.write(port, value);
        return;
    }
    if (port == Pit8254::kCounter0 || port == Pit8254::kControl) {
        pit_.write(port, value, timerClocksAt(localTimeAt(now)));
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t base = kComPorts[i].base;
        if (ports_[i].uart && port >= base && port < base + 8) {
            ports_[i].uart->write(port - base, value, now);
            uartEventAt_ = 0;
            listenTo(i);
            return;
        }
    }
}

std::int64_t Machine::catchUp() {
    const std::int64_t now = this->now();
    // A handler reads the UART it serves and ends; what the host has waits
    // for the main flow (the handler gets no new bytes from the host, only
    // what line time brings from the sources).
    if (!inInterrupt_ && now - lastService_ >= kServiceInterval) {
        checkHeldUp(now);
        serviceHost(now, false);
    }
    // The UARTs change by themselves only at their next event (a byte
    // complete, a time-out); until then an instruction costs a clock read.
    if (now >= uartEventAt_) {
        uartEventAt_ = kNever;
        for (ComSlot& port : ports_) {
            if (!port.pacer) continue;
            // Never more than the receive queue can hold before the main flow
            // has shown what it took.
            port.pacer->advance(now, kQueueHolds - unseenBound_);
            uartEventAt_ = std::min(uartEventAt_, port.pacer->nextEvent());
        }
    }
    takeInterrupts();
    return now;
}

std::vector<Waitable>& Machine::waitables() {
    waitables_.clear();
    for (ComSlot& port : ports_) {
        const bool wants = port.link && port.link->fd() >= 0 && port.link->wantsInput();
        port.waitIndex = wants ? static_cast<int>(waitables_.size()) : -1;
        if (wants) waitables_.push_back({port.link->fd()});
        const int second = port.link ? port.link->secondFd() : -1;
        port.secondIndex = second >= 0 ? static_cast<int>(waitables_.size()) : -1;
        if (second >= 0) waitables_.push_back({second});
    }
    return waitables_;
}

void Machine::checkHeldUp(std::int64_t now) {
    // A look at the host far later than once a millisecond, and not for a
    // wait: the program did not run meanwhile (a write that blocked, the
    // host's scheduler).
    if (lastService_ != kLongAgo && now - lastService_ >= kHeldUp) programPaused(false);
}

void Machine::serviceHost(std::int64_t now, bool looked) {
    lastService_ = now;
    // One look at every descriptor, then reads only where there is input:
    // while bytes flow this costs one system call a millisecond.
    if (!looked) host_.look(waitables());
    for (ComSlot& port : ports_) {
        if (!port.link) continue;
        // A source on a descriptor is read only when it has input; one that
        // holds plenty is left alone; one without descriptor looks itself.
        const bool ready = (port.waitIndex >= 0 && waitables_[port.waitIndex].ready) ||
                           (port.secondIndex >= 0 && waitables_[port.secondIndex].ready);
        const std::int64_t due = std::min(port.link->nextServiceDue(), port.link->nextArrival());
        if (ready || port.link->fd() < 0 || now >= due) port.link->service(now);
    }
    uartEventAt_ = 0;  // new bytes may have come in
    watchPorts();
    // While the program ends (possibly after a fatal signal) the terminal is
    // left alone until the host restores it.
    if (!ending_) {
        takeEvents();
        if (const int code = host_.pendingEnd()) endProgram(code);
        presentScreen(false);
    }
}

void Machine::takeEvents() {
    keysBehind_ = host_.takeEvents(keys_, break_);
    // A full keyboard buffer takes no more keys, as the BIOS's.
    if (keys_.size() > kKeyQueueLimit) keys_.resize(kKeyQueueLimit);
}

void Machine::takeInterrupts() {
    if (inInterrupt_ || !(pic_.irr() & ~pic_.imr())) return;
    // A handler that never sends its end-of-interrupt keeps its line in
    // service, which blocks the same and lower lines: the loop then ends.
    for (std::optional<int> line; (line = pic_.pending());) {
        pic_.acknowledge(*line);
        quietChecks_ = 0;
        inInterrupt_ = true;
        if (InterruptRoutine routine = vectors_[8 + *line]) routine();
        inInterrupt_ = false;
    }
}

TimeOfDay Machine::timeOfDay() { return plan_.read(catchUp()); }

std::int64_t Machine::steadyMicroseconds() {
    catchUp();
    return steadyNow() / (kNsPerSecond / 1'000'000);
}

std::uint8_t* Machine::textScreen(std::uint16_t segment) {
    const std::uint16_t mine = mono_ ? 0xB000 : 0xB800;
    return segment == mine ? screen_.data() : unusedScreen_.data();
}

void Machine::setCursor(int column, int row) {
    cursorColumn_ = column;
    cursorRow_ = row;
}

bool Machine::keyWaiting() {
    // The turn before this check took a byte if the queue may have held one
    // when the check before it ended (the main flow takes its byte right
    // after a check); what the handler takes from the UARTs from then on
    // comes on top.
    if (queueMayHold_) --unseenBound_;
    catchUp();
    // Keys that the terminal still holds (a paste) come as soon as the
    // system has taken the last ones, not a look at the host later.
    if (keys_.empty() && keysBehind_ && !ending_) takeEvents();
    if (!keys_.empty()) {
        quietChecks_ = 0;
        unseenBound_ = kQueueBound;
        queueMayHold_ = true;
        return true;
    }
    for (ComSlot& port : ports_)
        if (port.pacer && port.pacer->grantTurn()) {
            uartEventAt_ = 0;
            quietChecks_ = 0;  // a byte went to the UART by turns: not quiet
        }
    if (++quietChecks_ >= kQuietChecksBeforeWait && unseenBound_ == 0) {
        // Quiet turns, and no byte received can still be waiting in the
        // system's queue: all that was received has been shown. (Bytes the
        // UART holds below its trigger level raise their interrupt at the
        // character time-out, which ends the wait.)
        if (endWhenFinished_ && sourcesFinished()) endProgram(0);
        idleWait();
        quietChecks_ = 0;
    }
    queueMayHold_ = unseenBound_ > 0;
    return !keys_.empty();
}

std::uint8_t Machine::readKey() {
    while (!keyWaiting()) {
    }
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void Machine::requestBreak() {
    break_ = true;
    keys_.push_back(3);
}

bool Machine::lineHeard(int line) const {
    return !(pic_.imr() & (1u << line)) && vectors_[8 + line] != defaultIrqRoutine;
}

bool Machine::heard(int comIndex) const {
    const ComSlot& port = ports_[comIndex];
    return port.uart && !port.uart->outputGated() && lineHeard(kComPorts[comIndex].irq);
}

bool Machine::watched(int comIndex) const {
    const ComSlot& port = ports_[comIndex];
    return heard(comIndex) || (port.uart && comIndex == watch_.listened() && !port.uart->outputGated());
}

void Machine::listenTo(int comIndex) {
    if (!watch_.listenTo(comIndex)) return;
    for (int i = 0; i < 4; ++i)
        if (ports_[i].pacer) ports_[i].pacer->setUnread(i != comIndex);
}

void Machine::watchPorts() {
    std::array<PortView, 4> views;
    for (int i = 0; i < 4; ++i) {
        ComSlot& port = ports_[i];
        if (!port.pacer) continue;
        const int line = kComPorts[i].irq;
        views[i] = {true, port.pacer->unreadBytes(), heard(i), port.uart->interruptOutput() && !lineHeard(line), line};
        port.ended = port.ended || port.pacer->finished();
    }
    int listensOn = -1;
    for (int line = 7; line >= 2; --line)
        if (lineHeard(line)) listensOn = line;
    watch_.look(views, listensOn);
}

std::int64_t Machine::interruptDue() const {
    std::int64_t due = kNever;
    // Only an interrupt that can reach the CPU is worth waking up for, and
    // one of the listened port that cannot (for its notice).
    for (int i = 0; i < 4; ++i)
        if (watched(i)) due = std::min(due, ports_[i].pacer->nextDue());
    return due;
}

std::int64_t Machine::serviceDue() const {
    std::int64_t due = kNever;
    for (int i = 0; i < 4; ++i) {
        const ComSlot& port = ports_[i];
        if (!port.uart || !port.link) continue;
        due = std::min(due, port.link->nextServiceDue());
        // Bytes that come in by themselves are worth waking up for only where
        // the system reads them, or where nobody does (they are watched and
        // recorded as they come): else a fast replay's clock, which moves on
        // by waits, would run on through the capture while the setup is open.
        if (watched(i) || i != watch_.listened()) due = std::min(due, port.link->nextArrival());
        due = std::min(due, port.pacer->nextUnread());
    }
    return due;
}

bool Machine::sourcesFinished() {
    for (ComSlot& port : ports_)
        if (port.pacer && !port.pacer->finished()) return false;
    return true;
}

void Machine::flushRecords(bool ending) {
    for (ComSlot& port : ports_)
        if (port.pacer) port.pacer->flushRecord(ending);
}

void Machine::idleWait() {
    // The end of a burst: what is complete goes out now.
    if (teletype_) teletype_->flush();
    flushRecords(false);
    // A frame held back by the frame-rate limit is a due moment like any other.
    const std::int64_t frame = presentScreen(false);
    checkHeldUp(host_.clockNs());  // by the writes just now
    const bool gathered = plan_.gathering();
    if (gathered) plan_.gather();
    else if (!plan_.sleepUntilDue(interruptDue(), serviceDue(), frame,
                                  [this]() -> std::vector<Waitable>& { return waitables(); }))
        return;  // line time ran ahead instead
    // Input that came during the wait is read now; an interrupt it raises is
    // taken at the next instruction, after whatever the main flow does first.
    const std::int64_t now = this->now();
    // After gathering, each source reads what came without a look first (a
    // read that finds nothing costs what a look would).
    if (gathered)
        for (Waitable& w : waitables()) w.ready = true;
    serviceHost(now, true);
    const bool ready = std::any_of(waitables_.begin(), waitables_.end(), [](const Waitable& w) { return w.ready; });
    plan_.woke(now, gathered, ready, heldBytes());
}

std::size_t Machine::heldBytes() const {
    std::size_t held = 0;
    for (const ComSlot& port : ports_)
        if (port.link) held += port.link->held();
    return held;
}

Frame Machine::frame() const {
    Frame frame{screen_.data(), cursorColumn_, cursorRow_, mono_, {}};
    for (int i = 0; i < 4; ++i) {
        const ComSlot& port = ports_[i];
        if (port.pacer)
            frame.ports[i] = {true,
                              port.pacer->programmed(),
                              port.pacer->line(),
                              port.pacer->bytes(),
                              !port.link || port.link->present(),
                              port.ended};
    }
    return frame;
}

std::int64_t Machine::presentScreen(bool force) { return host_.present(frame(), force); }

void* Machine::getMem(std::uint16_t size) {
    if (size > maxAvail()) return nullptr;
    void* block = ::operator new(size ? size : 1, std::nothrow);
    if (block) {
        heapUsed_ += size;
        blocks_.insert(block);
    }
    return block;
}

void Machine::freeMem(void* block, std::uint16_t size) {
    if (!block || !blocks_.erase(block)) return;  // not ours, or freed already
    ::operator delete(block);
    heapUsed_ -= std::min<std::uint32_t>(size, heapUsed_);
}

void Machine::halt(int exitCode) { endProgram(exitCode); }

void Machine::endProgram(int exitCode) {
    if (ending_) host_.end(exitCode_);  // an end during the end: finish it
    ending_ = true;
    exitCode_ = exitCode;
    host_.ending(exitCode);
    if (teletype_) teletype_->ending();
    while (ExitRoutine routine = exitProc) {
        exitProc = nullptr;
        routine();
    }
    presentScreen(true);
    if (teletype_) teletype_->flush();
    flushRecords(true);
    restoreSources();
    host_.end(exitCode);
    std::abort();  // a host's end never returns
}

void Machine::restoreSources() {
    for (ComSlot& port : ports_)
        if (port.link) port.link->restore();
}

void Machine::suspendSources() {
    for (ComSlot& port : ports_)
        if (port.link) port.link->suspend();
}

void Machine::resumeSources() {
    for (ComSlot& port : ports_)
        if (port.link) port.link->resume();
}

void Machine::programPaused(bool stopped) {
    const std::int64_t now = this->now();
    for (ComSlot& port : ports_)
        if (port.pacer) port.pacer->programPaused(now, stopped);
}

// Platform.h, forwarded to the installed machine.
std::uint8_t portIn(std::uint16_t port) { return gMachine->portIn(port); }
void portOut(std::uint16_t port, std::uint8_t value) { gMachine->portOut(port, value); }
Sender receivedFrom(std::uint16_t base) { return gMachine->receivedFrom(base); }
InterruptRoutine getVector(std::uint8_t n) { return gMachine->vector(n); }
void setVector(std::uint8_t n, InterruptRoutine r) { gMachine->setVector(n, r); }
void halt(int exitCode) { gMachine->halt(exitCode); }
std::uint16_t biosWord(std::uint16_t offset) { return gMachine->biosWord(offset); }
TimeOfDay timeOfDay() { return gMachine->timeOfDay(); }
void clockMattersFrom(std::int32_t hundredths) { gMachine->clockMattersFrom(hundredths); }
std::int64_t steadyMicroseconds() { return gMachine->steadyMicroseconds(); }
std::uint8_t* textScreen(std::uint16_t segment) { return gMachine->textScreen(segment); }
void setCursor(int column, int row) { gMachine->setCursor(column, row); }
bool keyWaiting() { return gMachine->keyWaiting(); }
std::uint8_t readKey() { return gMachine->readKey(); }
bool breakPending() { return gMachine->breakPending(); }
void clearBreak() { gMachine->clearBreak(); }
std::uint32_t maxAvail() { return gMachine->maxAvail(); }
void* getMem(std::uint16_t size) { return gMachine->getMem(size); }
void freeMem(void* block, std::uint16_t size) { gMachine->freeMem(block, size); }
bool teletypeActive() { return gMachine->teletype() != nullptr; }
void teletypeWrite(const std::uint8_t* characters, int count, std::uint8_t attribute) {
    gMachine->teletype()->write(characters, count, attribute);
}
void teletypeLineEnd() { gMachine->teletype()->lineEnd(); }
void protocolLine(const std::string& line) { gMachine->protocolLine(line); }
const StartSettings& startSettings() { return gMachine->startSettings(); }

}  // namespace platform
