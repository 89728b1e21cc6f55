/*
 * Builds, copies, loads, saves and compares a mipmapped image. The sized constructor, the copy
 * constructor and LoadFromStream each find the level count and byte total first, then
 * AllocateBlock makes the block, and only after that are the tables and pixels filled. If the
 * block is refused, the object stays empty: no pixels, zero levels and the offset pointer on a
 * shared static table. The palette is a separate object, so loading only takes its link ID and
 * LinkFromStream attaches it later.
 */
#include "engine/scene/NiPixelData.h"

#include <cstring>
#include <new>

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
// Tables that never point into a block: an empty pixel data has one offset 0.
uint32_t s_auiEmptyTable[1] = {0};
} // namespace

// Counts the halvings of the larger side down to 1: 256x64 gives 9 levels, 5x3 gives 3 (5, 2, 1).
// A zero side gives 0, which the sized constructor refuses.
uint32_t NiPixelData::ComputeLevelCount(uint32_t uiWidth, uint32_t uiHeight)
{
    if (!uiWidth || !uiHeight)
        return 0;
    uint32_t uiLarger = uiWidth > uiHeight ? uiWidth : uiHeight;
    uint32_t uiLevels = 1;
    while (uiLarger > 1)
    {
        uiLarger >>= 1;
        uiLevels++;
    }
    return uiLevels;
}

bool NiPixelData::ComputeLevelSize(const NiPixelLayout& kLayout, uint32_t uiWidth, uint32_t uiHeight,
                                   uint64_t& uSize)
{
    if (kLayout.IsCompressed())
    {
        // A block covers 4x4 pixels, so each side is rounded up: 5x5 takes 2 x 2 blocks, 32 bytes
        // in DXT1 and 64 in DXT3 or DXT5. A 1x1 level still takes one whole block.
        const uint64_t uBlocks = (((uint64_t)uiWidth + 3) / 4) * (((uint64_t)uiHeight + 3) / 4);
        uSize = uBlocks * (kLayout.m_eKind == NiPixelLayout::LAYOUT_DXT1 ? 8 : 16);
    }
    else if (kLayout.m_uiBitsPerPixel < 8)
        uSize = ((uint64_t)uiWidth * uiHeight) / 2;
    else
        uSize = (uint64_t)uiWidth * uiHeight * (kLayout.m_uiBitsPerPixel / 8);
    return uSize <= MAX_TOTAL_SIZE;
}

NiPixelData::NiPixelData()
{
    m_kLayout = NiPixelLayout::PAL8;
    m_puiOffset = s_auiEmptyTable;
}

NiPixelData::NiPixelData(uint32_t uiWidth, uint32_t uiHeight, const NiPixelLayout& kLayout, uint32_t uiLevels)
    : NiPixelData()
{
    // The layout is kept even when the size is refused below, so it does not tell whether there
    // are pixels.
    m_kLayout = kLayout;
    if (!uiLevels)
        uiLevels = ComputeLevelCount(uiWidth, uiHeight);
    // The level limit must be checked before the loops: it bounds the local arrays and keeps the
    // shifts by i below 32.
    if (!uiWidth || !uiHeight || !uiLevels || uiLevels > MAX_LEVELS)
        return;
    m_uiBytesPerPixel = kLayout.IsCompressed() ? 0 : kLayout.m_uiBitsPerPixel / 8;

    uint32_t auiWidth[MAX_LEVELS], auiHeight[MAX_LEVELS];
    uint64_t auOffset[MAX_LEVELS + 1];
    auOffset[0] = 0;
    for (uint32_t i = 0; i < uiLevels; i++)
    {
        // A side stays at 1 while the other goes on halving: 8x2 runs 8x2, 4x1, 2x1, 1x1.
        auiWidth[i] = (uiWidth >> i) ? (uiWidth >> i) : 1;
        auiHeight[i] = (uiHeight >> i) ? (uiHeight >> i) : 1;
        uint64_t uSize = 0;
        if (!ComputeLevelSize(kLayout, auiWidth[i], auiHeight[i], uSize))
            return;
        // Offsets are running sums with one extra entry for the total, so a level's size is the
        // next offset minus its own. Three RGBA32 levels from 4x4 give 0, 64, 80 and 84.
        auOffset[i + 1] = auOffset[i] + uSize;
        if (auOffset[i + 1] > MAX_TOTAL_SIZE)
            return;
    }
    if (!AllocateBlock(uiLevels, auOffset[uiLevels]))
        return;
    for (uint32_t i = 0; i < uiLevels; i++)
    {
        m_puiWidth[i] = auiWidth[i];
        m_puiHeight[i] = auiHeight[i];
        m_puiOffset[i] = (uint32_t)auOffset[i];
    }
    m_puiOffset[uiLevels] = (uint32_t)auOffset[uiLevels];
}

