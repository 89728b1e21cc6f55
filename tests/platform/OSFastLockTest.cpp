#include "platform/os/OSFastLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
bool TryFromOtherThread(OSFastLock& lock)
{
    bool bTaken = false;
    std::thread([&] {
        bTaken = lock.TryEnter();
        if (bTaken)
            lock.Leave();
    }).join();
    return bTaken;
}

TEST(OSFastLock, IsRecursiveForItsOwnerOnly)
{
    // Taken first while the process may still have one thread; the thread
    // started below must still see it held.
    OSFastLock lock;
    lock.Enter();
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_FALSE(TryFromOtherThread(lock));
    lock.Leave();
    lock.Leave();
    EXPECT_FALSE(TryFromOtherThread(lock));
    lock.Leave();
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(TryFromOtherThread(lock));

    // Once threads exist, the atomic path.
    {
        OSFastLockScope outer(lock);
        OSFastLockScope inner(lock);
        EXPECT_FALSE(TryFromOtherThread(lock));
    }
    EXPECT_TRUE(TryFromOtherThread(lock));
}

TEST(OSFastLock, ExcludesOtherThreads)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 50000;
    OSFastLock lock;
    int64_t iCount = 0;  // plain: only the lock keeps the increments whole
    std::atomic<int> iInside{0};
    std::atomic<bool> bOverlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                OSFastLockScope outer(lock);
                if (iInside.fetch_add(1) != 0)
                    bOverlap = true;
                OSFastLockScope inner(lock);
                iCount = iCount + 1;
                iInside.fetch_sub(1);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(bOverlap.load());
    EXPECT_EQ(iCount, int64_t(THREADS) * ROUNDS);
}

TEST(OSFastLock, SleepingWaitersAreWoken)
{
    // Held far longer than the spin, so the waiters go to sleep on the word.
    OSFastLock lock;
    std::atomic<int> iStarted{0};
    std::atomic<int> iDone{0};
    lock.Enter();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            ++iStarted;
            lock.Enter();
            ++iDone;
            lock.Leave();
        });
    }
    while (iStarted.load() < 3)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(iDone.load(), 0);
    lock.Leave();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(iDone.load(), 3);
    EXPECT_TRUE(TryFromOtherThread(lock));
}

TEST(OSFastLock, FreeOnlyPathRefusesHeldLockAndWaiters)
{
    OSFastLock lock;
    lock.Enter();
    // Nesting must go through Enter, which counts the depth.
    EXPECT_FALSE(lock.TryEnterFree());
    lock.Leave();
    ASSERT_TRUE(lock.TryEnterFree());
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_FALSE(TryFromOtherThread(lock));

    // A sleeping waiter makes the quiet release refuse; Leave then wakes it.
    std::atomic<bool> bDone{false};
    std::thread waiter([&] {
        lock.Enter();
        bDone = true;
        lock.Leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(lock.TryLeaveQuiet());
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_FALSE(bDone.load());
    lock.Leave();
    waiter.join();
    EXPECT_TRUE(bDone.load());

    ASSERT_TRUE(lock.TryEnterFree());
    EXPECT_TRUE(lock.TryLeaveQuiet());
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(TryFromOtherThread(lock));
}
}
