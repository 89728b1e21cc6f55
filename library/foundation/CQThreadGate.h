#pragma once
// Holds a worker thread at its safe points. Nothing suspends the worker from
// outside: the thread that starts it opens a run (BeginRun), the worker binds
// itself (BindWorker) and calls SafePoint wherever it may wait, and closes
// the run when it ends (EndRun). Another thread asks for a hold
// (RequestHold), waits until the worker has parked or its run has ended
// (WaitUntilHeld) and lets it go on (Release).
//
// A park check, when set, is asked at every safe point on the worker: the
// worker parks only when it answers true (it holds nothing the others need).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CQThreadGate
{
public:
    using TParkCheck = bool (*)();

    CQThreadGate() = default;
    CQThreadGate(const CQThreadGate&) = delete;
    CQThreadGate& operator=(const CQThreadGate&) = delete;

    // The starting thread's side: a run opens before its worker exists and
    // forgets any earlier hold.
    void BeginRun();
    // The worker's side. SafePoint does nothing on any other thread.
    void BindWorker();
    void SafePoint();
    // Also lets a waiting holder go on; the hold ends with the run.
    void EndRun();
    void SetParkCheck(TParkCheck pfnCheck) { m_pfnParkCheck.store(pfnCheck); }

    // The holder's side. False while no run is open (nothing to hold).
    bool RequestHold();
    // Returns once the worker is parked, its run has ended or the hold was
    // released.
    void WaitUntilHeld();
    // A parked worker goes on; a hold not yet honoured is withdrawn.
    void Release();

    // The calling thread is the bound worker.
    bool IsWorkerThread() const { return m_kWorker.load() == std::this_thread::get_id(); }
    bool IsRunning() const;
    bool IsParked() const;
    // How often the worker has parked since the gate was made.
    unsigned GetParkCount() const;

    // The map loader's gate; the scene stream's loads stop at it between
    // objects.
    static CQThreadGate& GetLoader();

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Signal;
    std::atomic<std::thread::id> m_kWorker{};
    // The cheap test of every safe point.
    std::atomic<bool> m_bHoldAsked{false};
    std::atomic<TParkCheck> m_pfnParkCheck{nullptr};
    bool m_bRunning = false;   // guarded by m_Mutex, as are the next three
    bool m_bHold = false;
    bool m_bParked = false;
    unsigned m_uParks = 0;
};
