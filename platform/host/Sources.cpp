/*
 * Maps a source name from the command line to one row of a table and calls through that row to
 * check, open or describe it. schemeOf picks the row by prefix and falls back to the first one, a
 * device path, so validSource, openSource and listPorts need no knowledge of the kinds. The form
 * is to be checked before a source is opened, since the openers cut the prefix off by its length
 * alone. Failures come back as false or null with the text in `error`. The rest wraps an opened
 * source in a tap and refuses outputs that would land in a replayed file.
 */
#include "platform/host/Sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/base/Notice.h"
#include "platform/line/DeviceSource.h"
#include "platform/line/FileReplay.h"
#include "platform/line/LightCapture.h"
#include "platform/line/LircSource.h"
#include "platform/line/Pcapng.h"
#include "platform/line/PortDetection.h"
#include "platform/line/RemoteSource.h"
#include "platform/line/SimBricks.h"
#include "platform/line/TapSource.h"
#include "platform/line/TimingReplay.h"
#include "platform/line/ToolPty.h"
#include "platform/line/ToolServer.h"

namespace platform {

namespace {
// Whether `path` can be a serial line at all: a character device other than
// the memory devices (/dev/null, /dev/zero, ...) and other than the terminal
// the program runs in. A path that does not exist is left to the open, whose
// message names the fix.
bool serialLine(const std::string& path, std::string& error) {
    struct stat st {};
    // A stat that fails for another reason than a missing path, such as a directory that may not
    // be searched, passes here too and is left to the open.
    if (::stat(path.c_str(), &st) != 0) return true;
    const std::string name = printable(path) + ": ";
    const std::string replay = "to replay a capture use file:" + printable(path);
    // A regular file is no character device either, so it has to be tested first to get its own
    // message.
    if (S_ISREG(st.st_mode)) error = name + "a regular file: " + replay;
    else if (!S_ISCHR(st.st_mode))
        error = name + "no character device: give a serial port such as /dev/ttyUSB0, or " + replay;
    else if (major(st.st_rdev) == 1) error = name + "no serial line: " + replay;
    // An empty `error` stands for "no objection so far", so the caller must pass it in empty; old
    // text in it would refuse a good device.
    if (!error.empty()) return false;
    struct stat terminal {};
    // /dev/tty has a device number of its own, different from that of the terminal it stands for,
    // so the comparison of numbers below would not match it.
    const bool controlling = major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;  // /dev/tty
    // Comparing st_rdev finds the same terminal under another path, such as a symbolic link.
    // isatty leaves out a standard input or output that is redirected.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (controlling || (isatty(fd) && fstat(fd, &terminal) == 0 && terminal.st_rdev == st.st_rdev)) {
            error = name + "the terminal this program runs in cannot be its serial line too";
            return false;
        }
    return true;
}

// For kinds whose names have no further form to check; validSource has already refused the empty
// name.
bool anyName(const SourceScheme&, std::string_view, std::string&) { return true; }

// HOST:PORT after the scheme, the port 1 to 65535.
bool validRemote(const SourceScheme& scheme, std::string_view named, std::string& error) {
    // The last colon splits host from port, so a host part may hold colons itself:
    // "tcp:[::1]:3001" gives port 3001. A colon at position 0 means that the host is missing.
    const std::string_view address = named.substr(scheme.prefix.size());
    const auto colon = address.rfind(':');
    long port = 0;
    // The parse must stop exactly at the end, so "3001x" fails. With no digits after the colon, or
    // a number too large for a long, from_chars leaves port at 0, which the range test refuses.
    const bool good = colon != std::string_view::npos && colon > 0 &&
                      std::from_chars(address.data() + colon + 1, address.data() + address.size(), port).ptr ==
                          address.data() + address.size() &&
                      port > 0 && port < 65536;
    if (!good)
        error = printable(named) + ": give " + std::string(scheme.named) + ", e.g. " + std::string(scheme.prefix) +
                "127.0.0.1:3001";
    return good;
}

std::unique_ptr<HostedSource> openDevice(const SourceScheme&, const SourceRequest& request, std::string& error) {
    // The check comes before the open, so a refused path is not opened at all.
    if (!serialLine(request.named, error)) return nullptr;
    auto device = std::make_unique<DeviceSource>(request.named);
    if (!device->open(error, request.wait)) return nullptr;
    // Seconds become nanoseconds: 0.5 gives 500000000, and 0 stays 0, which is off.
    device->setKeepAlive(static_cast<std::int64_t>(request.keepAlive * 1e9));
    return device;
}

// Cannot fail, so `error` stays untouched. The argument is the time in seconds, so runs begun in
// different seconds pass different values.
std::unique_ptr<HostedSource> openSim(const SourceScheme&, const SourceRequest&, std::string&) {
    return std::make_unique<SimBricks>(static_cast<std::uint32_t>(std::time(nullptr)));
}

std::string describeDevice(const SourceScheme&, const std::string& named) { return describePort(named); }

constexpr std::string_view kReplay = "file:", kFast = ",fast", kChannel = ",channel=";
// --tap tcp:PORT: a TCP server on 127.0.0.1 instead of a pseudo-terminal.
constexpr std::string_view kTcpTap = "tcp:";

// What a file:PATH[,fast][,channel=N] source names.
struct ReplayName {
    std::string path;
    bool fast = false;
    int channel = -1;  // a sigrok capture's channel; -1: not given
};

// Strips known suffixes from the end until a pass finds none, so they may come in either order.
// For "file:a.sr,channel=2,fast" the first pass removes ",fast" and then ",channel=2", the second
// finds nothing, and the path is "a.sr". What does not parse as a suffix stays part of the path.
ReplayName replayName(std::string_view named) {
    ReplayName name;
    std::string_view path = named.substr(kReplay.size());
    for (bool more = true; more;) {
        more = false;
        // The strict comparison keeps at least one character of path: "file:,fast" names a file
        // called ",fast".
        if (path.size() > kFast.size() && path.ends_with(kFast)) {
            name.fast = more = true;
            path.remove_suffix(kFast.size());
        }
        const auto at = path.rfind(kChannel);
        int channel = 0;
        // The number must be there and reach the end of the path. Only one channel is taken, the
        // last: "a,channel=1,channel=2" gives channel 2 and the path "a,channel=1".
        if (at != std::string_view::npos && at > 0 &&
            std::from_chars(path.data() + at + kChannel.size(), path.data() + path.size(), channel).ptr ==
                path.data() + path.size() &&
            at + kChannel.size() < path.size() && name.channel < 0) {
            name.channel = channel;
            more = true;
            path = path.substr(0, at);
        }
    }
    name.path = path;
    return name;
}

// Only the bare "file:" fails, since replayName does not strip a suffix that would leave an empty
// path.
bool validReplay(const SourceScheme&, std::string_view named, std::string& error) {
    if (!replayName(named).path.empty()) return true;
    error = "file: needs the path of a capture, e.g. file:capture.pcapng";
    return false;
}

std::unique_ptr<HostedSource> openLight(const ReplayName& name, LightFile kind, std::string& error) {
    Timings timings;
    std::vector<std::string> left;
    // Without ,channel=N the channel is 0; that -1 means "not given" matters only to openReplay's
    // check.
    if (!readLight(name.path, kind, name.channel < 0 ? 0 : name.channel, timings, left, error)) {
        error = printable(name.path) + " (" + lightFileName(kind) + "): " + error;
        return nullptr;
    }
    // Signals left out do not fail the open: the notice names them and the timings that were read
    // are replayed.
    if (!left.empty()) {
        std::string names;
        for (const std::string& each : left) names += (names.empty() ? "\"" : ", \"") + printable(each) + "\"";
        notice(printable(name.path) + ": left out " + names + ": " + (left.size() == 1 ? "a signal" : "signals") +
               " without raw light (a remote's code)");
    }
    return std::make_unique<TimingReplay>(printable(name.path), std::move(timings), name.fast);
}

// Chooses the reader by what lightFileOf says of the path: a light file is read whole into timings
// by openLight, and everything else, raw bytes or a timed capture, goes to FileReplay.
std::unique_ptr<HostedSource> openReplay(const SourceScheme&, const SourceRequest& request, std::string& error) {
    const ReplayName name = replayName(request.named);
    const LightFile kind = lightFileOf(name.path);
    // Without this refusal a channel given for another kind of file would be dropped silently, as
    // FileReplay is not told of it.
    if (name.channel >= 0 && kind != LightFile::Sigrok) {
        error = printable(name.path) + ": ,channel=N chooses a channel of a sigrok capture (.sr); this is " +
                (kind == LightFile::None ? std::string("none") : lightFileName(kind));
        return nullptr;
    }
    if (kind != LightFile::None) return openLight(name, kind, error);
    auto replay = std::make_unique<FileReplay>(name.path, name.fast, request.port);
    if (!replay->open(error)) return nullptr;
    return replay;
}

// What the file at `path` holds: raw bytes (""), or a timed capture with the
// link types its first megabyte describes.
std::string captureKind(const std::string& path, const std::string& size) {
    // The caller saw a regular file, but the path may name something else by now; O_NONBLOCK keeps
    // the open from waiting for the writer of a FIFO. If the open fails, the size is still told.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "a capture of " + size;
    std::vector<std::uint8_t> start(1 << 20);
    const ssize_t n = ::read(fd, start.data(), start.size());
    ::close(fd);
    if (n <= 0 || !pcapng::looksLikeCapture(start.data(), static_cast<std::size_t>(n))) return "a capture of " + size;
    pcapng::Reader reader;
    reader.feed(start.data(), static_cast<std::size_t>(n));
    pcapng::Packet packet;
    // The packets themselves are dropped; the loop only takes the reader through the data, so that
    // linkTypes() is asked after all of it was parsed.
    while (reader.next(packet) == pcapng::Reader::Result::Packet) {
    }
    std::string serial, others;
    // Serial bytes are kept apart from the other links so that they are named first wherever they
    // stand in the capture: "a timed capture (pcapng, serial bytes beside X) of 648 bytes".
    for (std::uint16_t link : reader.linkTypes()) {
        if (link == pcapng::kSerialLink) serial = "serial bytes";
        else others += (others.empty() ? "" : ", ") + pcapng::linkTypeName(link);
    }
    if (serial.empty() && !others.empty())
        return "a pcapng capture of " + others + ", no serial line's bytes to replay (" + size + ")";
    const std::string links = serial + (others.empty() ? "" : " beside " + others);
    return "a timed capture (pcapng" + (links.empty() ? "" : ", " + links) + ") of " + size;
}

// What a file: source would replay.
std::string describeReplay(const SourceScheme&, const std::string& named) {
    const std::string path = replayName(named).path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return errno == EACCES ? "not readable by this user" : std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "a directory, no capture";
    if (S_ISFIFO(st.st_mode)) return "a FIFO: replays what its writer writes";
    if (!S_ISREG(st.st_mode)) return "no regular file: replays what it gives";
    const std::string size = std::to_string(st.st_size) + (st.st_size == 1 ? " byte" : " bytes");
    if (::access(path.c_str(), R_OK) != 0) return "a file of " + size + ", not readable by this user";
    if (const LightFile light = lightFileOf(path); light != LightFile::None)
        return lightFileName(light) + (" of " + size);
    return captureKind(path, size);
}

// Shared by both remote kinds, which differ only in the flag. The prefix is cut off, leaving
// HOST:PORT as validRemote accepted it.
std::unique_ptr<HostedSource> openRemote(const SourceScheme& scheme, const SourceRequest& request, bool rfc2217,
                                         std::string& error) {
    auto remote = std::make_unique<RemoteSource>(request.named.substr(scheme.prefix.size()), rfc2217);
    if (!remote->open(error, request.wait)) return nullptr;
    return remote;
}

std::unique_ptr<HostedSource> openRfc2217(const SourceScheme& scheme, const SourceRequest& request,
                                          std::string& error) {
    return openRemote(scheme, request, true, error);
}

std::unique_ptr<HostedSource> openRaw(const SourceScheme& scheme, const SourceRequest& request, std::string& error) {
    return openRemote(scheme, request, false, error);
}

constexpr std::string_view kLirc = "lirc:";

bool validLirc(const SourceScheme&, std::string_view named, std::string& error) {
    if (named.size() > kLirc.size()) return true;
    error = "lirc: needs the path of a LIRC receiver, e.g. lirc:/dev/lirc0";
    return false;
}

std::unique_ptr<HostedSource> openLirc(const SourceScheme&, const SourceRequest& request, std::string& error) {
    auto receiver = std::make_unique<LircSource>(request.named.substr(kLirc.size()));
    if (!receiver->open(error, request.wait)) return nullptr;
    return receiver;
}

std::string describeLirc(const SourceScheme&, const std::string& named) {
    return describeReceiver(named.substr(kLirc.size()));
}

// The first row must stay the device path, as schemeOf falls back to it by index. No prefix begins
// another, so the order of the others affects only the help and messages. A row with an empty
// `kind` must give a describe function, because listPorts calls it without a test.
const SourceScheme kSchemes[] = {
    {"",
     false,
     "a device path",
     {{{"DEVICE", "a serial device: /dev/ttyUSB0, /dev/ttyS0, a name under\n"
                  "/dev/serial/by-id/, a pseudo-terminal, or the USB IR tower\n"
                  "/dev/usb/legousbtower0"}}},
     "",
     true,
     anyName,
     openDevice,
     describeDevice},
    {"sim",
     true,
     "sim",
     {{{"sim", "two simulated RCX bricks talking to each other"}}},
     "two simulated RCX bricks",
     false,
     anyName,
     openSim},
    {"file:",
     false,
     "file:PATH",
     {{{"file:PATH", "replay a capture: a --record capture with its own pauses and\n"
                     "times, raw bytes at the programmed line rate (also from a\n"
                     "FIFO or a pipe: the replay ends with its writer), or the\n"
                     "light of a mode2 text, a Flipper .ir file or a sigrok .sr\n"
                     "capture (,channel=N: its channel, D0 = 0), read by a UART\n"
                     "at the programmed rate and format"},
       {"file:PATH,fast", "replay it without waiting: a capture keeps its pauses and\n"
                          "times, raw bytes and light go as fast as the program\n"
                          "shows them"}}},
     "",
     false,
     validReplay,
     openReplay,
     describeReplay},
    {"lirc:",
     false,
     "lirc:DEVICE",
     {{{"lirc:DEVICE", "an infrared receiver through LIRC, /dev/lircN (a Raspberry\n"
                       "Pi's gpio-ir, a USB receiver): its light read by a UART at\n"
                       "the programmed rate and format"}}},
     "",
     true,
     validLirc,
     openLirc,
     describeLirc},
    {"rfc2217://",
     false,
     "rfc2217://HOST:PORT",
     {{{"rfc2217://HOST:PORT", "a serial port on another machine behind an RFC 2217 server\n"
                               "(such as ser2net); the line settings go to that port"}}},
     "remote serial port, RFC 2217",
     true,
     validRemote,
     openRfc2217},
    {"tcp:",
     false,
     "tcp:HOST:PORT",
     {{{"tcp:HOST:PORT", "the raw bytes of a remote serial port (no settings)"}}},
     "remote serial port, raw bytes",
     true,
     validRemote,
     openRaw},
};
}  // namespace

