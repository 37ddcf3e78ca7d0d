// The audio output's lock, shared by the streaming thread and the host. Like the critical
// section it stands in for, the owning thread may enter it again (a host holding the output's
// lock can still ask for the played position). A plain record without a destructor, so that it
// stays usable while the process exits under a running streaming thread.
#pragma once

#include <pthread.h>

struct OutputLock {
    pthread_mutex_t mutex;
    bool initialised;
};

void initialiseOutputLock(OutputLock& lock);
void enterOutputLock(OutputLock& lock);
void leaveOutputLock(OutputLock& lock);
void deleteOutputLock(OutputLock& lock);
