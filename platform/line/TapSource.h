// A tap: a port's line offered to a PC tool through a pseudo-terminal
// (ToolPty.h) or to emulators and raw clients on a TCP port (ToolServer.h),
// so that the tool talks to the tower through the monitor.
//
// Principles of operation: the tap stands between the port's own source
// (the line: a tower on a device, a remote port) and the tool. What the tool
// sends goes to the line and, marked as the PC's, to the UART; what the line
// brings (a serial tower's echo, the bricks' packets) goes to the tool and,
// marked as the tower's, to the UART, in the order the two came in and with
// nothing changed, added or left out. The UART hears every byte as it was
// sent: the tap knows each byte for certain, where a receiver at other
// settings would make garbage of it. The tool's line settings go to the line
// as the tool sets them, once what it sent before them has left (as a tool
// drains its port before it changes the rate), its later bytes waiting
// meanwhile; while no tool holds the tap, and once one lets go, the line has
// the settings the system programmed. Each change is said in a notice. Bytes
// for the tool that it does not take wait, up to a limit; the monitor never
// waits for a tool. The system's clearing of the receive FIFO drops bytes
// from the UART's view alone: the tool and the line still get them.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/ArrivalStamps.h"
#include "platform/line/LineSource.h"
#include "platform/line/RxQueue.h"
#include "platform/line/TapTool.h"

namespace platform {

class TapSource final : public HostedSource {
public:
    // `line`: the port's own source; `tool`: the tool's side, open;
    // `name` names the port in notices ("COM1").
    TapSource(std::unique_ptr<HostedSource> line, std::unique_ptr<TapTool> tool, std::string name);
    ~TapSource() override;

    const RxByte* peek() override { return pending_.empty() ? nullptr : &pending_.front(); }
    void pop() override { pending_.pop_front(); }
    std::size_t flushInput(std::int64_t now) override;
    void setLine(const LineSettings& line) override;
    void transmit(std::uint8_t byte) override { line_->transmit(byte); }
    int paceSlack() const override { return line_->paceSlack(); }

    void service(std::int64_t now) override;
    int fd() const override { return line_->fd(); }
    int secondFd() const override { return tool_->fd(); }
    bool wantsInput() const override { return true; }
    std::size_t held() const override { return pending_.size() + line_->held(); }
    std::int64_t nextServiceDue() const override;
    // Also when a timed line's next byte (the simulated bricks') is due.
    std::int64_t nextArrival() const override { return std::min(line_->nextArrival(), lineDue_); }
    void restore() override;
    void suspend() override { line_->suspend(); }
    void resume() override { line_->resume(); }
    bool present() const override { return line_->present(); }

private:
    // A change of the line's settings, and the tool's bytes sent after it.
    struct Change {
        LineSettings line;
        bool tool;  // the tool's settings, else the system's again
        std::vector<std::uint8_t> after;
    };

    void takeLine(std::int64_t now);
    void readTool(std::int64_t now);
    void toolBytes(const std::uint8_t* data, std::size_t count, std::int64_t now);
    void toolSettings();
    void toolGone();
    void applyChanges();
    void sendToTool();
    void hold(const RxByte& byte);
    // The settings the line has, or will have once the changes are through.
    const LineSettings& lineToBe() const;

    std::unique_ptr<HostedSource> line_;
    std::unique_ptr<TapTool> tool_;
    std::string name_;
    RxQueue pending_;
    ArrivalStamps stamps_;
    LineSettings system_ = kRcxLine;   // what the system programmed
    LineSettings applied_ = kRcxLine;  // what the line has
    bool toolSet_ = false;             // the line has the tool's settings
    std::deque<Change> changes_;
    std::vector<std::uint8_t> toTool_;  // the line's bytes the tool has not taken yet
    bool toolBehind_ = false;           // said that the tool lost bytes
    std::size_t unheard_ = 0;           // bytes the UART's view lost: the monitor held too many
    std::int64_t retryAt_ = kNever;
    std::int64_t lineDue_ = kNever;  // when the line's next byte comes, if it is shown ahead
};

}  // namespace platform
