/*
 * Holds a triangle list, three vertex indices per triangle, and optional groups of vertex indices
 * that share face normals. Loading reads the list and then the groups, and LinkFromStream checks
 * the indices of both against the vertex count before they are used. Group indices live in a chain
 * of pool blocks owned by this object, so a group only points into a block. CalculateNormals uses
 * the list and the groups together.
 */
#include "engine/scene/NiTriShapeData.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
// Files before this version have no flag byte; their list is present whenever its length is not
// zero.
constexpr uint32_t VERSION_HAS_LIST_FLAG = NiStreamVersion(10, 0, 1, 17);
} // namespace

// Takes over pusTriList, which the destructor frees. The length is computed in 32 bits, so 65535
// triangles give 196605 indices.
NiTriShapeData::NiTriShapeData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                               Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod,
                               uint16_t usTriangles, uint16_t* pusTriList)
    : NiTriBasedGeomData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets, usNBTMethod,
                         usTriangles),
      m_uiTriListLength(3u * usTriangles), m_pusTriList(pusTriList)
{
}

// The base constructors are given a vertex count of 0, and the real count is set once they are
// done. The tag argument only selects this overload.
NiTriShapeData::NiTriShapeData(DeferVertexCount, uint16_t usVertices, Point3* pkVertex, Point3* pkNormal,
                               ColorA* pkColor, Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod,
                               uint16_t usTriangles, uint16_t* pusTriList)
    : NiTriShapeData(0, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets, usNBTMethod, usTriangles, pusTriList)
{
    m_usVertices = usVertices;
}

// The triangle count stays as it was. The null pointer and zero length make GetTriangleCorners
// answer zeros and CalculateNormals skip its loop.
void NiTriShapeData::ReleaseTriList()
{
    NiContainerFree(m_pusTriList);
    m_pusTriList = nullptr;
    m_uiTriListLength = 0;
}

NiTriShapeData::~NiTriShapeData()
{
    NiContainerFree(m_pusTriList);
    while (m_pkSamePositionPool)
    {
        // Read before the block is freed, as the link is stored in the block itself.
        PoolBlock* pkNext = m_pkSamePositionPool->m_pkNext;
        NiContainerFree(m_pkSamePositionPool->m_pusStorage);
        NiContainerFree(m_pkSamePositionPool);
        m_pkSamePositionPool = pkNext;
    }
    // The index pointers in the groups are not freed one by one: their memory belongs to the pool
    // blocks released above.
    NiContainerFree(m_pkSamePositionGroups);
}

// ---------------------------------------------------------------------------
void NiTriShapeData::GetTriangleCorners(uint16_t usTriangle, uint16_t& usI0, uint16_t& usI1, uint16_t& usI2) const
{
    const uint32_t uiFirst = 3u * usTriangle;
    // A triangle is answered only if its last index is in the list. With a length of 9, triangle 2
    // uses entries 6 to 8, while triangle 3 would need entry 11 and gets zeros.
    if (!m_pusTriList || uiFirst + 2 >= m_uiTriListLength)
    {
        usI0 = usI1 = usI2 = 0;
        return;
    }
    usI0 = m_pusTriList[uiFirst];
    usI1 = m_pusTriList[uiFirst + 1];
    usI2 = m_pusTriList[uiFirst + 2];
}

void NiTriShapeData::GetIndexLayout(uint16_t& usCount, const uint16_t*& pusLengths, const uint16_t*& pusIndices,
                                    uint16_t& usIndexCount) const
{
    // The index count is derived from this count, not from the stored list length, which may be
    // larger.
    usCount = GetLayoutTriangleCount();
    pusLengths = nullptr;
    pusIndices = m_pusTriList;
    usIndexCount = (uint16_t)(3u * usCount);
}

