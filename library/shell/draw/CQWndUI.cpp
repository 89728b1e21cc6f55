#include "library/shell/draw/CQWndUI.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQText.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQUITransition.h"
#include "library/shell/draw/CQFontCache.h"
#include "library/shell/draw/CQFontVariant.h"
#include "library/shell/draw/CQTexture.h"

uint32_t CQWndUI::ON_RECT_CHANGED = 0;
uint32_t CQWndUI::ON_TEXT_CHANGED = 0;
uint32_t CQWndUI::ON_FONT_CHANGED = 0;

CQWndUI* g_pHoverWnd = nullptr;
CQWndUI* g_pCaptureWnd = nullptr;
CQWndUI* g_pFocusWnd = nullptr;

std::vector<CQWndUI::CLook*> g_vLookTemplates;

namespace
{
TEventEntry s_aWidgetEvents[] = {
    {"CQWndUI::ON_RECT_CHANGED", &CQWndUI::ON_RECT_CHANGED},
    {"CQWndUI::ON_TEXT_CHANGED", &CQWndUI::ON_TEXT_CHANGED},
    {"CQWndUI::ON_FONT_CHANGED", &CQWndUI::ON_FONT_CHANGED},
};
TEventCategory s_WidgetCategory = {0, 3, s_aWidgetEvents};

TWidgetDrawFactory s_pfnDrawFactory = nullptr;

// The keys of the property bag, made once.
struct TWidgetKeys
{
    CQSID pos{"pos"}, id{"id"}, name{"name"}, cls{"class"}, Cls{"Class"}, lpos{"lpos"}, lsize{"lsize"},
        fpos{"fpos"}, fsize{"fsize"}, texture{"texture"}, texturecoords{"texturecoords"}, tiled{"tiled"},
        visible{"visible"}, textkey{"textkey"}, text_color{"text_color"}, horz_align{"horz_align"},
        vert_align{"vert_align"}, font{"font"}, backcolor{"backcolor"}, look{"look"}, children{"children"},
        shadow_offset{"shadow_offset"}, was_enabled{"$was_enabled"};
};
const TWidgetKeys& Keys()
{
    static const TWidgetKeys s_Keys;
    return s_Keys;
}

bool IsMouseEvent(const CQEvent* pEvent)
{
    return pEvent && (pEvent->GetId() & EVENT_CATEGORY_MASK) == (CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK) &&
           CQInput::MOUSE_MOVE != 0;
}

// Inverse of a 4 x 4 matrix by Gauss-Jordan elimination with partial
// pivoting; false for a singular one.
bool InvertMatrix(const float* pfIn, double adOut[16])
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(pfIn[r * 4 + c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c)
    {
        int iPivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[iPivot][c]))
                iPivot = r;
        if (std::fabs(a[iPivot][c]) < 1e-12)
            return false;
        if (iPivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[iPivot][k]);
        const double dScale = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= dScale;
        for (int r = 0; r < 4; ++r)
        {
            if (r == c || a[r][c] == 0.0)
                continue;
            const double dFactor = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= dFactor * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            adOut[r * 4 + c] = a[r][c + 4];
    return true;
}

ColorA WithAlphaTimes(ColorA kColor, float fAlpha)
{
    kColor.a *= fAlpha;
    return kColor;
}

bool IsOpaqueWhite(const ColorA& k)
{
    return k.r == 1.0f && k.g == 1.0f && k.b == 1.0f && k.a == 1.0f;
}

// A rectangle value, or its text in the "left,top,widthxheight" form.
bool ReadRect(CQVarObject& source, const CQSID& sidName, int* piValues4)
{
    if (source.GetLRect(sidName, piValues4))
        return true;
    CQString strText;
    lrect kRect;
    if (!source.GetStr(strText, sidName) || !kRect.Parse(strText))
        return false;
    memcpy(piValues4, kRect.m_aiValues, 4 * sizeof(int));
    return true;
}

uint32_t PackedARGB(const ColorA& k)
{
    auto Byte = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (Byte(k.a) << 24) | (Byte(k.r) << 16) | (Byte(k.g) << 8) | Byte(k.b);
}
}  // namespace

//----------------------------------------------------------------------------
// Templates and the draw factory

bool CQWndUI::CLook::Load(CQVarObject& row)
{
    row.GetStr(m_strName, Keys().id);
    return true;
}

int FindLookTemplate(const char* pszName)
{
    if (!pszName)
        return -1;
    for (size_t i = 0; i < g_vLookTemplates.size(); ++i)
        if (strcmp(g_vLookTemplates[i]->m_strName.GetText(), pszName) == 0)
            return int(i);
    return -1;
}

void ClearWidgetTemplates()
{
    while (!g_vLookTemplates.empty())
    {
        delete g_vLookTemplates.back();
        g_vLookTemplates.pop_back();
    }
}

void SetWidgetDrawFactory(TWidgetDrawFactory pfnFactory)
{
    s_pfnDrawFactory = pfnFactory;
}

