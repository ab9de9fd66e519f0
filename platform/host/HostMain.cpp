#include "platform/host/HostMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/CommandLine.h"
#include "platform/host/Notices.h"
#include "platform/host/Output.h"
#include "platform/host/Scrollback.h"
#include "platform/host/Signals.h"
#include "platform/host/Sources.h"
#include "platform/host/Status.h"
#include "platform/host/Teletype.h"
#include "platform/host/Terminal.h"
#include "platform/line/FileReplay.h"
#include "platform/line/Pcapng.h"
#include "platform/line/CaptureFile.h"
#include "platform/line/PortDetection.h"
#include "platform/line/Recorder.h"
#include "platform/line/TimingReplay.h"
#include "platform/pc/Machine.h"

// Only in a build with counters.
extern "C" void __gcov_dump() __attribute__((weak));

namespace platform {

namespace {
// The record files, one recorder each however many ports share it.
struct Record {
    std::unique_ptr<Recorder> recorder;
    dev_t device;
    ino_t inode;
};
std::vector<Record> gRecords;

// What both hosts share: the clock, waiting on descriptors, the signals and
// the end of the process.
class PosixHost : public Host, public WallClock {
public:
    void setMachine(Machine* machine) { machine_ = machine; }
    // A replay whose capture's clock is the time of day; a fast one moves
    // the machine's clock on to each moment that is due instead of waiting.
    void followCapture(const FileReplay* replay) { capture_ = replay; }

    // The machine asks at every instruction; the clock is read at every 16th
    // question (a few microseconds apart while the program runs flat out)
    // and always before a wait.
    std::int64_t nowNs() override {
        if (++clockAsks_ % 16 == 0) readClock();
        return now_;
    }
    std::int64_t clockNs() override {
        readClock();
        return now_;
    }

    std::int64_t steadyNs() override {
        const std::int64_t now = nowNs();
        std::int64_t time;
        return capture_ && capture_->captureTime(now, time) ? time : now;
    }

    // The real time is the monotonic clock plus the offset of the real-time
    // clock, looked up again every second, so that it costs no system call
    // per question; while a timed capture is replayed, it is the capture's.
    std::int64_t realTime(std::int64_t now) override {
        std::int64_t time;
        if (capture_ && capture_->captureTime(now, time)) return time;
        if (now - offsetTakenAt_ >= kNsPerSecond || offsetTakenAt_ < 0) {
            readClock();
            timespec real;
            clock_gettime(CLOCK_REALTIME, &real);
            realOffset_ = static_cast<std::int64_t>(real.tv_sec) * kNsPerSecond + real.tv_nsec - now_;
            offsetTakenAt_ = now_;
        }
        return now + realOffset_;
    }

    // The local time is the real time plus the time zone's offset, looked
    // up again when the second changes.
    std::int64_t localTimeNs() override {
        const std::int64_t real = realTime(nowNs());
        const time_t second = static_cast<time_t>(real / kNsPerSecond);
        if (second != localSecond_) {
            localSecond_ = second;
            std::tm local;
            localtime_r(&second, &local);
            zoneOffset_ = static_cast<std::int64_t>(local.tm_gmtoff) * kNsPerSecond;
        }
        return ((real + zoneOffset_) % kDay + kDay) % kDay;
    }

    bool takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) override {
        if (takeSuspend()) suspend();
        if (takeContinued() && machine_) machine_->programPaused(true);
        if (takeResize()) redrawTerminal();
        if (takeInterrupt()) {
            breakRequested = true;
            keys.push_back(3);
        }
        return false;
    }

    void look(std::vector<Waitable>& fds) override { poll(nowNs(), fds); }

    void wait(std::int64_t until, std::vector<Waitable>& fds) override {
        // A signal that came before the wait is seen at once; the look at the
        // descriptors still happens.
        poll(signalsPending() ? nowNs() : until, fds);
    }

    int pendingEnd() override {
        if (const int signal = terminationSignal()) return 128 + signal;
        return outputFailure().empty() ? 0 : 1;
    }

