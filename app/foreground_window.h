// The window that owns the sound device's cooperative level: the foreground window where the
// platform has one, else null (the device back ends without windows ignore it).
#pragma once

void* foregroundWindow();
