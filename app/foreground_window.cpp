#include "app/foreground_window.h"

// No back end on X11 systems needs a window to own the device.
void* foregroundWindow() { return nullptr; }
