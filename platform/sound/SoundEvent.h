#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait) and
// resets itself.
#include <condition_variable>
#include <mutex>

class SoundEvent
{
public:
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bSignalled = true;
        }
        m_Cond.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cond.wait(lock, [this] { return m_bSignalled; });
        m_bSignalled = false;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bSignalled = false;
};
