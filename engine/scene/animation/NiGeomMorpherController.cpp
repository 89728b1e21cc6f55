/*
 * Turns per-target weights into blended vertex positions for one geometry. Update sets
 * m_bNeedUpdate, and PrepareForRender later samples the weight interpolators, stores the results
 * in the morph data, sums the weighted targets into the geometry's vertices and clears the flag.
 * SetMorphData sizes the weight array to the morph data's target count, so weight i belongs to
 * target i, and cloning, linking and loading refill that array afterwards. The loading code
 * branches on the file version, because older files keep the options and interpolators elsewhere.
 */
#include "engine/scene/animation/NiGeomMorpherController.h"

#include <cstring>
#include <strings.h>

#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "library/foundation/CQLog.h"

NI_IMPLEMENT_CLASS(NiGeomMorpherController, NiInterpController)

namespace
{
// Files newer than this hold a byte for m_bUpdateEveryFrame; for older ones the member keeps its
// default.
constexpr uint32_t VERSION_UPDATE_EVERY_FRAME = NiStreamVersion(4, 0, 0, 1);
// Up to and including this version, linking stretches the interpolators to the controller's key
// time range.
constexpr uint32_t VERSION_EXTEND_RANGE_LAST = NiStreamVersion(4, 0, 0, 12);
// Up to and including this version the morph options sit in bits 5 to 10 of the saved controller
// flags instead of a field of their own.
constexpr uint32_t VERSION_OPTIONS_IN_FLAGS_LAST = NiStreamVersion(10, 0, 1, 1);
// From this version on the controller has its own list of interpolator links; earlier files attach
// an interpolator to each morph target.
constexpr uint32_t VERSION_INTERPOLATOR_LINKS = NiStreamVersion(10, 1, 0, 104);
// Positions changed (the geometry data's revision bit).
constexpr uint16_t DIRTY_VERTICES = 0x0001;
} // namespace

// The points as one run of floats, so that the loop vectorises.
static_assert(sizeof(Point3) == 3 * sizeof(float), "Point3 is three packed floats");

namespace
{
// dst[j] = start + w0 * s0[j] + w1 * s1[j] + ..., added left to right, where
// start is 0 or dst[j]: the same bits as one pass per source, with the
// destination read and written once.
template <uint32_t N, bool bFromZero>
void AddWeightedRun(float* __restrict pfDest, const float* __restrict pfA, const float* __restrict pfB,
                    const float* __restrict pfC, const float* __restrict pfD, const float* pfWeights,
                    uint32_t uiFloats)
{
    // Only the first N weights are read, as the array may end there. The sources beyond N are null
    // and the constexpr tests below keep them from being dereferenced. The destination must not
    // overlap a source, because the pointers are declared __restrict.
    const float fA = pfWeights[0];
    const float fB = N > 1 ? pfWeights[1] : 0.0f;
    const float fC = N > 2 ? pfWeights[2] : 0.0f;
    const float fD = N > 3 ? pfWeights[3] : 0.0f;
    for (uint32_t j = 0; j < uiFloats; j++)
    {
        float fValue = (bFromZero ? 0.0f : pfDest[j]) + fA * pfA[j];
        if constexpr (N > 1)
            fValue += fB * pfB[j];
        if constexpr (N > 2)
            fValue += fC * pfC[j];
        if constexpr (N > 3)
            fValue += fD * pfD[j];
        pfDest[j] = fValue;
    }
}

// Picks the loop compiled for the number of sources. The count has to be 1 to 4: 0 would land in
// the default case and read four sources. AddWeightedPoints keeps to this, since its loop runs
// only while at least one source is left.
template <bool bFromZero>
void AddWeightedRun(float* pfDest, const float* const* ppfSources, const float* pfWeights, uint32_t uiSources,
                    uint32_t uiFloats)
{
    const float* const* s = ppfSources;
    switch (uiSources)
    {
    case 1:
        AddWeightedRun<1, bFromZero>(pfDest, s[0], nullptr, nullptr, nullptr, pfWeights, uiFloats);
        break;
    case 2:
        AddWeightedRun<2, bFromZero>(pfDest, s[0], s[1], nullptr, nullptr, pfWeights, uiFloats);
        break;
    case 3:
        AddWeightedRun<3, bFromZero>(pfDest, s[0], s[1], s[2], nullptr, pfWeights, uiFloats);
        break;
    default:
        AddWeightedRun<4, bFromZero>(pfDest, s[0], s[1], s[2], s[3], pfWeights, uiFloats);
        break;
    }
}
} // namespace

