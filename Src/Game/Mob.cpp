#include "Src/Game/Mob.h"

#include "Src/Game/FactionView.h"
#include "Src/Game/MobCloneController.h"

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

bool Mob::Start()
{
    if (!Unit::Start())
        return false;
    int iClones = 0;
    if (!IsDead() && GetInt(CQSID("auto_activate_clones", true), iClones) && iClones > 0 &&
        !FindController(&CMobCloneController::s_ClassRecord)) {
        CMobCloneController* pClones = new CMobCloneController(iClones, 0);
        pClones->AddRef();
        pClones->SetOwner(this);
        pClones->Release();
    }
    return true;
}
