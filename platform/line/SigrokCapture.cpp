#include "platform/line/SigrokCapture.h"

#include <dlfcn.h>
#include <libsigrok/libsigrok.h>

#include <cstdint>
#include <string>

#include "platform/base/Clock.h"

namespace platform::sigrok {

namespace {
// libsigrok and what it brings along (glib, libusb, libftdi, libcrypto and
// a dozen more) take about 4.7 MB of resident memory once loaded, more than
// a whole full screen may: it is loaded when a capture is read, not with
// the program. The functions it is asked for:
// clang-format off
#define SPION_SIGROK_FUNCTIONS(X) \
    X(sr_init) \
    X(sr_exit) \
    X(sr_log_loglevel_set) \
    X(sr_session_load) \
    X(sr_session_dev_list) \
    X(sr_dev_inst_channels_get) \
    X(sr_dev_inst_driver_get) \
    X(sr_config_get) \
    X(sr_session_datafeed_callback_add) \
    X(sr_session_start) \
    X(sr_session_run) \
    X(sr_session_stop) \
    X(sr_session_destroy) \
    X(g_variant_get_uint64) \
    X(g_variant_unref) \
    X(g_slist_free)
// clang-format on
struct Library {
#define SPION_SIGROK_POINTER(name) decltype(&::name) name = nullptr;
    SPION_SIGROK_FUNCTIONS(SPION_SIGROK_POINTER)
#undef SPION_SIGROK_POINTER
};
// The library's name as its package installs it: libtool's current
// interface less the ones it still serves.
const std::string kSoname = "libsigrok.so." + std::to_string(SR_LIB_VERSION_CURRENT - SR_LIB_VERSION_AGE);

Library gLibrary;

// Loads the library once; false (and why) where it is not there.
bool loadLibrary(std::string& error) {
    static const bool loaded = [] {
        void* handle = dlopen(kSoname.c_str(), RTLD_NOW | RTLD_LOCAL);
        bool all = handle != nullptr;
#define SPION_SIGROK_LOAD(name) \
    all = all && (gLibrary.name = reinterpret_cast<decltype(gLibrary.name)>(dlsym(handle, #name))) != nullptr;
        SPION_SIGROK_FUNCTIONS(SPION_SIGROK_LOAD)
#undef SPION_SIGROK_LOAD
        return all;
    }();
    if (!loaded) error = "cannot load " + kSoname + ", which reads sigrok captures (install the package libsigrok4)";
    return loaded;
}

// Follows one channel's level through the capture's logic packets.
struct Follower {
    int bit;
    std::uint64_t rate = 0;
    std::uint64_t sample = 0, changed = 0;  // samples so far; where the level last changed
    bool high = true;                       // the idle line
    Timings* timings;

    std::int64_t ns(std::uint64_t samples) const {
        return static_cast<std::int64_t>(static_cast<unsigned __int128>(samples) * kNsPerSecond / rate);
    }
    void level(bool now) {
        if (now == high) return;
        timings->add(!high, ns(sample) - ns(changed));
        high = now;
        changed = sample;
    }
    void logic(const sr_datafeed_logic& packet) {
        const auto* data = static_cast<const std::uint8_t*>(packet.data);
        const unsigned unit = packet.unitsize, byte = static_cast<unsigned>(bit) / 8, mask = 1u << (bit % 8);
        if (byte >= unit) return;
        for (std::uint64_t at = 0; at + unit <= packet.length; at += unit, ++sample) level(data[at + byte] & mask);
    }
};

void feed(const sr_dev_inst*, const sr_datafeed_packet* packet, void* data) {
    auto& follower = *static_cast<Follower*>(data);
    if (packet->type == SR_DF_META) {
        const auto* meta = static_cast<const sr_datafeed_meta*>(packet->payload);
        for (const GSList* l = meta->config; l; l = l->next) {
            const auto* config = static_cast<const sr_config*>(l->data);
            if (config->key == SR_CONF_SAMPLERATE) follower.rate = gLibrary.g_variant_get_uint64(config->data);
        }
    } else if (packet->type == SR_DF_LOGIC && follower.rate) {
        follower.logic(*static_cast<const sr_datafeed_logic*>(packet->payload));
    }
}

// The capture's logic channels, as a message names them.
std::string channelNames(const GSList* channels) {
    std::string names;
    for (const GSList* l = channels; l; l = l->next) {
        const auto* channel = static_cast<const sr_channel*>(l->data);
        if (channel->type != SR_CHANNEL_LOGIC) continue;
        names += (names.empty() ? "" : ", ") + std::to_string(channel->index) + " (" + channel->name + ")";
    }
    return names.empty() ? "none" : names;
}

bool readSession(sr_context* context, const std::string& path, int channel, Timings& timings, std::string& error) {
    sr_session* session = nullptr;
    if (gLibrary.sr_session_load(context, path.c_str(), &session) != SR_OK) {
        error = "is no sigrok session file that libsigrok can read";
        return false;
    }
    GSList* devices = nullptr;
    bool good = gLibrary.sr_session_dev_list(session, &devices) == SR_OK && devices;
    Follower follower{channel, 0, 0, 0, true, &timings};
    if (good) {
        const auto* device = static_cast<const sr_dev_inst*>(devices->data);
        const GSList* channels = gLibrary.sr_dev_inst_channels_get(device);
        bool found = false;
        for (const GSList* l = channels; l; l = l->next) {
            const auto* each = static_cast<const sr_channel*>(l->data);
            found = found || (each->type == SR_CHANNEL_LOGIC && each->index == channel);
        }
        if (!found) {
            error = "has no logic channel " + std::to_string(channel) + " (its channels: " + channelNames(channels) +
                    "): give one with ,channel=N";
            good = false;
        }
        GVariant* rate = nullptr;
        if (good && gLibrary.sr_config_get(gLibrary.sr_dev_inst_driver_get(device), device, nullptr, SR_CONF_SAMPLERATE,
                                           &rate) == SR_OK) {
            follower.rate = gLibrary.g_variant_get_uint64(rate);
            gLibrary.g_variant_unref(rate);
        }
    } else {
        error = "holds no device's capture";
    }
    if (good) {
        gLibrary.sr_session_datafeed_callback_add(session, feed, &follower);
        good = gLibrary.sr_session_start(session) == SR_OK && gLibrary.sr_session_run(session) == SR_OK;
        gLibrary.sr_session_stop(session);
        follower.level(true);  // a mark at the very end ends with the capture
        if (!good) error = "could not be read to its end by libsigrok";
        else if (!follower.rate) error = "says no sample rate";
        good = good && follower.rate;
    }
    gLibrary.g_slist_free(devices);
    gLibrary.sr_session_destroy(session);
    if (good && timings.empty()) {
        error = "channel " + std::to_string(channel) + " holds no mark (the line idles high, a mark is low)";
        good = false;
    }
    return good;
}
}  // namespace

bool looksLikeFile(std::string_view start) { return start.starts_with("PK\x03\x04"); }

bool read(const std::string& path, int channel, Timings& timings, std::string& error) {
    if (!loadLibrary(error)) return false;
    // libsigrok's own log would go to the terminal under the screen; its
    // failures become the message instead.
    gLibrary.sr_log_loglevel_set(SR_LOG_NONE);
    sr_context* context = nullptr;
    if (gLibrary.sr_init(&context) != SR_OK) {
        error = "libsigrok could not start";
        return false;
    }
    const bool good = readSession(context, path, channel, timings, error);
    gLibrary.sr_exit(context);
    return good;
}

}  // namespace platform::sigrok
