#pragma once
// A widget of the widget toolkit as its painter sees it: the desktop it
// lives on, its 2D transform and its drawing colour, and the painter
// interface (CQWndUI::CDraw) through which it draws. Coordinates of the
// painter are the desktop's virtual units.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQObject.h"

class CQFont;
class CQString;
class CQStringW;
class CQTexture;
class CQUIDesktop;

class CQWndUI : public CQObject
{
    QCLASS_DECLARE(CQWndUI)
public:
    class CDraw;

    CQWndUI();

    CQUIDesktop* GetDesktop() const { return m_pDesktop; }
    void SetDesktop(CQUIDesktop* pDesktop) { m_pDesktop = pDesktop; }
    // Row-vector 4 x 4.
    const float* GetTransform() const { return m_afTransform; }
    void SetTransform(const float* pfMatrix);
    const ColorA& GetDrawColor() const { return m_kDrawColor; }
    void SetDrawColor(const ColorA& kColor) { m_kDrawColor = kColor; }

private:
    CQUIDesktop* m_pDesktop = nullptr;
    float m_afTransform[16];
    ColorA m_kDrawColor{1.0f, 1.0f, 1.0f, 1.0f};
};

class CQWndUI::CDraw : public CQObject
{
    QCLASS_DECLARE(CQWndUI::CDraw)
public:
    CDraw() = default;
    ~CDraw() override = default;

    virtual bool Begin() = 0;
    virtual void End() = 0;
    virtual CQTexture* CreateTexture(const CQString& strFileName) = 0;
    virtual void SetTransform(const float* pfMatrix) = 0;
    // Null colour: the owner's drawing colour.
    virtual void DrawImage(CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop, int32_t iSrcRight,
                           int32_t iSrcBottom, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bTile,
                           const ColorA* pColor) = 0;
    virtual void FillRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, float fR, float fG, float fB,
                          float fA) = 0;
    virtual void DrawText(const CQStringW& strText, int32_t iCount, int32_t iLeft, int32_t iTop, int32_t iRight,
                          int32_t iBottom, uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB,
                          float fA) = 0;
    virtual void DrawLine(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1, float fR, float fG, float fB, float fA,
                          int32_t iWidth) = 0;

    CQWndUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CQWndUI* pOwner) { m_pOwner = pOwner; }

protected:
    CQWndUI* m_pOwner = nullptr;
};
