#include "platform/host/KeyMap.h"

#include <curses.h>

#include "platform/host/Cp437.h"

namespace platform {

namespace {
constexpr std::uint8_t kBackspace = 8, kEnter = 13, kCtrlC = 3, kCtrlZ = 26;

// Scan codes of the letter keys, a to z (the Alt combinations give these).
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct CodeScan {
    int code;
    std::uint8_t scan;
};

const CodeScan kCurseKeys[] = {
    {KEY_UP, 0x48},    {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B}, {KEY_RIGHT, 0x4D}, {KEY_HOME, 0x47},  {KEY_END, 0x4F},
    {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},   {KEY_DC, 0x53},    {KEY_F(11), 0x85}, {KEY_F(12), 0x86},
    {KEY_BTAB, 0x0F},  {KEY_B2, 0x4C},    {KEY_A1, 0x47},   {KEY_A3, 0x49},    {KEY_C1, 0x4F},    {KEY_C3, 0x51},
};

KeyEffect extended(std::uint8_t scan, std::deque<std::uint8_t>& out) {
    out.push_back(0);
    out.push_back(scan);
    return KeyEffect::Bytes;
}

KeyEffect keyCode(int code, std::deque<std::uint8_t>& out) {
    // F1 to F10 run without a gap from 0x3B to 0x44: F3 gives 0x3B + 2 = 0x3D. F11 and F12 lie
    // outside that run and come from the table.
    if (code >= KEY_F(1) && code <= KEY_F(10)) return extended(static_cast<std::uint8_t>(0x3B + code - KEY_F(1)), out);
    if (code == KEY_BACKSPACE) {
        out.push_back(kBackspace);
        return KeyEffect::Bytes;
    }
    if (code == KEY_ENTER) {
        out.push_back(kEnter);
        return KeyEffect::Bytes;
    }
    for (const CodeScan& k : kCurseKeys)
        if (k.code == code) return extended(k.scan, out);
    return KeyEffect::Nothing;
}

KeyEffect altKey(int ch, std::deque<std::uint8_t>& out) {
    // Shift makes no difference with Alt: Q and q both take index 16, scan code 0x10.
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    if (ch >= 'a' && ch <= 'z') return extended(kLetterScan[ch - 'a'], out);
    if (ch >= '1' && ch <= '9') return extended(static_cast<std::uint8_t>(0x78 + ch - '1'), out);
    if (ch == '0') return extended(0x81, out);
    return KeyEffect::Nothing;
}
}  // namespace

KeyEffect biosKeys(const TerminalKey& key, std::deque<std::uint8_t>& out) {
    if (key.isKeyCode) return keyCode(key.value, out);
    const int ch = key.value;
    if (key.alt) return altKey(ch, out);
    if (ch == kCtrlC) return KeyEffect::Break;
    if (ch == kCtrlZ) return KeyEffect::Suspend;
    // Ctrl-@ (Ctrl-2 on a PC keyboard) has character 0: the BIOS gives it as
    // the extended key with scan code 3, never as a lone 0 that would make
    // the next key look like a scan code.
    if (ch == 0) return extended(0x03, out);
    if (ch == '\n' || ch == '\r') {
        out.push_back(kEnter);
        return KeyEffect::Bytes;
    }
    if (ch == 127 || ch == kBackspace) {
        out.push_back(kBackspace);
        return KeyEffect::Bytes;
    }
    if (ch >= 0 && ch < 0x80) {
        out.push_back(static_cast<std::uint8_t>(ch));
        return KeyEffect::Bytes;
    }
    // A typed '?' has already left through the ASCII branch, so here it can only mean that there
    // is no match.
    const std::uint8_t code = cp437FromUnicode(static_cast<char32_t>(ch));
    if (code == '?') return KeyEffect::Nothing;  // nothing the PC keyboard could type
    out.push_back(code);
    return KeyEffect::Bytes;
}

BurstEffects biosKeysOfBurst(const std::vector<TerminalKey>& burst, std::deque<std::uint8_t>& out) {
    BurstEffects effects;
    for (std::size_t i = 0; i < burst.size(); ++i) {
        TerminalKey key = burst[i];
        const bool esc = !key.isKeyCode && key.value == 27;
        // The ++i uses up the character too, so it is not typed a second time. Esc, Esc, x gives a
        // lone 27, then Alt+X as 0, 0x2D.
        if (esc && i + 1 < burst.size() && !burst[i + 1].isKeyCode && burst[i + 1].value != 27)
            key = {false, burst[++i].value, true};
        // Keys behind a Break or Suspend are still converted; the flags do not tell where in the
        // burst they came.
        switch (biosKeys(key, out)) {
            case KeyEffect::Break: effects.breakRequested = true; break;
            case KeyEffect::Suspend: effects.suspend = true; break;
            default: break;
        }
    }
    return effects;
}

}  // namespace platform
