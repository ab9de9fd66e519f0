/*
 * Hands notices to one process-wide board, which is not owned here and so must be unset before it
 * is destroyed; printable() works apart from it.
 */
#include "platform/base/Notice.h"

namespace platform {

namespace {
NoticeBoard* gBoard = nullptr;
}  // namespace

void setNoticeBoard(NoticeBoard* board) { gBoard = board; }

void notice(const std::string& text) {
    if (gBoard) gBoard->notice(text);
}

void noticeAmount(const std::string& text, const std::string& kind, std::uint64_t amount, const char* unit) {
    if (gBoard) gBoard->counted(text, kind, amount, unit);
}

std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Continuation bytes without a lead (0x80 to 0xBF), 0xC0 and 0xC1 get 0 here, which makes
        // the next line reject them.
        int follow = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        bool valid = c >= 0x20 && c != 0x7F && (c < 0x80 || follow > 0);
        for (int k = 1; valid && k <= follow; ++k)
            valid = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // Only this one byte is escaped and the scan resumes right after it: C3 41 gives \xc3,
        // then A.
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
