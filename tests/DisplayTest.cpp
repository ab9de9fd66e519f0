// The full screen's frames: what the frame model tells its adapter, frame by
// frame, and the bytes the ANSI writer makes of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/host/AnsiWriter.h"
#include "platform/host/DisplayBuffer.h"

namespace {

using platform::kNever;
using platform::Scroll;

constexpr std::int64_t kMs = 1'000'000;

// Records a frame's calls as text: "begin", "clear", "scroll 1-24 by 1",
// "2,5 ab" (cells from row 2, column 5 on in the usual attribute; a run of
// one character as "A×80"; another attribute as "[1e]"), "title T",
// "status 25 S", "caret 3,4", "too small", "flush".
class RecordingAdapter : public platform::DisplayAdapter {
public:
    std::vector<std::string> calls;

    void beginFrame(bool monochrome) override { add(monochrome ? "begin mono" : "begin"); }
    void clear() override { add("clear"); }
    void scrollUp(const Scroll& b) override {
        add("scroll " + std::to_string(b.top) + "-" + std::to_string(b.bottom) + " by " + std::to_string(b.shift));
    }
    void writeCell(int column, int row, std::uint8_t character, std::uint8_t attribute) override {
        const bool follows = !runs_.empty() && runs_.back().index == calls.size() - 1 && runs_.back().row == row &&
                             runs_.back().next == column && runs_.back().attribute == attribute;
        if (!follows) {
            calls.emplace_back();
            runs_.push_back({calls.size() - 1, row, column, attribute, {}});
        }
        Run& run = runs_.back();
        run.text += static_cast<char>(character);
        run.next = column + 1;
        calls.back() = render(run);
    }
    void setTitle(const std::string& title) override { add("title " + title); }
    void writeStatus(int row, const std::string& text) override { add("status " + std::to_string(row) + " " + text); }
    void setCaretPosition(int column, int row) override {
        add("caret " + std::to_string(row) + "," + std::to_string(column));
    }
    void showTooSmall() override { add("too small"); }
    void flush() override { add("flush"); }

    std::string take() {
        std::string all;
        for (const std::string& call : calls) all += (all.empty() ? "" : "; ") + call;
        calls.clear();
        runs_.clear();
        return all;
    }

private:
    struct Run {
        std::size_t index;
        int row, next;
        std::uint8_t attribute;
        std::string text;
    };
    void add(std::string call) { calls.push_back(std::move(call)); }
    static std::string render(const Run& run) {
        std::string out = std::to_string(run.row) + "," + std::to_string(run.next - run.text.size()) + " ";
        if (run.attribute != 0x07) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "[%02x]", run.attribute);
            out += hex;
        }
        for (std::size_t i = 0; i < run.text.size();) {
            std::size_t n = 1;
            while (i + n < run.text.size() && run.text[i + n] == run.text[i]) ++n;
            out += n > 3 ? run.text.substr(i, 1) + "×" + std::to_string(n) : run.text.substr(i, n);
            i += n;
        }
        return out;
    }
    std::vector<Run> runs_;
};

using Screen = std::array<std::uint8_t, 4000>;

// One letter a row: the row's cells all hold that letter.
Screen screenOf(const char* rows) {
    Screen s{};
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            s[(r * 80 + c) * 2] = static_cast<std::uint8_t>(rows[r]);
            s[(r * 80 + c) * 2 + 1] = 0x07;
        }
    return s;
}

// What a frame that draws all of `rows` records for the cells.
std::string allRows(const char* rows) {
    std::string out;
    for (int r = 0; r < 25; ++r) {
        if (r) out += "; ";
        out += std::to_string(r) + ",0 ";
        out += rows[r];
        out += "×80";
    }
    return out;
}

constexpr const char* kRowsA = "TABCDEFGHIJKLMNOPQRSTUVWX";
constexpr const char* kRowsScrolled = "TBCDEFGHIJKLMNOPQRSTUVWX ";
constexpr const char* kRowsBlank = "T                        ";
// The frame that scrolls the output window of kRowsA into kRowsScrolled.
constexpr const char* kScrolledByOne = "begin; scroll 1-24 by 1; 24,0  ×80; caret 0,0; flush";

