#include "app/main_flow.h"

#include "app/playback.h"
#include "app/quit_box.h"

#include <cstdlib>

namespace {

constexpr int32_t sampleRate = 44100;
constexpr int32_t fadeMs = 1000;

} // namespace

void mainFlow(const uint8_t* songImage, uint32_t songSize)
{
    playbackStart(songImage, songSize, sampleRate);
    playbackPlay(0);
    showQuitBox(quitBoxText, quitBoxCaption);
    // The fade is asked for but never heard: the sound ends with the process a moment later.
    playbackStop(fadeMs);
    std::exit(0);
}
