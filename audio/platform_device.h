// The sound device the program plays through on the platform it is built for: ALSA on Linux,
// DirectSound on Windows. The build links exactly one definition.
#pragma once

#include "audio/sound_device.h"

extern const DeviceBackEnd& platformBackEnd;
