/*
 * Stores a skinned mesh's partitions and moves them between memory and scene streams. Loading
 * reads five counts per partition and then the arrays sized from them, so the read order in
 * LoadFromStream and the write order in SaveToStream must change together. Linking then checks the
 * loaded indices against the same counts and fails the reader at the first one out of range. Each
 * partition frees its own arrays, while the skin partition owns the array of partitions and shares
 * it with clones by returning itself.
 */
#include "engine/scene/NiSkinPartition.h"

#include <cstring>

#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_ARRAY_FLAGS = NiStreamVersion(10, 0, 1, 18);
// The five counts and the weight-bone flag.
constexpr uint32_t PARTITION_MIN_BYTES = 5 * 2 + 1;

// Null stands for an empty array as well as for one the stream cannot supply. The size is checked
// before the allocation, so a huge count in a damaged file does not turn into a huge request for
// memory.
template <class T>
T* LoadValues(NiSceneStream& stream, uint64_t uCount)
{
    if (!uCount || !stream.GetReader().CanRead(uCount, sizeof(T)))
        return nullptr;
    T* pValues = static_cast<T*>(NiContainerAlloc(sizeof(T) * (size_t)uCount));
    stream.ReadBytes(pValues, sizeof(T) * (size_t)uCount);
    return pValues;
}

// A has-array byte (files from 10.0.1.18; older files always have it).
bool ReadHasFlag(NiSceneStream& stream)
{
    if (stream.GetFileVersion() < VERSION_ARRAY_FLAGS)
        return true;
    uint8_t ucHas = 0;
    stream.ReadU8(ucHas);
    return ucHas != 0;
}

// Writes nothing for a missing array, so the caller must already have written the flag byte that
// tells a reader to expect none.
template <class T>
void SaveValues(NiSceneStream& stream, const T* pValues, uint64_t uCount)
{
    if (pValues && uCount)
        stream.WriteBytes(pValues, sizeof(T) * (size_t)uCount);
}

void SaveCounted(NiSceneStream& stream, const uint16_t* pusValues, uint32_t uiCount)
{
    for (uint32_t i = 0; i < uiCount; i++)
        stream.WriteU16(pusValues ? pusValues[i] : 0);
}

// A length of zero counts as equal without looking at the pointers.
bool SameBytes(const void* pvA, const void* pvB, size_t uBytes)
{
    return !uBytes || std::memcmp(pvA, pvB, uBytes) == 0;
}
} // namespace

NiSkinPartition::Partition::~Partition()
{
    NiContainerFree(m_pusPaletteBones);
    NiContainerFree(m_pfVertexWeights);
    NiContainerFree(m_pusGeometryVertex);
    NiContainerFree(m_pucWeightBone);
    NiContainerFree(m_pusIndices);
    NiContainerFree(m_pusStripSizes);
}

// Without strips the count is 3 per triangle; with strips of 5 and 4 indices it is 9, whatever the
// triangle count says. Strips whose sizes are missing give 0, so nobody walks an index list of
// unknown length.
uint32_t NiSkinPartition::Partition::GetIndexCount() const
{
    if (!m_usStripCount)
        return 3u * m_usTriangleCount;
    uint32_t uiCount = 0;
    for (uint32_t i = 0; m_pusStripSizes && i < m_usStripCount; i++)
        uiCount += m_pusStripSizes[i];
    return uiCount;
}

// ---------------------------------------------------------------------------
NiSkinPartition::~NiSkinPartition()
{
    // The renderer is told first, while the partitions and their m_pkRendererData still exist.
    // Without a renderer there is nothing to release.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->ReleaseSkinPartitionData(this);
    FreePartitions();
}

// Leaves an empty but usable object, so it may run repeatedly and before new partitions are set.
void NiSkinPartition::FreePartitions()
{
    delete[] m_pkPartitionArray;
    m_pkPartitionArray = nullptr;
    m_uiPartitionCount = 0;
}

// Takes ownership of the array, which FreePartitions later releases with delete[]. Passing the
// current array again keeps it and only updates the count; a null array forces the count to 0.
void NiSkinPartition::SetPartitions(uint32_t uiCount, Partition* pkPartitions)
{
    if (pkPartitions != m_pkPartitionArray)
        FreePartitions();
    m_uiPartitionCount = pkPartitions ? uiCount : 0;
    m_pkPartitionArray = pkPartitions;
}

// Maps the object to itself, so a lookup in the clone map finds the shared partition instead of a
// copy.
NiObject* NiSkinPartition::CreateClone(NiCloneContext& context)
{
    context.m_CloneMap.SetAt(this, this);
    return this;
}

