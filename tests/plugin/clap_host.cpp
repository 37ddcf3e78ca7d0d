// The CLAP test host: the plugin's own entry point and factory, called as a host calls them.
#include "clap_host.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

#include "clap/events.h"

namespace {

// Host callbacks: no extension is offered, and the restart, process and callback requests are
// ignored.
const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void nothing(const clap_host_t*) {}

// EventList is the ctx of the input event queue. ordered points into midi and parameters, so those
// vectors must not grow once ordered is filled.
struct EventList {
    std::vector<clap_event_midi_t> midi;
    std::vector<clap_event_param_value_t> parameters;
    std::vector<const clap_event_header_t*> ordered; // by frame, parameters first on a frame
};

// eventCount and eventAt serve the plugin's reads; the index is not checked against the list.
uint32_t eventCount(const clap_input_events_t* events)
{
    return static_cast<uint32_t>(static_cast<const EventList*>(events->ctx)->ordered.size());
}

const clap_event_header_t* eventAt(const clap_input_events_t* events, uint32_t index)
{
    return static_cast<const EventList*>(events->ctx)->ordered[index];
}

// Output events from the plugin are accepted and thrown away.
bool dropOutput(const clap_output_events_t*, const clap_event_header_t*) { return true; }

// ByteStream backs both directions: writes append to bytes, and reads copy from readAt onward.
struct ByteStream {
    std::vector<uint8_t> bytes;
    size_t readAt = 0;
};

int64_t writeBytes(const clap_ostream_t* stream, const void* buffer, uint64_t size)
{
    auto* s = static_cast<ByteStream*>(stream->ctx);
    const auto* p = static_cast<const uint8_t*>(buffer);
    s->bytes.insert(s->bytes.end(), p, p + size);
    return static_cast<int64_t>(size);
}

int64_t readBytes(const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto* s = static_cast<ByteStream*>(stream->ctx);
    // Near the end a read returns fewer bytes than asked, and 0 once every byte has been read.
    const size_t count = std::min<size_t>(size, s->bytes.size() - s->readAt);
    std::memcpy(buffer, s->bytes.data() + s->readAt, count);
    s->readAt += count;
    return static_cast<int64_t>(count);
}

} // namespace

