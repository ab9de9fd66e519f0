#include "platform/host/Notices.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/host/Output.h"

namespace platform {

namespace {
std::vector<std::string>& store() {
    static std::vector<std::string> texts;
    return texts;
}
bool gAtOnce = false;
std::string gLast;

std::string localClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    return stamp;
}

void print(const std::string& line) {
    [[maybe_unused]] bool sent = writeAll(STDERR_FILENO, line.data(), line.size(), "standard error");
}
}  // namespace

void noticesAtOnce(bool on) { gAtOnce = on; }

void notice(const std::string& text) {
    auto& texts = store();
    gLast = localClock() + " " + text;
    if (gAtOnce) {
        // As it happens, with the local time: stdout carries only the lines.
        print("infrarot-spion: " + gLast + "\n");
        return;
    }
    if (std::find(texts.begin(), texts.end(), text) == texts.end() && texts.size() < 100) texts.push_back(text);
}

const std::string& lastNotice() { return gLast; }

void printNotices() {
    for (const std::string& text : store()) print("infrarot-spion: " + text + "\n");
}

std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        int follow = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        bool valid = c >= 0x20 && c != 0x7F && (c < 0x80 || follow > 0);
        for (int k = 1; valid && k <= follow; ++k)
            valid = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
            continue;
        }
        out.append(text.substr(i, static_cast<std::size_t>(follow) + 1));
        i += static_cast<std::size_t>(follow);
    }
    return out;
}

}  // namespace platform