    [[noreturn]] void end(int exitCode) override {
        restoreTerminal();
        if (endComing()) stopBlocking(STDERR_FILENO);
        for (Record& record : gRecords) record.recorder->finish();
        printNotices();
        if (!outputFailure().empty()) std::fprintf(stderr, "infrarot-spion: %s\n", outputFailure().c_str());
        if (!fatalReport().empty()) std::fprintf(stderr, "%s\n", fatalReport().c_str());
        std::fflush(nullptr);
        restoreOutputModes();
        // Output lost at the very end (the last lines, the record's rest) is
        // as much a failure as output lost on the way.
        if (exitCode == 0 && !outputFailure().empty()) exitCode = 1;
        // A build with counters (the training of a profile-guided build)
        // writes them now: neither _exit nor the signal would.
        if (__gcov_dump) __gcov_dump();
        const int signal = fatalSignal() ? fatalSignal() : terminationSignal();
        if (signal) {
            // End by the signal itself, so that whoever waits sees how it ended.
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
        _exit(exitCode);
    }

protected:
    void readClock() {
        if (skipping()) return;  // the clock moves only by waits
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        now_ = static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
    }
    // A fast replay of a timed capture: a wait moves the clock on to its end
    // at once (the pauses and times stay those of the capture).
    bool skipping() const { return capture_ && capture_->fast() && capture_->timed(); }

    virtual void restoreTerminal() {}
    virtual void suspendTerminal() {}
    virtual void redrawTerminal() {}
    virtual void resumeTerminal() {}
    // The terminal's descriptor to watch for keys, or -1.
    virtual int keyboardFd() const { return -1; }

    Machine* machine_ = nullptr;
    bool terminalReady_ = true;

private:
    // Ctrl-Z or SIGTSTP: terminal and devices as they were found while the
    // process is stopped, taken over again when it goes on.
    void suspend() {
        suspendTerminal();
        if (machine_) machine_->suspendSources();
        std::raise(SIGSTOP);
        if (machine_) machine_->resumeSources();
        resumeTerminal();
    }

    const FileReplay* capture_ = nullptr;
    std::int64_t now_ = 0;
    unsigned clockAsks_ = 15;
    time_t localSecond_ = -1;
    std::int64_t zoneOffset_ = 0;
    std::int64_t realOffset_ = 0, offsetTakenAt_ = -1;
    std::vector<pollfd> polls_;  // kept from wait to wait: no allocation at each wake-up

    void poll(std::int64_t until, std::vector<Waitable>& fds) {
        readClock();
        polls_.assign({{keyboardFd(), POLLIN, 0}, {wakeFd(), POLLIN, 0}});
        for (const Waitable& w : fds) polls_.push_back({w.fd, POLLIN, 0});
        // Not while a capture through a pipe has yet to say when its next
        // stretch comes: what is due may come after it, so the wait is a
        // real one (for the writer) and the clock stays.
        const bool skip = skipping() && until != kNever && !capture_->wantsInput();
        timespec timeout{};
        timespec* limit = nullptr;
        if (until != kNever) {
            const std::int64_t left = skip ? 0 : std::max<std::int64_t>(0, until - nowNs());
            timeout = {static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
            limit = &timeout;
        }
        const int n = ppoll(polls_.data(), polls_.size(), limit, nullptr);
        readClock();
        if (skip && n == 0) now_ = std::max(now_, until);
        for (std::size_t i = 0; i < fds.size(); ++i) fds[i].ready = n > 0 && polls_[i + 2].revents;
        if (n > 0 && polls_[0].revents) terminalReady_ = true;
        // The terminal went away without a SIGHUP (its pty closed under a
        // program without a controlling terminal): end as a SIGHUP would.
        if (n > 0 && (polls_[0].revents & (POLLHUP | POLLERR | POLLNVAL))) endBySignal(SIGHUP);
        if (n > 0 && polls_[1].revents) drainWakes();
    }
};

// Full screen: the terminal shows screen memory and gives the keys.
class TerminalHost : public PosixHost {
public:
    explicit TerminalHost(Terminal& terminal) : terminal_(terminal) {}

    bool takeEvents(std::deque<std::uint8_t>& keys, bool& breakRequested) override {
        PosixHost::takeEvents(keys, breakRequested);
        // A terminal that gave as many keys as one read takes may hold more:
        // it is read again without waiting for its descriptor.
        if (terminalReady_) {
            const std::size_t waiting = keys.size();
            terminalReady_ = terminal_.readKeys(keys, breakRequested);
            if (scrollback_) scrollback_->takeKeys(keys, waiting, mainLoopReads_);
        }
        return terminalReady_;
    }

    std::int64_t present(const Frame& frame, bool force) override {
        // The main loop reads keys while the cursor is in the monitor's
        // window; a window that opens shows itself: the view goes back to live.
        mainLoopReads_ = frame.cursorRow >= 1;
        if (scrollback_ && scrollback_->held() && !mainLoopReads_) scrollback_->release();
        const bool held = scrollback_ && scrollback_->held();
        // The host's words change at most once a frame interval: they are
        // made again no more often (present is asked once a millisecond),
        // and only when what they tell changed (the status line counts
        // bytes and shows the newest notice: only where it can be seen).
        const std::int64_t now = nowNs();
        const bool status = terminal_.showsStatus();
        const std::string& notice = status ? lastNotice() : kNoNotice;
        std::string where = held ? " | " + scrollback_->where() : std::string();
        const bool stale = !words_.tells(frame.ports, status, notice, where);
        std::int64_t wordsDue = stale ? nextWords_ : kNever;
        if (force || (stale && (now >= nextWords_ || where != words_.where))) {
            nextWords_ = now + kFrameInterval;
            wordsDue = kNever;
            tellWords(frame.ports, status, notice, std::move(where));
        }
        if (!held) return std::min(wordsDue, terminal_.present(frame, force, now));
        // The held view (a copy of the rows it shows, so the frame model
        // sees what changed); the cursor waits in the title line as in the
        // system's own windows.
        scrollback_->compose(frame.cells, view_.data());
        Frame view = frame;
        view.cells = view_.data();
        view.cursorColumn = view.cursorRow = 0;
        return std::min(wordsDue, terminal_.present(view, force, now));
    }
    void keepScrollback(Scrollback* scrollback) { scrollback_ = scrollback; }
    std::int64_t frameSlot() override { return terminal_.frameSlot(); }
    // The sources as the command line named them, for the title.
    void showPorts(const std::array<std::string, 4>& sources) {
        ports_ = sources;
        factsShown_ = false;
    }

protected:
    void restoreTerminal() override {
        if (machine_)
            terminal_.stop(machine_->frame());
    }
    void suspendTerminal() override { terminal_.suspend(); }
    // The size changed (ncurses has a KEY_RESIZE for it) or the process was
    // continued: everything is drawn again.
    void redrawTerminal() override {
        terminal_.redraw();
        terminalReady_ = true;
    }
    void resumeTerminal() override { terminal_.resume(); }
    int keyboardFd() const override { return STDIN_FILENO; }

private:
    Terminal& terminal_;
    std::array<std::string, 4> ports_;
    std::int64_t nextWords_ = 0;
    Scrollback* scrollback_ = nullptr;
    // What the host's words tell: the ports (the bytes only where the
    // status line counts them), the newest notice, where the held view is.
    struct Words {
        std::array<PortFacts, 4> ports;
        std::string notice, where;
        bool tells(const std::array<PortFacts, 4>& now, bool status, const std::string& newest,
                  const std::string& at) const {
            for (int i = 0; i < 4; ++i)
                if (!sameFacts(now[i], ports[i]) || (status ? now[i].bytes : 0) != ports[i].bytes) return false;
            return newest == notice && at == where;
        }
    };
    static bool sameFacts(const PortFacts& a, const PortFacts& b) {
        return a.attached == b.attached && a.programmed == b.programmed && a.line == b.line &&
               a.present == b.present && a.ended == b.ended;
    }
    static inline const std::string kNoNotice;
    Words words_;
    // The port facts as the title and the status line show them: made again
    // only when a port changes, not with every byte counted.
    std::string facts_;
    bool factsShown_ = false;

    void tellWords(const std::array<PortFacts, 4>& ports, bool status, const std::string& notice,
                   std::string where) {
        const bool factsChanged =
            !factsShown_ || !std::equal(ports.begin(), ports.end(), words_.ports.begin(), sameFacts);
        const bool titleChanged = factsChanged || where != words_.where;
        // A replay that ends is also among the notices printed at the end.
        for (int i = 0; i < 4; ++i)
            if (ports[i].ended && !words_.ports[i].ended)
                platform::notice("COM" + std::to_string(i + 1) + " " + printable(ports_[i]) + ": " + replayEnded(ports[i]));
        words_.ports = ports;
        if (!status)
            for (PortFacts& port : words_.ports) port.bytes = 0;
        words_.notice = notice;
        words_.where = std::move(where);
        if (factsChanged) facts_ = portFacts(ports_, ports);
        factsShown_ = true;
        if (titleChanged) terminal_.setTitle(windowTitle(facts_) + words_.where);
        if (status) terminal_.setStatus(statusLine(facts_, ports) + words_.where);
    }
    bool mainLoopReads_ = true;  // as the last frame showed
    std::array<std::uint8_t, screenColumns * screenRows * 2> view_{};
};

// Plain output: no screen, no keys; the teletype carries the lines.
class PlainHost : public PosixHost {
public:
    std::int64_t present(const Frame&, bool) override { return kNever; }

    // A notice that holds once the system has started (a device open and
    // every byte from now on shown) goes out when it first waits for input:
    // until then its set-up still clears the receiver, and what came in
    // meanwhile.
    void noticeOnceStarted(std::string text) { dueAtStart_.push_back(std::move(text)); }
    void wait(std::int64_t until, std::vector<Waitable>& fds) override {
        for (const std::string& text : dueAtStart_) notice(text);
        dueAtStart_.clear();
        PosixHost::wait(until, fds);
    }

private:
    std::vector<std::string> dueAtStart_;
};

// The run-time support's own end work, the first entry of the exit chain:
// the host devices get their original settings back.
void runtimeExit() {
    if (Machine* machine = Machine::installed()) machine->restoreSources();
}

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "infrarot-spion: %s\n", text.c_str());
    std::exit(1);
}

// Of the host's ports found by themselves, the monitor listens to the first
// IR tower, LIRC receiver or USB serial adapter (a PC's own UART often has
// nothing on it), unless --port chose: gives the notice that says which, or
// empty.
std::string chooseDetectedPort(const std::vector<std::string>& found, StartSettings& start) {
    if (start.port > 0 || found.size() < 2) return "";
    const int preferred = preferredPort(found);
    start.port = preferred + 1;
    const std::string port = "COM" + std::to_string(start.port);
    const bool why = isTowerOrAdapter(found[preferred]);
    return "the monitor listens to " + port + " (" + printable(found[preferred]) + ")" +
           (why ? ", the first IR tower, LIRC receiver or USB serial adapter found" : "") +
           "; --port COMn listens to another";
}

// The end after --help, --version or --list: only once what they wrote has
// reached standard output.
[[noreturn]] void endAfterOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    std::exit(0);
}

