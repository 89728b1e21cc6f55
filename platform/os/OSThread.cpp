#include "platform/os/OSThread.h"

#include <climits>
#include <new>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os/OSCrash.h"
#include "platform/os/OSCritSection.h"

struct OSThread
{
    pthread_t m_Thread;
    OSThreadFn m_pfnRun;
    void* m_pContext;
    bool m_bBelowNormal;
};

namespace
{
void* RunThread(void* pArgument)
{
    OSThread* pThread = static_cast<OSThread*>(pArgument);
    OSCrashPrepareThread();
    if (pThread->m_bBelowNormal) {
        // A nice value belongs to the thread on Linux; the thread sets its
        // own, so that no other thread's is touched. A failure leaves it.
        const int iNice = getpriority(PRIO_PROCESS, 0);
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), iNice + OS_THREAD_BELOW_NORMAL_NICE);
    }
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
    return OSStartThread(pfnRun, pContext, OSThreadOptions());
}

OSThread* OSStartThread(OSThreadFn pfnRun, void* pContext, const OSThreadOptions& options)
{
    if (!pfnRun)
        return nullptr;
    OSThread* pThread = new (std::nothrow) OSThread{pthread_t(), pfnRun, pContext, options.m_bBelowNormal};
    if (!pThread)
        return nullptr;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete pThread;
        return nullptr;
    }
    bool bReady = true;
    if (options.m_uStackBytes) {
        // The system rounds nothing itself: the size must be whole pages.
        const size_t uPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t uBytes = (options.m_uStackBytes + uPage - 1) / uPage * uPage;
        if (uBytes < static_cast<size_t>(PTHREAD_STACK_MIN))
            uBytes = static_cast<size_t>(PTHREAD_STACK_MIN);
        bReady = pthread_attr_setstacksize(&attr, uBytes) == 0;
    }
    const bool bStarted = bReady && pthread_create(&pThread->m_Thread, &attr, &RunThread, pThread) == 0;
    pthread_attr_destroy(&attr);
    if (!bStarted) {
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

int OSGetThreadNice()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

size_t OSGetThreadStackSize()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    size_t uBytes = 0;
    if (pthread_attr_getstacksize(&attr, &uBytes) != 0)
        uBytes = 0;
    pthread_attr_destroy(&attr);
    return uBytes;
}
