#pragma once
// The game's widget desktop; it can keep one widget when all others are
// destroyed.
#include "Src/Common/App/CBaseDesktop.h"

class CGameDesktop : public CBaseDesktop
{
    QCLASS_DECLARE(CGameDesktop)

public:
    // Sets the process-wide pointer; the destructor clears it.
    CGameDesktop();
    ~CGameDesktop() override;

    static CGameDesktop* GetGameDesktop();

    void SetKeptWidget(CQObject* pWidget) { m_pKeptWidget = pWidget; }
    CQObject* GetKeptWidget() const { return m_pKeptWidget; }
    // With a kept widget, every other top window goes; without, all do.
    void DestroyAll() override;

private:
    CQObject* m_pKeptWidget = nullptr;  // not owned
};

// The game desktop's widget of that name (searched through the whole tree),
// or null; FindVisibleWidget also requires it to be shown.
CQWndUI* FindWidget(const CQSID& sidName);
CQWndUI* FindVisibleWidget(const CQSID& sidName);
