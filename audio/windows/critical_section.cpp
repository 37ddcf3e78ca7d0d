// The audio output's lock on Windows: a Win32 critical section, which the owning thread may
// enter again.
#include "audio/critical_section.h"

void initialiseCriticalSection(CriticalSection& section)
{
    InitializeCriticalSection(&section.section);
    section.initialised = true;
}

void enterCriticalSection(CriticalSection& section)
{
    EnterCriticalSection(&section.section);
}

void leaveCriticalSection(CriticalSection& section)
{
    LeaveCriticalSection(&section.section);
}

void deleteCriticalSection(CriticalSection& section)
{
    if (!section.initialised)
        return;
    DeleteCriticalSection(&section.section);
    section.initialised = false;
}