NiPixelData::NiPixelData(const NiPixelData& kOther) : NiPixelData()
{
    m_kLayout = kOther.m_kLayout;
    m_uiBytesPerPixel = kOther.m_uiBytesPerPixel;
    // AllocateBlock sets m_uiLevels and the table pointers that the copies below rely on. If it
    // fails, the copy has the layout but no levels. The revision is not copied; it starts at 1
    // again.
    if (kOther.m_pucPixels && AllocateBlock(kOther.m_uiLevels, kOther.GetTotalSizeInBytes()))
    {
        std::memcpy(m_puiWidth, kOther.m_puiWidth, sizeof(uint32_t) * m_uiLevels);
        std::memcpy(m_puiHeight, kOther.m_puiHeight, sizeof(uint32_t) * m_uiLevels);
        std::memcpy(m_puiOffset, kOther.m_puiOffset, sizeof(uint32_t) * (m_uiLevels + 1));
        std::memcpy(m_pucPixels, kOther.m_pucPixels, kOther.GetTotalSizeInBytes());
    }
    if (kOther.m_spPalette)
        m_spPalette = new NiPalette(*kOther.m_spPalette);
}

NiPixelData::~NiPixelData()
{
    FreeBlock();
}

NiObject* NiPixelData::CreateForStream()
{
    return new NiPixelData;
}

NiPixelData* NiPixelData::Create(uint32_t uiWidth, uint32_t uiHeight, const NiPixelLayout& kLayout,
                                 uint32_t uiLevels)
{
    NiPixelData* pkData = new NiPixelData(uiWidth, uiHeight, kLayout, uiLevels);
    if (!pkData->m_pucPixels)
    {
        delete pkData;
        return nullptr;
    }
    return pkData;
}

bool NiPixelData::AllocateBlock(uint32_t uiLevels, uint64_t uTotal)
{
    // The former block goes first, so a refusal below leaves the object empty, not with its old
    // image.
    FreeBlock();
    if (!uiLevels || uiLevels > MAX_LEVELS || uTotal > MAX_TOTAL_SIZE)
        return false;
    // Padding to a multiple of 4 keeps the 32-bit tables behind the pixels aligned. Each level
    // adds 12 bytes for width, height and offset, and the closing offset adds 4: 21 pixel bytes in
    // 3 levels make 24 + 36 + 4 = 64.
    const size_t uPadded = (size_t)((uTotal + 3) & ~3ull);
    const size_t uBytes = uPadded + (size_t)uiLevels * 12 + 4;
    m_pucPixels = static_cast<uint8_t*>(NiContainerAlloc(uBytes));
    if (!m_pucPixels)
        return false;
    m_puiWidth = reinterpret_cast<uint32_t*>(m_pucPixels + uPadded);
    m_puiHeight = m_puiWidth + uiLevels;
    m_puiOffset = m_puiHeight + uiLevels;
    m_puiOffset[uiLevels] = (uint32_t)uTotal;
    m_uiLevels = uiLevels;
    return true;
}

void NiPixelData::FreeBlock()
{
    // The three tables lie inside the pixel block, so this one call releases them too and their
    // pointers must be reset with it.
    NiContainerFree(m_pucPixels);
    m_pucPixels = nullptr;
    m_puiWidth = m_puiHeight = nullptr;
    m_puiOffset = s_auiEmptyTable;
    m_uiLevels = 0;
}

NiObject* NiPixelData::CreateClone(NiCloneContext& kContext)
{
    NiPixelData* pkCopy = new NiPixelData(*this);
    kContext.m_CloneMap.SetAt(this, pkCopy);
    return pkCopy;
}