// Missing arrays pass, as they name nothing. With 20 bones the palette entries 0 to 19 are
// accepted and 20 is refused.
bool NiSkinPartition::CheckAgainst(uint32_t uiBones, uint32_t uiVertices) const
{
    for (uint32_t p = 0; p < m_uiPartitionCount; p++)
    {
        const Partition& kPart = m_pkPartitionArray[p];
        for (uint32_t i = 0; kPart.m_pusPaletteBones && i < kPart.m_usPaletteSize; i++)
        {
            if (kPart.m_pusPaletteBones[i] >= uiBones)
                return false;
        }
        for (uint32_t i = 0; kPart.m_pusGeometryVertex && i < kPart.m_usVertexCount; i++)
        {
            if (kPart.m_pusGeometryVertex[i] >= uiVertices)
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
void NiSkinPartition::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    uint32_t uiCount = 0;
    stream.ReadU32(uiCount);
    // Bounds the count before new[] runs: 1000 partitions need at least 11000 bytes left in the
    // stream.
    if (!stream.GetReader().CanRead(uiCount, PARTITION_MIN_BYTES))
        return;
    m_pkPartitionArray = uiCount ? new Partition[uiCount] : nullptr;
    m_uiPartitionCount = uiCount;
    // Stops at the first failed read. Partitions not reached keep their zero counts and null
    // arrays, which the destructor can free.
    for (uint32_t p = 0; p < uiCount && !stream.GetReader().HasFailed(); p++)
    {
        Partition& kPart = m_pkPartitionArray[p];
        stream.ReadU16(kPart.m_usVertexCount);
        stream.ReadU16(kPart.m_usTriangleCount);
        stream.ReadU16(kPart.m_usPaletteSize);
        stream.ReadU16(kPart.m_usStripCount);
        stream.ReadU16(kPart.m_usWeightsPerVertex);
        // Widened before multiplying, because two 16-bit values promote to int and 65535 * 65535
        // would overflow it.
        const uint64_t uWeights = (uint64_t)kPart.m_usVertexCount * kPart.m_usWeightsPerVertex;
        kPart.m_pusPaletteBones = LoadValues<uint16_t>(stream, kPart.m_usPaletteSize);
        if (ReadHasFlag(stream))
            kPart.m_pusGeometryVertex = LoadValues<uint16_t>(stream, kPart.m_usVertexCount);
        if (ReadHasFlag(stream))
            kPart.m_pfVertexWeights = LoadValues<float>(stream, uWeights);
        // Has no flag byte: the strip count alone announces the sizes. They must be loaded before
        // the indices, since GetIndexCount sums them.
        if (kPart.m_usStripCount)
            kPart.m_pusStripSizes = LoadValues<uint16_t>(stream, kPart.m_usStripCount);
        if (ReadHasFlag(stream))
            kPart.m_pusIndices = LoadValues<uint16_t>(stream, kPart.GetIndexCount());
        // Read in files of every version, unlike the flags that go through ReadHasFlag.
        uint8_t ucWeightBones = 0;
        stream.ReadU8(ucWeightBones);
        if (ucWeightBones)
            kPart.m_pucWeightBone = LoadValues<uint8_t>(stream, uWeights);
    }
}

void NiSkinPartition::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    // The renderer follows indices into the partition's vertices and weight
    // bones into its palette.
    for (uint32_t p = 0; p < m_uiPartitionCount; p++)
    {
        const Partition& kPart = m_pkPartitionArray[p];
        // Strips drawn as their triangle count names must lie in their indices.
        if (kPart.m_usStripCount && kPart.m_usTriangleCount + 2u * kPart.m_usStripCount > kPart.GetIndexCount())
        {
            stream.GetReader().Fail();
            return;
        }
        const uint32_t uiIndices = kPart.m_pusIndices ? kPart.GetIndexCount() : 0;
        for (uint32_t i = 0; i < uiIndices; i++)
        {
            if (kPart.m_pusIndices[i] >= kPart.m_usVertexCount)
            {
                stream.GetReader().Fail();
                return;
            }
        }
        // Weight bones are places in this partition's palette, not bone numbers of the skin, hence
        // the comparison with the palette size.
        const uint32_t uiWeights = kPart.m_pucWeightBone ? (uint32_t)kPart.m_usVertexCount * kPart.m_usWeightsPerVertex : 0;
        for (uint32_t i = 0; i < uiWeights; i++)
        {
            if (kPart.m_pucWeightBone[i] >= kPart.m_usPaletteSize)
            {
                stream.GetReader().Fail();
                return;
            }
        }
    }
}

void NiSkinPartition::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteU32(m_uiPartitionCount);
    for (uint32_t p = 0; p < m_uiPartitionCount; p++)
    {
        const Partition& kPart = m_pkPartitionArray[p];
        const uint64_t uWeights = (uint64_t)kPart.m_usVertexCount * kPart.m_usWeightsPerVertex;
        stream.WriteU16(kPart.m_usVertexCount);
        stream.WriteU16(kPart.m_usTriangleCount);
        stream.WriteU16(kPart.m_usPaletteSize);
        stream.WriteU16(kPart.m_usStripCount);
        stream.WriteU16(kPart.m_usWeightsPerVertex);
        // Arrays that their counts alone announce save as zeros when
        // missing, so that the record keeps the length a reader expects.
        SaveCounted(stream, kPart.m_pusPaletteBones, kPart.m_usPaletteSize);
        stream.WriteU8(kPart.m_pusGeometryVertex ? 1 : 0);
        SaveValues(stream, kPart.m_pusGeometryVertex, kPart.m_usVertexCount);
        stream.WriteU8(kPart.m_pfVertexWeights ? 1 : 0);
        SaveValues(stream, kPart.m_pfVertexWeights, uWeights);
        SaveCounted(stream, kPart.m_pusStripSizes, kPart.m_usStripCount);
        // GetIndexCount gives 0 when strip sizes are missing. The zeros saved in their place also
        // sum to 0 on loading, so writer and reader agree on the length.
        stream.WriteU8(kPart.m_pusIndices ? 1 : 0);
        SaveValues(stream, kPart.m_pusIndices, kPart.GetIndexCount());
        stream.WriteU8(kPart.m_pucWeightBone ? 1 : 0);
        SaveValues(stream, kPart.m_pucWeightBone, uWeights);
    }
}

