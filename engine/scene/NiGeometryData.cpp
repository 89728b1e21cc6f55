/*
 * Owns the vertex arrays of a mesh and moves them between memory, the stream and the renderer's
 * records. An array has its own allocation or is carved from a stream group's shared block;
 * m_ucCarved keeps a bit for each carved array, and ReleaseArray frees by that bit. Array lengths
 * follow from the vertex count and the layout word, so both must be right before an array is sized
 * or walked. SaveToStream writes the newest field order, while LoadFromStream branches by version
 * for older ones. Cloning returns the object itself, so all holders share one set of arrays.
 */
#include "engine/scene/NiGeometryData.h"

#include <cstring>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiGeometryDataRecords.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_BOOL_BYTE = NiStreamVersion(4, 1, 0, 0);
// Files before this version give only the texture set count in their layout word and carry no
// dirty flags.
constexpr uint32_t VERSION_FULL_LAYOUT_WORD = NiStreamVersion(5, 0, 0, 10);
// Before this version the layout word comes after the colours, too late to tell how many normals
// to read.
constexpr uint32_t VERSION_LAYOUT_BEFORE_NORMALS = NiStreamVersion(10, 0, 0, 2);
constexpr uint32_t VERSION_KEEP_FLAGS = NiStreamVersion(10, 0, 1, 16);
constexpr uint32_t VERSION_GROUP_IN_DATA = NiStreamVersion(10, 1, 0, 114);

constexpr uint32_t STREAM_IN_USE_BIT = 0x40000000u;
constexpr uint32_t STREAM_UNUSED = 0x80000001u;

// Guarded by IdentityLock. The counter wraps after 65535, so identities are distinct only within a
// run of 65536 objects.
uint16_t s_usNextIdentity = 1;

CritSection& IdentityLock()
{
    // A function-local static is built on first use, so data made during static initialisation
    // already find a working lock.
    static CritSection s_kLock;
    return s_kLock;
}

bool FloatsEqual(const void* pvA, const void* pvB, uint32_t uiFloats)
{
    const float* pfA = static_cast<const float*>(pvA);
    const float* pfB = static_cast<const float*>(pvB);
    for (uint32_t i = 0; i < uiFloats; i++)
    {
        // NaN equals nothing, so an array holding one differs even from itself.
        if (!(pfA[i] == pfB[i]))
            return false;
    }
    return true;
}

// Position order of two vertices over the attribute groups of a mask:
// positions (1), normals (2), colours (4), texture sets (8).
int CompareVertices(const NiGeometryData& kData, uint32_t uiMask, uint16_t usA, uint16_t usB)
{
    const uint32_t n = kData.GetVertexCount();
    // The first float that differs decides. Example: (1, 5, 0) against (1, 3, 9) gives 1 at the
    // second float. A NaN is neither less nor greater, so it is passed over as if equal.
    auto compare = [](const float* pfA, const float* pfB, uint32_t uiFloats) {
        for (uint32_t i = 0; i < uiFloats; i++)
        {
            if (pfA[i] < pfB[i])
                return -1;
            if (pfA[i] > pfB[i])
                return 1;
        }
        return 0;
    };
    int iOrder = 0;
    // A later group is looked at only while the earlier ones tie, and a group whose array is
    // missing counts as a tie.
    if ((uiMask & 1) && kData.GetVertices())
        iOrder = compare(&kData.GetVertices()[usA].x, &kData.GetVertices()[usB].x, 3);
    if (!iOrder && (uiMask & 2) && kData.GetNormals())
        iOrder = compare(&kData.GetNormals()[usA].x, &kData.GetNormals()[usB].x, 3);
    if (!iOrder && (uiMask & 4) && kData.GetColors())
        iOrder = compare(&kData.GetColors()[usA].r, &kData.GetColors()[usB].r, 4);
    // Texture sets lie one behind the other with n entries apiece: with n = 100, vertex 5 of set 2
    // is entry 205.
    for (uint32_t s = 0; !iOrder && (uiMask & 8) && kData.GetTextures() && s < kData.GetTextureSets(); s++)
        iOrder = compare(&kData.GetTextures()[s * n + usA].x, &kData.GetTextures()[s * n + usB].x, 2);
    return iOrder;
}

