// A small LV2 host over lilv for the plugin tests: it loads the built bundle, maps URIDs,
// serves the worker synchronously, sends MIDI and patch messages on the event port at exact
// sample frames, and saves and restores state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "plugin_song.h"

struct Lv2World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::string> uris; // URID n is uris[n - 1]
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    Lv2World();
    ~Lv2World();
    uint32_t urid(const char* uri);
};

struct Lv2Instance {
    Lv2World& world;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    int32_t maxBlock = 8192;
    float sampleRate = 0.0f;
    LV2_Options_Option options[3]{};
    LV2_Worker_Schedule schedule{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, scheduleFeature{};
    const LV2_Feature* features[5]{};
    std::vector<float> controls;    // one value per port, for control ports
    std::vector<uint64_t> eventsIn; // atom buffers, 8-byte aligned
    std::vector<uint64_t> eventsOut;
    std::vector<float> left, right;
    LV2_Atom_Forge forge{};
    std::vector<std::string> pendingPaths; // description paths to send with the next block
    uint32_t leftPort = 0, rightPort = 0, eventsInPort = 0, eventsOutPort = 0;

    Lv2Instance(Lv2World& world, double rate);
    ~Lv2Instance();
    bool ok() const { return instance != nullptr; }
    uint32_t port(const char* symbol) const;
    float& control(const char* symbol) { return controls[port(symbol)]; }
    // Renders count frames with the messages (frames relative to the block), appending the
    // interleaved samples to out.
    void run(uint32_t count, const std::vector<TimedMessage>& messages, std::vector<float>& out);
    // Plays a whole song in blocks cycling through the given sizes.
    std::vector<float> play(const SongRun& song, const uint32_t* blocks, size_t blockCount);
    // The host's way of setting the description: a patch:Set of the path property.
    void setDescription(const std::string& path) { pendingPaths.push_back(path); }
    // The plugin's state as Turtle, and as a state to restore elsewhere.
    LilvState* saveState();
    std::string stateText(LilvState* state);
    void restoreState(const LilvState* state);
};
