// The host watching the emulated machine's ears: a user who sees nothing
// should learn why.
//
// Principles of operation: the port the system listens to is the one whose
// UART it last wrote to (it programs and gates only that one); every other
// attached port is unread, and the machine's pacers take and record its
// bytes all the same. Once a millisecond the machine hands over what each
// port is doing; the watch says once, in a notice, that an unread port
// receives bytes (until the system listens elsewhere), and that the listened
// port's UART asks for an interrupt on a line the system has masked or has
// no handler for (once per line the system listens on, until it hears the
// port). What the system sees is unchanged: these are the host's words.
//
//   listenTo(i)   the system wrote to COM port i's UART; gives whether that
//                 is another port than before
//   look(ports)   what each port does now; gives the notices due
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// What a COM port is doing, as the watch needs to know it.
struct PortView {
    bool attached = false;
    std::uint64_t unreadBytes = 0;  // received since the system stopped reading it
    bool heard = false;             // its interrupt reaches the system's handler
    bool signals = false;           // its UART asks for an interrupt that no handler takes
    int line = 0;                   // the interrupt line it is wired to
};

class PortWatch {
public:
    // The source of COM port `comIndex` as the user named it.
    void nameSource(int comIndex, std::string source) { sources_[comIndex] = std::move(source); }
    // Whether the user can change the port with the setup's key (the full
    // screen) or only by starting again (plain mode).
    void setSetupAtHand(bool keys) { keys_ = keys; }

    bool listenTo(int comIndex);
    int listened() const { return listened_; }
    // `listensOn`: the lowest interrupt line the system has unmasked and
    // hooked, or -1.
    void look(const std::array<PortView, 4>& ports, int listensOn);

private:
    std::string name(int comIndex) const;

    std::array<std::string, 4> sources_;
    bool keys_ = true;
    int listened_ = -1;
    std::array<bool, 4> toldUnread_{};
    int toldLine_ = -2;  // the line listened on when the port's signal was told; -2: not told
};

}  // namespace platform
