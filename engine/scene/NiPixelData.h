#pragma once
// An image in memory: a chain of up to 15 mipmap levels in one pixel layout,
// with an optional palette. The pixels of all levels and the level tables
// (widths, heights, offsets) share one engine-allocated block.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiPalette.h"
#include "engine/scene/NiPixelLayout.h"

class NiPixelData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // A full chain covers sides up to 16384 pixels.
    static constexpr uint32_t MAX_LEVELS = 15;
    // Larger images are refused: offsets are 32-bit.
    static constexpr uint64_t MAX_TOTAL_SIZE = 0x7FFFFFF0;

    // uiLevels 0 asks for a full chain. Without a block (GetPixels() null)
    // when the size is 0, the levels exceed 15 or the total is too large.
    NiPixelData(uint32_t uiWidth, uint32_t uiHeight, const NiPixelLayout& kLayout, uint32_t uiLevels = 1);
    // Copies layout, levels and pixels, and gives the copy its own palette.
    explicit NiPixelData(const NiPixelData& kOther);
    ~NiPixelData() override;
    static NiObject* CreateForStream();
    // The new pixel data, or null when it has no block.
    static NiPixelData* Create(uint32_t uiWidth, uint32_t uiHeight, const NiPixelLayout& kLayout,
                               uint32_t uiLevels = 1);

    static uint32_t ComputeLevelCount(uint32_t uiWidth, uint32_t uiHeight);
    // Byte size of one level of the layout; false when it would overflow.
    static bool ComputeLevelSize(const NiPixelLayout& kLayout, uint32_t uiWidth, uint32_t uiHeight,
                                 uint64_t& uSize);

    const NiPixelLayout& GetLayout() const { return m_kLayout; }
    NiPalette* GetPalette() const { return m_spPalette; }
    void SetPalette(NiPalette* pkPalette) { m_spPalette = pkPalette; }
    uint32_t GetNumMipmapLevels() const { return m_uiLevels; }
    uint32_t GetWidth(uint32_t uiLevel = 0) const { return uiLevel < m_uiLevels ? m_puiWidth[uiLevel] : 0; }
    uint32_t GetHeight(uint32_t uiLevel = 0) const { return uiLevel < m_uiLevels ? m_puiHeight[uiLevel] : 0; }
    uint8_t* GetPixels(uint32_t uiLevel = 0) const
    {
        return m_pucPixels && uiLevel < m_uiLevels ? m_pucPixels + m_puiOffset[uiLevel] : nullptr;
    }
    uint32_t GetSizeInBytes(uint32_t uiLevel) const
    {
        return uiLevel < m_uiLevels ? m_puiOffset[uiLevel + 1] - m_puiOffset[uiLevel] : 0;
    }
    uint32_t GetTotalSizeInBytes() const { return m_uiLevels ? m_puiOffset[m_uiLevels] : 0; }
    uint32_t GetBytesPerPixel() const { return m_uiBytesPerPixel; }
    uint32_t GetRevision() const { return m_uiRevision; }
    // Whoever changes the pixels in place calls this, so the renderer uploads again.
    void MarkAsChanged() { m_uiRevision++; }

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pkOther) const override;
    void AppendDebugLines(DebugLineList& kLines) const override;

private:
    NiPixelData();
    // Allocates the block for the levels and the pixel bytes; the tables
    // point into it. False (and no block) on failure.
    bool AllocateBlock(uint32_t uiLevels, uint64_t uTotal);
    void FreeBlock();

    NiPixelLayout m_kLayout;
    NiPalettePtr m_spPalette;
    uint8_t* m_pucPixels = nullptr;
    uint32_t* m_puiWidth = nullptr;
    uint32_t* m_puiHeight = nullptr;
    uint32_t* m_puiOffset = nullptr;
    uint32_t m_uiLevels = 0;
    uint32_t m_uiBytesPerPixel = 0;
    uint32_t m_uiRevision = 1;
};

using NiPixelDataPtr = RefPtr<NiPixelData>;