const SourceScheme& schemeOf(std::string_view named) {
    // The empty prefix is skipped because every name starts with it, which would make the first
    // row win at once. "sim" must match whole, so "sim2" is a device path.
    for (const SourceScheme& scheme : kSchemes)
        if (!scheme.prefix.empty() && (scheme.whole ? named == scheme.prefix : named.starts_with(scheme.prefix)))
            return scheme;
    return kSchemes[0];  // a device path
}

bool validSource(std::string_view named, std::string& error) {
    if (named.empty()) {
        error = "an empty source: give ";
        // Joins the rows' names with commas and a final "or", so a new row appears in the message
        // by itself.
        for (std::size_t i = 0; i < std::size(kSchemes); ++i)
            error += std::string(i == 0                        ? ""
                                 : i + 1 < std::size(kSchemes) ? ", "
                                                               : " or ") +
                     std::string(kSchemes[i].named);
        return false;
    }
    const SourceScheme& scheme = schemeOf(named);
    return scheme.valid(scheme, named, error);
}

std::string sourcesHelp() {
    std::string out;
    for (const SourceScheme& scheme : kSchemes)
        for (const HelpEntry& entry : scheme.help)
            if (!entry.shown.empty()) appendHelpEntry(out, entry);
    return out;
}

// Does not check the name's form; callers run validSource first.
std::unique_ptr<HostedSource> openSource(const SourceRequest& request, std::string& error) {
    const SourceScheme& scheme = schemeOf(request.named);
    return scheme.open(scheme, request, error);
}

