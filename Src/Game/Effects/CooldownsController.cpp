/*
 * Keeps cooldown end times in a hash map; Find and Set both mask the id through Key, so 0x80000005
 * and 5 share one entry.
 */
#include "Src/Game/Effects/CooldownsController.h"

CCooldownsController::CCooldownsController()
{
    m_uFlags = 0;
    m_sidId = CQSID("cooldowns", true);
}

bool CCooldownsController::Find(uint32_t uId, TFixp& out) const
{
    const auto it = m_kEnds.find(Key(uId));
    if (it == m_kEnds.end())
        return false;
    out = it->second;
    return true;
}

void CCooldownsController::Set(uint32_t uId, TFixp xEnd)
{
    m_kEnds[Key(uId)] = xEnd;
}

QCLASS_REGISTER(CCooldownsController, CWorldObject::CController)
