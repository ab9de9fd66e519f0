/*
 * Finds out which kind of light capture a path holds, by content before name, and reads it into
 * demodulated timings. The kind that lightFileOf gives selects the reader in readLight: Flipper
 * and mode2 texts are loaded whole into memory and then parsed, while a sigrok capture is read
 * from its path.
 */
#include "platform/line/LightCapture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/FlipperIr.h"
#include "platform/line/Mode2Text.h"
#include "platform/line/Pcapng.h"
#include "platform/line/SigrokCapture.h"

namespace platform {

namespace {
// How much of a file tells its kind, and the most of a text that is read.
constexpr std::size_t kLook = 4096;
constexpr off_t kLargestText = 256 << 20;

// Gives false with the reason in `error`; the descriptor is closed on each way out.
bool readWhole(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (st.st_size > kLargestText) {
        ::close(fd);
        error = "larger than a text of timings can be (" + std::to_string(kLargestText >> 20) + " MB)";
        return false;
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A read may give less than asked, so it goes on until the size fstat saw is reached. A
    // signal's interruption is retried, and a read of 0 ends the loop early if the file has shrunk
    // meanwhile.
    for (ssize_t n; got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that resize put in where the file turned out shorter.
    text.resize(got);
    ::close(fd);
    return true;
}
}  // namespace

LightFile lightFileOf(const std::string& path) {
    struct stat st {};
    // Checked before opening, since opening a FIFO for reading would block until a writer comes.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return LightFile::None;
    std::string start(kLook, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, start.data(), start.size());
    if (fd >= 0) ::close(fd);
    start.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // Tested first, so a packet capture gives None even if its name ends in .ir or .sr.
    if (pcapng::looksLikeCapture(reinterpret_cast<const std::uint8_t*>(start.data()), start.size()))
        return LightFile::None;
    if (flipper::looksLikeFile(start)) return LightFile::Flipper;
    if (sigrok::looksLikeFile(start)) return LightFile::Sigrok;
    if (mode2::looksLikeText(start)) return LightFile::Mode2;
    if (path.ends_with(".ir")) return LightFile::Flipper;
    if (path.ends_with(".sr")) return LightFile::Sigrok;
    return LightFile::None;
}

const char* lightFileName(LightFile kind) {
    switch (kind) {
        case LightFile::Mode2: return "a mode2 text of infrared timings";
        case LightFile::Flipper: return "a Flipper infrared file";
        case LightFile::Sigrok: return "a sigrok capture";
        default: return "no capture of light";
    }
}

bool readLight(const std::string& path, LightFile kind, int channel, Timings& timings, std::vector<std::string>& left,
               std::string& error) {
    std::string text;
    bool good = false;
    if (kind == LightFile::Sigrok) good = sigrok::read(path, channel, timings, error);
    else if (readWhole(path, text, error))
        good = kind == LightFile::Flipper ? flipper::parse(text, timings, left, error)
                                          : mode2::parse(text, timings, error);
    // Timings are demodulated only after a successful read, whichever format they came from.
    if (good) demodulate(timings);
    return good;
}

}  // namespace platform
