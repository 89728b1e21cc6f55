/*
 * Picks a level of detail from how large a node's bounding sphere looks to a camera.
 * UpdateWorldData brings the sphere into world space and GetLODLevel measures that world sphere
 * against the proportions, so the update has to come before the choice. The proportion array
 * belongs to this object and is allocated in SetProportions alone, which loading and duplicating
 * also go through.
 */
#include "engine/scene/NiScreenLODData.h"

#include <algorithm>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiLODNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
void ReadBound(NiSceneStream& stream, SphereBound& kBound)
{
    stream.ReadFloat(kBound.m_kCenter.x);
    stream.ReadFloat(kBound.m_kCenter.y);
    stream.ReadFloat(kBound.m_kCenter.z);
    stream.ReadFloat(kBound.m_fRadius);
}

void WriteBound(NiSceneStream& stream, const SphereBound& kBound)
{
    stream.WriteFloat(kBound.m_kCenter.x);
    stream.WriteFloat(kBound.m_kCenter.y);
    stream.WriteFloat(kBound.m_kCenter.z);
    stream.WriteFloat(kBound.m_fRadius);
}
} // namespace

NiScreenLODData::~NiScreenLODData()
{
    NiContainerFree(m_pfProportions);
}

// The old array is freed before the source is read, so the source must not be this object's own
// array. A null source gives zeros, which LoadFromStream uses to get a buffer it then fills. With
// a count of zero the pointer stays null.
void NiScreenLODData::SetProportions(uint32_t uiCount, const float* pfProportions)
{
    NiContainerFree(m_pfProportions);
    m_pfProportions = nullptr;
    m_uiProportionCount = uiCount;
    if (uiCount)
        m_pfProportions = static_cast<float*>(NiContainerAlloc(sizeof(float) * (size_t)uiCount));
    for (uint32_t i = 0; i < uiCount; i++)
        m_pfProportions[i] = pfProportions ? pfProportions[i] : 0.0f;
}

// ---------------------------------------------------------------------------
void NiScreenLODData::UpdateWorldData(NiLODNode* pkNode)
{
    const Transform& kWorld = pkNode->GetWorldTransform();
    // A radius of exactly zero stands for "no bound yet". Once there is one, later calls only
    // transform it and the children no longer count.
    if (m_kBound.m_fRadius != 0.0f)
    {
        m_kBound.Transform(kWorld, m_kWorldBound);
        return;
    }
    m_kWorldBound = SphereBound();
    for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
    {
        NiAVObject* pkChild = pkNode->GetAt(i);
        if (!pkChild)
            continue;
        pkNode->RefreshChild(i);
        // The first bound found is copied, not merged, so the empty start value adds nothing to
        // the result.
        if (m_kWorldBound.IsEmpty())
            m_kWorldBound = pkChild->GetWorldBound();
        else
            m_kWorldBound.Merge(pkChild->GetWorldBound());
    }
    // Kept in node space so that later calls can take the short path above, whatever the node's
    // world transform is by then.
    m_kWorldBound.Transform(kWorld.Invert(), m_kBound);
}

int32_t NiScreenLODData::GetLODLevel(const NiCamera* pkCamera, NiLODNode*) const
{
    const float fDistance = (m_kWorldBound.m_kCenter - pkCamera->GetWorldTranslate()).Length();
    // A camera inside the sphere gets the finest level. The second test also keeps the division
    // below away from zero.
    if (m_kWorldBound.m_fRadius > fDistance || fDistance <= 0.000001f)
        return 0;
    const ViewFrustum& kFrustum = pkCamera->GetViewFrustum();
    // Under an orthographic view size does not shrink with distance, so the radius is used as it
    // is.
    const float fSize = kFrustum.m_bOrtho ? m_kWorldBound.m_fRadius : m_kWorldBound.m_fRadius / fDistance;
    // The shorter side of the view gives the larger factor and decides. Radius 10 at distance 100
    // is 0.1; a perspective frustum 1 high and 2 wide gives max(2, 1) = 2, so with an adjust of 1
    // the share is 0.2.
    const float fShare = fSize *
                         std::max(2.0f / (kFrustum.m_fTop - kFrustum.m_fBottom),
                                  2.0f / (kFrustum.m_fRight - kFrustum.m_fLeft)) *
                         pkCamera->GetLODAdjust();
    // The first proportion not above the share wins, hence the decreasing order. With 0.5 and 0.1,
    // a share of 0.2 gives level 1 and a share of 0.02 falls through to level 2.
    for (uint32_t i = 0; i < m_uiProportionCount; i++)
    {
        if (m_pfProportions[i] <= fShare)
            return (int32_t)i;
    }
    return (int32_t)m_uiProportionCount;
}

