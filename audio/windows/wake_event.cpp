// The streaming thread's wake event on Windows: an unnamed auto-reset event.
#include "audio/wake_event.h"

namespace {

HANDLE handleOf(const WakeEvent& event) { return reinterpret_cast<HANDLE>(event.descriptor); }

} // namespace

bool createWakeEvent(WakeEvent& event)
{
    // No attributes, auto-reset, unsignalled, no name.
    const HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    event.descriptor = handle != nullptr ? reinterpret_cast<intptr_t>(handle) : -1;
    return handle != nullptr;
}

void signalWakeEvent(WakeEvent& event)
{
    if (event.descriptor != -1)
        SetEvent(handleOf(event));
}

void waitWakeEvent(WakeEvent& event, int32_t timeoutMs)
{
    if (event.descriptor == -1) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return;
    }
    // A timeout and a signal lead on alike.
    WaitForSingleObject(handleOf(event), static_cast<DWORD>(timeoutMs));
}

void closeWakeEvent(WakeEvent& event)
{
    if (event.descriptor != -1)
        CloseHandle(handleOf(event));
    event.descriptor = -1;
}