TWidgetDrawFactory GetWidgetDrawFactory()
{
    return s_pfnDrawFactory;
}

//----------------------------------------------------------------------------
// Construction and tree

CQFont* CQWndUI::CFontSet::GetFont(bool bBold, bool)
{
    if (!m_pFont || m_pFont->IsBold() == bBold)
        return m_pFont;
    CQFont* pOther = FindCachedFont(m_pFont->GetFaceName(), m_pFont->GetSize(), bBold ? QFONT_STYLE_BOLD : 0u);
    return pOther ? pOther : m_pFont;
}

CQWndUI::CQWndUI() = default;

CQWndUI::~CQWndUI()
{
    if (g_pHoverWnd == this)
        g_pHoverWnd = nullptr;
    if (g_pCaptureWnd == this)
        SetMouseCapture(nullptr);
    // Ending the focus tells this widget OnFocus (false, null).
    if (g_pFocusWnd == this)
        SetKeyboardFocus(nullptr);
    while (!m_kChildren.empty())
        delete m_kChildren.front();
    // A running transition would act on a deleted widget: the desktop retires it.
    if (m_pTransition)
    {
        CQUITransition* pTransition = m_pTransition;
        m_pTransition = nullptr;
        pTransition->SetWidget(nullptr);
        if (m_pDesktop)
            m_pDesktop->RetireTransition(pTransition);
        else
            delete pTransition;
    }
    if (m_pDesktop)
        m_pDesktop->UnregisterWindow(this);
    if (m_pParent)
        m_pParent->RemoveChild(this);
    m_pParent = nullptr;
    delete[] m_pfTransform;
    delete m_pText;
    delete m_pDraw;
    delete m_pTexture;
}

void CQWndUI::RemoveChild(CQWndUI* pChild)
{
    m_kChildren.erase(std::remove(m_kChildren.begin(), m_kChildren.end(), pChild), m_kChildren.end());
}

bool CQWndUI::OnEvent(CQEvent* pEvent)
{
    return !IsMouseEvent(pEvent);
}

bool CQWndUI::Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId)
{
    EnsureDraw();
    if (iId == 0 && pParent && pParent->GetDesktop())
        iId = pParent->GetDesktop()->NewWindowId();
    m_rcRect = {iLeft, iTop, iRight, iBottom};
    m_nId = iId;
    SetParent(pParent);
    return true;
}

bool CQWndUI::ChildrenReady()
{
    if (m_pText)
    {
        m_kFontSet.m_pFont = GetFont();
        m_pText->SetFonts(&m_kFontSet);
    }
    for (CQWndUI* pChild : m_kChildren)
        if (!pChild->ChildrenReady())
            return false;
    return true;
}

void CQWndUI::EnsureDraw()
{
    if (m_pDraw || !s_pfnDrawFactory)
        return;
    CQObject* pObject = s_pfnDrawFactory();
    m_pDraw = CDraw::DynamicCast(pObject);
    if (!m_pDraw)
    {
        delete pObject;
        return;
    }
    m_pDraw->SetOwner(this);
}

void CQWndUI::SetRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bMoveChildren)
{
    const int32_t iDX = iLeft - m_rcRect.iLeft;
    const int32_t iDY = iTop - m_rcRect.iTop;
    m_rcRect = {iLeft, iTop, iRight, iBottom};
    if (!bMoveChildren)
        return;
    for (CQWndUI* pChild : m_kChildren)
    {
        const TRect rc = pChild->GetRect();
        pChild->SetRect(rc.iLeft + iDX, rc.iTop + iDY, rc.iRight + iDX, rc.iBottom + iDY, true);
    }
}

void CQWndUI::SetTransform(const float* pfMatrix)
{
    if (!pfMatrix)
    {
        delete[] m_pfTransform;
        m_pfTransform = nullptr;
        return;
    }
    if (!m_pfTransform)
        m_pfTransform = new float[16];
    memcpy(m_pfTransform, pfMatrix, 16 * sizeof(float));
}

const float* CQWndUI::GetTransform()
{
    if (m_pfTransform)
        return m_pfTransform;
    return m_pParent ? m_pParent->GetTransform() : nullptr;
}

float CQWndUI::GetAlpha()
{
    if (m_fAlpha > -1.0f)
        return m_fAlpha;
    return m_pParent ? m_pParent->GetAlpha() : 1.0f;
}

bool CQWndUI::SetTransition(CQUITransition* pTransition)
{
    if (m_pTransition && pTransition)
    {
        CQUITransition* pOld = m_pTransition;
        ResumeInput();
        if (m_pDesktop)
            m_pDesktop->RemoveUpdatable(pOld);
        SetTransform(nullptr);
        // The replaced transition is the desktop's to delete.
        pOld->SetWidget(nullptr);
        if (m_pDesktop)
            m_pDesktop->RetireTransition(pOld);
        else
            delete pOld;
    }
    m_pTransition = pTransition;
    if (!pTransition)
        return true;
    pTransition->SetWidget(this);
    if (!pTransition->Start())
    {
        if (m_pDesktop)
            m_pDesktop->RemoveUpdatable(pTransition);
        m_pTransition = nullptr;
        delete pTransition;
        return false;
    }
    return true;
}

