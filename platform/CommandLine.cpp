/*
 * Turns the program's arguments into an Options value and supplies the help and version texts. The
 * parser walks the arguments once from left to right, splits off a value after an equals sign,
 * tries the COM options first and the plain switches last, and stops at the first error with its
 * message set. Fields filled before an error stay filled, so the options are complete only when
 * the result is true.
 */
#include "platform/CommandLine.h"

#include <string_view>

namespace platform {

namespace {
// "--com1" .. "--com4" give 0..3; anything else -1.
int comOption(std::string_view name) {
    // The length test comes first, so name[5] exists when it is read; --com3 gives '3' - '1' = 2,
    // while --com5 and --com12 give -1.
    if (name.size() == 6 && name.substr(0, 5) == "--com" && name[5] >= '1' && name[5] <= '4') return name[5] - '1';
    return -1;
}

// Checks only the form of the source; whether the device or capture exists is not tested here.
bool validSource(const std::string& source, std::string& error) {
    if (source.empty()) {
        error = "an empty source: give a device path, sim or file:PATH";
        return false;
    }
    // With the prefix at position 0, a size of 5 means that nothing follows the colon.
    if (source.rfind("file:", 0) == 0 && source.size() == 5) {
        error = "file: needs the path of a capture, e.g. file:capture.bin";
        return false;
    }
    return true;
}
}  // namespace

bool parseCommandLine(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view name = arg, value;
        bool hasValue = false;
        // Only an argument that begins with two dashes is split, and at its first equals sign:
        // --com1=file:a=b gives the name --com1 and the value file:a=b.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (const int com = comOption(name); com >= 0) {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    error = std::string(name) + " needs a source: a device path, sim or file:PATH";
                    return false;
                }
                // Stepping i here keeps the loop from reading the source again as an option.
                value = argv[++i];
            }
            // An empty string means not given, which is reliable because validSource refuses an
            // empty source.
            if (!options.com[com].empty()) {
                error = std::string(name) + " is given twice";
                return false;
            }
            options.com[com] = std::string(value);
            if (!validSource(options.com[com], error)) {
                error = std::string(name) + ": " + error;
                return false;
            }
            continue;
        }
        // The COM options are done by now, so --mono=1 ends here, as does an unknown name with an
        // equals sign.
        if (hasValue) {
            error = "option " + std::string(name) + " takes no value";
            return false;
        }
        if (arg == "--mono") options.mono = true;
        else if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg == "--version" || arg == "-V") options.version = true;
        else {
            error = "unknown option '" + std::string(arg) + "' (see --help)";
            return false;
        }
    }
    return true;
}

std::string versionText() { return "infrarot-spion 1.32\n"; }

std::string usageText() {
    return R"(Usage: infrarot-spion [--com1 SOURCE] [--com2 SOURCE] [--com3 SOURCE] [--com4 SOURCE]
                      [--mono] [--help] [--version]

A full-screen monitor of the infrared traffic between two LEGO RCX bricks. It
shows what an IR receiver on a serial port hears, as hex or decoded into one
line per RCX set-message (slave: three sensor states; master: motor, mode,
speed). Alt-H shows help, Alt-S the line setup, Alt-X ends the program.

Sources (what is connected to a COM port):
  DEVICE        a serial device: /dev/ttyUSB0, /dev/ttyS0, a pseudo-terminal,
                or the USB IR tower's node /dev/usb/legousbtower0
  sim           two simulated RCX bricks talking to each other
  file:PATH     replay the raw bytes of a capture at the programmed line rate

Options:
  --comN SOURCE attach SOURCE to COMn (N = 1..4; COM1 and COM3 use interrupt
                line 4, COM2 and COM4 line 3). Without any --comN the host's
                serial ports and IR towers become COM1, COM2, ... in turn.
  --mono        a monochrome display adapter (also on a terminal without colours)
  --help        this text
  --version     the version

Examples:
  infrarot-spion --com1 sim                 watch two simulated bricks
  infrarot-spion --com1 /dev/ttyUSB0        an IR receiver on a USB serial adapter
  infrarot-spion --com2 /dev/usb/legousbtower0
  infrarot-spion --com1 file:capture.bin    replay a capture

Devices need read access: serial ports usually belong to the group dialout
(sudo usermod -aG dialout $USER, then log in again); the USB tower's node needs
a udev rule.

Exit status: 0 after Alt-X; 2 and 3 after a window error; 255 after Ctrl-C
(Ctrl-Break); 1 for a bad command line or a device that cannot be opened.
SIGTERM and SIGHUP end the program cleanly and it then dies of that signal.
)";
}

}  // namespace platform
