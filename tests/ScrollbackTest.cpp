// The full screen's scrollback: the rows that scrolled out of the monitor's
// window, paged through in a held view while the line goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/RowStore.h"
#include "platform/host/Scrollback.h"

namespace {

using Keys = std::deque<std::uint8_t>;
constexpr std::uint8_t kPgUp = 0x49, kPgDn = 0x51, kHome = 0x47, kEnd = 0x4F;

// Rows "row 1", "row 2", ... through the teletype, and the screen the
// console shows for them: the title line, then the window's last 24 rows.
struct Monitor {
    platform::Scrollback scrollback;
    int rows = 0;
    std::uint8_t screen[80 * 25 * 2];

    explicit Monitor(std::size_t limit = platform::Scrollback::kLimit) : scrollback(limit) {}
    void add(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string row = "row " + std::to_string(++rows);
            scrollback.write(reinterpret_cast<const std::uint8_t*>(row.data()), static_cast<int>(row.size()), 0x07);
            scrollback.lineEnd();
        }
        for (int r = 0; r < 25; ++r) {
            const int number = rows - 23 + r;  // the window's bottom row is the open one
            write(screen, r, r == 0 ? "title" : r == 24 || number < 1 ? "" : "row " + std::to_string(number));
        }
    }
    static void write(std::uint8_t* cells, int row, const std::string& text) {
        for (int c = 0; c < 80; ++c) {
            cells[(row * 80 + c) * 2] = c < static_cast<int>(text.size()) ? text[c] : ' ';
            cells[(row * 80 + c) * 2 + 1] = 0x07;
        }
    }
    void press(Keys keys) { scrollback.takeKeys(keys, 0, true); }
    // The first and the last row of the monitor's window as shown.
    std::pair<std::string, std::string> shown() {
        std::uint8_t view[80 * 25 * 2];
        const std::uint8_t* cells = screen;
        if (scrollback.held()) {
            scrollback.compose(screen, view);
            cells = view;
        }
        const auto text = [&](int row) {
            std::string t;
            for (int c = 0; c < 80; ++c) t += static_cast<char>(cells[(row * 80 + c) * 2]);
            return t.substr(0, t.find_last_not_of(' ') + 1);
        };
        return {text(1), text(24)};
    }
};

// PgUp shows the 24 rows that scrolled out last, and they stay while more
// come; PgDn pages on and back to live; Home goes to the oldest kept row.
// Catches a view that follows the live rows, rows lost or repeated at the
// window's edge, and paging past either end.
TEST(Scrollback, PagesThroughTheRowsThatScrolledOut) {
    Monitor m;
    m.add(60);  // rows 1..37 scrolled out, 38..60 in the window
    EXPECT_EQ(m.shown(), (std::pair<std::string, std::string>{"row 38", ""}));
    m.press({0, kPgUp});
    EXPECT_TRUE(m.scrollback.held());
    EXPECT_EQ(m.shown(), (std::pair<std::string, std::string>{"row 14", "row 37"}));
    m.add(10);
    EXPECT_EQ(m.shown(), (std::pair<std::string, std::string>{"row 14", "row 37"}));
    m.press({0, kPgDn});
    EXPECT_EQ(m.shown(), (std::pair<std::string, std::string>{"row 38", "row 61"}));
    m.press({0, kPgUp, 0, kPgUp});
    EXPECT_EQ(m.shown(), (std::pair<std::string, std::string>{"row 1", "row 24"}));
    m.press({0, kPgDn, 0, kPgDn, 0, kPgDn});
    EXPECT_FALSE(m.scrollback.held());
    EXPECT_EQ(m.shown(), (std::pair<std::string, std::string>{"row 48", ""}));

    Monitor few(30);  // keeps 30 rows beyond the window
    few.add(100);
    few.press({0, kPgUp, 0, kHome});
    EXPECT_EQ(few.shown().first, "row 47");
}

