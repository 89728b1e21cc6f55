#pragma once
// What the foundation asks of the application object: its clock, its lock
// and the user-interface lock. The application installs itself as the
// current instance; with none installed the clock reads 0 (the millisecond
// clock the system tick count) and there are no locks to take.
#include <cstdint>

class CQRandom;
class OSCriticalSection;

class CQAppServices
{
public:
    CQAppServices() = default;
    CQAppServices(const CQAppServices&) = delete;
    CQAppServices& operator=(const CQAppServices&) = delete;
    virtual ~CQAppServices();

    // The application's current time in seconds.
    virtual float GetTime();
    // The application's clock in milliseconds, wrapping at 2^32; the base
    // reads the system tick count.
    virtual uint32_t GetTimeMs();
    // The application's random generator; null in the base.
    virtual CQRandom* GetRandom();
    // The application's lock; null when the application has none.
    virtual OSCriticalSection* GetLock();
    // The lock of the user-interface object; null without one.
    virtual OSCriticalSection* GetUILock();

    // Null when no application is installed.
    static CQAppServices* GetCurrent();
    static void SetCurrent(CQAppServices* pServices);

    static float CurrentTime();
    // The installed application's clock, else the system tick count.
    static uint32_t CurrentTimeMs();
};

// Enters the user-interface lock (when there is one) and then the
// application's lock for the lifetime of the scope; leaves them the other
// way round.
class CQAppLock
{
public:
    explicit CQAppLock(bool bWithUILock = false);
    ~CQAppLock();
    CQAppLock(const CQAppLock&) = delete;
    CQAppLock& operator=(const CQAppLock&) = delete;

private:
    OSCriticalSection* m_pUILock = nullptr;
    OSCriticalSection* m_pLock = nullptr;
};
