#pragma once
// The interface's production commands as player commands: cancelling a
// queue entry by its serial ("CancelUnitProduce") and switching the queue's
// repeat. Each carries one integer, written into the event as "int", and
// reports false from Execute, so that no power or cooldown follows.
#include <cstdint>

#include "Src/Game/Actions/Action.h"

class CCancelUnitProductionAction : public CAction
{
    QCLASS_DECLARE(CCancelUnitProductionAction)

public:
    bool Execute(CQVarList* pParams) override;
    bool WriteEventArgs(CQVarList* pParams) override;

    void SetArgument(int32_t iValue) { m_iArgument = iValue; }
    int32_t GetArgument() const { return m_iArgument; }

protected:
    int32_t m_iArgument = 0;
};

class CSetProdQueueRepeatAction : public CAction
{
    QCLASS_DECLARE(CSetProdQueueRepeatAction)

public:
    bool Execute(CQVarList* pParams) override;
    bool WriteEventArgs(CQVarList* pParams) override;

    void SetArgument(int32_t iValue) { m_iArgument = iValue; }
    int32_t GetArgument() const { return m_iArgument; }

protected:
    int32_t m_iArgument = 0;
};

CCancelUnitProductionAction* CastToCancelUnitProductionAction(CQObject* pObject);
CSetProdQueueRepeatAction* CastToSetProdQueueRepeatAction(CQObject* pObject);
