// The database's model cache: one entry per lower-cased file name, loaded
// once; instances come from the entry and go back into its pool.
#include <cstring>
#include <memory>
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/ModelPreparation.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQVarList.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Only the part from the last dot counts, so "a.b.kfm" has the extension ".kfm", and a name
// without a dot matches nothing.
bool HasExtension(const CQString& name, const char* pszExtension)
{
    const char* pszDot = strrchr(name.GetText(), '.');
    return pszDot && strcasecmp(pszDot, pszExtension) == 0;
}

// A plain scene file: its first top-level object, when that is a node.
void LoadPlainModel(TModelData& entry)
{
    std::unique_ptr<NiSceneStream> spStream(IModelPreparation::Get().OpenSceneStream(entry.m_strFileName.GetText()));
    if (!spStream)
        return;
    if (spStream->GetTopObjectCount() > 0)
        entry.m_spRoot = DynamicCast<NiNode>(spStream->GetObjectAt(0));
    // The stream lets go of its objects only after the root has been stored in the entry.
    spStream->RemoveAllTopObjects();
}
}  // namespace

// Returns the shared entry for a file, loading it on the first request. The entry belongs to the
// cache, so callers must not delete it; GetModelInstance gives them a copy of their own.
TModelData* CData::GetModel(const char* pszFileName)
{
    CQString key(pszFileName ? pszFileName : "");
    key.MakeLower();
    // A new key inserts a null pointer, and the reference lets the new entry be stored in the map
    // without a second lookup.
    TModelData*& rpEntry = m_mapModels[key.GetText()];
    if (!rpEntry)
        rpEntry = new TModelData;
    TModelData& entry = *rpEntry;
    // A stored file name means that loading was already tried. A failed file keeps its entry
    // without a root, so later requests return null without opening it again.
    if (!entry.m_strFileName.IsEmpty())
        return entry.m_spRoot ? &entry : nullptr;

    // Set before loading, so that a failure is remembered as well.
    entry.m_strFileName = key;
    if (HasExtension(key, ".kfm")) {
        entry.m_spAnimator = TModelData::CreateAnimator(key.GetText());
        if (entry.m_spAnimator)
            entry.m_spRoot = DynamicCast<NiNode>(entry.m_spAnimator->GetModel());
    } else {
        LoadPlainModel(entry);
    }
    if (!entry.m_spRoot)
        return nullptr;

    entry.m_spVars = CQVarObjectPtr(new CQVarList);
    entry.m_uFlags |= TModelData::FLAG_CACHED;
    // Only a model that loaded gets a pool, and FlushModelCache relies on this to recognise
    // entries of failed loads.
    entry.m_pPool = new TModelData::TPool;
    entry.ReadDescription();
    entry.InitAnimData();
    entry.InitModel();
    return &entry;
}

TModelData* CData::GetModelInstance(const char* pszFileName, int iMode)
{
    TModelData* pEntry = GetModel(pszFileName);
    return pEntry ? pEntry->Clone(iMode) : nullptr;
}

// Takes back an instance: it goes into the pool of its file's entry, or is destroyed when it is
// flagged as uncached, has no file name or its model has no usable entry.
void CData::ReleaseModel(TModelData* pInstance)
{
    if (!pInstance)
        return;
    if (!(pInstance->m_uFlags & TModelData::FLAG_NO_CACHE) && !pInstance->m_strFileName.IsEmpty()) {
        TModelData* pEntry = GetModel(pInstance->m_strFileName.GetText());
        // The cache's own entry is never an instance to give back.
        if (pEntry == pInstance)
            return;
        if (pEntry) {
            pEntry->m_pPool->push_back(pInstance);
            return;
        }
    }
    DestroyModelInstance(pInstance);
}

// The scene work comes first, while the instance still holds its root; Clear and delete follow.
void CData::DestroyModelInstance(TModelData* pInstance)
{
    NiNode* pkRoot = pInstance->m_spRoot;
    if (pInstance->m_spAnimator && pkRoot)
        NiTimeController::StopAnimations(pkRoot);
    if (pkRoot)
        pkRoot->SetAppCulled(true);
    pInstance->m_uFlags |= TModelData::FLAG_RELEASED;
    pInstance->Clear();
    delete pInstance;
}

namespace
{
void DestroyFreeList(TModelData& entry)
{
    if (!entry.m_pPool)
        return;
    // Taken out first: a destroyed instance must not be met again.
    TModelData::TPool instances;
    instances.swap(*entry.m_pPool);
    for (TModelData* pInstance : instances)
        CData::DestroyModelInstance(pInstance);
}
}  // namespace

// Pooled instances are not passed to the callback; they are destroyed once their entry's own
// scenes have been visited.
void CData::ForEachModelScene(TSceneCallback pfnCallback, void* pvUserData)
{
    for (auto& item : m_mapModels) {
        TModelData& entry = *item.second;
        TraverseScene(entry.m_spRoot, pfnCallback, nullptr, pvUserData);
        if (entry.m_pSharedCopy)
            TraverseScene(entry.m_pSharedCopy->m_spRoot, pfnCallback, nullptr, pvUserData);
        if (entry.m_pSecondCopy)
            TraverseScene(entry.m_pSecondCopy->m_spRoot, pfnCallback, nullptr, pvUserData);
        DestroyFreeList(entry);
    }
}

void CData::FlushModelCache()
{
    for (auto it = m_mapModels.begin(); it != m_mapModels.end();) {
        TModelData* pEntry = it->second;
        // No pool means that the load failed; the entry stays, so the file is still not tried
        // again.
        if (!pEntry->m_pPool) {
            ++it;
            continue;
        }
        // Idle instances go even when the entry itself is then kept.
        DestroyFreeList(*pEntry);
        // Instances in use share the entry's attach points and records.
        if ((pEntry->m_uFlags & TModelData::FLAG_KEEP_ON_FLUSH) || pEntry->GetLiveInstanceCount() > 0) {
            ++it;
            continue;
        }
        delete pEntry;
        it = m_mapModels.erase(it);
    }
}

// Unlike FlushModelCache this ignores the keep flag and live instances, so no pointer to an entry
// may be used afterwards.
void CData::DeleteModelCache()
{
    for (auto& item : m_mapModels) {
        DestroyFreeList(*item.second);
        delete item.second;
    }
    m_mapModels.clear();
}