// Descriptors 0, 1 and 2 that were left closed are opened on /dev/null
// before anything else is opened: else a device or a connection would become
// standard output or error, and the program's own text would go out on the
// serial line.
void occupyStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd) _exit(1);
}
}  // namespace

// A file for --log or --record, opened for appending; fails the start with
// a message naming it. Opened without blocking: a FIFO that nobody reads
// would hold up the start in open(), before the screen, without a word. Such
// a FIFO is refused, so that nothing written to it is held back or lost: its
// reader is started first. A FIFO's reader that stalls later never holds
// the program up: such outputs go through a bounded queue (OutputQueue.h).
int openOutput(const std::string& path, const char* what) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    const int err = errno;
    const std::string name = std::string(what) + " " + printable(path);
    struct stat st {};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        fail("the " + name + " is a FIFO that nobody reads - start its reader first");
    fail("cannot open the " + name + ": " + std::strerror(err));
}

// A capture goes on only after whole blocks of a capture: a torn last block
// (a full disk, a kill) is cut off with a notice; anything else in the file
// would make both unreadable.
void continueCapture(const std::string& path, int fd, std::uint64_t size) {
    const int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const CaptureTail tail = reading >= 0 ? walkCapture(reading, size) : CaptureTail{CaptureTail::Kind::Broken, 0, std::strerror(errno)};
    if (reading >= 0) ::close(reading);
    const std::string name = "the record file " + printable(path);
    if (tail.kind == CaptureTail::Kind::Broken && tail.whole == 0)
        fail(name + " holds something else than a capture (" + tail.fault +
             "): give a new file, or a name ending in .bin to add raw bytes");
    if (tail.kind == CaptureTail::Kind::Broken)
        fail(name + " is no whole capture (" + tail.fault + "): give a new file");
    if (tail.kind == CaptureTail::Kind::Whole) return;
    if (::ftruncate(fd, static_cast<off_t>(tail.whole)) != 0)
        fail("cannot cut the torn end off " + name + ": " + std::strerror(errno));
    notice(name + " ended within a block (the trace of a full disk or a kill): its last " +
           std::to_string(size - tail.whole) + " bytes were cut off at byte " + std::to_string(tail.whole) +
           " before recording");
}