void CQWndUI::SuspendInput()
{
    SetVarChar(IsEnabled() ? 1 : 0, *this, Keys().was_enabled);
    SetEnabled(false);
}

void CQWndUI::ResumeInput()
{
    SetEnabled(true);
    bool bWasEnabled = true;
    if (GetVarBool(*this, bWasEnabled, Keys().was_enabled))
    {
        SetEnabled(bWasEnabled);
        RemoveVar(Keys().was_enabled);
    }
}

void CQWndUI::OnFocus(bool, CQWndUI*)
{
}

CQWndUI* CQWndUI::FindChild(const CQSID& sidName, bool bRecursive)
{
    for (CQWndUI* pChild : m_kChildren)
    {
        if (pChild->m_sidName == sidName)
            return pChild;
        if (bRecursive)
            if (CQWndUI* pFound = pChild->FindChild(sidName, true))
                return pFound;
    }
    return nullptr;
}

CQWndUI* CQWndUI::WidgetAt(int32_t iX, int32_t iY)
{
    if (!IsShown() || !IsEnabled())
        return nullptr;
    for (auto it = m_kChildren.rbegin(); it != m_kChildren.rend(); ++it)
        if (CQWndUI* pFound = (*it)->WidgetAt(iX, iY))
            return pFound;
    double dX = iX, dY = iY;
    if (const float* pfMatrix = GetTransform())
    {
        double n[16];
        if (InvertMatrix(pfMatrix, n))
        {
            const double dInX = dX, dInY = dY;
            dX = dInX * n[0] + dInY * n[4] + n[12];
            dY = dInX * n[1] + dInY * n[5] + n[13];
        }
    }
    const TRect rc = GetRect();
    if (rc.iLeft <= dX && dX < rc.iRight && rc.iTop <= dY && dY < rc.iBottom)
        return this;
    return nullptr;
}

void CQWndUI::SetParent(CQWndUI* pParent)
{
    if (m_pParent)
        m_pParent->RemoveChild(this);
    if (m_pDesktop)
        m_pDesktop->UnregisterWindow(this);
    m_pParent = pParent;
    if (!pParent)
        return;
    pParent->m_kChildren.push_back(this);
    if (pParent->GetDesktop())
        SetDesktop(pParent->GetDesktop());
}

void CQWndUI::SetDesktop(CQUIDesktop* pDesktop)
{
    if (m_pDesktop)
        m_pDesktop->UnregisterWindow(this);
    m_pDesktop = pDesktop;
    if (pDesktop)
        pDesktop->RegisterWindow(this);
    for (CQWndUI* pChild : m_kChildren)
        pChild->SetDesktop(pDesktop);
}

void CQWndUI::BringToFront()
{
    if (m_pParent)
    {
        m_pParent->RemoveChild(this);
        m_pParent->m_kChildren.push_back(this);
    }
    else if (m_pDesktop)
    {
        m_pDesktop->RemoveTopWindow(this);
        m_pDesktop->AddTopWindow(this);
    }
}

void CQWndUI::SendToBack()
{
    if (m_pParent)
    {
        m_pParent->RemoveChild(this);
        m_pParent->m_kChildren.insert(m_pParent->m_kChildren.begin(), this);
    }
    else if (m_pDesktop)
    {
        m_pDesktop->RemoveTopWindow(this);
        m_pDesktop->InsertTopWindowFirst(this);
    }
}

//----------------------------------------------------------------------------
// Font and text

CQFont* CQWndUI::GetFont()
{
    if (m_pFont)
        return m_pFont;
    if (m_pParent)
        return m_pParent->GetFont();
    return g_pFontCache ? g_pFontCache->GetDefaultFont() : nullptr;
}

void CQWndUI::SetFont(CQFont* pFont)
{
    m_pFont = pFont;
    if (m_pText)
    {
        m_kFontSet.m_pFont = pFont;
        m_pText->SetFonts(&m_kFontSet);
    }
}

void CQWndUI::SetTextKey(const char* pszName)
{
    PrepareText();
    m_pText->SetTextById(pszName, m_rcRect.Width());
}

void CQWndUI::SetText(const CQStringW& strText)
{
    PrepareText();
    m_pText->SetText(strText, m_rcRect.Width());
}

void CQWndUI::SetTextObject(CQText* pText)
{
    if (pText == m_pText)
        return;
    delete m_pText;
    m_pText = pText;
}

CQStringW CQWndUI::GetText()
{
    return m_pText ? m_pText->GetText() : CQStringW();
}

CQString CQWndUI::GetTextKey()
{
    return m_pText ? m_pText->GetSourceName() : CQString();
}

