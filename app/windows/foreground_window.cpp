// The sound device's cooperative level belongs to whatever window is in front when the
// program starts (it has no window of its own).
#include "app/foreground_window.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

void* foregroundWindow() { return GetForegroundWindow(); }
