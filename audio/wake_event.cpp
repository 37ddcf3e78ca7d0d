/*
 * Wakes the streaming thread early through a non-blocking eventfd whose counter holds the pending
 * signals. Signalling adds one to the counter. Waiting polls until a deadline and then reads the
 * counter back to zero, so several signals release a single wait. A descriptor of -1 means no
 * event: waiting then only sleeps, and signalling does nothing.
 */
#include "audio/wake_event.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

bool createWakeEvent(WakeEvent& event)
{
    event.descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return event.descriptor >= 0;
}

void signalWakeEvent(WakeEvent& event)
{
    if (event.descriptor < 0)
        return;
    const uint64_t one = 1;
    // A full counter (never reached) would only mean the event is already signalled.
    [[maybe_unused]] ssize_t written = write(event.descriptor, &one, sizeof one);
}

namespace {

int64_t monotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

void waitWakeEvent(WakeEvent& event, int32_t timeoutMs)
{
    if (event.descriptor < 0) {
        // Splits milliseconds for nanosleep: 1500 ms becomes 1 s and 500000000 ns.
        const timespec pause{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        return;
    }
    // The deadline is fixed once, so a poll cut short by a signal retries with only the time left:
    // a 1000 ms wait interrupted at 400 ms polls for 600.
    const int64_t deadline = monotonicMs() + timeoutMs;
    pollfd watched{event.descriptor, POLLIN, 0};
    for (;;) {
        const int64_t left = deadline - monotonicMs();
        const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0) {
            // Reading an eventfd resets its counter: this is the auto-reset.
            uint64_t count;
            [[maybe_unused]] ssize_t got = read(event.descriptor, &count, sizeof count);
            return;
        }
        // errno is only meaningful when poll returned -1; any failure other than EINTR ends the
        // wait.
        if (ready == 0 || errno != EINTR)
            return;
    }
}

void closeWakeEvent(WakeEvent& event)
{
    if (event.descriptor >= 0)
        close(event.descriptor);
    event.descriptor = -1;
}
