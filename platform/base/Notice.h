// What a user should know about a line: a device went away or came back,
// refused a setting, the display ran behind the line. The layers below the
// host say it here and never write to the terminal themselves; the host
// shows it (host/Notices.h) as its mode allows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Where notices go: the host implements it.
class NoticeBoard {
public:
    virtual ~NoticeBoard() = default;
    virtual void notice(const std::string& text) = 0;
    // A notice of an amount (bytes dropped): `kind` says it without the
    // amount, the same each time, so that repeats can be counted and their
    // amounts added up; `unit` names what is counted ("bytes").
    virtual void counted(const std::string& text, const std::string& /*kind*/, std::uint64_t /*amount*/,
                         const char* /*unit*/) {
        notice(text);
    }
};

// From now on notices go to `board`; without one (a test) they go nowhere.
void setNoticeBoard(NoticeBoard* board);
void notice(const std::string& text);
void noticeAmount(const std::string& text, const std::string& kind, std::uint64_t amount, const char* unit);

// Text from outside (a path, an argument) as it may go into a message: control
// characters and bytes that are no UTF-8 become \xNN, so a message stays one
// line and cannot steer the terminal.
std::string printable(std::string_view text);

}  // namespace platform
