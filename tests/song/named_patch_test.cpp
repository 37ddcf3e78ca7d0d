// Patches and global blocks built from parameter names on the layout's defaults, as the tests
// and the benchmark build them.
#include "song/patch_map.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// With an empty list of names, every voice and channel byte must equal its layout default, and no
// modulation entries are added. The second argument of namedPatch lands in polyphony.
TEST(NamedPatch, StartsFromEveryDefaultOfTheLayout)
{
    const PatchData patch = namedPatch({}, 3);
    for (int i = 0; i < voiceParameterCount; ++i)
        EXPECT_EQ(patch.voice[i], voiceParameters[i].defaultValue)
            << voiceParameters[i].section << "." << voiceParameters[i].name;
    for (int i = 0; i < channelParameterCount; ++i)
        EXPECT_EQ(patch.channel[i], channelParameters[i].defaultValue) << channelParameters[i].name;
    EXPECT_EQ(patch.polyphony, 3);
    EXPECT_TRUE(patch.modulation.empty());
    // A few defaults the description language documents.
    EXPECT_EQ(patch.voice[voiceSlot::oscillators[0] + oscillatorSlot::volume], 100);
    // Slots are a section's base plus the slot within the section, so filters[1] reaches the
    // second filter's bytes.
    EXPECT_EQ(patch.voice[voiceSlot::filters[1] + filterSlot::cutoff], 127);
    EXPECT_EQ(patch.voice[voiceSlot::lfos[0] + lfoSlot::mode], 3);
    EXPECT_EQ(patch.channel[channelSlot::volume], 100);
    EXPECT_EQ(patch.channel[channelSlot::modDelay + modDelaySlot::amount], 64);
}

// Choice names are stored as their index and numbers as given. The slot is a single index over the
// voice table followed by the channel table.
TEST(NamedPatch, SetsNumbersChoicesAndFlagsInTheirSlots)
{
    struct Case {
        NamedValue value;
        // Channel slots start at voiceParameterCount, after every voice slot.
        int slot; // patch byte
        uint8_t expected;
    };
    const Case cases[] = {
        {{"osc1.mode", "saw"}, voiceSlot::oscillators[0] + oscillatorSlot::mode, 1},
        {{"osc3.mode", "Triangle"}, voiceSlot::oscillators[2] + oscillatorSlot::mode, 1},
        {{"filter2.mode", "ladderHigh"}, voiceSlot::filters[1] + filterSlot::mode, 7},
        {{"filter1.cutoff", 60}, voiceSlot::filters[0] + filterSlot::cutoff, 60},
        {{"osc2.ring", 1}, voiceSlot::oscillators[1] + oscillatorSlot::ring, 1},
        {{"lfo2.amplification", 127}, voiceSlot::lfos[1] + lfoSlot::amplification, 127},
        {{"voice.keySync", "restart"}, voiceSlot::keySync, 2},
        {{"channel.volume", 0}, voiceParameterCount + channelSlot::volume, 0},
        {{"compressor.outputGain", 90}, voiceParameterCount + channelSlot::compressor + compressorSlot::outputGain, 90},
        {{"channelDistortion.mode", "decimator"},
         voiceParameterCount + channelSlot::distortion + distortionSlot::mode,
         4},
    };
    for (const Case& c : cases) {
        const PatchData patch = namedPatch({c.value});
        // The combined slot is split back into the voice array or the channel array at
        // voiceParameterCount.
        const uint8_t byte =
            c.slot < voiceParameterCount ? patch.voice[c.slot] : patch.channel[c.slot - voiceParameterCount];
        EXPECT_EQ(byte, c.expected) << c.value.parameter;
        // namedSlot must give the same combined index that namedPatch wrote to.
        EXPECT_EQ(namedSlot(c.value.parameter), c.slot) << c.value.parameter;
    }
}

// Each bad name or value must throw std::invalid_argument. None may be clamped or skipped. The
// cutoff cases pin its range to 0 through 127.
TEST(NamedPatch, RefusesWhatTheLayoutDoesNotHold)
{
    const NamedValue bad[] = {
        {"osc4.mode", "saw"},      // no such section
        {"osc1.colour", 10},       // no such name
        {"cutoff", 10},            // no section at all
        {"osc1.mode", "square"},   // no such choice
        {"filter1.cutoff", "low"}, // a number has no choices
        {"filter1.cutoff", 128},   // above the range
        {"filter1.cutoff", -1},    // below the range
    };
    for (const NamedValue& value : bad)
        EXPECT_THROW(namedPatch({value}), std::invalid_argument) << value.parameter;
    // An existing section with an unknown name is refused by namedSlot as well.
    EXPECT_THROW(namedSlot("voice.nothing"), std::invalid_argument);
}

// defaultGlobals gives one byte per global parameter at its default. namedGlobals writes named
// values over either that block or one it is given.
TEST(NamedGlobals, OverDefaultsOrAGivenBlock)
{
    const std::vector<uint8_t> defaults = defaultGlobals();
    ASSERT_EQ(defaults.size(), static_cast<size_t>(globalParameterCount));
    for (int i = 0; i < globalParameterCount; ++i)
        EXPECT_EQ(defaults[i], globalParameters[i].defaultValue) << globalParameters[i].name;

    // Global names carry no section. "amount" lands in the delay's slot and "detection" in the
    // compressor's. Starting from an all-zero block shows that only the named slots change.
    const std::vector<uint8_t> open = namedGlobals({{"amount", 64}, {"masterHighCut", 127}, {"detection", "rms"}},
                                                   std::vector<uint8_t>(globalParameterCount, 0));
    std::vector<uint8_t> expected(globalParameterCount, 0);
    expected[globalSlot::delay + modDelaySlot::amount] = 64;
    expected[globalSlot::masterHighCut] = 127;
    expected[globalSlot::compressor + compressorSlot::detection] = 2;
    EXPECT_EQ(open, expected);

    // "volume" is no global parameter name.
    EXPECT_THROW(namedGlobals({{"volume", 1}}), std::invalid_argument);
    // A given block must be exactly globalParameterCount bytes long. Three bytes are refused.
    EXPECT_THROW(namedGlobals({}, std::vector<uint8_t>(3, 0)), std::invalid_argument);
}

// Every row of a table is found again under its own name, so no two rows share one.
TEST(ParameterLayout, EveryRowIsFoundUnderItsName)
{
    // If two rows shared a section and name, the lookup would return one index for both and the
    // other row would fail here. Each row's default must also lie within its minimum and maximum.
    for (int i = 0; i < patchParameterCount; ++i) {
        const ParameterInfo& p = patchParameterInfo(i);
        EXPECT_EQ(findPatchSlot(p.section, p.name), i) << p.section << "." << p.name;
        EXPECT_LE(p.minimum, p.defaultValue);
        EXPECT_GE(p.maximum, p.defaultValue);
    }
    // Global rows are found by name alone.
    for (int i = 0; i < globalParameterCount; ++i)
        EXPECT_EQ(findGlobalSlot(globalParameters[i].name), i) << globalParameters[i].name;
}

} // namespace
