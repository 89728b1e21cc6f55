/*
 * Groups techniques that share a shader name into sets, one slot per implementation number, and
 * picks for each set the first one the device can run. AddTechnique is the way in: it links the
 * parameters a technique uses, finds or creates the set by name and puts the technique in its
 * slot. ChooseShader tries the slots in rising order and remembers the winner, while GetShaderDesc
 * merges the requirements of all slots into one description. The map also offers two walks, over
 * techniques and over descriptions, whose positions are stored in the map itself, so each supports
 * one walk at a time.
 */
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"

#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "engine/scene/ShaderInfo.h"
#include "platform/effect/GpuEffect.h"

namespace
{
constexpr uint32_t RANGE_COUNT = ShaderRequirementInfo::RANGE_COUNT;
constexpr uint32_t WORD_BONES = 0;
constexpr uint32_t WORD_NBT = 1;
}

NiD3DXEffectTechniqueSet::NiD3DXEffectTechniqueSet(const char* pcName) : m_kName(pcName) {}

NiD3DXEffectTechniqueSet::~NiD3DXEffectTechniqueSet()
{
    if (m_pkShaderDesc)
        m_pkShaderDesc->DecRefCount();
    m_kTechniques.RemoveAll();
}

// The implementation number is the slot index, so a second technique with the same number replaces
// the first, and gaps between numbers stay null. A number at or above MAX_IMPLEMENTATIONS is
// refused before the array grows.
bool NiD3DXEffectTechniqueSet::InsertTechnique(NiD3DXEffectTechnique* pkTechnique)
{
    if (!pkTechnique || pkTechnique->GetImplementation() >= MAX_IMPLEMENTATIONS)
        return false;
    const uint32_t uiIndex = pkTechnique->GetImplementation();
    if (uiIndex >= m_kTechniques.GetAllocatedSize())
        m_kTechniques.SetSize(uiIndex + 1);
    // The remembered choice must not point at a technique that is about to lose its slot.
    // Replacing any other slot leaves the choice standing.
    if (m_pkChosen == m_kTechniques.GetAt(uiIndex))
        m_pkChosen = nullptr;
    m_kTechniques.SetAt(uiIndex, pkTechnique);
    return true;
}

// A lower number means higher preference. Failure is not remembered, so the next call tries all
// slots again.
NiD3DXEffectShader* NiD3DXEffectTechniqueSet::ChooseShader(NiDX9Renderer* pkRenderer)
{
    if (m_pkChosen)
        return m_pkChosen->GetShader(pkRenderer);
    for (uint32_t i = 0; i < m_kTechniques.GetSize(); i++)
    {
        NiD3DXEffectTechnique* pkTechnique = m_kTechniques.GetAt(i);
        if (!pkTechnique)
            continue;
        if (NiD3DXEffectShader* pkShader = pkTechnique->GetShader(pkRenderer))
        {
            m_pkChosen = pkTechnique;
            // Callers see the chosen shader as implementation 0, whichever slot it came from. If
            // slot 0 fails and slot 1 works, the shader reports implementation 0 and keeps 1 as
            // its actual implementation.
            pkShader->SetImplementation(0);
            return pkShader;
        }
    }
    return nullptr;
}