int CQWndUI::GetHorzAlign()
{
    return m_pText ? m_pText->GetFontSelector(0) : ALIGN_HCENTER;
}

int CQWndUI::GetVertAlign()
{
    return m_pText ? m_pText->GetFontSelector(1) : ALIGN_VCENTER;
}

void CQWndUI::SetAlign(int iHorizontal, int iVertical)
{
    PrepareText();
    m_pText->SetFontSelectors(iHorizontal, iVertical);
}

ColorA CQWndUI::GetTextColor()
{
    ColorA kColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_pText)
    {
        const float* pf = m_pText->GetColor();
        kColor = ColorA(pf[0], pf[1], pf[2], pf[3]);
    }
    return WithAlphaTimes(kColor, GetAlpha());
}

void CQWndUI::SetTextColor(const ColorA& kColor)
{
    PrepareText();
    m_pText->SetColor(kColor.r, kColor.g, kColor.b, kColor.a);
}

ColorA CQWndUI::GetBackColor()
{
    return WithAlphaTimes(m_kBackColor, GetAlpha());
}

void CQWndUI::PrepareText()
{
    CQText* pText = new CQText;
    m_kFontSet.m_pFont = GetFont();
    pText->SetFonts(&m_kFontSet);
    if (!m_pText)
    {
        const ColorA kColor = GetTextColor();
        pText->SetColor(kColor.r, kColor.g, kColor.b, kColor.a);
        pText->SetFontSelectors(GetHorzAlign(), GetVertAlign());
    }
    else
    {
        // A fresh copy: same text, font, colour and alignment.
        const float* pf = m_pText->GetColor();
        pText->SetColor(pf[0], pf[1], pf[2], pf[3]);
        pText->SetFontSelectors(m_pText->GetFontSelector(0), m_pText->GetFontSelector(1));
        if (!m_pText->GetSourceName().IsEmpty())
            pText->SetTextById(m_pText->GetSourceName().GetText(), m_pText->GetWidth());
        else
            pText->SetText(m_pText->GetText(), m_pText->GetWidth());
        delete m_pText;
    }
    m_pText = pText;
}

//----------------------------------------------------------------------------
// Image

bool CQWndUI::CreateTextureObject()
{
    delete m_pTexture;
    m_pTexture = nullptr;
    EnsureDraw();
    if (!m_strTexture.IsEmpty() && m_pDraw)
        m_pTexture = m_pDraw->CreateTexture(m_strTexture);
    return m_pTexture != nullptr;
}

void CQWndUI::SetTextureObject(CQTexture* pTexture, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom)
{
    m_strTexture = CQString();
    m_rcTextureCoords = {iLeft, iTop, iRight, iBottom};
    if (pTexture != m_pTexture)
        delete m_pTexture;
    m_pTexture = pTexture;
}

void CQWndUI::SetTexture(const CQString& strName, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom)
{
    m_strTexture = strName;
    m_rcTextureCoords = {iLeft, iTop, iRight, iBottom};
    delete m_pTexture;
    m_pTexture = nullptr;
    if (!strName.IsEmpty())
        CreateTextureObject();
}

ColorA CQWndUI::GetImageColor()
{
    return WithAlphaTimes(m_kImageColor, GetAlpha());
}

CQWndUI::TImageInfo CQWndUI::GetImageInfo()
{
    return TImageInfo{m_strTexture, m_rcTextureCoords, m_kImageColor, m_bTiled};
}

CQWndUI::CLook* CQWndUI::GetLookTemplate()
{
    if (m_nLook < 0 || size_t(m_nLook) >= g_vLookTemplates.size())
        return nullptr;
    return g_vLookTemplates[size_t(m_nLook)];
}

//----------------------------------------------------------------------------
// Drawing

void CQWndUI::Render(float fTime)
{
    if (!IsShown())
        return;
    if (m_pDraw)
    {
        BeginDraw(fTime);
        DrawText(fTime);
        EndDraw(fTime);
    }
    // A child may be removed while it draws: walk a copy.
    const TChildList kChildren = m_kChildren;
    for (CQWndUI* pChild : kChildren)
        pChild->Render(fTime);
}

void CQWndUI::BeginDraw(float)
{
    if (m_pDraw)
        m_pDraw->Begin();
}

void CQWndUI::EndDraw(float)
{
    if (m_pDraw)
        m_pDraw->End();
}

