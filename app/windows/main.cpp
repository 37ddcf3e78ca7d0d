// Process entry on Windows: the main thread's control word, then the main flow.
//
// For the tests that run the program under Wine, GLIMMER_PLAYBACK_REPORT may name a file
// into which the program writes, as it exits, how much the synthesizer has rendered on the
// streaming thread (sample frames) and its peak, how far the device has played
// (the output's played bytes, in sample frames), and the main thread's control words. Without it the
// program writes nothing and renders through the player's usual calls.
#include "app/main_thread_traps.h"
#include "app/main_flow.h"
#include "app/playback.h"
#include "audio/audio_output.h"
#include "data/embedded_song.h"
#include "song/player.h"
#include "synth/engine/synth.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <xmmintrin.h>

namespace {

const char* reportPath = nullptr;
std::atomic<uint64_t> renderedFrames{0};
std::atomic<float> renderedPeak{0.0f};

// Runs on the streaming thread; the player renders interleaved into one output.
void countingRender(Synth* synth, float* output, uint32_t count, float* rightOutput, int32_t add)
{
    synthRender(synth, output, count, rightOutput, add);
    float peak = renderedPeak.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < 2 * count; ++i)
        peak = std::fabs(output[i]) > peak ? std::fabs(output[i]) : peak;
    renderedPeak.store(peak, std::memory_order_relaxed);
    renderedFrames.fetch_add(count, std::memory_order_relaxed);
}

const SynthCalls countingSynthCalls{synthInit, synthSetGlobals, synthSetSpeechTexts, synthProcessMidi, countingRender};

void writePlaybackReport()
{
    uint16_t x87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    const uint32_t sse = _mm_getcsr();
    // Without a device the output's lock was never made, so only playedBytes, which knows
    // that, touches the output here.
    const int32_t heardBytes = audioOutputPlayedBytes(playbackOutput());
    FILE* report = std::fopen(reportPath, "wb");
    if (report == nullptr)
        return;
    std::fprintf(report, "rendered-frames %llu\nheard-frames %ld\npeak %.6f\n",
                 static_cast<unsigned long long>(renderedFrames.load()), static_cast<long>(heardBytes / 4),
                 static_cast<double>(renderedPeak.load()));
    // The control words without the status flags.
    std::fprintf(report, "x87-control 0x%04x\nsse-control 0x%04x\n", static_cast<unsigned>(x87),
                 static_cast<unsigned>(sse & 0xFFC0));
    std::fclose(report);
}

} // namespace

int main()
{
    setMainThreadFloatingPoint();
    reportPath = std::getenv("GLIMMER_PLAYBACK_REPORT");
    if (reportPath != nullptr) {
        playerUseSynth(playbackPlayer(), &countingSynthCalls, programSynth());
        std::atexit(writePlaybackReport);
    }
    mainFlow(embeddedSong, embeddedSongSize);
}
