/*
 * Implements the critical section as a recursive pthread mutex, so its holder may enter it again;
 * the initialised flag lets delete run on a section that was never initialised, or a second time.
 */
#include "audio/critical_section.h"

void initialiseCriticalSection(CriticalSection& section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section.initialised = true;
}

void enterCriticalSection(CriticalSection& section)
{
    pthread_mutex_lock(&section.mutex);
}

void leaveCriticalSection(CriticalSection& section)
{
    pthread_mutex_unlock(&section.mutex);
}

void deleteCriticalSection(CriticalSection& section)
{
    // Does nothing while the flag is false.
    if (!section.initialised)
        return;
    pthread_mutex_destroy(&section.mutex);
    section.initialised = false;
}