// The recorder of --record FILE: a capture, the raw bytes for a name that
// ends in .bin, the light for one that ends in .ir. Ports that name the same
// capture share its recorder. `words`: the protocol view is on
// (--protocol), and its lines go into a capture.
Recorder& recorderFor(const std::string& path, WallClock& clock, bool words) {
    std::vector<Record>& records = gRecords;
    const Recorder::Format format = path.ends_with(".bin") ? Recorder::Format::Raw
                                    : path.ends_with(".ir") ? Recorder::Format::Flipper
                                                            : Recorder::Format::Capture;
    const int fd = openOutput(path, "record file");
    struct stat st {};
    fstat(fd, &st);
    for (Record& record : records)
        if (record.device == st.st_dev && record.inode == st.st_ino) {
            ::close(fd);
            if (record.recorder->format() != Recorder::Format::Capture)
                fail("--record: two ports cannot share the record file " + printable(path) +
                     ": give each its own file, or record a capture (a name that ends neither in .bin nor in .ir)");
            return *record.recorder;
        }
    // One program at a time: a second one's sections would land among the
    // first's packets. (A device such as /dev/null takes any number.)
    if ((S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && !lockForRecording(fd))
        fail("cannot record into " + printable(path) +
             ": another program is recording into it - end that one first, or give another file");
    // A capture goes on only after whole blocks of a capture, a Flipper file
    // after one: anything else in the file would make both unreadable. (What
    // it holds is read through a descriptor of its own: the record's is
    // write-only.)
    const bool holds = S_ISREG(st.st_mode) && st.st_size > 0;
    if (format == Recorder::Format::Capture && holds) continueCapture(path, fd, static_cast<std::uint64_t>(st.st_size));
    char start[32];
    const int reading = holds ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const ssize_t n = reading >= 0 ? ::pread(reading, start, sizeof start, 0) : 0;
    if (reading >= 0) ::close(reading);
    const std::string_view found(start, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (format == Recorder::Format::Flipper && n > 0 && !flipper::looksLikeFile(found))
        fail("the record file " + printable(path) + " holds something else than a Flipper infrared file: give a new file");
    records.push_back({std::make_unique<Recorder>(fd, "the record file " + printable(path), format, clock, n <= 0,
                                                  words),
                       st.st_dev, st.st_ino});
    if (mayStall(fd)) records.back().recorder->neverBlock();
    return *records.back().recorder;
}

void runProgram(int argc, char** argv, void (*mainBody)(), const Offers& offers) {
    occupyStandardDescriptors();
    useHostNotices();
    useHostOutput();
    Options options;
    std::string error;
    if (!parseCommandLine(argc, argv, offers, options, error)) fail(error);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        endAfterOutput();
    }
    if (options.version) {
        std::fputs(versionText().c_str(), stdout);
        endAfterOutput();
    }
    const bool detected =
        std::all_of(options.com.begin(), options.com.end(), [](const std::string& s) { return s.empty(); });
    std::string chosen;  // what says which of the ports found is listened to
    if (detected) {
        const std::vector<std::string> found = detectPorts();
        std::copy(found.begin(), found.end(), options.com.begin());
        chosen = chooseDetectedPort(found, options.start);
    }
    if (options.list) {
        listPorts(options.com, detected);
        endAfterOutput();
    }
    if (writesIntoReplay(options, error)) fail(error);
    if (const int port = options.start.port; port > 0 && options.com[port - 1].empty())
        fail("--port COM" + std::to_string(port) + ": COM" + std::to_string(port) +
             " has no source; give one with --com" + std::to_string(port) + " SOURCE");
    if (!options.tap.empty() && options.com[0].empty()) fail("--tap: COM1 has no source; give one with --com1");

    static std::vector<std::unique_ptr<HostedSource>> sources;
    static Terminal terminal;
    static TerminalHost terminalHost(terminal);
    static PlainHost plainHost;
    PosixHost& host = options.plain ? static_cast<PosixHost&>(plainHost) : terminalHost;
    static Machine machine(host);
    // In plain mode a notice goes out as it comes, from the first (a source
    // waited for) on.
    noticesAtOnce(options.plain);
    std::vector<const FileReplay*> replayed;
    bool replaysLight = false;  // a capture of light comes to its end too
    for (int i = 0; i < 4; ++i) {
        if (options.com[i].empty()) continue;
        const std::string port = "COM" + std::to_string(i + 1);
        auto source = openSource({options.com[i], options.keepAlive, port, options.wait}, error);
        if (source && i == 0 && !options.tap.empty()) source = openTap(std::move(source), options.tap, port, error);
        if (!source) fail(port + ": " + error);
        replayed.push_back(dynamic_cast<const FileReplay*>(source.get()));
        replaysLight = replaysLight || dynamic_cast<const TimingReplay*>(source.get());
        machine.attachPort(i, source.get(), source.get());
        machine.nameSource(i, printable(options.com[i]));
        sources.push_back(std::move(source));
    }
    const auto isReplay = [](const FileReplay* replay) { return replay != nullptr; };
    const bool replays = replaysLight || std::any_of(replayed.begin(), replayed.end(), isReplay);
    // Replays alone: the first one's capture gives the time of day.
    if (replays && std::all_of(replayed.begin(), replayed.end(), isReplay)) host.followCapture(replayed.front());
    for (int i = 0; i < 4; ++i) {
        if (options.record[i].empty()) continue;
        const std::string port = "COM" + std::to_string(i + 1);
        if (options.com[i].empty()) fail("--record: " + port + " has no source");
        Recorder& recorder = recorderFor(options.record[i], host, options.start.protocol > 0);
        const int recorded = recorder.addPort(port, printable(options.com[i]));
        // A tap's two sides: the tool's bytes on an interface of their own.
        const bool tapped = i == 0 && !options.tap.empty();
        machine.recordPort(i, &recorder, recorded,
                           tapped ? recorder.addPort(port + std::string(pcapng::kPcSide), "the PC tool on --tap " + printable(options.tap)) : -1);
    }
    machine.setStartSettings(options.start);
    machine.setSetupAtHand(!options.plain);
    if (!chosen.empty()) notice(chosen);
    installSignals();
    // A fatal signal cannot wait for the exit chain: the devices get their
    // settings back and their exclusive use released right in its handler.
    onEmergency([] {
        if (Machine* machine = Machine::installed()) machine->restoreSources();
    });
    static TeletypeFanOut teletypes;
    static std::unique_ptr<TeletypeOutput> teletype, log;
    static Scrollback scrollback;
    Teletype* only = nullptr;  // the one teletype, when there is no fan-out
    if (!options.log.empty()) {
        const int fd = openOutput(options.log, "log");
        log = std::make_unique<TeletypeOutput>(fd, false, options.timestamps, "the log " + printable(options.log));
        if (mayStall(fd)) log->neverBlock();
        log->setClock(&machine);
        teletypes.add(only = log.get());
    }
    if (options.plain) {
        // NO_COLOR (set and not empty) is a user's standing wish for no
        // colours where a program would choose them itself.
        const char* noColour = std::getenv("NO_COLOR");
        const bool colours = options.colour == ColourChoice::Always ||
                             (options.colour == ColourChoice::Auto && isatty(STDOUT_FILENO) &&
                              !(noColour && *noColour));
        teletype = std::make_unique<TeletypeOutput>(STDOUT_FILENO, colours, options.timestamps);
        teletype->setClock(&machine);
        teletypes.add(only = teletype.get());
        machine.setMonochrome(options.mono);
        machine.endWhenSourcesFinish(replays);
        // Which device or connection is open (a replay or the simulated
        // bricks say nothing).
        for (int i = 0; i < 4; ++i)
            if (!options.com[i].empty() && schemeOf(options.com[i]).announced && machine.frame().ports[i].present)
                plainHost.noticeOnceStarted("COM" + std::to_string(i + 1) + ": " + printable(options.com[i]) +
                                            (detected ? " (detected)" : "") + " opened");
    } else {
        if (!terminal.start(options.mono, error)) {
            machine.restoreSources();
            fail(error);
        }
        watchResize();
        machine.setMonochrome(options.mono || !terminal.hasColours());
        terminalHost.showPorts(options.com);
        // The monitor window's rows come through a teletype of their own.
        teletypes.add(only = &scrollback);
        terminalHost.keepScrollback(&scrollback);
    }
    machine.setTeletype(teletypes.size() == 1 ? only : &teletypes);
    host.setMachine(&machine);
    machine.install();
    exitProc = runtimeExit;
    mainBody();
    machine.halt(0);
}

}  // namespace platform
