// Threads of the audio layer on Windows. There is no feeder thread here, so the streaming
// thread (one step below the top) gets THREAD_PRIORITY_HIGHEST, the highest normal priority;
// a thread at the top would get THREAD_PRIORITY_TIME_CRITICAL.
#include "audio/platform_thread.h"

#include <float.h>

namespace {

DWORD WINAPI threadEntry(void* argument)
{
    const PlatformThread& thread = *static_cast<PlatformThread*>(argument);
    // The default floating-point state (round to nearest, every exception masked) whatever
    // the creator runs with: the streaming conversion relies on overflow and invalid
    // operations being quiet.
    _fpreset();
    thread.procedure(thread.context);
    return 0;
}

int priorityFor(int32_t stepsBelowTop)
{
    return stepsBelowTop <= 0 ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_HIGHEST;
}

} // namespace

bool startThread(PlatformThread& thread, void (*procedure)(void* context), void* context, int32_t stepsBelowTop)
{
    thread.procedure = procedure;
    thread.context = context;
    thread.stepsBelowTop = stepsBelowTop;
    DWORD threadId = 0;
    // No attributes, the default stack, started at once.
    thread.handle = CreateThread(nullptr, 0, threadEntry, &thread, 0, &threadId);
    thread.started = thread.handle != nullptr;
    if (thread.started)
        SetThreadPriority(thread.handle, priorityFor(stepsBelowTop));
    return thread.started;
}

bool joinThread(PlatformThread& thread, int32_t timeoutMs)
{
    if (!thread.started)
        return true;
    const bool ended = WaitForSingleObject(thread.handle, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
    // A thread still running afterwards is let go: closing the handle does not stop it.
    CloseHandle(thread.handle);
    thread.handle = nullptr;
    thread.started = false;
    return ended;
}