// Owns `line` from the call on: if the tool's end cannot be opened, the source is destroyed on
// return and the caller has nothing left to fall back on.
std::unique_ptr<HostedSource> openTap(std::unique_ptr<HostedSource> line, const std::string& path,
                                      const std::string& port, std::string& error) {
    std::unique_ptr<TapTool> tool;
    if (path.starts_with(kTcpTap)) {
        long number = 0;
        const std::string_view digits = std::string_view(path).substr(kTcpTap.size());
        const auto end = digits.data() + digits.size();
        // The whole rest must be a number, so "tcp:3001x" is refused, and the range test makes the
        // cast to 16 bits below lossless.
        if (std::from_chars(digits.data(), end, number).ptr != end || digits.empty() || number < 1 || number > 65535) {
            error = "--tap " + printable(path) + ": give tcp:PORT, a port from 1 to 65535 (the IR servers' is 50637)";
            return nullptr;
        }
        auto server = std::make_unique<ToolServer>();
        if (!server->open(static_cast<std::uint16_t>(number), error)) return nullptr;
        tool = std::move(server);
    } else {
        auto pty = std::make_unique<ToolPty>();
        if (!pty->open(path, error)) return nullptr;
        tool = std::move(pty);
    }
    return std::make_unique<TapSource>(std::move(line), std::move(tool), port);
}