// One call of present() and what it must tell the adapter. Before it, the
// step may change a cell, the host's words, or damage what is shown.
struct Step {
    const char* rows;
    std::int64_t now;
    std::string calls;
    std::int64_t due = kNever;  // what present() gives
    platform::TerminalSize size{80, 25};
    bool force = false;
    int cursorColumn = 0, cursorRow = 0;
    std::vector<int> cells = {};  // these cells (row * 80 + column) of the screen set to 'x'
    const char* title = nullptr;
    const char* status = nullptr;
    bool damage = false;        // damageAll() before the step
    bool cleared = false;       // terminalCleared() before the step
    std::uint64_t scrolls = 0;  // the output window's scrolls since the start, as its teletype tells
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

void run(const Scenario& scenario) {
    RecordingAdapter adapter;
    platform::DisplayBuffer display(adapter);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        Screen screen = screenOf(step.rows);
        for (const int cell : step.cells) screen[cell * 2] = 'x';
        if (step.title) display.setTitle(step.title);
        if (step.status) display.setStatus(step.status);
        if (step.damage) display.damageAll();
        if (step.cleared) display.terminalCleared();
        display.windowScrolled(1, 24, step.scrolls);
        const std::int64_t due = display.present({screen.data(), step.cursorColumn, step.cursorRow, false, {}},
                                                 step.size, step.force, step.now);
        EXPECT_EQ(adapter.take(), step.calls) << scenario.name << ", step " << i + 1;
        EXPECT_EQ(due, step.due) << scenario.name << ", step " << i + 1;
    }
}

