// The setup dialog: its window, the value fields after each key, taking over
// or dropping the working copy, and the line programmed anew either way.
#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>
#include <cstring>

#include "platform/line/FileReplay.h"
#include "platform/line/Recorder.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "tests/RecordedNotices.h"
#include "ui/Konsole.h"
#include "ui/SetupDialog.h"

namespace {

struct Setup : testing::Test, test::FreshPc {
    void fresh() {
        renew();
        SetUp();
    }
    std::int64_t at = 0;
    void SetUp() override {
        pc->startUp();
        at = pc->host.now;
    }
    // Keys typed one after another while the dialog is open.
    void later(std::initializer_list<std::uint8_t> keys) {
        at += 10'000'000;
        pc->type(keys, at);
    }
    // Runs the dialog with `keys`, then Esc; gives the value fields as they
    // stood before the Esc.
    std::vector<std::string> fieldsAfter(const std::vector<std::vector<std::uint8_t>>& keys) {
        for (const auto& k : keys) {
            at += 10'000'000;
            pc->host.script.push_back({at, k});
        }
        later({27});
        SetupDialog();
        return {pc->shownText(42, 7, 13), pc->shownText(42, 8, 3),  pc->shownText(42, 10, 12),
                pc->shownText(42, 11, 5), pc->shownText(50, 15, 4), pc->shownText(50, 17, 4)};
    }
};

TEST_F(Setup, WindowLabelsAndValuesInTheirCellsAndAttributes) {
    for (bool colour : {true, false}) {
        Farbe = colour;
        auto fields = fieldsAfter({});
        EXPECT_EQ(pc->shownText(15, 5, 48), "╔═════════════╡ IR-Spion - Setup ╞═════════════╗");
        EXPECT_EQ(pc->shownText(19, 7, 22), "Schnittstelle (1..4) :");
        EXPECT_EQ(pc->shownText(21, 8, 20), "Interrupt (F1..F7) :");
        EXPECT_EQ(pc->shownText(25, 10, 16), "Baudrate (+ -) :");
        EXPECT_EQ(pc->shownText(28, 11, 13), "Datenformat :");
        EXPECT_EQ(pc->shownText(24, 12, 24), "Datenbits (* /) ──┘ │ │ ");
        EXPECT_EQ(pc->shownText(21, 13, 40), "Parity (N E O L H) ────┘ └─ (S) Stopbits");
        EXPECT_EQ(pc->shownText(20, 15, 29), "RCX-Messages dekodieren (D) :");
        EXPECT_EQ(pc->shownText(22, 17, 27), "Nur mit $55 am Anfang (P) :");
        EXPECT_EQ(pc->shownText(21, 20, 36), "< Return = OK >    < Esc = Abbruch >");
        EXPECT_EQ(fields, (std::vector<std::string>{"COM1:    03F8", "4  ", "2400        ", "8 O 1", "Ja  ", "Nein"}));
        EXPECT_EQ(pc->shownAttribute(19, 7), colour ? 0x12 : 0x07);
        EXPECT_EQ(pc->shownAttribute(60, 13), colour ? 0x12 : 0x07);
        EXPECT_EQ(pc->shownAttribute(21, 20), colour ? 0x1F : 0x0F);
        EXPECT_EQ(pc->shownAttribute(42, 7), colour ? 0x1F : 0x0F);
        EXPECT_EQ(pc->shownAttribute(50, 17), colour ? 0x1F : 0x0F);
        EXPECT_EQ(pc->host.shownColumn, 0);  // the cursor waits at the top-left cell
        EXPECT_EQ(pc->host.shownRow, 0);
    }
}

TEST_F(Setup, KeysChangeTheFields) {
    struct Case {
        std::vector<std::vector<std::uint8_t>> keys;
        std::vector<std::string> fields;
    };
    const std::string com1 = "COM1:    03F8", com2 = "COM2:    ----";
    const Case cases[] = {
        {{{'-'}}, {com1, "4  ", "1920        ", "8 O 1", "Ja  ", "Nein"}},
        {{{'+'}, {'+'}}, {com1, "4  ", "3200        ", "8 O 1", "Ja  ", "Nein"}},
        {{{'/'}, {'/'}, {'e'}, {'S'}}, {com1, "4  ", "2400        ", "6 E 2", "Ja  ", "Nein"}},
        {{{'S'}, {'s'}}, {com1, "4  ", "2400        ", "8 O 1", "Ja  ", "Nein"}},
        {{{'n'}}, {com1, "4  ", "2400        ", "8 N 1", "Ja  ", "Nein"}},
        {{{'L'}}, {com1, "4  ", "2400        ", "8 L 1", "Ja  ", "Nein"}},
        {{{'h'}}, {com1, "4  ", "2400        ", "8 H 1", "Ja  ", "Nein"}},
        {{{'d'}, {'P'}}, {com1, "4  ", "2400        ", "8 O 1", "Nein", "Ja  "}},
        {{{'2'}}, {com2, "-- ", "2400        ", "8 O 1", "Ja  ", "Nein"}},
        {{{'2'}, {0, 0x3F}}, {com2, "5  ", "2400        ", "8 O 1", "Ja  ", "Nein"}},  // F5
        {{{0, 0x3B}, {'1'}}, {com1, "4  ", "2400        ", "8 O 1", "Ja  ", "Nein"}},  // the port decides again
        {{{0, 0x41}}, {com1, "7  ", "2400        ", "8 O 1", "Ja  ", "Nein"}},
        {{{'x'}, {'?'}, {0, 0x42}}, {com1, "4  ", "2400        ", "8 O 1", "Ja  ", "Nein"}},  // F8: a note
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(fieldsAfter(c.keys), c.fields) << "first key " << int(c.keys[0][0]);
    }
}

// Catches limits that let the index leave the table or the data bits leave 5..8.
TEST_F(Setup, LimitsHold) {
    std::vector<std::vector<std::uint8_t>> up(20, {'+'}), down(20, {'-'});
    EXPECT_EQ(fieldsAfter(up)[2], "115200      ");
    fresh();
    EXPECT_EQ(fieldsAfter(down)[2], "75          ");
    fresh();
    EXPECT_EQ(fieldsAfter({{'*'}, {'*'}})[3], "8 O 1");
    fresh();
    EXPECT_EQ(fieldsAfter({{'/'}, {'/'}, {'/'}, {'/'}, {'/'}})[3], "5 O 1");
}

TEST_F(Setup, ReturnTakesTheWholeCopyOver) {
    later({'-'});
    later({'e'});
    later({'/'});
    later({'s'});
    later({'d'});
    later({'p'});
    later({'b'});
    later({0, 0x3D});  // F3
    later({13});
    SetupDialog();
    EXPECT_EQ(Einstellungen.Baudrate, 1920);
    EXPECT_EQ(Einstellungen.BaudIndex, 20);
    EXPECT_EQ(Einstellungen.Paritaet, 1);
    EXPECT_EQ(Einstellungen.Datenbits, 7);
    EXPECT_EQ(Einstellungen.Stopbits, 2);
    EXPECT_EQ(Einstellungen.Dekodieren, 0);
    EXPECT_EQ(Einstellungen.NurMit55, 1);
    EXPECT_EQ(Einstellungen.RueckschrittDel, 1);
    EXPECT_EQ(Einstellungen.IrqNummer, 3);
    EXPECT_EQ(pc->machine.uart(0)->lineSettings().baud, 1920u);
    EXPECT_EQ(pc->machine.uart(0)->lineSettings().parity, platform::Parity::Even);
    EXPECT_EQ(platform::getVector(0x0B), &SchnittstellenIsr);  // hooked on the new line
    EXPECT_NE(platform::getVector(0x0C), &SchnittstellenIsr);
    EXPECT_TRUE(pc->machine.pic().imr() & 0x10);  // the old line stays masked
    EXPECT_FALSE(pc->machine.pic().imr() & 0x08);
}

TEST_F(Setup, EscLeavesTheSettingsButProgramsTheLineAndHooksAgain) {
    const EinstellungenTyp before = Einstellungen;
    std::vector<platform::PortAccess> log;
    pc->machine.recordPorts(&log);
    later({'-'});
    later({'2'});
    later({27});
    SetupDialog();
    EXPECT_EQ(std::memcmp(&before, &Einstellungen, sizeof before), 0);
    int dlabWrites = 0;
    for (const auto& a : log) dlabWrites += a.write && a.port == 0x3FB && a.value == 0x80;
    EXPECT_EQ(dlabWrites, 1);  // SchnittstelleInit ran on closing
    EXPECT_EQ(platform::getVector(0x0C), &SchnittstellenIsr);
    EXPECT_FALSE(pc->machine.pic().imr() & 0x10);
    EXPECT_TRUE(platform::portIn(0x3FC) & 0x08);  // OUT2 on again
}

TEST_F(Setup, KeysBeforeOpeningAndAfterClosingAreDroppedAndTheCursorComesBack) {
    TextSchreiben("abc");
    pc->type({'-', '-', '-'});       // waiting when the dialog opens
    later({13, '+', '+', 0, 0x2D});  // Return, with more keys right behind it
    SetupDialog();
    EXPECT_EQ(Einstellungen.Baudrate, 2400);
    EXPECT_TRUE(pc->machine.keys().empty());
    EXPECT_EQ(CursorSpalte(), 4);
    EXPECT_EQ(CursorZeile(), 1);
    EXPECT_EQ(pc->text(1, 5, 14), std::string(14, ' '));  // the window is gone
}

TEST_F(Setup, OtherExtendedKeyLeavesANoteOutsideTheWindow) {
    later({0, 0x48});  // cursor up
    later({27});
    SetupDialog();
    EXPECT_EQ(pc->text(2, 2, 9), "Bsc = $48");
    EXPECT_EQ(pc->attribute(2, 2), 0x07);
    EXPECT_EQ(Einstellungen.IrqNummer, 4);
}

// The hex bytes the output window shows, in order.
std::vector<std::string> shownBytes(const test::Pc& pc) {
    std::vector<std::string> bytes;
    for (const std::string& row : pc.output())
        for (std::size_t i = 0; i + 1 < row.size(); i += 3) bytes.push_back(row.substr(i, 2));
    return bytes;
}

// Catches bytes lost without a word: the dialog gates the interrupt off, and
// closing it clears the FIFO, which drops what came in meanwhile on a live
// line (what the FIFO held as it opened, and what the host held), as on a
// real PC; one notice says how many. A replay that waits for the program (a
// raw or fast one) loses none of them; a quiet line gives no notice. Bytes the
// receive queue held before the dialog opened are shown afterwards.
TEST_F(Setup, BytesThatCameWhileOpenAreDroppedWithANoticeOfTheirCount) {
    struct Case {
        const char* what;
        bool replay, fast;
        int count;  // bytes behind the first: two there as the dialog opens, the rest while it is open
        std::vector<std::string> shown;
        std::vector<std::string> notices;
    };
    std::vector<std::string> all{"11"};
    for (int i = 0; i < 37; ++i) all.push_back("5A");
    const Case cases[] = {
        {"quiet", false, false, 0, {"11"}, {}},
        {"live", false, false, 37, {"11"}, {"COM1: the setup dropped 37 bytes that had come in but were not read yet"}},
        {"replay", true, false, 37, all, {}},
        {"fast replay", true, true, 37, all, {}},
    };
    for (const Case& c : cases) {
        fresh();
        test::RecordedNotices notices;
        Einstellungen.Dekodieren = 0;
        pc->line.replay = c.replay;
        pc->line.fast = c.fast;
        pc->line.add({0x11});
        pc->runFor(30);
        if (c.count > 0) {
            // Two wait in the FIFO below its trigger level as the dialog opens.
            pc->line.add({0x5A, 0x5A});
            // A replay's bytes are all there at once.
            pc->line.add(std::vector<std::uint8_t>(c.count - 2, 0x5A), c.replay ? 0 : at + 50'000'000);
        }
        at += 300'000'000;  // 35 bytes take 160 ms at 2400 bit/s
        later({27});
        SetupDialog();
        while (!pc->line.bytes.empty() || pc->machine.uart(0)->fifoCount() > 0 || !PufferLeer(Empfangspuffer))
            Hauptschleifendurchlauf();
        EXPECT_EQ(shownBytes(*pc), c.shown) << c.what;
        EXPECT_EQ(notices.texts, c.notices) << c.what;
    }
}

// Catches a fast replay of a capture that runs on through its capture while
// the dialog is open (its clock moves only by the program's waits, and the
// dialog waits for keys): the bytes would pile up unseen, and come late. The
// program waits for the next stretch only where the system reads the port.
TEST_F(Setup, AFastReplaysClockStandsStillWhileOpen) {
    struct : platform::WallClock {
        std::int64_t realTime(std::int64_t now) override { return now; }
    } clock;
    char path[] = "/tmp/spion-setup-XXXXXX";
    {
        platform::Recorder recorder(mkstemp(path), "test", platform::Recorder::Format::Capture, clock);
        const int com1 = recorder.addPort("COM1", "dev");
        recorder.put(com1, platform::kRcxLine, 0x55, 0, 0);
        recorder.put(com1, platform::kRcxLine, 0x10, 100'000'000, 100'000'000);
    }
    platform::FileReplay replay(path, true);
    std::string error;
    ASSERT_TRUE(replay.open(error)) << error;
    renew();
    pc->machine.attachPort(0, &replay, &replay);
    SetUp();
    Einstellungen.Dekodieren = 0;
    while (shownBytes(*pc).empty()) Hauptschleifendurchlauf();  // the first stretch
    const std::int64_t second = replay.nextArrival();
    ASSERT_NE(second, platform::kNever);
    at = second;  // the Esc comes after it
    later({27});
    pc->host.waitedUntil.clear();
    SetupDialog();
    for (const std::int64_t until : pc->host.waitedUntil) EXPECT_NE(until, second);
    while (shownBytes(*pc).size() < 2) Hauptschleifendurchlauf();
    EXPECT_EQ(shownBytes(*pc), (std::vector<std::string>{"55", "10"}));
    unlink(path);
}

// The line's start is no loss: bytes that waited before the UART was first
// programmed were never the system's to see.
TEST_F(Setup, BytesBeforeTheFirstProgrammingGiveNoNotice) {
    renew();
    test::RecordedNotices notices;
    pc->line.add({0x55, 0xFF, 0x00});
    SetUp();
    EXPECT_TRUE(notices.texts.empty());
}

}  // namespace