void NiTriShapeData::CalculateNormals()
{
    AllocateNormals();
    const uint32_t uiTriangles = GetActiveTriangleCount();
    if (m_pkVertex && m_pusTriList)
    {
        // Groups are looked up by vertex index below, so they are used only when there is one for
        // each vertex.
        const bool bGroups = m_pkSamePositionGroups && m_usSamePositionGroupCount == m_usVertices;
        // The second condition stops at the last complete triangle: a length of 7 covers triangles
        // 0 and 1 whatever the active count says.
        for (uint32_t t = 0; t < uiTriangles && 3 * t + 2 < m_uiTriListLength; t++)
        {
            const uint16_t* pusCorner = m_pusTriList + 3 * t;
            const Point3 kFace = AddFaceNormal(pusCorner[0], pusCorner[1], pusCorner[2]);
            if (!bGroups)
                continue;
            // Gives the face normal to the vertices listed in each corner's group, in addition to
            // the share AddFaceNormal gave the corner itself.
            for (int c = 0; c < 3; c++)
            {
                const SamePositionGroup& kGroup = m_pkSamePositionGroups[pusCorner[c]];
                for (uint32_t i = 0; i < kGroup.m_usCount; i++)
                    m_pkNormal[kGroup.m_pusIndices[i]] += kFace;
            }
        }
    }
    // Must follow the loop: until here the normals are sums of unit face normals.
    Point3::UnitizeArray(m_pkNormal, GetActiveVertexCount(), sizeof(Point3));
    m_usDirtyFlags |= DIRTY_NORMALS;
}

// ---------------------------------------------------------------------------
NiTriShapeData::PoolBlock* NiTriShapeData::AddPoolBlock(uint32_t uiCapacity)
{
    PoolBlock* pkBlock = static_cast<PoolBlock*>(NiContainerAlloc(sizeof(PoolBlock)));
    *pkBlock = PoolBlock();
    pkBlock->m_pusStorage = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * (size_t)uiCapacity));
    pkBlock->m_uiCapacity = uiCapacity;
    pkBlock->m_uiFree = uiCapacity;
    // The new block goes to the front, where TakeFromPool starts its search and reads the capacity
    // for the next growth.
    pkBlock->m_pkNext = m_pkSamePositionPool;
    m_pkSamePositionPool = pkBlock;
    return pkBlock;
}

// Takes the first block with enough room, newest first. Existing blocks are never moved or
// resized, so pointers handed out earlier stay valid until the destructor.
uint16_t* NiTriShapeData::TakeFromPool(uint32_t uiCount)
{
    PoolBlock* pkBlock = m_pkSamePositionPool;
    while (pkBlock && pkBlock->m_uiFree < uiCount)
        pkBlock = pkBlock->m_pkNext;
    if (!pkBlock)
    {
        const uint32_t uiFront = m_pkSamePositionPool ? m_pkSamePositionPool->m_uiCapacity : 0;
        // Doubles the front block's capacity, or takes the request if that is larger. After a
        // first block of 10, two groups of 4 leave 2 free; a third group of 4 opens a block of 20.
        pkBlock = AddPoolBlock(2 * uiFront > uiCount ? 2 * uiFront : uiCount);
    }
    uint16_t* pusSpace = pkBlock->m_pusStorage + pkBlock->m_uiNextFree;
    pkBlock->m_uiNextFree += uiCount;
    pkBlock->m_uiFree -= uiCount;
    return pusSpace;
}

void NiTriShapeData::LoadSamePositionGroups(NiSceneStream& stream)
{
    uint16_t usGroups = 0;
    stream.ReadU16(usGroups);
    // Each group holds at least its count.
    if (!usGroups || !stream.GetReader().CanRead(usGroups, 2))
        return;
    // Set only after the size check, so the allocation is backed by data in the stream.
    m_usSamePositionGroupCount = usGroups;
    m_pkSamePositionGroups = static_cast<SamePositionGroup*>(NiContainerAlloc(sizeof(SamePositionGroup) * usGroups));
    for (uint32_t i = 0; i < usGroups; i++)
        m_pkSamePositionGroups[i] = SamePositionGroup();
    // Starts with room for one index per group; larger groups make the pool grow.
    AddPoolBlock(usGroups);
    for (uint32_t i = 0; i < usGroups; i++)
    {
        uint16_t usCount = 0;
        if (!stream.ReadU16(usCount) || !usCount)
            continue;
        // Returning here keeps the groups read so far, and the later ones stay in their default
        // state.
        if (!stream.GetReader().CanRead(usCount, 2))
            return;
        uint16_t* pusIndices = TakeFromPool(usCount);
        for (uint32_t j = 0; j < usCount; j++)
            stream.ReadU16(pusIndices[j]);
        m_pkSamePositionGroups[i] = SamePositionGroup{usCount, pusIndices};
    }
}

