// The title bar and the help window.
#include <gtest/gtest.h>

#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"
#include "ui/Titelzeile.h"

namespace {

// Each pass builds a fresh machine, colour first and then monochrome, and checks all 80 cells, so
// a wrong attribute under a blank shows as well.
TEST(TitleBar, CoversRowOneWithItsSegmentsAndAttributes) {
    for (bool mono : {false, true}) {
        test::Pc pc(true, platform::UartModel::U16550A, mono);
        pc.startUp();
        EXPECT_EQ(pc.row(1), "    KORVELLSOFT's  Infrarot-Spion   V 1.32      Hilfe   Setup            eXit   ");
        for (int x = 1; x <= 80; ++x) {
            std::uint8_t expected = 0x70;
            // In colour the first two cells have foreground and background both 7, so a character
            // there could not be seen.
            if (x <= 2) expected = mono ? 0x70 : 0x77;
            // The H of Hilfe, the S of Setup and the X of eXit stand out in bright white.
            if (x == 49 || x == 57 || x == 75) expected = 0x7F;
            EXPECT_EQ(pc.attribute(x, 1), expected) << "column " << x << (mono ? " mono" : "");
        }
        // The output window starts at screen column 1, row 2.
        EXPECT_EQ(CursorSpalte(), 1);
        EXPECT_EQ(CursorZeile(), 1);
        TextSchreiben("first");
        EXPECT_EQ(pc.text(1, 2, 5), "first");
        EXPECT_EQ(pc.attribute(1, 2), 0x07);
    }
}

// Leaves the cursor behind "more", at column 5 of window row 2, which is screen row 3; the tests
// below rely on these positions.
struct Help : testing::Test {
    test::Pc pc;
    void SetUp() override {
        pc.startUp();
        TextSchreiben("some output");
        ZeileBeenden();
        TextSchreiben("more");
    }
};

TEST_F(Help, ShowsTheTextAndPutsEverythingBack) {
    std::vector<std::uint8_t> before(pc.machine.screen(), pc.machine.screen() + 4000);
    pc.type({'k'}, pc.host.now + 1'000'000'000);  // the closing key, a second later
    HilfeAnzeigen();
    EXPECT_EQ(std::vector<std::uint8_t>(pc.machine.screen(), pc.machine.screen() + 4000), before);
    EXPECT_EQ(CursorSpalte(), 5);
    EXPECT_EQ(CursorZeile(), 2);
    EXPECT_EQ(TextAttribut, 0x07);
    EXPECT_TRUE(pc.machine.keys().empty());
}

// HilfeAnzeigen has put the old screen back by the time it returns, so the window is checked
// through the picture shown while it waited. The frame spans columns 15 to 62 and rows 4 to 24.
TEST_F(Help, WindowWhileWaitingInColourAndMonochrome) {
    for (bool colour : {true, false}) {
        Farbe = colour;
        pc.type({'k'}, pc.host.now + 1'000'000'000);
        HilfeAnzeigen();
        EXPECT_EQ(pc.shownText(15, 4, 48), "╔══════════╡ Infrarot-Spion: Hilfe ╞═══════════╗");
        EXPECT_EQ(pc.shownText(15, 24, 1), "╚");
        EXPECT_EQ(pc.shownText(19, 6, 36), "KORVELLSOFT's Infrarot-Spion ist ein");
        EXPECT_EQ(pc.shownText(19, 14, 35), "Datei rcx_message.nqh dekodiert und");
        EXPECT_EQ(pc.shownText(19, 15, 40), "ihr Inhalt in lesbarer Form dargestellt.");
        EXPECT_EQ(pc.shownText(19, 20, 37), "Einstellen der Werte im Setup (Alt-S)");
        EXPECT_EQ(pc.shownText(19, 21, 12), "vollständig.");
        EXPECT_EQ(pc.shownText(23, 23, 31), "< Weiter mit beliebiger Taste >");
        EXPECT_EQ(pc.shownText(16, 10, 46), std::string(46, ' '));
        EXPECT_EQ(pc.shownAttribute(19, 6), colour ? 0x12 : 0x07);
        EXPECT_EQ(pc.shownAttribute(25, 14), colour ? 0x1E : 0x0F);  // rcx_message.nqh
        // The file name's 15 characters fill columns 25 to 39, so the highlight must have ended
        // here.
        EXPECT_EQ(pc.shownAttribute(40, 14), colour ? 0x12 : 0x07);
        EXPECT_EQ(pc.shownAttribute(51, 20), colour ? 0x1E : 0x0F);  // Alt-S
        EXPECT_EQ(pc.shownAttribute(23, 23), colour ? 0x1F : 0x0F);
        EXPECT_EQ(pc.host.shownColumn, 0);  // at the top-left corner while it waits
        EXPECT_EQ(pc.host.shownRow, 0);
    }
}

// Keys typed before the text stands are dropped; the window waits for a new
// one, and that key (Alt-X here) only closes it.
TEST_F(Help, EarlyKeysAreDroppedAndTheClosingKeyGoesNowhere) {
    pc.type({'a', 0, 0x2D});
    pc.type({0, 0x2D}, pc.host.now + 2'000'000'000);
    HilfeAnzeigen();
    EXPECT_EQ(pc.host.now, 2'000'000'000);  // it waited for the late key
    EXPECT_TRUE(pc.machine.keys().empty());
    Beenden = false;
    // Gives the main loop turns in which a leftover Alt-X could still take effect.
    pc.turns(3);
    EXPECT_FALSE(Beenden);
}

TEST_F(Help, BytesThatArriveMeanwhileAreShownAfterwards) {
    // A complete message: after the header 0x55 0xFF 0x00 each byte is followed by its complement,
    // and 0xF7 + 0x0D = 0x104 leaves the checksum 0x04.
    pc.line.add({0x55, 0xFF, 0x00, 0xF7, 0x08, 0x0D, 0xF2, 0x04, 0xFB});
    pc.type({' '}, pc.host.now + 500'000'000);
    HilfeAnzeigen();
    EXPECT_EQ(pc.text(1, 3, 4), "more");  // nothing shown while the window was open
    pc.turns(20);
    EXPECT_EQ(pc.text(5, 3, 30), "Message from Slave: $0D -> Sen");
}

// Vector 0x0C belongs to IRQ 4. Leaving from inside the help window's wait must still put back the
// handler saved in AlterVektor.
TEST_F(Help, CtrlBreakWhileWaitingEnds255AndRestoresTheVector) {
    const auto old = AlterVektor;
    pc.type({3}, pc.host.now + 1'000'000);
    EXPECT_EQ(pc.ending([] { HilfeAnzeigen(); }), 255);
    EXPECT_EQ(platform::getVector(0x0C), old);
}

}  // namespace
