// The LV2 test host: lilv loads the bundle from build/plugins, this file plays the host's part.
#include "lv2_host.h"

#include <cstring>

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

namespace {

// This URI selects the plugin from the loaded bundle, and run uses it as the prefix of the
// description property, as in pluginUri + "#description".
const char* const pluginUri = "urn:glimmerstavolt:instrument";

// The handle is the Lv2World, so each URI gets an id from that world's urid table.
LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2World*>(handle)->urid(uri); }

const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto* world = static_cast<Lv2World*>(handle);
    // URIDs are 1-based indices into uris, so an id of 0 or any id past the end of the table
    // unmaps to null.
    return urid >= 1 && urid <= world->uris.size() ? world->uris[urid - 1].c_str() : nullptr;
}

// The worker's reply goes straight back to the plugin's work_response within the same call, so no
// reply queue is kept.
LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    auto* host = static_cast<Lv2Instance*>(handle);
    return host->worker->work_response(lilv_instance_get_handle(host->instance), size, data);
}

// An offline host may do the work at once, inside run.
LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    auto* host = static_cast<Lv2Instance*>(handle);
    return host->worker->work(lilv_instance_get_handle(host->instance), respond, host, size, data);
}

// lilv calls this while saving state; every control value is reported as a 4-byte float read from
// controls, which is the array the control ports are connected to.
const void* portValue(const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto* host = static_cast<Lv2Instance*>(user);
    *size = sizeof(float);
    *type = host->world.urid(LV2_ATOM__Float);
    return &host->controls[host->port(symbol)];
}

// lilv calls this while restoring state; a value is written into controls only when it is a 4-byte
// float, and other sizes or types are ignored.
void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    auto* host = static_cast<Lv2Instance*>(user);
    if (size == sizeof(float) && type == host->world.urid(LV2_ATOM__Float))
        std::memcpy(&host->controls[host->port(symbol)], value, sizeof(float));
}

} // namespace

// map and unmap point at this world before any instance uses them; plugin stays null when the
// bundle or the URI is not found.
Lv2World::Lv2World()
{
    map = {this, mapUri};
    unmap = {this, unmapUri};
    world = lilv_world_new();
    const std::string bundle = (pluginDirectory() / "glimmerstavolt.lv2").string() + "/";
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    lilv_node_free(bundleUri);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
}

Lv2World::~Lv2World() { lilv_world_free(world); }

// A linear search keeps ids stable: a repeated URI gets its earlier id, and a new one is appended
// and gets the new size. For example, mapping A, B, A gives 1, 2, 1.
uint32_t Lv2World::urid(const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri)
            return static_cast<uint32_t>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<uint32_t>(uris.size());
}

Lv2Instance::Lv2Instance(Lv2World& w, double rate) : world(w), sampleRate(static_cast<float>(rate))
{
    if (world.plugin == nullptr)
        return;
    options[0] = {LV2_OPTIONS_INSTANCE,      0,        world.urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                  world.urid(LV2_ATOM__Int), &maxBlock};
    options[1] = {LV2_OPTIONS_INSTANCE,        0,          world.urid(LV2_PARAMETERS__sampleRate), sizeof(float),
                  world.urid(LV2_ATOM__Float), &sampleRate};
    // The zeroed entry ends the options array; LV2 option readers stop at a null key.
    options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    schedule = {this, scheduleWork};
    mapFeature = {LV2_URID__map, &world.map};
    unmapFeature = {LV2_URID__unmap, &world.unmap};
    optionsFeature = {LV2_OPTIONS__options, options};
    scheduleFeature = {LV2_WORKER__schedule, &schedule};
    // features is a null-terminated array, and saveState and restoreState pass the same array to
    // lilv.
    features[0] = &mapFeature;
    features[1] = &unmapFeature;
    features[2] = &optionsFeature;
    features[3] = &scheduleFeature;
    features[4] = nullptr;
    // If instantiation fails, instance stays null and no ports, buffers or worker are set up.
    instance = lilv_plugin_instantiate(world.plugin, rate, features);
    if (instance == nullptr)
        return;
    // scheduleWork and respond reach the plugin's worker through this pointer.
    worker =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    lv2_atom_forge_init(&forge, &world.map);

    const uint32_t ports = lilv_plugin_get_num_ports(world.plugin);
    controls.assign(ports, 0.0f);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(world.plugin, nullptr, nullptr, defaults.data());
    // The event buffers are 8192 uint64_t words, which is 65536 bytes; 64-bit elements keep the
    // atoms 8-byte aligned.
    eventsIn.assign(8192, 0);
    eventsOut.assign(8192, 0);
    // The audio buffers hold maxBlock frames, which sets the upper limit on how many frames one
    // call to run can render.
    left.assign(static_cast<size_t>(maxBlock), 0.0f);
    right.assign(static_cast<size_t>(maxBlock), 0.0f);
    leftPort = port("lv2_audio_out_1");
    rightPort = port("lv2_audio_out_2");
    eventsInPort = port("lv2_events_in");
    eventsOutPort = port("lv2_events_out");
    // Every port other than the two audio outputs and the two event ports is treated as a control:
    // it starts at its default and is connected to its own slot in controls.
    for (uint32_t i = 0; i < ports; ++i) {
        if (i == leftPort || i == rightPort || i == eventsInPort || i == eventsOutPort)
            continue;
        controls[i] = defaults[i];
        lilv_instance_connect_port(instance, i, &controls[i]);
    }
    lilv_instance_connect_port(instance, leftPort, left.data());
    lilv_instance_connect_port(instance, rightPort, right.data());
    lilv_instance_connect_port(instance, eventsInPort, eventsIn.data());
    lilv_instance_connect_port(instance, eventsOutPort, eventsOut.data());
    lilv_instance_activate(instance);
}

