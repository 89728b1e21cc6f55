/*
 * Holds a loaded model and hands out copies of it. A file entry owns the attach points, animation
 * records and node rests; its instances point at the same ones, so those pointers hold just as
 * long as the entry keeps them. Clone takes a pooled instance or makes one by a fast clone or a
 * full duplicate, then links it into the entry's list of live instances, which Clear empties
 * before it frees the shared data. Node groups are searched on first request and then kept. Holes
 * are stored in the variable set, which copies take over from their source.
 */
#include "Src/Common/Data/TModelData.h"

#include <cfloat>
#include <cstring>
#include <strings.h>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/IDataScene.h"
#include "Src/Common/Data/TextureFiles.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/ScenePath.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
const CQSID& HolesId()
{
    static const CQSID s_sid("holes", true);
    return s_sid;
}
const CQSID& HoleBoundsId()
{
    static const CQSID s_sid("hole_bounds", true);
    return s_sid;
}

int ResetParticleSystemCallback(NiAVObject* pkObject, const char*, void*)
{
    if (NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(pkObject)) {
        pkSystem->SetResetSystem(true);
        pkSystem->Update(-FLT_MAX);
    }
    return 1;
}

// The render classes of a tree onto a structurally equal copy of it: a
// scene stream does not carry them.
void CopyRenderClasses(NiAVObject* pkFrom, NiAVObject* pkTo)
{
    if (!pkFrom || !pkTo)
        return;
    NiGeometry* pkFromGeometry = DynamicCast<NiGeometry>(pkFrom);
    NiGeometry* pkToGeometry = DynamicCast<NiGeometry>(pkTo);
    if (pkFromGeometry && pkToGeometry)
        pkToGeometry->SetRenderClass(pkFromGeometry->GetRenderClass());
    NiNode* pkFromNode = DynamicCast<NiNode>(pkFrom);
    NiNode* pkToNode = DynamicCast<NiNode>(pkTo);
    // Children are paired by index, which works just for arrays of equal size; where the counts
    // differ, the copy's branch below this node is left as it is. Empty slots arrive as null and
    // end at the first check.
    if (!pkFromNode || !pkToNode || pkFromNode->GetArrayCount() != pkToNode->GetArrayCount())
        return;
    for (uint32_t i = 0; i < pkFromNode->GetArrayCount(); ++i)
        CopyRenderClasses(pkFromNode->GetAt(i), pkToNode->GetAt(i));
}

struct TPrefixWalk
{
    const char* m_pszPrefix;
    size_t m_uLength;
    TNodeVector* m_pOut;
};

int CollectByPrefixCallback(NiAVObject* pkObject, const char*, void* pvWalk)
{
    TPrefixWalk& walk = *static_cast<TPrefixWalk*>(pvWalk);
    const char* pszName = pkObject->GetName();
    if (pszName && strncasecmp(pszName, walk.m_pszPrefix, walk.m_uLength) == 0)
        walk.m_pOut->push_back(pkObject);
    return 1;
}

struct TPointSetWalk
{
    CQVarObject* m_pSet;
    TPointSetMatch m_pfnMatch;
    TPointSetMatches m_Matches;
};

int CollectByPointSetCallback(NiAVObject* pkObject, const char*, void* pvWalk)
{
    TPointSetWalk& walk = *static_cast<TPointSetWalk*>(pvWalk);
    walk.m_pfnMatch(pkObject, pkObject->GetName(), *walk.m_pSet, walk.m_Matches);
    return 1;
}
}  // namespace

void CollectNodesByPrefix(NiAVObject* pkRoot, const char* pszPrefix, TNodeVector& out)
{
    // A null prefix is read as "", whose length 0 makes strncasecmp match every object that has a
    // name.
    TPrefixWalk walk{pszPrefix ? pszPrefix : "", 0, &out};
    walk.m_uLength = strlen(walk.m_pszPrefix);
    TraverseScene(pkRoot, &CollectByPrefixCallback, nullptr, &walk);
}

TModelData::TModelData()
{
    m_uFlags = FLAG_RELEASED;
}

