/*
 * Hangs particle models on named scene nodes of a followed object, chosen by the surface under it.
 * Each logic update turns the object's map cell into a tag, tests the definition's tag blocks
 * against it and stamps the attach names of the blocks that match; new names get dust, and names
 * left with an old stamp lose it. Detached particles are handed to a separate trail object, which
 * stops their emitters and ends itself once no particle is alive. The list of found nodes outlives
 * a detach, so a name is searched in the scene just once.
 */
#include "Src/Game/Effects/DustEffect.h"

#include <bit>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/GameObjNode.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQTagsVariant.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// The ids are built on the first call, not during static initialisation, so they do not depend on
// the order in which source files are initialised.
const CQSID& DustKey(int i)
{
    static const CQSID s_asid[] = {CQSID("dust_effect", true), CQSID("tags", true), CQSID("attach", true),
                                   CQSID("DustTrail", true)};
    return s_asid[i];
}
// These values index the array in DustKey, so both must keep the same order.
enum : int
{
    DUST_KEY_EFFECT,
    DUST_KEY_TAGS,
    DUST_KEY_ATTACH,
    DUST_KEY_TRAIL,
};

float DustLogicTime(BaseMap* pMap)
{
    const TFixp xTime = pMap ? pMap->GetLogicTime() : TFixp{};
    return FixpDetail::ToFloat(xTime);
}

// The node's name is the attach name, alone or followed by "@".
bool DustNameMatches(const char* pszNode, const CQString& strName)
{
    if (!pszNode)
        return false;
    const size_t n = static_cast<size_t>(strName.GetLength());
    // The comparison comes first: once n characters are equal, pszNode[n] is at worst the
    // terminator and can be read. "wheel" accepts "wheel" and "wheel@2" but not "wheel2".
    return std::strncmp(pszNode, strName.GetText(), n) == 0 && (pszNode[n] == '\0' || pszNode[n] == '@');
}

// Nodes are gathered during the walk and handled after it, so the scene is not changed while it is
// being traversed.
struct TDustCollect
{
    const CQString* m_pName;
    std::vector<NiNode*> m_vecFound;
};

int CollectDustAttachNode(NiAVObject* pObject, const char*, void* pvUser)
{
    TDustCollect& kCollect = *static_cast<TDustCollect*>(pvUser);
    if (NiNode* pNode = ::DynamicCast<NiNode>(pObject))
        if (DustNameMatches(pNode->GetName(), *kCollect.m_pName))
            kCollect.m_vecFound.push_back(pNode);
    // A match does not end the walk, since several nodes may carry the same attach name.
    return 1;
}

// Stops the walk at the first particle system with live particles.
int FindLiveDustParticles(NiAVObject* pObject, const char*, void* pvUser)
{
    NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pObject);
    NiGeometryData* pData = pSystem ? pSystem->GetModelData() : nullptr;
    if (!pData || pData->GetActiveVertexCount() == 0)
        return 1;
    *static_cast<bool*>(pvUser) = true;
    return 0;
}

// From the node up to the model root: shown, updated the selective way.
// The root, a game-object node, gets the change the caller asks for.
void OpenDustPath(NiAVObject* pFrom, NiNode* pModelRoot, bool bTrail)
{
    // The climb normally stops at pModelRoot. With a null root, or one that is not above pFrom, it
    // goes on to the top of the scene.
    for (NiAVObject* p = pFrom; p; p = p->GetParent())
    {
        p->SetAppCulled(false);
        bool bSelective = true, bRigid = false;
        p->SetSelectiveUpdateFlags(bSelective, true, bRigid);
        p->SetSelectiveUpdate(true);
        if (p == pModelRoot)
        {
            if (CGameObjNode* pGameNode = ::DynamicCast<CGameObjNode>(p))
            {
                if (bTrail)
                    pGameNode->SetShown(false);
                else
                    pGameNode->SetRigid(false);
            }
            return;
        }
    }
}