void CQWndUI::DrawText(float)
{
    if (!m_pDraw)
        return;
    if (!m_pTexture && !m_strTexture.IsEmpty())
        CreateTextureObject();
    const TRect rc = GetRect();
    if (m_pTexture)
    {
        const ColorA kColor = GetImageColor();
        m_pDraw->DrawImage(m_pTexture, m_rcTextureCoords.iLeft, m_rcTextureCoords.iTop, m_rcTextureCoords.iRight,
                           m_rcTextureCoords.iBottom, rc.iLeft, rc.iTop, rc.iRight, rc.iBottom, m_bTiled, &kColor);
    }
    else
    {
        const ColorA kBack = GetBackColor();
        if (kBack.a > 0.0001f)
            m_pDraw->FillRect(rc.iLeft, rc.iTop, rc.iRight, rc.iBottom, kBack.r, kBack.g, kBack.b, kBack.a);
    }
    if (!m_pText || m_pText->GetText().IsEmpty())
        return;
    const int iHorizontal = GetHorzAlign();
    const int iVertical = GetVertAlign();
    uint32_t uFlags = iHorizontal == ALIGN_LEFT ? TEXT_SINGLE : iHorizontal == ALIGN_RIGHT ? TEXT_SINGLE | TEXT_RIGHT
                                                                                             : TEXT_SINGLE | TEXT_CENTER;
    uFlags |= iVertical == ALIGN_TOP ? 0u : iVertical == ALIGN_BOTTOM ? TEXT_BOTTOM : TEXT_VCENTER;
    LayoutText(uFlags);
}

void CQWndUI::LayoutText(uint32_t uFlags)
{
    const TRect rc = GetRect();
    CQFont* pFont = GetFont();
    const CQStringW& strText = m_pText->GetText();
    const TTextRunVector& kRuns = m_pText->GetRuns();
    // Plain text (no markup) goes to the painter whole.
    if (std::u16string_view(strText.GetText()).find(u'<') == std::u16string_view::npos)
    {
        const ColorA kColor = GetTextColor();
        m_pDraw->DrawText(strText, strText.GetLength(), rc.iLeft, rc.iTop, rc.iRight, rc.iBottom, uFlags, pFont,
                          kColor.r, kColor.g, kColor.b, kColor.a);
        return;
    }
    const int iShadow = GetIntDefault(Keys().shadow_offset, 1);
    const int iLineHeight = pFont ? pFont->GetHeight() : 0;
    int iLines = 1;
    for (const TextRun& kRun : kRuns)
        iLines += kRun.m_bLineBreak ? 1 : 0;
    int iY = rc.iTop;
    if (uFlags & (TEXT_VCENTER | TEXT_BOTTOM))
    {
        iY = (uFlags & TEXT_VCENTER) ? rc.iTop + (rc.Height() - iLines * iLineHeight) / 2
                                     : rc.iBottom - iLines * iLineHeight;
        iY = std::max(iY, rc.iTop);
    }
    const float fAlpha = GetAlpha();
    size_t uRun = 0;
    while (uRun <= kRuns.size())
    {
        // One line: the runs up to the next line break.
        size_t uEnd = uRun;
        int iLineWidth = 0;
        while (uEnd < kRuns.size() && !kRuns[uEnd].m_bLineBreak)
            iLineWidth += kRuns[uEnd++].m_iWidth;
        int iX = rc.iLeft;
        if (uFlags & (TEXT_CENTER | TEXT_RIGHT))
        {
            iX = (uFlags & TEXT_CENTER) ? rc.iLeft + (rc.Width() - iLineWidth) / 2 : rc.iRight - iLineWidth;
            iX = std::max(iX, rc.iLeft);
        }
        for (size_t i = uRun; i < uEnd; ++i)
        {
            const TextRun& kRun = kRuns[i];
            if (kRun.m_iTabPos)
                iX = rc.iLeft + kRun.m_iTabPos;
            CQFont* pRunFont = pFont;
            if (pFont && kRun.m_bBold != pFont->IsBold())
                if (CQFont* pOther = FindCachedFont(pFont->GetFaceName(), pFont->GetSize(),
                                                    kRun.m_bBold ? QFONT_STYLE_BOLD : 0u))
                    pRunFont = pOther;
            const CQStringW strRun = CQStringW::FromBuffer(kRun.m_pText, kRun.m_iCount);
            const float fRunAlpha = kRun.m_afColor[3] * fAlpha;
            if (iShadow != 0)
                m_pDraw->DrawText(strRun, kRun.m_iCount, iX + iShadow, iY + iShadow, rc.iRight + iShadow,
                                  iY + iShadow + iLineHeight, TEXT_SINGLE, pRunFont, 0.0f, 0.0f, 0.0f,
                                  fRunAlpha * 0.5f);
            m_pDraw->DrawText(strRun, kRun.m_iCount, iX, iY, rc.iRight, iY + iLineHeight, TEXT_SINGLE, pRunFont,
                              kRun.m_afColor[0], kRun.m_afColor[1], kRun.m_afColor[2], fRunAlpha);
            iX += kRun.m_iWidth;
        }
        iY += iLineHeight;
        uRun = uEnd + 1;
    }
}

//----------------------------------------------------------------------------
// Capture and focus

void CQWndUI::SetMouseCapture(CQWndUI* pWidget)
{
    if (g_pCaptureWnd && g_pCaptureWnd->GetDesktop())
        g_pCaptureWnd->GetDesktop()->ChangeInputPriority(true, -CQUIDesktop::CAPTURE_PRIORITY);
    g_pCaptureWnd = pWidget;
    if (pWidget && pWidget->GetDesktop())
        pWidget->GetDesktop()->ChangeInputPriority(true, CQUIDesktop::CAPTURE_PRIORITY);
}

