#include "platform/host/PlainHost.h"

#include "platform/base/Notice.h"

namespace platform {

void PlainHost::wait(std::int64_t until, std::vector<Waitable>& fds) {
    for (const std::string& text : dueAtStart_) notice(text);
    dueAtStart_.clear();
    PosixHost::wait(until, fds);
}

}  // namespace platform
