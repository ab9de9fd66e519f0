// Terminal keys to the key bytes a PC BIOS gives: ASCII bytes, and extended
// keys (function keys, Alt+letter, cursor and editing keys) as 0 followed by
// the scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace platform {

struct TerminalKey {
    bool isKeyCode;  // an ncurses KEY_* code rather than a character
    int value;       // the code, or the Unicode character
    bool alt;        // it came right behind an Esc (Alt held)
};

enum class KeyEffect { Bytes, Break, Suspend, Nothing };

// Appends the BIOS bytes of `key` to `out`; Ctrl-C gives Break and Ctrl-Z
// Suspend (and no bytes).
KeyEffect biosKeys(const TerminalKey& key, std::deque<std::uint8_t>& out);

// What the terminal gave in one read, key by key (none marked Alt yet): an
// Esc right before a character is Alt with it; an Esc before another Esc or
// before a key code (a cursor key's sequence) is an Esc of its own.
struct BurstEffects {
    bool breakRequested = false;
    bool suspend = false;
};
BurstEffects biosKeysOfBurst(const std::vector<TerminalKey>& burst, std::deque<std::uint8_t>& out);

}  // namespace platform