// Quicksort of vertex indices, pivot the median of first, middle and last.
// Every scan is bounded by the range, so values that compare unordered (NaN)
// cannot carry an index outside it.
void SortVertexOrder(const NiGeometryData& kData, uint16_t* pusOrder, int32_t iLo, int32_t iHi)
{
    // Mask 1 sorts by position alone, so vertices in the same place follow each other in no fixed
    // order.
    auto less = [&](uint16_t a, uint16_t b) { return CompareVertices(kData, 1, a, b) < 0; };
    while (iLo < iHi)
    {
        const int32_t iMid = (iLo + iHi) / 2;
        uint16_t a = pusOrder[iLo], b = pusOrder[iMid], c = pusOrder[iHi];
        uint16_t usPivot;
        // Example: positions ranking 7, 2 and 5 at first, middle and last fail the first two tests
        // and pass less(b, c), so c with 5 becomes the pivot.
        if (less(a, b))
            usPivot = less(b, c) ? b : (less(a, c) ? c : a);
        else
            usPivot = less(a, c) ? a : (less(b, c) ? c : b);
        int32_t i = iLo, j = iHi;
        while (i <= j)
        {
            // Both scans stop at entries equal to the pivot and swap them, which keeps the two
            // sides balanced when many vertices share a position.
            while (i <= iHi && less(pusOrder[i], usPivot))
                i++;
            while (j >= iLo && less(usPivot, pusOrder[j]))
                j--;
            // The equal case must enter too: when i and j meet on one entry, the steps inside move
            // them past each other, and without them the outer loop would not end.
            if (i <= j)
            {
                const uint16_t usSwap = pusOrder[i];
                pusOrder[i] = pusOrder[j];
                pusOrder[j] = usSwap;
                i++;
                j--;
            }
        }
        // The smaller side recursively, so the depth stays logarithmic.
        if (j - iLo < iHi - i)
        {
            SortVertexOrder(kData, pusOrder, iLo, j);
            iLo = i;
        }
        else
        {
            SortVertexOrder(kData, pusOrder, i, iHi);
            iHi = j;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
uint16_t NiGeometryData::TakeIdentity()
{
    CritSectionLock kLock(IdentityLock());
    return s_usNextIdentity++;
}

NiGeometryData::NiGeometryData() : m_usIdentity(TakeIdentity())
{
}

// Takes over the arrays, which ReleaseArray later passes to NiContainerFree, so they must come
// from NiContainerAlloc. With a method in usNBTMethod, pkNormal must hold three vectors per
// vertex; pkTexture needs usVertices entries for each set.
NiGeometryData::NiGeometryData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                               Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod)
    : m_usVertices(usVertices), m_usIdentity(TakeIdentity()), m_pkVertex(pkVertex), m_pkNormal(pkNormal),
      m_pkColor(pkColor), m_pkTexture(pkTexture)
{
    // Both values are masked and not shifted: usNBTMethod must arrive in its final bit position,
    // and neither argument can spill into the other's bits.
    m_usLayoutFlags = (uint16_t)((usTextureSets & TEXTURE_SET_MASK) | (usNBTMethod & NBT_METHOD_MASK));
    if (usVertices && pkVertex)
        m_kBound.ComputeFromPoints(usVertices, pkVertex);
}

NiGeometryData::~NiGeometryData()
{
    // The renderer is told before the arrays go, since it may hold data made for this object. If
    // it is gone already, the group manager, where there is one, still has to forget the geometry.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->ReleaseGeometryData(this);
    else if (RendererGroupManager* pkManager = RendererGroupManager::GetManager())
        pkManager->RemoveGeometry(this);
    ReleaseArray(m_pkVertex, CARVED_VERTEX);
    ReleaseArray(m_pkNormal, CARVED_NORMAL);
    ReleaseArray(m_pkColor, CARVED_COLOR);
    ReleaseArray(m_pkTexture, CARVED_TEXTURE);
    delete m_pkVertexBufferRecord;
}

NiObject* NiGeometryData::CreateClone(NiCloneContext& context)
{
    // Mapping the object to itself lets later lookups in the clone map find it as its own clone.
    context.m_CloneMap.SetAt(this, this);
    return this;
}

// ---------------------------------------------------------------------------
void NiGeometryData::SetStreamGroup(NiStreamGroup* pkGroup)
{
    m_pkGroup = pkGroup;
}

// Finds room for an array that is about to be read. Null for zero bytes is no error; null
// otherwise means the load has failed, and the callers then skip the read.
void* NiGeometryData::LoadArray(NiSceneStream& stream, uint64_t uBytes, uint32_t uiAlign, uint8_t ucCarvedBit)
{
    if (uBytes == 0)
        return nullptr;
    // The file must hold the array before any memory is taken for it.
    if (!stream.GetReader().CanRead(uBytes, 1))
        return nullptr;
    if (!m_pkGroup)
        return NiContainerAlloc((size_t)uBytes);
    // A group smaller than the arrays carved from it is a damaged file.
    const uint8_t* pucBlock = static_cast<const uint8_t*>(m_pkGroup->m_pvBlock);
    const uint64_t uUsedBytes = pucBlock ? (uint64_t)(m_pkGroup->m_pucCursor - pucBlock) : 0;
    // Example: in a group of 100 bytes with 60 used, an array of 40 bytes fits and one of 41 fails
    // the load. The sums are done in 64 bits, so a large count cannot wrap round and appear to
    // fit.
    if (!pucBlock || uBytes > m_pkGroup->m_uiSize - uUsedBytes)
    {
        stream.GetReader().Fail();
        return nullptr;
    }
    // Index arrays of odd length leave the cursor where floats would sit
    // misaligned; such an array takes its place in the block but lives apart.
    if (reinterpret_cast<uintptr_t>(m_pkGroup->m_pucCursor) % uiAlign != 0)
    {
        // The carved bit stays clear here, so ReleaseArray will free this array on its own.
        m_pkGroup->m_pucCursor += uBytes;
        return NiContainerAlloc((size_t)uBytes);
    }
    void* pv = m_pkGroup->Carve((uint32_t)uBytes);
    m_ucCarved |= ucCarvedBit;
    return pv;
}

void NiGeometryData::ReleaseArray(void* pvArray, uint8_t ucCarvedBit)
{
    if (!pvArray)
        return;
    // Only arrays carved from the group count in its used count: an array
    // handed over by Replace is freed on its own, so it cannot free a block
    // that other data still carve from.
    if (m_ucCarved & ucCarvedBit)
    {
        m_ucCarved &= (uint8_t)~ucCarvedBit;
        // The local copy is needed because the member may be cleared before the group is released.
        NiStreamGroup* pkGroup = m_pkGroup;
        // With its last carved array gone the group may be freed: forget it.
        if (!m_ucCarved)
            m_pkGroup = nullptr;
        NiStreamGroup::Release(pkGroup);
    }
    else
        NiContainerFree(pvArray);
}

void NiGeometryData::RecomputeBound(uint16_t usCount)
{
    // With nothing to enclose, the bound goes back to its default and does not keep a stale value.
    if (usCount && m_pkVertex)
        m_kBound.ComputeFromPoints(usCount, m_pkVertex);
    else
        m_kBound = SphereBound();
}

uint32_t NiGeometryData::NormalVectorCount() const
{
    // With a method set, each vertex has three vectors in the normal array: 10 vertices take 30
    // entries, and 10 without a method.
    return (uint32_t)m_usVertices * (GetNBTMethod() ? 3u : 1u);
}

// ---------------------------------------------------------------------------
void NiGeometryData::SetActiveVertexCount(uint16_t)
{
}

// Here all vertices are active, and SetActiveVertexCount does nothing to change that.
uint16_t NiGeometryData::GetActiveVertexCount() const
{
    return m_usVertices;
}

// Takes over the new arrays. An array passed in again is kept, carved or not, so a caller can
// exchange the colours alone; a kept array must still be long enough for the new counts.
void NiGeometryData::Replace(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                             Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod)
{
    if (m_pkVertex != pkVertex)
        ReleaseArray(m_pkVertex, CARVED_VERTEX);
    if (m_pkNormal != pkNormal)
        ReleaseArray(m_pkNormal, CARVED_NORMAL);
    if (m_pkColor != pkColor)
        ReleaseArray(m_pkColor, CARVED_COLOR);
    if (m_pkTexture != pkTexture)
        ReleaseArray(m_pkTexture, CARVED_TEXTURE);
    m_usVertices = usVertices;
    m_pkVertex = pkVertex;
    m_pkNormal = pkNormal;
    m_pkColor = pkColor;
    m_pkTexture = pkTexture;
    // With null positions the former bound stays; RecomputeBound would have reset it.
    if (pkVertex)
        RecomputeBound(usVertices);
    // The bits under KEEP_LAYOUT_MASK survive the exchange, while the set count and the method
    // come from the arguments.
    m_usLayoutFlags = (uint16_t)((m_usLayoutFlags & KEEP_LAYOUT_MASK) | (usTextureSets & TEXTURE_SET_MASK) |
                                 (usNBTMethod & NBT_METHOD_MASK));
}

void NiGeometryData::AllocateNormals()
{
    const uint32_t uiVectors = NormalVectorCount();
    // An existing array is reused, so it must already fit the present vertex count and method. At
    // least one entry is requested, so that an empty mesh also gets an array and passes the tests
    // for normals.
    if (!m_pkNormal)
        m_pkNormal = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * (size_t)(uiVectors ? uiVectors : 1)));
    // Clears a reused array as well as a new one.
    for (uint32_t i = 0; i < uiVectors; i++)
        m_pkNormal[i] = Point3::ZERO;
}

