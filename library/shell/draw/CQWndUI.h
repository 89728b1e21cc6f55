#pragma once
// The widget base of the widget toolkit: a window with a rectangle in the
// desktop's virtual units, owned children in z-order (first drawn first),
// an optional text, image or back colour, its own or inherited font, alpha
// and 2D transform, and a look template. Widgets draw only through their
// painter (CQWndUI::CDraw), which the shell makes through the draw factory.
#include <cstdint>
#include <vector>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQFontService.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQWnd.h"

class CQText;
class CQTexture;
class CQUIDesktop;
class CQUITransition;

class CQWndUI : public CQWnd
{
    QCLASS_DECLARE(CQWndUI)
public:
    class CDraw;
    class CLook;

    using TChildList = std::vector<CQWndUI*>;

    // Text alignment.
    enum : int
    {
        ALIGN_LEFT = 1,
        ALIGN_RIGHT = 2,
        ALIGN_HCENTER = 3,
        ALIGN_TOP = 4,
        ALIGN_BOTTOM = 5,
        ALIGN_VCENTER = 6,
    };
    // Layout flags of the painter's text operation.
    enum : uint32_t
    {
        TEXT_CENTER = 0x1,
        TEXT_RIGHT = 0x2,
        TEXT_VCENTER = 0x4,
        TEXT_BOTTOM = 0x8,
        TEXT_SINGLE = 0x10,
    };

    // Levels of "children" a load follows.
    enum : int { MAX_CHILD_DEPTH = 64 };

    // Ids of the widget event category, numbered at start-up.
    static uint32_t ON_RECT_CHANGED, ON_TEXT_CHANGED, ON_FONT_CHANGED;

    struct TImageInfo
    {
        CQString m_strTexture;
        TRect m_rcCoords;
        ColorA m_kColor;
        bool m_bTiled;
    };

    CQWndUI();
    // Children first; then the desktop, the parent and the global pointers
    // let go of this widget.
    ~CQWndUI() override;
    CQWndUI(const CQWndUI&) = delete;
    CQWndUI& operator=(const CQWndUI&) = delete;

    // The load and save operations of the property bag.
    bool Load(CQVarObject& source) { return LoadVars(source); }
    bool Save(CQVarObject& target) { return SaveVars(target); }
    // Property bag: the widget's own keys, every other key to the list.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool LoadVars(CQVarObject& source) override;
    bool SaveVars(CQVarObject& target) override;

    // The window base's names for the first two operations.
    TRect GetWindowRect() override { return GetRect(); }
    bool OnInputEvent(CQEvent* pEvent) override { return OnEvent(pEvent); }

    virtual TRect GetRect() { return m_rcRect; }
    // False (consumed) for mouse events, true for the rest.
    virtual bool OnEvent(CQEvent* pEvent);
    // An id of 0 under a parent takes the desktop's next generated id.
    virtual bool Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId);
    virtual bool ChildrenReady();
    virtual void EnsureDraw();
    virtual void SetRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bMoveChildren);
    virtual void SetShown(bool bShown) { m_bShown = bShown; }
    virtual bool IsShown() { return m_bShown; }
    virtual void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    virtual bool IsEnabled() { return m_bEnabled; }
    // A copy of the 16 floats (row vectors), or none.
    virtual void SetTransform(const float* pfMatrix);
    virtual void SetAlpha(float fAlpha) { m_fAlpha = fAlpha; }
    // Own, else the parent's, else null.
    virtual const float* GetTransform();
    // Own when above -1, else the parent's, else 1.
    virtual float GetAlpha();
    // The widget never deletes a transition; the desktop does.
    virtual bool SetTransition(CQUITransition* pTransition);
    virtual CQUITransition* GetTransition() { return m_pTransition; }
    // Drops the reference to a finished transition (its desktop deletes it).
    void ForgetTransition() { m_pTransition = nullptr; }
    virtual void SuspendInput();
    virtual void ResumeInput();
    virtual void OnFocus(bool bGained, CQWndUI* pOther);
    virtual CQWndUI* FindChild(const CQSID& sidName, bool bRecursive);
    virtual CQWndUI* WidgetAt(int32_t iX, int32_t iY);
    virtual void SetParent(CQWndUI* pParent);
    virtual void SetDesktop(CQUIDesktop* pDesktop);
    virtual void BringToFront();
    virtual void SendToBack();
    // Own, else the parent's, else the font cache's default.
    virtual CQFont* GetFont();
    virtual void SetFont(CQFont* pFont);
    virtual void SetTextKey(const char* pszName);
    virtual void SetText(const CQStringW& strText);
    // Takes ownership.
    virtual void SetTextObject(CQText* pText);
    virtual CQText* GetTextObject() { return m_pText; }
    virtual CQStringW GetText();
    virtual CQString GetTextKey();
    virtual int GetHorzAlign();
    virtual int GetVertAlign();
    virtual void SetAlign(int iHorizontal, int iVertical);
    virtual ColorA GetTextColor();
    virtual void SetTextColor(const ColorA& kColor);
    virtual ColorA GetBackColor();
    virtual void SetBackColor(const ColorA& kColor) { m_kBackColor = kColor; }
    // Takes ownership of the texture.
    virtual void SetTextureObject(CQTexture* pTexture, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom);
    virtual void SetTexture(const CQString& strName, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom);
    virtual TRect GetTextureCoords() { return m_rcTextureCoords; }
    virtual CQString GetTextureName() { return m_strTexture; }
    virtual void SetImageColor(const ColorA& kColor) { m_kImageColor = kColor; }
    virtual ColorA GetImageColor();
    virtual TImageInfo GetImageInfo();
    virtual void Render(float fTime);
    virtual CLook* GetLookTemplate();
    virtual void PrepareText();
    virtual void BeginDraw(float fTime);
    virtual void DrawText(float fTime);
    virtual void EndDraw(float fTime);

    // Mouse capture: the holder's desktop takes mouse events first.
    static void SetMouseCapture(CQWndUI* pWidget);
    // Only null or an edit widget (a class derived from "CQEditUI") takes the
    // focus; for others nothing changes.
    static void SetKeyboardFocus(CQWndUI* pWidget);

    int32_t GetId() const { return m_nId; }
    const CQSID& GetName() const { return m_sidName; }
    void SetName(const CQSID& sidName) { m_sidName = sidName; }
    CQWndUI* GetParent() const { return m_pParent; }
    const TChildList& GetChildren() const { return m_kChildren; }
    CQUIDesktop* GetDesktop() const { return m_pDesktop; }
    CDraw* GetDraw() const { return m_pDraw; }
    CQTexture* GetTextureObject() const { return m_pTexture; }
    bool IsTiled() const { return m_bTiled; }
    int32_t GetLookIndex() const { return m_nLook; }
    // The painter's colour for images drawn without one.
    ColorA GetDrawColor() { return GetImageColor(); }

    int32_t m_nId = 0;
    CQSID m_sidName;
    int32_t m_nLook = -1;

