/*
 * Chooses a detail level from the camera's depth to a centre point, using an array of near and far
 * distances. The local values are what gets saved and compared; UpdateWorldData derives from them
 * the world centre and ranges that GetLODLevel tests. It therefore has to run after the centre,
 * the ranges or the node's transform change. Resize owns the array's allocation, and its callers
 * fill the entries afterwards.
 */
#include "engine/scene/NiRangeLODData.h"

#include <cmath>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiLODNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

NiRangeLODData::~NiRangeLODData()
{
    NiContainerFree(m_pkRanges);
}

void NiRangeLODData::Resize(uint32_t uiCount)
{
    // The old entries are discarded, not carried over. A count of 0 leaves a null array.
    NiContainerFree(m_pkRanges);
    m_pkRanges = nullptr;
    m_uiRangeCount = uiCount;
    if (uiCount)
        m_pkRanges = static_cast<Range*>(NiContainerAlloc(sizeof(Range) * (size_t)uiCount));
    // The allocation is raw memory, so every entry is set. A range of 0 to 0 holds no depth,
    // because far is exclusive.
    for (uint32_t i = 0; i < uiCount; i++)
        m_pkRanges[i] = Range{0.0f, 0.0f, 0.0f, 0.0f};
}

void NiRangeLODData::SetRanges(uint32_t uiCount, const float* pfNearFar)
{
    Resize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // pfNearFar must hold 2 * uiCount floats as near, far pairs. The world values start out
        // equal to the local ones, as for a node of scale 1.
        m_pkRanges[i].m_fNear = m_pkRanges[i].m_fWorldNear = pfNearFar[2 * i];
        m_pkRanges[i].m_fFar = m_pkRanges[i].m_fWorldFar = pfNearFar[2 * i + 1];
    }
}

// ---------------------------------------------------------------------------
void NiRangeLODData::UpdateWorldData(NiLODNode* pkNode)
{
    const Transform& kWorld = pkNode->GetWorldTransform();
    // Scale, then rotation, then translation: centre (1,0,0) under scale 2, no rotation and
    // translation (10,0,0) lands at (12,0,0).
    m_kWorldCenter = kWorld.m_Translate + kWorld.m_Rotate * (m_kCenter * kWorld.m_fScale);
    for (uint32_t i = 0; i < m_uiRangeCount; i++)
    {
        // Derived from the local values each time, so repeated updates do not compound the scale:
        // 10 to 20 at scale 2 becomes 20 to 40.
        m_pkRanges[i].m_fWorldNear = kWorld.m_fScale * m_pkRanges[i].m_fNear;
        m_pkRanges[i].m_fWorldFar = kWorld.m_fScale * m_pkRanges[i].m_fFar;
    }
}

int32_t NiRangeLODData::GetLODLevel(const NiCamera* pkCamera, NiLODNode*) const
{
    if (!m_uiRangeCount)
        return -1;
    const Point3 kToCenter = m_kWorldCenter - pkCamera->GetWorldTranslate();
    // Because of fabs, a centre behind the camera counts like one equally far in front. A depth of
    // 30 with an adjust of 0.5 is tested as 15.
    const float fDepth = std::fabs(pkCamera->GetWorldDirection().Dot(kToCenter)) * pkCamera->GetLODAdjust();
    for (uint32_t i = 0; i < m_uiRangeCount; i++)
    {
        // With ranges 0 to 20 and 20 to 50, a depth of 20 picks index 1. Where ranges overlap the
        // earlier entry wins, and a depth in a gap gives -1.
        if (m_pkRanges[i].m_fWorldNear <= fDepth && fDepth < m_pkRanges[i].m_fWorldFar)
            return (int32_t)i;
    }
    return -1;
}

// The (level + 1)-th smallest near; among equal nears the last in the array.
int32_t NiRangeLODData::GetLODIndex(int32_t iLevel) const
{
    if (!m_uiRangeCount)
        return -1;
    if (iLevel < 0)
        iLevel = 0;
    // Levels past the end are clamped: with 3 ranges, level 7 is treated as 2.
    if ((uint32_t)iLevel > m_uiRangeCount - 1)
        iLevel = (int32_t)m_uiRangeCount - 1;
    float fLast = -3.4028235e38f;
    int32_t iResult = -1;
    for (int32_t iPass = 0; iPass <= iLevel; iPass++)
    {
        float fBest = 3.4028235e38f;
        for (uint32_t i = 0; i < m_uiRangeCount; i++)
        {
            const float fNear = m_pkRanges[i].m_fNear;
            // Each pass finds the smallest near above the previous pass's. Nears 50, 0, 20 yield
            // the indices 1, 2, 0 in turn. Equal nears use up a single pass, and a pass that finds
            // nothing leaves the last result standing.
            if (fLast < fNear && fNear <= fBest)
            {
                iResult = (int32_t)i;
                fBest = fNear;
            }
        }
        fLast = fBest;
    }
    return iResult;
}

