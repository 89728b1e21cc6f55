#include "platform/os/OSThread.h"

#include <new>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os/OSCrash.h"
#include "platform/os/OSCritSection.h"

struct OSThread
{
    pthread_t m_Thread;
    OSThreadFn m_pfnRun;
    void* m_pContext;
};

namespace
{
void* RunThread(void* pArgument)
{
    OSThread* pThread = static_cast<OSThread*>(pArgument);
    OSCrashPrepareThread();
    pThread->m_pfnRun(pThread->m_pContext);
    OSCrashReleaseThread();
    return nullptr;
}
}

namespace
{
// A thread's kernel id never changes, but asking for it is a system call,
// and every critical-section lock records its owner.
thread_local uint32_t t_uiThreadId = 0;

void ForgetThreadId()
{
    t_uiThreadId = 0;
}

uint32_t AskThreadId()
{
    // A forked child's only thread starts with its parent's copy.
    static const bool s_bRegistered = pthread_atfork(nullptr, nullptr, &ForgetThreadId) == 0;
    (void)s_bRegistered;
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
}

uint32_t OSCurrentThreadId()
{
    if (t_uiThreadId == 0)
        t_uiThreadId = AskThreadId();
    return t_uiThreadId;
}

OSThread* OSStartThread(OSThreadFn pfnRun, void* pContext)
{
    if (!pfnRun)
        return nullptr;
    OSThread* pThread = new (std::nothrow) OSThread{pthread_t(), pfnRun, pContext};
    if (!pThread)
        return nullptr;
    if (pthread_create(&pThread->m_Thread, nullptr, &RunThread, pThread) != 0) {
        delete pThread;
        return nullptr;
    }
    return pThread;
}

void OSJoinThread(OSThread* pThread)
{
    if (!pThread)
        return;
    pthread_join(pThread->m_Thread, nullptr);
    delete pThread;
}