void NiGeometryData::FillVertexColors()
{
    if (!m_pkColor)
        m_pkColor = static_cast<ColorA*>(NiContainerAlloc(sizeof(ColorA) * (size_t)(m_usVertices ? m_usVertices : 1)));
    // Opaque black replaces whatever colours an existing array held.
    for (uint32_t i = 0; i < m_usVertices; i++)
        m_pkColor[i] = ColorA(0.0f, 0.0f, 0.0f, 1.0f);
}

Point2* NiGeometryData::GetTextureSet(uint16_t usSet) const
{
    // Example for the offset below: with 50 vertices, set 3 starts at entry 150. A set past the
    // last has no entries, hence null.
    if (!m_pkTexture || usSet >= GetTextureSets())
        return nullptr;
    return m_pkTexture + (size_t)usSet * m_usVertices;
}

void NiGeometryData::SetVertexBufferRecord(NiVertexBufferRecord* pkRecord)
{
    // The record is owned here. Setting the same one again must not delete it, or the member would
    // be left pointing at freed memory.
    if (pkRecord != m_pkVertexBufferRecord)
        delete m_pkVertexBufferRecord;
    m_pkVertexBufferRecord = pkRecord;
}

void NiGeometryData::SetBufferVertexCount(uint16_t usCount)
{
    if (!m_pkVertexBufferRecord)
        return;
    // Held to the capacity of the record: a request for 500 with room for 300 gives 300.
    const uint32_t uiInUse = usCount < m_pkVertexBufferRecord->m_uiCapacity ? usCount
                                                                             : m_pkVertexBufferRecord->m_uiCapacity;
    m_pkVertexBufferRecord->m_uiVerticesInUse = uiInUse;
    if (!m_pkRendererData || !m_pkRendererData->m_puiStreams)
        return;
    // Just the first stream carries the count. Example: 300 vertices in use give 0x4000012C there,
    // and the other streams are marked unused.
    for (uint32_t i = 0; i < m_pkRendererData->m_uiStreamCount; i++)
        m_pkRendererData->m_puiStreams[i] = i == 0 ? (uiInUse | STREAM_IN_USE_BIT) : STREAM_UNUSED;
}

