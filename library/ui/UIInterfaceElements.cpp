// The element operations of the scripted interface (CQUIElements.h) on
// this library's element classes, installed at start-up.
#include "library/foundation/CQObject.h"
#include "library/shell/CQUIElements.h"
#include "library/ui/UIElements.h"

namespace
{
// Keeps the list sorted by rising effective layer, provided its entries all came in through this
// function. An element goes behind those of its own layer, so insertion order decides between
// equals: a new layer 2 in a list of 1, 2, 2, 5 lands just before the 5.
void InsertByLayer(uipanel* pElement, std::vector<uipanel*>& list)
{
    const int32_t iLayer = pElement->GetEffectiveLayer();
    auto it = list.begin();
    while (it != list.end() && (*it)->GetEffectiveLayer() <= iLayer)
        ++it;
    list.insert(it, pElement);
}

// The mirror of InsertByLayer: highest layer first, yet equals still keep the order they were
// inserted in.
void InsertByLayerReverse(uiwnd* pElement, std::vector<uiwnd*>& list)
{
    const int32_t iLayer = pElement->GetEffectiveLayer();
    auto it = list.begin();
    while (it != list.end() && (*it)->GetEffectiveLayer() >= iLayer)
        ++it;
    list.insert(it, pElement);
}

class CInterfaceElements final : public CQUI::Elements
{
public:
    uiwnd* NewWindow() override
    {
        uipanel* pPanel = static_cast<uipanel*>(CreateObjectByName("uiwnd"));
        uiwnd* pWindow = Window(pPanel);
        // An object that turns out not to be a window is deleted here, as the caller only gets
        // null. With a null pPanel the delete does nothing.
        if (!pWindow)
            delete pPanel;
        return pWindow;
    }
    uipanel* NewElement(const TClassRecord* pRecord) override
    {
        static const TClassRecord* s_pPanelClass = FindClassByName("uipanel");
        // The class is checked before the factory runs, so a record without a factory, or of a
        // class that isn't a uipanel, gives null without creating an object. pRecord itself must
        // not be null.
        CQObject* pObject =
            pRecord->m_pfnFactory && IsClassDerivedFrom(pRecord, s_pPanelClass) ? pRecord->m_pfnFactory() : nullptr;
        return static_cast<uipanel*>(pObject);
    }
    void Delete(uipanel* pElement) override { delete pElement; }
    uipanel* Panel(uiwnd* pWindow) override { return pWindow; }
    uiwnd* Window(uipanel* pElement) override
    {
        // Looked up on the first call, then kept for later ones.
        static const TClassRecord* s_pWindowClass = FindClassByName("uiwnd");
        return pElement && IsClassDerivedFrom(pElement->GetClass(), s_pWindowClass) ? static_cast<uiwnd*>(pElement)
                                                                                     : nullptr;
    }

    bool Create(uipanel* pElement, const CQSID& kName, uiwnd* pParent, lua_State* pState) override
    {
        return pElement->Create(kName, pParent, pState);
    }
    void SetInterface(uipanel* pElement, CQUI* pUI) override { pElement->SetInterface(pUI); }
    CQUI* GetUI(const uipanel* pElement) override { return pElement->GetUI(); }
    void LoadLayout(uipanel* pElement) override { pElement->LoadLayout(); }
    void UpdateDependents(uipanel* pElement) override { pElement->UpdateDependents(); }
    void OnLoad(uipanel* pElement) override { pElement->OnLoad(); }
    TRect GetRect(const uipanel* pElement) override
    {
        const uipanel::TRect& r = pElement->GetRect();
        return {r.fLeft, r.fTop, r.fRight, r.fBottom};
    }
    void SetRect(uipanel* pElement, const TRect& r) override
    {
        pElement->SetRect({r.fLeft, r.fTop, r.fRight, r.fBottom});
    }
    void UpdateRect(uipanel* pElement) override { pElement->UpdateRect(); }
    bool PushLuaTable(uipanel* pElement, lua_State* pState) override { return pElement->PushLuaTable(pState); }
    void Draw(uipanel* pElement, float fValue) override { pElement->Draw(fValue); }
    bool IsHidden(const uipanel* pElement) override { return pElement->IsHidden(); }
    int32_t GetEffectiveLayer(const uipanel* pElement) override { return pElement->GetEffectiveLayer(); }
    bool HitTest(uipanel* pElement, float fX, float fY) override { return pElement->HitTest(fX, fY); }
    bool HandleInput(uipanel* pElement, CQInput::CEvent& kEvent) override { return pElement->HandleInput(kEvent); }

    void AddChild(uiwnd* pWindow, uiwnd* pChild) override { pWindow->AddChild(pChild); }
    void AddPanel(uiwnd* pWindow, uipanel* pPanel) override { pWindow->AddPanel(pPanel); }
    void Update(uiwnd* pWindow, float fElapsed) override { pWindow->Update(fElapsed); }
    void OnEvent(uiwnd* pWindow, const CQSID& kId) override { pWindow->OnEvent(kId); }
    void FocusChanged(uiwnd* pWindow, bool bFocus) override { pWindow->FocusChanged(bFocus); }
    bool CallHandler(uiwnd* pWindow, const char* pszName) override { return pWindow->CallHandler(pszName); }

    void CollectVisible(uiwnd* pWindow, float fBottom, std::vector<uipanel*>& kDraw,
                        std::vector<uiwnd*>& kVisible) override
    {
        // A hidden window ends the walk for its whole subtree: its panels and child windows reach
        // neither list.
        if (pWindow->GetVisibility() == UI_HIDDEN)
            return;
        // A window that doesn't draw itself is left out of kDraw only; it still goes into kVisible
        // below.
        if (pWindow->DrawsSelf())
            InsertByLayer(pWindow, kDraw);
        for (uipanel* pPanel : pWindow->GetPanels())
        {
            const uipanel::TRect& r = pPanel->GetRect();
            // Panels are culled vertically only, with touching edges counted as visible: for
            // fBottom 768 one from 700 to 800 stays, one from 770 to 800 is dropped.
            if (pPanel->GetVisibility() != UI_HIDDEN && r.fTop <= fBottom && r.fBottom >= 0.0f)
                InsertByLayer(pPanel, kDraw);
        }
        for (uiwnd* pChild : pWindow->GetChildren())
            CollectVisible(pChild, fBottom, kDraw, kVisible);
        // Runs after the recursion, so at equal layers child windows stand before their parent in
        // kVisible, while in kDraw a window and its panels come before the children.
        InsertByLayerReverse(pWindow, kVisible);
    }
};

CInterfaceElements s_Elements;
// The comma expression makes the call while statics are initialised; s_Elements must stay above it
// to be constructed first.
const bool s_bElementsSet = (CQUI::SetElements(&s_Elements), true);
}  // namespace
