#include "platform/host/HostMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Notice.h"
#include "platform/base/OutputQueue.h"
#include "platform/host/Notices.h"
#include "platform/host/Output.h"
#include "platform/host/OutputFiles.h"
#include "platform/host/PlainHost.h"
#include "platform/host/Scrollback.h"
#include "platform/host/Signals.h"
#include "platform/host/Sources.h"
#include "platform/host/StartFailure.h"
#include "platform/host/Teletype.h"
#include "platform/host/TerminalHost.h"
#include "platform/line/Pcapng.h"
#include "platform/line/PortDetection.h"
#include "platform/line/TimingReplay.h"

namespace platform {

namespace {
// Descriptors 0, 1 and 2 that were left closed are opened on /dev/null
// before anything else is opened: else a device or a connection would become
// standard output or error, and the program's own text would go out on the
// serial line.
void occupyStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd) _exit(1);
}

// The command line read; --help and --version answered and ended.
Options readCommandLine(int argc, char** argv, const Offers& offers) {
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
    return options;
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

// The ports: without any --comN the host's ports become COM1, COM2, ...
// (`chosen` gets the notice of the one listened to); --list shows them and
// ends. Gives whether the ports were found so.
bool choosePorts(Options& options, std::string& chosen) {
    const bool detected =
        std::all_of(options.com.begin(), options.com.end(), [](const std::string& s) { return s.empty(); });
    if (detected) {
        const std::vector<std::string> found = detectPorts();
        std::copy(found.begin(), found.end(), options.com.begin());
        chosen = chooseDetectedPort(found, options.start);
    }
    if (options.list) {
        listPorts(options.com, detected);
        endAfterOutput();
    }
    std::string error;
    if (writesIntoReplay(options, error)) fail(error);
    if (const int port = options.start.port; port > 0 && options.com[port - 1].empty())
        fail("--port COM" + std::to_string(port) + ": COM" + std::to_string(port) +
             " has no source; give one with --com" + std::to_string(port) + " SOURCE");
    if (!options.tap.empty() && options.com[0].empty()) fail("--tap: COM1 has no source; give one with --com1");
    return detected;
}

// Each port's source opened and attached. Gives whether any is a replay (a
// capture of light comes to its end too).
bool attachSources(Machine& machine, PosixHost& host, const Options& options) {
    static std::vector<std::unique_ptr<HostedSource>> sources;
    std::vector<const FileReplay*> replayed;
    bool replaysLight = false;
    for (int i = 0; i < 4; ++i) {
        if (options.com[i].empty()) continue;
        const std::string port = "COM" + std::to_string(i + 1);
        std::string error;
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
    return replays;
}

void attachRecorders(Machine& machine, PosixHost& host, const Options& options) {
    for (int i = 0; i < 4; ++i) {
        if (options.record[i].empty()) continue;
        const std::string port = "COM" + std::to_string(i + 1);
        if (options.com[i].empty()) fail("--record: " + port + " has no source");
        Recorder& recorder = recorderFor(options.record[i], host, options.start.protocol > 0);
        const int recorded = recorder.addPort(port, printable(options.com[i]));
        // A tap's two sides: the tool's bytes on an interface of their own.
        const bool tapped = i == 0 && !options.tap.empty();
        machine.recordPort(i, &recorder, recorded,
                           tapped ? recorder.addPort(port + std::string(pcapng::kPcSide),
                                                     "the PC tool on --tap " + printable(options.tap))
                                  : -1);
    }
}

void catchSignals() {
    installSignals();
    // A fatal signal cannot wait for the exit chain: the devices get their
    // settings back and their exclusive use released right in its handler.
    onEmergency([] {
        if (Machine* machine = Machine::installed()) machine->restoreSources();
    });
}

// The log of --log, or null. Opened before the terminal is taken, so that a
// failure leaves it as it was.
Teletype* openLog(Machine& machine, const Options& options) {
    if (options.log.empty()) return nullptr;
    static std::unique_ptr<TeletypeOutput> log;
    const int fd = openOutput(options.log, "log");
    log = std::make_unique<TeletypeOutput>(fd, false, options.timestamps, "the log " + printable(options.log));
    if (mayStall(fd)) log->neverBlock();
    log->setClock(&machine);
    return log.get();
}

// Plain mode: the lines go to standard output. Gives its teletype.
Teletype* startPlain(Machine& machine, PlainHost& host, const Options& options, bool detected, bool replays) {
    // NO_COLOR (set and not empty) is a user's standing wish for no colours
    // where a program would choose them itself.
    const char* noColour = std::getenv("NO_COLOR");
    const bool colours = options.colour == ColourChoice::Always ||
                         (options.colour == ColourChoice::Auto && isatty(STDOUT_FILENO) && !(noColour && *noColour));
    static std::unique_ptr<TeletypeOutput> teletype;
    teletype = std::make_unique<TeletypeOutput>(STDOUT_FILENO, colours, options.timestamps);
    teletype->setClock(&machine);
    machine.setMonochrome(options.mono);
    machine.endWhenSourcesFinish(replays);
    // Which device or connection is open (a replay or the simulated bricks
    // say nothing).
    for (int i = 0; i < 4; ++i)
        if (!options.com[i].empty() && schemeOf(options.com[i]).announced && machine.frame().ports[i].present)
            host.noticeOnceStarted("COM" + std::to_string(i + 1) + ": " + printable(options.com[i]) +
                                   (detected ? " (detected)" : "") + " opened");
    return teletype.get();
}

// Full screen: the terminal taken. Gives the teletype of the monitor
// window's rows, which keeps them for paging back.
Teletype* startScreen(Machine& machine, Terminal& terminal, TerminalHost& host, const Options& options) {
    std::string error;
    if (!terminal.start(options.mono, error)) {
        machine.restoreSources();
        fail(error);
    }
    watchResize();
    machine.setMonochrome(options.mono || !terminal.hasColours());
    host.showPorts(options.com);
    static Scrollback scrollback;
    host.keepScrollback(&scrollback);
    return &scrollback;
}

// The log and the mode's own teletype, through one fan-out when both are
// there.
Teletype* bothTeletypes(Teletype* log, Teletype* shown) {
    if (!log) return shown;
    static TeletypeFanOut teletypes;
    teletypes.add(log);
    teletypes.add(shown);
    return &teletypes;
}

// The run-time support's own end work, the first entry of the exit chain:
// the host devices get their original settings back.
void runtimeExit() {
    if (Machine* machine = Machine::installed()) machine->restoreSources();
}
}  // namespace

void runProgram(int argc, char** argv, void (*mainBody)(), const Offers& offers) {
    occupyStandardDescriptors();
    useHostNotices();
    useHostOutput();
    Options options = readCommandLine(argc, argv, offers);
    std::string chosen;  // what says which of the ports found is listened to
    const bool detected = choosePorts(options, chosen);

    static Terminal terminal;
    static TerminalHost terminalHost(terminal);
    static PlainHost plainHost;
    PosixHost& host = options.plain ? static_cast<PosixHost&>(plainHost) : terminalHost;
    static Machine machine(host);
    // In plain mode a notice goes out as it comes, from the first (a source
    // waited for) on.
    noticesAtOnce(options.plain);
    const bool replays = attachSources(machine, host, options);
    attachRecorders(machine, host, options);
    machine.setStartSettings(options.start);
    machine.setSetupAtHand(!options.plain);
    if (!chosen.empty()) notice(chosen);
    catchSignals();
    Teletype* log = openLog(machine, options);
    Teletype* shown = options.plain ? startPlain(machine, plainHost, options, detected, replays)
                                    : startScreen(machine, terminal, terminalHost, options);
    machine.setTeletype(bothTeletypes(log, shown));

    host.setMachine(&machine);
    machine.install();
    exitProc = runtimeExit;
    mainBody();
    machine.halt(0);
}

}  // namespace platform
