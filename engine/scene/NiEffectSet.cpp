/*
 * Sorts effects into lists and slots by kind, and builds the set in force below a node from the
 * set above it. PlaceOf makes the choice for both AddEffect and RemoveEffect, which then work on
 * the list or slot it names. The effect index serves as both identity and sort key, which lets
 * Insert and Erase stop early. Merge first takes effects away, then adds the node's own, so the
 * order of the two steps decides what stays.
 */
#include "engine/scene/NiEffectSet.h"

#include <initializer_list>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiTextureEffect.h"

// Ascending index: the effect goes before the first entry whose index is not
// below its own, unless that entry has its index.
void NiEffectSet::Insert(EffectList& kList, NiDynamicEffect* pkEffect)
{
    const uint32_t uiIndex = pkEffect->GetIndex();
    auto* pNode = kList.GetHeadNode();
    // With 2, 5, 9 in the list, 7 passes 2 and 5 and goes in before 9, while 5 stops at its equal
    // and adds nothing.
    while (pNode && pNode->m_pElement->GetIndex() < uiIndex)
        pNode = pNode->m_pNext;
    if (!pNode)
    {
        kList.AddTail(pkEffect);
        return;
    }
    if (pNode->m_pElement->GetIndex() == uiIndex)
        return;
    kList.InsertBefore(pNode, pkEffect);
}

bool NiEffectSet::Erase(EffectList& kList, const NiDynamicEffect* pkEffect)
{
    const uint32_t uiIndex = pkEffect->GetIndex();
    for (auto* pNode = kList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        const uint32_t uiEntry = pNode->m_pElement->GetIndex();
        if (uiEntry == uiIndex)
        {
            kList.RemoveNode(pNode);
            return true;
        }
        // The list ascends, so a larger index means the effect is absent.
        if (uiEntry > uiIndex)
            break;
    }
    return false;
}

void NiEffectSet::CopyList(const EffectList& kSource, EffectList& kDest)
{
    // Adding at the tail keeps the source's order, so an empty kDest ends up sorted without
    // Insert.
    for (auto* pNode = kSource.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        kDest.AddTail(pNode->m_pElement);
}

bool NiEffectSet::HasOnlyLights() const
{
    // Also true for a set with no effects at all.
    return m_kProjLights.IsEmpty() && m_kProjShadows.IsEmpty() && !m_pkEnvMap && !m_pkFogMap;
}

// Where an effect goes: the light list, one of the two texture-effect lists,
// or one of the two single slots (the other answer null). False for an effect
// the set does not keep.
bool NiEffectSet::PlaceOf(const NiDynamicEffect* pkEffect, EffectList*& pkList, NiTextureEffect**& ppkSlot)
{
    pkList = nullptr;
    ppkSlot = nullptr;
    if (!pkEffect)
        return false;
    if (pkEffect->IsLight())
    {
        pkList = &m_kLights;
        return true;
    }
    if (pkEffect->GetEffectType() != NiDynamicEffect::TEXTURE_EFFECT)
        return false;
    switch (static_cast<const NiTextureEffect*>(pkEffect)->GetTextureType())
    {
    case NiTextureEffect::PROJECTED_LIGHT:
        pkList = &m_kProjLights;
        break;
    case NiTextureEffect::PROJECTED_SHADOW:
        pkList = &m_kProjShadows;
        break;
    case NiTextureEffect::ENVIRONMENT_MAP:
        ppkSlot = &m_pkEnvMap;
        break;
    case NiTextureEffect::FOG_MAP:
        ppkSlot = &m_pkFogMap;
        break;
    default:
        break;
    }
    return true;
}

void NiEffectSet::AddEffect(NiDynamicEffect* pkEffect)
{
    EffectList* pkList;
    NiTextureEffect** ppkSlot;
    if (!PlaceOf(pkEffect, pkList, ppkSlot))
        return;
    // A list keeps several effects, a slot one: a later environment or fog map replaces the
    // earlier.
    if (pkList)
        Insert(*pkList, pkEffect);
    else if (ppkSlot)
        *ppkSlot = static_cast<NiTextureEffect*>(pkEffect);
    if (pkList != &m_kLights)
        m_bHasTextureEffects = true;
}

void NiEffectSet::RemoveEffect(NiDynamicEffect* pkEffect)
{
    EffectList* pkList;
    NiTextureEffect** ppkSlot;
    if (!PlaceOf(pkEffect, pkList, ppkSlot))
        return;
    // PlaceOf goes by the present texture type, so an effect must leave under the type it was
    // added with. A slot is cleared only if it holds this very effect, not one that replaced it.
    if (pkList)
        Erase(*pkList, pkEffect);
    else if (ppkSlot && *ppkSlot == pkEffect)
        *ppkSlot = nullptr;
    // Other texture effects may remain, so the flag is worked out afresh; removing a light cannot
    // change it.
    if (pkList != &m_kLights)
        m_bHasTextureEffects = !HasOnlyLights();
}

NiEffectSet* NiEffectSet::Copy() const
{
    NiEffectSet* pkCopy = new NiEffectSet;
    pkCopy->m_bHasTextureEffects = m_bHasTextureEffects;
    CopyList(m_kLights, pkCopy->m_kLights);
    CopyList(m_kProjLights, pkCopy->m_kProjLights);
    CopyList(m_kProjShadows, pkCopy->m_kProjShadows);
    pkCopy->m_pkEnvMap = m_pkEnvMap;
    pkCopy->m_pkFogMap = m_pkFogMap;
    return pkCopy;
}

NiEffectSet* NiEffectSet::Merge(const NiNode* pkNode, NiEffectSet* pkInherited, bool bCopyOnWrite)
{
    NiEffectSet* pkResult = pkInherited;
    bool bCopied = false;
    if (pkInherited)
    {
        // The effects of the inherited set that this node is out of reach of.
        PtrArray<NiDynamicEffect> kGone(0, 4);
        for (const EffectList* pkList : {&pkInherited->m_kLights, &pkInherited->m_kProjLights,
                                         &pkInherited->m_kProjShadows})
        {
            for (auto* pNode = pkList->GetHeadNode(); pNode; pNode = pNode->m_pNext)
            {
                if (pNode->m_pElement->IsUnaffectedNode(pkNode))
                    kGone.Add(pNode->m_pElement);
            }
        }
        for (NiTextureEffect* pkSingle : {pkInherited->m_pkEnvMap, pkInherited->m_pkFogMap})
        {
            if (pkSingle && pkSingle->IsUnaffectedNode(pkNode))
                kGone.Add(pkSingle);
        }
        if (kGone.GetSize())
        {
            // Removal works on a copy whatever bCopyOnWrite says, so the inherited set keeps these
            // effects.
            pkResult = pkInherited->Copy();
            bCopied = true;
            for (uint32_t i = 0; i < kGone.GetSize(); i++)
                pkResult->RemoveEffect(kGone.GetAt(i));
        }
    }
    const PtrList<NiDynamicEffect>& kOwn = pkNode->GetEffectList();
    // A node with no effects of its own passes the set on as it stands, null included.
    if (kOwn.IsEmpty())
        return pkResult;
    // A set copied above is already separate, so bCopyOnWrite asks for no second copy.
    if (!pkResult)
        pkResult = new NiEffectSet;
    else if (bCopyOnWrite && !bCopied)
        pkResult = pkResult->Copy();
    // Added last and without asking IsUnaffectedNode: the node's own effects go in even if it is
    // on their unaffected list, and its environment or fog map replaces the inherited one.
    for (auto* pNode = kOwn.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pkResult->AddEffect(pNode->m_pElement);
    return pkResult;
}
