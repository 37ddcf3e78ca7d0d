// Process entry: the floating-point environment of the main thread, then the main flow.
#include "app/main_thread_traps.h"
#include "app/main_flow.h"
#include "data/embedded_song.h"

int main()
{
    setMainThreadFloatingPoint();
    mainFlow(embeddedSong, embeddedSongSize);
}
