// The audio output's lock. Like the critical section it stands in for, the owning thread may
// enter it again (a host holding AudioOutput::lock can still ask for playedBytes). A plain
// record without a destructor, so that it stays usable while the process exits under a
// running streaming thread.
#pragma once

// The record itself is the platform's (a pthread mutex or a Win32 critical section).
#include "audio_records.h"

void initialiseCriticalSection(CriticalSection& section);
void enterCriticalSection(CriticalSection& section);
void leaveCriticalSection(CriticalSection& section);
void deleteCriticalSection(CriticalSection& section);
