#include "platform/line/PortDetection.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace platform {

namespace {
bool hasUart(const std::string& path) {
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
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size()) found.push_back(entry.path().string());
    }
    // Numeric order: ttyS2 before ttyS10.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found;
}

}  // namespace

std::vector<std::string> detectPorts() {
    std::vector<std::string> ports;
    for (const std::string& path : devices("/dev", "ttyS"))
        if (hasUart(path)) ports.push_back(path);
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& path : devices("/dev", prefix)) ports.push_back(path);
    for (const std::string& path : devices("/dev/usb", "legousbtower")) ports.push_back(path);
    if (ports.size() > 4) ports.resize(4);
    return ports;
}

}  // namespace platform