// Catches frames that send what the terminal shows already (or miss what
// changed), frames beyond the rate limit, a held-back frame without its due
// moment (or one due with nothing to show), a beat that slips with every
// frame, cursor motions over a few unchanged cells, a scroll of a band that
// did not move, and a screen that stays wrong after a resize or a too-small
// terminal.
TEST(Display, FramesTellTheAdapterOnlyWhatChanged) {
    const std::string first = "begin; " + allRows(kRowsA) + "; title ; caret 0,0; flush";
    const std::string wide = std::string(78, '-') + "äöü";  // 81 characters
    const Scenario scenarios[] = {
        {"first frame, then nothing new", {{.rows = kRowsA, .now = 0, .calls = first}, {kRowsA, 20 * kMs, ""}}},
        {"one cell, and the rate limit",
         {{kRowsA, 0, first},
          {.rows = kRowsA, .now = 5 * kMs, .calls = "", .due = platform::kFrameInterval, .cells = {3 * 80 + 7}},
          {.rows = kRowsA, .now = 34 * kMs, .calls = "begin; 3,7 x; caret 0,0; flush", .cells = {3 * 80 + 7}},
          {.rows = kRowsA, .now = 35 * kMs, .calls = "begin; 3,7 C; caret 0,0; flush", .force = true},
          // Nothing changed: nothing is due either.
          {kRowsA, 36 * kMs, ""}}},
        {"steady change keeps the beat of the slots",
         {{kRowsA, 0, first},
          {.rows = kRowsA, .now = 35 * kMs, .calls = "begin; 3,7 x; caret 0,0; flush", .cells = {3 * 80 + 7}},
          {.rows = kRowsA, .now = 60 * kMs, .calls = "", .due = 2 * platform::kFrameInterval, .cells = {3 * 80 + 8}},
          {.rows = kRowsA, .now = 67 * kMs, .calls = "begin; 3,7 Cx; caret 0,0; flush", .cells = {3 * 80 + 8}}}},
        {"short runs of unchanged cells are written through",
         {{kRowsA, 0, first},
          {.rows = kRowsA,
           .now = 40 * kMs,
           .calls = "begin; 3,7 xCCx; 3,18 x; caret 0,0; flush",
           .cells = {3 * 80 + 7, 3 * 80 + 10, 3 * 80 + 18}}}},
        {"the cursor alone",
         {{kRowsA, 0, first},
          {.rows = kRowsA,
           .now = 40 * kMs,
           .calls = "begin; caret 24,79; flush",
           .cursorColumn = 79,
           .cursorRow = 24}}},
        {"the output window scrolled",
         {{kRowsA, 0, first}, {kRowsScrolled, 40 * kMs, "begin; scroll 1-24 by 1; 24,0  ×80; caret 0,0; flush"}}},
        // What the teletype tells of the window's scrolls is checked: where
        // it holds the band is taken as told, else looked for as ever.
        {"the output window scrolled as told",
         {{kRowsA, 0, first},
          {.rows = kRowsScrolled, .now = 40 * kMs, .calls = kScrolledByOne, .scrolls = 1},
          {.rows = "TDEFGHIJKLMNOPQRSTUVWX ab",
           .now = 80 * kMs,
           .calls = "begin; scroll 1-24 by 2; 23,0 a×80; 24,0 b×80; caret 0,0; flush",
           .scrolls = 3},
          // The line written into the last row just before it scrolled.
          {.rows = "TEFGHIJKLMNOPQRSTUVWX ac ",
           .now = 120 * kMs,
           .calls = "begin; scroll 1-23 by 1; 23,0 c×80; 24,0  ×80; caret 0,0; flush",
           .scrolls = 4}}},
        {"told of a scroll that did not happen",
         {{kRowsA, 0, first},
          {.rows = kRowsScrolled, .now = 40 * kMs, .calls = kScrolledByOne, .scrolls = 2},
          {.rows = kRowsScrolled,
           .now = 80 * kMs,
           .calls = "begin; 5,0 x; caret 0,0; flush",
           .cells = {5 * 80},
           .scrolls = 3}}},
        {"told of a scroll of blank rows",
         {{kRowsBlank, 0, "begin; " + allRows(kRowsBlank) + "; title ; caret 0,0; flush"},
          {.rows = "T                       a",
           .now = 40 * kMs,
           .calls = "begin; 24,0 a×80; caret 0,0; flush",
           .scrolls = 1}}},
        {"damaged: all again, no scroll",
         {{kRowsA, 0, first},
          {.rows = kRowsScrolled,
           .now = 40 * kMs,
           .calls = "begin; " + allRows(kRowsScrolled) + "; title ; caret 0,0; flush",
           .damage = true}}},
        {"the host's words",
         {{kRowsA, 0, first},
          {.rows = kRowsA,
           .now = 40 * kMs,
           .calls = "begin; title COM1 sim; caret 0,0; flush",
           .title = "COM1 sim",
           .status = "hidden on 25 rows"},
          {.rows = kRowsA,
           .now = 80 * kMs,
           .calls = "begin; status 25 " + wide.substr(0, wide.size() - 2) + "; caret 0,0; flush",
           .size = {80, 26},
           .status = wide.c_str()}}},
        {"too small, then big enough again",
         {{kRowsA, 0, first},
          {.rows = kRowsA, .now = 40 * kMs, .calls = "begin; too small; flush", .size = {79, 25}, .cells = {5}},
          {.rows = kRowsA, .now = 80 * kMs, .calls = "", .size = {79, 25}, .cells = {6}},
          {kRowsA, 120 * kMs, "begin; clear; " + allRows(kRowsA) + "; title ; caret 0,0; flush"},
          // A resize clears the terminal: the request is drawn again, at once.
          {.rows = kRowsA, .now = 121 * kMs, .calls = "begin; too small; flush", .size = {80, 24}, .cleared = true}}},
    };
    for (const Scenario& scenario : scenarios) run(scenario);
}

// Catches the cursor motion the writer leaves out or sends in vain (cells
// side by side need none, the cell after the last column always needs one),
// colours sent again for the same attribute or left out within a run, and a
// frame split into several writes.
TEST(Display, AnsiWriterSendsAFrameAsOneWrite) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform::AnsiWriter writer(fds[1]);
    writer.setCapabilities(16, true);
    writer.beginFrame(false);
    writer.writeCell(78, 0, 'a', 0x07);
    writer.writeCell(79, 0, 'b', 0x07);
    const std::uint8_t run[] = {0xC9, 0x1E, 0x84, 0x1E, 'd', 0x07};
    writer.writeRun(0, 1, run, 3);
    writer.scrollUp({1, 24, 2});
    writer.writeCell(0, 23, 'c', 0x1E);
    writer.setTitle("T");
    writer.writeStatus(25, "S");
    writer.setCaretPosition(3, 4);
    writer.flush();
    close(fds[1]);
    char buffer[512];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "\x1b[1;79H\x1b[0;37;40mab"
                                                  "\x1b[2;1H\x1b[0;93;44m╔ä\x1b[0;37;40md"
                                                  "\x1b[0m\x1b[2;25r\x1b[25;1H\n\n\x1b[r"
                                                  "\x1b[24;1H\x1b[0;93;44mc"
                                                  "\x1b]2;T\x07"
                                                  "\x1b[26;1H\x1b[0;7mS\x1b[0m\x1b[K"
                                                  "\x1b[5;4H");
}

