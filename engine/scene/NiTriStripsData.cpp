/*
 * Stores triangle strips as one array of lengths and one of indices laid end to end, and turns
 * triangle numbers into vertex indices. Lookups walk the lengths to find the strip, and a single
 * cache shared by all strip data lets the next triangle continue from the last. Anything that
 * frees or replaces the arrays first drops a cache entry that belongs to them. Loading sizes the
 * index list from the triangle and strip counts, and linking then checks that the lengths add up
 * to that size.
 */
#include "engine/scene/NiTriStripsData.h"

#include <atomic>

#include "engine/scene/NiSceneStream.h"

namespace
{
// From this version on a byte tells whether the index list follows; in older files it is taken to
// follow.
constexpr uint32_t VERSION_HAS_LIST_FLAG = NiStreamVersion(10, 0, 1, 17);

// Starts at 1 because an empty cache holds key 0, which must match no data. Being atomic, it gives
// different keys to data built on different threads.
std::atomic<uint64_t> s_uiNextCacheKey{1};

// The position of the last strip triangle asked. Used from one thread at a
// time, like the strip lookups themselves.
struct TriangleCache
{
    uint16_t m_usIdentity = 0xFFFF;
    uint64_t m_uiKey = 0;
    // One more than this is 0x10000, which no 16-bit triangle number equals, so an empty cache
    // cannot produce a hit.
    uint32_t m_uiTriangle = 0xFFFF;
    uint32_t m_uiStrip = 0;
    // Where the strip begins in the index list: the sum of the lengths before it. The offset below
    // counts triangles within the strip.
    uint32_t m_uiStripStart = 0;
    uint32_t m_uiOffset = 0;
};
TriangleCache s_kCache;

// Lengths below 2 give 0 instead of wrapping around: length 5 gives 3, length 1 gives 0.
uint32_t TrianglesOfStrip(uint16_t usLength)
{
    return usLength >= 2 ? usLength - 2u : 0u;
}
} // namespace

NiTriStripsData::NiTriStripsData() : m_uiCacheKey(s_uiNextCacheKey++)
{
}

NiTriStripsData::NiTriStripsData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                                 Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod,
                                 uint16_t usTriangles, uint16_t usStrips, uint16_t* pusStripLengths,
                                 uint16_t* pusStripLists)
    : NiTriBasedGeomData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets, usNBTMethod,
                         usTriangles),
      m_usStrips(usStrips), m_pusStripLengths(pusStripLengths), m_pusStripLists(pusStripLists),
      m_uiCacheKey(s_uiNextCacheKey++)
{
}

NiTriStripsData::~NiTriStripsData()
{
    // Each array is released under the same constant it is loaded with.
    ForgetCachedStrips();
    ReleaseArray(m_pusStripLengths, CARVED_SUBCLASS_0);
    ReleaseArray(m_pusStripLists, CARVED_SUBCLASS_1);
}

void NiTriStripsData::ResetTriangleCache()
{
    s_kCache = TriangleCache();
}

void NiTriStripsData::ForgetCachedStrips() const
{
    if (s_kCache.m_uiKey == m_uiCacheKey)
        ResetTriangleCache();
}

// ---------------------------------------------------------------------------
void NiTriStripsData::GetTriangleCorners(uint16_t usTriangle, uint16_t& usI0, uint16_t& usI1,
                                         uint16_t& usI2) const
{
    uint32_t uiStrip = 0;
    uint32_t uiStart = 0;
    uint32_t uiOffset = usTriangle;
    // Only the triangle right after the cached one resumes; asking for the same one again walks
    // from the first strip.
    if (s_kCache.m_usIdentity == m_usIdentity && s_kCache.m_uiKey == m_uiCacheKey &&
        (uint32_t)usTriangle == s_kCache.m_uiTriangle + 1)
    {
        uiStrip = s_kCache.m_uiStrip;
        uiStart = s_kCache.m_uiStripStart;
        uiOffset = s_kCache.m_uiOffset + 1;
    }
    else
    {
        // The position fields still describe the previous lookup here. They are all overwritten on
        // success or cleared on failure before returning.
        s_kCache.m_usIdentity = m_usIdentity;
        s_kCache.m_uiKey = m_uiCacheKey;
    }
    // With lengths 5 and 4, triangle 3 has offset 3, not below the first strip's 3 triangles, so
    // it becomes offset 0 of strip 1 with start 5. A resumed offset crosses into the next strip
    // the same way.
    while (uiStrip < m_usStrips && uiOffset >= TrianglesOfStrip(m_pusStripLengths[uiStrip]))
    {
        uiOffset -= TrianglesOfStrip(m_pusStripLengths[uiStrip]);
        uiStart += m_pusStripLengths[uiStrip];
        uiStrip++;
    }
    // The last index read is at start + offset + 2, so that position must lie inside the list.
    if (uiStrip >= m_usStrips || !m_pusStripLists || uiStart + uiOffset + 2 >= GetStripIndexCount())
    {
        // Past the last strip (or no index list): nothing to resume from.
        ResetTriangleCache();
        usI0 = usI1 = usI2 = 0;
        return;
    }
    const uint16_t* pusStrip = m_pusStripLists + uiStart;
    // Odd triangles swap their first two corners to keep the facing: in the strip 7 8 9 10,
    // triangle 1 comes out as 9, 8, 10.
    if (uiOffset & 1)
    {
        usI0 = pusStrip[uiOffset + 1];
        usI1 = pusStrip[uiOffset];
    }
    else
    {
        usI0 = pusStrip[uiOffset];
        usI1 = pusStrip[uiOffset + 1];
    }
    usI2 = pusStrip[uiOffset + 2];
    s_kCache.m_uiStrip = uiStrip;
    s_kCache.m_uiStripStart = uiStart;
    s_kCache.m_uiOffset = uiOffset;
    s_kCache.m_uiTriangle = usTriangle;
}

