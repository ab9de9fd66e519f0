/*
 * Builds the list of line sources by matching device names in /dev and querying sysfs or the
 * device itself, and puts into words what a path is and who may open it. Detection gathers
 * candidates group by group, moves the readable ones to the front and only then cuts the list. The
 * descriptions start from a stat of the path, then combine its kernel name, USB identity and
 * access rights. Nothing is kept between calls, and each descriptor opened here is closed again
 * before its function returns.
 */
#include "platform/line/PortDetection.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/line/LircSource.h"

namespace platform {

namespace {
// The first line of a sysfs attribute file, or empty.
std::string attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // A missing or unreadable file leaves the line empty, the same as an empty attribute, so
    // callers need only one test.
    std::getline(in, line);
    return line;
}

// Whether a ttyS port has a UART behind it: sysfs says so to every user;
// without sysfs the port itself is asked, which needs access to it.
bool hasUart(const std::string& path) {
    const std::string type = attribute("/sys/class/tty/" + std::filesystem::path(path).filename().string() + "/type");
    if (!type.empty()) return type != std::to_string(PORT_UNKNOWN);
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the program's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    const bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

std::vector<std::string> devices(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error code, a directory that is missing, such as /dev/usb with no tower attached,
    // gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size()) found.push_back(entry.path().string());
    }
    // Numeric order: ttyS2 before ttyS10.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        // Directory and prefix are the same for all entries, so a longer path means a longer
        // number: /dev/ttyS2 has 10 characters, /dev/ttyS10 has 11. Equal lengths compare as text.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found;
}

// The USB device above a tty or usbmisc node in sysfs: its vendor:product
// and product name.
std::string usbIdentity(const std::string& sysClassEntry) {
    std::error_code error;
    // The class entry's device link is resolved first, because only the real path has the USB
    // device among its parents. The loop then climbs until a directory has idVendor.
    auto dir = std::filesystem::canonical(sysClassEntry + "/device", error);
    for (; !error && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (!std::filesystem::exists(dir / "idVendor")) continue;
        std::string text = attribute(dir / "idVendor") + ":" + attribute(dir / "idProduct");
        if (const std::string product = attribute(dir / "product"); !product.empty()) text += " " + product;
        return text;
    }
    // Callers append this to a label ending in a space; describePort trims that space when no
    // identity was found.
    return "";
}

std::string kind(const std::string& path, const struct stat& st) {
    std::error_code error;
    // A link is followed to the kernel's own name, which the prefix tests and the /sys/class
    // lookups need.
    const std::string name = std::filesystem::canonical(path, error).filename().string();
    if (!S_ISCHR(st.st_mode)) return "no character device";
    if (name.rfind("legousbtower", 0) == 0) return "USB IR tower " + usbIdentity("/sys/class/usbmisc/" + name);
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
        return "USB serial " + usbIdentity("/sys/class/tty/" + name);
    if (major(st.st_rdev) == 136 || name == "ptmx") return "pseudo-terminal";  // Unix98 pty slaves
    if (name.rfind("ttyS", 0) == 0) return "UART";
    return "character device";
}

// Who may read a device this user may not: its group, unless that is
// root's, or else its owner alone.
std::string whoMay(const struct stat& st) {
    // A group without a name in the database gives null here and falls through to the owner.
    if (const group* owners = (st.st_mode & S_IRGRP) && st.st_gid != 0 ? getgrgid(st.st_gid) : nullptr) {
        const std::string name = owners->gr_name;
        return "the group " + name + " may: usermod -aG " + name + " $USER, then log in again";
    }
    const passwd* owner = getpwuid(st.st_uid);
    return std::string("only ") + (owner ? owner->pw_name : "its owner") + " may";
}
}  // namespace

std::string describePort(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "not there";
    std::string text = kind(path, st);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (::access(path.c_str(), R_OK | W_OK) == 0) return text + ", readable and writable";
    if (::access(path.c_str(), R_OK) == 0) return text + ", readable (not writable: no keep-alive)";
    return text + ", not readable by this user (" + whoMay(st) + ")";
}

std::string describeReceiver(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "not there";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Only a busy device is worded here; for other failures describePort works out the reason from
    // the file's type and rights.
    if (fd < 0) return errno == EBUSY ? "LIRC device, busy (another program reads it)" : describePort(path);
    std::string facts = LircSource::facts(fd);
    ::close(fd);
    return (facts.empty() ? "no LIRC device" : facts) + ", readable";
}

namespace {
// Whether a LIRC device can be a line: a receiver, or one this user cannot
// look at (opening it says why).
bool receives(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    // This depends on the wording of LircSource::facts: a text that begins differently, or an
    // empty one, drops the device from detection.
    const bool receiver = LircSource::facts(fd).starts_with("LIRC receiver");
    ::close(fd);
    return receiver;
}
}  // namespace

bool isTowerOrAdapter(const std::string& path) {
    if (path.starts_with("lirc:")) return true;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    // A path that cannot be resolved is judged by its own last part, so /dev/ttyUSB0 still counts
    // while the adapter is unplugged.
    const std::string name = (error ? std::filesystem::path(path) : real).filename().string();
    for (const char* prefix : {"ttyUSB", "ttyACM", "legousbtower"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

int preferredPort(const std::vector<std::string>& paths) {
    const auto first = std::find_if(paths.begin(), paths.end(), isTowerOrAdapter);
    // An empty list gives 0 too, so the result is an index only when there are paths.
    return first == paths.end() ? 0 : static_cast<int>(first - paths.begin());
}

std::vector<std::string> detectPorts() {
    std::vector<std::string> ports;
    for (const std::string& path : devices("/dev", "ttyS"))
        if (hasUart(path)) ports.push_back(path);
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& path : devices("/dev", prefix)) ports.push_back(path);
    for (const std::string& path : devices("/dev/usb", "legousbtower")) ports.push_back(path);
    // "/dev/lirc" is 9 characters long, so the search from 9 sees just the suffix: lirc0 passes,
    // lircd does not.
    for (const std::string& path : devices("/dev", "lirc"))
        if (path.find_first_not_of("0123456789", 9) == std::string::npos && receives(path))  // /dev/lircN
            ports.push_back("lirc:" + path);
    // Stable, so the groups and their numeric order survive within both halves. It must run before
    // the cut to four: with ttyS0 to ttyS3 unreadable and ttyUSB0 readable, the result is ttyUSB0,
    // ttyS0, ttyS1, ttyS2.
    std::stable_partition(ports.begin(), ports.end(), [](const std::string& source) {
        const std::string path = source.starts_with("lirc:") ? source.substr(5) : source;
        return ::access(path.c_str(), R_OK) == 0;
    });
    if (ports.size() > 4) ports.resize(4);
    return ports;
}

}  // namespace platform
