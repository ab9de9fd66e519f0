// The RCX opcodes: one table of every command and bytecode instruction with
// its argument fields; lengths come from the fields, and the words of the
// protocol view's lines and of program listings are read from them.
//
// Principles of operation: `OpcodeTabelle` holds one row per opcode: its
// name, where it is used (a direct request, an instruction of a downloaded
// program, or both), its argument fields in wire order, and what its reply
// carries. A direct request's two toggle forms share the row of the first;
// an instruction is looked up by its exact byte. Each kind of field
// (`Feldart`) is one row of its length and its way of being read: a source
// with its argument reads "sensor 1 value", a motor mask "A C", a branch
// offset the address it leads to. A request's data length is the sum of its fields' (a transfer-data
// block adds the length in its own data), a reply's comes from the row of
// the request it answers, and a reply's value reads in the light of that
// request ("sensor 1 value = 900"). What the facts leave uncertain is shown
// as hex or as a plain number.
#pragma once

#include <cstdint>
#include <string>

// A kind of argument field: its length and how it reads, one row each
// (RcxOpcodes.cpp).
struct Feldart;

// What a reply carries.
enum class Ergebnis : std::uint8_t { Nichts, Wert, Versionen, Speicherkarte, Status, Batterie, Bytes, Protokoll, Text };

// Where an opcode is used.
constexpr std::uint8_t Direkt = 1, ImProgramm = 2, Beides = 3;

// An entry's reply that is not a number of data bytes.
constexpr std::int16_t OhneAntwort = -1;       // none at all
constexpr std::int16_t LaengeAusAnfrage = -2;  // by the request's data, as its `Resultat` counts them

struct OpcodeEintrag {
    const char* Name;
    std::uint8_t Gebrauch;     // Direkt, ImProgramm or Beides
    const Feldart* Felder[7];  // the arguments in wire order, null after the last
    std::int16_t Antwort;      // data bytes of the reply, OhneAntwort or LaengeAusAnfrage
    Ergebnis Resultat;
};

// The entry of a direct request's opcode (either toggle form), or null.
const OpcodeEintrag* OpcodeSuchen(std::uint8_t Opcode);
// The entry of a program's instruction byte, or null.
const OpcodeEintrag* BefehlSuchen(std::uint8_t Opcode);
// The data bytes of a request or instruction by its fields (a transfer-data
// block: at least).
int Datenlaenge(const OpcodeEintrag& Eintrag);
// The data bytes of a request by the protocol's length rule alone, from the
// opcode's low three bits: 0 to 5 that many, 6 none, 7 one.
int Laengenregel(std::uint8_t Opcode);
// The data bytes of a direct request: by its entry's fields, or for an
// opcode the table does not know by the length rule.
int Anfragedaten(std::uint8_t Opcode);
// An opcode with its toggle bit (08) cleared: both forms of a request alike.
constexpr std::uint8_t Grundopcode(std::uint8_t Opcode) { return Opcode & 0xF7; }
constexpr std::uint8_t Blockopcode = 0x45, Freischaltopcode = 0xA5;  // Transfer data, Unlock firmware
// Whether the opcode is Transfer data (either toggle form), whose length
// stands in its data.
constexpr bool IstBlock(std::uint8_t Opcode) { return Grundopcode(Opcode) == Blockopcode; }
// The data bytes of the reply to a request (`Anfrage`: the data bytes it
// has), `KeineAntwort` for a request without a reply, or `Unbestimmt` when the
// request lacks the bytes its reply's length depends on.
constexpr int KeineAntwort = -1, Unbestimmt = -2;
int AntwortLaenge(std::uint8_t Opcode, const std::uint8_t* Anfrage, int AnfrageLaenge);

// The words after a request's name, for its data bytes.
std::string AnfrageText(const OpcodeEintrag& Eintrag, const std::uint8_t* Daten, int Laenge);
// The words after an instruction's name, for its argument bytes, which
// start at `Adresse` of the program: branch targets are addresses.
std::string BefehlText(const OpcodeEintrag& Eintrag, const std::uint8_t* Daten, int Adresse);
// The words after a reply's name, for its data bytes, in the light of the
// request it answers (`Anfrage`: that request's data bytes).
std::string AntwortText(const OpcodeEintrag& Eintrag, std::uint8_t AnfrageOpcode, const std::uint8_t* Anfrage,
                        int AnfrageLaenge, const std::uint8_t* Daten, int Laenge);
// One datalog entry: its type byte (the source it came from) and value,
// "variable 0 = 7", "watch = 10:15".
std::string Protokolleintrag(std::uint8_t Typ, int Wert);
