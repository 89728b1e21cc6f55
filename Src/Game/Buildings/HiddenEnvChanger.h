#pragma once
// CHiddenEnvChanger: the environment changer that buildings and artifacts
// carry as the object "HiddenEnvChanger". Its "hidden" is its owner's while
// the owner still exists; the owner stores its handle in it.
#include <cstdint>

#include "Src/Common/World/BaseEnvironmentChanger.h"

class CHiddenEnvChanger : public CBaseEnvironmentChanger
{
    QCLASS_DECLARE(CHiddenEnvChanger)

public:
    bool GetVar(CQSID sidName, CQVariant& out) override;

    void SetOwnerHandle(uint32_t hOwner) { m_hOwner = hOwner; }
    uint32_t GetOwnerHandle() const { return m_hOwner; }

private:
    uint32_t m_hOwner = 0;
};