bool SameDustName(const CQString& a, const CQString& b)
{
    return std::strcmp(a.GetText(), b.GetText()) == 0;
}

// The pointer in the extra data serves as an owner mark and is only compared, never followed. It
// lets several effects use one node without taking each other's dust.
bool HoldsDustOf(NiAVObject* pChild, const CDustEffect* pEffect)
{
    NiPtrExtraData* pExtra = ::DynamicCast<NiPtrExtraData>(pChild->GetExtraData(DustKey(DUST_KEY_EFFECT)));
    return pExtra && pExtra->m_pValue == pEffect;
}

Mat3 DustOrientation(const Matrix3& m)
{
    Mat3 k{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            k.m[r][c] = FixpOfFloat(m.GetEntry(r, c));
    return k;
}
}  // namespace

// ---------------------------------------------------------------- CDustEffect

bool CDustEffect::TNameLess::operator()(const CQString& a, const CQString& b) const
{
    // Ordering by text agrees with SameDustName, so the map and the node list treat the same names
    // as equal.
    return std::strcmp(a.GetText(), b.GetText()) < 0;
}

CDustEffect::~CDustEffect()
{
    ReleaseAttachNodes();
}

bool CDustEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    CEffect::Init(pTemplate, pCreator, pParams, pTarget);
    m_hFollowed = pTarget ? pTarget->m_hTarget : 0;
    // An object's own effect entries name no target: the dust follows it.
    if (m_hFollowed == 0)
        if (CMapObject* pOwner = CMapObject::DynamicCast(pCreator))
            m_hFollowed = pOwner->GetHandle();
    // Taking the real state now means UpdateDust switches emitters only on a later change;
    // AttachDust also starts new emitters from this value.
    m_bMoving = IsMoving();
    return true;
}

bool CDustEffect::Start()
{
    m_uFlags |= FLAG_DUST_STARTED;
    EnsureMapId();
    return true;
}

void CDustEffect::Destroy()
{
    ReleaseAttachNodes();
    CEffect::Destroy();
}

void CDustEffect::ReleaseAttachNodes()
{
    m_vecAttach.clear();
}

bool CDustEffect::IsMoving() const
{
    CMapObject* pObject = ResolveHandle(m_hFollowed);
    if (!pObject)
        return false;
    // The speed must be above 100; exactly 100 still counts as standing.
    return Vec3Length(pObject->GetVelocity()) > FixpFromInt(100);
}

bool CDustEffect::IsActive(const char* pszName) const
{
    return m_mapActive.find(CQString(pszName)) != m_mapActive.end();
}

int CDustEffect::UpdateLogic(TFixp, CEffectsController*)
{
    if (!ResolveHandle(m_hFollowed))
    {
        // Runs before the effect is destroyed, so that dust still attached becomes trails and
        // fades out; Destroy by itself only drops the node list.
        ReleaseAllDust();
        return UPDATE_DESTROY;
    }
    UpdateDust();
    return UPDATE_NONE;
}

int CDustEffect::SetEmittersActive(NiAVObject* pObject, const char*, void* pvUserData)
{
    // The first flag sets the emitter controllers on or off. The second can only switch the
    // remaining controllers on; they are never switched off here, so stopping emission leaves
    // particles already in the air running.
    const bool* pbArgs = static_cast<const bool*>(pvUserData);
    NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pObject);
    if (!pSystem)
        return 1;
    for (NiTimeController* p = pSystem->GetControllers(); p; p = p->GetNext())
    {
        if (::DynamicCast<NiPSysEmitterCtlr>(p))
            p->SetActive(pbArgs[0]);
        else if (pbArgs[1])
            p->SetActive(true);
    }
    return 1;
}

void CDustEffect::SetEmittersActive(NiAVObject* pObject, bool bOn, bool bOthers)
{
    bool abArgs[2] = {bOn, bOthers};
    TraverseScene(pObject, &CDustEffect::SetEmittersActive, nullptr, abArgs);
}