void CQWndUI::SetKeyboardFocus(CQWndUI* pWidget)
{
    static const TClassRecord* s_pEditClass = FindClassByName("CQEditUI");
    if (pWidget && (!s_pEditClass || !IsClassDerivedFrom(pWidget->GetClass(), s_pEditClass)))
        return;
    CQWndUI* pPrevious = g_pFocusWnd;
    if (pPrevious)
    {
        if (pPrevious->GetDesktop())
            pPrevious->GetDesktop()->ChangeInputPriority(false, -CQUIDesktop::CAPTURE_PRIORITY);
        g_pFocusWnd = nullptr;
        pPrevious->OnFocus(false, pWidget);
    }
    g_pFocusWnd = pWidget;
    if (pWidget)
    {
        if (pWidget->GetDesktop())
            pWidget->GetDesktop()->ChangeInputPriority(false, CQUIDesktop::CAPTURE_PRIORITY);
        pWidget->OnFocus(true, pPrevious);
    }
}

//----------------------------------------------------------------------------
// Properties

bool CQWndUI::GetVar(CQSID sidName, CQVariant& out)
{
    const TWidgetKeys& k = Keys();
    CQUIDesktop* pDesktop = m_pDesktop;
    const float fW = pDesktop && pDesktop->GetVirtualWidth() ? float(pDesktop->GetVirtualWidth()) : 1.0f;
    const float fH = pDesktop && pDesktop->GetVirtualHeight() ? float(pDesktop->GetVirtualHeight()) : 1.0f;
    if (sidName == k.id)
        return out.AssignFrom(int_(m_nId));
    if (sidName == k.name)
        return out.AssignFrom(sid(m_sidName));
    if (sidName == k.cls)
        return out.AssignFrom(str(CQString(GetClass()->m_pszName)));
    if (sidName == k.lpos)
        return out.AssignFrom(int2(m_rcRect.iLeft, m_rcRect.iTop));
    if (sidName == k.lsize)
        return out.AssignFrom(int2(m_rcRect.Width(), m_rcRect.Height()));
    if (sidName == k.fpos)
        return out.AssignFrom(FLOAT2(float(m_rcRect.iLeft) / fW, float(m_rcRect.iTop) / fH));
    if (sidName == k.fsize)
        return out.AssignFrom(FLOAT2(float(m_rcRect.Width()) / fW, float(m_rcRect.Height()) / fH));
    if (sidName == k.texture)
        return !m_strTexture.IsEmpty() && out.AssignFrom(str(m_strTexture));
    if (sidName == k.texturecoords)
        return out.AssignFrom(lrect(m_rcTextureCoords.iLeft, m_rcTextureCoords.iTop, m_rcTextureCoords.iRight,
                                    m_rcTextureCoords.iBottom));
    if (sidName == k.tiled)
        return out.AssignFrom(int_(m_bTiled ? 1 : 0));
    if (sidName == k.textkey)
        return m_pText && !m_pText->GetSourceName().IsEmpty() && out.AssignFrom(str(m_pText->GetSourceName()));
    if (sidName == k.text_color)
    {
        if (!m_pText)
            return false;
        const ColorA kColor = GetTextColor();
        return out.AssignFrom(colora(kColor.r, kColor.g, kColor.b, kColor.a));
    }
    if (sidName == k.font)
        return out.AssignFrom(font(GetFont()));
    if (sidName == k.backcolor)
        return out.AssignFrom(colora(m_kBackColor.r, m_kBackColor.g, m_kBackColor.b, m_kBackColor.a));
    if (sidName == k.look)
    {
        if (CLook* pLook = GetLookTemplate())
            return out.AssignFrom(str(pLook->m_strName));
    }
    return CQWnd::GetVar(sidName, out);
}

