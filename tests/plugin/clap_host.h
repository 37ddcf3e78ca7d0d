// A small CLAP host for the plugin tests: it opens the built .clap with dlopen, creates the
// instrument through the plugin factory, and sends MIDI and parameter events at exact sample
// frames; state goes through the plugin's state extension as byte streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"

#include "plugin_song.h"

struct ClapLibrary {
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    ClapLibrary();
    ~ClapLibrary();
};

struct ParameterEvent {
    uint32_t frame;
    uint32_t id;
    double value;
};

struct ClapInstance {
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_params_t* params = nullptr;
    clap_host_t host{};
    bool activated = false;
    std::vector<float> left, right;

    ClapInstance(const ClapLibrary& library, double rate);
    ~ClapInstance();
    bool ok() const { return plugin != nullptr && activated; }
    // Renders count frames with the messages and parameter changes (frames relative to the
    // block), appending the interleaved samples to out.
    void run(uint32_t count, const std::vector<TimedMessage>& messages, std::vector<float>& out,
             const std::vector<ParameterEvent>& parameters = {});
    std::vector<float> play(const SongRun& song, const uint32_t* blocks, size_t blockCount);
    std::vector<uint8_t> saveState();
    bool loadState(const std::vector<uint8_t>& bytes);
    // Sets the description path as a saved state naming only that path would.
    bool setDescription(const std::string& path);
    uint32_t parameterId(const std::string& name);
    double parameterValue(const std::string& name);
    std::string status(); // the status text from a saved state
};
