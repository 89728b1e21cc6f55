#pragma once
// A command event of the tests: one 32-bit value after the base fields. Its
// Execute hands it to the sink installed for the machine being stepped.
#include <cstdint>

#include "library/net/CQEventQueue.h"

class CNetTestCommand : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CNetTestCommand)

public:
    class ISink
    {
    public:
        virtual ~ISink() = default;
        virtual void OnCommand(const CNetTestCommand& kEvent) = 0;
    };

    int GetDataSize() override { return 12; }
    void Execute() override;
    bool Load(CQVarObject& source) override;
    bool Save(CQVarObject& target) override;

    int32_t m_iValue = 0;

    static ISink* s_pSink;
};