// Built once and then reused, so techniques inserted later and other attribute lists passed in
// later do not change it. The set holds the reference until its destructor.
ShaderInfo* NiD3DXEffectTechniqueSet::GetShaderDesc(const PtrList<ShaderAttributeInfo>& kAttributes)
{
    if (m_pkShaderDesc)
        return m_pkShaderDesc;
    auto* pkDesc = new ShaderInfo;
    pkDesc->IncRefCount();
    m_pkShaderDesc = pkDesc;
    pkDesc->SetName(m_kName);
    if (NiD3DXEffectTechnique* pkFirst = m_kTechniques.GetAt(0))
        pkDesc->SetDescription(pkFirst->GetImplementationDesc()->GetDescription());
    pkDesc->SetValue(m_kTechniques.GetSize());

    for (auto* pkNode = kAttributes.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        // The description gets its own copies, so it does not share attribute objects with the
        // caller's list.
        auto* pkCopy = new ShaderAttributeInfo;
        pkCopy->Assign(*pkNode->m_pElement);
        pkDesc->AddAttribute(pkCopy);
    }

    for (uint32_t i = 0; i < m_kTechniques.GetSize(); i++)
    {
        NiD3DXEffectTechnique* pkTechnique = m_kTechniques.GetAt(i);
        if (!pkTechnique)
            continue;
        ShaderRequirementInfo* pkImplementation = pkTechnique->GetImplementationDesc();
        for (uint32_t r = 0; r < RANGE_COUNT; r++)
        {
            // Both ends are fed in so that the merged range covers each technique. Ranges 2 to 2
            // and 3 to 3 together give 2 to 3.
            pkDesc->WidenRange(r, pkImplementation->GetRangeMin(r));
            pkDesc->WidenRange(r, pkImplementation->GetRangeMax(r));
        }
        pkDesc->SetFlagBits(pkImplementation->GetFlags());
        // Each technique writes the same two words, so those of the highest filled slot remain.
        pkDesc->SetWord(WORD_BONES, pkImplementation->GetWord(WORD_BONES));
        pkDesc->SetWord(WORD_NBT, pkImplementation->GetWord(WORD_NBT));
        pkDesc->SetImplementationAt(i, pkImplementation);
    }
    return pkDesc;
}

// ---------------------------------------------------------------------------
NiD3DXTechniqueSetMap::NiD3DXTechniqueSetMap() : m_kSets(37, true) {}

NiD3DXTechniqueSetMap::~NiD3DXTechniqueSetMap()
{
    RemoveAll();
}

NiD3DXEffectTechniqueSet* NiD3DXTechniqueSetMap::Find(const char* pcName) const
{
    NiD3DXEffectTechniqueSet* pkSet = nullptr;
    m_kSets.GetAt(pcName, pkSet);
    return pkSet;
}

NiD3DXEffectTechniqueSet* NiD3DXTechniqueSetMap::FindOrCreate(const char* pcName)
{
    if (!pcName)
        return nullptr;
    if (NiD3DXEffectTechniqueSet* pkSet = Find(pcName))
        return pkSet;
    auto* pkSet = new NiD3DXEffectTechniqueSet(pcName);
    // This reference is the map's own and is returned in RemoveAll.
    pkSet->IncRefCount();
    m_kSets.SetAt(pcName, pkSet);
    return pkSet;
}

void NiD3DXTechniqueSetMap::RemoveAll()
{
    // Both walks are reset first, since their nodes vanish with the map's contents. A following
    // NextTechnique or GetNextShaderDesc then returns null.
    m_pkTechniqueNode = nullptr;
    m_spTechniqueSet = nullptr;
    m_uiTechniqueIndex = 0;
    m_pkDescNode = nullptr;
    // The sets go after the map is empty, so that none is reachable while
    // it is destroyed.
    PtrArray<NiD3DXEffectTechniqueSet> kSets;
    for (Node* p = m_kSets.GetFirst(); p; p = m_kSets.GetNext(p))
        kSets.Add(p->m_Value);
    m_kSets.RemoveAll();
    for (uint32_t i = 0; i < kSets.GetSize(); i++)
        kSets.GetAt(i)->DecRefCount();
}

// Searches from uiIndex in the current set, then from slot 0 in each following one, and stores
// where it stopped. With sets {A, null, B} and {C}, the calls return A, skip the gap to B, run
// past the end of the first set to C, and then return null with the node cleared.
NiD3DXEffectTechnique* NiD3DXTechniqueSetMap::TechniqueFrom(uint32_t uiIndex)
{
    while (m_pkTechniqueNode)
    {
        NiD3DXEffectTechniqueSet* pkSet = m_pkTechniqueNode->m_Value;
        m_spTechniqueSet = pkSet;
        for (; uiIndex < pkSet->GetSize(); uiIndex++)
        {
            if (NiD3DXEffectTechnique* pkTechnique = pkSet->GetTechnique(uiIndex))
            {
                m_uiTechniqueIndex = uiIndex;
                return pkTechnique;
            }
        }
        m_pkTechniqueNode = m_kSets.GetNext(m_pkTechniqueNode);
        uiIndex = 0;
    }
    m_spTechniqueSet = nullptr;
    m_uiTechniqueIndex = 0;
    return nullptr;
}

