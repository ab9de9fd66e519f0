/*
 * Turns screen cells into lines of UTF-8 text with optional colour codes and time stamps.
 * Characters gather in line_, a finished line moves to out_, and out_ goes to the descriptor after
 * each line or, in batch mode, once it holds a block.
 */
#include "platform/Teletype.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Ansi.h"
#include "platform/Cp437.h"
#include "platform/Machine.h"

namespace platform {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

Teletype::Teletype(int fd, bool colours, bool timestamps) : fd_(fd), colours_(colours), timestamps_(timestamps) {
    line_.reserve(512);
    out_.reserve(kBlock + 1024);
}

Teletype::~Teletype() { flush(); }

void Teletype::put(std::uint8_t character, std::uint8_t attribute) {
    // The stamp is taken at the line's first character, so a line without characters gets none.
    if (!lineStarted_) {
        lineStarted_ = true;
        if (timestamps_ && host_) {
            const TimeOfDay t = host_->timeOfDay();
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%02u ", t.hour, t.minute, t.second, t.hundredth);
            line_ += stamp;
        }
    }
    if (colours_ && attribute != lastAttribute_) {
        line_ += plainSgr(attribute);
        lastAttribute_ = attribute;
    }
    if (character >= 0x20 && character < 0x7F) line_ += static_cast<char>(character);
    else utf8(line_, kCp437ToUnicode[character]);
}

void Teletype::lineEnd() {
    // Trailing blanks are cells the screen would show empty.
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    // Going back to 0x07 before the line end keeps a colour from running into the next line.
    if (colours_ && lastAttribute_ != 0x07) {
        line_ += plainSgr(0x07);
        lastAttribute_ = 0x07;
    }
    out_ += line_;
    out_ += '\n';
    line_.clear();
    lineStarted_ = false;
    if (!batch_ || out_.size() >= kBlock) flush();
}

void Teletype::flush() {
    for (std::size_t done = 0; done < out_.size();) {
        const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a closed pipe: the lines have nowhere to go
        done += static_cast<std::size_t>(n);
    }
    // Clears whatever a failed write left over too, so out_ cannot grow without end.
    out_.clear();
}

}  // namespace platform