bool CQWndUI::SetVar(CQSID sidName, const CQVariant& in)
{
    const TWidgetKeys& k = Keys();
    CQUIDesktop* pDesktop = m_pDesktop;
    const int32_t iW = pDesktop ? pDesktop->GetVirtualWidth() : 0;
    const int32_t iH = pDesktop ? pDesktop->GetVirtualHeight() : 0;
    if (sidName == k.id || sidName == k.cls)
        return false;
    if (sidName == k.name)
    {
        sid value;
        if (!value.AssignFrom(in))
            return false;
        m_sidName = value.m_Sid;
        return true;
    }
    if (sidName == k.lpos || sidName == k.lsize)
    {
        int2 value;
        if (!value.AssignFrom(in))
            return false;
        const int32_t* v = value.m_aiValues;
        if (sidName == k.lpos)
            SetRect(v[0], v[1], v[0] + m_rcRect.Width(), v[1] + m_rcRect.Height(), false);
        else
            SetRect(m_rcRect.iLeft, m_rcRect.iTop, m_rcRect.iLeft + v[0], m_rcRect.iTop + v[1], false);
        return true;
    }
    if (sidName == k.fpos || sidName == k.fsize)
    {
        FLOAT2 value;
        if (!value.AssignFrom(in))
            return false;
        // Truncated, as pixel positions are; a value far outside the desktop saturates.
        auto Scale = [](float f, int32_t iSize) {
            const double d = double(f) * double(iSize);
            return std::isfinite(d) ? int32_t(std::clamp(d, -1e9, 1e9)) : 0;
        };
        const int32_t iA = Scale(value.m_afValues[0], iW);
        const int32_t iB = Scale(value.m_afValues[1], iH);
        if (sidName == k.fpos)
            SetRect(iA, iB, iA + m_rcRect.Width(), iB + m_rcRect.Height(), false);
        else
            SetRect(m_rcRect.iLeft, m_rcRect.iTop, m_rcRect.iLeft + iA, m_rcRect.iTop + iB, false);
        return true;
    }
    if (sidName == k.texture)
    {
        str value;
        if (!value.AssignFrom(in))
            return false;
        SetTexture(value.m_Text, m_rcTextureCoords.iLeft, m_rcTextureCoords.iTop, m_rcTextureCoords.iRight,
                   m_rcTextureCoords.iBottom);
        return true;
    }
    if (sidName == k.texturecoords)
    {
        lrect value;
        if (!value.AssignFrom(in) && !value.Parse(in.GetString()))
            return false;
        const int32_t* v = value.m_aiValues;
        SetTexture(m_strTexture, v[0], v[1], v[2], v[3]);
        return true;
    }
    if (sidName == k.tiled)
    {
        int_ value;
        if (!value.AssignFrom(in))
            return false;
        m_bTiled = value.m_iValue != 0;
        return true;
    }
    if (sidName == k.textkey)
    {
        str value;
        if (!value.AssignFrom(in))
            return false;
        SetTextKey(value.m_Text.GetText());
        return true;
    }
    if (sidName == k.text_color || sidName == k.backcolor)
    {
        colora value;
        if (!value.AssignFrom(in))
            return false;
        const float* v = value.m_afValues;
        if (sidName == k.text_color)
            SetTextColor(ColorA(v[0], v[1], v[2], v[3]));
        else
            SetBackColor(ColorA(v[0], v[1], v[2], v[3]));
        return true;
    }
    if (sidName == k.font)
    {
        font value;
        if (!value.AssignFrom(in))
            return false;
        SetFont(value.m_pFont);
        return true;
    }
    if (sidName == k.look)
    {
        str value;
        if (!value.AssignFrom(in))
            return false;
        const int iLook = FindLookTemplate(value.m_Text.GetText());
        if (iLook < 0)
            return false;
        m_nLook = iLook;
        return true;
    }
    return CQWnd::SetVar(sidName, in);
}

bool CQWndUI::LoadVars(CQVarObject& source)
{
    const TWidgetKeys& k = Keys();
    EnsureDraw();
    if (!CQWnd::LoadVars(source))
        return false;
    int aiRect[4];
    if (ReadRect(source, k.pos, aiRect))
        m_rcRect = {aiRect[0], aiRect[1], aiRect[2], aiRect[3]};
    const int32_t iOldId = m_nId;
    int iId = 0;
    if (source.GetInt(k.id, iId))
        m_nId = iId;
    if (iOldId == 0 && m_nId != 0 && m_pDesktop)
        m_pDesktop->RegisterWindow(this);

    str texture;
    if (source.GetVar(k.texture, texture))
        m_strTexture = texture.m_Text;
    if (ReadRect(source, k.texturecoords, aiRect))
        m_rcTextureCoords = {aiRect[0], aiRect[1], aiRect[2], aiRect[3]};
    bool bFlag = false;
    if (GetVarBool(source, bFlag, k.tiled))
        m_bTiled = bFlag;
    if (GetVarBool(source, bFlag, k.visible))
        m_bShown = bFlag;
    if (!m_strTexture.IsEmpty())
        CreateTextureObject();

    str textkey;
    if (source.GetVar(k.textkey, textkey) && !textkey.m_Text.IsEmpty())
        SetTextKey(textkey.m_Text.GetText());
    float afColor[4];
    if (source.GetColorA(k.text_color, afColor))
        SetTextColor(ColorA(afColor[0], afColor[1], afColor[2], afColor[3]));
    uint8_t uHorizontal = 0, uVertical = 0;
    const bool bHorizontal = GetVarChar(source, uHorizontal, k.horz_align);
    const bool bVertical = GetVarChar(source, uVertical, k.vert_align);
    if (bHorizontal || bVertical)
        SetAlign(uHorizontal, uVertical);
    font kFont;
    if (source.GetVar(k.font, kFont) && kFont.m_pFont)
        SetFont(kFont.m_pFont);
    if (source.GetColorA(k.backcolor, afColor))
        m_kBackColor = ColorA(afColor[0], afColor[1], afColor[2], afColor[3]);
    str look;
    if (source.GetVar(k.look, look))
        m_nLook = FindLookTemplate(look.m_Text.GetText());

    if (CQVarObjectPtr spChildren = source.GetChild(k.children, false))
        LoadChildren(*spChildren);
    return true;
}

