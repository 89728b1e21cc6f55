/*
 * Hands out instances of a loaded model: Clone takes a released instance off the entry's free list
 * or copies the animator or scene into a new one. The destructor deletes the instances still
 * waiting on that list. Clear lets go of scene, animator and variables but leaves file name,
 * flags, bounds and free list.
 */
#include "Src/Common/TModelData.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"

TModelData::TModelData() = default;

TModelData::~TModelData()
{
    if (m_pFreeList) {
        for (TModelData* pInstance : *m_pFreeList)
            delete pInstance;
        delete m_pFreeList;
    }
}

void TModelData::SetRoot(NiNode* pkRoot)
{
    m_spRoot = pkRoot;
}

NiNode* TModelData::GetRoot() const
{
    return m_spRoot;
}

TModelData* TModelData::Clone(int iMode)
{
    if ((iMode & CLONE_FROM_FREE_LIST) && m_pFreeList && !m_pFreeList->empty()) {
        TModelData* pReused = m_pFreeList->front();
        m_pFreeList->erase(m_pFreeList->begin());
        if (NiNode* pkRoot = pReused->m_spRoot) {
            pkRoot->SetAppCulled(false);
            pkRoot->SetScale(1.0f);
        }
        if (pReused->m_spAnimator)
            pReused->m_spAnimator->Reset();
        return pReused;
    }
    TModelData* pInstance = new TModelData;
    pInstance->m_strFileName = m_strFileName;
    pInstance->m_spVars = m_spVars;
    pInstance->m_kBounds = m_kBounds;
    // Game code finds parts of an instance by their names.
    const CloneNameMode eOldMode = CloneNameCopyMode;
    // This mode is shared by all cloning, so it is set before either branch copies nodes and put
    // back after both.
    CloneNameCopyMode = NAME_COPY_EXACT;
    if (m_spAnimator) {
        pInstance->m_spAnimator = m_spAnimator->Clone();
        // The root comes from the cloned animator, so that animator and root refer to the same
        // nodes; a model that is no NiNode leaves it null.
        pInstance->m_spRoot = pInstance->m_spAnimator ? DynamicCast<NiNode>(pInstance->m_spAnimator->GetModel()) : nullptr;
    } else if (m_spRoot) {
        pInstance->m_spRoot = DynamicCast<NiNode>(m_spRoot->Clone());
    }
    CloneNameCopyMode = eOldMode;
    return pInstance;
}

void TModelData::Clear()
{
    m_spAnimator = nullptr;
    m_spRoot = nullptr;
    m_spSecondaryRoot = nullptr;
    m_spThirdRoot = nullptr;
    m_spVars = CQVarObjectPtr();
}