void NiTriShapeData::LoadFromStream(NiSceneStream& stream)
{
    NiTriBasedGeomData::LoadFromStream(stream);
    stream.ReadU32(m_uiTriListLength);
    // Stays true for files without the flag byte, where the length alone decides.
    bool bHasList = true;
    if (stream.GetFileVersion() >= VERSION_HAS_LIST_FLAG)
    {
        uint8_t ucHas = 0;
        stream.ReadU8(ucHas);
        bHasList = ucHas != 0;
    }
    // The length is checked against the remaining data before it is used as an allocation size.
    // Without a list the pointer is not set, but the length read is kept.
    if (bHasList && m_uiTriListLength && stream.GetReader().CanRead(m_uiTriListLength, 2))
    {
        m_pusTriList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * (size_t)m_uiTriListLength));
        for (uint32_t i = 0; i < m_uiTriListLength; i++)
            stream.ReadU16(m_pusTriList[i]);
    }
    LoadSamePositionGroups(stream);
}

void NiTriShapeData::LinkFromStream(NiSceneStream& stream)
{
    NiTriBasedGeomData::LinkFromStream(stream);
    // Every index the queries and the renderer follow must name a vertex,
    // and the list must hold all triangles.
    if (m_pusTriList)
    {
        // For example, 4 triangles need at least 12 indices. A longer list is accepted, and its
        // extra entries are checked as well.
        if (m_uiTriListLength < 3u * m_usTriangles)
        {
            stream.GetReader().Fail();
            return;
        }
        if (!CheckIndices(stream, m_pusTriList, m_uiTriListLength))
            return;
    }
    // CalculateNormals writes through these indices, so one out of range would write outside the
    // normal array.
    for (uint32_t i = 0; i < m_usSamePositionGroupCount; i++)
    {
        const SamePositionGroup& kGroup = m_pkSamePositionGroups[i];
        if (!CheckIndices(stream, kGroup.m_pusIndices, kGroup.m_usCount))
            return;
    }
}

void NiTriShapeData::SaveToStream(NiSceneStream& stream)
{
    NiTriBasedGeomData::SaveToStream(stream);
    stream.WriteU32(m_uiTriListLength);
    // Written unconditionally, so the result reads back correctly only as a version from
    // VERSION_HAS_LIST_FLAG on.
    stream.WriteU8(m_pusTriList ? 1 : 0);
    if (m_pusTriList)
    {
        for (uint32_t i = 0; i < m_uiTriListLength; i++)
            stream.WriteU16(m_pusTriList[i]);
    }
    stream.WriteU16(m_usSamePositionGroupCount);
    for (uint32_t i = 0; i < m_usSamePositionGroupCount; i++)
    {
        const SamePositionGroup& kGroup = m_pkSamePositionGroups[i];
        stream.WriteU16(kGroup.m_usCount);
        for (uint32_t j = 0; j < kGroup.m_usCount; j++)
            stream.WriteU16(kGroup.m_pusIndices[j]);
    }
}

bool NiTriShapeData::IsEqual(const NiObject* pOther) const
{
    if (!NiTriBasedGeomData::IsEqual(pOther))
        return false;
    const NiTriShapeData* pkOther = static_cast<const NiTriShapeData*>(pOther);
    // Both lists must be present or both absent, so that the loop below may read the two pointers.
    // The same-position groups are not compared.
    if (m_uiTriListLength != pkOther->m_uiTriListLength || !m_pusTriList != !pkOther->m_pusTriList)
        return false;
    for (uint32_t i = 0; m_pusTriList && i < m_uiTriListLength; i++)
    {
        if (m_pusTriList[i] != pkOther->m_pusTriList[i])
            return false;
    }
    return true;
}

void NiTriShapeData::AppendDebugLines(DebugLineList& lines) const
{
    NiTriBasedGeomData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriShapeData"));
    lines.Add(DebugTextUnsigned("m_uiTriListLength", m_uiTriListLength));
    lines.Add(DebugTextPointer("m_pusTriList", m_pusTriList));
}

NI_IMPLEMENT_CLASS(NiTriShapeData, NiTriBasedGeomData)
NI_REGISTER_LOADER("NiTriShapeData", NiTriShapeData)
