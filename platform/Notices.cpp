/*
 * Keeps the messages in order of arrival in one shared list; a repeated text, or a new one after
 * the hundredth, is dropped.
 */
#include "platform/Notices.h"

#include <algorithm>

namespace platform {

namespace {
std::vector<std::string>& store() {
    static std::vector<std::string> texts;
    return texts;
}
}  // namespace

void notice(const std::string& text) {
    auto& texts = store();
    if (std::find(texts.begin(), texts.end(), text) == texts.end() && texts.size() < 100) texts.push_back(text);
}

const std::vector<std::string>& notices() { return store(); }

}  // namespace platform