// The caller must free both arrays with NiContainerFree. pusOrder lists the vertices by position
// and pusRank is its inverse: an order of 2, 0, 1 gives ranks 1, 2, 0, so vertex 0 is second.
void NiGeometryData::BuildSortedVertexOrder(uint16_t*& pusOrder, uint16_t*& pusRank) const
{
    // One entry at least, so that an empty mesh still asks for a non-empty allocation.
    const size_t uEntries = m_usVertices ? m_usVertices : 1;
    pusOrder = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * uEntries));
    pusRank = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * uEntries));
    for (uint32_t i = 0; i < m_usVertices; i++)
        pusOrder[i] = (uint16_t)i;
    if (m_usVertices > 1)
        SortVertexOrder(*this, pusOrder, 0, (int32_t)m_usVertices - 1);
    for (uint32_t i = 0; i < m_usVertices; i++)
        pusRank[pusOrder[i]] = (uint16_t)i;
}

// ---------------------------------------------------------------------------
void NiGeometryData::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion >= VERSION_GROUP_IN_DATA)
    {
        uint32_t uiGroup = 0;
        stream.ReadU32(uiGroup);
        // The group must be known before the first LoadArray call, which carves from it.
        SetStreamGroup(stream.GetGroup(uiGroup));
    }
    stream.ReadU16(m_usVertices);
    const uint32_t n = m_usVertices;
    if (uiVersion >= VERSION_KEEP_FLAGS)
    {
        stream.ReadU8(m_ucKeepFlags);
        stream.ReadU8(m_ucCompressFlags);
    }
    if (stream.ReadBool())
    {
        // The ull suffix makes the byte count 64 bits wide before it is checked against the file.
        // Null here covers both no vertices and a failed load.
        m_pkVertex = static_cast<Point3*>(LoadArray(stream, 12ull * n, 4, CARVED_VERTEX));
        if (m_pkVertex)
            stream.ReadFloats(&m_pkVertex->x, 3 * n);
    }
    // NormalVectorCount takes the method from this word, so it has to be loaded before the
    // normals.
    if (uiVersion >= VERSION_LAYOUT_BEFORE_NORMALS)
        stream.ReadU16(m_usLayoutFlags);
    if (stream.ReadBool())
    {
        const uint32_t uiVectors = NormalVectorCount();
        m_pkNormal = static_cast<Point3*>(LoadArray(stream, 12ull * uiVectors, 4, CARVED_NORMAL));
        if (m_pkNormal)
            stream.ReadFloats(&m_pkNormal->x, 3 * uiVectors);
    }
    float afBound[4];
    stream.ReadFloats(afBound, 4);
    // The bound comes from the file and is not computed from the positions just read.
    m_kBound = SphereBound(Point3(afBound[0], afBound[1], afBound[2]), afBound[3]);
    if (stream.ReadBool())
    {
        m_pkColor = static_cast<ColorA*>(LoadArray(stream, 16ull * n, 4, CARVED_COLOR));
        if (m_pkColor)
            stream.ReadFloats(&m_pkColor->r, 4 * n);
    }
    if (uiVersion < VERSION_LAYOUT_BEFORE_NORMALS)
    {
        uint16_t usFlags = 0;
        stream.ReadU16(usFlags);
        m_usLayoutFlags = uiVersion < VERSION_FULL_LAYOUT_WORD ? (uint16_t)(usFlags & TEXTURE_SET_MASK) : usFlags;
        // Normals of these files were read single: a method in the late word
        // would make every user read three times the array.
        if (m_pkNormal)
            m_usLayoutFlags &= (uint16_t)~NBT_METHOD_MASK;
    }
    if (uiVersion < VERSION_BOOL_BYTE)
    {
        // Older files have one more word here; it is read just to bring the stream to the next
        // field.
        uint32_t uiIgnored = 0;
        stream.ReadU32(uiIgnored);
    }
    // No presence byte stands before the coordinates: a non-zero set count alone says that they
    // follow.
    const uint32_t uiSets = GetTextureSets();
    if (uiSets)
    {
        m_pkTexture = static_cast<Point2*>(LoadArray(stream, 8ull * n * uiSets, 4, CARVED_TEXTURE));
        if (m_pkTexture)
            stream.ReadFloats(&m_pkTexture->x, 2 * n * uiSets);
    }
    if (uiVersion >= VERSION_FULL_LAYOUT_WORD)
        stream.ReadU16(m_usDirtyFlags);
    // A group nothing was carved from is freed with the stream.
    if (!m_ucCarved)
        m_pkGroup = nullptr;
}