void CDustEffect::SetEmitting(bool bOn)
{
    // Names for which no node was found have an entry with a null node, which is passed over.
    for (TAttachNode& kEntry : m_vecAttach)
        if (kEntry.m_spNode)
            SetEmittersActive(kEntry.m_spNode, bOn, false);
}

void CDustEffect::UpdateDust()
{
    CMapObject* pObject = ResolveHandle(m_hFollowed);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    Vec3 kPos{};
    pObject->GetPos(kPos);
    // The cell's tag: "water" or its terrain type's.
    const int iCellX = FixpToIntTrunc(kPos.x) / 200;
    // A coordinate is truncated to an integer and then divided by the cell size: 1250 / 200 gives
    // cell 6.
    const int iCellY = FixpToIntTrunc(kPos.y) / 200;
    CQSID sidCellTag;
    if (pMap && pMap->IsInsideVertexRect(iCellX, iCellY))
        sidCellTag = pMap->GetVertexSurface(iCellX, iCellY);
    TTagSet kSet;
    // The set only points at sidCellTag, so the tag must live as long as the set is used. A null
    // tag, as when the cell lies outside the map, gives an empty set.
    kSet.m_pTags = &sidCellTag;
    kSet.m_iCount = sidCellTag.IsNull() ? 0 : 1;

    const bool bMoving = IsMoving();
    // Emitters are touched only when the state flips, not on every update.
    if (bMoving != m_bMoving)
    {
        m_bMoving = bMoving;
        SetEmitting(bMoving);
    }
    // The stamp wraps from 255 to 0. That cannot revive an old entry, because whatever misses the
    // current stamp is detached at the end of the same update.
    m_ucStamp = static_cast<uint8_t>(m_ucStamp + 1u);

    CQVarObject* pDefinition = m_pTemplate ? m_pTemplate->GetDefinition() : nullptr;
    CQVarIterator* pChain = nullptr;
    if (pDefinition)
        pDefinition->CreateIterator(pChain);
    while (pChain)
    {
        const CQVariant* pValue = pChain->GetType() == DustKey(DUST_KEY_TAGS) ? pChain->GetConstVarPtr() : nullptr;
        tags kExpr;
        CQVarObjectPtr spBlock;
        CQVarObjectPtr spAttach;
        // Every block whose expression holds for the cell's tag takes part, not just the first
        // one.
        if (pValue && kExpr.AssignFrom(*pValue) && EvalTagExpression(kExpr.GetNodes(), kSet))
            spBlock = pChain->GetVarObject();
        if (spBlock)
            spAttach = spBlock->GetChild(DustKey(DUST_KEY_ATTACH), false);
        if (spAttach)
        {
            CQVarIterator* pAttach = nullptr;
            spAttach->CreateIterator(pAttach);
            while (pAttach)
            {
                const CQVariant* pModel = pAttach->GetConstVarPtr();
                const CQString strName = pAttach->GetName().GetText();
                if (pModel && !strName.IsEmpty())
                {
                    // A name already active keeps its model and only has its stamp renewed. When
                    // two matching blocks use one new name, the block met first therefore decides
                    // the model.
                    auto it = m_mapActive.find(strName);
                    if (it != m_mapActive.end())
                        it->second.m_ucStamp = m_ucStamp;
                    else
                        AttachDust(pModel->ToValueText(), strName);
                }
                CQVarIterator::NextVisible(pAttach);
            }
        }
        CQVarIterator::NextVisible(pChain);
    }

    for (auto it = m_mapActive.begin(); it != m_mapActive.end();)
    {
        // DetachDust erases this entry from the map, so the next position must be taken
        // beforehand.
        auto itNext = std::next(it);
        if (it->second.m_ucStamp != m_ucStamp)
        {
            // A copy is needed: the key dies with the erased entry, while DetachDust goes on using
            // the name after the erase.
            const CQString strName = it->first;
            DetachDust(strName);
        }
        it = itNext;
    }
}