void listPorts(const std::array<std::string, 4>& com, bool detected) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const std::string& source = com[i];
        if (source.empty()) continue;
        any = true;
        const SourceScheme& scheme = schemeOf(source);
        // A fixed text in the row wins; describe may look at the file or device itself, so it runs
        // only for kinds without one.
        const std::string kind = scheme.kind.empty() ? scheme.describe(scheme, source) : std::string(scheme.kind);
        std::printf("COM%d  %s  %s%s\n", i + 1, printable(source).c_str(), kind.c_str(), detected ? "" : " (given)");
    }
    if (!any) std::printf("no serial ports or IR towers found; give one with --com1 DEVICE\n");
}

bool writesIntoReplay(const Options& options, std::string& error) {
    for (int i = 0; i < 4; ++i) {
        // The open function identifies a replay row. An empty entry falls back to the device row
        // and is passed over.
        if (schemeOf(options.com[i]).open != openReplay) continue;
        const std::string path = replayName(options.com[i]).path;
        struct stat replayed {};
        // A file or a FIFO could take back what the program writes; a
        // device such as /dev/null cannot.
        if (::stat(path.c_str(), &replayed) != 0 || !(S_ISREG(replayed.st_mode) || S_ISFIFO(replayed.st_mode)))
            continue;
        // Device and inode together identify a file whatever path leads to it. The message is set
        // only on a match, so `error` stays untouched when the result is false.
        const auto into = [&](const struct stat& out, const std::string& what) {
            if (out.st_dev != replayed.st_dev || out.st_ino != replayed.st_ino) return false;
            error = what + " is the capture COM" + std::to_string(i + 1) + " replays (file:" + printable(path) +
                    "): it would replay what it writes; give another file";
            return true;
        };
        struct stat out {};
        // An output that does not exist yet fails the stat and cannot be the replayed file, so it
        // is passed over.
        for (const std::string& record : options.record)
            if (!record.empty() && ::stat(record.c_str(), &out) == 0 && into(out, "--record " + printable(record)))
                return true;
        if (!options.log.empty() && ::stat(options.log.c_str(), &out) == 0 &&
            into(out, "--log " + printable(options.log)))
            return true;
        // Standard output has no path to look up, so its descriptor is asked; this catches a shell
        // redirection into the capture.
        if (options.plain && ::fstat(STDOUT_FILENO, &out) == 0 && into(out, "standard output")) return true;
    }
    return false;
}

}  // namespace platform
