// The audio output's lock. Like the critical section it stands in for, the owning thread may
// enter it again (a host holding AudioOutput::lock can still ask for playedBytes). A plain
// record without a destructor, so that it stays usable while the process exits under a
// running streaming thread.
#pragma once

#include <pthread.h>

struct CriticalSection {
    pthread_mutex_t mutex;
    bool initialised;
};

void initialiseCriticalSection(CriticalSection& section);
void enterCriticalSection(CriticalSection& section);
void leaveCriticalSection(CriticalSection& section);
void deleteCriticalSection(CriticalSection& section);
