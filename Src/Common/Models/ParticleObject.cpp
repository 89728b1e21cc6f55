/*
 * Starts a particle effect at the map's logic time and detaches the object when the effect's time
 * is up. SetupModel restarts the controllers, and OnModelReady turns the model's length into an
 * expiry time. UpdatePhase2 compares that time with the clock on its ticks, so an object that can
 * expire has to join them. Saving and loading carry the expiry time along, so a restored effect
 * ends when the saved one would have.
 */
#include "Src/Common/Models/ParticleObject.h"

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/MapUtilities.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"

namespace
{
const CQSID& ExpireKey()
{
    static const CQSID s_sid("expire_time", true);
    return s_sid;
}

void RestartControllers(NiObjectNET* pObject, float t)
{
    for (NiTimeController* p = pObject->GetControllers(); p; p = p->GetNext()) {
        if (p->GetAnimType() == NiTimeController::APP_INIT)
            p->Start(t);
        else
            p->SetPhase(-(p->GetFrequency() * t));
    }
}

void RestartSystems(NiAVObject* pObject, float t)
{
    if (!pObject)
        return;
    if (NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pObject)) {
        RestartControllers(pSystem, t);
        for (auto* pNode = pSystem->GetPropertyList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
            RestartControllers(pNode->m_pElement, t);
        if (auto* pInstanced = ::DynamicCast<CNiInstancingParticleSystem>(pSystem))
            pInstanced->SetLastUpdateTime(-FLT_MAX);
    }
    if (NiNode* pNode = ::DynamicCast<NiNode>(pObject))
        for (unsigned i = 0; i < pNode->GetArrayCount(); ++i)
            RestartSystems(pNode->GetAt(i), t);
}
}  // namespace

float CParticleObject::ModelLength()
{
    if (!m_pModel)
        return -FLT_MAX;
    // The negative start value remains when the model supplies no length, and callers test for a
    // length above 0.
    float fLength = -FLT_MAX, fLoop = -FLT_MAX;
    m_pModel->GetDefaultTiming(fLength, fLoop, false);
    return fLength;
}

bool CParticleObject::SetupModel()
{
    if (!CMapObject::SetupModel())
        return false;
    if (m_pModel && m_pMap)
        RestartSystems(m_pModel->GetRoot(), FloatOfFixp(m_pMap->GetLogicTime()));
    return true;
}

bool CParticleObject::OnModelReady()
{
    if (!CMapObject::OnModelReady())
        return false;
    const float d = ModelLength();
    if (d > 0.0f && m_pMap) {
        // An effect of length 2.5 set up at logic time 100 expires at 102.5.
        m_xExpireTime = m_pMap->GetLogicTime() + FixpOfFloat(d);
        JoinTicks();
    } else {
        m_xExpireTime = FixpOfFloat(FLT_MAX);
    }
    return true;
}

void CParticleObject::Done()
{
    LeaveTicks();
    CMapObject::Done();
}

bool CParticleObject::LoadVars(CQVarObject& kTree)
{
    if (!CMapObject::LoadVars(kTree))
        return false;
    kTree.GetFixp(ExpireKey(), m_xExpireTime);
    // OnModelReady joins the ticks for a model with a length. Other objects join here, so that a
    // loaded expiry time is checked as well.
    if (!(ModelLength() > 0.0f))
        JoinTicks();
    return true;
}

bool CParticleObject::SaveVars(CQVarObject& kTree)
{
    if (!CMapObject::SaveVars(kTree))
        return false;
    return kTree.SetVar(ExpireKey(), FLOAT(FloatOfFixp(m_xExpireTime)));
}

int CParticleObject::UpdatePhase2(float fTime)
{
    if (FixpOfFloat(fTime) >= m_xExpireTime)
        return CController::RESULT_DETACH_TOO;
    return CMapObject::UpdatePhase2(fTime);
}

QCLASS_REGISTER(CParticleObject, CMapObject)
