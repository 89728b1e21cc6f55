#pragma once
// The 2D cache's sorter: far to near like its base, but it leaves out
// elements not drawn in the current frame, gives "_Misc_IDBB" panels a
// fresh downsampled copy of what lies behind them and "_Misc_IDBW" panels
// a fresh copy of the back buffer.
#include <cstdint>
#include <vector>

#include "engine/scene/NiBackToFrontAccumulator.h"
#include "engine/scene/NiRefPtr.h"

class CQNewDraw;
class NiAlphaProperty;
class NiRenderer;
class NiTriShape;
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
    // Items already in order, as when nothing moved since the last pass,
    // are not sorted again.
    void Sort() override;

    void SetOwner(CQNewDraw* pkOwner)
    {
        m_pkOwner = pkOwner;
        m_kInfos.clear();
    }
    // Downsamples made in the last pass, and the handled rectangles.
    uint32_t GetDownsampleCount() const { return m_uiDownsamples; }
    uint32_t GetHandledRectCount() const { return m_uiRects; }
    // Shapes that drew two or more elements in the last pass, and the times
    // the draw order was worked out again.
    uint32_t GetBatchCount() const { return uint32_t(m_kBatches.size()); }
    uint32_t GetPlanCount() const { return m_uiPlans; }

    struct TRect
    {
        float m_fLeft, m_fTop, m_fRight, m_fBottom;
    };

private:

    // True when the panel needs a downsample before it is drawn.
    bool HandlePanel(const NiGeometry* pkGeometry);
    void Downsample(NiRenderer* pkRenderer);
    enum : uint32_t
    {
        DRAW_PLAIN,
        DRAW_BLURRED,
        DRAW_SHARP,
    };
    // What decides the draw order of one sorted item; equal keys in equal
    // order draw as the last pass did.
    struct TItemKey
    {
        const NiGeometry* m_pkGeometry;
        const void* m_pkProperties;
        const void* m_pkEffects;
        const void* m_pkShader;
        const void* m_pkData;
        const void* m_pkBaseTexture;
        uint32_t m_uiMaterialRevision;
        uint32_t m_uiKind;
        float m_afWorld[4];    // translate and scale
        float m_afBound[4];    // centre and radius

        bool operator==(const TItemKey& kOther) const;
    };
    struct TDraw
    {
        NiGeometry* m_pkGeometry;
        uint32_t m_uiKind;
    };
    // What an item's material name tells, kept from the last pass while
    // the same geometry with the same shader comes at the same place.
    struct TItemInfo
    {
        const NiGeometry* m_pkGeometry;
        const void* m_pkShader;
        uint32_t m_uiKind;
        bool m_bText;
    };

    TItemKey KeyOf(NiGeometry* pkGeometry, uint32_t uiKind) const;
    // Elements of equal states join the latest run of their states unless
    // they overlap something drawn after that run began; panels that copy
    // the screen let nothing move across them.
    void BuildPlan();
    // An element whose material was not found draws through the default
    // shader: unlit, its colour emitted, blended over what lies behind.
    void ShowWithoutMaterial(NiGeometry* pkGeometry, bool bText);
    TItemInfo InfoOf(NiGeometry* pkGeometry, const NiRenderer* pkRenderer) const;

    CQNewDraw* m_pkOwner;
    TRect m_akRects[MAX_HANDLED_RECTS];
    uint32_t m_uiRects = 0;
    bool m_bFirstDownsample = true;
    uint32_t m_uiDownsamples = 0;
    // Shared by every element drawn without its material.
    RefPtr<NiVertexColorProperty> m_spUnlit;
    RefPtr<NiAlphaProperty> m_spBlend;
    RefPtr<NiAlphaProperty> m_spTextBlend;
    std::vector<TItemKey> m_kKeys;
    std::vector<TItemKey> m_kPlanKeys;
    std::vector<TItemInfo> m_kInfos;
    const NiRenderer* m_pkInfoRenderer = nullptr;
    uint32_t m_uiInfoRevision = 0;
    uint32_t m_uiPlanRevision = 0;
    bool m_bPlanValid = false;
    uint32_t m_uiPlans = 0;
    std::vector<TDraw> m_kPlan;
    std::vector<RefPtr<NiTriShape>> m_kBatches;
};