void CQWndUI::LoadChildren(CQVarObject& children)
{
    // Nesting deeper than any layout is refused, so data cannot exhaust the stack.
    static int s_iDepth = 0;
    if (s_iDepth >= MAX_CHILD_DEPTH)
        return;
    struct TDepth
    {
        TDepth() { ++s_iDepth; }
        ~TDepth() { --s_iDepth; }
    } kDepth;
    const TWidgetKeys& k = Keys();
    CQVarIterator* pChain = nullptr;
    children.CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidKey = pChain->GetName();
        CQVarObjectPtr spEntry = pChain->GetVarObject();
        CQVarIterator::NextVisible(pChain);
        if (!spEntry)
            continue;
        CQSID sidClass;
        if (!spEntry->GetSID(k.Cls, sidClass, true) && !spEntry->GetSID(k.cls, sidClass, true))
            continue;
        // Only widget classes are made: data never constructs other objects.
        const TClassRecord* pRecord = FindClassById(sidClass);
        if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CQWndUI::s_ClassRecord))
            continue;
        CQObject* pObject = pRecord->m_pfnFactory();
        CQWndUI* pChild = DynamicCast(pObject);
        if (!pChild)
        {
            delete pObject;
            continue;
        }
        if (!sidKey.IsNumeric())
            pChild->m_sidName = sidKey;
        pChild->SetParent(this);
        pChild->LoadVars(*spEntry);
    }
}

bool CQWndUI::SaveVars(CQVarObject& target)
{
    const TWidgetKeys& k = Keys();
    if (!CQWnd::SaveVars(target))
        return false;
    target.SetVar(k.pos, lrect(m_rcRect.iLeft, m_rcRect.iTop, m_rcRect.iRight, m_rcRect.iBottom));
    target.SetVar(k.id, int_(m_nId));
    if (!m_strTexture.IsEmpty())
        SetVarString(m_strTexture, target, k.texture);
    if (!(m_rcTextureCoords == TRect{0, 0, -1, -1}))
        SetVarRect({m_rcTextureCoords.iLeft, m_rcTextureCoords.iTop, m_rcTextureCoords.iRight,
                    m_rcTextureCoords.iBottom},
                   target, k.texturecoords);
    if (m_bTiled)
        SetVarChar(1, target, k.tiled);
    if (m_pText)
    {
        SetVarString(m_pText->GetSourceName(), target, k.textkey);
        const float* pf = m_pText->GetColor();
        const ColorA kColor(pf[0], pf[1], pf[2], pf[3]);
        if (!IsOpaqueWhite(kColor))
            SetVarColorA(pf, target, k.text_color);
        SetVarChar(uint8_t(GetHorzAlign()), target, k.horz_align);
        SetVarChar(uint8_t(GetVertAlign()), target, k.vert_align);
    }
    if (m_pFont)
        target.SetVar(k.font, font(m_pFont));
    if (PackedARGB(m_kBackColor) != 0)
    {
        const float af[4] = {m_kBackColor.r, m_kBackColor.g, m_kBackColor.b, m_kBackColor.a};
        SetVarColorA(af, target, k.backcolor);
    }
    if (CLook* pLook = GetLookTemplate())
        if (!pLook->m_strName.IsEmpty())
            SetVarString(pLook->m_strName, target, k.look);
    SaveChildren(target);
    return true;
}

void CQWndUI::SaveChildren(CQVarObject& target)
{
    const TWidgetKeys& k = Keys();
    bool bAny = false;
    for (CQWndUI* pChild : m_kChildren)
        bAny |= !CQUIDesktop::IsGeneratedId(pChild->m_nId);
    if (!bAny)
        return;
    CQVarObjectPtr spChildren = target.GetChild(k.children, true);
    if (!spChildren)
        return;
    for (CQWndUI* pChild : m_kChildren)
    {
        if (CQUIDesktop::IsGeneratedId(pChild->m_nId))
            continue;
        const CQSID sidKey = pChild->m_sidName.IsNull() ? CQSID::FromNumber(pChild->m_nId) : pChild->m_sidName;
        CQVarObjectPtr spEntry = spChildren->GetChild(sidKey, true);
        if (!spEntry)
            continue;
        SetVarString(CQString(pChild->GetClass()->m_pszName), *spEntry, k.cls);
        pChild->SaveVars(*spEntry);
    }
}

static const CQEventCategoryRegistrar s_WidgetEventRegistrar(s_WidgetCategory);

QCLASS_REGISTER(CQWndUI, CQWnd)
QCLASS_REGISTER_ABSTRACT(CQWndUI::CDraw, CQObject)
QCLASS_REGISTER(CQWndUI::CLook, CQObject)
