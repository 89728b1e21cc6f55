#pragma once
// The scripted interface's element base and window element. An element is
// a Lua table of the interface's scripts paired with an element object:
// a named rectangle in virtual units placed by anchors, with a layer, an
// alpha and a three-state visibility (uipanel); windows add children,
// input, the script handlers and event subscriptions (uiwnd). The
// interface (CQUI) calls these only through virtual operations and the
// inline accessors below.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQInput.h"

struct lua_State;
class CQUI;
class uiwnd;

enum : int32_t
{
    UI_ANCHOR_INVALID = 0,
    UI_ANCHOR_ALL = 1,
    UI_ANCHOR_CENTER = 2,
    UI_ANCHOR_TOPLEFT = 3,
    UI_ANCHOR_TOP = 4,
    UI_ANCHOR_TOPRIGHT = 5,
    UI_ANCHOR_LEFT = 6,
    UI_ANCHOR_RIGHT = 7,
    UI_ANCHOR_BOTTOMLEFT = 8,
    UI_ANCHOR_BOTTOM = 9,
    UI_ANCHOR_BOTTOMRIGHT = 10,
    UI_ANCHOR_COUNT = 11,
};

enum : int32_t
{
    UI_HIDDEN = 0,
    UI_SHOWN = 1,
    UI_INHERIT = 2,
};

// The anchor point of a name ("TOPLEFT"), 0 for any other.
int32_t AnchorPointFromName(const char* pszName);
const char* AnchorPointName(int32_t iPoint);
// PARENT 0, BACKGROUND 20, LOW 30, WINDOW 40, DIALOG 50, HIGH 60, TOPMOST 70;
// any other name 0.
int32_t LayerFromName(const char* pszName);

class uipanel : public CQObject
{
    QCLASS_DECLARE(uipanel)

public:
    struct TAnchor
    {
        int32_t m_iPoint = 0;
        int32_t m_iRelPoint = 0;
        uipanel* m_pRelTo = nullptr;
        float m_fX = 0.0f;
        float m_fY = 0.0f;
        bool m_bPixels = false;
    };
    struct TRect
    {
        float fLeft = 0.0f, fTop = 0.0f, fRight = 0.0f, fBottom = 0.0f;
    };

    uipanel() = default;
    // Leaves every dependents list it was entered in and drops the anchors
    // that others hold on it.
    ~uipanel() override;
    uipanel(const uipanel&) = delete;
    uipanel& operator=(const uipanel&) = delete;

    // The element's table on top of the stack; false refuses (a template).
    virtual bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState);
    // True: not consumed.
    virtual bool HandleInput(CQInput::CEvent& kEvent) { return (void)kEvent, true; }
    virtual void LoadLayout();
    virtual void UpdateDependents();
    virtual void UpdateRect();
    virtual void ClearAnchors();
    virtual void AddAnchor(int32_t iPoint, uipanel* pRelTo, int32_t iRelPoint, float fX, float fY, bool bPixels);
    virtual void Draw(float fValue) { (void)fValue; }
    virtual void SetShaderParam(const CQSID& kName, int32_t a, int32_t b, int32_t c);
    virtual void SetShaderName(const char* pszName) { m_strShader = pszName; }
    virtual void SetShader(const char* pszName);
    virtual CQString GetPath() const;
    virtual bool HitTest(float fX, float fY) { return (void)fX, (void)fY, false; }
    virtual void SetHidden(bool bHidden) { m_iVisibility = bHidden ? UI_HIDDEN : UI_SHOWN; }
    virtual void OnLoad() {}
    virtual bool PushLuaTable(lua_State* pState);

    // The point of the rectangle (INVALID: (-1, -1)), after laying the
    // element out again when its layout is older than the generation.
    void GetAnchorPoint(int32_t iPoint, float& fX, float& fY);
    // Effective visibility.
    bool IsHidden() const
    {
        const uipanel* p = this;
        while (p->m_iVisibility == UI_INHERIT && p->m_pParentPanel)
            p = p->m_pParentPanel;
        return p->m_iVisibility == UI_HIDDEN;
    }
    int32_t GetEffectiveLayer() const
    {
        return m_iLayer >= 10 || !m_pParentPanel ? m_iLayer : m_iLayer + m_pParentPanel->GetEffectiveLayer();
    }
    float GetEffectiveAlpha() const
    {
        for (const uipanel* p = this; p; p = p->m_pParentPanel)
            if (p->m_fAlpha >= 0.0f)
                return p->m_fAlpha;
        return 1.0f;
    }
    float GetWidth() const { return m_kRect.fRight > m_kRect.fLeft ? m_kRect.fRight - m_kRect.fLeft : m_kRect.fLeft - m_kRect.fRight; }
    float GetHeight() const { return m_kRect.fBottom > m_kRect.fTop ? m_kRect.fBottom - m_kRect.fTop : m_kRect.fTop - m_kRect.fBottom; }
    // The size only: (0, 0, w, h), no longer following the parent.
    void SetSize(float fWidth, float fHeight)
    {
        m_kRect = {0.0f, 0.0f, fWidth, fHeight};
        m_bFollowParent = false;
    }

    const TRect& GetRect() const { return m_kRect; }
    void SetRect(const TRect& kRect) { m_kRect = kRect; }
    uiwnd* GetParent() const { return m_pParent; }
    CQUI* GetUI() const { return m_pUI; }
    // The root's own interface (before its Create).
    void SetInterface(CQUI* pUI) { m_pUI = pUI; }
    const CQSID& GetName() const { return m_kName; }
    int32_t GetVisibility() const { return m_iVisibility; }
    void SetVisibility(int32_t iVisibility) { m_iVisibility = iVisibility; }
    int32_t GetLayer() const { return m_iLayer; }
    void SetLayer(int32_t iLayer) { m_iLayer = iLayer; }
    float GetAlpha() const { return m_fAlpha; }
    void SetAlpha(float fAlpha) { m_fAlpha = fAlpha; }
    bool GetFollowParent() const { return m_bFollowParent; }
    void SetFollowParent(bool bFollow) { m_bFollowParent = bFollow; }
    const std::vector<TAnchor>& GetAnchors() const { return m_lstAnchors; }
    // The offset of the first anchor along y (vertical) or x; 0 without one.
    float GetFirstAnchorOffset(bool bVertical) const
    {
        return m_lstAnchors.empty() ? 0.0f : bVertical ? m_lstAnchors[0].m_fY : m_lstAnchors[0].m_fX;
    }
    void SetFirstAnchorOffset(bool bVertical, float fOffset)
    {
        if (!m_lstAnchors.empty())
            (bVertical ? m_lstAnchors[0].m_fY : m_lstAnchors[0].m_fX) = fOffset;
    }
    const std::vector<uipanel*>& GetDependents() const { return m_lstDependents; }
    int32_t GetDrawHandle() const { return m_iDrawHandle; }
    const CQString& GetShaderName() const { return m_strShader; }
    bool IsScriptShow() const { return m_bScriptShow; }
    void SetScriptShow(bool bShow) { m_bScriptShow = bShow; }