TModelData::TModelData(NiCharacterAnimator* pkAnimator) : m_spAnimator(pkAnimator)
{
    if (pkAnimator)
        m_spRoot = DynamicCast<NiNode>(pkAnimator->GetModel());
}

TModelData::TModelData(NiNode* pkRoot) : m_spRoot(pkRoot) {}

TModelData::~TModelData()
{
    Clear();
}

NiCharacterAnimator* TModelData::CreateAnimator(const char* pszKfmPath)
{
    NiSceneStream stream;
    if (TexturePalette* pkPalette = GetSceneTexturePalette())
        stream.SetTexturePalette(pkPalette);
    return NiCharacterAnimator::Create(pszKfmPath, &stream);
}

void TModelData::SetSceneRoot(NiNode* pkRoot)
{
    if (m_spRoot.Get() != pkRoot)
        m_spRoot = pkRoot;
}

NiNode* TModelData::GetRoot() const
{
    return m_spRoot;
}

//------------------------------------------------------------------ copies

void TModelData::CopySharedFields(TModelData& to) const
{
    // Copies the pointers, not what they point at: the lists and the two copies stay the entry's,
    // and Clear just drops them in an instance. A new shared pointer therefore needs a line here
    // and one in each branch of Clear.
    to.m_strFileName = m_strFileName;
    to.m_spVars = m_spVars;
    to.m_uFlags |= m_uFlags & (FLAG_COLLISION_BOUND | FLAG_PARTICLES | FLAG_LIGHT);
    to.m_pSharedCopy = m_pSharedCopy;
    to.m_pSecondCopy = m_pSecondCopy;
    to.m_iBoundKind = m_iBoundKind;
    to.m_kBoundCenter = m_kBoundCenter;
    for (int i = 0; i < 3; ++i)
        to.m_afExtents[i] = m_afExtents[i];
    to.m_fRadius = m_fRadius;
    to.m_bNoVariants = m_bNoVariants;
    to.m_pAttachPoints = m_pAttachPoints;
    to.m_pAnimRecords = m_pAnimRecords;
    to.m_pNodeRests = m_pNodeRests;
    to.m_fDuration = m_fDuration;
    to.m_fLoopTime = m_fLoopTime;
}

TModelData* TModelData::Clone(int iMode)
{
    TModelData* pInstance = MakeInstance(iMode);
    // A clone of an instance is counted on that instance's entry, so the count covers clones of
    // clones too. CountOn ignores a null entry.
    if (pInstance)
        pInstance->CountOn(IsFileEntry() ? this : m_pCountingEntry);
    return pInstance;
}

TModelData* TModelData::MakeInstance(int iMode)
{
    // The pool is asked first whatever the kind; with an empty pool the remaining bits of the mode
    // choose how a new instance is made.
    if ((iMode & CLONE_POOL) && m_pPool && !m_pPool->empty())
        return TakeFromPool();
    const int iKind = iMode & ~CLONE_POOL;
    if (iKind == CLONE_DUPLICATE)
        return Duplicate();
    if (iKind == CLONE_SHARED_FAST || iKind == CLONE_SHARED_DUPLICATE) {
        // The shared copy is the entry's own and not counted.
        if (!m_pSharedCopy)
            m_pSharedCopy = Duplicate();
        if (!m_pSharedCopy)
            return nullptr;
        // Uses MakeInstance and not Clone, because the counting is left to the Clone call that
        // started this and the result must land on one list.
        return iKind == CLONE_SHARED_FAST ? m_pSharedCopy->MakeInstance(CLONE_FAST) : m_pSharedCopy->Duplicate();
    }

    // Game code finds the parts of an instance by their names.
    const CloneNameMode eOldMode = CloneNameCopyMode;
    CloneNameCopyMode = NAME_COPY_EXACT;
    TModelData* pInstance = nullptr;
    if (m_spAnimator) {
        if (NiCharacterAnimator* pkAnimator = m_spAnimator->Clone())
            pInstance = new TModelData(pkAnimator);
    } else if (m_spRoot) {
        pInstance = new TModelData(DynamicCast<NiNode>(m_spRoot->Clone()));
    }
    // Put back before the null check, so that a failed clone does not leave the global mode
    // changed.
    CloneNameCopyMode = eOldMode;
    if (!pInstance)
        return nullptr;
    CopySharedFields(*pInstance);
    pInstance->ApplyShadowVariants();
    CopyAnimData(*this, *pInstance);
    return pInstance;
}

