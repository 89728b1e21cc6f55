#pragma once
// The performance counter: a monotonic tick count and its frequency.
#include <cstdint>

int64_t OSPerformanceCounter();
int64_t OSPerformanceFrequency();
// Milliseconds of the monotonic clock, for timers that need no precision.
uint32_t OSTickCount();
void OSSleep(uint32_t uMilliseconds);