// Compares contents byte by byte, so weights of 0.0 and -0.0 count as different. Renderer data
// takes no part.
bool NiSkinPartition::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiSkinPartition* pkOther = static_cast<const NiSkinPartition*>(pOther);
    if (m_uiPartitionCount != pkOther->m_uiPartitionCount)
        return false;
    for (uint32_t p = 0; p < m_uiPartitionCount; p++)
    {
        const Partition& kA = m_pkPartitionArray[p];
        const Partition& kB = pkOther->m_pkPartitionArray[p];
        // All counts must match first, because they give the lengths of the comparisons below for
        // both sides.
        if (kA.m_usVertexCount != kB.m_usVertexCount || kA.m_usTriangleCount != kB.m_usTriangleCount ||
            kA.m_usPaletteSize != kB.m_usPaletteSize || kA.m_usStripCount != kB.m_usStripCount ||
            kA.m_usWeightsPerVertex != kB.m_usWeightsPerVertex)
            return false;
        const size_t uWeights = (size_t)kA.m_usVertexCount * kA.m_usWeightsPerVertex;
        // Arrays a file may leave out are compared where both have them; the
        // others must be present in both or neither.
        auto SameWhenBoth = [](const void* pvA, const void* pvB, size_t uBytes) {
            return !pvA || !pvB || SameBytes(pvA, pvB, uBytes);
        };
        auto SameOrBothAbsent = [](const void* pvA, const void* pvB, size_t uBytes) {
            return !pvA != !pvB ? false : (!pvA || SameBytes(pvA, pvB, uBytes));
        };
        if (!SameOrBothAbsent(kA.m_pusPaletteBones, kB.m_pusPaletteBones, 2u * kA.m_usPaletteSize) ||
            !SameWhenBoth(kA.m_pusGeometryVertex, kB.m_pusGeometryVertex, 2u * kA.m_usVertexCount) ||
            !SameWhenBoth(kA.m_pfVertexWeights, kB.m_pfVertexWeights, 4u * uWeights) ||
            !SameOrBothAbsent(kA.m_pusStripSizes, kB.m_pusStripSizes, 2u * kA.m_usStripCount) ||
            kA.GetIndexCount() != kB.GetIndexCount() ||
            !SameOrBothAbsent(kA.m_pusIndices, kB.m_pusIndices, 2u * kA.GetIndexCount()) ||
            !SameOrBothAbsent(kA.m_pucWeightBone, kB.m_pucWeightBone, uWeights))
            return false;
    }
    return true;
}

NI_IMPLEMENT_CLASS(NiSkinPartition, NiObject)
NI_REGISTER_LOADER("NiSkinPartition", NiSkinPartition)
