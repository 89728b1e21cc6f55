#pragma once
// The retained implementation of the interface's drawing: every box, image
// and text is an element named by a handle the caller keeps, built once as
// screen geometry under a screen camera of its own and only restamped,
// recoloured and re-depthed by later calls. End renders the camera through
// the UI accumulator and destroys elements not drawn for more than two
// frames.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/shell/draw/CQDrawLayout.h"
#include "library/shell/draw/CQTextureAtlas.h"
#include "library/shell/draw/CQUIDraw.h"

class CNiFont;
class CQUIAccumulator;
class GpuSprite;
class NiColorExtraData;
class NiIntegerExtraData;
class NiRenderedTexture;
class NiScreenGeometry;
class NiScreenSpaceCamera;
class NiTexture;

class CQNewDraw : public CQUI::Draw
{
    QCLASS_DECLARE(CQNewDraw)
public:
    struct TElement
    {
        RefPtr<NiTexture> m_spTexture;
        GpuRect m_kSource;            // image pixels, or the measured text extent
        float m_afDest[4] = {0, 0, 0, 0};
        RefPtr<NiScreenGeometry> m_spGeometry;
        uint32_t m_uiStamp = 0;
        CQAtlasNode* m_pkCell = nullptr;
        std::string m_strMaterial;
        bool m_bText = false;
        std::u16string m_kTextKey;    // a text element's entry in the text-element map
        // The draw object's transform when an image's vertices were made.
        float m_afTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The geometry's stamp and colour data, found once.
        RefPtr<NiIntegerExtraData> m_spStampData;
        RefPtr<NiColorExtraData> m_spColorData;
    };

    CQNewDraw();
    ~CQNewDraw() override;

    CQTexture* CreateTexture(const CQString& strFileName) override;
    bool Begin() override;
    // A 4 x 4 matrix of row vectors (p' = p M) in screen pixels; images
    // drawn until the next call have their corners moved by its 2D part
    // (null: identity).
    void SetTransform(const float* pfMatrix) override;
    const float* GetTransform() const { return m_afTransform; }
    void End() override;
    void DrawBox(int32_t& iHandle, float fLeft, float fTop, float fRight, float fBottom, float fR, float fG, float fB,
                 float fA, bool bOutline) override;
    void DrawText(const CQStringW& strText, int32_t iCount, float fLeft, float fTop, float fRight, float fBottom,
                  uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB, float fA, float* pfExtent,
                  const int32_t* piOffset) override;
    NiGeometry* DrawImage(int32_t& iHandle, CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop,
                          int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop, float fRight, float fBottom,
                          bool bTile, const int32_t* piMargins, const ColorA* pColor, bool bNoAtlas,
                          const char* pcMaterial) override;
    float* GetPixelColor(float* pfResult, int32_t iHandle, CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop,
                         int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop, float fRight,
                         float fBottom, int32_t iX, int32_t iY) override;
    void OnScreenResize(int32_t iWidth, int32_t iHeight) override;
    void ResetCache() override;
    void SetExtraInt(int32_t iHandle, const CQSID& kName, int32_t iKind, const int32_t* piValue) override;
    void SetExtraFloat(int32_t iHandle, const CQSID& kName, float fValue) override;
    void SetMaterial(int32_t iHandle, const char* pcMaterial) override;
    void AttachObject(NiAVObject* pkObject, float fX, float fY, float fScale) override;
    void DetachObject(NiAVObject* pkObject) override;
    void PlaceObject(NiAVObject* pkObject, float fX, float fY, float fScale) override;

    // The program-wide frame number: 0 when a draw object is made, one up
    // with every End.
    static uint32_t GetFrameNumber() { return s_uiFrameNumber; }

