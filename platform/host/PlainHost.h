// The plain host: no screen, no keys; the teletype carries the lines.
//
// Principles of operation: frames are not shown. A notice that holds once
// the system has started (a device open, and every byte from now on shown)
// is kept until the system first waits for input: until then its set-up
// still clears the receiver, and what came in meanwhile.
#pragma once

#include <string>
#include <vector>

#include "platform/host/PosixHost.h"

namespace platform {

class PlainHost : public PosixHost {
public:
    std::int64_t present(const Frame&, bool) override { return kNever; }
    void noticeOnceStarted(std::string text) { dueAtStart_.push_back(std::move(text)); }
    void wait(std::int64_t until, std::vector<Waitable>& fds) override;

private:
    std::vector<std::string> dueAtStart_;
};

}  // namespace platform
