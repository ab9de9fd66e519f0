/*
 * Puts frames on the line and keeps how far it is filled.
 */
#include "platform/line/SimLine.h"

#include <algorithm>

namespace platform {

void SimLine::send(std::int64_t start, const std::uint8_t* bytes, int count) {
    sentUntil_ = std::max(sentUntil_, sendFrames(start, bytes, count, kRcxLine));
}

void SimLine::service(std::int64_t now) {
    // Until started, filling begins no earlier than now.
    if (!started()) sentUntil_ = std::max(sentUntil_, now);
    at(now);
}

}  // namespace platform
