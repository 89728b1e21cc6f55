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

uint32_t OSCurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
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