void NiTriStripsData::GetIndexLayout(uint16_t& usCount, const uint16_t*& pusLengths, const uint16_t*& pusIndices,
                                     uint16_t& usIndexCount) const
{
    // The caller gets pointers to the data's own arrays, valid until they are replaced or
    // released. The index pointer is null after ReplaceStrips, though the index count is still
    // computed.
    usCount = m_usStrips;
    pusLengths = m_pusStripLengths;
    pusIndices = m_pusStripLists;
    usIndexCount = (uint16_t)GetStripIndexCount();
}

void NiTriStripsData::CalculateNormals()
{
    AllocateNormals();
    if (m_pkVertex && m_pusStripLists && m_pusStripLengths)
    {
        const uint32_t uiIndices = GetStripIndexCount();
        uint32_t uiStart = 0;
        for (uint32_t s = 0; s < m_usStrips && uiStart < uiIndices; s++)
        {
            const uint16_t* pusStrip = m_pusStripLists + uiStart;
            uint32_t uiTriangles = TrianglesOfStrip(m_pusStripLengths[s]);
            // A strip that runs past the list is cut short: with 12 indices, start 8 and length 6,
            // 4 indices remain and give 2 triangles.
            if (uiStart + m_pusStripLengths[s] > uiIndices)
                uiTriangles = uiIndices - uiStart >= 2 ? uiIndices - uiStart - 2 : 0;
            for (uint32_t k = 0; k < uiTriangles; k++)
            {
                // This order is a rotation of the one GetTriangleCorners gives for odd triangles,
                // so the facing is the same.
                if (k & 1)
                    AddFaceNormal(pusStrip[k], pusStrip[k + 2], pusStrip[k + 1]);
                else
                    AddFaceNormal(pusStrip[k], pusStrip[k + 1], pusStrip[k + 2]);
            }
            uiStart += m_pusStripLengths[s];
        }
    }
    // Unitizing waits until all strips are done, because a vertex can receive normals from several
    // faces.
    Point3::UnitizeArray(m_pkNormal, m_usVertices, sizeof(Point3));
    m_usDirtyFlags |= DIRTY_NORMALS;
}

void NiTriStripsData::ReplaceStrips(uint16_t usStrips, uint16_t* pusStripLengths)
{
    // The cache key does not change here, so an entry left behind would apply old strip starts to
    // the new lengths.
    ForgetCachedStrips();
    // Passing the present lengths array back is allowed; it is then kept rather than released.
    if (m_pusStripLengths != pusStripLengths)
        ReleaseArray(m_pusStripLengths, CARVED_SUBCLASS_0);
    ReleaseArray(m_pusStripLists, CARVED_SUBCLASS_1);
    m_usStrips = usStrips;
    m_pusStripLengths = pusStripLengths;
    m_pusStripLists = nullptr;
}

// ---------------------------------------------------------------------------
void NiTriStripsData::LoadFromStream(NiSceneStream& stream)
{
    NiTriBasedGeomData::LoadFromStream(stream);
    stream.ReadU16(m_usStrips);
    // With no strips nothing follows the count, not even the list flag; saving stops at the same
    // point.
    if (!m_usStrips)
        return;
    m_pusStripLengths = static_cast<uint16_t*>(LoadArray(stream, 2ull * m_usStrips, 2, CARVED_SUBCLASS_0));
    if (!m_pusStripLengths)
        return;
    for (uint32_t i = 0; i < m_usStrips; i++)
        stream.ReadU16(m_pusStripLengths[i]);
    bool bHasList = true;
    if (stream.GetFileVersion() >= VERSION_HAS_LIST_FLAG)
    {
        uint8_t ucHas = 0;
        stream.ReadU8(ucHas);
        bHasList = ucHas != 0;
    }
    if (!bHasList)
        return;
    // The file holds no index count. It follows from the base record's triangles: 10 triangles in
    // 2 strips need 14 indices.
    const uint32_t uiIndices = GetStripIndexCount();
    m_pusStripLists = static_cast<uint16_t*>(LoadArray(stream, 2ull * uiIndices, 2, CARVED_SUBCLASS_1));
    if (!m_pusStripLists)
        return;
    for (uint32_t i = 0; i < uiIndices; i++)
        stream.ReadU16(m_pusStripLists[i]);
}

