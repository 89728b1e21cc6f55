// Game objects: nodes that outlive their models become node objects of their
// own (ProcessNode), playing sounds are handed over to such objects when the
// model goes, and the reference points of the model are acquired through
// RefPoints and located through the logic nodes.
#include <bit>
#include <cmath>
#include <vector>

#include "Src/Common/Controllers/AnimDurationController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObjNode.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/NodeObject.h"
#include "Src/Common/World/RefPoints.h"
#include "Src/Common/World/WorldSounds.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
// How long a handed-over sound plays on at least, in seconds.
constexpr float kLingeringSoundTime = 15.0f;

// Passes on the float's bit pattern without converting the value: 1.0f goes in as 0x3F800000.
TFixp NodeFloatToFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// The way back from logic time to a float, again by bits; 0 without a map.
float NodeLogicTime(BaseMap* pMap)
{
    return pMap ? std::bit_cast<float>(pMap->GetLogicTime().m_uBits) : 0.0f;
}
}  // namespace

// Makes a node object at the node's world place and moves the node into it. Null comes back for no
// node, during map teardown, or when the object cannot be made.
CQObject* CGameObject::ProcessNode(NiAVObject* pNode)
{
    if (!pNode || (m_pMap && m_pMap->IsTearingDown()))
        return nullptr;
    // The root itself is not moved: its two nodes each go through this method again. The secondary
    // node's object is not returned, so the caller sees only the main one, or null without a main
    // node.
    if (m_pModel && pNode == m_pModel->GetRoot()) {
        if (NiAVObject* pSecondary = GetSecondaryNode())
            ProcessNode(pSecondary);
        NiAVObject* pMain = GetNode();
        return pMain ? ProcessNode(pMain) : nullptr;
    }
    // A particle system in world space keeps its own world transform at the
    // emitter's origin; its place is its parent's.
    Transform kWorld = pNode->GetWorldTransform();
    NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pNode);
    if (pSystem && pSystem->GetWorldSpace() && pNode->GetParent())
        kWorld = Transform::Compose(pNode->GetParent()->GetWorldTransform(), pNode->GetLocalTransform());
    const Vec3 kAt{NodeFloatToFixp(kWorld.m_Translate.x), NodeFloatToFixp(kWorld.m_Translate.y),
                   NodeFloatToFixp(kWorld.m_Translate.z)};
    CNodeObject* pObject = CNodeObject::DynamicCast(
        CMapObject::Create(CQSID(), kAt, 0, nullptr, nullptr, &CNodeObject::s_ClassRecord, 0));
    if (!pObject)
        return nullptr;
    // The object already stands at the node's world position, so the translation must be zero or
    // the offset would count twice. Rotation stays on the node, and a mirrored scale loses its
    // sign: -2 becomes 2.
    Transform kLocal;
    kLocal.m_Rotate = kWorld.m_Rotate;
    kLocal.m_Translate = Point3(0.0f, 0.0f, 0.0f);
    kLocal.m_fScale = std::fabs(kWorld.m_fScale);
    // kWorld had to be read before this point, since the node's local transform is overwritten and
    // its parent changes next.
    pNode->SetLocalTransform(kLocal);
    pObject->AttachNode(pNode);
    NoteLeftNodeObject(*pObject);
    CController* pMade = pObject->CreateController(&CAnimDurationController::s_ClassRecord);
    if (CAnimDurationController* pDuration = dynamic_cast<CAnimDurationController*>(pMade)) {
        if (pDuration->WaitsForParticles())
            pDuration->StopEmitters();
        pDuration->PrepareOwner();
        // The duration starts at the present logic time; HandOverSounds moves this start later for
        // sounds.
        pDuration->SetStartTime(NodeLogicTime(m_pMap));
    }
    return pObject;
}

void CGameObject::HandOverSounds()
{
    CGameObjNode* pNode = GetGameObjNode();
    if (!pNode || pNode->GetAudioSources().empty())
        return;
    // Each hand-over takes the source off the node's list.
    std::vector<RefPtr<NiAVObject>> vecPlaying;
    for (NiAudioSource* pSource : pNode->GetAudioSources())
        if (IsSoundSourcePlaying(pSource))
            vecPlaying.emplace_back(SoundSourceObject(pSource));
    for (RefPtr<NiAVObject>& spSource : vecPlaying) {
        CWorldObject* pMade = CWorldObject::DynamicCast(ProcessNode(spSource));
        CController* pFound = pMade ? pMade->FindController(&CAnimDurationController::s_ClassRecord) : nullptr;
        if (CAnimDurationController* pDuration = dynamic_cast<CAnimDurationController*>(pFound))
            pDuration->SetStartTime(NodeLogicTime(m_pMap) + kLingeringSoundTime);
    }
}

// ------------------------------------------------------ reference points

bool CGameObject::RefPointPosition(NiAVObject* pNode, Vec3& out)
{
    if (!::DynamicCast<NiNode>(pNode))
        return false;
    CGLNode* pLogic = GetGLNode(pNode);
    if (!pLogic)
        return false;
    // Read from the logic hierarchy, whose transforms are TFixp, and not from the scene node's
    // float transform.
    out = pLogic->GetWorld().m_Translate;
    return true;
}

// The object's own controller serves as the key for the booking, and ReleaseRefPoint fetches its
// key by the same call. A non-zero index does not prove that out was written: it keeps its old
// value when the point has no NiNode or no logic node.
int CGameObject::AcquireRefPoint(Vec3& out, CWorldObject* pRequester, const CQSID& sidSet)
{
    CController* pKey = GetController(&CController::s_ClassRecord, true);
    NiAVObject* pNode = nullptr;
    const int iIndex = RefPoints::Get().AcquireAny(pNode, *this, pRequester, pKey, sidSet);
    if (iIndex)
        RefPointPosition(pNode, out);
    return iIndex;
}

int CGameObject::AcquireRefPointFor(Vec3& out, CWorldObject& kActor, const CQSID& sidSet)
{
    CController* pKey = GetController(&CController::s_ClassRecord, true);
    NiAVObject* pNode = nullptr;
    const int iIndex = RefPoints::Get().AcquireFor(pNode, *this, kActor, pKey, sidSet);
    if (iIndex)
        RefPointPosition(pNode, out);
    return iIndex;
}

// Nearness is taken from the other object's present position, which is read before the search.
int CGameObject::AcquireNearestRefPoint(Vec3& out, CWorldObject& kOther, const CQSID& sidSet)
{
    CController* pKey = GetController(&CController::s_ClassRecord, true);
    Vec3 kPoint;
    kOther.GetPos(kPoint);
    NiAVObject* pNode = nullptr;
    const int iIndex = RefPoints::Get().AcquireNearest(pNode, *this, kPoint, kOther, pKey, sidSet);
    if (iIndex)
        RefPointPosition(pNode, out);
    return iIndex;
}

// Pass the index together with the set it was acquired from, as both go to RefPoints to name the
// point.
void CGameObject::ReleaseRefPoint(int iIndex, const CQSID& sidSet)
{
    CController* pKey = GetController(&CController::s_ClassRecord, true);
    RefPoints::Get().Release(iIndex, *this, pKey, sidSet);
}