// Splits the sources into runs of four. Six sources give a run of 4 and a run of 2. With no
// sources nothing is written, even when bFromZero is set, so a caller that wants zeros then must
// clear the points itself.
void AddWeightedPoints(Point3* pkDest, const Point3* const* ppkSources, const float* pfWeights, uint32_t uiSources,
                       uint32_t uiCount, bool bFromZero)
{
    // Up to four sources share one pass over the destination.
    constexpr uint32_t SOURCES_PER_PASS = 4;
    const float* apfSources[SOURCES_PER_PASS];
    for (uint32_t uiFirst = 0; uiFirst < uiSources; uiFirst += SOURCES_PER_PASS)
    {
        const uint32_t uiRun = uiSources - uiFirst < SOURCES_PER_PASS ? uiSources - uiFirst : SOURCES_PER_PASS;
        for (uint32_t k = 0; k < uiRun; k++)
            apfSources[k] = &ppkSources[uiFirst + k]->x;
        // Only the first run may start from zero; a later one doing so would wipe out what the
        // earlier runs have summed.
        if (bFromZero && uiFirst == 0)
            AddWeightedRun<true>(&pkDest->x, apfSources, pfWeights + uiFirst, uiRun, 3 * uiCount);
        else
            AddWeightedRun<false>(&pkDest->x, apfSources, pfWeights + uiFirst, uiRun, 3 * uiCount);
    }
}

NiGeomMorpherController::NiGeomMorpherController(NiMorphData* pkData)
{
    SetMorphData(pkData, false);
}

NiGeomMorpherController::~NiGeomMorpherController()
{
    FreeWeights();
    m_spMorphTargets = nullptr;
}

// Array and count are reset together, because the other methods use m_uiNumWeights alone to decide
// whether a slot may be read.
void NiGeomMorpherController::FreeWeights()
{
    NiBlendDeleteArray(m_aspTargetWeights, m_uiNumWeights);
    m_aspTargetWeights = nullptr;
    m_uiNumWeights = 0;
}

// Interpolators set earlier are dropped even if the same data is passed again, so weights must be
// assigned after this call. Null data or data without targets leaves no array and a count of 0.
void NiGeomMorpherController::SetMorphData(NiMorphData* pkData, bool bUpdateBound)
{
    m_spMorphTargets = pkData;
    FreeWeights();
    if (pkData && pkData->GetNumTargets() > 0)
    {
        m_aspTargetWeights = NiBlendNewArray<RefPtr<NiInterpolator>>(pkData->GetNumTargets());
        m_uiNumWeights = pkData->GetNumTargets();
    }
    if (bUpdateBound)
        UpdateBound();
}

NiGeometry* NiGeomMorpherController::GetGeometry() const
{
    return DynamicCast<NiGeometry>(m_pTarget);
}

Point3* NiGeomMorpherController::GetTargetVertices() const
{
    NiGeometry* pkGeometry = GetGeometry();
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    return pkData ? pkData->GetVertices() : nullptr;
}

// The bound comes from the targets' own vertices and not from the blended result, so it does not
// follow the weights and PrepareForRender leaves it alone. Without morph data a default
// SphereBound is stored.
void NiGeomMorpherController::UpdateBound()
{
    NiGeometry* pkGeometry = GetGeometry();
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    if (!pkData)
        return;
    SphereBound kBound;
    const uint32_t uiTargets = m_spMorphTargets ? m_spMorphTargets->GetNumTargets() : 0;
    const uint32_t uiVerts = m_spMorphTargets ? m_spMorphTargets->GetNumVertsPerTarget() : 0;
    for (uint32_t i = 0; i < uiTargets; i++)
    {
        SphereBound kTarget;
        if (uiVerts)
            kTarget.ComputeFromPoints(uiVerts, m_spMorphTargets->GetTarget(i)->m_pkVertices);
        // The first target's bound is taken as it is, so that the default value of kBound does not
        // get merged into the result.
        if (i == 0)
            kBound = kTarget;
        else
            kBound.Merge(kTarget);
    }
    pkData->SetBound(kBound);
}

