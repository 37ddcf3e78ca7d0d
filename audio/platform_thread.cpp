#include "audio/platform_thread.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Real-time round-robin scheduling where the process may use it; otherwise the best nice
// level it may take; otherwise the thread simply runs at normal priority.
void raisePriority(int32_t stepsBelowTop)
{
    sched_param parameter{};
    int highest = sched_get_priority_max(SCHED_RR);
    rlimit limit;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<int>(limit.rlim_cur) < highest && geteuid() != 0)
        highest = static_cast<int>(limit.rlim_cur);
    if (highest - stepsBelowTop > 0) {
        parameter.sched_priority = highest - stepsBelowTop;
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) == 0)
            return;
    }
    const pid_t threadId = static_cast<pid_t>(syscall(SYS_gettid));
    for (int nice = -20 + stepsBelowTop; nice < 0; nice += 5)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0)
            return;
}

void* threadEntry(void* argument)
{
    const PlatformThread& thread = *static_cast<PlatformThread*>(argument);
    void (*const procedure)(void*) = thread.procedure;
    void* const context = thread.context;
    const int32_t stepsBelowTop = thread.stepsBelowTop;
    // A new thread inherits its creator's exception traps here; the streaming conversion
    // relies on overflow and invalid operations being quiet.
    fesetenv(FE_DFL_ENV);
    raisePriority(stepsBelowTop);
    procedure(context);
    return nullptr;
}

} // namespace

bool startThread(PlatformThread& thread, void (*procedure)(void* context), void* context, int32_t stepsBelowTop)
{
    thread.procedure = procedure;
    thread.context = context;
    thread.stepsBelowTop = stepsBelowTop;
    // The thread starts with every signal blocked, so that a Ctrl-C or a terminal signal is
    // always taken by the main thread, where the quit box waits for it.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    thread.started = pthread_create(&thread.handle, nullptr, threadEntry, &thread) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread.started;
}

bool joinThread(PlatformThread& thread, int32_t timeoutMs)
{
    if (!thread.started)
        return true;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int result;
    do
        result = pthread_timedjoin_np(thread.handle, nullptr, &deadline);
    while (result == EINTR);
    if (result != 0)
        pthread_detach(thread.handle);
    thread.started = false;
    return result == 0;
}
