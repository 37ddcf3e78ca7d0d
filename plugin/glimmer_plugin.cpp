// The instrument inside the plugin framework: the framework's calls become instrument operations
// (MIDI in at its sample frame, stereo out), the 22 global effect settings are its parameters
// and the description's path and text are its state. One source serves every plugin format and
// the standalone program.
#include "DistrhoPlugin.hpp"

#include <cstdio>
#include <fstream>
#include <string>

#include "plugin/description_source.h"
#include "plugin/instrument.h"

START_NAMESPACE_DISTRHO

namespace {

// Parameters: the global block's slots in order, then what the instrument reports.
constexpr uint32_t banksParameter = globalParameterCount;
// The banks output takes the index after the globals: with 22 globals it is index 22 and the count
// is 23.
constexpr uint32_t parameterCount = globalParameterCount + 1;

// The enumerators index stateKeys and drive initState, so their order must match the keys.
enum StateIndex : uint32_t { statePath, stateText, stateStatus, stateCount };
// getState and setState match these strings, so a state saved under a renamed key is ignored.
constexpr const char* stateKeys[stateCount] = {"description", "descriptionText", "status"};

#ifdef DISTRHO_PLUGIN_TARGET_JACK
// The standalone program takes the description's path as its one argument; the framework's
// own main does not pass it on, so it is read back from the process's command line.
std::string standaloneArgument()
{
    // Linux lists the arguments here separated by NUL bytes. With no argument, or no such file,
    // argument stays empty and no file is loaded.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string program, argument;
    std::getline(in, program, '\0');
    std::getline(in, argument, '\0');
    return argument;
}
#endif

} // namespace

class GlimmerPlugin : public Plugin {
public:
    GlimmerPlugin() : Plugin(parameterCount, 0, stateCount)
    {
        // The instrument is created before the source starts, since the watcher and sourceSetPath
        // reach it through source.instrument.
        instrumentCreate(instrument);
        sourceStart(source, instrument);
#ifdef DISTRHO_PLUGIN_TARGET_JACK
        const std::string path = standaloneArgument();
        if (!path.empty())
            sourceSetPath(source, path);
#endif
    }

