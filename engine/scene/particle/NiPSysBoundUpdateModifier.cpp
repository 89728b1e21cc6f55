/*
 * Computes a bounding sphere for a particle system from a share of its particles per update.
 * StepCount decides how many updates one round takes, Update or UpdateMeshBound measures the
 * particles of the current step into that step's slot of m_pkStepBounds, and FinishStep merges
 * stored slots and moves on to the next step. The result goes to the particle data, or for mesh
 * particles to their container node. The slot array is sized by the skip, so the skip must be
 * changed through SetUpdateSkip alone.
 */
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"

#include <algorithm>
#include <new>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"

namespace
{
// Takes the smaller of the skip and usActive / usPerStep + 1, raised to 1 if it falls below. With
// 120 active, 50 per step and a skip of 8 this is 120 / 50 + 1 = 3; a skip of 0 or 1 gives 1, so
// one update visits all active particles.
uint16_t StepCount(int16_t sSkip, uint16_t usActive, uint16_t usPerStep)
{
    int32_t m = usActive / usPerStep + 1;
    if (sSkip < m)
        m = sSkip;
    return (uint16_t)(m < 1 ? 1 : m);
}
} // namespace

NiPSysBoundUpdateModifier::NiPSysBoundUpdateModifier() = default;

NiPSysBoundUpdateModifier::NiPSysBoundUpdateModifier(const char* pcName, int16_t sUpdateSkip)
    : NiPSysModifier(pcName, 7000)
{
    SetUpdateSkip(sUpdateSkip);
}

NiPSysBoundUpdateModifier::~NiPSysBoundUpdateModifier()
{
    NiContainerFree(m_pkStepBounds);
}

// Drops the bounds gathered so far and makes a new slot array; the current step is left as it was,
// which is why the updates check it against the skip before using it as an index.
void NiPSysBoundUpdateModifier::SetUpdateSkip(int16_t sSkip)
{
    m_sUpdateSkip = sSkip;
    NiContainerFree(m_pkStepBounds);
    // A skip of 1 or less still gets one slot, because the updates then store their bound in slot
    // 0.
    const uint32_t uiCount = sSkip > 1 ? (uint32_t)sSkip : 1u;
    m_pkStepBounds = static_cast<SphereBound*>(NiContainerAlloc(sizeof(SphereBound) * uiCount));
    for (uint32_t i = 0; i < uiCount; i++)
        new (&m_pkStepBounds[i]) SphereBound;
}

// ---------------------------------------------------------------------------
SphereBound NiPSysBoundUpdateModifier::FinishStep(uint16_t m, float fFallbackRadius)
{
    // Slots beyond this round are emptied, so that no bound from an old round is merged when more
    // active particles make m grow again.
    for (int32_t i = m; i < m_sUpdateSkip; i++)
        m_pkStepBounds[i] = SphereBound();
    SphereBound kBound = m_pkStepBounds[m_usCurrentStep];
    for (uint16_t i = 1; i < m; i++)
    {
        // A slot of radius zero holds no measured extent, and its centre must not stretch the
        // merged bound.
        if (m_pkStepBounds[i].m_fRadius != 0.0f)
            kBound.Merge(m_pkStepBounds[i]);
    }
    if (kBound.m_fRadius == 0.0f)
        kBound.m_fRadius = fFallbackRadius;
    m_usCurrentStep++;
    if (m_usCurrentStep >= m)
        m_usCurrentStep = 0;
    return kBound;
}

