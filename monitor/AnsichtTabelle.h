// The monitor's views, one row each: the hex view, the set-message view and
// the protocol view in each of its framings.
//
// Principles of operation: a row names a view's entry points: what a
// received byte does, the idle check run every turn after it, and what the
// end of the program shows of what is open; `Waehlen` sets the framing's own
// options when the row becomes the decoding view. The hex view is shown
// while `Einstellungen.Dekodieren` is off (the setup's D field), the
// decoding view `DekodierAnsicht` while it is on: the set-message view
// unless the command line chose a protocol framing with --protocol[=NAME].
// Switching D changes no view's state: each view goes on where it was left.
//
// A new view or framing is a file of its own with these entry points and
// one row here; the command line offers every row with a `Protokollwahl`.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct Ansicht {
    const char* Name;                    // what the view is called
    const char* Protokollwahl;           // chosen by --protocol=<this>; null: not offered there
    void (*Waehlen)();                   // it becomes the decoding view
    void (*Zeichen)(std::uint8_t Byte);  // one received byte
    void (*Leerlauf)();                  // every turn, right after the byte or none
    void (*Ende)();                      // the program ends: what is open is shown
};

constexpr int AnsichtAnzahl = 4;
extern const Ansicht AnsichtTabelle[AnsichtAnzahl];
extern const Ansicht& HexAnsicht;         // shown while decoding is off
extern const Ansicht& SetMessageAnsicht;  // the decoding view by default
extern const Ansicht* DekodierAnsicht;    // shown while decoding is on

void AnsichtWaehlen(const Ansicht& Zeile);
// The row shown now, by `Einstellungen.Dekodieren`.
const Ansicht& GezeigteAnsicht();
// The `Nummer`-th row (from 1) with a `Protokollwahl`, as the command line
// numbers them; null when there is none.
const Ansicht* Protokollrahmen(int Nummer);
// The names of those rows, in that order: what --protocol= offers.
std::vector<std::string_view> Protokollwahlen();