// Gives the index where the name's run of entries begins, or the list's size when the name has not
// been searched yet.
size_t CDustEffect::FirstEntryOf(const CQString& strName) const
{
    for (size_t i = 0; i < m_vecAttach.size(); ++i)
        if (SameDustName(m_vecAttach[i].m_strName, strName))
            return i;
    return m_vecAttach.size();
}

size_t CDustEffect::FindAttachNodes(const CQString& strName)
{
    CGameObject* pObject = CGameObject::DynamicCast(ResolveHandle(m_hFollowed));
    TDustCollect kCollect{&strName, {}};
    if (pObject)
        TraverseScene(pObject->GetNode(), &CollectDustAttachNode, nullptr, &kCollect);
    // Each found node goes to the front: the name's nodes stand together,
    // in the reverse of the walk's order.
    for (NiNode* pNode : kCollect.m_vecFound)
        m_vecAttach.insert(m_vecAttach.begin(), TAttachNode{strName, pNode});
    // The null entry records a search without result, so later calls do not walk the scene again
    // for this name.
    if (kCollect.m_vecFound.empty())
        m_vecAttach.insert(m_vecAttach.begin(), TAttachNode{strName, nullptr});
    // Insertion was at the front, so the name's run starts at index 0.
    return 0;
}

void CDustEffect::AttachDust(const CQString& strModel, const CQString& strName)
{
    // Recorded before the node is looked up: a name without a node also counts as active, and
    // UpdateDust does not try to attach it again on each update.
    m_mapActive[strName] = TActive{strModel, m_ucStamp};
    size_t i = FirstEntryOf(strName);
    if (i == m_vecAttach.size())
        i = FindAttachNodes(strName);
    // Looking at the first entry is enough, since a null node stands as the only entry of its
    // name.
    if (!m_vecAttach[i].m_spNode)
        return;
    CMapObject* pObject = ResolveHandle(m_hFollowed);
    TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
    NiNode* pModelRoot = pModel ? pModel->GetRoot() : nullptr;
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    for (; i < m_vecAttach.size() && SameDustName(m_vecAttach[i].m_strName, strName); ++i)
    {
        NiNode* pNode = m_vecAttach[i].m_spNode;
        TModelData* pEntry = g_Data ? g_Data->GetModel(strModel.GetText()) : nullptr;
        // Each node gets its own clone, because a scene object can have only one parent.
        TModelData* pCopy = pEntry ? pEntry->Clone(TModelData::CLONE_POOL) : nullptr;
        NiNode* pRoot = pCopy ? pCopy->GetRoot() : nullptr;
        if (!pRoot)
        {
            delete pCopy;
            return;
        }
        // This reference keeps the scene alive when the model record that delivered it is cleared
        // and deleted below.
        RefPtr<NiNode> spRoot = pRoot;
        // Any mark already present under this key goes first, so HoldsDustOf finds the one that
        // points to this effect.
        spRoot->RemoveExtraData(DustKey(DUST_KEY_EFFECT));
        spRoot->AddExtraData(new NiPtrExtraData(DustKey(DUST_KEY_EFFECT), this));
        SetEmittersActive(spRoot, m_bMoving, false);
        pNode->AttachChild(spRoot, true);
        OpenDustPath(pNode, pModelRoot, false);
        // The new branch is updated before its parent, whose upward update builds on the
        // children's results.
        spRoot->UpdateDownward(DustLogicTime(pMap), true);
        if (NiNode* pParent = spRoot->GetParent())
            pParent->UpdateUpward();
        spRoot->UpdateEffects();
        spRoot->UpdateProperties();
        spRoot->CaptureModelBound();
        // The scene stays under the node; the record goes.
        pCopy->m_uFlags |= TModelData::FLAG_RELEASED | TModelData::FLAG_NO_CACHE;
        pCopy->Clear();
        delete pCopy;
    }
}

