/*
 * Binds the platform back end to the ALSA table on Linux builds.
 */
#include "audio/alsa_device.h"
#include "audio/platform_device.h"

const DeviceBackEnd& platformBackEnd = alsaBackEnd;