void NiPSysBoundUpdateModifier::Update(float, NiPSysData* pkData)
{
    const uint16_t usActive = pkData->GetActiveVertexCount();
    if (usActive == 0)
    {
        pkData->SetBound(SphereBound());
        m_usCurrentStep = 0;
        return;
    }
    if (IsKindOf(pkData, &NiMeshPSysData::ms_Type))
    {
        UpdateMeshBound(pkData, usActive);
        return;
    }
    // AUTO_SKIP is resolved once and overwritten: 1000 slots give 1000 / 50 + 1 = 21, which saving
    // and cloning then pass on in place of AUTO_SKIP.
    if (m_sUpdateSkip == AUTO_SKIP || !m_pkStepBounds)
        SetUpdateSkip(m_sUpdateSkip == AUTO_SKIP ? (int16_t)(pkData->GetVertexCount() / 50 + 1) : m_sUpdateSkip);
    const uint16_t m = StepCount(m_sUpdateSkip, usActive, 50);
    if (m_usCurrentStep >= (m_sUpdateSkip > 1 ? m_sUpdateSkip : 1))
        m_usCurrentStep = 0;

    const Point3* pkPositions = pkData->GetVertices();
    const float* pfRadii = pkData->GetRadii();
    const float* pfSizes = pkData->GetSizes();
    // The box starts at the centre of particle 0, so it is defined even if the loop below visits
    // no particle.
    Point3 kMin = pkPositions[0];
    Point3 kMax = pkPositions[0];
    // With m = 3, step 1 visits particles 1, 4, 7 and so on. The 32-bit index cannot wrap when m
    // is added close to 65535.
    for (uint32_t k = m_usCurrentStep; k < usActive; k += m)
    {
        const float r = (pfRadii ? pfRadii[k] : 0.0f) * (pfSizes ? pfSizes[k] : 1.0f);
        const Point3& p = pkPositions[k];
        kMin = Point3(std::min(kMin.x, p.x - r), std::min(kMin.y, p.y - r), std::min(kMin.z, p.z - r));
        kMax = Point3(std::max(kMax.x, p.x + r), std::max(kMax.y, p.y + r), std::max(kMax.z, p.z + r));
    }
    // The sphere around the box: a box of 6 by 2 by 3 has a diagonal of 7 and so a radius of 3.5.
    // It must be stored before FinishStep reads the slot.
    m_pkStepBounds[m_usCurrentStep] = SphereBound((kMin + kMax) * 0.5f, (kMax - kMin).Length() * 0.5f);
    const float fFallback = (pfRadii ? pfRadii[0] : 0.0f) * (pfSizes ? pfSizes[0] : 1.0f);
    pkData->SetBound(FinishStep(m, fFallback));
}

// The same stepping as in Update, but over the world bounds of the container node's children,
// where child k stands for particle k, and with 20 particles per step instead of 50.
void NiPSysBoundUpdateModifier::UpdateMeshBound(NiPSysData* pkData, uint16_t usActive)
{
    NiNode* pkNode = static_cast<NiMeshPSysData*>(pkData)->GetContainerNode();
    if (!pkNode)
        return;
    // No instance to start the partial bound from: the bound stays empty.
    if (pkNode->GetChildCount() == 0)
    {
        pkNode->SetWorldBound(SphereBound());
        return;
    }
    if (m_sUpdateSkip == AUTO_SKIP || !m_pkStepBounds)
        SetUpdateSkip(m_sUpdateSkip == AUTO_SKIP ? (int16_t)(pkData->GetVertexCount() / 20 + 1) : m_sUpdateSkip);
    const uint16_t m = StepCount(m_sUpdateSkip, usActive, 20);
    if (m_usCurrentStep >= (m_sUpdateSkip > 1 ? m_sUpdateSkip : 1))
        m_usCurrentStep = 0;

    NiAVObject* pkFirst = pkNode->GetAt(0);
    SphereBound kPartial = pkFirst ? pkFirst->GetWorldBound() : SphereBound();
    for (uint32_t k = m_usCurrentStep; k < usActive; k += m)
    {
        if (NiAVObject* pkChild = pkNode->GetAt(k))
            kPartial.Merge(pkChild->GetWorldBound());
    }
    m_pkStepBounds[m_usCurrentStep] = kPartial;
    const float* pfRadii = pkData->GetRadii();
    const float* pfSizes = pkData->GetSizes();
    const float fFallback = (pfRadii ? pfRadii[0] : 0.0f) * (pfSizes ? pfSizes[0] : 1.0f);
    pkNode->SetWorldBound(FinishStep(m, fFallback));
}

// ---------------------------------------------------------------------------
NiObject* NiPSysBoundUpdateModifier::CreateClone(NiCloneContext& context)
{
    NiPSysBoundUpdateModifier* pkClone = new NiPSysBoundUpdateModifier;
    CopyMembers(pkClone, context);
    pkClone->SetUpdateSkip(m_sUpdateSkip);
    return pkClone;
}

bool NiPSysBoundUpdateModifier::IsEqual(const NiObject* pOther) const
{
    return NiPSysModifier::IsEqual(pOther) &&
           m_sUpdateSkip == static_cast<const NiPSysBoundUpdateModifier*>(pOther)->m_sUpdateSkip;
}

void NiPSysBoundUpdateModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysBoundUpdateModifier"));
    lines.Add(DebugTextFormat("%s = %hd", "Update Skip", m_sUpdateSkip));
}

void NiPSysBoundUpdateModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // The skip is stored as 16 unsigned bits; the cast turns 65535 back into -1, which is
    // AUTO_SKIP.
    uint16_t usSkip = 0;
    stream.ReadU16(usSkip);
    SetUpdateSkip((int16_t)usSkip);
}

void NiPSysBoundUpdateModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.WriteU16((uint16_t)m_sUpdateSkip);
}

NI_IMPLEMENT_CLASS(NiPSysBoundUpdateModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysBoundUpdateModifier", NiPSysBoundUpdateModifier)
