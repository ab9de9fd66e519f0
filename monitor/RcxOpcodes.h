// The RCX opcodes: names, argument lengths, reply lengths, and the words of
// the protocol view's lines.
//
// Principles of operation: `OpcodeTabelle` holds one entry per command, under
// its first toggle form (bit 3 clear); both forms of a command share it. A
// request's data length comes from the entry (a transfer-data block adds the
// length in its own data), a reply's from the entry of the request it
// answers. `AnfrageText` and `AntwortText` turn a packet's data bytes into
// the words after the name ("A C, power 7", "battery 9.00 V"); what the facts
// leave uncertain is shown as hex.
#pragma once

#include <cstdint>
#include <string>

// How a command's arguments or results read.
enum class Art : std::uint8_t {
    Hex, Keine, Wert, Leistung, Variable, Schluessel, MotorAn, Uhrzeit, Ton, TaskLaden, UnterLaden, Reichweite,
    SensorTyp, Anzeige, SensorModus, Warten, Block, Klang, Eintraege, Task, Protokollwert, FirmwareLaden,
    Programm, Zeitgeber, Protokolllesen, Abschaltung, Unterprogramm, Sensor, Fernbedienung, Richtung, Nachricht,
    Zaehler,
};

// What a reply carries.
enum class Ergebnis : std::uint8_t { Nichts, Wert, Versionen, Speicherkarte, Status, Batterie, Bytes, Protokoll, Text };

struct OpcodeEintrag {
    const char* Name;
    std::int16_t Daten;    // data bytes of a request (a block: at least)
    std::int16_t Antwort;  // data bytes of the reply; -1: from the request; -2: no reply at all
    Art Argumente;
    Ergebnis Resultat;
};

// The entry of a request opcode, or null for one the table does not know.
const OpcodeEintrag* OpcodeSuchen(std::uint8_t Opcode);
// The data bytes of the reply to a request (`Anfrage`: the data bytes it
// has), `KeineAntwort` for a request without a reply, or `Unbestimmt` when the
// request lacks the bytes its reply's length depends on.
constexpr int KeineAntwort = -1, Unbestimmt = -2;
int AntwortLaenge(std::uint8_t Opcode, const std::uint8_t* Anfrage, int AnfrageLaenge);

// The words after a request's name, for its data bytes.
std::string AnfrageText(const OpcodeEintrag& Eintrag, const std::uint8_t* Daten, int Laenge);
// The words after a reply's name, for its data bytes.
std::string AntwortText(const OpcodeEintrag& Eintrag, std::uint8_t AnfrageOpcode, const std::uint8_t* Daten,
                        int Laenge);
