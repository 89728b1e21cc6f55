#pragma once
// The game's widget desktop; it can keep one widget when all others are
// destroyed.
#include "Src/Common/CBaseDesktop.h"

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

private:
    CQObject* m_pKeptWidget = nullptr;  // not owned
};
