#include "Src/Game/Mob.h"

#include "Src/Game/FactionView.h"

QCLASS_REGISTER(Mob, Unit)

void Mob::Respawn(const Vec3& kPoint)
{
    const bool bWasDead = IsDead();
    SetStateBits(GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    m_bLastDead = false;
    if (bWasDead)
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Register(*pFaction, *this);
    AttachToPatchNode();
    if (!IsStarted())
        Start();
    SetPos(kPoint);
    RunProgram(CQSID("PrgRespawn", true), nullptr);
}