void NiGeomMorpherController::SetTarget(NiObjectNET* pTarget)
{
    if (!DynamicCast<NiGeometry>(pTarget))
    {
        NiInterpController::SetTarget(nullptr);
        return;
    }
    // UpdateBound finds the geometry through m_pTarget, so the base call has to come first.
    NiInterpController::SetTarget(pTarget);
    if (m_spMorphTargets)
        UpdateBound();
}

bool NiGeomMorpherController::AcceptsTarget(NiObjectNET*) const
{
    return GetGeometry() != nullptr;
}

// ---------------------------------------------------------------------------
void NiGeomMorpherController::Update(float fTime)
{
    if (!m_spMorphTargets)
        return;
    if (GetManagerControlled())
    {
        // Under a manager no time is scaled here: PrepareForRender will pass -FLT_MAX to the
        // interpolators as their time, and every update asks for a new morph.
        m_fLastControllerTime = -FLT_MAX;
        m_bNeedUpdate = 1;
        return;
    }
    // The skip test runs either way: it keeps the scaled time current.
    if (!ShouldSkipUpdate(fTime) || m_bUpdateEveryFrame)
        m_bNeedUpdate = 1;
}

void NiGeomMorpherController::PrepareForRender()
{
    if (!m_bNeedUpdate)
        return;
    NiGeometry* pkGeometry = GetGeometry();
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    Point3* pkVertices = pkData ? pkData->GetVertices() : nullptr;
    // Returning here leaves m_bNeedUpdate set, so the morph is tried again at the next call, once
    // data and vertices are present.
    if (!m_spMorphTargets || !pkVertices)
        return;
    NiMorphData& kMorph = *m_spMorphTargets;
    const uint32_t uiTargets = kMorph.GetNumTargets();
    for (uint32_t i = 0; i < uiTargets; i++)
    {
        NiMorphData::MorphTarget& kTarget = *kMorph.GetTarget(i);
        // With relative targets, target 0 is the base shape that the others add to. Its weight is
        // fixed at 1 and its interpolator, if it has one, is not evaluated.
        if (i == 0 && kMorph.GetRelativeTargets())
        {
            kTarget.m_fWeight = 1.0f;
            continue;
        }
        NiInterpolator* pkInterp = i < m_uiNumWeights ? m_aspTargetWeights[i].Get() : nullptr;
        float fWeight = 0.0f;
        // A target without an interpolator, or whose UpdateFloat returns false, keeps the weight
        // already stored in the morph data. Clones share that data, so the weights are sampled
        // right before the sum that uses them.
        if (pkInterp && pkInterp->UpdateFloat(m_fLastControllerTime, m_pTarget, fWeight))
            kTarget.m_fWeight = fWeight;
    }

    const uint32_t uiVertices = pkData->GetVertexCount();
    // Targets of another vertex count than the geometry's would be read or
    // written past their ends: only the common part is morphed.
    uint32_t uiCount = kMorph.GetNumVertsPerTarget();
    // With 100 vertices per target and 80 in the geometry, 80 are morphed. With 60 per target, 60
    // are morphed and the memset below zeroes the other 20.
    if (uiCount != uiVertices)
    {
        if (!m_bReportedVertexMismatch)
            LogPrintf("WARN", "NiGeomMorpherController: %u vertices per morph target, %u in the geometry\n", uiCount,
                      uiVertices);
        m_bReportedVertexMismatch = true;
        if (uiCount > uiVertices)
            uiCount = uiVertices;
    }
    // The sum starts from zero: the first target that counts writes
    // 0 + w * v (the same bits as adding to zeroed vertices), the others add
    // in target order, a few targets per pass.
    constexpr uint32_t BATCH = 16;
    // Active targets are gathered in fixed arrays on the stack, so no memory is allocated per
    // call. A full batch of 16 makes four full passes of four sources.
    const Point3* apkSources[BATCH];
    float afWeights[BATCH];
    uint32_t uiBatch = 0;
    bool bStarted = false;
    for (uint32_t i = 0; i < uiTargets; i++)
    {
        const NiMorphData::MorphTarget& kTarget = *kMorph.GetTarget(i);
        const float fWeight = kTarget.m_fWeight;
        // The negated form also skips a NaN weight, for which both comparisons are false. A weight
        // of 0.0005 is skipped, while 0.001 and -0.2 count.
        if (!(fWeight >= WEIGHT_EPSILON || fWeight <= -WEIGHT_EPSILON) || !kTarget.m_pkVertices)
            continue;
        apkSources[uiBatch] = kTarget.m_pkVertices;
        afWeights[uiBatch] = fWeight;
        // Twenty active targets are written as one batch of 16 here and one of 4 after the loop.
        // bStarted makes the second batch add to the first instead of starting again from zero.
        if (++uiBatch == BATCH)
        {
            AddWeightedPoints(pkVertices, apkSources, afWeights, uiBatch, uiCount, !bStarted);
            bStarted = true;
            uiBatch = 0;
        }
    }
    if (uiBatch)
    {
        AddWeightedPoints(pkVertices, apkSources, afWeights, uiBatch, uiCount, !bStarted);
        bStarted = true;
    }
    // If no target counted, nothing has been written yet and the clearing starts at vertex 0.
    // Otherwise only the vertices past the morphed part are cleared, often none.
    const uint32_t uiZeroFrom = bStarted ? uiCount : 0;
    std::memset(static_cast<void*>(pkVertices + uiZeroFrom), 0, sizeof(Point3) * (uiVertices - uiZeroFrom));
    // The bit is added to the flags already there, so that other pending changes are not lost.
    pkData->SetDirtyFlags((uint16_t)(pkData->GetDirtyFlags() | DIRTY_VERTICES));
    // The normals are computed after the sum, because they have to match the new positions.
    if ((m_usMorphOptions & UPDATE_NORMALS_MASK) && pkData->GetNormals())
        pkData->CalculateNormals();
    m_bNeedUpdate = 0;
}