// Catches a frame that sends again the motion and colours the last one left
// in place, and one that trusts them after the terminal was written by others
// or for the other adapter's colours.
TEST(Display, AnsiWriterGoesOnWhereTheLastFrameEnded) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform::AnsiWriter writer(fds[1]);
    writer.setCapabilities(16, true);
    const auto frame = [&](bool monochrome, int column, char character, bool lost) {
        if (lost) writer.lostTrack();
        writer.beginFrame(monochrome);
        writer.writeCell(column, 2, static_cast<std::uint8_t>(character), 0x07);
        writer.setCaretPosition(column + 1, 2);
        writer.flush();
        char buffer[64];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? n : 0);
    };
    EXPECT_EQ(frame(false, 0, 'a', false), "\x1b[3;1H\x1b[0;37;40ma");
    EXPECT_EQ(frame(false, 1, 'b', false), "b");
    EXPECT_EQ(frame(false, 5, 'c', false), "\x1b[3;6Hc");
    EXPECT_EQ(frame(false, 6, 'd', true), "\x1b[3;7H\x1b[0;37;40md");
    const std::string mono = frame(true, 7, 'e', false);
    EXPECT_NE(mono, "e");
    EXPECT_EQ(mono.back(), 'e');
    close(fds[0]);
    close(fds[1]);
}

// Catches a status line sent whole for a changed count, a change written at
// the wrong column (bytes of a character counted as cells, a character cut in
// two) or over a shorter line's remains, and a line trusted to be there after
// the terminal was written by others.
TEST(Display, AnsiWriterSendsOnlyTheEndOfAStatusThatChanged) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform::AnsiWriter writer(fds[1]);
    const auto status = [&](const std::string& text, bool lost) {
        if (lost) writer.lostTrack();
        writer.beginFrame(false);
        writer.writeStatus(25, text);
        writer.flush();
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? n : 0);
    };
    const struct {
        std::string text;
        bool lost;
        std::string sent;
    } steps[] = {
        {"COM1 sim | 270 bytes", false, "\x1b[26;1H\x1b[0;7mCOM1 sim | 270 bytes\x1b[0m\x1b[K"},
        {"COM1 sim | 279 bytes", false, "\x1b[26;14H\x1b[0;7m9 bytes\x1b[0m\x1b[K"},
        {"COM1 sim | 1 byte", false, "\x1b[26;12H\x1b[0;7m1 byte\x1b[0m\x1b[K"},
        {"COM1 sim | 1 by", false, "\x1b[26;16H\x1b[0;7m\x1b[0m\x1b[K"},
        {"Gerät ä 1", false, "\x1b[26;1H\x1b[0;7mGerät ä 1\x1b[0m\x1b[K"},
        {"Gerät ä 2", false, "\x1b[26;9H\x1b[0;7m2\x1b[0m\x1b[K"},
        {"Gerät ö 2", false, "\x1b[26;7H\x1b[0;7mö 2\x1b[0m\x1b[K"},
        {"Gerät ö 2", true, "\x1b[26;1H\x1b[0;7mGerät ö 2\x1b[0m\x1b[K"},
    };
    for (const auto& step : steps) EXPECT_EQ(status(step.text, step.lost), step.sent) << step.text;
    close(fds[0]);
    close(fds[1]);
}

