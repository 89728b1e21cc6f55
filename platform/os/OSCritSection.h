#pragma once
// A recursive critical section, and the current thread's id.
#include <cstdint>
#include <mutex>

class OSCriticalSection
{
public:
    void Enter() { m_Mutex.lock(); }
    bool TryEnter() { return m_Mutex.try_lock(); }
    void Leave() { m_Mutex.unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

// Holds a critical section for the lifetime of the scope.
class OSLock
{
public:
    explicit OSLock(OSCriticalSection& cs) : m_CS(cs) { m_CS.Enter(); }
    ~OSLock() { m_CS.Leave(); }
    OSLock(const OSLock&) = delete;
    OSLock& operator=(const OSLock&) = delete;

private:
    OSCriticalSection& m_CS;
};

uint32_t OSCurrentThreadId();