bool NiGeometryData::RegisterForSave(NiSceneStream& stream)
{
    return NiObject::RegisterForSave(stream);
}

void NiGeometryData::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    const uint32_t n = m_usVertices;
    // From here on the writes must keep the order of the newest load branch, since a reader finds
    // the fields by position alone.
    stream.WriteU32(stream.GetSaveGroupIndex(m_pkGroup));
    stream.WriteU16(m_usVertices);
    stream.WriteU8(m_ucKeepFlags);
    stream.WriteU8(m_ucCompressFlags);
    stream.WriteU8(m_pkVertex ? 1 : 0);
    if (m_pkVertex)
        stream.WriteFloats(&m_pkVertex->x, 3 * n);
    // Written before the normals, because the loader needs the method to know how many vectors
    // follow.
    stream.WriteU16(m_usLayoutFlags);
    stream.WriteU8(m_pkNormal ? 1 : 0);
    if (m_pkNormal)
        stream.WriteFloats(&m_pkNormal->x, 3 * NormalVectorCount());
    const float afBound[4] = {m_kBound.m_kCenter.x, m_kBound.m_kCenter.y, m_kBound.m_kCenter.z,
                              m_kBound.m_fRadius};
    stream.WriteFloats(afBound, 4);
    stream.WriteU8(m_pkColor ? 1 : 0);
    if (m_pkColor)
        stream.WriteFloats(&m_pkColor->r, 4 * n);
    const uint32_t uiCoordinates = 2 * n * GetTextureSets();
    if (m_pkTexture)
        stream.WriteFloats(&m_pkTexture->x, uiCoordinates);
    else
    {
        // The layout has coordinates whenever the set count is non-zero.
        for (uint32_t i = 0; i < uiCoordinates; i++)
            stream.WriteFloat(0.0f);
    }
    // Only the consistency bits are kept; the other bits of the word are saved as 0.
    stream.WriteU16((uint16_t)(m_usDirtyFlags & CONSISTENCY_MASK));
}

