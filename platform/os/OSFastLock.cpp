#include "platform/os/OSFastLock.h"

#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

constinit thread_local uint32_t t_uOSThreadTag = 0;

namespace
{
// Tags are handed out in order and never reused, so two live threads never
// share one (a process would need 2^31 threads for the count to wrap).
std::atomic<uint32_t> s_uLastTag{0};

// Rounds of polling before a contended Enter goes to sleep: about a
// microsecond, longer than the allocator holds its lock on a fast path.
constexpr int SPIN_ROUNDS = 100;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

long Futex(std::atomic<uint32_t>& word, int iOp, uint32_t uValue, const timespec* pTimeout = nullptr)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is a plain 32-bit word");
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), iOp, uValue, pTimeout, nullptr, 0);
}
}

uint32_t OSNewThreadTag()
{
    uint32_t uTag = (s_uLastTag.fetch_add(1, std::memory_order_relaxed) + 1) & ~OSFastLock::WAITERS;
    if (uTag == 0)
        uTag = (s_uLastTag.fetch_add(1, std::memory_order_relaxed) + 1) & ~OSFastLock::WAITERS;
    t_uOSThreadTag = uTag;
    return uTag;
}

void OSFastLock::EnterContended(uint32_t uSelf)
{
    for (int i = 0; i < SPIN_ROUNDS; ++i) {
        CpuRelax();
        uint32_t uSeen = m_uWord.load(std::memory_order_relaxed);
        if (uSeen == 0
            && m_uWord.compare_exchange_weak(uSeen, uSelf, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Once this thread has slept, it cannot tell whether others still sleep,
    // so it takes the lock with the waiters bit set and its Leave wakes one.
    for (;;) {
        uint32_t uSeen = m_uWord.load(std::memory_order_relaxed);
        if (uSeen == 0) {
            if (m_uWord.compare_exchange_weak(uSeen, uSelf | WAITERS, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
            continue;
        }
        if (!(uSeen & WAITERS)
            && !m_uWord.compare_exchange_weak(uSeen, uSeen | WAITERS, std::memory_order_relaxed,
                                              std::memory_order_relaxed))
            continue;
        // Returns at once when the word changed since it was read. Leave
        // gives the word back with a plain store after reading the waiters
        // bit, so a bit set between the two is lost with its wake-up: the
        // bounded sleep recovers from that.
        const timespec timeout = {0, 200000};
        Futex(m_uWord, FUTEX_WAIT_PRIVATE, uSeen | WAITERS, &timeout);
    }
}

void OSFastLock::LeaveWaking()
{
    m_uWord.store(0, std::memory_order_release);
    Futex(m_uWord, FUTEX_WAKE_PRIVATE, 1);
}
