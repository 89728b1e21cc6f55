#pragma once
// The game's scripted interface as the application uses it: its ready flag,
// its lock (taken around every call into its scripts and every event post),
// posting interface events, its time update and the desktop's "OnQuit"
// handler. Until the scripted interface exists, events are only kept.
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQUI.h"
#include "platform/os/OSCritSection.h"

struct lua_State;

class CGameUI : public CQUI
{
    QCLASS_DECLARE(CGameUI)

public:
    using TEventList = std::vector<CQString, CQSTLAllocator<CQString>>;

    CGameUI() = default;

    virtual bool IsReady() { return m_bReady; }
    void SetReady(bool bReady) { m_bReady = bReady; }
    virtual lua_State* GetScriptState() { return nullptr; }
    // Under the lock.
    virtual void PostEvent(const char* pszName);
    virtual void Update(float fTime) { m_fLastUpdate = fTime; }
    // Lets "DESKTOP.OnQuit" of the script table "ui" decide; false when
    // there is no script to ask.
    virtual bool CallQuitHandler() { return false; }

    // Recursive. The application's lock is taken before this one, never
    // after it (checked in debug builds).
    void Lock();
    void Unlock();
    // The calling thread holds the lock of some interface.
    static bool IsLockedByThisThread();

    const TEventList& GetPostedEvents() const { return m_PostedEvents; }
    float GetLastUpdate() const { return m_fLastUpdate; }

private:
    OSCriticalSection m_Lock;
    bool m_bReady = false;
    float m_fLastUpdate = 0.0f;
    TEventList m_PostedEvents;
};