int32_t NiScreenLODData::GetLODIndex(int32_t iLevel) const
{
    if (iLevel < 0)
        return 0;
    return std::min(iLevel, (int32_t)m_uiProportionCount);
}

// The world bound is not copied; it stays at its default until UpdateWorldData runs on the copy.
NiLODData* NiScreenLODData::Duplicate() const
{
    NiScreenLODData* pkCopy = new NiScreenLODData;
    pkCopy->m_kBound = m_kBound;
    pkCopy->SetProportions(m_uiProportionCount, m_pfProportions);
    return pkCopy;
}

NiObject* NiScreenLODData::CreateClone(NiCloneContext& context)
{
    NiLODData* pkCopy = Duplicate();
    context.m_CloneMap.SetAt(this, pkCopy);
    return pkCopy;
}

bool NiScreenLODData::IsEqual(const NiObject* pOther) const
{
    if (!NiLODData::IsEqual(pOther))
        return false;
    const NiScreenLODData* pkOther = static_cast<const NiScreenLODData*>(pOther);
    if (m_kBound != pkOther->m_kBound || m_kWorldBound != pkOther->m_kWorldBound ||
        m_uiProportionCount != pkOther->m_uiProportionCount)
        return false;
    for (uint32_t i = 0; i < m_uiProportionCount; i++)
    {
        if (m_pfProportions[i] != pkOther->m_pfProportions[i])
            return false;
    }
    return true;
}

void NiScreenLODData::AppendDebugLines(DebugLineList& lines) const
{
    NiLODData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiScreenLODData"));
    lines.Add(m_kBound.DebugText("Bound"));
    lines.Add(m_kWorldBound.DebugText("World Bound"));
    for (uint32_t i = 0; i < m_uiProportionCount; i++)
        lines.Add(DebugTextFormat("Proportion[%d] = %g", (int)i, (double)m_pfProportions[i]));
}

// ---------------------------------------------------------------------------
void NiScreenLODData::LoadFromStream(NiSceneStream& stream)
{
    NiLODData::LoadFromStream(stream);
    ReadBound(stream, m_kBound);
    ReadBound(stream, m_kWorldBound);
    uint32_t uiCount = 0;
    // A failed count is taken as zero, so SetProportions still drops the old array.
    if (!stream.ReadCount(uiCount, 4))
        uiCount = 0;
    SetProportions(uiCount, nullptr);
    if (uiCount)
        stream.ReadFloats(m_pfProportions, uiCount);
}

// Must write in the order LoadFromStream reads: node bound, world bound, count, then the floats,
// if there are any.
void NiScreenLODData::SaveToStream(NiSceneStream& stream)
{
    NiLODData::SaveToStream(stream);
    WriteBound(stream, m_kBound);
    WriteBound(stream, m_kWorldBound);
    stream.WriteU32(m_uiProportionCount);
    if (m_uiProportionCount)
        stream.WriteFloats(m_pfProportions, m_uiProportionCount);
}

NI_IMPLEMENT_CLASS(NiScreenLODData, NiLODData)
NI_REGISTER_LOADER("NiScreenLODData", NiScreenLODData)
