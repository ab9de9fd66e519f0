// The Wireshark plugin for the LEGO RCX infrared protocol, as infrarot-spion
// records the line: pcapng with link type 147 (LINKTYPE_USER0), the raw
// bytes of the serial line, one packet per stretch of bytes that came
// together, an interface per port (and one for a tap's PC side).
//
// It names the packets with the protocol view's own framing and words,
// compiled in (CaptureLines.h): every framing the view knows (the RCX's
// packets, brickOS LNP or leJOS as the preference chooses, fast downloads,
// the other LEGO bricks, the download summaries) is named in Wireshark as
// --protocol names it, for captures made by the program and elsewhere. The
// view frames the capture once, on the first pass; the Info column and the
// tree are made from the lines it kept, at every look.
#include <epan/epan.h>
#include <epan/expert.h>
#include <epan/packet.h>
#include <epan/prefs.h>
#include <wiretap/wtap.h>
#include <ws_version.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "monitor/AnsichtTabelle.h"
#include "monitor/RcxOpcodes.h"
#include "packaging/wireshark/CaptureLines.h"
#include "platform/line/Pcapng.h"

extern "C" {
WS_DLL_PUBLIC_DEF extern const gchar plugin_version[] = SPION_VERSION;
WS_DLL_PUBLIC_DEF extern const int plugin_want_major = WIRESHARK_VERSION_MAJOR;
WS_DLL_PUBLIC_DEF extern const int plugin_want_minor = WIRESHARK_VERSION_MINOR;
WS_DLL_PUBLIC void plugin_register(void);
}

