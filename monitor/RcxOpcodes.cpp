/*
 * Turns RCX opcodes and their bytes into English for requests, replies and program listings. One
 * constant table gives each opcode its name, its use, its argument fields, the length of its reply
 * and how that reply reads. A caller first looks up a row, by OpcodeSuchen for a request or
 * BefehlSuchen for a command in a program, and hands it to the text functions. These walk the
 * row's fields in order, each field formatting its own bytes and moving on by its own length.
 * Nothing here keeps state between calls, so the functions can run in any order once the row is
 * found.
 */
#include "monitor/RcxOpcodes.h"

#include <cstdio>
#include <cstdlib>

#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"

// A kind of argument field: its bytes and how they read.
struct Feldart {
    // The bytes the field takes in the line. Felderlesen steps by it and Datenlaenge adds it up,
    // so a wrong value shifts every later field of the command.
    std::uint8_t Laenge;
    // A plain function pointer, so the lambdas in F must not capture anything. An empty result
    // means the field has nothing to say and gets no comma.
    std::string (*Text)(const std::uint8_t* d, int Laenge, int Adresse);
    bool Sprung = false;  // a branch target: read first in a listing
};

namespace {
// The bit in which the two forms of a request differ: 0x25 and 0x2D are both Start task download
// once it is cleared.
constexpr std::uint8_t Umschaltbit = 0x08;

// A row of the table. The opcode stands apart from the entry because the lookups hand out a
// pointer to the entry alone; the table is static, so that pointer stays valid and nobody frees
// it.
struct Zeile {
    std::uint8_t Opcode;
    OpcodeEintrag Eintrag;
};

using E = Ergebnis;

// The position is the code. The count 5 is written out again where Benannt is called, in SensorTyp
// and in Wertlesen, so all three change together.
const char* const Sensortypen[] = {"raw", "touch", "temperature", "light", "rotation"};
// Indexed without a check by the top three bits of a byte, so there must be exactly eight names.
const char* const Sensormodi[] = {"raw",     "boolean", "edge count", "pulse count",
                                  "percent", "Celsius", "Fahrenheit", "angle"};
// The count 6 is repeated in the field Klang.
const char* const Klaenge[] = {"click",        "double beep", "downward sweep",
                               "upward sweep", "low buzz",    "fast upward sweep"};
// The count 8 is repeated in the field Anzeige.
const char* const Anzeigen[] = {"watch",    "sensor 1", "sensor 2", "sensor 3",
                                "output A", "output B", "output C", "user value"};
// The "type N" entries hold places so that the later names keep their codes, such as 14 for
// "message received". The count 17 is repeated in the field Ereignistyp.
const char* const Ereignistypen[] = {
    "pressed", "released", "pulse", "edge",         "type 4",  "type 5",           "type 6",  "fast change", "low",
    "normal",  "high",     "click", "double click", "type 13", "message received", "type 15", "disabled"};
// Indexed by the top two bits of a comparison's first byte, so four names cover every case.
const char* const Relationen[] = {"<=", ">=", "!=", "=="};
// One name for each bit of the mask, lowest bit first; RessourcenText reads all eight.
const char* const Betriebsmittel[] = {"output A", "output B", "sound",  "output C",
                                      "user 1",   "user 2",   "user 3", "user 4"};

// The short as a signed number: FFFF reads as -1, not 65535.
int KurzVorzeichen(const std::uint8_t* d) { return static_cast<std::int16_t>(RcxKurz(d)); }

std::string Bytes(int n) { return Mehrzahl(n, "byte", "bytes"); }

// The name for a code, or `Sonst` and the number when the code lies outside the table: sensor type
// 7 reads "type 7". `Anzahl` must not exceed the size of `Namen`, since it is the only bound.
std::string Benannt(int Wert, const char* const* Namen, int Anzahl, const char* Sonst) {
    return Wert >= 0 && Wert < Anzahl ? Namen[Wert] : std::string(Sonst) + " " + Zahl(Wert);
}

// Outputs 0..2 read as the letters on the brick, inputs 0..2 as 1..3.
std::string Ausgang(int n) { return n >= 0 && n < 3 ? std::string(1, static_cast<char>('A' + n)) : Zahl(n); }
std::string Eingang(int n) { return Zahl(n + 1); }

// A source (the "source" byte) with its argument.
std::string Quelle(std::uint8_t Typ, int a) {
    const std::string n = Zahl(a);
    switch (Typ) {
        case 0: return "variable " + n;
        case 1: return "timer " + n;
        case 2: return "constant " + n;
        case 3: return "motor status " + Ausgang(a);
        case 4: return "random up to " + n;
        case 5: return "tacho count " + n;
        case 6: return "tacho speed " + n;
        case 7: return "motor current " + n;
        // The sources that exist only once ignore their argument byte.
        case 8: return "program number";
        case 9: return "sensor " + Eingang(a) + " value";
        case 10: return "sensor " + Eingang(a) + " type";
        case 11: return "sensor " + Eingang(a) + " mode";
        case 12: return "sensor " + Eingang(a) + " raw";
        case 13: return "sensor " + Eingang(a) + " boolean";
        case 14: return "watch";
        case 15: return "message";
        case 16: return "AGC";
        case 17: return "global motor status " + Ausgang(a);
        case 21: return "counter " + n;
        case 23: return "task " + n + " events";
        case 24: return "event feedback";
        case 25: return "event " + n + " state";
        case 26: return "fast timer " + n;
        case 27: return "event " + n + " click counter";
        case 28: return "event " + n + " upper threshold";
        case 29: return "event " + n + " lower threshold";
        case 30: return "event " + n + " hysteresis";
        case 31: return "event " + n + " duration";
        case 32: return "task ID";
        case 33:
            return a < 16    ? "UART buffer byte " + n
                   : a == 16 ? "UART packet format"
                   : a == 17 ? "UART comm settings"
                             : "UART setting " + n;
        case 34: return "battery level";
        case 35: return "firmware version";
        case 36: return "variable at variable " + n;
        case 37: return "datalog type at variable " + n;
        case 38: return "datalog entry " + n + " type";
        case 39: return "datalog value at variable " + n;
        case 40: return "datalog entry " + n + " value";
        case 41: return "datalog byte at variable " + n;
        case 42: return "datalog entry " + n + " byte";
        // Codes without a case above, such as 18 to 20 and 22, end here too; both numbers are
        // shown so that nothing is lost.
        default: return "other brick's source " + Zahl(Typ) + " " + n;  // Scout, Spybotics, CyberMaster
    }
}

// Bits 0 to 2 are outputs A to C, so 0x05 reads "A C". Higher bits are ignored.
std::string MotorenText(std::uint8_t Maske) {
    std::string Text;
    for (int i = 0; i < 3; ++i)
        if (Maske & (1 << i)) Text += std::string(Text.empty() ? "" : " ") + Ausgang(i);
    return Text.empty() ? "no motor" : Text;
}

// The low three bits choose the motors, the top two the word: 0x85 with the on/off words reads "A
// C on". The value 3 has no word, and `Worte` has no fourth entry, so it is shown as a mode with
// the whole byte in hex.
std::string SchalterText(std::uint8_t Code, const char* const Worte[3]) {
    const int Modus = Code >> 6;
    return MotorenText(Code & 0x07) + " " + (Modus < 3 ? Worte[Modus] : "mode " + HexZahl(Code, 2));
}

// Only the minute is padded: 9 and 5 read "9:05".
std::string UhrzeitText(int Stunde, int Minute) { return Zahl(Stunde) + ":" + (Minute < 10 ? "0" : "") + Zahl(Minute); }

// The top three bits are the mode, the low five the slope: 0xA3 is mode 5 and slope 3, "Celsius,
// slope 3".
std::string SensormodusText(std::uint8_t Code) {
    return std::string(Sensormodi[Code >> 5]) + ", slope " + Zahl(Code & 0x1F);
}

// Two bytes of buttons, one bit each, and several may be down at once: 02 08 reads "Program 1,
// Motor A fwd". No bit set is what a release looks like.
std::string KnoepfeText(const std::uint8_t* d) {
    static const char* const Erste[8] = {"Motor C rev", "Program 1", "Program 2", "Program 3",
                                         "Program 4",   "Program 5", "Stop",      "Sound"};
    static const char* const Zweite[8] = {"Message 1",   "Message 2",   "Message 3",   "Motor A fwd",
                                          "Motor B fwd", "Motor C fwd", "Motor A rev", "Motor B rev"};
    std::string Text;
    for (int i = 0; i < 8; ++i)
        if (d[0] & (1 << i)) Text += std::string(Text.empty() ? "" : ", ") + Erste[i];
    for (int i = 0; i < 8; ++i)
        if (d[1] & (1 << i)) Text += std::string(Text.empty() ? "" : ", ") + Zweite[i];
    return Text.empty() ? "all buttons released" : Text;
}

// The bits of a mask, by the names of what they stand for.
std::string Bitnamen(int Maske, int Bits, std::string (*Name)(int)) {
    // Lowest bit first. No bit set gives an empty string, which the callers replace with words of
    // their own.
    std::string Text;
    for (int i = 0; i < Bits; ++i)
        if (Maske & (1 << i)) Text.append(Text.empty() ? "" : " ").append(Name(i));
    return Text;
}

// Only a constant (source 2) holds the mask itself, one bit per event: 5 reads "events 0 2". With
// any other source the mask is known only when the program runs, so the source is named instead.
std::string EreignisseText(const std::uint8_t* d) {
    if (d[0] != 2) return "events from " + Quelle(d[0], KurzVorzeichen(d + 1));
    const std::string Welche = Bitnamen(RcxKurz(d + 1), 16, Zahl);
    return Welche.empty() ? "no events" : "events " + Welche;
}

// The lambda is there because Bitnamen wants a function that returns a std::string. 0x09 reads
// "output A output C".
std::string RessourcenText(std::uint8_t Maske) {
    const std::string Welche = Bitnamen(Maske, 8, [](int i) { return std::string(Betriebsmittel[i]); });
    return Welche.empty() ? "nothing" : Welche;
}

// Operand 1 (the source in the low bits of the first byte, the short
// argument) against operand 2 (the second byte, the byte argument). nqc
// compiles its if and while to branch when the relation holds.
std::string VergleichText(const std::uint8_t* d) {
    // 0x80 as the first byte splits into relation 2 and source 0; with the short 3, second source
    // 2 and last byte 10 this reads "if variable 3 != constant 10". The second operand has only
    // one unsigned byte, so it reaches from 0 to 255.
    return "if " + Quelle(d[0] & 0x3F, KurzVorzeichen(d + 2)) + " " + Relationen[d[0] >> 6] + " " + Quelle(d[1], d[4]);
}

// A branch offset counts from the address of its own first byte.
std::string Sprungziel(int Adresse, int Versatz) {
    // Without an address there is nothing to add to, so the bare offset is shown. An operand at 10
    // with offset 5 reads "to 15".
    return Adresse < 0 ? "offset " + Zahl(Versatz) : "to " + Zahl(Adresse + Versatz);
}

// `Laenge` must be at least 5: two bytes of index, two of length and the checksum. AnfrageText
// makes sure of that through the length of the field Block.
std::string BlockText(const std::uint8_t* d, int Laenge) {
    // Index, length, the data, and the block's own checksum last: the data
    // as far as a request's row holds them after "Request $45 Transfer
    // data: ", then " ..." after the last whole byte.
    constexpr std::size_t Platz = 52, Bis = Platz - 4;
    // The size printed is the one the block states; the loop below goes by the bytes that really
    // came, so the two may differ.
    const int Index = RcxKurz(d), Anzahl = RcxKurz(d + 2);
    std::string Text = "block " + Zahl(Index) + (Index == 0 ? " (last)" : "") + ", " + Bytes(Anzahl);
    // Exactly 5 bytes means a block without data, which gets no colon.
    if (Laenge > 5) Text += ":";
    // Starts behind index and length and stops before the checksum, the last byte.
    for (int i = 4; i < Laenge - 1; ++i) {
        Text += " " + HexZahl(d[i], 2);
        if (Text.size() <= Platz) continue;
        // Cuts at the last space at or before column 48, so that whole bytes remain and " ..."
        // still ends within 52. "block 1, 20 bytes:" is 18 characters; the twelfth byte makes it
        // 54, and the cut leaves ten bytes and the dots, 52 in all.
        return Text.substr(0, Text.rfind(' ', Bis)) + " ...";
    }
    return Text;
}

// The kinds of argument field, each its bytes and how it reads (`d` its
// bytes, `Laenge` the bytes the line holds from it on, `Adresse` where it
// starts in a program or -1).
namespace F {
// Three words for the modes 0 to 2; SchalterText handles mode 3 itself.
const char* const AnAus[3] = {"float", "off", "on"};
const char* const Richtungen[3] = {"reverse", "flip", "forward"};
// A byte that is skipped without a word. It must still be listed in a row, or the fields after it
// would read from the wrong place.
constexpr Feldart Leer{1, [](auto, auto, auto) -> std::string { return ""; }};
constexpr Feldart Motoren{1, [](auto d, auto, auto) -> std::string { return MotorenText(d[0]); }};
// Source 2 is a constant, so its argument is the power itself; other sources are named.
constexpr Feldart Leistung{2, [](auto d, auto, auto) -> std::string {
                               return d[0] == 2 ? "power " + Zahl(d[1]) : "power from " + Quelle(d[0], d[1]);
                           }};
// The argument is one unsigned byte here, but a signed short in QuelleW. The row must pick the one
// its command carries, or both the value and the length go wrong.
constexpr Feldart QuelleB{2, [](auto d, auto, auto) -> std::string { return Quelle(d[0], d[1]); }};
constexpr Feldart QuelleW{3, [](auto d, auto, auto) -> std::string { return Quelle(d[0], KurzVorzeichen(d + 1)); }};
constexpr Feldart Variable{1, [](auto d, auto, auto) -> std::string { return "variable " + Zahl(d[0]); }};
constexpr Feldart Schalter{1, [](auto d, auto, auto) -> std::string { return SchalterText(d[0], AnAus); }};
constexpr Feldart Richtung{1, [](auto d, auto, auto) -> std::string { return SchalterText(d[0], Richtungen); }};
constexpr Feldart Uhrzeit{2, [](auto d, auto, auto) -> std::string { return UhrzeitText(d[0], d[1]); }};
constexpr Feldart Frequenz{2, [](auto d, auto, auto) -> std::string { return Zahl(RcxKurz(d)) + " Hz"; }};
// The byte counts hundredths of a second: 50 reads "500 ms".
constexpr Feldart Dauer{1, [](auto d, auto, auto) -> std::string { return Zahl(d[0] * 10) + " ms"; }};
constexpr Feldart TaskB{1, [](auto d, auto, auto) -> std::string { return "task " + Zahl(d[0]); }};
// The same words as TaskB for a number two bytes wide, as the download start carries it; UnterB
// and UnterW differ in the same way.
constexpr Feldart TaskW{2, [](auto d, auto, auto) -> std::string { return "task " + Zahl(RcxKurz(d)); }};
constexpr Feldart UnterB{1, [](auto d, auto, auto) -> std::string { return "subroutine " + Zahl(d[0]); }};
constexpr Feldart UnterW{2, [](auto d, auto, auto) -> std::string { return "subroutine " + Zahl(RcxKurz(d)); }};
constexpr Feldart Laenge{2, [](auto d, auto, auto) -> std::string { return Bytes(RcxKurz(d)); }};
constexpr Feldart Reichweite{1, [](auto d, auto, auto) -> std::string {
                                 return d[0] == 0 ? "short range" : d[0] == 1 ? "long range" : "range " + Zahl(d[0]);
                             }};
constexpr Feldart Sensor{1, [](auto d, auto, auto) -> std::string { return "sensor " + Eingang(d[0]); }};
constexpr Feldart SensorTyp{1, [](auto d, auto, auto) -> std::string { return Benannt(d[0], Sensortypen, 5, "type"); }};
constexpr Feldart SensorModus{1, [](auto d, auto, auto) -> std::string { return SensormodusText(d[0]); }};
// As with the power, a constant is the display mode itself and gets its name, while another source
// is only named.
constexpr Feldart Anzeige{3, [](auto d, auto, auto) -> std::string {
                              return d[0] == 2 ? Benannt(RcxKurz(d + 1), Anzeigen, 8, "mode")
                                               : "from " + Quelle(d[0], RcxKurz(d + 1));
                          }};
// The short is read unsigned, so a long wait does not turn negative. The note on ticks is only
// added to a constant, where the number shown is the time itself.
constexpr Feldart Warten{3, [](auto d, auto, auto) -> std::string {
                             return Quelle(d[0], RcxKurz(d + 1)) + (d[0] == 2 ? " (10 ms ticks)" : "");
                         }};
constexpr Feldart Klang{1, [](auto d, auto, auto) -> std::string { return Benannt(d[0], Klaenge, 6, "sound"); }};
constexpr Feldart Eintraege{2, [](auto d, auto, auto) -> std::string { return Zahl(RcxKurz(d)) + " entries"; }};
// First entry and count, shown as first and last: 10 and 5 read "entries 10 to 14".
constexpr Feldart Bereich{4, [](auto d, auto, auto) -> std::string {
                              return "entries " + Zahl(RcxKurz(d)) + " to " + Zahl(RcxKurz(d) + RcxKurz(d + 2) - 1);
                          }};
constexpr Feldart Schluessel{5, [](auto d, auto, auto) -> std::string { return "key " + HexFolge(d, 5, 40); }};
constexpr Feldart Adresse{2, [](auto d, auto, auto) -> std::string { return "address " + HexZahl(RcxKurz(d), 4); }};
constexpr Feldart Pruefsumme{2, [](auto d, auto, auto) -> std::string { return "checksum " + HexZahl(RcxKurz(d), 4); }};
// Counted from 0 in the byte and from 1 in the words; Wertlesen adds the same 1 for a program
// number read back.
constexpr Feldart Programm{1, [](auto d, auto, auto) -> std::string { return "program " + Zahl(d[0] + 1); }};
constexpr Feldart Zeitgeber{1, [](auto d, auto, auto) -> std::string { return "timer " + Zahl(d[0]); }};
constexpr Feldart Abschaltung{
    1, [](auto d, auto, auto) -> std::string { return d[0] == 0 ? "never" : Zahl(d[0]) + " min"; }};
constexpr Feldart Knoepfe{2, [](auto d, auto, auto) -> std::string { return KnoepfeText(d); }};
constexpr Feldart Nachricht{
    1, [](auto d, auto, auto) -> std::string { return Zahl(d[0]) + " ($" + HexZahl(d[0], 2) + ")"; }};
constexpr Feldart Zaehler{1, [](auto d, auto, auto) -> std::string { return "counter " + Zahl(d[0]); }};
constexpr Feldart Ereignis{1, [](auto d, auto, auto) -> std::string { return "event " + Zahl(d[0]); }};
constexpr Feldart Ereignisse{3, [](auto d, auto, auto) -> std::string { return EreignisseText(d); }};
// How an event source is packed is not sure.
constexpr Feldart Ereignisquelle{1, [](auto d, auto, auto) -> std::string { return "source $" + HexZahl(d[0], 2); }};
constexpr Feldart Ereignistyp{
    1, [](auto d, auto, auto) -> std::string { return Benannt(d[0], Ereignistypen, 17, "type"); }};
constexpr Feldart Grenzen{3, [](auto d, auto, auto) -> std::string {
                              return "upper " + Zahl(d[0]) + ", lower " + Zahl(d[1]) + ", hysteresis " + Zahl(d[2]);
                          }};
constexpr Feldart Ziel{2, [](auto d, auto, auto) -> std::string { return Quelle(d[0], d[1]); }};
constexpr Feldart Anzahl{1, [](auto d, auto, auto) -> std::string { return Bytes(d[0]); }};
// Start and count in the bytes, first and last in the words: 4 and 3 read "4 to 6".
constexpr Feldart Uartbereich{2, [](auto d, auto, auto) -> std::string {
                                  return "UART buffer bytes " + Zahl(d[0]) + " to " + Zahl(d[0] + d[1] - 1);
                              }};
constexpr Feldart Prioritaet{1, [](auto d, auto, auto) -> std::string { return "priority " + Zahl(d[0]); }};
constexpr Feldart Stellen{1, [](auto d, auto, auto) -> std::string { return Zahl(d[0]) + " decimal places"; }};
constexpr Feldart Ressourcen{1, [](auto d, auto, auto) -> std::string { return RessourcenText(d[0]); }};
// The one field that uses `Laenge`, since its data varies in length. Its own 5 is therefore a
// minimum, not the size of the block.
constexpr Feldart Block{5, [](auto d, auto Laenge, auto) -> std::string { return BlockText(d, Laenge); }};
constexpr Feldart Vergleich{5, [](auto d, auto, auto) -> std::string { return VergleichText(d); }};
// Bit 7 is the sign and the other seven the distance, so 0x85 is 5 back. SprungKurz is as long but
// in two's complement, where 5 back is 0xFB; mixing them up gives wrong targets only for backward
// branches.
constexpr Feldart SprungNah{
    1,
    [](auto d, auto, auto Adresse) -> std::string { return Sprungziel(Adresse, d[0] & 0x80 ? -(d[0] & 0x7F) : d[0]); },
    true};
constexpr Feldart SprungKurz{
    1, [](auto d, auto, auto Adresse) -> std::string { return Sprungziel(Adresse, static_cast<std::int8_t>(d[0])); },
    true};
constexpr Feldart SprungFern{2,
                             [](auto d, auto, auto Adresse) -> std::string {
                                 // The first byte holds the sign in bit 7 and the low seven bits
                                 // of the distance, the second byte the rest: 85 01 is 5 + 128,
                                 // backwards, so -133.
                                 const int Weite = (d[0] & 0x7F) + 128 * d[1];
                                 return Sprungziel(Adresse, d[0] & 0x80 ? -Weite : Weite);
                             },
                             true};
constexpr Feldart SprungWort{
    2, [](auto d, auto, auto Adresse) -> std::string { return Sprungziel(Adresse, KurzVorzeichen(d)); }, true};
}  // namespace F

// Direct requests under the first toggle form; replies of -1 take their
// length from the request (AntwortLaenge).
const Zeile OpcodeTabelle[] = {
    {0x10, {"Alive", Direkt, {}, 0, E::Nichts}},
    {0x12, {"Get value", Direkt, {&F::QuelleB}, 2, E::Wert}},
    {0x13, {"Set motor power", Beides, {&F::Motoren, &F::Leistung}, 0, E::Nichts}},
    {0x14, {"Set variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x15, {"Get versions", Direkt, {&F::Schluessel}, 8, E::Versionen}},
    {0x20, {"Get memory map", Direkt, {}, 188, E::Speicherkarte}},
    {0x21, {"Set motor on/off", Beides, {&F::Schalter}, 0, E::Nichts}},
    {0x22, {"Set time", Beides, {&F::Uhrzeit}, 0, E::Nichts}},
    {0x23, {"Play tone", Beides, {&F::Frequenz, &F::Dauer}, 0, E::Nichts}},
    {0x24, {"Add to variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x25, {"Start task download", Direkt, {&F::Leer, &F::TaskW, &F::Laenge}, 1, E::Status}},
    {0x30, {"Get battery power", Direkt, {}, 2, E::Batterie}},
    {0x31, {"Set transmitter range", Beides, {&F::Reichweite}, 0, E::Nichts}},
    {0x32, {"Set sensor type", Beides, {&F::Sensor, &F::SensorTyp}, 0, E::Nichts}},
    {0x33, {"Set display", Beides, {&F::Anzeige}, 0, E::Nichts}},
    {0x34, {"Subtract from variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x35, {"Start subroutine download", Direkt, {&F::Leer, &F::UnterW, &F::Laenge}, 1, E::Status}},
    {0x40, {"Delete all tasks", Direkt, {}, 0, E::Nichts}},
    {0x42, {"Set sensor mode", Beides, {&F::Sensor, &F::SensorModus}, 0, E::Nichts}},
    {0x43, {"Wait", Beides, {&F::Warten}, 0, E::Nichts}},
    {0x44, {"Divide variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x45, {"Transfer data", Direkt, {&F::Block}, 1, E::Status}},
    {0x50, {"Stop all tasks", Beides, {}, 0, E::Nichts}},
    {0x51, {"Play sound", Beides, {&F::Klang}, 0, E::Nichts}},
    {0x52, {"Set datalog size", Beides, {&F::Eintraege}, 0, E::Nichts}},
    {0x54, {"Multiply variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x60, {"Power off", Beides, {}, 0, E::Nichts}},
    {0x61, {"Delete task", Direkt, {&F::TaskB}, 0, E::Nichts}},
    {0x62, {"Datalog next", Beides, {&F::QuelleB}, 0, E::Nichts}},
    {0x64, {"Sign variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x65, {"Delete firmware", Direkt, {&F::Schluessel}, 0, E::Nichts}},
    {0x70, {"Delete all subroutines", Direkt, {}, 0, E::Nichts}},
    {0x71, {"Start task", Beides, {&F::TaskB}, 0, E::Nichts}},
    {0x74, {"Absolute value", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x75, {"Start firmware download", Direkt, {&F::Adresse, &F::Pruefsumme, &F::Leer}, 1, E::Status}},
    {0x81, {"Stop task", Beides, {&F::TaskB}, 0, E::Nichts}},
    {0x84, {"AND variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0x90, {"Clear message", Beides, {}, 0, E::Nichts}},
    {0x91, {"Set program number", Beides, {&F::Programm}, 0, E::Nichts}},
    {0x94, {"OR variable", Beides, {&F::Variable, &F::QuelleW}, 0, E::Nichts}},
    {0xA1, {"Clear timer", Beides, {&F::Zeitgeber}, 0, E::Nichts}},
    {0xA4, {"Upload datalog", Direkt, {&F::Bereich}, LaengeAusAnfrage, E::Protokoll}},
    {0xA5, {"Unlock firmware", Direkt, {&F::Schluessel}, 25, E::Text}},
    {0xB1, {"Set power-down delay", Beides, {&F::Abschaltung}, 0, E::Nichts}},
    {0xC1, {"Delete subroutine", Direkt, {&F::UnterB}, 0, E::Nichts}},
    {0xD1, {"Clear sensor value", Beides, {&F::Sensor}, 0, E::Nichts}},
    {0xD2, {"Remote", Direkt, {&F::Knoepfe}, OhneAntwort, E::Nichts}},
    {0xE1, {"Set motor direction", Beides, {&F::Richtung}, 0, E::Nichts}},
    {0xF7, {"Set message", Beides, {&F::Nachricht}, OhneAntwort, E::Nichts}},
    // Added by the RCX 2.0 firmware.
    {0x02, {"Play tone from variable", Beides, {&F::Variable, &F::Dauer}, 0, E::Nichts}},
    {0x03, {"Trigger events", Beides, {&F::Ereignisse}, 0, E::Nichts}},
    {0x04, {"Calibrate event", Beides, {&F::Ereignis, &F::Grenzen}, 0, E::Nichts}},
    {0x05, {"Set source value", Beides, {&F::Ziel, &F::QuelleW}, 0, E::Nichts}},
    {0x06, {"Clear all events", Beides, {}, 0, E::Nichts}},
    {0x63, {"Poll memory", Direkt, {&F::Adresse, &F::Anzahl}, LaengeAusAnfrage, E::Bytes}},
    {0x67, {"Set global output mode", Beides, {&F::Schalter}, 0, E::Nichts}},
    {0x77, {"Set global direction", Beides, {&F::Richtung}, 0, E::Nichts}},
    {0x80, {"Clear sound", Beides, {}, 0, E::Nichts}},
    {0x93, {"Set event", Beides, {&F::Ereignis, &F::Ereignisquelle, &F::Ereignistyp}, 0, E::Nichts}},
    {0x97, {"Increment counter", Beides, {&F::Zaehler}, 0, E::Nichts}},
    {0xA3, {"Set maximum power", Beides, {&F::Motoren, &F::Leistung}, 0, E::Nichts}},
    {0xA7, {"Decrement counter", Beides, {&F::Zaehler}, 0, E::Nichts}},
    {0xB7, {"Clear counter", Beides, {&F::Zaehler}, 0, E::Nichts}},
    {0xC2, {"Send UART data", Beides, {&F::Uartbereich}, 0, E::Nichts}},
    {0xD0, {"Mute sound", Beides, {}, 0, E::Nichts}},
    {0xD7, {"Set task priority", Beides, {&F::Prioritaet}, 0, E::Nichts}},
    {0xE0, {"Unmute sound", Beides, {}, 0, E::Nichts}},
    {0xE5, {"Set user display", Beides, {&F::Leer, &F::Stellen, &F::QuelleW}, 0, E::Nichts}},
    // Only in programs, RCX 1.0.
    {0x17, {"Call subroutine", ImProgramm, {&F::UnterB}, OhneAntwort, E::Nichts}},
    {0x27, {"Branch always", ImProgramm, {&F::SprungNah}, OhneAntwort, E::Nichts}},
    {0x37, {"Decrement loop counter", ImProgramm, {&F::SprungKurz}, OhneAntwort, E::Nichts}},
    {0x72, {"Branch always", ImProgramm, {&F::SprungFern}, OhneAntwort, E::Nichts}},
    {0x82, {"Set loop counter", ImProgramm, {&F::QuelleB}, OhneAntwort, E::Nichts}},
    {0x85, {"Branch", ImProgramm, {&F::Vergleich, &F::SprungKurz}, OhneAntwort, E::Nichts}},
    {0x92, {"Decrement loop counter", ImProgramm, {&F::SprungWort}, OhneAntwort, E::Nichts}},
    {0x95, {"Branch", ImProgramm, {&F::Vergleich, &F::SprungWort}, OhneAntwort, E::Nichts}},
    {0xB2, {"Send message", ImProgramm, {&F::QuelleB}, OhneAntwort, E::Nichts}},
    {0xF6, {"Return from subroutine", ImProgramm, {}, OhneAntwort, E::Nichts}},
    // Only in programs, RCX 2.0.
    {0x73, {"Enter access control", ImProgramm, {&F::Ressourcen, &F::SprungFern}, OhneAntwort, E::Nichts}},
    {0xA0, {"Leave access control", ImProgramm, {}, OhneAntwort, E::Nichts}},
    {0xB4, {"Start event monitoring", ImProgramm, {&F::Ereignisse, &F::SprungKurz}, OhneAntwort, E::Nichts}},
    {0xB5, {"Start event monitoring", ImProgramm, {&F::Ereignisse, &F::SprungFern}, OhneAntwort, E::Nichts}},
    {0xB0, {"Leave event monitoring", ImProgramm, {}, OhneAntwort, E::Nichts}},
    {0xF2, {"Decrement, branch if negative", ImProgramm, {&F::Variable, &F::SprungKurz}, OhneAntwort, E::Nichts}},
    {0xF3, {"Decrement, branch if negative", ImProgramm, {&F::Variable, &F::SprungFern}, OhneAntwort, E::Nichts}},
};

// The words of all fields; a branch target comes first, since it is what a
// reader of a listing follows. `Adresse`: where the fields start in a
// program, or -1.
std::string Felderlesen(const OpcodeEintrag& e, const std::uint8_t* d, int Laenge, int Adresse) {
    // Branch targets and the other words are gathered apart, so that the target can come first
    // although its bytes often come last.
    std::string Ziele, Rest;
    int k = 0;
    // The list ends at a null pointer; a row without fields gives an empty text.
    for (const Feldart* const* f = e.Felder; *f; ++f) {
        // Each field gets the address of its own first byte, which branch offsets count from. In a
        // Branch whose arguments start at 101, the comparison takes 5 bytes, the offset lies at
        // 106, and an offset of 4 reads "to 110".
        const std::string Text = (*f)->Text(d + k, Laenge - k, Adresse < 0 ? -1 : Adresse + k);
        std::string& Teil = (*f)->Sprung ? Ziele : Rest;
        if (!Text.empty()) Teil += (Teil.empty() ? "" : ", ") + Text;
        // Moves on even when the field said nothing, so that Leer keeps its place.
        k += (*f)->Laenge;
    }
    return Ziele.empty() ? Rest : Rest.empty() ? Ziele : Ziele + ", " + Rest;
}

// The reply's status byte in words; 0 is ok whatever the request was.
std::string Status(std::uint8_t AnfrageOpcode, std::uint8_t Wert) {
    if (Wert == 0) return "ok";
    // Clears the toggle bit so that both forms of a download start get the words below.
    const std::uint8_t Basis = AnfrageOpcode & ~Umschaltbit;
    if (Basis == 0x25 || Basis == 0x35) {
        if (Wert == 1) return "not enough memory";
        if (Wert == 2) return "number out of range";
    }
    return "status " + HexZahl(Wert, 2);  // what the other codes mean is not sure
}

std::string Volt(int Millivolt) {
    char Text[32];
    // Cuts to hundredths without rounding: 9059 reads "9.05 V". The remainder is padded to two
    // digits, so 54 mV become "05", not "5".
    std::snprintf(Text, sizeof Text, "%d.%02d V", Millivolt / 1000, Millivolt % 1000 / 10);
    return Text;
}

// A value with one or two decimals: timers count tenths, fast timers hundredths.
std::string Sekunden(int Wert, int Teile) {
    char Text[32];
    // The digits must match `Teile`: the remainder is padded with zeros to this width, so 5
    // hundredths read "0.05 s" and not "0.5 s".
    const int Stellen = Teile == 10 ? 1 : 2;
    // The sign is printed on its own, since -5 / 10 is 0 and would lose it: -5 tenths read "-0.5
    // s".
    std::snprintf(Text, sizeof Text, "%s%d.%0*d s", Wert < 0 ? "-" : "", std::abs(Wert) / Teile, Stellen,
                  std::abs(Wert) % Teile);
    return Text;
}

// A value read from a source, in the source's own terms.
std::string Wertlesen(std::uint8_t Typ, int Wert) {
    // `Typ` has the same codes as in Quelle, so a new source with a unit of its own needs a case
    // in both.
    switch (Typ) {
        case 1: return Sekunden(Wert, 10);
        case 26: return Sekunden(Wert, 100);
        case 3:
        case 17: return Zahl(Wert) + " ($" + HexZahl(Wert & 0xFF, 2) + ")";  // a packed status byte
        case 8: return "program " + Zahl(Wert + 1);
        case 10: return Benannt(Wert, Sensortypen, 5, "type");
        // The check comes before the cast, which would otherwise cut a larger or negative value to
        // a byte and show a mode that was never sent.
        case 11: return Wert >= 0 && Wert < 256 ? SensormodusText(static_cast<std::uint8_t>(Wert)) : Zahl(Wert);
        // The watch counts minutes: 605 reads "10:05". A negative value is no time of day and
        // stays a number.
        case 14: return Wert >= 0 ? UhrzeitText(Wert / 60, Wert % 60) : Zahl(Wert);
        // The value arrives as a signed short; the mask undoes the sign, so that the voltage does
        // not come out negative.
        case 34: return Volt(Wert & 0xFFFF);
        default: return Zahl(Wert);
    }
}

// Needs 8 bytes, which AntwortText checks: the ROM's version, then the firmware's, each two shorts
// joined by a dot.
std::string Versionen(const std::uint8_t* d) {
    const auto Version = [](const std::uint8_t* v) {
        return Zahl(KurzHochZuerst(v)) + "." + Zahl(KurzHochZuerst(v + 2));
    };
    // A firmware version of 0.0 counts as no firmware loaded.
    const bool Firmware = KurzHochZuerst(d + 4) || KurzHochZuerst(d + 6);
    return "ROM " + Version(d) + ", firmware " + (Firmware ? Version(d + 4) : "none");
}
}  // namespace

// The row of a direct request, or null if there is none. The toggle bit is ignored, so 0x18 finds
// Alive at 0x10; rows used only in programs are passed over.
const OpcodeEintrag* OpcodeSuchen(std::uint8_t Opcode) {
    const std::uint8_t Basis = Opcode & ~Umschaltbit;
    for (const Zeile& z : OpcodeTabelle) {
        if (!(z.Eintrag.Gebrauch & Direkt)) continue;
        // Remote and Set message are used in their one form only.
        const bool EineForm = z.Opcode == RcxFernbedienung || z.Opcode == RcxSetMessage;
        // For the two opcodes with one form the whole byte must match, so 0xFF is not taken for
        // Set message, 0xF7.
        if (EineForm ? z.Opcode == Opcode : z.Opcode == Basis) return &z.Eintrag;
    }
    return nullptr;
}

// The row of a command inside a program, or null. Here the opcode must match exactly: the toggle
// bit is not cleared, since it belongs to the exchange of requests.
const OpcodeEintrag* BefehlSuchen(std::uint8_t Opcode) {
    for (const Zeile& z : OpcodeTabelle)
        if (z.Opcode == Opcode && z.Eintrag.Gebrauch & ImProgramm) return &z.Eintrag;
    return nullptr;
}

// The argument bytes without the opcode: 1 + 2 + 2 = 5 for Start task download. For Transfer data
// it is only the least a block can have.
int Datenlaenge(const OpcodeEintrag& Eintrag) {
    int n = 0;
    for (const Feldart* const* f = Eintrag.Felder; *f; ++f) n += (*f)->Laenge;
    return n;
}

// The low three bits of an opcode give its argument bytes, with 6 and 7 standing for 0 and 1: 0x25
// has 5, 0xF7 has 1. The toggle bit lies outside the mask, so both forms give the same.
int Laengenregel(std::uint8_t Opcode) {
    const int n = Opcode & 0x07;
    return n < 6 ? n : n - 6;
}

// The table comes first; the rule on the opcode's bits serves only opcodes without a row.
int Anfragedaten(std::uint8_t Opcode) {
    const OpcodeEintrag* e = OpcodeSuchen(Opcode);
    return e ? Datenlaenge(*e) : Laengenregel(Opcode);
}

// The data bytes to expect in the reply, KeineAntwort if none comes, or Unbestimmt if the request
// is too short to tell.
int AntwortLaenge(std::uint8_t Opcode, const std::uint8_t* Anfrage, int AnfrageLaenge) {
    const OpcodeEintrag* e = OpcodeSuchen(Opcode);
    if (!e) return 0;  // a command the table does not know: a bare reply
    // Must come before the test for a fixed length, so that this marker is never taken for one or
    // for a length drawn from the request.
    if (e->Antwort == OhneAntwort) return KeineAntwort;
    if (e->Antwort >= 0) return e->Antwort;
    // Only rows marked LaengeAusAnfrage get this far. The count follows the two address bytes.
    if (e->Resultat == Ergebnis::Bytes) return AnfrageLaenge >= 3 ? Anfrage[2] : Unbestimmt;  // Poll memory: the count
    // The count follows the two bytes of the first index, so 10 entries make 30 bytes. Another row
    // marked LaengeAusAnfrage would land here too, unless its result is Bytes, and needs a case of
    // its own.
    return AnfrageLaenge >= 4 ? 3 * RcxKurz(Anfrage + 2) : Unbestimmt;  // Upload datalog: 3 a entry
}

std::string AnfrageText(const OpcodeEintrag& Eintrag, const std::uint8_t* Daten, int Laenge) {
    // The fields read their bytes without checking, so a request that is too short must not reach
    // them and is shown in hex.
    if (Laenge < Datenlaenge(Eintrag)) return HexFolge(Daten, Laenge, 40);
    return Felderlesen(Eintrag, Daten, Laenge, -1);
}

// Checks no length: the caller must have Datenlaenge bytes at `Daten`. `Adresse` is that of the
// first argument, the byte after the opcode, or branch targets come out wrong.
std::string BefehlText(const OpcodeEintrag& Eintrag, const std::uint8_t* Daten, int Adresse) {
    return Felderlesen(Eintrag, Daten, Datenlaenge(Eintrag), Adresse);
}

std::string AntwortText(const OpcodeEintrag& Eintrag, std::uint8_t AnfrageOpcode, const std::uint8_t* Anfrage,
                        int AnfrageLaenge, const std::uint8_t* d, int n) {
    // A reply without data only confirms the request.
    if (n == 0) return "ok";
    // Where a case tests the length and it does not fit, it breaks out to the hex line at the end,
    // so that odd replies stay visible.
    switch (Eintrag.Resultat) {
        case E::Wert:
            if (n != 2) break;
            // Without the request's source and argument the value has no unit, so only the number
            // is given.
            if (AnfrageLaenge < 2) return "value " + Zahl(KurzVorzeichen(d));
            // The request says what was asked, so its source names the value and chooses the unit:
            // source 1, argument 0 and the value 123 read "timer 0 = 12.3 s".
            return Quelle(Anfrage[0], Anfrage[1]) + " = " + Wertlesen(Anfrage[0], KurzVorzeichen(d));
        case E::Versionen:
            if (n == 8) return Versionen(d);
            break;
        case E::Speicherkarte: return "memory map, " + Bytes(n);
        case E::Status:
            if (n == 1) return Status(AnfrageOpcode, d[0]);
            break;
        case E::Batterie:
            if (n == 2) return "battery " + Volt(RcxKurz(d));
            break;
        // Three bytes an entry. The last index comes from the bytes that arrived, not from the
        // count requested: 30 bytes from entry 5 on read "entries 5 to 14".
        case E::Protokoll:
            // The entries follow, a line each (RcxLaden.h).
            if (AnfrageLaenge >= 4)
                return "entries " + Zahl(RcxKurz(Anfrage)) + " to " + Zahl(RcxKurz(Anfrage) + n / 3 - 1);
            return Zahl(n / 3) + " entries";
        case E::Text: {
            std::string Text = "\"";
            // Bytes outside printable ASCII become dots, so that a line break or control character
            // cannot split the line.
            for (int i = 0; i < n; ++i) Text += d[i] >= 0x20 && d[i] < 0x7F ? static_cast<char>(d[i]) : '.';
            return Text + "\"";
        }
        // Poll memory, and any data behind a request that expects none, is shown as hex.
        default: break;
    }
    return Bytes(n) + ": " + HexFolge(d, n, 40);
}

// One datalog entry in words. 0x41 is class 2 and index 1, which reads as sensor 2, since inputs
// count from 1.
std::string Protokolleintrag(std::uint8_t Typ, int Wert) {
    // The type is (class << 5) | index: variable, timer, sensor, watch.
    const int Index = Typ & 0x1F;
    switch (Typ >> 5) {
        case 0: return "variable " + Zahl(Index) + " = " + Zahl(Wert);
        case 1:
            // An index beyond the timers there are is not guessed at; like the other classes
            // checked below, it falls through to the bare type.
            if (Index < 4) return "timer " + Zahl(Index) + " = " + Zahl(Wert);
            break;
        case 2:
            if (Index < 3) return "sensor " + Eingang(Index) + " = " + Zahl(Wert);
            break;
        case 4:
            // 14 is the watch in Wertlesen, so the minutes read as a time of day.
            if (Index == 0) return "watch = " + Wertlesen(14, Wert);
            break;
        default: break;
    }
    // Keeps the whole type byte in hex, so that an entry of an unknown kind can still be told
    // apart.
    return "type $" + HexZahl(Typ, 2) + " = " + Zahl(Wert);
}
