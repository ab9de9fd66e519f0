// The lines of the protocol view.
//
// Principles of operation: every framing of the protocol view shows what it
// found through `ProtokollZeile`: one line in the colour of its kind; on the
// screen a line longer than the row goes on in the next rows, indented, and
// in plain output and the log it is one line, whole. Bytes
// that no framing claims are noise: `Rauscht` collects them, and
// `RauschenZeigen` ends the run in one "Noise" line (a framing calls it when
// a packet begins; the pause rule and the end call it when the line is
// quiet), named where a tool sends it on purpose (a keep-alive, a tower
// wake-up). So every received byte ends up in exactly one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class Zeilenart : std::uint8_t {
    Anfrage,          // a request, light cyan
    Antwort,          // a reply, yellow
    Beschaedigt,      // a packet that fails a test, light red
    Rauschen,         // bytes outside any packet, dark grey
    Zusammenfassung,  // what a download or upload carried, as a whole, white
    Inhalt,           // one row of it (an instruction, a datalog entry), light grey
};

constexpr std::size_t Zeilenbreite = 79;  // one row of the output window, as a line's words are fitted

// Runs of bytes outside any packet that a PC tool sends on purpose, named
// for what they are: a lone FF keeps a serial tower awake (dll and nqc send
// it before a packet after a quiet while), 10 FE 10 FE wakes the tower
// before the first packet (firmdl3 and dll, after their FF). Any other run
// is noise.
struct BenanntesRauschen {
    const char* Name;
    std::uint8_t Bytes[5];
    int Anzahl;
};
constexpr int BenanntesRauschenAnzahl = 3;
extern const BenanntesRauschen RauschNamen[BenanntesRauschenAnzahl];
// "Keep-alive", "Tower wake-up" or "Noise".
const char* RauschName(const std::uint8_t* Bytes, int Anzahl);

// What the line being given out names beside its words, for a reader of
// the lines that types their parts (the Wireshark plugin's fields): the
// framing that shows a packet sets it just before the packet's line, and
// every line clears it once given out.
struct Zeilenbezug {
    Zeilenart Art;
    bool Paket;            // a packet with an opcode: the fields below hold
    bool SetMessage;       // the set-message framing's line of it
    std::uint8_t Opcode;   // its own
    std::uint8_t Anfrage;  // the request's it is named for (a reply's), else its own
    const std::uint8_t* Daten;
    int Anzahl;
};
extern Zeilenbezug Gezeigt;
// The packet that the next line names.
void PaketBezug(std::uint8_t Opcode, std::uint8_t Anfrage, const std::uint8_t* Daten, int Anzahl);
// A line in the view's words, already on the screen, given out beside it.
void ZeileAusgeben(Zeilenart Art, const std::string& Text);

void ProtokollZeile(Zeilenart Art, std::string Text);
void Rauscht(std::uint8_t Zeichen);
void RauschenZeigen();
void RauschenVerwerfen();
// Whether noise waits for its line.
bool RauschenGesammelt();

// A count with its noun: "1 byte", "2 bytes".
std::string Mehrzahl(int Anzahl, const char* Eins, const char* Mehrere);
// Bytes as hex, blank-separated, in at most `Hoechstens` characters: those
// that fit and "... (N bytes)" when not all do.
std::string HexFolge(const std::uint8_t* Bytes, int Anzahl, std::size_t Hoechstens);