// The keys are the view's only where the main loop would do nothing with
// them; while the view is held, a key that is not its own returns to live
// and goes on. Catches PgUp taken from the setup dialog (which names every
// extended key) or ahead of a key that opens a window, and Alt-H, Alt-S or
// Alt-X swallowed by the held view.
TEST(Scrollback, TakesOnlyTheKeysTheMainLoopWouldIgnore) {
    struct Case {
        const char* what;
        bool heldBefore;
        Keys waiting, typed;
        bool mainLoopReads;
        Keys left;
        bool heldAfter;
    };
    const Case cases[] = {
        {"PgUp in the main loop", false, {}, {0, kPgUp}, true, {}, true},
        {"PgUp in the setup dialog", false, {}, {0, kPgUp}, false, {0, kPgUp}, false},
        {"PgUp behind Alt-S", false, {}, {0, 0x1F, 0, kPgUp}, true, {0, 0x1F, 0, kPgUp}, false},
        {"PgUp behind a waiting key", false, {'a'}, {0, kPgUp}, true, {'a', 0, kPgUp}, false},
        {"End and Esc live", false, {}, {0, kEnd, 27}, true, {0, kEnd, 27}, false},
        {"End returns", true, {}, {0, kEnd, 'x'}, true, {'x'}, false},
        {"Esc returns", true, {}, {27}, true, {}, false},
        {"Alt-H returns and goes on", true, {}, {0, kPgUp, 0, 0x23}, true, {0, 0x23}, false},
        {"a letter returns and goes on", true, {}, {'s'}, true, {'s'}, false},
    };
    for (const Case& c : cases) {
        Monitor m;
        m.add(60);
        if (c.heldBefore) m.press({0, kPgUp});
        Keys keys = c.waiting;
        keys.insert(keys.end(), c.typed.begin(), c.typed.end());
        m.scrollback.takeKeys(keys, c.waiting.size(), c.mainLoopReads);
        EXPECT_EQ(keys, c.left) << c.what;
        EXPECT_EQ(m.scrollback.held(), c.heldAfter) << c.what;
    }
}

}  // namespace

namespace {
// A row of 80 cells from its text (blanks behind it) and one attribute per
// character ('a'..'z' give 0x01.., any other 0x07).
std::array<std::uint8_t, 160> cellsOf(const std::string& text, const std::string& attributes = "") {
    std::array<std::uint8_t, 160> row;
    for (int c = 0; c < 80; ++c) {
        row[c * 2] = c < static_cast<int>(text.size()) ? text[c] : ' ';
        const char a = c < static_cast<int>(attributes.size()) ? attributes[c] : ' ';
        row[c * 2 + 1] = a >= 'a' && a <= 'z' ? a - 'a' + 1 : 0x07;
    }
    return row;
}
}  // namespace

// The store gives back every kept row cell for cell, whatever rows came
// before it: rows like the one two above, unlike it, of many attributes,
// full to the last column, blank, with 0x00 and 0xFF characters, hex bytes
// and what only looks like them. Catches a
// row read against the wrong row before, a run cut at its attribute's change
// or at the block's edge, and a block dropped while a kept row is in it.
TEST(Scrollback, KeepsEachRowAsItWas) {
    const std::string full(80, 'x'), stripes(80, 'a'), alternate = [] {
        std::string a;
        for (int c = 0; c < 80; ++c) a += c % 2 ? 'b' : 'c';
        return a;
    }();
    const std::array<std::array<std::uint8_t, 160>, 11> kinds = {
        cellsOf("Message from Master: $E2 -> Motor   C  Off,  Geschwindigkeit = 2.", "k"),
        cellsOf("Message from Slave: $0B -> Sensor S1 = 1, S2 = 1, S3 = 0.        ",
                "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmkkkkkkkk"),
        cellsOf("Message from Master: $E4 -> Motor   C  Off,  Geschwindigkeit = 4.", "k"),
        cellsOf(""),
        cellsOf(full, stripes),
        cellsOf(full, alternate),
        cellsOf("55 FF 00 F7 08 09 F6 00 FF 55 FF 00 F7 08 BA 45 B1 4E 55 FF 00 F7 08 0B F4 02 FD"),
        cellsOf(std::string("\x00\xFF\x00 \xFF", 5), "abcde"),
        cellsOf("                                                                               y", stripes),
        cellsOf("12 34 56FF 78 AB CD EF 0 12 G1 ab cd 9F 00FF 7"),
        cellsOf("12 34 56 78 9A BC DE F0 12 34 56 78 9A BC DE F0 12 34 56 78 9A BC DE F0 12 34 5", "aaaaaabbbbb"),
    };
    constexpr std::size_t keep = 300;
    platform::RowStore store(keep);
    std::vector<std::array<std::uint8_t, 160>> appended;
    for (int i = 0; i < 1000; ++i) {
        // Each kind after each other, and runs of the same kind.
        const auto& row = kinds[(i * i / 7 + i / 3) % kinds.size()];
        store.append(row.data());
        appended.push_back(row);
        if (i % 97 != 0 && i != 999) continue;
        ASSERT_EQ(store.count(), appended.size());
        ASSERT_EQ(store.oldest(), appended.size() > keep ? appended.size() - keep : 0);
        for (std::uint64_t n = store.oldest(); n < store.count(); ++n) {
            std::array<std::uint8_t, 160> back{};
            store.read(n, back.data());
            ASSERT_EQ(back, appended[n]) << "row " << n << " after " << appended.size();
        }
    }
}
