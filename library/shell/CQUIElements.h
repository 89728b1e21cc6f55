#pragma once
// What the scripted interface does with its elements. The element classes
// (uipanel, uiwnd) are the scripting toolkit's, which builds on the shell:
// it installs these operations at start-up (CQUI::SetElements). Without
// them the interface builds no element tree.
#include <cstdint>
#include <vector>

#include "library/shell/CQInput.h"
#include "library/shell/CQUI.h"

struct TClassRecord;

class CQUI::Elements
{
public:
    // An element's rectangle in virtual units.
    struct TRect
    {
        float fLeft = 0.0f, fTop = 0.0f, fRight = 0.0f, fBottom = 0.0f;
    };

    virtual ~Elements() = default;

    // A new window of the class "uiwnd"; null when there is none.
    virtual uiwnd* NewWindow() = 0;
    // A new element of the class; null when it is not an element class or
    // has no factory.
    virtual uipanel* NewElement(const TClassRecord* pRecord) = 0;
    virtual void Delete(uipanel* pElement) = 0;
    // The window as an element; the element as a window (null when it is
    // not one).
    virtual uipanel* Panel(uiwnd* pWindow) = 0;
    virtual uiwnd* Window(uipanel* pElement) = 0;

    // The element's operations (UIElements.h).
    virtual bool Create(uipanel* pElement, const CQSID& kName, uiwnd* pParent, lua_State* pState) = 0;
    virtual void SetInterface(uipanel* pElement, CQUI* pUI) = 0;
    virtual CQUI* GetUI(const uipanel* pElement) = 0;
    virtual void LoadLayout(uipanel* pElement) = 0;
    virtual void UpdateDependents(uipanel* pElement) = 0;
    virtual void OnLoad(uipanel* pElement) = 0;
    virtual TRect GetRect(const uipanel* pElement) = 0;
    virtual void SetRect(uipanel* pElement, const TRect& kRect) = 0;
    virtual void UpdateRect(uipanel* pElement) = 0;
    virtual bool PushLuaTable(uipanel* pElement, lua_State* pState) = 0;
    virtual void Draw(uipanel* pElement, float fValue) = 0;
    // Its effective visibility.
    virtual bool IsHidden(const uipanel* pElement) = 0;
    virtual int32_t GetEffectiveLayer(const uipanel* pElement) = 0;
    virtual bool HitTest(uipanel* pElement, float fX, float fY) = 0;
    virtual bool HandleInput(uipanel* pElement, CQInput::CEvent& kEvent) = 0;

    // The window's operations.
    virtual void AddChild(uiwnd* pWindow, uiwnd* pChild) = 0;
    virtual void AddPanel(uiwnd* pWindow, uipanel* pPanel) = 0;
    virtual void Update(uiwnd* pWindow, float fElapsed) = 0;
    virtual void OnEvent(uiwnd* pWindow, const CQSID& kId) = 0;
    virtual void FocusChanged(uiwnd* pWindow, bool bFocus) = 0;
    virtual bool CallHandler(uiwnd* pWindow, const char* pszName) = 0;

    // The window's tree as the interface draws and hit-tests it. Unless the
    // window's own visibility is hidden: the window (when it draws itself)
    // and its panels not hidden that reach into 0..fBottom go into the draw
    // list by rising layer, then its children likewise, then the window into
    // the visible list by falling layer (each after those of its layer).
    virtual void CollectVisible(uiwnd* pWindow, float fBottom, std::vector<uipanel*>& kDraw,
                                std::vector<uiwnd*>& kVisible) = 0;
};
