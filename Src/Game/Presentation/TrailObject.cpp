/*
 * Moves a node object along with a target object and lets its particles die out once the target is
 * gone. AttachNode gathers the world-space particle systems, SetTarget names the object to follow,
 * and PostUpdate copies its position until the handle no longer resolves. Then Finish stops the
 * emitters, and later updates wait for the last particle before the object ends itself. The class
 * at the end makes such objects in that order and installs itself as the current IPartTrails
 * during static initialisation.
 */
#include "Src/Game/Presentation/TrailObject.h"

#include <algorithm>
#include <bit>

#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiZBufferProperty.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
int CollectTrailObjectSystems(NiAVObject* pObject, const char*, void* pvUser)
{
    // pvUser is the watch list. Systems outside world space are passed over, and the search keeps
    // a system from being listed twice when collection runs again.
    auto* pSystem = ::DynamicCast<NiParticleSystem>(pObject);
    if (!pSystem || !pSystem->GetWorldSpace())
        return 1;
    auto& vecSystems = *static_cast<std::vector<RefPtr<NiParticleSystem>>*>(pvUser);
    if (std::find(vecSystems.begin(), vecSystems.end(), pSystem) == vecSystems.end())
        vecSystems.emplace_back(pSystem);
    return 1;
}
}  // namespace

CTrailObject::~CTrailObject() = default;

bool CTrailObject::AttachNode(NiAVObject* pNode)
{
    NiNode* pRoot = GetRoot();
    if (!pNode || !pRoot)
        return false;
    CollectParticleSystems(pNode);
    const TFixp xTime = m_pMap ? m_pMap->GetLogicTime() : TFixp{};
    pRoot->UpdateDownward(std::bit_cast<float>(xTime.m_uBits), false);
    if (NiNode* pParent = pRoot->GetParent())
        pParent->UpdateUpward();
    pRoot->CaptureModelBound();
    // With only the test bit set, the model is hidden by nearer things but writes no depth itself.
    // The old property goes first, so that this one takes its place.
    auto* pDepth = new NiZBufferProperty;
    pDepth->SetFlags(NiZBufferProperty::ZTEST_MASK);
    pDepth->SetTestFunction(NiProperty::TEST_LESSEQUAL);
    pRoot->RemovePropertyByType(NiProperty::ZBUFFER);
    pRoot->AttachProperty(pDepth);
    pRoot->UpdateProperties();
    return true;
}

void CTrailObject::CollectParticleSystems(NiAVObject* pNode)
{
    NiNode* pRoot = GetRoot();
    NiAVObject* pFrom = pNode ? pNode : pRoot;
    if (pFrom)
        TraverseScene(pFrom, &CollectTrailObjectSystems, nullptr, &m_vecSystems);
    if (pRoot)
    {
        pRoot->SetSelectiveUpdate(true);
        bool bSelective = true, bRigid = true;
        pRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
    }
}

void CTrailObject::SetTarget(CMapObject* pTarget)
{
    // A handle is kept, not a pointer, so a deleted target shows up as a failed lookup in
    // PostUpdate. A null target gives 0: the object then stays where it is and keeps running.
    m_hTarget = pTarget ? pTarget->GetHandle() : 0;
    m_eState = STATE_RUNNING;
}

void CTrailObject::Finish()
{
    m_eState = STATE_FINISHING;
    // Only emitter controllers are switched off; the others stay as they are, so particles already
    // born can still run out.
    for (const RefPtr<NiParticleSystem>& spSystem : m_vecSystems)
        for (NiTimeController* p = spSystem->GetControllers(); p; p = p->GetNext())
            if (::DynamicCast<NiPSysEmitterCtlr>(p))
                p->SetActive(false);
}

bool CTrailObject::HasLiveParticles() const
{
    for (const RefPtr<NiParticleSystem>& spSystem : m_vecSystems)
        if (NiGeometryData* pData = spSystem->GetModelData(); pData && pData->GetActiveVertexCount() > 0)
            return true;
    return false;
}

void CTrailObject::PostUpdate(float fTime)
{
    CNodeObject::PostUpdate(fTime);
    if (m_hTarget)
    {
        if (CMapObject* pTarget = CMapObject::DynamicCast(FindObjectByID(m_hTarget)))
        {
            Vec3 kAt{};
            pTarget->GetPos(kAt);
            const Vec3& kOwn = GetPosition();
            if (!(kAt.x == kOwn.x && kAt.y == kOwn.y && kAt.z == kOwn.z))
                SetPos(kAt);
        }
        else
        {
            m_hTarget = 0;
            Finish();
        }
    }
    // With no watched systems this passes at once, in the same update that lost the target.
    if (m_eState != STATE_FINISHING || HasLiveParticles())
        return;
    if (m_pModel)
        m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    if (IsKept())
        return;
    // The map's passes allow an object to end itself here.
    Done();
    // Nothing may touch a member after this point.
    if (GetRefCount() == 0)
        delete this;
}

namespace
{
// Trails as trail objects of this machine.
class CTrailObjects : public IPartTrails
{
public:
    CTrailObject* CreateTrailObject(CMapObject& kTarget, const CQSID& sidTrail) override
    {
        // Made as a trail object whatever class the definition names, so
        // that it stays a local object.
        CMapObject* pMade = CMapObject::Create(sidTrail, kTarget.GetPosition(), 0, nullptr, "",
                                               &CTrailObject::s_ClassRecord, 0);
        auto* pTrail = CTrailObject::DynamicCast(pMade);
        if (!pTrail)
        {
            if (pMade)
                DestroyMapObject(pMade);
            return nullptr;
        }
        NiNode* pRoot = pTrail->GetModel() ? pTrail->GetModel()->GetRoot() : nullptr;
        if (!pTrail->AttachNode(pRoot))
        {
            DestroyMapObject(pTrail);
            return nullptr;
        }
        pTrail->SetTarget(&kTarget);
        return pTrail;
    }
};

CTrailObjects s_Trails;
const bool s_bTrailsInstalled = (IPartTrails::SetCurrent(&s_Trails), true);
}  // namespace

QCLASS_REGISTER(CTrailObject, CNodeObject)
