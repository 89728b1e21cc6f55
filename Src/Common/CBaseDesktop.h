#pragma once
// The game's widget desktop: a desktop with one element that is driven by
// the map's time.
#include "library/shell/CQUIDesktop.h"

class CBaseDesktop : public CQUIDesktop
{
    QCLASS_DECLARE(CBaseDesktop)

public:
    CBaseDesktop() = default;

    CQObject* GetTimedElement() const { return m_pTimedElement; }
    void SetTimedElement(CQObject* pElement) { m_pTimedElement = pElement; }

private:
    CQObject* m_pTimedElement = nullptr;  // not owned
};
