// The program's whole life: play the song while the quit box is shown, then request the fade
// and end the process.
#pragma once

#include <cstdint>

[[noreturn]] void mainFlow(const uint8_t* songImage, uint32_t songSize);
