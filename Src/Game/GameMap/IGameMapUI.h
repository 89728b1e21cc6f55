#pragma once
// What the game map asks of the in-game interface: its script lock, event
// posting by name, the argument fields of the table "ui", the selected actors,
// the chat lines and the pause notice. Every post and field write of the map
// happens between Lock and Unlock.
#include <cstdint>

#include "library/foundation/CQString.h"

class IGameMapUI
{
public:
    virtual ~IGameMapUI() = default;

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void PostEvent(const char* pszName) = 0;
    // ui.<name> = value; SetArgNil sets it back to nil.
    virtual void SetArgInt(const char* pszName, int32_t iValue) = 0;
    virtual void SetArgBool(const char* pszName, bool bValue) = 0;
    virtual void SetArgNil(const char* pszName) = 0;
    // ui.<name> = a number (ratios of the unit notifications); an interface
    // without numbers ignores it.
    virtual void SetArgNumber(const char* /*pszName*/, double /*dValue*/) {}
    // ui.<name> = a text; an interface without texts ignores it.
    virtual void SetArgText(const char* /*pszName*/, const char* /*pszValue*/) {}
    // Sets ui.<name> to a table of the selected actors; false when no table
    // was made.
    virtual bool PushActorList(const char* pszName) = 0;
    virtual void AddChatLine(const CQStringW& strText) = 0;
    virtual void ProcessChatMessage(uint8_t ucSlot, uint8_t ucFlag, uint32_t uColor, const CQStringW& strText,
                                    const CQStringW& strName) = 0;
    virtual void NotifyPauseChange(const CQStringW& strName, bool bPaused) = 0;
};

// Lock and Unlock around a scope.
class CGameMapUILock
{
public:
    explicit CGameMapUILock(IGameMapUI& kUI) : m_kUI(kUI) { m_kUI.Lock(); }
    ~CGameMapUILock() { m_kUI.Unlock(); }
    CGameMapUILock(const CGameMapUILock&) = delete;
    CGameMapUILock& operator=(const CGameMapUILock&) = delete;

private:
    IGameMapUI& m_kUI;
};