Lv2Instance::~Lv2Instance()
{
    if (instance != nullptr) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

uint32_t Lv2Instance::port(const char* symbol) const
{
    LilvNode* name = lilv_new_string(world.world, symbol);
    const LilvPort* p = lilv_plugin_get_port_by_symbol(world.plugin, name);
    lilv_node_free(name);
    return p != nullptr ? lilv_port_get_index(world.plugin, p) : UINT32_MAX;
}

void Lv2Instance::run(uint32_t count, const std::vector<TimedMessage>& messages, std::vector<float>& out)
{
    const uint32_t capacity = static_cast<uint32_t>(eventsIn.size() * sizeof(uint64_t));
    // Each call overwrites eventsIn with a new sequence; the capacity is the buffer's size in
    // bytes.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventsIn.data()), capacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    // Pending description paths come first, at frame 0; each one is a patch:Set of the
    // #description property to a path atom whose length includes the terminating null.
    for (const std::string& path : pendingPaths) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, world.urid(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, world.urid(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, world.urid((std::string(pluginUri) + "#description").c_str()));
        lv2_atom_forge_key(&forge, world.urid(LV2_PATCH__value));
        lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size() + 1));
        lv2_atom_forge_pop(&forge, &object);
    }
    // Clearing the list ensures each path is sent in one block only.
    pendingPaths.clear();
    const LV2_URID midiEvent = world.urid(LV2_MIDI__MidiEvent);
    // The MIDI messages are written in the order given; an LV2 sequence needs non-decreasing frame
    // times, so the caller must pass them sorted.
    for (const TimedMessage& m : messages) {
        lv2_atom_forge_frame_time(&forge, m.frame);
        lv2_atom_forge_atom(&forge, m.size, midiEvent);
        lv2_atom_forge_write(&forge, m.bytes, m.size);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    // The output port is reset to an empty Chunk whose size tells the plugin how much it may
    // write: 65536 - 8 = 65528 bytes after the atom header.
    auto* output = reinterpret_cast<LV2_Atom*>(eventsOut.data());
    output->type = world.urid(LV2_ATOM__Chunk);
    output->size = static_cast<uint32_t>(eventsOut.size() * sizeof(uint64_t) - sizeof(LV2_Atom));

    lilv_instance_run(instance, count);
    // The left and right buffers are interleaved onto out, two floats per frame.
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
}

std::vector<float> Lv2Instance::play(const SongRun& song, const uint32_t* blocks, size_t blockCount)
{
    return playInBlocks(*this, song, blocks, blockCount);
}

LilvState* Lv2Instance::saveState()
{
    // Control values reach the state through portValue; the caller owns the returned LilvState.
    return lilv_state_new_from_instance(world.plugin, instance, &world.map, nullptr, nullptr, nullptr, nullptr,
                                        portValue, this, 0, features);
}

std::string Lv2Instance::stateText(LilvState* state)
{
    // The state is written as Turtle under a fixed subject URI; a null result becomes an empty
    // string.
    char* text = lilv_state_to_string(world.world, &world.map, &world.unmap, state, "urn:glimmer:test-state", nullptr);
    std::string copy = text != nullptr ? text : "";
    lilv_free(text);
    return copy;
}

void Lv2Instance::restoreState(const LilvState* state)
{
    // Control values come back through setPortValue into controls, which the control ports read
    // from on the next run.
    lilv_state_restore(state, instance, setPortValue, this, 0, features);
}
