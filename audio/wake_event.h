// Auto-reset event that wakes the streaming thread early: a signal releases one wait and is
// then consumed; signals given while nobody waits collapse into one. An eventfd, so that
// neither side takes a lock.
#pragma once

#include <cstdint>

// The record itself is the platform's (an eventfd or a Win32 event handle).
#include "audio_records.h"

bool createWakeEvent(WakeEvent& event); // unsignalled
void signalWakeEvent(WakeEvent& event);
// Returns when signalled (consuming the signal) or after timeoutMs milliseconds.
void waitWakeEvent(WakeEvent& event, int32_t timeoutMs);
void closeWakeEvent(WakeEvent& event);
