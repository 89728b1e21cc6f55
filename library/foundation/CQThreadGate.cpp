/*
 * Parks one worker thread at points it chooses, with a single condition variable serving both
 * directions: the worker signals that it has parked, the holder that it may go on. Atomics let
 * SafePoint return without the mutex when no hold is asked, while the flags under the mutex make
 * the final decision.
 */
#include "library/foundation/CQThreadGate.h"

void CQThreadGate::BeginRun()
{
    std::lock_guard<std::mutex> kGuard(m_Mutex);
    m_bRunning = true;
    m_bHold = false;
    m_bParked = false;
    m_bHoldAsked.store(false);
    m_kWorker.store(std::thread::id());
}

void CQThreadGate::BindWorker()
{
    m_kWorker.store(std::this_thread::get_id());
}

void CQThreadGate::SafePoint()
{
    if (!m_bHoldAsked.load() || m_kWorker.load() != std::this_thread::get_id())
        return;
    const TParkCheck pfnCheck = m_pfnParkCheck.load();
    if (pfnCheck && !pfnCheck())
        return;
    std::unique_lock<std::mutex> kGuard(m_Mutex);
    // The hold may have been released, or the run closed, between the atomic test and the lock, so
    // the guarded flags are tested again.
    if (!m_bHold || !m_bRunning)
        return;
    m_bParked = true;
    ++m_uParks;
    m_Signal.notify_all();
    // The wait gives up the mutex, which lets the holder see m_bParked, and the predicate sends
    // spurious wakes back to waiting.
    m_Signal.wait(kGuard, [this] { return !m_bHold; });
    m_bParked = false;
}

void CQThreadGate::EndRun()
{
    {
        std::lock_guard<std::mutex> kGuard(m_Mutex);
        m_bRunning = false;
        m_bHold = false;
        m_bParked = false;
        m_bHoldAsked.store(false);
        m_kWorker.store(std::thread::id());
    }
    m_Signal.notify_all();
}

bool CQThreadGate::RequestHold()
{
    std::lock_guard<std::mutex> kGuard(m_Mutex);
    if (!m_bRunning)
        return false;
    m_bHold = true;
    m_bHoldAsked.store(true);
    return true;
}

void CQThreadGate::WaitUntilHeld()
{
    std::unique_lock<std::mutex> kGuard(m_Mutex);
    m_Signal.wait(kGuard, [this] { return m_bParked || !m_bRunning || !m_bHold; });
}

void CQThreadGate::Release()
{
    {
        std::lock_guard<std::mutex> kGuard(m_Mutex);
        m_bHold = false;
        m_bHoldAsked.store(false);
    }
    m_Signal.notify_all();
}

bool CQThreadGate::IsRunning() const
{
    std::lock_guard<std::mutex> kGuard(m_Mutex);
    return m_bRunning;
}

bool CQThreadGate::IsParked() const
{
    std::lock_guard<std::mutex> kGuard(m_Mutex);
    return m_bParked;
}

unsigned CQThreadGate::GetParkCount() const
{
    std::lock_guard<std::mutex> kGuard(m_Mutex);
    return m_uParks;
}

CQThreadGate& CQThreadGate::GetLoader()
{
    static CQThreadGate s_kLoader;
    return s_kLoader;
}