NiD3DXEffectTechnique* NiD3DXTechniqueSetMap::FirstTechnique()
{
    m_pkTechniqueNode = m_kSets.GetFirst();
    return TechniqueFrom(0);
}

NiD3DXEffectTechnique* NiD3DXTechniqueSetMap::NextTechnique()
{
    // A null node means that no walk was started or that it has ended; only FirstTechnique starts
    // a new one.
    if (!m_pkTechniqueNode)
        return nullptr;
    return TechniqueFrom(m_uiTechniqueIndex + 1);
}

// Uses its own node, so it can run in the middle of a technique walk without disturbing it.
ShaderInfo* NiD3DXTechniqueSetMap::GetFirstShaderDesc(const PtrList<ShaderAttributeInfo>& kAttributes)
{
    m_pkDescNode = m_kSets.GetFirst();
    return m_pkDescNode ? m_pkDescNode->m_Value->GetShaderDesc(kAttributes) : nullptr;
}

ShaderInfo* NiD3DXTechniqueSetMap::GetNextShaderDesc(const PtrList<ShaderAttributeInfo>& kAttributes)
{
    if (!m_pkDescNode)
        return nullptr;
    m_pkDescNode = m_kSets.GetNext(m_pkDescNode);
    return m_pkDescNode ? m_pkDescNode->m_Value->GetShaderDesc(kAttributes) : nullptr;
}

NiD3DXEffectTechnique* NiD3DXTechniqueSetMap::GetTechnique(const char* pcShaderName,
                                                           uint32_t uiImplementation) const
{
    NiD3DXEffectTechniqueSet* pkSet = Find(pcShaderName);
    return pkSet && uiImplementation < pkSet->GetSize() ? pkSet->GetTechnique(uiImplementation) : nullptr;
}

// ---------------------------------------------------------------------------
bool IsParameterUsedByName(GpuEffectBase* pkEffect, const char* pcParameter, const char* pcTechnique)
{
    if (!pkEffect)
        return true;
    GpuEffect* pkDevice = pkEffect->QueryEffect();
    if (!pkDevice)
        return true;
    const bool bUsed = pkDevice->IsParameterUsed(pkDevice->GetParameterByName(nullptr, pcParameter),
                                                 pkDevice->GetTechniqueByName(pcTechnique));
    // Gives back the reference obtained from QueryEffect.
    pkDevice->Release();
    return bUsed;
}

void AddTechnique(NiD3DXTechniqueSetMap& kSets, PtrList<NiD3DXEffectParameter>& kParameters,
                  GpuEffectBase* pkEffect, NiD3DXEffectTechnique* pkTechnique)
{
    if (!pkTechnique)
        return;
    // Checked before the parameters are visited, so a refused technique marks none of them as
    // used.
    if (pkTechnique->GetImplementation() >= NiD3DXEffectTechniqueSet::MAX_IMPLEMENTATIONS)
    {
        // No set takes it and nothing else holds it.
        pkTechnique->IncRefCount();
        pkTechnique->DecRefCount();
        return;
    }
    for (auto* pkNode = kParameters.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        NiD3DXEffectParameter* pkParameter = pkNode->m_pElement;
        if (IsParameterUsedByName(pkEffect, pkParameter->GetName().GetTextPointer(), pkTechnique->GetName()))
        {
            // The mark is only added here; a parameter that this technique does not use keeps what
            // earlier techniques set.
            pkParameter->SetUsed(true);
            pkTechnique->AddParameter(pkParameter);
        }
    }
    if (NiD3DXEffectTechniqueSet* pkSet = kSets.FindOrCreate(pkTechnique->GetSetName()))
        pkSet->InsertTechnique(pkTechnique);
}