// ---------------------------------------------------------------------------
uint16_t NiGeomMorpherController::GetInterpolatorCount() const
{
    return m_spMorphTargets ? (uint16_t)m_spMorphTargets->GetNumTargets() : 0;
}

const char* NiGeomMorpherController::GetInterpolatorID(uint16_t usIndex)
{
    const NiMorphData::MorphTarget* pkTarget = m_spMorphTargets ? m_spMorphTargets->GetTarget(usIndex) : nullptr;
    return pkTarget ? pkTarget->GetName() : nullptr;
}

uint16_t NiGeomMorpherController::GetInterpolatorIndex(const char* pcID) const
{
    if (!pcID || !m_spMorphTargets)
        return INVALID_INDEX;
    const uint32_t uiTargets = m_spMorphTargets->GetNumTargets();
    // Stopping below INVALID_INDEX keeps a found index from being mistaken for the value that
    // means not found. Unnamed targets are passed over.
    for (uint32_t i = 0; i < uiTargets && i < INVALID_INDEX; i++)
    {
        const char* pcName = m_spMorphTargets->GetTarget(i)->GetName();
        if (pcName && strcasecmp(pcName, pcID) == 0)
            return (uint16_t)i;
    }
    return INVALID_INDEX;
}

NiInterpolator* NiGeomMorpherController::GetInterpolator(uint16_t usIndex) const
{
    return usIndex < m_uiNumWeights ? m_aspTargetWeights[usIndex].Get() : nullptr;
}

// An index past the weights is ignored, so the morph data has to be set before its interpolators.
void NiGeomMorpherController::SetInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex)
{
    if (usIndex < m_uiNumWeights)
        m_aspTargetWeights[usIndex] = pkInterpolator;
}

