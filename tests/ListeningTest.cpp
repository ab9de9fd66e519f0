// Which port the monitor listens to, and what the host says when the system
// hears nothing: the real system on an emulated PC with COM1 and COM2.
#include <gtest/gtest.h>

#include "platform/line/PortDetection.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "tests/RecordedNotices.h"
#include "ui/SetupDialog.h"

namespace {

// Runs the main loop for 300 ms of line time (a wait with nothing due
// ends there).
void runOn(test::Pc& pc) {
    const std::int64_t end = pc.host.now + 300'000'000;
    pc.host.script.push_back({end, {}});
    while (pc.host.now < end) Hauptschleifendurchlauf();
}

// A set-message that the default view calls unknown: three packets, 27 bytes.
const std::vector<std::uint8_t> kPackets = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x21, 0xDE, 0x18, 0xE7,
                                            0x55, 0xFF, 0x00, 0xF7, 0x08, 0x21, 0xDE, 0x18, 0xE7,
                                            0x55, 0xFF, 0x00, 0xF7, 0x08, 0x21, 0xDE, 0x18, 0xE7};
constexpr const char* kShown = "Unbekannte Message: $21 !";

struct TwoPorts : ::testing::Test {
    test::RecordedNotices notices;
    test::Pc pc;
    test::ScriptSource com2;
    TwoPorts() { pc.machine.attachPort(1, &com2); }

    void start(const platform::StartSettings& settings = {}) {
        pc.machine.setStartSettings(settings);
        pc.startUp();
    }
    // The bytes come in on `line` now; the program runs on.
    void arrive(test::ScriptSource& line) {
        line.add(kPackets, pc.host.now);
        runOn(pc);
    }
    bool shows(const char* text) const {
        for (const std::string& row : pc.output())
            if (row == text) return true;
        return false;
    }
    int told(const std::string& text) const {
        int count = 0;
        for (const std::string& notice : notices.texts) count += notice == text;
        return count;
    }
};

// Catches bytes on a port the monitor does not listen to that are lost in
// silence: they are taken as they come (none left waiting at the source, all
// counted, though the UART's FIFO holds 16), and one notice says which port
// hears them, also when more come.
TEST_F(TwoPorts, BytesOnAPortNotListenedToAreTakenAndSaidOnce) {
    start();
    arrive(com2);
    arrive(com2);
    EXPECT_TRUE(com2.bytes.empty());
    EXPECT_EQ(pc.machine.frame().ports[1].bytes, 2 * kPackets.size());
    EXPECT_FALSE(shows(kShown));
    EXPECT_EQ(notices.texts,
              std::vector<std::string>{
                  "COM2 receives bytes, but the monitor listens to COM1: Alt-S to change, or --port COM2"});
}

// Catches --port that is not the setup's port: COM2's address and its own
// line, so its bytes are shown, and those of COM1 are the ones said.
TEST_F(TwoPorts, PortStartSettingListensThereOnItsOwnLine) {
    platform::StartSettings settings;
    settings.port = 2;
    start(settings);
    EXPECT_EQ(Einstellungen.ComNummer, 2);
    EXPECT_EQ(Einstellungen.PortAdresse, 0x2F8);
    EXPECT_EQ(Einstellungen.IrqNummer, 3);
    arrive(com2);
    EXPECT_TRUE(shows(kShown));
    EXPECT_TRUE(notices.texts.empty());
    arrive(pc.line);
    EXPECT_EQ(notices.texts,
              std::vector<std::string>{
                  "COM1 receives bytes, but the monitor listens to COM2: Alt-S to change, or --port COM1"});
}

// Catches the port chosen in the setup left out of the watch: from then on
// COM2 is shown and COM1's bytes are the ones said (the setup also clears
// COM2's FIFO, which held what came before).
TEST_F(TwoPorts, ThePortChosenInTheSetupIsListenedTo) {
    start();
    arrive(com2);
    notices.texts.clear();
    pc.host.script.push_back({pc.host.now + 10'000'000, {'2'}});
    pc.host.script.push_back({pc.host.now + 20'000'000, {13}});
    SetupDialog();
    EXPECT_EQ(Einstellungen.ComNummer, 2);
    arrive(com2);
    EXPECT_TRUE(shows(kShown));
    arrive(pc.line);
    EXPECT_EQ(notices.texts,
              std::vector<std::string>{
                  "COM1 receives bytes, but the monitor listens to COM2: Alt-S to change, or --port COM1"});
}

// Catches a wrong interrupt line that shows nothing without a word: one
// notice names the port's line and the one listened on, however many bytes
// come; --irq with --port keeps the line given.
TEST_F(TwoPorts, ASignalOnALineNobodyHearsIsSaidOnce) {
    struct Case {
        int port, irq;
        const char* says;
    };
    const Case cases[] = {
        {0, 3, "COM1 signals on IRQ 4, the monitor listens on IRQ 3: nothing will be shown (Alt-S to change)"},
        {2, 5, "COM2 signals on IRQ 3, the monitor listens on IRQ 5: nothing will be shown (Alt-S to change)"},
    };
    for (const Case& c : cases) {
        test::RecordedNotices board;
        test::Pc fresh;
        test::ScriptSource second;
        fresh.machine.attachPort(1, &second);
        platform::StartSettings settings;
        settings.port = c.port;
        settings.irq = c.irq;
        fresh.machine.setStartSettings(settings);
        fresh.startUp();
        test::ScriptSource& line = c.port == 2 ? second : fresh.line;
        for (int round = 0; round < 2; ++round) {
            line.add(kPackets, fresh.host.now);
            runOn(fresh);
        }
        EXPECT_EQ(board.texts, std::vector<std::string>{c.says}) << c.says;
        EXPECT_TRUE(fresh.output().size() <= 1) << c.says;
    }
}

// Catches the listened port's own traffic taken for a port not listened to,
// or for a wrong line: the default start hears COM1 and says nothing.
TEST_F(TwoPorts, TheListenedPortGivesNoNotice) {
    start();
    arrive(pc.line);
    EXPECT_TRUE(shows(kShown));
    EXPECT_TRUE(notices.texts.empty());
}

// Catches a start with the host's ports found that listens to a PC's own
// UART while an IR tower or a USB serial adapter is there.
TEST(DetectedPorts, TheFirstTowerOrUsbAdapterIsListenedTo) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"/dev/ttyS0", "/dev/ttyUSB0"}, 1},
        {{"/dev/ttyS0", "/dev/ttyS1", "/dev/usb/legousbtower0"}, 2},
        {{"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0"}, 1},
        {{"/dev/ttyS0", "/dev/ttyS1"}, 0},
        {{"/dev/ttyUSB3"}, 0},
    };
    for (const auto& [paths, preferred] : cases) EXPECT_EQ(platform::preferredPort(paths), preferred) << paths[0];
}

}  // namespace
