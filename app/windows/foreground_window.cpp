// The sound device's cooperative level belongs to whatever window is in front when the
// program starts (it has no window of its own).
#include "app/foreground_window.h"

#include <windows.h>

void* foregroundWindow() { return GetForegroundWindow(); }
