// The command line: every option, and a one-line error for every bad value.
#include <gtest/gtest.h>

#include "platform/host/CommandLine.h"
#include "shell/Einstellungen.h"

namespace {

const std::span<const std::int32_t> kRates(BaudTabelle + 1, BaudAnzahl);
const std::string_view kFramings[] = {"brickos", "lejos"};

bool parse(std::vector<const char*> args, platform::Options& options, std::string& error) {
    args.insert(args.begin(), "infrarot-spion");
    return platform::parseCommandLine(static_cast<int>(args.size()), args.data(), {kRates, kFramings}, options, error);
}

TEST(CommandLine, GoodArguments) {
    platform::Options o;
    std::string error;
    ASSERT_TRUE(parse(
        {"--com1", "sim", "--com3=file:x.bin,fast", "--plain", "--hex", "--strict", "--baud", "4800", "--format=7e2",
         "--irq", "5", "--timestamps", "--color=never", "--mono", "--record", "COM3=r.bin", "--record", "COM=x"},
        o, error))
        << error;
    EXPECT_EQ(o.com[0], "sim");
    EXPECT_EQ(o.com[2], "file:x.bin,fast");
    EXPECT_EQ(o.record[2], "r.bin");
    EXPECT_EQ(o.record[0], "COM=x");  // no port named: a file for COM1
    EXPECT_TRUE(o.plain && o.mono && !o.wait);
    EXPECT_EQ(o.timestamps, platform::Timestamps::Clock);
    EXPECT_EQ(o.colour, platform::ColourChoice::Never);
    EXPECT_EQ(o.start.decode, 0);
    EXPECT_EQ(o.start.strict, 1);
    EXPECT_EQ(o.start.baud, 4800);
    EXPECT_EQ(o.start.dataBits, 7);
    EXPECT_EQ(o.start.parity, 1);
    EXPECT_EQ(o.start.stopBits, 2);
    EXPECT_EQ(o.start.irq, 5);
    platform::Options delta;
    ASSERT_TRUE(parse({"--plain", "--timestamps=delta", "--wait"}, delta, error)) << error;
    EXPECT_EQ(delta.timestamps, platform::Timestamps::Delta);
    EXPECT_TRUE(delta.wait);
    platform::Options none;
    ASSERT_TRUE(parse({}, none, error));
    EXPECT_EQ(none.start.decode, -1);
    EXPECT_EQ(none.start.baud, 0);
    EXPECT_EQ(none.start.protocol, -1);
    // The protocol view, with brickOS LNP (the default) or leJOS LLC.
    const std::pair<const char*, int> views[] = {{"--protocol", 1}, {"--protocol=brickos", 1}, {"--protocol=lejos", 2}};
    for (const auto& [arg, protocol] : views) {
        platform::Options p;
        ASSERT_TRUE(parse({arg}, p, error)) << error;
        EXPECT_EQ(p.start.protocol, protocol) << arg;
    }
}

// Catches a device given alone, as serial terminal programs take it, that
// is refused or lands on a port other than the first free one; and --port.
TEST(CommandLine, BareSourcesGoToTheFirstPortsWithout) {
    const std::pair<std::vector<const char*>, std::array<std::string, 4>> cases[] = {
        {{"/dev/ttyUSB0"}, {"/dev/ttyUSB0", "", "", ""}},
        {{"/dev/ttyS0", "sim"}, {"/dev/ttyS0", "sim", "", ""}},
        {{"--com1", "sim", "/dev/ttyUSB0"}, {"sim", "/dev/ttyUSB0", "", ""}},
        {{"/dev/ttyUSB0", "--com1", "sim", "--hex"}, {"sim", "/dev/ttyUSB0", "", ""}},
        {{"--com2", "sim", "a", "b"}, {"a", "sim", "b", ""}},
    };
    for (const auto& [args, com] : cases) {
        platform::Options o;
        std::string error;
        ASSERT_TRUE(parse(args, o, error)) << args[0] << ": " << error;
        EXPECT_EQ(o.com, com) << args[0];
    }
    platform::Options o;
    std::string error;
    ASSERT_TRUE(parse({"sim", "sim", "--port", "COM2"}, o, error)) << error;
    EXPECT_EQ(o.start.port, 2);
}

TEST(CommandLine, BadArgumentsGiveOneLineThatNamesTheProblem) {
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"--com1"}, "needs a value"},
        {{"--com5", "sim"}, "unknown option"},
        {{"--com1", "sim", "--com1", "sim"}, "twice"},
        {{"--com2", "file:"}, "file: needs"},
        {{"--baud", "2401"}, "valid rates are 115200 57600"},
        {{"--baud", "fast"}, "--baud fast"},
        {{"--baud"}, "needs a value"},
        {{"--format", "9N1"}, "data bits 5-8"},
        {{"--format", "8X1"}, "parity N, E, O"},
        {{"--format", "8N3"}, "stop bits 1 or 2"},
        {{"--format", "8N"}, "e.g. 8O1"},
        {{"--irq", "0"}, "from 1 to 7"},
        {{"--irq", "8"}, "from 1 to 7"},
        {{"--irq", "3x"}, "from 1 to 7"},
        {{"--color=sometimes", "--plain"}, "auto, always or never"},
        {{"--hex=1"}, "takes no value"},
        {{"--protocol=legos"}, "--protocol=legos: give brickos or lejos"},
        {{"--timestamps"}, "goes with --plain"},
        {{"--timestamps=delta"}, "goes with --plain"},
        {{"--plain", "--timestamps=soon"}, "or --timestamps=delta"},
        {{"--wait=5"}, "takes no value"},
        {{"--port", "COM5"}, "give COM1, COM2, COM3 or COM4"},
        {{"--port", "2"}, "give COM1, COM2, COM3 or COM4"},
        {{"--port", "COM1x"}, "give COM1, COM2, COM3 or COM4"},
        // A bare source is checked as --comN's is, and needs a port left.
        {{"file:"}, "file: needs"},
        {{"--com1", "sim", "--com2", "sim", "--com3", "sim", "--com4", "sim", "/dev/ttyUSB0"},
         "/dev/ttyUSB0: no port left for it"},
        // A port outside COM1..COM4, or no file after the port, made a file
        // named "COM5=x" or "COM1=".
        {{"--record", "COM5=x"}, "the ports are COM1 to COM4"},
        {{"--record", "COM1="}, "--record needs a file"},
        // Found by fuzzing: control characters of the argument went into the
        // message, which then ran over several lines and could steer a terminal.
        {{"--x\n\x1b[2J"}, "unknown option '--x\\x0a\\x1b[2J'"},
        {{"--baud", "\x07"}, "--baud \\x07"},
        // Found by fuzzing: the table's own name of the four ports was taken
        // as a port, and its letter as an index past COM4.
        {{"--comN", "sim"}, "unknown option '--comN'"},
    };
    for (const Case& c : cases) {
        platform::Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    }
}

}  // namespace