// With an animator the copy is read anew from the model's file and prepared again; otherwise the
// tree in memory is deep-copied. The first way therefore depends on m_strFileName and gives null
// when no animator can be created from it.
TModelData* TModelData::Duplicate()
{
    TModelData* pCopy = nullptr;
    if (m_spAnimator) {
        NiCharacterAnimator* pkAnimator = CreateAnimator(m_strFileName.GetText());
        if (!pkAnimator)
            return nullptr;
        pCopy = new TModelData(pkAnimator);
        pCopy->m_strFileName = m_strFileName;
        pCopy->m_spVars = m_spVars;
        pCopy->InitAnimData();
        pCopy->InitModel();
    } else {
        if (!m_spRoot)
            return nullptr;
        // The copy comes with one reference of ours; the model data takes its own.
        RefPtr<NiObject> spDeep;
        // The copy arrives with a count of 1, spDeep makes it 2, DecRefCount 1, and the new model
        // data 2 again. When spDeep ends, the model data holds the last reference; if the root is
        // no NiNode, the copy goes away with spDeep.
        if (NiObject* pkDeep = m_spRoot->CreateDeepCopy()) {
            spDeep = pkDeep;
            pkDeep->DecRefCount();
        }
        NiNode* pkRoot = DynamicCast<NiNode>(spDeep.Get());
        if (!pkRoot)
            return nullptr;
        CopyRenderClasses(m_spRoot, pkRoot);
        pCopy = new TModelData(pkRoot);
        pCopy->m_strFileName = m_strFileName;
        pCopy->m_spVars = m_spVars;
    }
    // Set after InitModel, so the bound and times of this model replace whatever the preparation
    // worked out. The lists are shared as in CopySharedFields, but m_pSharedCopy and m_pSecondCopy
    // are not handed on.
    pCopy->m_uFlags |= m_uFlags & FLAG_COLLISION_BOUND;
    pCopy->m_iBoundKind = m_iBoundKind;
    pCopy->m_kBoundCenter = m_kBoundCenter;
    for (int i = 0; i < 3; ++i)
        pCopy->m_afExtents[i] = m_afExtents[i];
    pCopy->m_fRadius = m_fRadius;
    pCopy->m_pAttachPoints = m_pAttachPoints;
    pCopy->m_pAnimRecords = m_pAnimRecords;
    pCopy->m_pNodeRests = m_pNodeRests;
    pCopy->m_fDuration = m_fDuration;
    pCopy->m_fLoopTime = m_fLoopTime;
    pCopy->ApplyShadowVariants();
    return pCopy;
}

TModelData* TModelData::TakeFromPool()
{
    if (!m_pPool || m_pPool->empty())
        return nullptr;
    TModelData* pInstance = m_pPool->front();
    m_pPool->erase(m_pPool->begin());
    // The last user may have scaled or hidden the tree or left particles running, so these are set
    // back before the instance is used again.
    if (NiNode* pkRoot = pInstance->m_spRoot) {
        pkRoot->SetScale(1.0f);
        pkRoot->SetAppCulled(false);
        if (m_uFlags & FLAG_PARTICLES)
            TraverseScene(pkRoot, &ResetParticleSystemCallback, nullptr, nullptr);
    }
    if (NiCharacterAnimator* pkAnimator = pInstance->m_spAnimator) {
        pkAnimator->Reset();
        if (pInstance->m_spRoot)
            NiTimeController::StartAnimationsAt(pInstance->m_spRoot, -FLT_MAX);
        pkAnimator->Update(-FLT_MAX);
    }
    pInstance->m_uFlags = (pInstance->m_uFlags & ~FLAG_RELEASED) | FLAG_FROM_POOL;
    return pInstance;
}

void TModelData::ApplyShadowVariants()
{
    IDataScene::Get().ApplyShadowVariants(*this);
}

