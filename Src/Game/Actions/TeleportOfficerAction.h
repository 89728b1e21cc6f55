#pragma once
// The officer recruitment as a player command: the commander's
// "TeleportOfficerAction" carries the officer slot (0 to 9) as "int" and the
// officer's definition name as "str"; its program reads both.
#include <cstdint>

#include "Src/Game/Actions/Action.h"
#include "library/foundation/CQString.h"

class CTeleportOfficerAction : public CAction
{
    QCLASS_DECLARE(CTeleportOfficerAction)

public:
    ~CTeleportOfficerAction() override = default;
    bool WriteEventArgs(CQVarList* pParams) override;

    void SetArgument(int32_t iValue) { m_iArgument = iValue; }
    int32_t GetArgument() const { return m_iArgument; }
    void SetText(const char* pszText) { m_strText = CQString(pszText ? pszText : ""); }
    const CQString& GetText() const { return m_strText; }

protected:
    int32_t m_iArgument = 0;
    CQString m_strText;
};

CTeleportOfficerAction* CastToTeleportOfficerAction(CQObject* pObject);
