#include "packaging/wireshark/CaptureLines.h"

#include <algorithm>

#include "monitor/AnsichtTabelle.h"
#include "monitor/LeitungFolgen.h"
#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxProtokoll.h"
#include "platform/dissector/DissectorPc.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

namespace rcx {

namespace {
Kind kindOf(const Zeilenbezug& shown) {
    switch (shown.Art) {
        case Zeilenart::Anfrage: return shown.SetMessage ? Kind::Message : Kind::Request;
        case Zeilenart::Antwort: return Kind::Reply;
        case Zeilenart::Beschaedigt: return Kind::Damaged;
        case Zeilenart::Rauschen: return Kind::Noise;
        case Zeilenart::Zusammenfassung: return Kind::Summary;
        case Zeilenart::Inhalt: break;
    }
    return Kind::Content;
}
}  // namespace

void CaptureLines::restart(const Framing& framing) {
    *this = CaptureLines();
    platform::StartSettings start;
    start.decode = 1;
    start.protocol = framing.protocol;
    start.strict = framing.strict ? 1 : 0;
    start.port = framing.port;
    start.baud = framing.baud;
    platform::dissector::setStartSettings(start);
    platform::dissector::setLineSink([this](const std::string& text) { keep(text); });
    KonsoleStarten();
    Voreinstellungen();
    StartwerteUebernehmen();
    SendeBlock = 16;  // the FIFO of the program's UART, a 16550A, by which a pause is measured
    FensterLoeschen();
    FensterSetzen(1, 2, 80, 25);
    markUpTo(0);  // capture packets count from 1
}

std::uint32_t CaptureLines::words(const std::string& text) {
    auto [known, added] = numbers_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(&known->first);
    return known->second;
}

void CaptureLines::keep(const std::string& text) {
    std::uint8_t record[4 + 1 + 4 + ProtokollPlatz];
    const std::uint32_t number = words(text);
    std::size_t n = 0;
    for (int k = 0; k < 4; ++k) record[n++] = static_cast<std::uint8_t>(number >> 8 * k);
    record[n++] = static_cast<std::uint8_t>(static_cast<int>(kindOf(Gezeigt)) | (Gezeigt.Paket ? 0x80 : 0));
    if (Gezeigt.Paket) {
        const int count = std::min(Gezeigt.Anzahl, ProtokollPlatz);
        record[n++] = Gezeigt.Opcode;
        record[n++] = Gezeigt.Anfrage;
        record[n++] = static_cast<std::uint8_t>(count);
        record[n++] = static_cast<std::uint8_t>(count >> 8);
        std::copy(Gezeigt.Daten, Gezeigt.Daten + count, record + n);
        n += count;
    }
    // A record never straddles two blocks: one that does not fit begins
    // the next, and the block before ends where its records do.
    if (end_ + n > blocks_.size() * kBlock) {
        if (!blocks_.empty()) filled_.push_back(static_cast<std::uint32_t>(end_ - (blocks_.size() - 1) * kBlock));
        end_ = blocks_.size() * kBlock;
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock));
    }
    std::copy(record, record + n, blocks_.back().get() + end_ % kBlock);
    end_ += n;
}

void CaptureLines::read(std::uint64_t from, std::uint64_t to, std::vector<Line>& lines) const {
    while (from < to) {
        const std::size_t block = from / kBlock;
        if (block < filled_.size() && from - block * kBlock == filled_[block]) {
            from = (block + 1) * kBlock;  // the rest of the block is unused
            continue;
        }
        const std::uint8_t* at = blocks_[block].get() + from % kBlock;
        const std::uint8_t* const start = at;
        std::uint32_t number = 0;
        for (int k = 0; k < 4; ++k) number |= std::uint32_t{*at++} << 8 * k;
        Line line{texts_[number], static_cast<Kind>(*at & 0x7F), (*at & 0x80) != 0, 0, 0, {}};
        ++at;
        if (line.packet) {
            line.opcode = *at++;
            line.request = *at++;
            const std::size_t count = at[0] | at[1] << 8;
            at += 2;
            line.data = {at, count};
            at += count;
        }
        lines.push_back(line);
        from += static_cast<std::uint64_t>(at - start);
    }
}

// Turns of the main loop in which no byte comes, at the clock's time.
void CaptureLines::idleTurns(int turns) {
    while (turns-- > 0) GezeigteAnsicht().Leerlauf();
}

void CaptureLines::feed(std::uint32_t number, std::span<const std::uint8_t> bytes, std::int64_t ns,
                        platform::Sender side) {
    markUpTo(number);  // packets of other ports have none
    lastFed_ = number;
    // The bytes of a capture packet came in one read of the host, and the
    // program takes them at its time; the quiet since the last one is
    // measured up to it: a pause ends what is open.
    platform::dissector::setClock(ns);
    idleTurns(1);
    ZeichenHerkunft = side;
    for (std::uint8_t b : bytes) GezeigteAnsicht().Zeichen(b);
    // The turn of the last byte, and the first quiet one: the quiet begins.
    idleTurns(2);
    markUpTo(number + 1);
}

// Capture packets up to `number` begin where the next record goes.
void CaptureLines::markUpTo(std::uint32_t number) {
    while (firstRecord_.size() <= number) {
        if (firstRecord_.size() % kGroup == 0) groupStart_.push_back(end_);
        firstRecord_.push_back(static_cast<std::uint32_t>(end_ - groupStart_.back()));
    }
}

void CaptureLines::finish() {
    finished_ = true;
    endFirst_ = end_;
    GezeigteAnsicht().Ende();
}

void CaptureLines::linesOf(std::uint32_t number, std::vector<Line>& lines) const {
    lines.clear();
    if (number + 1 < firstRecord_.size()) read(recordsOf(number), recordsOf(number + 1), lines);
    if (finished_ && number == lastFed_) read(endFirst_, end_, lines);
}

}  // namespace rcx
