/*
 * Adds the zone's cached offset to an epoch time and reduces the sum to one day.
 */
#include "platform/base/LocalTime.h"

#include "platform/base/Clock.h"

namespace platform {

std::int64_t LocalTime::ofDay(std::int64_t real) {
    const std::time_t second = static_cast<std::time_t>(real / kNsPerSecond);
    if (second != second_) {
        second_ = second;
        std::tm local;
        localtime_r(&second, &local);
        offset_ = static_cast<std::int64_t>(local.tm_gmtoff) * kNsPerSecond;
    }
    // The second modulo lifts negative sums: -1 becomes kDay - 1.
    return ((real + offset_) % kDay + kDay) % kDay;
}

}  // namespace platform
