#pragma once
// Named mouse cursors. Activating a cursor makes it the current system
// cursor; the application keeps the list and the current name.
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"

class CQCursor : public CQObject
{
    QCLASS_DECLARE(CQCursor)

public:
    explicit CQCursor(const CQSID& sidName = CQSID()) : m_sidName(sidName) {}

    const CQSID& GetNameId() const { return m_sidName; }
    virtual void Activate() {}

protected:
    CQSID m_sidName;
};

// A cursor that is one of the window system's own shapes (OSCURSOR_*).
class CQWinCursor : public CQCursor
{
    QCLASS_DECLARE(CQWinCursor)

public:
    explicit CQWinCursor(const CQSID& sidName = CQSID(), int iSystemCursor = 0)
        : CQCursor(sidName), m_iSystemCursor(iSystemCursor)
    {
    }

    int GetSystemCursor() const { return m_iSystemCursor; }
    void Activate() override;

private:
    int m_iSystemCursor;
};