NiLODData* NiRangeLODData::Duplicate() const
{
    NiRangeLODData* pkCopy = new NiRangeLODData;
    // The world centre is not copied, so the copy needs its own UpdateWorldData before
    // GetLODLevel.
    pkCopy->m_kCenter = m_kCenter;
    pkCopy->Resize(m_uiRangeCount);
    for (uint32_t i = 0; i < m_uiRangeCount; i++)
        pkCopy->m_pkRanges[i] = m_pkRanges[i];
    return pkCopy;
}

NiObject* NiRangeLODData::CreateClone(NiCloneContext& context)
{
    NiLODData* pkCopy = Duplicate();
    // Duplicate takes no clone context, so the original and its copy are paired in the map here.
    context.m_CloneMap.SetAt(this, pkCopy);
    return pkCopy;
}

bool NiRangeLODData::IsEqual(const NiObject* pOther) const
{
    if (!NiLODData::IsEqual(pOther))
        return false;
    const NiRangeLODData* pkOther = static_cast<const NiRangeLODData*>(pOther);
    // Equal counts keep the index below valid for both arrays.
    if (m_uiRangeCount != pkOther->m_uiRangeCount)
        return false;
    for (uint32_t i = 0; i < m_uiRangeCount; i++)
    {
        if (m_pkRanges[i].m_fNear != pkOther->m_pkRanges[i].m_fNear ||
            m_pkRanges[i].m_fFar != pkOther->m_pkRanges[i].m_fFar)
            return false;
    }
    return true;
}

void NiRangeLODData::AppendDebugLines(DebugLineList& lines) const
{
    NiLODData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiRangeLODData"));
    CQString kText;
    m_kCenter.DebugText("m_kCenter", kText);
    lines.Add(NiStrDup(kText.GetText()));
    kText = "";
    m_kWorldCenter.DebugText("m_kWorldCenter", kText);
    lines.Add(NiStrDup(kText.GetText()));
    for (uint32_t i = 0; i < m_uiRangeCount; i++)
        lines.Add(DebugTextFormat("range[%d] = %g   %g", (int)i, (double)m_pkRanges[i].m_fNear,
                                  (double)m_pkRanges[i].m_fFar));
}

// ---------------------------------------------------------------------------
void NiRangeLODData::LoadRanges(NiSceneStream& stream)
{
    stream.ReadFloat(m_kCenter.x);
    stream.ReadFloat(m_kCenter.y);
    stream.ReadFloat(m_kCenter.z);
    uint32_t uiCount = 0;
    // A failed count read leaves the object without ranges, and GetLODLevel then returns -1.
    if (!stream.ReadCount(uiCount, 8))
        uiCount = 0;
    Resize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        stream.ReadFloat(m_pkRanges[i].m_fNear);
        stream.ReadFloat(m_pkRanges[i].m_fFar);
        m_pkRanges[i].m_fWorldNear = m_pkRanges[i].m_fNear;
        m_pkRanges[i].m_fWorldFar = m_pkRanges[i].m_fFar;
    }
}

void NiRangeLODData::LoadFromStream(NiSceneStream& stream)
{
    NiLODData::LoadFromStream(stream);
    LoadRanges(stream);
}

void NiRangeLODData::SaveToStream(NiSceneStream& stream)
{
    NiLODData::SaveToStream(stream);
    stream.WriteFloat(m_kCenter.x);
    stream.WriteFloat(m_kCenter.y);
    stream.WriteFloat(m_kCenter.z);
    // The world values are left out, since UpdateWorldData can rebuild them. The order must match
    // LoadRanges.
    stream.WriteU32(m_uiRangeCount);
    for (uint32_t i = 0; i < m_uiRangeCount; i++)
    {
        stream.WriteFloat(m_pkRanges[i].m_fNear);
        stream.WriteFloat(m_pkRanges[i].m_fFar);
    }
}

NI_IMPLEMENT_CLASS(NiRangeLODData, NiLODData)
NI_REGISTER_LOADER("NiRangeLODData", NiRangeLODData)
