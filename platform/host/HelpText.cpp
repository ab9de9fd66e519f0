/*
 * Builds one --help entry at the end of the caller's string, padding after the name and indenting
 * further text lines to one column.
 */
#include "platform/host/HelpText.h"

namespace platform {

namespace {
constexpr std::size_t kIndent = 2, kTextColumn = 18;
}  // namespace

void appendHelpEntry(std::string& out, const HelpEntry& entry) {
    out.append(kIndent, ' ');
    out += entry.shown;
    // At least two blanks between the name and its text.
    if (kIndent + entry.shown.size() + 2 <= kTextColumn) out.append(kTextColumn - kIndent - entry.shown.size(), ' ');
    else out += "\n" + std::string(kTextColumn, ' ');
    for (std::size_t from = 0;;) {
        const std::size_t end = entry.text.find('\n', from);
        // On the last line `end` is npos, and substr cuts the huge count to what is left.
        out += entry.text.substr(from, end - from);
        out += '\n';
        if (end == std::string_view::npos) return;
        out.append(kTextColumn, ' ');
        from = end + 1;
    }
}

}  // namespace platform
