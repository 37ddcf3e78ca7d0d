// Threads of the audio layer: the streaming thread and the ALSA feeder. A thread starts with
// the default floating-point environment (round to nearest, every exception masked) whatever
// its creator runs with, and asks for the highest priority the system grants it, less the
// given number of steps (so that the short, deadline-bound ALSA feeder can stay above the
// streaming thread, whose rendering may take a while).
#pragma once

#include <cstdint>

// The record itself is the platform's (a pthread or a Win32 thread handle).
#include "audio_records.h"

bool startThread(PlatformThread& thread, void (*procedure)(void* context), void* context, int32_t stepsBelowTop);
// Waits at most timeoutMs milliseconds for the thread to end; true when it ended. A thread
// still running afterwards is let go.
bool joinThread(PlatformThread& thread, int32_t timeoutMs);