namespace {

using platform::pcapng::isPcSide;
using platform::pcapng::kPcSide;

int proto_rcx = -1;
int hf_line = -1, hf_kind = -1, hf_opcode = -1, hf_request = -1, hf_name = -1, hf_data = -1;
gint ett_rcx = -1;
expert_field ei_damaged = EI_INIT;

const value_string kKindNames[] = {
    {static_cast<guint32>(rcx::Kind::Request), "Request"},     {static_cast<guint32>(rcx::Kind::Reply), "Reply"},
    {static_cast<guint32>(rcx::Kind::Message), "Set message"}, {static_cast<guint32>(rcx::Kind::Damaged), "Damaged"},
    {static_cast<guint32>(rcx::Kind::Noise), "Noise"},         {static_cast<guint32>(rcx::Kind::Summary), "Summary"},
    {static_cast<guint32>(rcx::Kind::Content), "Content"},     {0, nullptr},
};
std::vector<value_string> opcodeNames;   // the program's opcode table, for the opcode fields
std::vector<enum_val_t> framingChoices;  // what --protocol= offers
std::vector<std::string> framingNames;

// Preferences, read at each sweep.
gint framingPreference = 0;
gboolean strictPreference = FALSE;
guint baudPreference = 0;
const char* portPreference = "";

rcx::CaptureLines lines;
bool started;                         // the sweep has framed its first packet
std::string chosen;                   // the port the view follows
bool tapped;                          // the capture has its tap's PC side
std::vector<std::string> interfaces;  // names by interface id, as looked up
std::string failure;                  // why the sweep stopped framing, if it did

const std::string& interfaceName(packet_info* pinfo) {
    const guint32 id =
        pinfo->rec->presence_flags & WTAP_HAS_INTERFACE_ID ? pinfo->rec->rec_header.packet_header.interface_id : 0;
    if (id >= interfaces.size()) interfaces.resize(id + 1);
    if (interfaces[id].empty()) {
        const char* name = epan_get_interface_name(pinfo->epan, id);
        interfaces[id] = name ? name : "unknown";
    }
    return interfaces[id];
}

// The port the view follows, as the program's replay chooses it: the one
// the preference names, else the first packet's; and whether a tap's PC
// side is beside it.
void choosePort(packet_info* pinfo) {
    chosen = *portPreference ? portPreference : interfaceName(pinfo);
    if (chosen.ends_with(kPcSide)) chosen.resize(chosen.size() - kPcSide.size());
    tapped = false;
    for (guint32 id = 0; id < 256; ++id) {
        const char* name = epan_get_interface_name(pinfo->epan, id);
        if (!name || std::string_view(name) == "unknown") break;
        tapped = tapped || isPcSide(name, chosen);
    }
    rcx::Framing framing;
    framing.protocol = framingPreference + 1;
    framing.strict = strictPreference;
    framing.baud = static_cast<int>(baudPreference);
    if (chosen.size() == 4 && chosen.starts_with("COM") && chosen[3] >= '1' && chosen[3] <= '4')
        framing.port = chosen[3] - '0';
    lines.restart(framing);
    started = true;
}

// The side of the line the packet is of, if it is of the port the view
// follows (or its tap's PC side).
std::optional<platform::Sender> sideOf(packet_info* pinfo) {
    const std::string& name = interfaceName(pinfo);
    if (tapped && isPcSide(name, chosen)) return platform::Sender::Pc;
    if (name != chosen) return std::nullopt;
    return tapped ? platform::Sender::Tower : platform::Sender::Unknown;
}

void frame(tvbuff_t* tvb, packet_info* pinfo) {
    if (!started) choosePort(pinfo);
    const std::optional<platform::Sender> side = sideOf(pinfo);
    if (!side) return;
    const guint length = tvb_captured_length(tvb);
    if (length == 0) return;
    const auto* bytes = tvb_get_ptr(tvb, 0, static_cast<gint>(length));
    // A capture's time may be anything: the view's clock holds ±292 years.
    constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    const std::int64_t seconds = std::clamp<std::int64_t>(pinfo->abs_ts.secs, -kLongest, kLongest);
    const std::int64_t ns = seconds * 1'000'000'000 + pinfo->abs_ts.nsecs;
    lines.feed(pinfo->num, {bytes, length}, ns, *side);
}

const char* commandName(const rcx::Line& line) {
    if (line.kind == rcx::Kind::Message) return "Set message";
    const OpcodeEintrag* entry = OpcodeSuchen(line.request);
    return entry ? entry->Name : "unknown";
}

void addLine(proto_tree* tree, tvbuff_t* tvb, packet_info* pinfo, const rcx::Line& line) {
    const char* words = line.words->c_str();
    proto_item* item = proto_tree_add_protocol_format(tree, proto_rcx, tvb, 0, 0, "%s", words);
    proto_tree* fields = proto_item_add_subtree(item, ett_rcx);
    proto_tree_add_string(fields, hf_line, tvb, 0, 0, words);
    proto_tree_add_uint(fields, hf_kind, tvb, 0, 0, static_cast<guint32>(line.kind));
    if (line.packet) {
        proto_tree_add_uint(fields, hf_opcode, tvb, 0, 0, line.opcode);
        if (line.kind == rcx::Kind::Reply) proto_tree_add_uint(fields, hf_request, tvb, 0, 0, line.request);
        proto_tree_add_string(fields, hf_name, tvb, 0, 0, commandName(line));
        if (!line.data.empty())
            proto_tree_add_bytes_with_length(fields, hf_data, tvb, 0, 0, line.data.data(),
                                             static_cast<gint>(line.data.size()));
    }
    if (line.kind == rcx::Kind::Damaged) expert_add_info(pinfo, item, &ei_damaged);
}

// The lines of the packet being looked at, framing it first on the first
// pass. No exception of the view's (memory running out) may reach
// Wireshark's C code: the sweep stops framing and says why.
void look(tvbuff_t* tvb, packet_info* pinfo, std::vector<rcx::Line>& shown) {
    shown.clear();
    if (!failure.empty()) return;
    try {
        // The first look at a packet again is the second pass: the capture
        // has been read, and what is open at its end goes to the last packet.
        if (!PINFO_FD_VISITED(pinfo)) frame(tvb, pinfo);
        else if (started && !lines.finished()) lines.finish();
        lines.linesOf(pinfo->num, shown);
    } catch (const std::exception& e) {
        failure = e.what();
        shown.clear();
    }
}

int dissect(tvbuff_t* tvb, packet_info* pinfo, proto_tree* tree, void*) {
    col_set_str(pinfo->cinfo, COL_PROTOCOL, "RCX");
    col_clear(pinfo->cinfo, COL_INFO);
    static std::vector<rcx::Line> shown;  // reused: a look makes nothing
    look(tvb, pinfo, shown);
    for (const rcx::Line& line : shown) {
        col_append_sep_str(pinfo->cinfo, COL_INFO, "; ", line.words->c_str());
        if (tree) addLine(tree, tvb, pinfo, line);
    }
    if (!failure.empty()) col_add_fstr(pinfo->cinfo, COL_INFO, "The RCX plugin stopped framing: %s", failure.c_str());
    else if (started && !sideOf(pinfo))
        col_add_fstr(pinfo->cinfo, COL_INFO, "%s: not framed, the view follows %s (preference rcx.port)",
                     interfaceName(pinfo).c_str(), chosen.c_str());
    else if (shown.empty())
        col_add_fstr(pinfo->cinfo, COL_INFO, "%u bytes, no packet complete", tvb_captured_length(tvb));
    return static_cast<int>(tvb_captured_length(tvb));
}

// A new sweep through the capture (a file opened, preferences changed).
void startSweep() {
    started = false;
    failure.clear();
    interfaces.clear();
}

void endSweep() { lines = rcx::CaptureLines(); }

void registerOpcodeNames() {
    for (int op = 0; op < 256; ++op)
        if (const OpcodeEintrag* entry = OpcodeSuchen(static_cast<std::uint8_t>(op)))
            opcodeNames.push_back({static_cast<guint32>(op), entry->Name});
    opcodeNames.push_back({0, nullptr});
}

void registerPreferences() {
    int value = 0;
    for (std::string_view name : Protokollwahlen()) framingNames.emplace_back(name);
    for (const std::string& name : framingNames) framingChoices.push_back({name.c_str(), name.c_str(), value++});
    framingChoices.push_back({nullptr, nullptr, 0});
    module_t* module = prefs_register_protocol(proto_rcx, nullptr);
    prefs_register_enum_preference(module, "framing", "Framing", "As --protocol=NAME: brickOS LNP or leJOS LLC",
                                   &framingPreference, framingChoices.data(), FALSE);
    prefs_register_bool_preference(module, "strict", "Strict framing",
                                   "A packet starts only with 0x55 (the monitor's --strict)", &strictPreference);
    prefs_register_uint_preference(module, "baud", "Line rate",
                                   "The setup's rate in bit/s, as --baud gives it (a capture of a --baud 4800 "
                                   "line, the old remote's); 0: the program's own",
                                   10, &baudPreference);
    prefs_register_string_preference(
        module, "port", "Port", "The port the view follows (COM1 ...); empty: the capture's first", &portPreference);
}

void registerProtocol() {
    static hf_register_info fields[] = {
        {&hf_line, {"Packet", "rcx.line", FT_STRING, BASE_NONE, nullptr, 0, nullptr, HFILL}},
        {&hf_kind, {"Kind", "rcx.kind", FT_UINT8, BASE_DEC, VALS(kKindNames), 0, nullptr, HFILL}},
        {&hf_opcode, {"Opcode", "rcx.opcode", FT_UINT8, BASE_HEX, nullptr, 0, nullptr, HFILL}},
        {&hf_request, {"Reply to", "rcx.request", FT_UINT8, BASE_HEX, nullptr, 0, nullptr, HFILL}},
        {&hf_name, {"Command", "rcx.name", FT_STRING, BASE_NONE, nullptr, 0, nullptr, HFILL}},
        {&hf_data, {"Data", "rcx.data", FT_BYTES, SEP_SPACE, nullptr, 0, nullptr, HFILL}},
    };
    static gint* subtrees[] = {&ett_rcx};
    static ei_register_info experts[] = {
        {&ei_damaged, {"rcx.damaged", PI_MALFORMED, PI_WARN, "Damaged packet", EXPFILL}},
    };
    registerOpcodeNames();
    fields[2].hfinfo.strings = opcodeNames.data();
    fields[3].hfinfo.strings = opcodeNames.data();
    proto_rcx = proto_register_protocol("LEGO RCX infrared protocol", "RCX", "rcx");
    proto_register_field_array(proto_rcx, fields, G_N_ELEMENTS(fields));
    proto_register_subtree_array(subtrees, G_N_ELEMENTS(subtrees));
    expert_register_field_array(expert_register_protocol(proto_rcx), experts, G_N_ELEMENTS(experts));
    registerPreferences();
    register_init_routine(startSweep);
    register_cleanup_routine(endSweep);
}

void registerHandoff() {
    dissector_add_uint("wtap_encap", WTAP_ENCAP_USER0, create_dissector_handle(dissect, proto_rcx));
}

}  // namespace

void plugin_register(void) {
    static proto_plugin plugin;
    plugin.register_protoinfo = registerProtocol;
    plugin.register_handoff = registerHandoff;
    proto_register_plugin(&plugin);
}
