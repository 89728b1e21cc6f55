#pragma once
// Threads of the program. Each has its own alternate signal stack, so that a
// stack overflow on it still leaves a crash report.
using OSThreadFn = void (*)(void* pContext);
struct OSThread;

// Null when the thread cannot be started.
OSThread* OSStartThread(OSThreadFn pfnRun, void* pContext);
// Waits for the thread's end and frees the handle.
void OSJoinThread(OSThread* pThread);
