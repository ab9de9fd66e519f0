// The PC tool's side of a tap: a pseudo-terminal that a tool opens through a
// symbolic link, as it would open a tower's serial port.
//
// Principles of operation: the master side is ours, in packet mode: a read
// gives the tool's bytes, or word that the tool changed its line settings.
// The kernel gives that word while the slave's local modes hold EXTPROC, so
// the slave starts with it and gets it back whenever a tool's settings drop
// it; the settings are read back through the master (a pseudo-terminal keeps
// the rate, PARODD, CMSPAR and CSTOPB, not PARENB or the data bits). While no
// tool holds the slave open the master reads as hung up: a watch on the
// slave's node (inotify) says when a tool opens or closes it, so a tap that
// waits for a tool never wakes, and a tool that closes is seen at once. When a tool lets go the slave gets its first
// settings back: it would keep PARODD without PARENB, which the next brickOS
// tool's tcsetattr refuses. The link is made only where nothing is, or where
// a link of a tap that is gone points to a pseudo-terminal that is no more,
// and removed at the end if it still points to this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/LineSettings.h"
#include "platform/line/TapTool.h"
#include "platform/line/Termios2.h"

namespace platform {

class ToolPty final : public TapTool {
public:
    ToolPty() = default;
    ToolPty(const ToolPty&) = delete;
    ToolPty& operator=(const ToolPty&) = delete;
    ~ToolPty() override { close(); }

    // Makes the pseudo-terminal and the link `path` to it; on failure a
    // one-line message naming the path and the fix.
    bool open(const std::string& path, std::string& error);
    // The descriptor to wait on: the master while a tool holds the slave,
    // and the watch of its opens and closes (in one epoll set).
    int fd() const override { return poll_; }
    bool attached() const override { return attached_; }
    // A tool that lets go leaves the slave with its first settings again.
    Input read(std::uint8_t* data, std::size_t size, std::size_t& count) override;
    LineSettings settings() const override;
    // All of them while no tool listens: nobody hears them.
    std::size_t write(const std::uint8_t* data, std::size_t size) override;
    // The link removed, the pseudo-terminal closed.
    void close() override;

private:
    bool makeLink(const std::string& path, std::string& error);
    // Whether the watch saw the slave opened or closed since the last look.
    bool watched();
    void attach(bool on);
    void gone();

    int master_ = -1, watch_ = -1, poll_ = -1;
    bool attached_ = false;
    std::string path_, slave_;
    TtyState first_{};
};

}  // namespace platform