protected:
    void ApplyAnchor(const TAnchor& kAnchor, bool bFirst);
    void RemoveDependent(uipanel* pElement);
    // Reads the table's "anchors" (taken) into anchors; their count.
    int ReadAnchors(lua_State* pState);

    std::vector<uipanel*> m_lstDependents;
    std::vector<TAnchor> m_lstAnchors;
    CQSID m_kName;
    CQUI* m_pUI = nullptr;
    uiwnd* m_pRoot = nullptr;
    uiwnd* m_pParent = nullptr;
    uipanel* m_pParentPanel = nullptr;   // m_pParent as a panel
    int32_t m_iLayoutStamp = 0;
    bool m_bUpdating = false;
    int32_t m_iVisibility = UI_INHERIT;
    bool m_bFollowParent = true;
    TRect m_kRect;
    int32_t m_iLayer = 0;
    float m_fAlpha = -1.0f;
    bool m_bScriptShow = false;
    int32_t m_iDrawHandle = 0;
    CQString m_strShader;
};

class uiwnd : public uipanel
{
    QCLASS_DECLARE(uiwnd)

public:
    uiwnd() { m_iLayer = 40; }
    // Deletes the children (first) and the panels, and leaves the parent.
    ~uiwnd() override;

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void LoadLayout() override;
    bool HitTest(float fX, float fY) override;
    void SetHidden(bool bHidden) override;
    void OnLoad() override;

    virtual void FocusChanged(bool bFocus) { (void)bFocus; }
    virtual void Update(float fElapsed);
    // False makes the child treat the input as consumed.
    virtual bool OnChildEvent(CQInput::CEvent& kEvent, uiwnd* pChild) { return (void)kEvent, (void)pChild, true; }
    virtual void NotifyShow();
    virtual void NotifyHide();
    virtual void OnEvent(const CQSID& kId);
    virtual uipanel* FindByPath(const CQSID& kId);
    virtual uiwnd* FindChild(const CQSID& kId);
    virtual void AddChild(uiwnd* pChild);
    virtual void AddPanel(uipanel* pPanel);
    virtual void RemovePanel(uipanel* pPanel);
    virtual uiwnd* ElementAt(float fX, float fY);
    virtual void RemoveChild(uiwnd* pChild);
    // A handler without arguments or results.
    virtual bool CallHandler(const char* pszName);

    const std::vector<uiwnd*>& GetChildren() const { return m_lstChildren; }
    const std::vector<uipanel*>& GetPanels() const { return m_lstPanels; }
    bool IsMouseEnabled() const { return m_bMouse; }
    bool IsKeyboardEnabled() const { return m_bKeyboard; }
    bool DrawsSelf() const { return m_bDrawsSelf; }
    void SetDrawsSelf(bool bDraws) { m_bDrawsSelf = bDraws; }
    bool IsDeleting() const { return m_bDeleting; }
    void SetEventSubscribed(const CQSID& kId, bool bOn) { m_mapEvents[uint16_t(kId.GetValue() & 0xFFFF)] = bOn; }
    bool IsEventSubscribed(const CQSID& kId) const
    {
        auto it = m_mapEvents.find(uint16_t(kId.GetValue() & 0xFFFF));
        return it != m_mapEvents.end() && it->second;
    }

protected:
    // The modifier fields of the held flags into a new table on the stack.
    static void PushModifiers(lua_State* pState, uint32_t uFlags);

    std::vector<uiwnd*> m_lstChildren;
    std::vector<uipanel*> m_lstPanels;
    std::unordered_map<uint16_t, bool> m_mapEvents;
    bool m_bMouse = false;
    bool m_bKeyboard = false;
    bool m_bDrawsSelf = false;
    bool m_bDeleting = false;
};

// uiback: a named rectangle that takes part in layout and draws nothing.
class uiback : public uipanel
{
    QCLASS_DECLARE(uiback)
};