    const TElement* FindElement(int32_t iHandle) const;
    uint32_t GetElementCount() const { return uint32_t(m_kElements.size()); }
    uint32_t GetTextElementCount() const { return uint32_t(m_kTextElements.size()); }
    uint32_t GetTextRunCount() const { return uint32_t(m_kTextRuns.size()); }
    uint32_t GetOverflowRunCount() const { return uint32_t(m_kOverflowRuns.size()); }
    CQTextureAtlas& GetAtlas() { return m_kAtlas; }
    NiScreenSpaceCamera* GetScreenCamera() const { return m_spScreenCamera; }
    NiRenderedTexture* GetDownsampleTarget() const { return m_spDownsample; }
    // The material of a geometry of this cache (its shader's name when it
    // has one); null for others.
    const char* GetMaterialName(const NiGeometry* pkGeometry) const;
    // True for the geometry of one of this cache's elements.
    bool IsElement(const NiGeometry* pkGeometry) const;
    // Moves on with every change to the elements' geometry, texturing,
    // materials or to the scene's children; per-frame restamps leave it.
    uint32_t GetRevision() const { return m_uiRevision; }
    // Device loss: the sprite goes and is made again when next needed.
    void ReleaseSprite();

    enum : uint32_t
    {
        // Runs that find the atlas full, each with a texture of its own.
        MAX_OVERFLOW_RUNS = 32,
    };

private:
    struct TOverflowRun
    {
        RefPtr<NiRenderedTexture> m_spTexture;
        RefPtr<NiScreenGeometry> m_spGeometry;
    };

    void CreateDeviceObjects();
    GpuRect ToScreen(float fLeft, float fTop, float fRight, float fBottom) const;
    void SetDepth(NiScreenGeometry* pkGeometry);
    // A new element's geometry with its three extra data, stored under the
    // handle (chosen when 0).
    TElement& NewElement(int32_t& iHandle, float fR, float fG, float fB, float fA);
    void Restamp(TElement& kElement, float fR, float fG, float fB, float fA);
    // Counts the element among those drawn in the current frame.
    void CountDrawn(const TElement& kElement, bool bNew);
    static void FindElementData(TElement& kElement);
    void AttachElement(TElement& kElement, const char* pcMaterial);
    void Collect();
    void ReleaseCell(CQAtlasNode* pkCell);
    // Image elements.
    CQAtlasNode* AcquireCell(NiTexture* pkTexture, uint32_t uiWidth, uint32_t uiHeight);
    void FillImage(TElement& kElement, bool bTile, const int32_t* piMargins);
    void ApplyImageTexturing(TElement& kElement);
    // Text elements.
    CNiFont* ScaleFont(CNiFont* pkFont) const;
    bool EnsureSprite();
    bool Rasterise(NiRenderedTexture* pkTarget, const GpuRect& kCell, const char16_t* pcText, int32_t iCount,
                   uint32_t uiFormat, CNiFont* pkFont);
    void DrawOverflowRun(const std::u16string& kKey, const GpuRect& kScreen, const GpuRect& kMeasured,
                         const char16_t* pcText, int32_t iCount, uint32_t uiFormat, CNiFont* pkFont, float fR,
                         float fG, float fB, float fA);

    float m_afTransform[16];
    GpuSprite* m_pSprite = nullptr;
    CQScreenVertices m_kClearVertices;
    RefPtr<NiScreenSpaceCamera> m_spScreenCamera;
    int32_t m_iDepth = 9000;
    RefPtr<CQUIAccumulator> m_spAccumulator;
    std::unordered_map<std::u16string, int32_t> m_kTextElements;
    std::unordered_map<std::u16string, CQAtlasNode*> m_kTextRuns;
    std::unordered_map<int32_t, TElement> m_kElements;
    std::vector<std::pair<std::u16string, TOverflowRun>> m_kOverflowRuns;
    int32_t m_iLastHandle = 0;
    uint32_t m_uiRevision = 0;
    // Elements drawn in frame m_uiDrawnFrame, each counted once. When every
    // element was drawn and the root holds nothing else with a stamp, the
    // end-of-frame sweep has nothing to find.
    uint32_t m_uiDrawnFrame = 0;
    uint32_t m_uiDrawn = 0;
    bool m_bSweep = true;            // stamps or children changed otherwise
    bool m_bForeignStamps = false;   // the last sweep met stamped non-elements
    CQTextureAtlas m_kAtlas;
    RefPtr<NiRenderedTexture> m_spDownsample;

    static uint32_t s_uiFrameNumber;
};