protected:
    // The fonts a text object of this widget measures with.
    class CFontSet : public CQFontSet
    {
    public:
        CQFont* GetFont(bool bBold, bool bItalic) override;
        bool IsBold() const override { return m_pFont && m_pFont->IsBold(); }
        bool IsItalic() const override { return false; }
        CQFont* m_pFont = nullptr;
    };

    // Draws the text object's text or runs in the rectangle.
    void LayoutText(uint32_t uFlags);
    void RemoveChild(CQWndUI* pChild);
    void LoadChildren(CQVarObject& children);
    void SaveChildren(CQVarObject& target);
    bool CreateTextureObject();

    TRect m_rcRect;
    CQWndUI* m_pParent = nullptr;
    TChildList m_kChildren;
    CQUIDesktop* m_pDesktop = nullptr;
    CQText* m_pText = nullptr;
    CQFont* m_pFont = nullptr;
    CQString m_strTexture;
    TRect m_rcTextureCoords{0, 0, -1, -1};
    ColorA m_kImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_bTiled = false;
    CQTexture* m_pTexture = nullptr;
    ColorA m_kBackColor{0.0f, 0.0f, 0.0f, 0.0f};
    float* m_pfTransform = nullptr;
    CQUITransition* m_pTransition = nullptr;
    bool m_bShown = true;
    bool m_bEnabled = true;
    CDraw* m_pDraw = nullptr;
    float m_fAlpha = -1.0f;
    CFontSet m_kFontSet;
};

// The painter of one widget, told its owner. Coordinates are the desktop's
// virtual units.
class CQWndUI::CDraw : public CQObject
{
    QCLASS_DECLARE(CQWndUI::CDraw)
public:
    CDraw() = default;
    ~CDraw() override = default;

    virtual bool Begin() = 0;
    virtual void End() = 0;
    // The caller deletes the texture.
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

// A look template: a named set of textures and colours widgets refer to by
// index. Loaded from one row of a look table.
class CQWndUI::CLook : public CQObject
{
    QCLASS_DECLARE(CQWndUI::CLook)
public:
    CLook() = default;
    ~CLook() override = default;

    // Reads the name from "id".
    virtual bool Load(CQVarObject& row);

    CQString m_strName;
};

// The program's look templates in load order, owned.
extern std::vector<CQWndUI::CLook*> g_vLookTemplates;
// Index of the first template of exactly that name, or -1.
int FindLookTemplate(const char* pszName);
// Deletes every template, last first.
void ClearWidgetTemplates();

// Makes the painter a widget draws with; installed by the application.
using TWidgetDrawFactory = CQObject* (*)();
void SetWidgetDrawFactory(TWidgetDrawFactory pfnFactory);
TWidgetDrawFactory GetWidgetDrawFactory();

// The three widgets the desktop tracks, shared by every desktop.
extern CQWndUI* g_pHoverWnd;
extern CQWndUI* g_pCaptureWnd;
extern CQWndUI* g_pFocusWnd;
