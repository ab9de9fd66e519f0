// The monitor's view table: every view is reached from the command line and
// from the setup's D field, and each row's entry points are the ones called
// for its bytes. Catches a row the command line cannot choose, a D field
// that loses the chosen framing, and a row wired to another view's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "monitor/AnsichtTabelle.h"
#include "platform/host/CommandLine.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "tests/ProtocolView.h"
#include "ui/SetupDialog.h"

namespace {

struct Case {
    std::vector<const char*> args;
    const char* view;   // the row shown after the start
    const char* bytes;  // received then
    std::string line;   // the last line they give
};
const Case kCases[] = {
    {{"--hex"}, "hex", "12 34", "12 34"},
    {{}, "set-messages", "55 FF 00 F7 08 0D F2 04 FB", "Message from Slave: $0D -> Sensor S1 = 1, S2 = 0, S3 = 1."},
    {{"--protocol"}, "protocol", "F1 41 32", "leJOS LLC seq 0 (guessed): \"A\""},
    {{"--protocol=brickos"}, "protocol", "F1 41 32", "leJOS LLC seq 0 (guessed): \"A\""},
    {{"--protocol=lejos"}, "protocol-lejos", "F1 41 32", "leJOS LLC seq 0: \"A\""},
};

struct ViewTable : testing::Test, test::FreshPc {
    std::int64_t at = 0;
    // The program started as the command line `args` says.
    void start(std::vector<const char*> args) {
        const std::vector<std::string_view> framings = Protokollwahlen();
        const std::span<const std::int32_t> rates(BaudTabelle + 1, BaudAnzahl);
        args.insert(args.begin(), "infrarot-spion");
        platform::Options options;
        std::string error;
        ASSERT_TRUE(
            platform::parseCommandLine(static_cast<int>(args.size()), args.data(), {rates, framings}, options, error))
            << error;
        renew();
        pc->machine.setStartSettings(options.start);
        pc->startUp();
        at = pc->host.now;
    }
    // The last line that `bytes` give, once the line has fallen quiet.
    std::string lastLine(const char* bytes) {
        pc->line.add(test::hex(bytes));
        while (!pc->line.bytes.empty() || pc->machine.uart(0)->fifoCount() > 0 || !PufferLeer(Empfangspuffer))
            Hauptschleifendurchlauf();
        pc->turns(3);  // the quiet is seen to begin,
        pc->advanceMs(500);
        pc->turns(3);  // and to have lasted
        const std::vector<std::string> rows = pc->output();
        return rows.empty() ? "" : rows.back();
    }
    // The setup opened, D pressed and taken over with Return.
    void toggleD() {
        pc->type({'D'}, at += 10'000'000);
        pc->type({13}, at += 10'000'000);
        SetupDialog();
    }
};

TEST_F(ViewTable, EveryRowIsChosenByTheCommandLine) {
    for (const Ansicht& Zeile : AnsichtTabelle) {
        bool reached = false;
        for (const Case& c : kCases) reached = reached || std::string_view(c.view) == Zeile.Name;
        EXPECT_TRUE(reached) << Zeile.Name << " has no way in from the command line here";
    }
    for (const Case& c : kCases) {
        start(c.args);
        EXPECT_STREQ(GezeigteAnsicht().Name, c.view) << c.bytes;
        EXPECT_EQ(lastLine(c.bytes), c.line) << c.view;
    }
}

// D off shows the hex view and leaves the chosen decoding view as it was;
// D on shows that view again.
TEST_F(ViewTable, TheSetupsDSwitchesBetweenHexAndTheDecodingView) {
    for (const Case& c : kCases) {
        start(c.args);
        const bool hex = &GezeigteAnsicht() == &HexAnsicht;
        const Ansicht& decoding = hex ? SetMessageAnsicht : GezeigteAnsicht();
        if (!hex) {
            toggleD();
            EXPECT_EQ(&GezeigteAnsicht(), &HexAnsicht) << c.view;
            EXPECT_EQ(lastLine("12 34"), "12 34") << c.view;
        }
        toggleD();
        EXPECT_EQ(&GezeigteAnsicht(), &decoding) << c.view;
        if (!hex) {
            EXPECT_EQ(lastLine(c.bytes), c.line) << c.view;
        }
    }
}

// Catches a framing added to the table that --help, the man page and the
// completion do not offer: they are held to the option's values (DocsTest).
TEST_F(ViewTable, EveryFramingIsAValueOfProtocol) {
    std::vector<std::string> documented;
    for (const auto& [option, values] : platform::optionValues())
        if (option == "--protocol") documented = values;
    ASSERT_FALSE(documented.empty());
    for (std::string_view name : Protokollwahlen())
        EXPECT_NE(std::find(documented.begin(), documented.end(), name), documented.end()) << name;
}

}  // namespace
