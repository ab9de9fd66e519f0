#include "platform/host/Sources.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/base/Notice.h"
#include "platform/line/DeviceSource.h"
#include "platform/line/FileReplay.h"
#include "platform/line/PortDetection.h"
#include "platform/line/RemoteSource.h"
#include "platform/line/SimBricks.h"

namespace platform {

namespace {
// Whether `path` can be a serial line at all: a character device other than
// the memory devices (/dev/null, /dev/zero, ...) and other than the terminal
// the program runs in. A path that does not exist is left to the open, whose
// message names the fix.
bool serialLine(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    const std::string name = printable(path) + ": ";
    const std::string replay = "to replay a capture use file:" + printable(path);
    if (S_ISREG(st.st_mode)) error = name + "a regular file: " + replay;
    else if (!S_ISCHR(st.st_mode)) error = name + "no character device: give a serial port such as /dev/ttyUSB0, or " + replay;
    else if (major(st.st_rdev) == 1) error = name + "no serial line: " + replay;
    if (!error.empty()) return false;
    struct stat terminal {};
    const bool controlling = major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;  // /dev/tty
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (controlling || (isatty(fd) && fstat(fd, &terminal) == 0 && terminal.st_rdev == st.st_rdev)) {
            error = name + "the terminal this program runs in cannot be its serial line too";
            return false;
        }
    return true;
}

}  // namespace

std::unique_ptr<HostedSource> openSource(const std::string& named, double keepAlive, const std::string& port,
                                         bool wait, std::string& error) {
    if (named == "sim") return std::make_unique<SimBricks>(static_cast<std::uint32_t>(std::time(nullptr)));
    if (named.rfind("file:", 0) == 0) {
        std::string path = named.substr(5);
        const bool fast = path.size() > 5 && path.compare(path.size() - 5, 5, ",fast") == 0;
        if (fast) path.resize(path.size() - 5);
        auto replay = std::make_unique<FileReplay>(path, fast, port);
        if (!replay->open(error)) return nullptr;
        return replay;
    }
    for (const bool rfc2217 : {false, true}) {
        const std::string scheme = rfc2217 ? "rfc2217://" : "tcp:";
        if (named.rfind(scheme, 0) != 0) continue;
        auto remote = std::make_unique<RemoteSource>(named.substr(scheme.size()), rfc2217);
        if (!remote->open(error, wait)) return nullptr;
        return remote;
    }
    if (!serialLine(named, error)) return nullptr;
    auto device = std::make_unique<DeviceSource>(named);
    if (!device->open(error, wait)) return nullptr;
    device->setKeepAlive(static_cast<std::int64_t>(keepAlive * 1e9));
    return device;
}

void listPorts(const std::array<std::string, 4>& com, bool detected) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const std::string& source = com[i];
        if (source.empty()) continue;
        any = true;
        std::string kind;
        if (source == "sim") kind = "two simulated RCX bricks";
        else if (source.rfind("file:", 0) == 0) kind = "replay of a capture";
        else if (source.rfind("tcp:", 0) == 0) kind = "remote serial port, raw bytes";
        else if (source.rfind("rfc2217://", 0) == 0) kind = "remote serial port, RFC 2217";
        else kind = describePort(source);
        std::printf("COM%d  %s  %s%s\n", i + 1, printable(source).c_str(), kind.c_str(), detected ? "" : " (given)");
    }
    if (!any) std::printf("no serial ports or IR towers found; give one with --com1 DEVICE\n");
}

}  // namespace platform