void NiTriStripsData::LinkFromStream(NiSceneStream& stream)
{
    NiTriBasedGeomData::LinkFromStream(stream);
    // The strip walk and the renderer rely on strips of at least three
    // indices that together fill the index list exactly, and on indices
    // that name vertices.
    if (!m_pusStripLengths)
        return;
    // Even 65535 strips of 65535 indices fit in 32 bits, so the sum cannot wrap.
    uint32_t uiTotal = 0;
    for (uint32_t i = 0; i < m_usStrips; i++)
    {
        if (m_pusStripLengths[i] < 3)
        {
            stream.GetReader().Fail();
            return;
        }
        uiTotal += m_pusStripLengths[i];
    }
    // Lengths 5 and 4 make 9 indices, which agrees with 5 triangles in 2 strips; any other
    // triangle count fails the stream.
    if (uiTotal != GetStripIndexCount())
    {
        stream.GetReader().Fail();
        return;
    }
    if (m_pusStripLists)
        CheckIndices(stream, m_pusStripLists, uiTotal);
}

void NiTriStripsData::SaveToStream(NiSceneStream& stream)
{
    NiTriBasedGeomData::SaveToStream(stream);
    stream.WriteU16(m_usStrips);
    if (!m_usStrips)
        return;
    // Missing lengths are written as zeros, so the number of entries still matches the count just
    // written.
    for (uint32_t i = 0; i < m_usStrips; i++)
        stream.WriteU16(m_pusStripLengths ? m_pusStripLengths[i] : 0);
    stream.WriteU8(m_pusStripLists ? 1 : 0);
    if (!m_pusStripLists)
        return;
    const uint32_t uiIndices = GetStripIndexCount();
    for (uint32_t i = 0; i < uiIndices; i++)
        stream.WriteU16(m_pusStripLists[i]);
}

uint32_t NiTriStripsData::GetStreamGroupSize() const
{
    // Only the arrays present take room: a group sized for absent ones would
    // be larger than the file saved with it.
    uint32_t uiSize = NiTriBasedGeomData::GetStreamGroupSize();
    // The sizes match the byte counts LoadFromStream asks for, two bytes per entry.
    if (m_pusStripLengths)
        uiSize += 2u * m_usStrips;
    if (m_pusStripLists)
        uiSize += 2u * GetStripIndexCount();
    return uiSize;
}

bool NiTriStripsData::IsEqual(const NiObject* pOther) const
{
    if (!NiTriBasedGeomData::IsEqual(pOther))
        return false;
    const NiTriStripsData* pkOther = static_cast<const NiTriStripsData*>(pOther);
    // The negations compare presence only: both objects must have an array or both lack it, which
    // lets the loops below test just this object's pointers.
    if (m_usStrips != pkOther->m_usStrips || !m_pusStripLengths != !pkOther->m_pusStripLengths ||
        !m_pusStripLists != !pkOther->m_pusStripLists)
        return false;
    for (uint32_t i = 0; m_pusStripLengths && i < m_usStrips; i++)
    {
        if (m_pusStripLengths[i] != pkOther->m_pusStripLengths[i])
            return false;
    }
    const uint32_t uiIndices = GetStripIndexCount();
    for (uint32_t i = 0; m_pusStripLists && i < uiIndices; i++)
    {
        if (m_pusStripLists[i] != pkOther->m_pusStripLists[i])
            return false;
    }
    return true;
}

void NiTriStripsData::AppendDebugLines(DebugLineList& lines) const
{
    NiTriBasedGeomData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriStripsData"));
    lines.Add(DebugTextUnsigned("m_usStrips", m_usStrips));
    // Shows the addresses, not the contents.
    lines.Add(DebugTextPointer("m_pusStripLengths", m_pusStripLengths));
    lines.Add(DebugTextPointer("m_pusStripLists", m_pusStripLists));
}

NI_IMPLEMENT_CLASS(NiTriStripsData, NiTriBasedGeomData)
NI_REGISTER_LOADER("NiTriStripsData", NiTriStripsData)