void TModelData::CountOn(TModelData* pEntry)
{
    // A pooled instance comes back still counted.
    if (!pEntry || pEntry == this || m_pCountingEntry == pEntry)
        return;
    // An instance is on one list at a time, so it leaves the old one before its links are
    // overwritten. It goes in at the head: with A first, adding B gives B, A and a count one
    // higher.
    Uncount();
    m_pCountingEntry = pEntry;
    m_pPrevLive = nullptr;
    m_pNextLive = pEntry->m_pFirstLive;
    if (m_pNextLive)
        m_pNextLive->m_pPrevLive = this;
    pEntry->m_pFirstLive = this;
    pEntry->m_uLiveInstances++;
}

// Without a previous neighbour this instance is the head, so the entry's first pointer moves on
// instead. Clearing m_pCountingEntry makes a second call do nothing.
void TModelData::Uncount()
{
    TModelData* pEntry = m_pCountingEntry;
    if (!pEntry)
        return;
    if (m_pPrevLive)
        m_pPrevLive->m_pNextLive = m_pNextLive;
    else
        pEntry->m_pFirstLive = m_pNextLive;
    if (m_pNextLive)
        m_pNextLive->m_pPrevLive = m_pPrevLive;
    pEntry->m_uLiveInstances--;
    m_pCountingEntry = m_pPrevLive = m_pNextLive = nullptr;
}

void TModelData::ForgetLiveInstances()
{
    // Each Uncount moves m_pFirstLive to the next instance, which ends the loop. The instances
    // live on, merely without a link to this entry.
    while (TModelData* pInstance = m_pFirstLive)
        pInstance->Uncount();
}

//------------------------------------------------------------------ release

void TModelData::DeleteAnimData()
{
    for (CGBSequence* pSequence : m_aAnimData)
        delete pSequence;
    m_aAnimData.clear();
}

void TModelData::Clear()
{
    // The links go first: an instance leaves its entry's list, and an entry unlinks its instances,
    // pooled ones too. Otherwise an instance deleted later would write to a freed entry.
    Uncount();
    if (IsFileEntry()) {
        ForgetLiveInstances();
        for (TModelData** ppCopy : {&m_pSharedCopy, &m_pSecondCopy}) {
            if (TModelData* pCopy = *ppCopy) {
                *ppCopy = nullptr;
                pCopy->m_uFlags |= FLAG_RELEASED;
                pCopy->DeleteAnimData();
                delete pCopy;
            }
        }
        if (m_pAttachPoints) {
            delete m_pAttachPoints;
            m_pAttachPoints = nullptr;
        }
        if (m_pAnimRecords) {
            for (TAnimRecord* pRecord : *m_pAnimRecords)
                delete pRecord;
            delete m_pAnimRecords;
            m_pAnimRecords = nullptr;
        }
        delete m_pNodeRests;
        m_pNodeRests = nullptr;
        if (m_spVars) {
            // Asked with false, so that no holes are created just to be deleted. The variables are
            // removed too, since another holder of the same set would find freed pointers.
            delete GetHoles(false);
            delete GetHoleBounds(false);
            m_spVars->RemoveVar(HolesId());
            m_spVars->RemoveVar(HoleBoundsId());
        }
    } else {
        // Shared with the file entry, which frees them.
        m_pSharedCopy = nullptr;
        m_pSecondCopy = nullptr;
        m_pAttachPoints = nullptr;
        m_pAnimRecords = nullptr;
        m_pNodeRests = nullptr;
    }
    for (TNodeGroup* pGroup : m_aNodeGroups)
        delete pGroup;
    m_aNodeGroups.clear();
    DeleteAnimData();
    ReleaseChildren();
    delete m_pPool;
    m_pPool = nullptr;
    m_spAnimator = nullptr;
    m_spRoot = nullptr;
    m_strFileName = CQString();
    m_spVars = CQVarObjectPtr();
}

void TModelData::ReleaseChildren()
{
    if (!m_pPool)
        return;
    // Taken out first: a freed instance must not be met again.
    TPool pooled;
    pooled.swap(*m_pPool);
    for (TModelData* pInstance : pooled) {
        pInstance->m_uFlags |= FLAG_RELEASED;
        delete pInstance;
    }
}

