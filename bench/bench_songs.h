// The songs the benchmarks play: the 64-voice stress song of the render fixtures, compiled from
// its description and MIDI file in the source tree.
#pragma once

#include <cstdint>
#include <vector>

// The image of tests/renders/fixtures/stress.toml with stress.mid; empty (after a message on
// standard error) when the files cannot be compiled.
const std::vector<uint8_t>& stressSongImage();

// The voice parameters of the stress song's instrument, as the voice receives them without
// modulation: its 59 patch bytes as floats.
std::vector<float> stressVoiceParameters();
