// The records of the audio layer's thread, output lock and wake event on Windows: kernel handles and a
// critical section. The build puts this folder on the include path of everything that uses
// them.
#pragma once

#include <cstdint>

#include <windows.h>

struct PlatformThread {
    HANDLE handle; // null when no thread was started
    bool started;
    void (*procedure)(void* context);
    void* context; // handed to the procedure: the record the thread works on
    int32_t stepsBelowTop;
};

struct OutputLock {
    CRITICAL_SECTION section;
    bool initialised;
};

// The event handle, kept as a number so that "none" is -1 here as on the other platforms.
struct WakeEvent {
    intptr_t descriptor; // -1 when not created
};
