// The database's model cache: one entry per lower-cased file name, loaded
// once; instances come from the entry and go back onto its free list.
#include <cstring>
#include <strings.h>

#include "Src/Common/CData.h"
#include "Src/Common/TModelData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/draw/NiPaletteSceneStream.h"
#include "library/shell/scene/CQTexturePalette.h"
#include "library/shell/scene/SceneTraversal.h"

namespace
{
// Compares from the last dot on, ignoring case: "a.b.KFM" matches ".kfm", while "v1.2/tree" yields
// ".2/tree" and does not.
bool HasExtension(const CQString& name, const char* pszExtension)
{
    const char* pszDot = strrchr(name.GetText(), '.');
    return pszDot && strcasecmp(pszDot, pszExtension) == 0;
}

// The root of a ".kfm" model: the animator's, read through a stream that
// shares the palette's textures.
void LoadAnimatedModel(TModelData& entry)
{
    NiSceneStream stream;
    if (CQTexturePalette* pkPalette = GetSharedTexturePalette())
        stream.SetTexturePalette(pkPalette);
    NiCharacterAnimator* pkAnimator = NiCharacterAnimator::Create(entry.m_strFileName.GetText(), &stream);
    // The animator is kept even when its model is no NiNode; the root then stays null and GetModel
    // treats the load as failed.
    entry.m_spAnimator = pkAnimator;
    if (pkAnimator)
        entry.m_spRoot = DynamicCast<NiNode>(pkAnimator->GetModel());
}

void LoadPlainModel(TModelData& entry)
{
    NiPaletteSceneStream stream(entry.m_strFileName.GetText());
    // Only the first top object counts. The entry takes its root before the stream lets go of its
    // objects.
    if (stream.GetTopObjectCount() > 0)
        entry.m_spRoot = DynamicCast<NiNode>(stream.GetObjectAt(0));
    stream.RemoveAllTopObjects();
}
}  // namespace

TModelData* CData::GetModel(const char* pszFileName)
{
    CQString key(pszFileName ? pszFileName : "");
    key.MakeLower();
    // A reference to the map's slot: a new key starts as null, and the assignment below stores the
    // new entry in the map itself.
    TModelData*& rpEntry = m_mapModels[key.GetText()];
    if (!rpEntry)
        rpEntry = new TModelData;
    TModelData& entry = *rpEntry;
    // A file name in the entry means that loading was already tried. A failed load therefore
    // answers null from here on without reading the file again.
    if (!entry.m_strFileName.IsEmpty())
        return entry.m_spRoot ? &entry : nullptr;

    entry.m_strFileName = key;
    if (HasExtension(key, ".kfm"))
        LoadAnimatedModel(entry);
    else
        LoadPlainModel(entry);
    if (!entry.m_spRoot)
        return nullptr;

    // Reached only with a root, so a failed entry never gets a free list; FlushModelCache tells
    // the two apart by that.
    entry.m_spVars = CQVarObjectPtr(new CQVarList);
    entry.m_uFlags |= TModelData::FLAG_CACHED;
    entry.m_pFreeList = new TModelData::TFreeList;
    entry.LoadAnimationData();
    entry.InitAnimData();
    entry.PrepareScene();
    return &entry;
}

TModelData* CData::GetModelInstance(const char* pszFileName, int iMode)
{
    TModelData* pEntry = GetModel(pszFileName);
    return pEntry ? pEntry->Clone(iMode) : nullptr;
}

// Puts a cached instance on its entry's free list and destroys it when it is marked as not cached,
// has no file name or its model cannot be had. The look-up goes through GetModel, so an entry
// dropped by a flush is loaded again here.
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
            pEntry->m_pFreeList->push_back(pInstance);
            return;
        }
    }
    DestroyModelInstance(pInstance);
}

// Everything that uses pkRoot comes before Clear, because the raw pointer holds no reference of
// its own.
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
    if (!entry.m_pFreeList)
        return;
    // Taken out first: a destroyed instance must not be met again.
    TModelData::TFreeList instances;
    instances.swap(*entry.m_pFreeList);
    for (TModelData* pInstance : instances)
        CData::DestroyModelInstance(pInstance);
}
}  // namespace

void CData::ForEachModelScene(TSceneCallback pfnCallback, void* pvUserData)
{
    // Visits the scenes of the entries only. Instances waiting on the free lists are not visited
    // but destroyed, so later requests cannot be served with one that missed the callback.
    for (auto& item : m_mapModels) {
        TModelData& entry = *item.second;
        TraverseScene(entry.m_spRoot, pfnCallback, nullptr, pvUserData);
        TraverseScene(entry.m_spSecondaryRoot, pfnCallback, nullptr, pvUserData);
        TraverseScene(entry.m_spThirdRoot, pfnCallback, nullptr, pvUserData);
        DestroyFreeList(entry);
    }
}

void CData::FlushModelCache()
{
    for (auto it = m_mapModels.begin(); it != m_mapModels.end();) {
        TModelData* pEntry = it->second;
        // No free list means a failed load. The entry stays, so the file is not tried again after
        // a flush.
        if (!pEntry->m_pFreeList) {
            ++it;
            continue;
        }
        DestroyFreeList(*pEntry);
        // A flagged entry loses its free instances but keeps its loaded model.
        if (pEntry->m_uFlags & TModelData::FLAG_KEEP_ON_FLUSH) {
            ++it;
            continue;
        }
        delete pEntry;
        // erase returns the following item, so this path must not advance the iterator as well.
        it = m_mapModels.erase(it);
    }
}

// Unlike a flush this spares nothing: failed and flagged entries go too, and every file is read
// afresh when next asked for.
void CData::DeleteModelCache()
{
    for (auto& item : m_mapModels) {
        DestroyFreeList(*item.second);
        delete item.second;
    }
    m_mapModels.clear();
}
