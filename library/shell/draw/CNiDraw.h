#pragma once
// The widget toolkit's painter on the scene engine's device: images and
// text through one sprite batch, boxes and lines as pre-transformed
// coloured vertices, in the desktop's virtual units.
#include "library/foundation/CQString.h"
#include "library/shell/draw/CQSpritePainter.h"
#include "library/shell/draw/CQWndUI.h"

class CNiDraw : public CQWndUI::CDraw
{
    QCLASS_DECLARE(CNiDraw)
public:
    // Makes the sprite at once when the device is ready.
    CNiDraw();
    ~CNiDraw() override = default;

    bool Begin() override;
    void End() override;
    CQTexture* CreateTexture(const CQString& strFileName) override;
    void SetTransform(const float* pfMatrix) override;
    void DrawImage(CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop, int32_t iSrcRight, int32_t iSrcBottom,
                   int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bTile,
                   const ColorA* pColor) override;
    void FillRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, float fR, float fG, float fB,
                  float fA) override;
    void DrawText(const CQStringW& strText, int32_t iCount, int32_t iLeft, int32_t iTop, int32_t iRight,
                  int32_t iBottom, uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB, float fA) override;
    void DrawLine(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1, float fR, float fG, float fB, float fA,
                  int32_t iWidth) override;

    bool IsInFrame() const { return m_bInFrame; }
    // Glyph preloads asked of fonts so far.
    uint32_t GetPreloadCount() const { return m_uiPreloads; }
    CQSpritePainter& GetPainter() { return m_kPainter; }
    void ReleaseSprite() { m_kPainter.ReleaseSprite(); }

private:
    GpuRect ToScreen(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom) const;

    CQSpritePainter m_kPainter;
    bool m_bInFrame = false;
    CQStringW m_strLastText;
    int32_t m_iLastCount = 0;
    uint32_t m_uiPreloads = 0;
};
