/*
 * Takes the program's notices and writes them to standard error, either at once or, by default,
 * when printNotices is called. The newest is kept with its local time in both modes, for
 * lastNotice to show.
 */
#include "platform/host/Notices.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/base/WriteAll.h"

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

class HostNotices final : public NoticeBoard {
public:
    void notice(const std::string& text) override {
        auto& texts = store();
        gLast = localClock() + " " + text;
        if (gAtOnce) {
            // As it happens, with the local time: stdout carries only the lines.
            print("infrarot-spion: " + gLast + "\n");
            // Not stored, so printNotices does not repeat what has been printed here.
            return;
        }
        // A repeated text is held once, and beyond 100 different texts new ones are dropped from
        // the store, though gLast still takes them.
        if (std::find(texts.begin(), texts.end(), text) == texts.end() && texts.size() < 100) texts.push_back(text);
    }
};
}  // namespace

void useHostNotices() {
    static HostNotices notices;
    setNoticeBoard(&notices);
}

void noticesAtOnce(bool on) { gAtOnce = on; }

const std::string& lastNotice() { return gLast; }

void printNotices() {
    for (const std::string& text : store()) print("infrarot-spion: " + text + "\n");
}

}  // namespace platform
