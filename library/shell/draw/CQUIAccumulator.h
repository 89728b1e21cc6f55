#pragma once
// The 2D cache's sorter: far to near like its base, but it leaves out
// elements not drawn in the current frame, gives "_Misc_IDBB" panels a
// fresh downsampled copy of what lies behind them and "_Misc_IDBW" panels
// a fresh copy of the back buffer.
#include <cstdint>

#include "engine/scene/NiBackToFrontAccumulator.h"
#include "engine/scene/NiRefPtr.h"

class CQNewDraw;
class NiAlphaProperty;
class NiRenderer;
class NiVertexColorProperty;

class CQUIAccumulator : public NiBackToFrontAccumulator
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        MAX_HANDLED_RECTS = 100,
    };

    explicit CQUIAccumulator(CQNewDraw* pkOwner = nullptr);
    ~CQUIAccumulator() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void FinishAccumulating() override;
    bool RegisterObject(NiGeometry* pkGeometry) override;

    void SetOwner(CQNewDraw* pkOwner) { m_pkOwner = pkOwner; }
    // Downsamples made in the last pass, and the handled rectangles.
    uint32_t GetDownsampleCount() const { return m_uiDownsamples; }
    uint32_t GetHandledRectCount() const { return m_uiRects; }

private:
    struct TRect
    {
        float m_fLeft, m_fTop, m_fRight, m_fBottom;
    };

    // True when the panel needs a downsample before it is drawn.
    bool HandlePanel(const NiGeometry* pkGeometry);
    void Downsample(NiRenderer* pkRenderer);
    // An element whose material was not found draws through the default
    // shader: unlit, its colour emitted, blended over what lies behind.
    void ShowWithoutMaterial(NiGeometry* pkGeometry, const char* pcMaterial);

    CQNewDraw* m_pkOwner;
    TRect m_akRects[MAX_HANDLED_RECTS];
    uint32_t m_uiRects = 0;
    bool m_bFirstDownsample = true;
    uint32_t m_uiDownsamples = 0;
    // Shared by every element drawn without its material.
    RefPtr<NiVertexColorProperty> m_spUnlit;
    RefPtr<NiAlphaProperty> m_spBlend;
    RefPtr<NiAlphaProperty> m_spTextBlend;
};
