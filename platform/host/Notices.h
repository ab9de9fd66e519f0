// The host's notice board (see base/Notice.h). While the full screen is
// shown notices are kept and printed on standard error once the terminal is
// restored, each distinct text once with how often it came, and notices of
// an amount with their sum ("(5 times, 1,377 bytes in all)"); in plain mode they go to standard
// error at once, with the time.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Notice.h"

namespace platform {

// Notices go to the host's board from now on.
void useHostNotices();
void noticesAtOnce(bool on);
// The newest notice with the local time it came at ("12:00:01 text"), or empty.
const std::string& lastNotice();
// The kept notices, on standard error.
void printNotices();
// The kept notices as they are printed.
std::vector<std::string> keptNotices();

}  // namespace platform
