/*
 * Monotonic time in nanoseconds, ticks derived from it, and sleeping.
 */
#include "platform/os/OSTime.h"

#include <time.h>

int64_t OSPerformanceCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t OSPerformanceFrequency()
{
    return 1000000000;
}

uint32_t OSTickCount()
{
    // Wraps after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(OSPerformanceCounter() / 1000000);
}

void OSSleep(uint32_t uMilliseconds)
{
    timespec ts{static_cast<time_t>(uMilliseconds / 1000), static_cast<long>(uMilliseconds % 1000) * 1000000};
    // An interrupted nanosleep stores the rest in ts, and the loop sleeps on.
    while (nanosleep(&ts, &ts) != 0) {
    }
}
