// The audio output's lock, shared by the streaming thread and the host. Like the critical
// section it stands in for, the owning thread may enter it again (a host holding the output's
// lock can still ask for the played position). A plain record without a destructor, so that it
// stays usable while the process exits under a running streaming thread.
#pragma once

// The record itself is the platform's (a pthread mutex or a Win32 critical section).
#include "audio_records.h"

void initialiseOutputLock(OutputLock& lock);
void enterOutputLock(OutputLock& lock);
void leaveOutputLock(OutputLock& lock);
void deleteOutputLock(OutputLock& lock);