// Starts from an inverted range that any real key time narrows. Interpolators covering 1 to 4 and
// 0.5 to 3 give 0.5 to 4; with none set, the low time stays FLT_MAX and the high time -FLT_MAX.
void NiGeomMorpherController::ResetTimeExtrema()
{
    m_fLoKeyTime = FLT_MAX;
    m_fHiKeyTime = -FLT_MAX;
    for (uint32_t i = 0; i < m_uiNumWeights; i++)
    {
        if (!m_aspTargetWeights[i])
            continue;
        float fBegin = FLT_MAX;
        float fEnd = -FLT_MAX;
        m_aspTargetWeights[i]->GetKeyTimeRange(fBegin, fEnd);
        if (fBegin < m_fLoKeyTime)
            m_fLoKeyTime = fBegin;
        if (fEnd > m_fHiKeyTime)
            m_fHiKeyTime = fEnd;
    }
}

float NiGeomMorpherController::TargetWeight(uint16_t usIndex) const
{
    const NiMorphData::MorphTarget* pkTarget = m_spMorphTargets ? m_spMorphTargets->GetTarget(usIndex) : nullptr;
    return pkTarget ? pkTarget->m_fWeight : 0.0f;
}

// The pose holds the weight stored in the morph data at this moment; it does not follow later
// changes until SynchronizePoseInterpolator copies the weight again.
NiInterpolator* NiGeomMorpherController::CreatePoseInterpolator(uint16_t usIndex)
{
    NiFloatInterpolator* pkPose = new NiFloatInterpolator;
    pkPose->SetPoseValue(TargetWeight(usIndex));
    return pkPose;
}

void NiGeomMorpherController::SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex)
{
    if (NiFloatInterpolator* pkPose = DynamicCast<NiFloatInterpolator>(pkInterpolator))
        pkPose->SetPoseValue(TargetWeight(usIndex));
}

NiBlendInterpolator* NiGeomMorpherController::CreateBlendInterpolator(uint16_t, bool bManagerControlled, bool,
                                                                      float fWeightThreshold, uint8_t ucArraySize)
{
    return new NiBlendFloatInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
}

void NiGeomMorpherController::ExtendToTimeRange(float fStart, float fEnd)
{
    for (uint32_t i = 0; i < m_uiNumWeights; i++)
    {
        if (m_aspTargetWeights[i])
            m_aspTargetWeights[i]->ExtendToTimeRange(fStart, fEnd);
    }
}

bool NiGeomMorpherController::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t) const
{
    return pkInterpolator && pkInterpolator->IsFloatValue();
}

// ---------------------------------------------------------------------------
NiObject* NiGeomMorpherController::CreateClone(NiCloneContext& context)
{
    NiGeomMorpherController* pkClone = new NiGeomMorpherController;
    CopyMembers(pkClone, context);
    pkClone->m_usMorphOptions = m_usMorphOptions;
    // The clone refers to the same NiMorphData, whereas the interpolators are cloned one by one.
    // This call must precede the loop, as it throws away the weights and creates the empty slots
    // that the loop fills.
    pkClone->SetMorphData(m_spMorphTargets, pkClone->GetGeometry() != nullptr);
    for (uint32_t i = 0; i < m_uiNumWeights && i < pkClone->m_uiNumWeights; i++)
    {
        if (m_aspTargetWeights[i])
            pkClone->m_aspTargetWeights[i] = static_cast<NiInterpolator*>(m_aspTargetWeights[i]->CreateClone(context));
    }
    return pkClone;
}

void NiGeomMorpherController::ProcessClone(NiCloneContext& context)
{
    NiInterpController::ProcessClone(context);
    for (uint32_t i = 0; i < m_uiNumWeights; i++)
    {
        if (m_aspTargetWeights[i])
            m_aspTargetWeights[i]->ProcessClone(context);
    }
}

