#pragma once
// A light recursive lock: one word holding the owner's thread tag and a
// waiters bit, plus a nesting depth only the owner touches. Uncontended, it
// costs one compare-exchange to take and one store to give back; a contended
// Enter spins briefly, then sleeps on a futex for a bounded time (a waiter
// that marks the word just as the owner stores it free misses its wake-up).
// While the process has a single thread it takes and gives back the word with
// plain stores, as the C library's own mutexes do.
#include <atomic>
#include <cstdint>

// The C library's flag: true until the process starts its first thread.
extern "C" char __libc_single_threaded;

inline bool OSIsSingleThreaded()
{
    return __libc_single_threaded != 0;
}

// Small per-thread number, never 0, with the waiters bit clear; unique among
// the live threads of the process.
extern constinit thread_local uint32_t t_uOSThreadTag;
uint32_t OSNewThreadTag();

inline uint32_t OSThreadTag()
{
    const uint32_t uTag = t_uOSThreadTag;
    return uTag ? uTag : OSNewThreadTag();
}

class OSFastLock
{
public:
    OSFastLock() = default;
    OSFastLock(const OSFastLock&) = delete;
    OSFastLock& operator=(const OSFastLock&) = delete;

    void Enter()
    {
        const uint32_t uSelf = OSThreadTag();
        if (OSIsSingleThreaded()) {
            // No other thread can hold or wait for the word, and none starts
            // while this one is inside the lock.
            if ((m_uWord.load(std::memory_order_relaxed) & ~WAITERS) == uSelf) {
                ++m_uDepth;
                return;
            }
            m_uWord.store(uSelf, std::memory_order_relaxed);
            m_uDepth = 1;
            return;
        }
        uint32_t uSeen = 0;
        if (!m_uWord.compare_exchange_strong(uSeen, uSelf, std::memory_order_acquire, std::memory_order_relaxed)) {
            if ((uSeen & ~WAITERS) == uSelf) {
                ++m_uDepth;
                return;
            }
            EnterContended(uSelf);
        }
        m_uDepth = 1;
    }

    bool TryEnter()
    {
        const uint32_t uSelf = OSThreadTag();
        uint32_t uSeen = 0;
        if (m_uWord.compare_exchange_strong(uSeen, uSelf, std::memory_order_acquire, std::memory_order_relaxed)) {
            m_uDepth = 1;
            return true;
        }
        if ((uSeen & ~WAITERS) != uSelf)
            return false;
        ++m_uDepth;
        return true;
    }

    // Takes the lock only when it is free and this thread already has its
    // tag, without sleeping or nesting; on false nothing changed and the
    // caller goes through Enter.
    bool TryEnterFree()
    {
        const uint32_t uSelf = t_uOSThreadTag;
        if (uSelf == 0) [[unlikely]]
            return false;
        if (OSIsSingleThreaded()) {
            if (m_uWord.load(std::memory_order_relaxed) != 0)
                return false;
            m_uWord.store(uSelf, std::memory_order_relaxed);
        } else {
            uint32_t uSeen = 0;
            if (!m_uWord.compare_exchange_strong(uSeen, uSelf, std::memory_order_acquire, std::memory_order_relaxed))
                [[unlikely]]
                return false;
        }
        m_uDepth = 1;
        return true;
    }

    // Gives back a lock taken by TryEnterFree unless a waiter must be woken;
    // on false nothing changed and the caller calls Leave.
    bool TryLeaveQuiet()
    {
        if (OSIsSingleThreaded()) {
            m_uDepth = 0;
            m_uWord.store(0, std::memory_order_relaxed);
            return true;
        }
        if (m_uWord.load(std::memory_order_relaxed) & WAITERS) [[unlikely]]
            return false;
        m_uDepth = 0;
        m_uWord.store(0, std::memory_order_release);
        return true;
    }

    // Only the owner may call it, once for each Enter.
    void Leave()
    {
        if (--m_uDepth)
            return;
        if (OSIsSingleThreaded()) {
            m_uWord.store(0, std::memory_order_relaxed);
            return;
        }
        if (m_uWord.load(std::memory_order_relaxed) & WAITERS)
            LeaveWaking();
        else
            m_uWord.store(0, std::memory_order_release);
    }

    // True when the calling thread holds the lock.
    bool IsHeld() const { return (m_uWord.load(std::memory_order_relaxed) & ~WAITERS) == OSThreadTag(); }

    enum : uint32_t
    {
        WAITERS = 0x80000000u,
    };

private:
    void EnterContended(uint32_t uSelf);
    void LeaveWaking();

    std::atomic<uint32_t> m_uWord{0};
    uint32_t m_uDepth = 0;
};

// Holds a fast lock for the lifetime of the scope.
class OSFastLockScope
{
public:
    explicit OSFastLockScope(OSFastLock& lock) : m_Lock(lock) { m_Lock.Enter(); }
    ~OSFastLockScope() { m_Lock.Leave(); }
    OSFastLockScope(const OSFastLockScope&) = delete;
    OSFastLockScope& operator=(const OSFastLockScope&) = delete;

private:
    OSFastLock& m_Lock;
};