    ~GlimmerPlugin() override
    {
        // The watcher is joined before the instrument is freed, because it calls instrumentCollect
        // on it.
        sourceStop(source);
        instrumentDestroy(instrument);
    }

protected:
    const char* getLabel() const override { return "glimmerstavolt"; }
    const char* getDescription() const override
    {
        return "The 64-voice, 16-channel synthesizer of GLIMMERSTAVOLT, playing the patches of a song description.";
    }
    const char* getMaker() const override { return "GLIMMERSTAVOLT"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('G', 'l', 'm', 'S'); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override
    {
        port.groupId = kPortGroupStereo;
        Plugin::initAudioPort(input, index, port);
    }

    void initParameter(uint32_t index, Parameter& parameter) override
    {
        if (index == banksParameter) {
            parameter.hints = kParameterIsOutput | kParameterIsInteger;
            parameter.name = "Banks loaded";
            parameter.symbol = "banksLoaded";
            // Up to 16777216 (2^24) a float holds every integer, so the count reads back exactly.
            parameter.ranges = ParameterRanges(0.0f, 0.0f, 16777216.0f);
            return;
        }
        // Only indices below globalParameterCount reach here, one per global slot.
        const ParameterInfo& info = globalParameters[index];
        parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
        parameter.name = info.name;
        parameter.symbol = info.name;
        // -1 follows the description, 0..127 sets the value in its place.
        parameter.ranges = ParameterRanges(globalFromBank, globalFromBank, static_cast<float>(info.maximum));
        // One labelled value marks -1 as following the description; with restrictedMode false the
        // host may still set any value in the range.
        parameter.enumValues.count = 1;
        parameter.enumValues.restrictedMode = false;
        parameter.enumValues.values = new ParameterEnumerationValue[1];
        parameter.enumValues.values[0].label = "description";
        parameter.enumValues.values[0].value = globalFromBank;
    }

    void initState(uint32_t index, State& state) override
    {
        state.key = stateKeys[index];
        state.defaultValue = "";
        switch (index) {
        case statePath:
            // Marks the path as a file name, so hosts can offer a file chooser.
            state.hints = kStateIsFilenamePath;
            state.label = "Song description";
            break;
        case stateText:
            state.hints = 0;
            state.label = "Song description text";
            break;
        default:
            state.hints = 0;
            state.label = "Status";
            break;
        }
    }

    float getParameterValue(uint32_t index) const override
    {
        if (index == banksParameter)
            return static_cast<float>(instrument.banksApplied.load(std::memory_order_relaxed));
        // For the globals this returns the override, -1 while following the description, not the
        // value the bank supplies.
        return instrument.globalOverrides[index].load(std::memory_order_relaxed);
    }

    void setParameterValue(uint32_t index, float value) override
    {
        // Host writes to the banks output are ignored. instrumentSetGlobal rounds and clamps: 63.6
        // becomes 64, 130 becomes 127, and NaN or -3 become -1.
        if (index < static_cast<uint32_t>(globalParameterCount))
            instrumentSetGlobal(instrument, static_cast<int>(index), value);
    }

    String getState(const char* key) const override
    {
        const std::string k = key;
        // The accessors lock the source's mutex, which a const method cannot do through a const
        // reference.
        DescriptionSource& s = const_cast<DescriptionSource&>(source);
        if (k == stateKeys[statePath])
            return String(sourcePath(s).c_str());
        if (k == stateKeys[stateText])
            return String(sourceText(s).c_str());
        if (k == stateKeys[stateStatus])
            return String((rateError.empty() ? sourceStatus(s) : rateError).c_str());
        return String();
    }

    void setState(const char* key, const char* value) override
    {
        const std::string k = key;
        // Either order of restoring path and text ends on the file when it is readable. After the
        // path, sourceSetText skips because fromFile is set; after the text, the file's bank
        // replaces it. With the file unreadable, the saved text plays.
        if (k == stateKeys[statePath])
            sourceSetPath(source, value);
        else if (k == stateKeys[stateText])
            sourceSetText(source, value);
        // The status is the instrument's own report; a saved one is not read back.
    }

    void activate() override
    {
        rateError.clear();
        std::string error;
        // On failure the instrument stays inactive, so run renders silence and drops MIDI.
        if (!instrumentActivate(instrument, static_cast<int32_t>(getSampleRate()), error)) {
            rateError = error;
            d_stderr("glimmerstavolt: %s", error.c_str());
        }
    }

    void deactivate() override
    {
        instrumentDeactivate(instrument);
        // Frees a bank the audio thread retired without waiting for the watcher's next look; the
        // atomic exchange lets only one caller delete it.
        instrumentCollect(instrument);
    }

    void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t eventCount) override
    {
        float* left = outputs[0];
        float* right = outputs[1];
        instrumentBeginBlock(instrument);
        uint32_t done = 0;
        for (uint32_t i = 0; i < eventCount; ++i) {
            const MidiEvent& event = events[i];
            // A frame beyond the block is clamped to its end: with 64 frames, an event at 70 first
            // renders all 64.
            const uint32_t frame = event.frame < frames ? event.frame : frames;
            // Events at a frame already reached render nothing, so the messages of one frame queue
            // together and are ordered as one.
            if (frame > done) {
                instrumentRender(instrument, left + done, right + done, frame - done);
                done = frame;
            }
            // Messages longer than the inline data are read from dataExt.
            instrumentMidi(instrument, event.size > MidiEvent::kDataSize ? event.dataExt : event.data, event.size);
        }
        // This runs even when done equals frames: with zero frames it still dispatches the
        // messages queued at the block's end.
        instrumentRender(instrument, left + done, right + done, frames - done);
    }

private:
    Instrument instrument;
    DescriptionSource source;
    std::string rateError;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlimmerPlugin)
};

Plugin* createPlugin() { return new GlimmerPlugin(); }

END_NAMESPACE_DISTRHO
