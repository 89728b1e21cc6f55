#pragma once
// Shows a sequence of textures on one map of a texturing property, one frame
// at a time. The first update puts one shared texture of its own on the map;
// from then on the pixels of the current frame are copied into that texture's
// pixel data, so the renderer only re-uploads changed pixels.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/TexturePrefs.h"
#include "engine/scene/animation/NiFloatInterpController.h"

class NiTexture;

class NiFlipController : public NiFloatInterpController
{
    NI_DECLARE_CLASS()
public:
    // From this slot number on, the number minus this names a shader map.
    static constexpr uint32_t SHADER_MAP_SLOT_BASE = 1024;
    static constexpr uint32_t NO_FRAME = 0xFFFFFFFF;

    // A frame's own copy of its texture's pixels (all levels of level 0 on),
    // with the layout they were taken in.
    struct FrameCopy : public CQHeapObject
    {
        uint8_t* m_pucBytes = nullptr;
        uint32_t m_uiSize = 0;
        NiPixelLayout m_kLayout;
        ~FrameCopy() { NiContainerFree(m_pucBytes); }
    };

    NiFlipController() = default;
    ~NiFlipController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    void GetTargetFloatValue(float& fValue) override { fValue = (float)m_uiIndex; }
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    const char* GetControllerKey() override;
    // A float blend that uses only its highest-weighted entry.
    NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                 float fWeightThreshold, uint8_t ucArraySize) override;

    // Makes the shared pixel data hold frame i (once per change of frame).
    virtual void CopyFrame(uint32_t uiIndex);
    // Makes sure frame i has its pixel copy.
    virtual void EnsureFrame(uint32_t uiIndex);
    // The shared pixel data and texture, from the first frame with pixels.
    virtual void InitSharedTexture(NiTexture* pkTexture);

    // Only source textures are stored.
    void SetFrameTexture(NiTexture* pkTexture, uint32_t uiIndex);
    uint32_t GetFrameCount() const { return m_kFramePixelData.GetSize(); }
    NiSourceTexture* GetFrameTexture(uint32_t uiIndex) const { return m_kFrameTextures.GetAt(uiIndex); }

    uint32_t GetTargetMapSlot() const { return m_uiTargetMapSlot; }
    void SetTargetMapSlot(uint32_t uiSlot) { m_uiTargetMapSlot = uiSlot; }
    uint32_t GetIndex() const { return m_uiIndex; }
    uint32_t GetShownFrame() const { return m_uiShownFrame; }
    bool GetAttached() const { return m_bAttached != 0; }
    NiPixelData* GetSharedPixelData() const { return m_spPixelData; }
    NiSourceTexture* GetSharedTexture() const { return m_spTexture; }
    uint32_t GetFrameSize() const { return m_uiFrameSize; }

private:
    void FreeFrames();
    // Files before 10.1.0.104: step keys from the start time and the frame
    // delta for n frames.
    void BuildOldFrameKeys(float fStart, float fDelta, uint32_t uiFrames);

    uint32_t m_uiTargetMapSlot = 0;
    RefArray<NiSourceTexture> m_kFrameTextures{0, 1};
    PtrArray<FrameCopy> m_kFramePixelData{0, 1};
    uint32_t m_uiFrameSize = 0;
    NiPixelDataPtr m_spPixelData;
    NiSourceTexturePtr m_spTexture;
    TexturePrefs m_kFormatPrefs;
    uint32_t m_uiIndex = 0;
    uint32_t m_uiShownFrame = NO_FRAME;
    uint8_t m_bAttached = 0;
    char* m_pcID = nullptr;
};
