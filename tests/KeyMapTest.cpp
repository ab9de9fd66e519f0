// Terminal keys to the bytes a PC BIOS gives.
#include <gtest/gtest.h>

#include <curses.h>

#include "platform/host/KeyMap.h"

namespace {

// Checks how terminal keys become the bytes a PC BIOS returns, first one key at a time, then a
// whole burst as one read delivers it. Both tests walk a table, give each row a fresh queue and
// compare its whole content, so a missing, extra or reordered byte fails. The single-key rows
// carry Alt as a flag; the burst rows spell it as an Esc in front of the key, which the decoder
// must tell from a real Esc.
struct KeyCase {
    platform::TerminalKey key;
    // In queue order: a key without a character gives 0, then its code, so F1 is 0, 0x3B. Empty
    // means nothing may be queued.
    std::vector<std::uint8_t> bytes;
    // Rows without bytes must name Break or Nothing, as an empty queue alone can't tell the two
    // apart.
    platform::KeyEffect effect = platform::KeyEffect::Bytes;
};

TEST(KeyMap, TerminalKeysGiveBiosCodes) {
    using platform::KeyEffect;
    const KeyCase cases[] = {
        {{false, 's', true}, {0, 0x1F}},
        {{false, 'h', true}, {0, 0x23}},
        {{false, 'x', true}, {0, 0x2D}},
        {{false, 'X', true}, {0, 0x2D}},
        {{false, 'a', true}, {0, 0x1E}},
        {{false, '1', true}, {0, 0x78}},
        {{true, KEY_F(1), false}, {0, 0x3B}},
        {{true, KEY_F(7), false}, {0, 0x41}},
        {{true, KEY_F(10), false}, {0, 0x44}},
        {{true, KEY_F(11), false}, {0, 0x85}},
        {{true, KEY_F(12), false}, {0, 0x86}},
        {{true, KEY_UP, false}, {0, 0x48}},
        {{true, KEY_DOWN, false}, {0, 0x50}},
        {{true, KEY_LEFT, false}, {0, 0x4B}},
        {{true, KEY_RIGHT, false}, {0, 0x4D}},
        {{true, KEY_HOME, false}, {0, 0x47}},
        {{true, KEY_END, false}, {0, 0x4F}},
        {{true, KEY_PPAGE, false}, {0, 0x49}},
        {{true, KEY_NPAGE, false}, {0, 0x51}},
        {{true, KEY_IC, false}, {0, 0x52}},
        {{true, KEY_DC, false}, {0, 0x53}},
        {{true, KEY_BACKSPACE, false}, {8}},
        {{false, 127, false}, {8}},
        {{false, 8, false}, {8}},
        {{false, '\r', false}, {13}},
        {{false, '\n', false}, {13}},
        {{true, KEY_ENTER, false}, {13}},
        {{false, 27, false}, {27}},
        {{false, 'S', false}, {'S'}},
        {{false, 0x00E4, false}, {0x84}},  // ä
        {{false, 3, false}, {}, KeyEffect::Break},
        {{false, 0, false}, {0, 0x03}},                    // Ctrl-@: found by fuzzing as a lone 0 that ate the next key
        {{false, 0x4E00, false}, {}, KeyEffect::Nothing},  // no PC key types it
        {{true, KEY_MOUSE, false}, {}, KeyEffect::Nothing},
        {{false, '#', true}, {}, KeyEffect::Nothing},
    };
    for (const KeyCase& c : cases) {
        std::deque<std::uint8_t> out;
        const KeyEffect effect = platform::biosKeys(c.key, out);
        // Holds to the end of the iteration, so a failure of either check below names the key.
        SCOPED_TRACE(testing::Message() << "key " << c.key.value << (c.key.isKeyCode ? " (code)" : "")
                                        << (c.key.alt ? " with Alt" : ""));
        EXPECT_EQ(effect, c.effect);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), c.bytes);
    }
}

}  // namespace

namespace {

// One read of the terminal, decoded as a burst. Catches an Esc lost when
// another Esc sequence follows at once (Esc then Alt-X closed no window).
TEST(KeyMap, BurstsSplitEscFromTheKeyBehindIt) {
    using K = platform::TerminalKey;
    struct Case {
        const char* what;
        std::vector<K> burst;
        std::vector<std::uint8_t> bytes;
        // Ctrl-C (3) queues no byte, so this flag is its only trace; the keys around it still
        // arrive as 'a', 'b'.
        bool breakRequested = false;
    };
    // An Esc joins the plain character right behind it: 27, 'x' gives 0, 0x2D. Before another Esc,
    // before a key code or at the burst's end it stands for itself, so 27, 27, 'x' gives 27, 0,
    // 0x2D.
    const Case cases[] = {
        {"Esc then Alt-X", {{false, 27, false}, {false, 27, false}, {false, 'x', false}}, {27, 0, 0x2D}},
        {"Alt-X", {{false, 27, false}, {false, 'x', false}}, {0, 0x2D}},
        {"Esc alone", {{false, 27, false}}, {27}},
        {"Esc, Esc", {{false, 27, false}, {false, 27, false}}, {27, 27}},
        {"Esc then cursor up", {{false, 27, false}, {true, KEY_UP, false}}, {27, 0, 0x48}},
        {"Alt-S then Esc", {{false, 27, false}, {false, 's', false}, {false, 27, false}}, {0, 0x1F, 27}},
        {"keys and a break", {{false, 'a', false}, {false, 3, false}, {false, 'b', false}}, {'a', 'b'}, true},
    };
    for (const Case& c : cases) {
        std::deque<std::uint8_t> out;
        const platform::BurstEffects effects = platform::biosKeysOfBurst(c.burst, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), c.bytes) << c.what;
        EXPECT_EQ(effects.breakRequested, c.breakRequested) << c.what;
    }
}

}  // namespace