//------------------------------------------------------------- node groups

TNodeVector* TModelData::FindNodeGroup(CQSID sidId, bool bCreate)
{
    // A group is kept once made, even an empty one, so nodes added to the tree later are not
    // picked up. The returned vector lies in a separately allocated TNodeGroup and stays put when
    // m_aNodeGroups grows; Clear frees it.
    for (TNodeGroup* pGroup : m_aNodeGroups) {
        if (pGroup->m_sidId == sidId)
            return &pGroup->m_aNodes;
    }
    if (!bCreate || !m_spRoot)
        return nullptr;

    TModelData* pEntry = nullptr;
    if (!IsFileEntry() && g_Data && !m_strFileName.IsEmpty())
        pEntry = g_Data->GetModel(m_strFileName.GetText());
    TNodeGroup* pGroup = new TNodeGroup;
    pGroup->m_sidId = sidId;
    if (pEntry && pEntry != this && pEntry->m_spRoot) {
        // The same nodes by their paths below this instance's root.
        if (TNodeVector* pEntryNodes = pEntry->FindNodeGroup(sidId, true)) {
            CQString path;
            for (NiAVObject* pkNode : *pEntryNodes) {
                BuildNodePath(pkNode, pEntry->m_spRoot, path);
                // A node that this instance lacks is left out, so the group may be shorter than
                // the entry's and their indexes need not agree.
                if (NiAVObject* pkOwn = FindNodeByPath(m_spRoot, path.GetText(), true))
                    pGroup->m_aNodes.push_back(pkOwn);
            }
        }
    } else {
        TPointSetWalk walk{nullptr, nullptr, {}};
        CQVarObjectPtr spSet;
        // A point set found for the id decides alone: when it matches no node, the group stays
        // empty and names are not tried. Without one the id's text is the prefix, so the id "gun"
        // would collect "Gun01".
        if (FindPointSetMatch(sidId, spSet, walk.m_pfnMatch) && spSet && walk.m_pfnMatch) {
            walk.m_pSet = spSet.Get();
            TraverseScene(m_spRoot, &CollectByPointSetCallback, nullptr, &walk);
            pGroup->m_aNodes.assign(walk.m_Matches.begin(), walk.m_Matches.end());
        } else {
            CollectNodesByPrefix(m_spRoot, sidId.GetTextPointer(), pGroup->m_aNodes);
        }
    }
    m_aNodeGroups.push_back(pGroup);
    return &pGroup->m_aNodes;
}

//------------------------------------------------------------------- holes

CModelHoles* TModelData::GetHoles(bool bCreate)
{
    // The holes are stored in the variable set, so without one the result is null even with
    // bCreate. The set gets a raw pointer, which the Clear of a file entry deletes.
    if (!m_spVars)
        return nullptr;
    CModelHoles* pHoles = static_cast<CModelHoles*>(m_spVars->GetObject(HolesId()));
    if (!pHoles && bCreate) {
        pHoles = new CModelHoles;
        m_spVars->SetVar(HolesId(), ptr(pHoles));
    }
    return pHoles;
}

CModelHoleBounds* TModelData::GetHoleBounds(bool bCreate)
{
    if (!m_spVars)
        return nullptr;
    CModelHoleBounds* pBounds = static_cast<CModelHoleBounds*>(m_spVars->GetObject(HoleBoundsId()));
    if (!pBounds && bCreate) {
        pBounds = new CModelHoleBounds;
        m_spVars->SetVar(HoleBoundsId(), ptr(pBounds));
    }
    return pBounds;
}

// The first rest with exactly this name wins, case included, unlike the prefix search for node
// groups. out is written just on success.
bool TModelData::FindNodeRest(const char* pszName, Transform& out) const
{
    if (!m_pNodeRests || !pszName || !*pszName)
        return false;
    for (const TNodeRest& kRest : *m_pNodeRests)
        if (std::strcmp(kRest.m_strName.GetText(), pszName) == 0) {
            out = kRest.m_kTransform;
            return true;
        }
    return false;
}
