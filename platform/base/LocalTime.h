// The local time of day of a real time: the time zone's offset (summer
// time included) is looked up again only when the second changes, for a
// lookup costs a system call's worth of work and a clock is read often.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class LocalTime {
public:
    // Nanoseconds since local midnight at `real` nanoseconds since the epoch.
    std::int64_t ofDay(std::int64_t real);

private:
    std::time_t second_ = -1;
    std::int64_t offset_ = 0;
};

}  // namespace platform