bool NiGeomMorpherController::IsEqual(const NiObject* pOther) const
{
    if (!NiInterpController::IsEqual(pOther))
        return false;
    // The cast depends on the base comparison to refuse an object of another class.
    const NiGeomMorpherController* pkOther = static_cast<const NiGeomMorpherController*>(pOther);
    if (!m_spMorphTargets || !pkOther->m_spMorphTargets)
    {
        if (m_spMorphTargets || pkOther->m_spMorphTargets)
            return false;
    }
    else if (!m_spMorphTargets->IsEqual(pkOther->m_spMorphTargets))
        return false;
    if (m_uiNumWeights != pkOther->m_uiNumWeights)
        return false;
    for (uint32_t i = 0; i < m_uiNumWeights; i++)
    {
        const NiInterpolator* pkA = m_aspTargetWeights[i];
        const NiInterpolator* pkB = pkOther->m_aspTargetWeights[i];
        // Two empty slots are equal, one empty slot against a filled one is not, and two filled
        // slots are compared by content.
        if (!pkA || !pkB ? (pkA || pkB) : !pkA->IsEqual(pkB))
            return false;
    }
    return true;
}

void NiGeomMorpherController::LoadFromStream(NiSceneStream& stream)
{
    NiInterpController::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    // In old files a saved flags value of 0x0020 becomes 1 after the shift, which is
    // UPDATE_NORMALS_MASK.
    if (uiVersion > VERSION_OPTIONS_IN_FLAGS_LAST)
        stream.ReadU16(m_usMorphOptions);
    else
        m_usMorphOptions = (uint16_t)((stream.m_usSavedControllerFlags >> 5) & 0x3F);
    // This is the link to the morph data. LinkFromStream must take the links in the order they are
    // read here: the morph data first, then the interpolators.
    stream.ReadLinkID();
    if (uiVersion > VERSION_UPDATE_EVERY_FRAME)
    {
        uint8_t ucEveryFrame = 0;
        stream.ReadU8(ucEveryFrame);
        m_bUpdateEveryFrame = ucEveryFrame ? 1 : 0;
    }
    if (uiVersion >= VERSION_INTERPOLATOR_LINKS)
        stream.ReadLinkIDList();
}

void NiGeomMorpherController::LinkFromStream(NiSceneStream& stream)
{
    NiInterpController::LinkFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    SetMorphData(DynamicCast<NiMorphData>(stream.GetNextLinkedObject()), m_pTarget != nullptr);
    if (uiVersion < VERSION_INTERPOLATOR_LINKS)
    {
        // The loop body may dereference the morph data because m_uiNumWeights is 0 when there is
        // none.
        for (uint32_t i = 0; i < m_uiNumWeights; i++)
            m_aspTargetWeights[i] = m_spMorphTargets->GetTarget(i)->m_spInterp;
    }
    else
    {
        const uint32_t uiLinks = stream.GetNextLinkCount();
        for (uint32_t i = 0; i < uiLinks; i++)
        {
            // Links beyond the weight count are still fetched, so that the next reader of the link
            // sequence starts at its own link. A linked object of another type leaves a null
            // weight.
            NiInterpolator* pkInterp = DynamicCast<NiInterpolator>(stream.GetNextLinkedObject());
            if (i < m_uiNumWeights)
                m_aspTargetWeights[i] = pkInterp;
        }
    }
    if (uiVersion <= VERSION_EXTEND_RANGE_LAST && m_spMorphTargets)
        ExtendToTimeRange(m_fLoKeyTime, m_fHiKeyTime);
}

bool NiGeomMorpherController::RegisterForSave(NiSceneStream& stream)
{
    if (!NiInterpController::RegisterForSave(stream))
        return false;
    if (m_spMorphTargets)
        m_spMorphTargets->RegisterForSave(stream);
    for (uint32_t i = 0; i < m_uiNumWeights; i++)
    {
        if (m_aspTargetWeights[i])
            m_aspTargetWeights[i]->RegisterForSave(stream);
    }
    return true;
}

void NiGeomMorpherController::SaveToStream(NiSceneStream& stream)
{
    NiTimeController::SaveToStream(stream);
    stream.WriteU16(m_usMorphOptions);
    stream.SaveLinkID(m_spMorphTargets);
    stream.WriteU8(m_bUpdateEveryFrame);
    stream.WriteU32(m_uiNumWeights);
    // Empty slots are written too, so that link i still belongs to weight i after loading.
    for (uint32_t i = 0; i < m_uiNumWeights; i++)
        stream.SaveLinkID(m_aspTargetWeights[i]);
}

NI_REGISTER_ANIMATION_LOADER("NiGeomMorpherController", NiGeomMorpherController)
