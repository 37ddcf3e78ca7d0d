/*
 * Implements the output lock as a recursive pthread mutex, so the thread holding it may enter it
 * again.
 */
#include "audio/output_lock.h"

void initialiseOutputLock(OutputLock& lock)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    lock.initialised = true;
}

void enterOutputLock(OutputLock& lock) { pthread_mutex_lock(&lock.mutex); }

void leaveOutputLock(OutputLock& lock) { pthread_mutex_unlock(&lock.mutex); }

void deleteOutputLock(OutputLock& lock)
{
    // Close may run before open initialised the lock; the flag makes that a no-op.
    if (!lock.initialised)
        return;
    pthread_mutex_destroy(&lock.mutex);
    lock.initialised = false;
}
