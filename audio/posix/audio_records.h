// The records of the audio layer's thread, output lock and wake event on POSIX systems: pthreads and
// an eventfd. The build puts this folder on the include path of everything that uses them.
#pragma once

#include <cstdint>
#include <pthread.h>

struct PlatformThread {
    pthread_t handle;
    bool started;
    void (*procedure)(void* context);
    void* context; // handed to the procedure: the record the thread works on
    int32_t stepsBelowTop;
};

struct OutputLock {
    pthread_mutex_t mutex;
    bool initialised;
};

struct WakeEvent {
    int descriptor; // -1 when not created
};
