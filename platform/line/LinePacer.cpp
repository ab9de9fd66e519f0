/*
 * Words the pacer's two notices, which do not depend on the UART type and so stand outside the
 * template.
 */
#include "platform/line/LinePacer.h"

#include <cstdio>

#include "platform/base/Notice.h"

namespace platform {

void noticeCaughtUp(const std::string& name, std::int64_t lag, bool stopped, bool held) {
    // If the program was both stopped and held up, the stop is named.
    const char* why = stopped ? "the program was stopped"
                      : held  ? "the program was held up"
                              : "the source delivered bytes late";
    char text[160];
    // A lag of 1,500,000,000 ns prints as 1.5 s; a long name cuts the text at 159 characters.
    std::snprintf(text, sizeof text, "%s: the display ran %.1f s behind the line (%s); it has caught up", name.c_str(),
                  static_cast<double>(lag) / kNsPerSecond, why);
    notice(text);
}

void noticeDropped(const std::string& name, std::size_t count) {
    noticeAmount(name + ": the setup dropped " + std::to_string(count) +
                     (count == 1 ? " byte that had come in but was not read yet"
                                 : " bytes that had come in but were not read yet"),
                 name + ": the setup dropped bytes that had come in but were not read yet", count, "bytes");
}

}  // namespace platform
