#include "platform/host/Notices.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/base/WriteAll.h"

namespace platform {

namespace {
// A notice kept for the end, with its repeats: `kind` is what they share
// (the text itself, or a counted notice's text without its amount).
struct Kept {
    std::string kind, text;
    std::uint64_t times = 0, total = 0;
    const char* unit = nullptr;
};

std::vector<Kept>& store() {
    static std::vector<Kept> kept;
    return kept;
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

void keep(const std::string& text, const std::string& kind, std::uint64_t amount, const char* unit) {
    auto& kept = store();
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.kind == kind; });
    if (found == kept.end()) {
        if (kept.size() >= 100) return;
        found = kept.insert(kept.end(), Kept{kind, text, 0, 0, unit});
    }
    ++found->times;
    found->total += amount;
}

std::string withThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string keptText(const Kept& kept) {
    if (kept.times == 1) return kept.text;
    std::string text = kept.kind + " (" + withThousands(kept.times) + " times";
    if (kept.unit) text += ", " + withThousands(kept.total) + " " + kept.unit + " in all";
    return text + ")";
}

class HostNotices final : public NoticeBoard {
public:
    void notice(const std::string& text) override { counted(text, text, 0, nullptr); }

    void counted(const std::string& text, const std::string& kind, std::uint64_t amount, const char* unit) override {
        gLast = localClock() + " " + text;
        if (gAtOnce) {
            // As it happens, with the local time: stdout carries only the lines.
            print("infrarot-spion: " + gLast + "\n");
            return;
        }
        keep(text, kind, amount, unit);
    }
};
}  // namespace

void useHostNotices() {
    static HostNotices notices;
    setNoticeBoard(&notices);
}

void noticesAtOnce(bool on) { gAtOnce = on; }

const std::string& lastNotice() { return gLast; }

std::vector<std::string> keptNotices() {
    std::vector<std::string> texts;
    for (const Kept& kept : store()) texts.push_back(keptText(kept));
    return texts;
}

void printNotices() {
    for (const std::string& text : keptNotices()) print("infrarot-spion: " + text + "\n");
}

}  // namespace platform
