#pragma once
// Threads of the program. Each has its own alternate signal stack, so that a
// stack overflow on it still leaves a crash report.
#include <cstddef>

using OSThreadFn = void (*)(void* pContext);
struct OSThread;

// How a thread is started: its stack size (0: the system's default) and
// whether it runs below the normal priority.
struct OSThreadOptions
{
    size_t m_uStackBytes = 0;
    bool m_bBelowNormal = false;
};

// The nice step of a thread below the normal priority: one nicer than the
// process, which never needs a privilege.
enum : int { OS_THREAD_BELOW_NORMAL_NICE = 1 };

// Null when the thread cannot be started.
OSThread* OSStartThread(OSThreadFn pfnRun, void* pContext);
OSThread* OSStartThread(OSThreadFn pfnRun, void* pContext, const OSThreadOptions& options);
// Waits for the thread's end and frees the handle.
void OSJoinThread(OSThread* pThread);

// The calling thread's nice value (Linux gives each thread its own).
int OSGetThreadNice();
// The calling thread's stack size in bytes; 0 when it cannot be read.
size_t OSGetThreadStackSize();