void CDustEffect::DetachDust(const CQString& strName)
{
    m_mapActive.erase(strName);
    // Only the dust is taken off; the entries stay in m_vecAttach, so attaching the name again
    // needs no new search.
    for (size_t i = FirstEntryOf(strName); i < m_vecAttach.size() && SameDustName(m_vecAttach[i].m_strName, strName); ++i)
    {
        NiNode* pNode = m_vecAttach[i].m_spNode;
        if (!pNode)
            continue;
        for (uint32_t uSlot = 0; uSlot < pNode->GetArrayCount(); ++uSlot)
        {
            // Holds the child after its slot is emptied, until the trail has taken it. If no trail
            // can be made, this effect lets go of the dust at the end of the pass.
            RefPtr<NiAVObject> spChild = pNode->GetAt(uSlot);
            if (!spChild || !HoldsDustOf(spChild, this))
                continue;
            pNode->SetAt(uSlot, nullptr);
            const Transform& kWorld = pNode->GetWorldTransform();
            const Vec3 kAt{FixpOfFloat(kWorld.m_Translate.x), FixpOfFloat(kWorld.m_Translate.y),
                           FixpOfFloat(kWorld.m_Translate.z)};
            CDustTrail* pTrail = CDustTrail::DynamicCast(
                CMapObject::Create(DustKey(DUST_KEY_TRAIL), kAt, 0, nullptr, nullptr, nullptr, 0));
            if (!pTrail)
                continue;
            // The trail takes over the node's world position, scale and rotation, so the particles
            // stay where they were when the node was their parent.
            pTrail->SetScale(FixpOfFloat(kWorld.m_fScale));
            pTrail->SetOrientation(DustOrientation(kWorld.m_Rotate));
            pTrail->AttachNode(spChild);
        }
    }
}

void CDustEffect::ReleaseAllDust()
{
    const CQString* pPrevious = nullptr;
    std::vector<CQString> vecNames;
    for (const TAttachNode& kEntry : m_vecAttach)
    {
        // Entries of one name stand together, so comparing with the previous entry is enough to
        // list each name once: B, B, A gives B, A.
        if (!pPrevious || std::strcmp(pPrevious->GetText(), kEntry.m_strName.GetText()) != 0)
            vecNames.push_back(kEntry.m_strName);
        pPrevious = &kEntry.m_strName;
    }
    for (const CQString& strName : vecNames)
        DetachDust(strName);
}

QCLASS_REGISTER(CDustEffect, CEffect)

// ----------------------------------------------------------------- CDustTrail

bool CDustTrail::AttachNode(NiAVObject* pNode)
{
    if (!pNode)
        return false;
    // Emitters stop while the other controllers run, so no new particles appear and the existing
    // ones play out.
    CDustEffect::SetEmittersActive(pNode, false, true);
    if (!CNodeObject::AttachNode(pNode))
        return false;
    // Has to follow the attaching, since the climb reaches the trail's root only through the
    // node's new parents.
    OpenDustPath(pNode, GetRoot(), true);
    return true;
}

void CDustTrail::PostUpdate(float fTime)
{
    CNodeObject::PostUpdate(fTime);
    // Stays false when there is no root, so an empty trail ends at once unless it is kept.
    bool bLive = false;
    if (NiNode* pRoot = GetRoot())
        TraverseScene(pRoot, &FindLiveDustParticles, nullptr, &bLive);
    if (bLive || IsKept())
        return;
    // The map's passes allow an object to end itself here.
    Done();
    // With references left, the object is not deleted here. After the delete no member may be
    // touched, so this must remain the last step.
    if (GetRefCount() == 0)
        delete this;
}

QCLASS_REGISTER(CDustTrail, CNodeObject)