// Catches a blank sent again that looks as the one shown (a blank row that
// took the next line's colour), and one left out whose look did change: its
// background, or on a monochrome adapter its underline or reverse video.
TEST(Display, BlanksThatLookTheSameAreNotSentAgain) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);  // a frame may send nothing
    platform::AnsiWriter writer(fds[1]);
    writer.setCapabilities(16, true);
    const struct {
        bool monochrome;
        std::uint8_t character, attribute, characterAfter, attributeAfter;
        bool sent;
    } cases[] = {
        {false, ' ', 0x0D, ' ', 0x0A, false},   // magenta to green on black
        {false, ' ', 0x0D, 0x00, 0x0F, false},  // 0x00 shows as a blank
        {false, ' ', 0x07, ' ', 0x17, true},    // another background
        {false, 'a', 0x0D, 'a', 0x0A, true},
        {false, ' ', 0x07, 0xFF, 0x07, true},  // a no-break space is another character
        {true, ' ', 0x07, ' ', 0x0F, false},
        {true, ' ', 0x07, ' ', 0x01, true},  // underlined
        {true, ' ', 0x70, ' ', 0x78, true},  // reverse video, bright
        {true, ' ', 0x70, ' ', 0x07, true},
    };
    for (const auto& c : cases) {
        platform::DisplayBuffer display(writer);
        Screen screen = screenOf(kRowsA);
        const auto show = [&](std::uint8_t character, std::uint8_t attribute, std::int64_t now) {
            for (int column = 0; column < 80; ++column) {
                screen[(24 * 80 + column) * 2] = character;
                screen[(24 * 80 + column) * 2 + 1] = attribute;
            }
            display.present({screen.data(), 0, 0, c.monochrome, {}}, {80, 25}, true, now);
            char buffer[8192];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            return std::string(buffer, n > 0 ? n : 0);
        };
        show(c.character, c.attribute, 0);
        const std::string sent = show(c.characterAfter, c.attributeAfter, 100 * kMs);
        EXPECT_EQ(sent.find("\x1b[25;1H") != std::string::npos, c.sent)
            << c.monochrome << " " << int(c.character) << " " << int(c.attribute) << " -> " << int(c.characterAfter)
            << " " << int(c.attributeAfter) << ": " << sent;
    }
    close(fds[0]);
    close(fds[1]);
}

// Catches a scroll sent for a band that did not move (garbling the
// terminal), or a moved band missed (the whole window sent again).
TEST(Display, ScrollDetectionFindsTheBandThatMoved) {
    struct Case {
        const char* shown;
        const char* now;
        Scroll scroll;
    };
    const Case cases[] = {
        // The output window (rows 2 to 25) scrolled by one and by three.
        {"TABCDEFGHIJKLMNOPQRSTUVWX", "TBCDEFGHIJKLMNOPQRSTUVWX ", {1, 24, 1}},
        {"TABCDEFGHIJKLMNOPQRSTUVWX", "TDEFGHIJKLMNOPQRSTUVWX   ", {1, 24, 3}},
        // A band in the middle, with fixed rows above and below it.
        {"TTABCDEFGHIJKLMNOPQRSzzzz", "TTBCDEFGHIJKLMNOPQRS zzzz", {2, 20, 1}},
        // The whole screen.
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "BCDEFGHIJKLMNOPQRSTUVWXY ", {0, 24, 1}},
        // Nothing moved; one row changed; blank rows alone never count.
        {"TABCDEFGHIJKLMNOPQRSTUVWX", "TABCDEFGHIJKLMNOPQRSTUVWX", {}},
        {"TABCDEFGHIJKLMNOPQRSTUVWX", "TABCDEFGHIJKLMNOPQRSTUVWZ", {}},
        {"T                        ", "TA                       ", {}},
        // Too little moved to be worth a scroll.
        {"TABCDEFGHIJKLMNOPQRSTUVWX", "TBxxxxxxxxxxxxxxxxxxxxxxx", {}},
    };
    for (const Case& c : cases) {
        const Screen shown = screenOf(c.shown), now = screenOf(c.now);
        const platform::RowPrints prints = platform::rowPrints(shown.data());
        const Scroll got = platform::scrolledBand(now.data(), shown.data(),
                                                  platform::diffRows(now.data(), shown.data(), prints), prints);
        EXPECT_EQ(got, c.scroll) << c.shown << " -> " << c.now << ": got " << got.top << ".." << got.bottom << " by "
                                 << got.shift;
    }
}

}  // namespace