// Adds up the bytes of the arrays present, at the entry sizes the loader uses. Example: 10
// vertices with positions, single normals and one texture set give 120 + 120 + 80 = 320.
uint32_t NiGeometryData::GetStreamGroupSize() const
{
    const uint32_t n = m_usVertices;
    uint32_t uiSize = 0;
    if (m_pkVertex)
        uiSize += 12 * n;
    if (m_pkNormal)
        uiSize += 12 * NormalVectorCount();
    if (m_pkColor)
        uiSize += 16 * n;
    if (m_pkTexture)
        uiSize += 8 * n * GetTextureSets();
    return uiSize;
}

bool NiGeometryData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiGeometryData* pkOther = static_cast<const NiGeometryData*>(pOther);
    if (m_usVertices != pkOther->m_usVertices || m_ucKeepFlags != pkOther->m_ucKeepFlags ||
        m_ucCompressFlags != pkOther->m_ucCompressFlags)
        return false;
    // Presence is settled first, so that below a test of this object's pointer serves for both
    // sides.
    if (!m_pkVertex != !pkOther->m_pkVertex || !m_pkNormal != !pkOther->m_pkNormal ||
        !m_pkColor != !pkOther->m_pkColor || !m_pkTexture != !pkOther->m_pkTexture)
        return false;
    const uint32_t n = m_usVertices;
    if (m_pkVertex && !FloatsEqual(m_pkVertex, pkOther->m_pkVertex, 3 * n))
        return false;
    // The method is compared before the floats, since NormalVectorCount is taken from this object
    // and must hold for the other array too. A differing method without normals is no difference.
    if (m_pkNormal && (GetNBTMethod() != pkOther->GetNBTMethod() ||
                       !FloatsEqual(m_pkNormal, pkOther->m_pkNormal, 3 * NormalVectorCount())))
        return false;
    if (m_pkColor && !FloatsEqual(m_pkColor, pkOther->m_pkColor, 4 * n))
        return false;
    if (m_kBound != pkOther->m_kBound)
        return false;
    // The set counts must agree before the floats are read, or the shorter array would be overrun.
    if (m_pkTexture && (GetTextureSets() != pkOther->GetTextureSets() ||
                        !FloatsEqual(m_pkTexture, pkOther->m_pkTexture, 2 * n * GetTextureSets())))
        return false;
    // The identity, the dirty flags and the stream group are left out of the comparison.
    return true;
}

void NiGeometryData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiGeometryData"));
    lines.Add(DebugTextUnsigned("m_usVertices", m_usVertices));
    // Arrays are shown by address and not by content, which is enough to tell which of them are
    // present.
    lines.Add(DebugTextPointer("m_pkVertex", m_pkVertex));
    lines.Add(DebugTextPointer("m_pkNormal", m_pkNormal));
    lines.Add(DebugTextFormat("%s = %d", "NormalBinormalTangent", (int)GetNBTMethod()));
    lines.Add(m_kBound.DebugText("m_kBound"));
    lines.Add(DebugTextPointer("m_pkColor", m_pkColor));
    lines.Add(DebugTextUnsigned("Num Texture Sets", GetTextureSets()));
    lines.Add(DebugTextPointer("m_pkTexture", m_pkTexture));
    lines.Add(DebugTextUnsigned("m_usDirtyFlags", m_usDirtyFlags));
    lines.Add(DebugTextUnsigned("m_ucKeepFlags", m_ucKeepFlags));
    lines.Add(DebugTextUnsigned("m_ucCompressFlags", m_ucCompressFlags));
}

NI_IMPLEMENT_CLASS(NiGeometryData, NiObject)
