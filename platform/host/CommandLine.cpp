/*
 * Turns the program's arguments into an `Options`, or into one message and a false return, and
 * writes the help and version texts. One table, `kOptions`, drives it: `readArgument` splits an
 * argument into name and value, `find` picks the row, and the row's function checks the value and
 * stores it through the shared `Reading`. Sources given without a port are only collected on the
 * way and get their ports after the last argument, as do the checks that concern two options
 * together. The same table feeds the option part of `--help` and the lists of fixed values, so a
 * row serves parsing and documentation alike.
 */
#include "platform/host/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/base/LineSettings.h"
#include "platform/base/Notice.h"
#include "platform/host/HelpText.h"
#include "platform/host/Sources.h"

namespace platform {

namespace {
// What reading the command line works on.
struct Reading {
    // The three references are the caller's own objects, so a function that stores an option
    // writes straight into the caller's `Options`. `parseCommandLine` fills this struct by
    // position: the order of the members matters.
    const Offers& offers;
    Options& options;
    std::string& error;
    bool colourGiven = false;       // --color was on the command line
    std::vector<std::string> bare;  // sources given without --comN, in order
};

// The whole text must be a number: `from_chars` takes no leading blank or plus sign, and the
// pointer test refuses a rest, as in "12x". A number too large for a long fails through `ec`.
// After a failure `value` may be unset or hold just the leading digits, so callers look at it only
// when this returns true.
bool number(std::string_view text, long& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// --com1 .. --com4 SOURCE.
bool com(Reading& r, std::string_view name, std::string_view source) {
    // `find` lets only --com1 to --com4 through to here, so the last character gives an index from
    // 0 to 3: "--com3" gives '3' - '1' = 2.
    std::string& named = r.options.com[name.back() - '1'];
    // An empty string stands for a port without a source, here and in `placeBareSources`.
    if (!named.empty()) {
        r.error = printable(name) + " is given twice";
        return false;
    }
    // `validSource` leaves its reason in `r.error`; the next line puts the option's name in front
    // of it.
    if (!validSource(source, r.error)) {
        r.error = printable(name) + ": " + r.error;
        return false;
    }
    named = std::string(source);
    return true;
}

// --record FILE (COM1) or --record COMn=FILE. What looks like a port (COM
// and digits before the =) must be one of COM1 to COM4, never a file name.
bool record(Reading& r, std::string_view, std::string_view text) {
    // An index, not a port number: 0 is COM1, the port when none is named.
    int com = 0;
    // Without a "=" `find` gives npos and `port` becomes the whole text; the size comparison below
    // is then false and the text is taken as a file name.
    const std::string_view port = text.substr(0, text.find('='));
    // A port needs upper-case COM and at least one digit, and nothing but digits up to the "=".
    // "COM=x" and "com2=x" therefore remain file names, while "COM9=x" counts as a port and is
    // refused below.
    if (port.size() < text.size() && port.size() > 3 && port.substr(0, 3) == "COM" &&
        port.find_first_not_of("0123456789", 3) == std::string_view::npos) {
        long n;
        if (!number(port.substr(3), n) || n < 1 || n > 4) {
            r.error = "--record " + printable(port) + "=: the ports are COM1 to COM4";
            return false;
        }
        // "COM2=a.bin" gives n = 2, index 1, and once the port and its "=" are cut off the text is
        // "a.bin".
        com = static_cast<int>(n - 1);
        text.remove_prefix(port.size() + 1);
    }
    // Tested after the port is cut off, so that "COM2=" is refused as well as an empty argument.
    if (text.empty()) {
        r.error = "--record needs a file: --record FILE or --record COMn=FILE";
        return false;
    }
    // One file for each port: a second one for the same port is an error, unlike with --log or
    // --tap, where the later one replaces the earlier.
    if (!r.options.record[com].empty()) {
        r.error = "--record for COM" + std::to_string(com + 1) + " is given twice";
        return false;
    }
    r.options.record[com] = std::string(text);
    return true;
}

// Checks only that there is a path. A pseudo-terminal's path and the tcp:PORT form are stored
// alike, as given; given twice, the last one counts.
bool tap(Reading& r, std::string_view, std::string_view path) {
    if (path.empty()) {
        r.error = "--tap needs a path for the PC tool's port, e.g. --tap /tmp/rcx";
        return false;
    }
    r.options.tap = std::string(path);
    return true;
}

// The file is not opened here, only its name is kept; given twice, the last one counts.
bool log(Reading& r, std::string_view, std::string_view file) {
    if (file.empty()) {
        r.error = "--log needs a file";
        return false;
    }
    r.options.log = std::string(file);
    return true;
}

// Takes only a rate found in the caller's `offers.rates`, and names those same rates in the
// message, so the check and the message cannot drift apart. The narrowing to 32 bits loses
// nothing, as the value equals one of the list's 32-bit entries.
bool baud(Reading& r, std::string_view, std::string_view text) {
    long value;
    if (number(text, value) && std::find(r.offers.rates.begin(), r.offers.rates.end(), value) != r.offers.rates.end()) {
        r.options.start.baud = static_cast<std::int32_t>(value);
        return true;
    }
    r.error = "--baud " + printable(text) + ": not a rate of the line; valid rates are";
    for (std::int32_t rate : r.offers.rates) r.error += " " + std::to_string(rate);
    return false;
}

// Reads the three characters as data bits, parity and stop bits, and stores them only when all
// three hold, so a refused format leaves the start settings as they were.
bool format(Reading& r, std::string_view, std::string_view text) {
    // The parity is stored as the letter's position in `kParityLetters`, so the order of that
    // string is part of the setting's meaning. `toupper` lets "7e1" pass like "7E1". The length is
    // tested first because `text[1]` need not exist.
    const auto letter =
        text.size() == 3 ? kParityLetters.find(static_cast<char>(std::toupper(text[1]))) : std::string_view::npos;
    if (text.size() != 3 || text[0] < '5' || text[0] > '8' || letter == std::string_view::npos ||
        (text[2] != '1' && text[2] != '2')) {
        r.error = "--format " + printable(text) +
                  ": give data bits 5-8, parity N, E, O, L (mark) or H (space), stop bits 1 or 2, e.g. 8O1";
        return false;
    }
    // Subtracting '0' turns a digit character into its number: "7E1" gives 7 data bits here and 1
    // stop bit below.
    r.options.start.dataBits = text[0] - '0';
    r.options.start.parity = static_cast<int>(letter);
    r.options.start.stopBits = text[2] - '0';
    return true;
}

bool irq(Reading& r, std::string_view, std::string_view text) {
    long value;
    // `number` has to come first: when it finds no digits it leaves `value` unset, and the short
    // circuit then keeps the range tests from reading it.
    if (!number(text, value) || value < 1 || value > 7) {
        r.error = "--irq " + printable(text) + ": give an interrupt line from 1 to 7";
        return false;
    }
    r.options.start.irq = static_cast<int>(value);
    return true;
}

// --port COMn: the port the monitor listens to from the start, as the
// setup's.
bool port(Reading& r, std::string_view, std::string_view text) {
    long n;
    // Exactly four characters, so one digit after COM: "COM12" and "COM01" are refused. The length
    // test also keeps `substr(3)` within the text.
    if (text.size() != 4 || !text.starts_with("COM") || !number(text.substr(3), n) || n < 1 || n > 4) {
        r.error = "--port " + printable(text) + ": give COM1, COM2, COM3 or COM4";
        return false;
    }
    // Stored as the port's number, 1 to 4, whereas the arrays for sources and records are indexed
    // from 0.
    r.options.start.port = static_cast<int>(n);
    return true;
}

bool colour(Reading& r, std::string_view, std::string_view text) {
    // Noted so that `parseCommandLine` can tell that the option was given at all, whichever value
    // it had. It is looked at only after the last argument, so --color may come before --plain.
    r.colourGiven = true;
    if (text == "auto") r.options.colour = ColourChoice::Auto;
    else if (text == "always") r.options.colour = ColourChoice::Always;
    else if (text == "never") r.options.colour = ColourChoice::Never;
    else {
        r.error = "--color " + printable(text) + ": give auto, always or never";
        return false;
    }
    return true;
}

// --protocol: the protocol view in its first framing (brickOS LNP beside
// the RCX packets); --protocol=NAME in the framing of that name (leJOS LLC
// instead: the two share header bytes).
bool protocol(Reading& r, std::string_view, std::optional<std::string_view> choice) {
    const std::span<const std::string_view> framings = r.offers.framings;
    // No choice means the first framing offered. An empty name, as in "--protocol=", is still a
    // choice and is looked up like any other.
    const auto found = choice ? std::find(framings.begin(), framings.end(), *choice) : framings.begin();
    if (found != framings.end()) {
        // Counted from 1: the first framing is stored as 1, the second as 2. The numbers follow
        // the order of `offers.framings`, so reordering that list changes what they select.
        r.options.start.protocol = static_cast<int>(found - framings.begin()) + 1;
        return true;
    }
    r.error = "--protocol=" + printable(*choice) + ": give ";
    // Joins the names as a sentence would: a comma before the middle ones and "or" before the
    // last, as in "a, b or c", or "a or b" for two.
    for (std::size_t i = 0; i < framings.size(); ++i)
        r.error += std::string(i == 0 ? "" : i + 1 < framings.size() ? ", " : " or ") + std::string(framings[i]);
    return false;
}

// A missing value and an empty one differ here: --timestamps alone gives the time of day, while
// "--timestamps=" is refused like any other word but delta.
bool timestamps(Reading& r, std::string_view, std::optional<std::string_view> kind) {
    if (!kind) {
        r.options.timestamps = Timestamps::Clock;
        return true;
    }
    if (kind != "delta") {
        r.error = "--timestamps=" + printable(*kind) +
                  ": give --timestamps (the time of day) or --timestamps=delta (the time since the line before)";
        return false;
    }
    r.options.timestamps = Timestamps::Delta;
    return true;
}

bool keepAlive(Reading& r, std::string_view, std::optional<std::string_view> text) {
    if (!text) {
        r.options.keepAlive = 3;
        return true;
    }
    // `strtod` needs a text that ends in a zero byte, which a `string_view` does not promise.
    const std::string copy(*text);
    char* end = nullptr;
    const double seconds = std::strtod(copy.c_str(), &end);
    // `end` must have reached the end of the text, which refuses "1.5s"; an empty text would pass
    // that test and is caught before it. The range is written as a negated "inside" because
    // `strtod` also reads "nan": every comparison with it is false, so the negation refuses it,
    // where tests for "below" or "above" would let it through.
    if (copy.empty() || *end != '\0' || !(seconds >= 0.1 && seconds <= 3600)) {
        r.error = "--keepalive=" + printable(copy) + ": give the seconds between keep-alive bytes, 0.1 to 3600";
        return false;
    }
    r.options.keepAlive = seconds;
    return true;
}

// A flag's row sets one member.
template <auto Set>
bool flag(Reading& r, std::string_view, std::optional<std::string_view>) {
    // `Set` is a lambda without captures given as a template argument, so each row gets a plain
    // function of its own that fits the `apply` pointer. The value is ignored: `readArgument` has
    // already refused one for options that take nothing.
    Set(r.options);
    return true;
}

// How an option takes its value: none; one that must come, as the next
// argument or after "="; or one that may come after "=" alone.
enum class Takes { Nothing, Value, MaybeValue };

// One option: its name ("--comN" stands for --com1 .. --com4) and short
// alias, what it takes, what --help says, what it does, and the words it
// takes as its value when they are a fixed list (blank-separated).
struct Option {
    // `name` must match in full, as must `alias`; an empty alias means there is none.
    std::string_view name, alias;
    Takes takes;
    std::array<HelpEntry, 2> help;  // a second entry may be empty
    // Stores the option and returns true, or writes the reason to `Reading::error` and returns
    // false, which ends the reading.
    bool (*apply)(Reading&, std::string_view name, std::optional<std::string_view> value);
    // Only `optionValues` reads this list. The row's function does its own test of the value, so a
    // word added here must be added there too.
    std::string_view values = {};
};

// The rows of options with a value that must come.
template <bool (*Apply)(Reading&, std::string_view, std::string_view)>
bool valued(Reading& r, std::string_view name, std::optional<std::string_view> value) {
    // Dereferenced without a test: for `Takes::Value` `readArgument` has made sure of a value
    // before the call. A row that uses `valued` must therefore have `Takes::Value`, never
    // `MaybeValue` or `Nothing`.
    return Apply(r, name, *value);
}

// The rows appear in --help in this order. A new option needs a row here, and a place in the
// synopsis at the top of `usageText`, which is written by hand and does not follow the table.
constexpr Option kOptions[] = {
    {"--comN",
     "",
     Takes::Value,
     {{{"--comN SOURCE", "attach SOURCE to COMn (N = 1..4; COM1 and COM3 use interrupt\n"
                         "line 4, COM2 and COM4 line 3). A SOURCE given alone goes to\n"
                         "the first port without one: `infrarot-spion /dev/ttyUSB0` is\n"
                         "--com1 /dev/ttyUSB0. Without any source the host's serial\n"
                         "ports and IR towers become COM1, COM2, ... in turn."}}},
     valued<com>},
    {"--hex",
     "",
     Takes::Nothing,
     {{{"--hex", "start with decoding off: every byte as two hex digits"}}},
     flag<[](Options& o) { o.start.decode = 0; }>},
    {"--protocol",
     "",
     Takes::MaybeValue,
     {{{"--protocol[=brickos|lejos]", "decode every RCX packet on the line, not only set-messages:\n"
                                      "requests and replies named with their arguments and results\n"
                                      "(e.g. \"Request $13 Set motor power: A C, power 7\"), brickOS\n"
                                      "LNP packets beside them (\"LNP 0:0 <- 8:0 Delete program 2\"),\n"
                                      "damaged packets and noise shown as such, a tool's keep-alive\n"
                                      "and tower wake-up bytes named. =brickos is the same; =lejos\n"
                                      "frames leJOS LLC packets instead of LNP (the two share header\n"
                                      "bytes; without it leJOS packets are guessed, and say so). D\n"
                                      "in the setup still switches between this view and hex"}}},
     protocol,
     "brickos lejos"},
    {"--strict",
     "",
     Takes::Nothing,
     {{{"--strict", "strict framing: a packet starts only with 0x55, and its\n"
                    "checksum's complement is tested too"}}},
     flag<[](Options& o) { o.start.strict = 1; }>},
    {"--baud",
     "",
     Takes::Value,
     {{{"--baud RATE", "start at RATE bit/s instead of 2400 (a rate of the setup's\n"
                       "table, 75 to 115200)"}}},
     valued<baud>},
    {"--format",
     "",
     Takes::Value,
     {{{"--format FMT", "start with another data format than 8O1: data bits 5-8,\n"
                        "parity N, E, O, L (mark) or H (space), stop bits 1 or 2"}}},
     valued<format>},
    {"--irq",
     "",
     Takes::Value,
     {{{"--irq N", "start with interrupt line N (1-7) instead of the port's own"}}},
     valued<irq>},
    {"--port",
     "",
     Takes::Value,
     {{{"--port COMn", "listen to COMn (COM1, COM2, COM3 or COM4; it needs a source)\n"
                       "from the start, as the setup's port does, on its own\n"
                       "interrupt line unless --irq says otherwise. Without it:\n"
                       "COM1, or with the host's ports found by themselves the first\n"
                       "IR tower or USB serial adapter among them. A port with a\n"
                       "source that the monitor does not listen to is watched all\n"
                       "the same: a notice says when it receives bytes"}}},
     valued<port>,
     "COM1 COM2 COM3 COM4"},
    {"--plain",
     "",
     Takes::Nothing,
     {{{"--plain", "no full screen: the monitor's lines go to standard output,\n"
                   "each as soon as it is complete; notices go to standard error.\n"
                   "No keys are read. With a file: source the program ends once\n"
                   "the capture has been shown."}}},
     flag<[](Options& o) { o.plain = true; }>},
    {"--color",
     "",
     Takes::Value,
     {{{"--color=WHEN", "with --plain, colours: auto (when standard output is a\n"
                        "terminal and NO_COLOR is not set), always or never"}}},
     valued<colour>,
     "auto always never"},
    {"--timestamps",
     "",
     Takes::MaybeValue,
     {{{"--timestamps", "with --plain or --log, start each line with the local time\n"
                        "hh:mm:ss.cc at which its first character was written (for\n"
                        "a decoded line: when its packet was complete)"},
       {"--timestamps=delta", "the same, as the seconds since the line before: +0.31"}}},
     timestamps,
     "delta"},
    {"--log",
     "",
     Takes::Value,
     {{{"--log FILE", "also append the monitor's lines to FILE, as --plain\n"
                      "--color=never writes them, flushed at every line end"}}},
     valued<log>},
    {"--record",
     "",
     Takes::Value,
     {{{"--record [COMn=]FILE", "append every byte COMn (default COM1) receives to FILE,\n"
                                "exactly as received, with the time it came: a capture\n"
                                "(pcapng) that file:FILE replays and Wireshark opens; a\n"
                                "FILE ending in .bin gets the raw bytes alone"}}},
     valued<record>},
    {"--tap",
     "",
     Takes::Value,
     {{{"--tap PATH", "offer COM1's line to a PC tool: a pseudo-terminal linked at\n"
                      "PATH, opened as the tower's port (nqc -SPATH, firmdl3\n"
                      "--tty=PATH, dll --tty=PATH). Both directions go through and\n"
                      "are shown, the tool's line settings go to COM1's device; the\n"
                      "protocol view tells the PC's packets from the tower's, and\n"
                      "--record keeps each side as an interface of its own"},
       {"--tap tcp:PORT", "the same for emulators and raw clients on 127.0.0.1:PORT (the\n"
                          "IR servers' port is 50637): a client's bytes go to the line\n"
                          "and to every other client, the line's to all"}}},
     valued<tap>},
    {"--wait",
     "",
     Takes::Nothing,
     {{{"--wait", "a device or server that is not there at the start is waited\n"
                  "for, with a notice, as one that goes away later is; without\n"
                  "it the program ends with the reason"}}},
     flag<[](Options& o) { o.wait = true; }>},
    {"--list",
     "",
     Takes::Nothing,
     {{{"--list", "list the serial ports and IR towers (or the given sources)\n"
                  "with the COM port each gets, what it is and whether this\n"
                  "user may open it, then end"}}},
     flag<[](Options& o) { o.list = true; }>},
    {"--keepalive",
     "",
     Takes::MaybeValue,
     {{{"--keepalive[=SECONDS]", "keep a LEGO serial IR tower awake: it switches itself off a\n"
                                 "few seconds after the host last sent something. One 0xFF\n"
                                 "goes out whenever the line has been quiet for 100 ms and\n"
                                 "SECONDS (default 3) have passed; its echo is not shown.\n"
                                 "Not needed for a plain IR receiver or the USB tower."}}},
     keepAlive},
    {"--mono",
     "",
     Takes::Nothing,
     {{{"--mono", "a monochrome display adapter (the same on a terminal without\n"
                  "colours)"}}},
     flag<[](Options& o) { o.mono = true; }>},
    {"--help", "-h", Takes::Nothing, {{{"--help", "this text"}}}, flag<[](Options& o) { o.help = true; }>},
    {"--version", "-V", Takes::Nothing, {{{"--version", "the version"}}}, flag<[](Options& o) { o.version = true; }>},
};

// Looks a name up exactly as typed, without its "=value"; abbreviations are not accepted. The
// result points into the table and stays valid, and nullptr means there is no such option.
const Option* find(std::string_view name) {
    for (const Option& option : kOptions) {
        // The row "--comN" stands for --com1 .. --com4 and is none of them.
        if (option.name == "--comN") {
            // Exactly six characters with a last digit from 1 to 4. "--com5", "--com12" and the
            // literal "--comN" all end up as unknown options.
            if (name.size() == 6 && name.starts_with("--com") && name[5] >= '1' && name[5] <= '4') return &option;
            continue;
        }
        if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
    }
    return nullptr;
}

// A bare argument is a source, as serial terminal programs take a device:
// they go to the ports without a --comN, in order, once all are read.
bool bareSource(Reading& r, std::string_view source) {
    std::string error;
    if (!validSource(source, error)) {
        r.error = printable(source) + ": " + error;
        return false;
    }
    // Only kept here: a later --comN may still claim a port, so the port cannot be chosen yet.
    r.bare.emplace_back(source);
    return true;
}

// Hands the collected sources to the ports still empty, lowest first. With --com1 taken and two
// bare sources, the first goes to COM2 and the second to COM3.
bool placeBareSources(Reading& r) {
    auto free = r.options.com.begin();
    for (std::string& source : r.bare) {
        // The search goes on from the last port filled instead of from COM1: those before it are
        // taken, and the one just filled is no longer empty and is passed over.
        free = std::find_if(free, r.options.com.end(), [](const std::string& s) { return s.empty(); });
        if (free == r.options.com.end()) {
            r.error = printable(source) + ": no port left for it: COM1 to COM4 have their sources";
            return false;
        }
        *free = std::move(source);
    }
    return true;
}

// Reads argument `i` (and its value, which may be the next one).
bool readArgument(Reading& r, int argc, const char* const* argv, int& i) {
    const std::string_view arg = argv[i];
    // Whatever does not begin with a dash is a source, an empty argument included. A lone "-"
    // counts as an option and is reported as unknown.
    if (!arg.starts_with("-")) return bareSource(r, arg);
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // The first "=" splits, so "--record=COM2=a.bin" has the value "COM2=a.bin". Only names with
    // two dashes are split: "-h=x" is looked up whole and not found.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
    }
    const Option* option = find(name);
    if (!option) {
        r.error = "unknown option '" + printable(arg) + "' (see --help)";
        return false;
    }
    // "--plain=" is refused too: an empty value after "=" is still a value.
    if (option->takes == Takes::Nothing && value) {
        r.error = "option " + printable(name) + " takes no value";
        return false;
    }
    // Only an option that must have a value looks at the next argument. `MaybeValue` does not, so
    // in "--timestamps delta" the second word is read as a source.
    if (option->takes == Takes::Value && !value) {
        if (i + 1 >= argc) {
            r.error = printable(name) + " needs a value (see --help)";
            return false;
        }
        // Advances the caller's index too, so the value is not read again as an argument. It is
        // taken even if it begins with a dash: "--log --plain" logs to a file named "--plain".
        value = argv[++i];
    }
    return option->apply(r, name, value);
}
}  // namespace

// Stops at the first error, with its reason in `error`; `options` then keeps whatever was stored
// before it, so a caller must not use it after false. --help and --version are flags like the
// others and do not stop the reading: a wrong option after them still fails.
bool parseCommandLine(int argc, const char* const* argv, const Offers& offers, Options& options, std::string& error) {
    Reading reading{offers, options, error, false, {}};
    // `argv[0]` is the program's name. `readArgument` may move `i` on by one more when an option
    // takes its value from the next argument.
    for (int i = 1; i < argc; ++i)
        if (!readArgument(reading, argc, argv, i)) return false;
    // Has to follow the loop: in "SOURCE --com1 OTHER" the bare source must find COM1 taken and go
    // to COM2.
    if (!placeBareSources(reading)) return false;
    // Options for the lines as text say which mode they need, all alike.
    if (options.timestamps != Timestamps::Off && !options.plain && options.log.empty()) {
        error = "--timestamps goes with --plain or --log";
        return false;
    }
    // --log does not help here, as it does for --timestamps: colours apply only to the lines of
    // --plain.
    if (reading.colourGiven && !options.plain) {
        error = "--color goes with --plain";
        return false;
    }
    return true;
}

// `SPION_VERSION` has to be a string literal, as it is joined to its neighbours when the program
// is compiled.
std::string versionText() {
    return "infrarot-spion " SPION_VERSION "\n"
           "Copyright (C) 2026 the Infrarot-Spion developers\n"
           "Licence GPL-2.0-or-later: the GNU General Public License, version 2\n"
           "or (at your option) any later version. This is free software: you may\n"
           "change it and pass it on under that licence.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Gives the options that take one of a fixed list of words, each with its words split apart, in
// the table's order. Options with free values, such as --baud, are left out.
std::vector<OptionValues> optionValues() {
    std::vector<OptionValues> all;
    for (const Option& option : kOptions) {
        if (option.values.empty()) continue;
        OptionValues entry{std::string(option.name), {}};
        for (std::size_t from = 0; from < option.values.size();) {
            // `min` turns the npos after the last word into the end of the text; without it `end +
            // 1` would wrap to 0 and the loop would start over for ever. "brickos lejos" gives 0
            // to 7, then 8 to 13, and `from` = 14 ends the loop. Words need exactly one blank
            // between them, as a second one would add an empty word.
            const std::size_t end = std::min(option.values.find(' ', from), option.values.size());
            entry.values.emplace_back(option.values.substr(from, end - from));
            from = end + 1;
        }
        all.push_back(std::move(entry));
    }
    return all;
}

// Puts the help together from fixed text, the sources' own help and the table's rows. The synopsis
// and the examples are fixed text, so a renamed option has to be changed there by hand.
std::string usageText() {
    std::string text = R"(Usage: infrarot-spion [--com1 SOURCE] [--com2 SOURCE] [--com3 SOURCE]
                      [--com4 SOURCE] [--port COMn] [--hex]
                      [--protocol[=brickos|lejos]] [--strict]
                      [--baud RATE] [--format FORMAT] [--irq N]
                      [--plain [--color=WHEN]] [--timestamps[=delta]]
                      [--log FILE] [--record [COMn=]FILE] [--tap PATH]
                      [--wait] [--keepalive[=SECONDS]] [--mono] [SOURCE ...]
       infrarot-spion --list [--comN SOURCE ...]
       infrarot-spion --help | --version

A full-screen monitor of the infrared traffic between two LEGO RCX bricks. It
shows what an IR receiver on a serial port hears, as hex or decoded into one
line per RCX set-message (slave: three sensor states; master: motor, mode,
speed). Alt-H shows help, Alt-S the line setup, Alt-X ends the program; PgUp
pages back through the rows that scrolled away (End returns).

)";
    text += "Sources (what is connected to a COM port):\n" + sourcesHelp() + "\nOptions:\n";
    // Each row has room for two entries; where only one is given the second has an empty `shown`
    // and is skipped.
    for (const Option& option : kOptions)
        for (const HelpEntry& entry : option.help)
            if (!entry.shown.empty()) appendHelpEntry(text, entry);
    return text + R"(
Examples:
  infrarot-spion --com1 sim                     two simulated bricks
  infrarot-spion --com1 /dev/ttyUSB0            a receiver on a USB adapter
  infrarot-spion /dev/ttyS0 /dev/ttyUSB0 --port COM2   listen to the second
  infrarot-spion --com2 /dev/usb/legousbtower0  the USB IR tower on COM2
  infrarot-spion --keepalive --com1 /dev/ttyS0  the LEGO serial IR tower
  infrarot-spion --com1 /dev/ttyUSB0 --log rcx.log --record rcx.pcapng
  infrarot-spion --com1 file:rcx.pcapng         replay a record
  infrarot-spion --com1 rfc2217://192.0.2.7:3001   a tower elsewhere
  infrarot-spion --plain --protocol --com1 /dev/ttyUSB0   a PC tool and a brick
  infrarot-spion --protocol --com1 /dev/ttyS0 --tap /tmp/rcx   nqc -S/tmp/rcx through it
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