ClapLibrary::ClapLibrary()
{
    const std::string path = (pluginDirectory() / "glimmerstavolt.clap").string();
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here, not in a later
    // call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    // Each early return skips the factory lookup. ClapInstance treats a null factory as having no
    // plugin.
    if (entry == nullptr || !entry->init(path.c_str()))
        return;
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

ClapLibrary::~ClapLibrary()
{
    if (entry != nullptr)
        entry->deinit();
    if (handle != nullptr)
        dlclose(handle);
}

ClapInstance::ClapInstance(const ClapLibrary& library, double rate)
{
    // create_plugin receives &host, a member of this object, so the instance must stay at its
    // address while the plugin lives.
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "glimmer-test";
    host.vendor = "glimmer";
    host.url = "";
    host.version = "1";
    host.get_extension = noExtension;
    host.request_restart = nothing;
    host.request_process = nothing;
    host.request_callback = nothing;
    // The factory must offer exactly one plugin, which is then created from descriptor 0.
    if (library.factory == nullptr || library.factory->get_plugin_count(library.factory) != 1)
        return;
    const clap_plugin_descriptor_t* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
    plugin = library.factory->create_plugin(library.factory, &host, descriptor->id);
    if (plugin == nullptr || !plugin->init(plugin))
        return;
    // Either extension may be null; saveState, loadState and parameterId check for that.
    state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    // The buffers hold 8192 frames, the most that activate allows below, so run must not ask for
    // more.
    left.assign(8192, 0.0f);
    right.assign(8192, 0.0f);
    // The destructor stops and deactivates the plugin only when this is true.
    activated = plugin->activate(plugin, rate, 1, 8192) && plugin->start_processing(plugin);
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;
    if (activated) {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
    }
    plugin->destroy(plugin);
}

void ClapInstance::run(uint32_t count, const std::vector<TimedMessage>& messages, std::vector<float>& out,
                       const std::vector<ParameterEvent>& parameters)
{
    EventList list;
    for (const ParameterEvent& p : parameters) {
        clap_event_param_value_t e{};
        // The header carries the event size, the frame within the block, the core event space, the
        // type, and no flags.
        e.header = {sizeof e, p.frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = p.id;
        // -1 in the note, port, channel and key fields means any, so the value applies to the
        // whole parameter.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = p.value;
        list.parameters.push_back(e);
    }
    for (const TimedMessage& m : messages) {
        clap_event_midi_t e{};
        e.header = {sizeof e, m.frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.port_index = 0;
        std::memcpy(e.data, m.bytes, 3);
        list.midi.push_back(e);
    }
    // Parameters go in first. The stable sort by time then keeps them ahead of MIDI events on the
    // same frame, and the plugin reads events in time order.
    for (const auto& e : list.parameters)
        list.ordered.push_back(&e.header);
    for (const auto& e : list.midi)
        list.ordered.push_back(&e.header);
    std::stable_sort(list.ordered.begin(), list.ordered.end(),
                     [](const clap_event_header_t* a, const clap_event_header_t* b) { return a->time < b->time; });
    const clap_input_events_t in{&list, eventCount, eventAt};
    const clap_output_events_t outEvents{nullptr, dropOutput};
    float* channels[2] = {left.data(), right.data()};
    // Two 32-bit channels, no 64-bit data, a latency of 0 and a constant mask of 0.
    clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
    clap_process_t process{};
    // -1 gives the plugin no steady sample time.
    process.steady_time = -1;
    process.frames_count = count;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = &in;
    process.out_events = &outEvents;
    // The status process returns is not checked. The block is appended to out, interleaved as left
    // then right, after whatever out already holds.
    plugin->process(plugin, &process);
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
}

std::vector<float> ClapInstance::play(const SongRun& song, const uint32_t* blocks, size_t blockCount)
{
    return playInBlocks(*this, song, blocks, blockCount);
}

std::vector<uint8_t> ClapInstance::saveState()
{
    ByteStream stream;
    const clap_ostream_t out{&stream, writeBytes};
    // Both a missing state extension and a failed save give an empty vector.
    if (state == nullptr || !state->save(plugin, &out))
        return {};
    return stream.bytes;
}

bool ClapInstance::loadState(const std::vector<uint8_t>& bytes)
{
    ByteStream stream{bytes, 0};
    const clap_istream_t in{&stream, readBytes};
    return state != nullptr && state->load(plugin, &in);
}

bool ClapInstance::setDescription(const std::string& path)
{
    // A state blob with one key and value: the "description" key and the path, each ending in NUL,
    // sit between the begin and end markers, and two more bytes close it.
    std::string text = std::string("__dpf_state_begin__") + '\0' + "description" + '\0' + path + '\0' +
                       "__dpf_state_end__" + '\0' + '\xfe' + '\0';
    return loadState(std::vector<uint8_t>(text.begin(), text.end()));
}

uint32_t ClapInstance::parameterId(const std::string& name)
{
    // A linear search by display name; with no params extension it returns UINT32_MAX at once.
    for (uint32_t i = 0; params != nullptr && i < params->count(plugin); ++i) {
        clap_param_info_t info{};
        if (params->get_info(plugin, i, &info) && name == info.name)
            return info.id;
    }
    return UINT32_MAX;
}

double ClapInstance::parameterValue(const std::string& name)
{
    // -1 both for an unknown name and for a failed read, so those cannot be told apart from a real
    // value of -1.
    double value = -1.0;
    const uint32_t id = parameterId(name);
    if (id == UINT32_MAX || !params->get_value(plugin, id, &value))
        return -1.0;
    return value;
}

std::string ClapInstance::status()
{
    // Saves the state and reads it as text. The value is the NUL-terminated string that follows
    // the key "status" and its NUL; where the key is absent, the result is empty.
    const std::vector<uint8_t> state = saveState();
    const std::string text(state.begin(), state.end());
    const std::string key = std::string("status") + '\0';
    const size_t at = text.find(key);
    return at == std::string::npos ? "" : std::string(text.c_str() + at + key.size());
}
