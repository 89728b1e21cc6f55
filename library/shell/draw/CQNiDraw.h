#pragma once
// The immediate implementation of the interface's drawing: images and text
// through one sprite batch, boxes as pre-transformed coloured vertices, all
// between Begin and End. It keeps no elements: handles, materials, extra
// data and scene objects are ignored.
#include "library/shell/draw/CQSpritePainter.h"
#include "library/shell/draw/CQUIDraw.h"

class CQNiDraw : public CQUI::Draw
{
    QCLASS_DECLARE(CQNiDraw)
public:
    CQNiDraw() = default;
    ~CQNiDraw() override = default;

    CQTexture* CreateTexture(const CQString& strFileName) override;
    bool Begin() override;
    void SetTransform(const float* pfMatrix) override;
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
    void OnScreenResize(int32_t, int32_t) override {}
    void ResetCache() override {}
    void SetExtraInt(int32_t, const CQSID&, int32_t, const int32_t*) override {}
    void SetMaterial(int32_t, const char*) override {}
    void AttachObject(NiAVObject*, float, float, float) override {}
    void DetachObject(NiAVObject*) override {}
    void PlaceObject(NiAVObject*, float, float, float) override {}

    CQSpritePainter& GetPainter() { return m_kPainter; }
    // Device loss: the sprite goes and the next Begin makes it again.
    void ReleaseSprite() { m_kPainter.ReleaseSprite(); }

private:
    GpuRect ToScreen(float fLeft, float fTop, float fRight, float fBottom) const;

    CQSpritePainter m_kPainter;
};
