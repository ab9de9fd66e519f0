#include "platform/host/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/base/LineSettings.h"
#include "platform/base/Notice.h"

namespace platform {

namespace {
bool colourGiven = false;  // --color was on the command line

// "--com1" .. "--com4" give 0..3; anything else -1.
int comOption(std::string_view name) {
    if (name.size() == 6 && name.substr(0, 5) == "--com" && name[5] >= '1' && name[5] <= '4') return name[5] - '1';
    return -1;
}

bool validSource(std::string_view source, std::string& error) {
    if (source.empty()) {
        error = "an empty source: give a device path, sim, file:PATH, tcp:HOST:PORT or rfc2217://HOST:PORT";
        return false;
    }
    if (source.rfind("file:", 0) == 0 && (source.size() == 5 || source == "file:,fast")) {
        error = "file: needs the path of a capture, e.g. file:capture.pcapng";
        return false;
    }
    for (std::string_view scheme : {"tcp:", "rfc2217://"}) {
        if (source.rfind(scheme, 0) != 0) continue;
        const std::string_view address = source.substr(scheme.size());
        const auto colon = address.rfind(':');
        long port = 0;
        const bool good = colon != std::string_view::npos && colon > 0 &&
                          std::from_chars(address.data() + colon + 1, address.data() + address.size(), port).ptr ==
                              address.data() + address.size() &&
                          port > 0 && port < 65536;
        if (!good) {
            error = printable(source) + ": give " + std::string(scheme) + "HOST:PORT, e.g. " + std::string(scheme) +
                    "127.0.0.1:3001";
            return false;
        }
    }
    return true;
}

bool number(std::string_view text, long& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// --record FILE (COM1) or --record COMn=FILE. What looks like a port (COM
// and digits before the =) must be one of COM1 to COM4, never a file name.
bool record(std::string_view text, Options& options, std::string& error) {
    int com = 0;
    const std::string_view port = text.substr(0, text.find('='));
    if (port.size() < text.size() && port.size() > 3 && port.substr(0, 3) == "COM" &&
        port.find_first_not_of("0123456789", 3) == std::string_view::npos) {
        long n;
        if (!number(port.substr(3), n) || n < 1 || n > 4) {
            error = "--record " + printable(port) + "=: the ports are COM1 to COM4";
            return false;
        }
        com = static_cast<int>(n - 1);
        text.remove_prefix(port.size() + 1);
    }
    if (text.empty()) {
        error = "--record needs a file: --record FILE or --record COMn=FILE";
        return false;
    }
    if (!options.record[com].empty()) {
        error = "--record for COM" + std::to_string(com + 1) + " is given twice";
        return false;
    }
    options.record[com] = std::string(text);
    return true;
}

bool baud(std::string_view text, std::span<const std::int32_t> rates, StartSettings& start, std::string& error) {
    long value;
    if (number(text, value) && std::find(rates.begin(), rates.end(), value) != rates.end()) {
        start.baud = static_cast<std::int32_t>(value);
        return true;
    }
    error = "--baud " + printable(text) + ": not a rate of the line; valid rates are";
    for (std::int32_t rate : rates) error += " " + std::to_string(rate);
    return false;
}

bool format(std::string_view text, StartSettings& start, std::string& error) {
    const auto letter = text.size() == 3 ? kParityLetters.find(static_cast<char>(std::toupper(text[1]))) : std::string_view::npos;
    if (text.size() != 3 || text[0] < '5' || text[0] > '8' || letter == std::string_view::npos ||
        (text[2] != '1' && text[2] != '2')) {
        error = "--format " + printable(text) +
                ": give data bits 5-8, parity N, E, O, L (mark) or H (space), stop bits 1 or 2, e.g. 8O1";
        return false;
    }
    start.dataBits = text[0] - '0';
    start.parity = static_cast<int>(letter);
    start.stopBits = text[2] - '0';
    return true;
}

bool irq(std::string_view text, StartSettings& start, std::string& error) {
    long value;
    if (!number(text, value) || value < 1 || value > 7) {
        error = "--irq " + printable(text) + ": give an interrupt line from 1 to 7";
        return false;
    }
    start.irq = static_cast<int>(value);
    return true;
}

bool colour(std::string_view text, Options& options, std::string& error) {
    if (text == "auto") options.colour = ColourChoice::Auto;
    else if (text == "always") options.colour = ColourChoice::Always;
    else if (text == "never") options.colour = ColourChoice::Never;
    else {
        error = "--color " + printable(text) + ": give auto, always or never";
        return false;
    }
    return true;
}

bool keepAlive(std::string_view text, Options& options, std::string& error) {
    std::string copy(text);
    char* end = nullptr;
    const double seconds = std::strtod(copy.c_str(), &end);
    if (copy.empty() || *end != '\0' || !(seconds >= 0.1 && seconds <= 3600)) {
        error = "--keepalive=" + printable(copy) + ": give the seconds between keep-alive bytes, 0.1 to 3600";
        return false;
    }
    options.keepAlive = seconds;
    return true;
}

// --protocol=brickos (the default: brickOS LNP beside the RCX packets) or
// --protocol=lejos (leJOS LLC instead; the two share header bytes).
bool protocolChoice(std::string_view text, StartSettings& start, std::string& error) {
    if (text == "brickos" || text == "lejos") {
        start.protocol = text == "lejos" ? 2 : 1;
        return true;
    }
    error = "--protocol=" + printable(text) + ": give brickos or lejos";
    return false;
}

bool needsValue(std::string_view name) {
    return comOption(name) >= 0 || name == "--baud" || name == "--format" || name == "--irq" || name == "--color" ||
           name == "--log" || name == "--record";
}

bool valueOption(std::string_view name, std::string_view value, std::span<const std::int32_t> rates, Options& options,
                 std::string& error) {
    if (const int com = comOption(name); com >= 0) {
        if (!options.com[com].empty()) {
            error = printable(name) + " is given twice";
            return false;
        }
        if (!validSource(value, error)) {
            error = printable(name) + ": " + error;
            return false;
        }
        options.com[com] = std::string(value);
        return true;
    }
    if (name == "--baud") return baud(value, rates, options.start, error);
    if (name == "--format") return format(value, options.start, error);
    if (name == "--irq") return irq(value, options.start, error);
    if (name == "--record") return record(value, options, error);
    if (name == "--log") {
        if (value.empty()) {
            error = "--log needs a file";
            return false;
        }
        options.log = std::string(value);
        return true;
    }
    colourGiven = true;
    return colour(value, options, error);
}

bool flagOption(std::string_view arg, Options& options) {
    if (arg == "--mono") options.mono = true;
    else if (arg == "--plain") options.plain = true;
    else if (arg == "--timestamps") options.timestamps = Timestamps::Clock;
    else if (arg == "--wait") options.wait = true;
    else if (arg == "--hex") options.start.decode = 0;
    else if (arg == "--strict") options.start.strict = 1;
    else if (arg == "--list") options.list = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version" || arg == "-V") options.version = true;
    else return false;
    return true;
}
}  // namespace

bool parseCommandLine(int argc, const char* const* argv, std::span<const std::int32_t> rates, Options& options,
                      std::string& error) {
    colourGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view name = arg, value;
        const auto eq = arg.find('=');
        const bool inline_ = arg.rfind("--", 0) == 0 && eq != std::string_view::npos;
        if (inline_) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (needsValue(name)) {
            if (!inline_) {
                if (i + 1 >= argc) {
                    error = printable(name) + " needs a value (see --help)";
                    return false;
                }
                value = argv[++i];
            }
            if (!valueOption(name, value, rates, options, error)) return false;
            continue;
        }
        if (name == "--keepalive") {
            if (!inline_) options.keepAlive = 3;
            else if (!keepAlive(value, options, error)) return false;
            continue;
        }
        if (name == "--timestamps" && inline_) {
            if (value != "delta") {
                error = "--timestamps=" + printable(value) +
                        ": give --timestamps (the time of day) or --timestamps=delta (the time since the line before)";
                return false;
            }
            options.timestamps = Timestamps::Delta;
            continue;
        }
        if (name == "--protocol") {
            if (!inline_) options.start.protocol = 1;
            else if (!protocolChoice(value, options.start, error)) return false;
            continue;
        }
        if (inline_) {
            error = "option " + printable(name) + " takes no value";
            return false;
        }
        if (!flagOption(arg, options)) {
            error = "unknown option '" + printable(arg) + "' (see --help)";
            return false;
        }
    }
    // Options for the lines as text say which mode they need, all alike.
    if (options.timestamps != Timestamps::Off && !options.plain && options.log.empty()) {
        error = "--timestamps goes with --plain or --log";
        return false;
    }
    if (colourGiven && !options.plain) {
        error = "--color goes with --plain";
        return false;
    }
    return true;
}

std::string versionText() { return "infrarot-spion " SPION_VERSION "\n"; }

std::string usageText() {
    return R"(Usage: infrarot-spion [--com1 SOURCE] [--com2 SOURCE] [--com3 SOURCE]
                      [--com4 SOURCE] [--hex] [--protocol[=lejos]] [--strict]
                      [--baud RATE] [--format FORMAT] [--irq N]
                      [--plain [--color=WHEN]] [--timestamps[=delta]]
                      [--log FILE] [--record [COMn=]FILE] [--wait]
                      [--keepalive[=SECONDS]] [--mono]
       infrarot-spion --list [--comN SOURCE ...]
       infrarot-spion --help | --version

A full-screen monitor of the infrared traffic between two LEGO RCX bricks. It
shows what an IR receiver on a serial port hears, as hex or decoded into one
line per RCX set-message (slave: three sensor states; master: motor, mode,
speed). Alt-H shows help, Alt-S the line setup, Alt-X ends the program; PgUp
pages back through the rows that scrolled away (End returns).

Sources (what is connected to a COM port):
  DEVICE          a serial device: /dev/ttyUSB0, /dev/ttyS0, a name under
                  /dev/serial/by-id/, a pseudo-terminal, or the USB IR tower
                  /dev/usb/legousbtower0
  sim             two simulated RCX bricks talking to each other
  file:PATH       replay a capture: a --record capture with its own pauses and
                  times, raw bytes at the programmed line rate (also from a
                  FIFO or a pipe: the replay ends with its writer)
  file:PATH,fast  replay it without waiting: a capture keeps its pauses and
                  times, raw bytes go as fast as the program shows them
  rfc2217://HOST:PORT
                  a serial port on another machine behind an RFC 2217 server
                  (such as ser2net); the line settings go to that port
  tcp:HOST:PORT   the raw bytes of a remote serial port (no settings)

Options:
  --comN SOURCE   attach SOURCE to COMn (N = 1..4; COM1 and COM3 use interrupt
                  line 4, COM2 and COM4 line 3). Without any --comN the host's
                  serial ports and IR towers become COM1, COM2, ... in turn.
  --hex           start with decoding off: every byte as two hex digits
  --protocol[=lejos]
                  decode every RCX packet on the line, not only set-messages:
                  requests and replies named with their arguments and results
                  (e.g. "Request $13 Set motor power: A C, power 7"), brickOS
                  LNP packets beside them ("LNP 0:0 <- 8:0 Delete program 2"),
                  damaged packets and noise shown as such. =lejos frames leJOS
                  LLC packets instead of LNP (the two share header bytes;
                  without it leJOS packets are guessed, and say so). D in the
                  setup still switches between this view and hex
  --strict        strict framing: a packet starts only with 0x55, and its
                  checksum's complement is tested too
  --baud RATE     start at RATE bit/s instead of 2400 (a rate of the setup's
                  table, 75 to 115200)
  --format FMT    start with another data format than 8O1: data bits 5-8,
                  parity N, E, O, L (mark) or H (space), stop bits 1 or 2
  --irq N         start with interrupt line N (1-7) instead of the port's own
  --plain         no full screen: the monitor's lines go to standard output,
                  each as soon as it is complete; notices go to standard error.
                  No keys are read. With a file: source the program ends once
                  the capture has been shown.
  --color=WHEN    with --plain, colours: auto (when standard output is a
                  terminal), always or never
  --timestamps    with --plain or --log, start each line with the local time
                  hh:mm:ss.cc at which its first character was written (for
                  a decoded line: when its packet was complete)
  --timestamps=delta
                  the same, as the seconds since the line before: +0.31
  --log FILE      also append the monitor's lines to FILE, as --plain
                  --color=never writes them, flushed at every line end
  --record [COMn=]FILE
                  append every byte COMn (default COM1) receives to FILE,
                  exactly as received, with the time it came: a capture
                  (pcapng) that file:FILE replays and Wireshark opens; a
                  FILE ending in .bin gets the raw bytes alone
  --wait          a device or server that is not there at the start is waited
                  for, with a notice, as one that goes away later is; without
                  it the program ends with the reason
  --list          list the serial ports and IR towers (or the given sources)
                  with the COM port each gets, what it is and whether this
                  user may open it, then end
  --keepalive[=SECONDS]
                  keep a LEGO serial IR tower awake: it switches itself off a
                  few seconds after the host last sent something. One 0xFF
                  goes out whenever the line has been quiet for 100 ms and
                  SECONDS (default 3) have passed; its echo is not shown.
                  Not needed for a plain IR receiver or the USB tower.
  --mono          a monochrome display adapter (the same on a terminal without
                  colours)
  --help          this text
  --version       the version

Examples:
  infrarot-spion --com1 sim                     two simulated bricks
  infrarot-spion --com1 /dev/ttyUSB0            a receiver on a USB adapter
  infrarot-spion --com2 /dev/usb/legousbtower0  the USB IR tower on COM2
  infrarot-spion --keepalive --com1 /dev/ttyS0  the LEGO serial IR tower
  infrarot-spion --com1 /dev/ttyUSB0 --log rcx.log --record rcx.pcapng
  infrarot-spion --com1 file:rcx.pcapng         replay a record
  infrarot-spion --com1 rfc2217://192.0.2.7:3001   a tower elsewhere
  infrarot-spion --plain --protocol --com1 /dev/ttyUSB0   a PC tool and a brick
  infrarot-spion --plain --timestamps --com1 /dev/ttyUSB0 | tee traffic.log
  infrarot-spion --plain --com1 file:capture.pcapng,fast > decoded.txt
  infrarot-spion --plain --hex --baud 4800 --format 7E1 --com1 /dev/ttyS0

Devices need read access: serial ports usually belong to the group dialout
(as root: usermod -aG dialout USER, then log in again); the USB tower's node
needs the udev rule that comes with the package.

Exit status: 0 after Alt-X (and with --plain when a replay has been shown);
1 for a bad command line, a source that cannot be opened, or output that
cannot be written; 2 and 3 after a window error; 255 after Ctrl-C
(Ctrl-Break, also SIGINT). A signal that ends a program (SIGTERM, SIGHUP,
SIGQUIT, ...) ends it cleanly and it then dies of that signal (128 + its
number); a closed pipe in plain mode is SIGPIPE (141). Ctrl-Z suspends it.
)";
}

}  // namespace platform
