// The audio output's lock on Windows: a Win32 critical section, which the owning thread may
// enter again.
#include "audio/output_lock.h"

void initialiseOutputLock(OutputLock& lock)
{
    InitializeCriticalSection(&lock.section);
    lock.initialised = true;
}

void enterOutputLock(OutputLock& lock) { EnterCriticalSection(&lock.section); }

void leaveOutputLock(OutputLock& lock) { LeaveCriticalSection(&lock.section); }

void deleteOutputLock(OutputLock& lock)
{
    if (!lock.initialised)
        return;
    DeleteCriticalSection(&lock.section);
    lock.initialised = false;
}