void NiPixelData::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    m_kLayout.Load(kStream);
    // Takes the palette's link ID at the point where SaveToStream writes it, between the layout
    // and the level count.
    kStream.ReadLinkID();
    uint32_t uiLevels = 0;
    kStream.ReadU32(uiLevels);
    kStream.ReadU32(m_uiBytesPerPixel);
    NiStreamReader& kReader = kStream.GetReader();
    // Each level and the total must be consistent with the layout before
    // anything is allocated: a file may claim any count and any offsets.
    if (uiLevels > MAX_LEVELS || !kReader.CanRead(uiLevels, 12))
    {
        kReader.Fail();
        return;
    }
    // The tables go into locals first because the block's size depends on the total, which follows
    // them in the stream.
    uint32_t auiWidth[MAX_LEVELS], auiHeight[MAX_LEVELS], auiOffset[MAX_LEVELS + 1];
    for (uint32_t i = 0; i < uiLevels; i++)
    {
        kStream.ReadU32(auiWidth[i]);
        kStream.ReadU32(auiHeight[i]);
        kStream.ReadU32(auiOffset[i]);
    }
    uint32_t uiTotal = 0;
    kStream.ReadU32(uiTotal);
    auiOffset[uiLevels] = uiTotal;
    bool bValid = !kReader.HasFailed() && uiLevels > 0 && auiOffset[0] == 0;
    for (uint32_t i = 0; bValid && i < uiLevels; i++)
    {
        uint64_t uSize = 0;
        // Levels must lie end to end from offset 0: 4x4, 2x2 and 1x1 in PAL8 need offsets 0, 16,
        // 20 and total 21. The 64-bit sum cannot wrap round to a matching value.
        bValid = ComputeLevelSize(m_kLayout, auiWidth[i], auiHeight[i], uSize) &&
                 (uint64_t)auiOffset[i] + uSize == auiOffset[i + 1];
    }
    if (!bValid || !kReader.CanRead(uiTotal, 1) || !AllocateBlock(uiLevels, uiTotal))
    {
        kReader.Fail();
        return;
    }
    std::memcpy(m_puiWidth, auiWidth, sizeof(uint32_t) * uiLevels);
    std::memcpy(m_puiHeight, auiHeight, sizeof(uint32_t) * uiLevels);
    std::memcpy(m_puiOffset, auiOffset, sizeof(uint32_t) * (uiLevels + 1));
    kStream.ReadBytes(m_pucPixels, uiTotal);
}

void NiPixelData::LinkFromStream(NiSceneStream& kStream)
{
    NiObject::LinkFromStream(kStream);
    NiObject* pkObject = kStream.GetNextLinkedObject();
    NiPalette* pkPalette = DynamicCast<NiPalette>(pkObject);
    // A null link simply means no palette; an object of another class fails the load and leaves
    // the palette null.
    if (pkObject && !pkPalette)
        kStream.GetReader().Fail();
    m_spPalette = pkPalette;
}

bool NiPixelData::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiObject::RegisterForSave(kStream))
        return false;
    if (m_spPalette)
        m_spPalette->RegisterForSave(kStream);
    return true;
}

void NiPixelData::SaveToStream(NiSceneStream& kStream)
{
    // The field order must match LoadFromStream. Width, height and offset are interleaved per
    // level here, although memory keeps them in three separate arrays.
    NiObject::SaveToStream(kStream);
    m_kLayout.Save(kStream);
    kStream.SaveLinkID(m_spPalette);
    kStream.WriteU32(m_uiLevels);
    kStream.WriteU32(m_uiBytesPerPixel);
    for (uint32_t i = 0; i < m_uiLevels; i++)
    {
        kStream.WriteU32(m_puiWidth[i]);
        kStream.WriteU32(m_puiHeight[i]);
        kStream.WriteU32(m_puiOffset[i]);
    }
    kStream.WriteU32(GetTotalSizeInBytes());
    if (m_pucPixels)
        kStream.WriteBytes(m_pucPixels, GetTotalSizeInBytes());
}

bool NiPixelData::IsEqual(const NiObject* pkOther) const
{
    if (!NiObject::IsEqual(pkOther))
        return false;
    const NiPixelData* pkData = static_cast<const NiPixelData*>(pkOther);
    if (!m_kLayout.IsSame(pkData->m_kLayout))
        return false;
    if (m_spPalette && !m_spPalette->IsEqual(pkData->m_spPalette))
        return false;
    if (m_uiLevels != pkData->m_uiLevels || m_uiBytesPerPixel != pkData->m_uiBytesPerPixel)
        return false;
    // The level counts were found equal above, which keeps the index inside both objects' tables.
    for (uint32_t i = 0; i < m_uiLevels; i++)
    {
        if (m_puiWidth[i] != pkData->m_puiWidth[i] || m_puiHeight[i] != pkData->m_puiHeight[i] ||
            m_puiOffset[i] != pkData->m_puiOffset[i])
            return false;
    }
    const uint32_t uiTotal = GetTotalSizeInBytes();
    // An empty image has a null pixel pointer, so memcmp is reached only when there are bytes to
    // compare.
    return uiTotal == pkData->GetTotalSizeInBytes() &&
           (!uiTotal || std::memcmp(m_pucPixels, pkData->m_pucPixels, uiTotal) == 0);
}

void NiPixelData::AppendDebugLines(DebugLineList& kLines) const
{
    NiObject::AppendDebugLines(kLines);
    kLines.Add(DebugTextClassHeader(GetClassName()));
}

// Ties the class name to CreateForStream, which returns an object without a block for
// LoadFromStream to fill.
NI_IMPLEMENT_CLASS(NiPixelData, NiObject)
NI_REGISTER_LOADER_FN("NiPixelData", NiPixelData::CreateForStream)
