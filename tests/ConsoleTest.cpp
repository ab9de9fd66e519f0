// The text console: windows, cursor, writing, wrapping and scrolling.
#include <gtest/gtest.h>

#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"

namespace {

class Console : public testing::Test {
protected:
    void SetUp() override {
        KonsoleStarten();
        Monochrom = false;
        FensterLoeschen();
    }
    test::Pc pc;
};

TEST_F(Console, WritesAtTheCursorInTheCurrentAttribute) {
    FensterSetzen(1, 2, 80, 25);
    CursorSetzen(5, 3);
    TextAttribut = 0x1E;
    TextSchreiben("für");
    EXPECT_EQ(pc.text(5, 4, 3), "für");
    EXPECT_EQ(pc.character(6, 4), 0x81);  // ü in code page 437
    EXPECT_EQ(pc.attribute(7, 4), 0x1E);
    EXPECT_EQ(CursorSpalte(), 8);
    EXPECT_EQ(CursorZeile(), 3);
    ZahlSchreiben(-1234);
    EXPECT_EQ(pc.text(8, 4, 5), "-1234");
}

// Catches a wrap that writes past the window or scrolls the whole screen.
TEST_F(Console, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
    CursorSetzen(1, 1);
    TextSchreiben("outside");
    FensterSetzen(10, 5, 14, 7);  // 5 columns, 3 rows
    TextSchreiben("abcdefghijklmnopq");
    // 17 characters in a 5 x 3 window: the first row scrolled away.
    EXPECT_EQ(pc.text(10, 5, 5), "fghij");
    EXPECT_EQ(pc.text(10, 6, 5), "klmno");
    EXPECT_EQ(pc.text(10, 7, 5), "pq   ");
    EXPECT_EQ(pc.text(9, 5, 1), " ");
    EXPECT_EQ(pc.text(15, 5, 1), " ");
    EXPECT_EQ(pc.text(1, 1, 7), "outside");
    EXPECT_EQ(CursorSpalte(), 3);
    EXPECT_EQ(CursorZeile(), 3);
}

// Catches a scroll of a window as wide as the screen that moves the row
// above it too.
TEST_F(Console, LineEndScrollsAndBlanksTheNewRowInTheCurrentAttribute) {
    TextSchreiben("title");
    FensterSetzen(1, 2, 80, 25);
    for (int i = 0; i < 24; ++i) {
        TextSchreiben("row " + std::to_string(i));
        ZeileBeenden();
    }
    EXPECT_EQ(pc.text(1, 1, 5), "title");
    EXPECT_EQ(pc.text(1, 2, 5), "row 1");
    EXPECT_EQ(pc.text(1, 24, 6), "row 23");
    EXPECT_EQ(pc.attribute(1, 25), TextAttribut);
    EXPECT_EQ(CursorZeile(), 24);
    EXPECT_EQ(CursorSpalte(), 1);
}

// Catches a run of plain characters that reaches standard output (plain
// mode) other than the output window shows it: past the row's end, or out
// of order around a character of code page 437.
TEST_F(Console, TheTeletypeGetsTheOutputWindowsCellsAndLineEnds) {
    struct Cells : platform::Teletype {
        std::string text;
        void write(const std::uint8_t* c, int count, std::uint8_t) override {
            text.append(reinterpret_cast<const char*>(c), static_cast<std::size_t>(count));
        }
        void lineEnd() override { text += '|'; }
        void flush() override {}
    } cells;
    pc.machine.setTeletype(&cells);
    KonsoleStarten();
    AusgabefensterSetzen();
    TextSchreiben(std::string(78, 'a') + "f\u00fcrs");
    ZeileBeenden();
    EXPECT_EQ(cells.text, std::string(78, 'a') + "f\x81|rs|");
    EXPECT_EQ(pc.text(1, 3, 2), "rs");
}

TEST_F(Console, WritingTheLastColumnOfTheTopRowMovesToTheNextRowWithoutScrolling) {
    TextSchreiben(std::string(80, 'x'));
    EXPECT_EQ(CursorSpalte(), 1);
    EXPECT_EQ(CursorZeile(), 2);
    EXPECT_EQ(pc.text(1, 1, 1), "x");
}

TEST_F(Console, InvalidWindowsAndPositionsAreIgnored) {
    FensterSetzen(1, 2, 80, 25);
    CursorSetzen(3, 4);
    FensterSetzen(0, 1, 80, 25);
    FensterSetzen(10, 1, 9, 25);
    FensterSetzen(1, 1, 81, 25);
    FensterSetzen(1, 5, 80, 26);
    CursorSetzen(81, 1);
    CursorSetzen(1, 25);  // the window has 24 rows
    CursorSetzen(0, 1);
    EXPECT_EQ(CursorSpalte(), 3);
    EXPECT_EQ(CursorZeile(), 4);
    TextSchreiben("x");
    EXPECT_EQ(pc.text(3, 5, 1), "x");
}

TEST_F(Console, ClearBlanksTheWindowInTheCurrentAttribute) {
    TextSchreiben("keep");
    FensterSetzen(2, 2, 4, 3);
    TextSchreiben("abcdef");
    TextAttribut = 0x70;
    FensterLoeschen();
    EXPECT_EQ(pc.text(1, 1, 4), "keep");
    EXPECT_EQ(pc.text(2, 2, 3), "   ");
    EXPECT_EQ(pc.attribute(4, 3), 0x70);
    EXPECT_EQ(pc.attribute(5, 3), 0x07);
    EXPECT_EQ(pc.machine.cursorColumn(), 1);  // the hardware cursor, 0-based
    EXPECT_EQ(pc.machine.cursorRow(), 1);
}

TEST_F(Console, MonochromeAdapterWritesTheMonochromeSegment) {
    test::Pc mono(true, platform::UartModel::U16550A, true);
    Monochrom = true;
    KonsoleStarten();
    TextSchreiben("M");
    EXPECT_EQ(mono.character(1, 1), 'M');
    EXPECT_EQ(platform::textScreen(0xB000)[0], 'M');
    EXPECT_NE(platform::textScreen(0xB800)[0], 'M');
}

}  // namespace
