// Framed pop-up windows: geometry checks, frame and title, save and restore,
// and the two failure paths.
#include <gtest/gtest.h>

#include <memory>

#include <cstring>

#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"
#include "tests/Pc.h"
#include "ui/Konsole.h"
#include "ui/TextFenster.h"

namespace {

struct Windows : testing::Test, test::FreshPc {
    void fresh() {
        renew();
        SetUp();
    }
    void SetUp() override {
        KonsoleStarten();
        Voreinstellungen();
        // A screen full of distinct cells, so that any cell not put back shows.
        std::uint8_t* screen = Bildschirmspeicher();
        for (int i = 0; i < 80 * 25; ++i) {
            screen[i * 2] = static_cast<std::uint8_t>('!' + i % 90);
            screen[i * 2 + 1] = static_cast<std::uint8_t>(i % 127 + 1);
        }
    }
    std::vector<std::uint8_t> snapshot() const {
        return std::vector<std::uint8_t>(pc->machine.screen(), pc->machine.screen() + 4000);
    }
};

TEST_F(Windows, GeometryChecks) {
    struct Case {
        int x, y, w, h;
        bool ok;
    };
    const Case cases[] = {{1, 1, 80, 25, true}, {2, 1, 80, 10, false}, {1, 23, 10, 3, true}, {1, 24, 10, 3, false},
                          {5, 5, 3, 3, true},   {5, 5, 2, 5, false},   {5, 5, 5, 2, false},  {0, 5, 10, 5, false},
                          {5, 0, 10, 5, false}, {81, 5, 3, 3, false},  {5, 26, 3, 3, false}, {79, 5, 2, 3, false}};
    for (const Case& c : cases) {
        fresh();
        FensterPuffer p{};
        const int code = pc->ending([&] {
            TextFensterAuf(static_cast<std::uint8_t>(c.x), static_cast<std::uint8_t>(c.y),
                           static_cast<std::uint8_t>(c.w), static_cast<std::uint8_t>(c.h), "T", p);
            TextFensterZu(static_cast<std::uint8_t>(c.x), static_cast<std::uint8_t>(c.y),
                          static_cast<std::uint8_t>(c.w), static_cast<std::uint8_t>(c.h), p);
        });
        EXPECT_EQ(code, c.ok ? -1 : 2) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
}

// Catches a close that misses a cell (corner, attribute, last row) or a block
// laid out other than row by row.
TEST_F(Windows, CloseRestoresEveryCellWhateverWasWrittenInside) {
    const auto before = snapshot();
    FensterPuffer p{};
    TextFensterAuf(15, 4, 48, 21, "Infrarot-Spion: Hilfe", p);
    EXPECT_EQ(p.Groesse, 48 * 21 * 2);
    EXPECT_EQ(std::memcmp(p.Zellen + (2 * 48 + 5) * 2, before.data() + ((4 - 1 + 2) * 80 + 15 - 1 + 5) * 2, 2), 0);
    EXPECT_EQ(pc->machine.heapUsed(), p.Groesse);
    TextAttribut = 0x4F;
    for (std::uint8_t y = 4; y <= 24; ++y) {
        CursorSetzen(15, y);
        TextSchreiben(std::string(48, '#'));
    }
    TextFensterZu(15, 4, 48, 21, p);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(pc->machine.heapUsed(), 0u);
}

TEST_F(Windows, FrameTitleAndInterior) {
    FensterPuffer p{};
    TextFensterAuf(15, 5, 48, 17, "IR-Spion - Setup", p);
    EXPECT_EQ(pc->text(15, 5, 48), "╔═════════════╡ IR-Spion - Setup ╞═════════════╗");
    EXPECT_EQ(pc->text(15, 6, 48), "║" + std::string(46, ' ') + "║");
    std::string bottom = "╚";
    for (int i = 0; i < 46; ++i) bottom += "═";
    EXPECT_EQ(pc->text(15, 21, 48), bottom + "╝");
    EXPECT_EQ(pc->attribute(15, 5), 0x1E);
    EXPECT_EQ(pc->attribute(30, 5), 0x1E);  // the bracket
    EXPECT_EQ(pc->attribute(32, 5), 0x1F);  // the title text
    EXPECT_EQ(pc->attribute(40, 12), 0x1E);
    EXPECT_EQ(TextAttribut, 0x07);
    TextFensterZu(15, 5, 48, 17, p);
}

TEST_F(Windows, MonochromeFrameIsBrightWhite) {
    Farbe = false;
    FensterPuffer p{};
    TextFensterAuf(10, 10, 20, 5, "Mono", p);
    EXPECT_EQ(pc->attribute(10, 10), 0x0F);
    EXPECT_EQ(pc->attribute(19, 10), 0x0F);
    EXPECT_EQ(pc->attribute(15, 12), 0x0F);
    TextFensterZu(10, 10, 20, 5, p);
}

TEST_F(Windows, TitleIsCutToTheRoomAndCentred) {
    struct Case {
        int w;
        const char* title;
        const char* top;
    };
    const Case cases[] = {
        {12, "ABCDEF", "╔╡ ABCDEF ╞╗"},   // exactly w - 6: whole, filling the edge
        {12, "ABCDEFG", "╔╡ ABCDEF ╞╗"},  // one more: cut
        {13, "ABCDEF", "╔╡ ABCDEF ╞═╗"},  // odd rest: half a column left of centre
        {12, "", "╔══════════╗"},         // no title: a plain edge
        {14, "für", "╔══╡ für ╞═══╗"},    // counted in characters, not bytes
        {6, "X", "╔════╗"},               // no room for a character: no title
    };
    for (const Case& c : cases) {
        fresh();
        FensterPuffer p{};
        TextFensterAuf(3, 3, static_cast<std::uint8_t>(c.w), 4, c.title, p);
        EXPECT_EQ(pc->text(3, 3, c.w), c.top) << c.title << " in " << c.w;
        TextFensterZu(3, 3, static_cast<std::uint8_t>(c.w), 4, p);
    }
}

TEST_F(Windows, WholeScreenWindowDoesNotScroll) {
    const auto before = snapshot();
    FensterPuffer p{};
    TextFensterAuf(1, 1, 80, 25, "", p);
    EXPECT_EQ(pc->text(1, 1, 1), "╔");
    EXPECT_EQ(pc->text(80, 25, 1), "╝");
    EXPECT_EQ(pc->text(1, 25, 1), "╚");
    TextFensterZu(1, 1, 80, 25, p);
    EXPECT_EQ(snapshot(), before);
}

// Both failures end the program through the exit chain: the vector of the
// running program is put back.
TEST(WindowFailures, ParameterErrorAndTooLittleMemory) {
    struct Case {
        std::uint32_t heap;
        int x, w;
        const char* message;
        int code;
    };
    const Case cases[] = {
        {100000, 2, 80, " Parameterfehler in TextFensterAuf (2,5,80,10,scr) !", 2},
        {100, 15, 48, " Zuwenig Speicher für TextFensterAuf mit \"Ein langer Titel, der zu lang ist\" !", 3},
    };
    for (const Case& c : cases) {
        auto pc = std::make_unique<test::Pc>();
        pc->machine.setHeapBudget(c.heap);
        const auto old = platform::getVector(0x0C);
        pc->startUp();
        FensterSetzen(1, 1, 80, 25);
        FensterPuffer p{};
        const int code = pc->ending([&] {
            TextFensterAuf(static_cast<std::uint8_t>(c.x), 5, static_cast<std::uint8_t>(c.w), 10,
                           "Ein langer Titel, der zu lang ist", p);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(pc->row(1).substr(0, 10), std::string(10, ' '));  // the window was cleared
        std::string line = pc->row(2);
        line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(line, c.message);
        EXPECT_EQ(CursorZeile(), 5);  // empty line, message, empty line, then ExitProzedur's line end
        EXPECT_EQ(platform::getVector(0x0C), old);
    }
}

TEST(WindowFailures, CloseWithBadGeometryNamesTextFensterZu) {
    auto pc = std::make_unique<test::Pc>();
    KonsoleStarten();
    Voreinstellungen();
    FensterPuffer p{};
    TextFensterAuf(5, 5, 10, 5, "", p);
    EXPECT_EQ(pc->ending([&] { TextFensterZu(0, 5, 10, 5, p); }), 2);
    EXPECT_EQ(pc->text(1, 2, 50), " Parameterfehler in TextFensterZu (0,5,10,5,scr) !");
}

}  // namespace
