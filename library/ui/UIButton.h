#pragma once
// uibtn: the scripted button. A window that shows one of four state looks
// (NORMAL, HIGH under the pointer, PUSH while pressed, DISABLE set by
// derived classes), each an optional image and an optional text taken from
// its panels NormalImage, NormalText, HighImage, ...; a state without its
// own image or text shows NORMAL's. A press and release on the button (or
// the press alone, "click_on_mouse_down") calls OnClick, OnRClick or
// OnMClick of its parent and of itself, then OnClickCallback, and plays
// its sound from ui.sounds.
#include <cstdint>
#include <vector>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/ui/UIElements.h"

class uitext;
class uiimg;

class uibtn : public uiwnd
{
    QCLASS_DECLARE(uibtn)

public:
    enum : int32_t
    {
        STATE_NONE = -1,
        STATE_NORMAL = 0,
        STATE_HIGH = 1,
        STATE_PUSH = 2,
        STATE_DISABLE = 3,
        STATE_COUNT = 4,
    };
    enum : int32_t
    {
        CLICK_LEFT = 1,
        CLICK_RIGHT = 2,
        CLICK_MIDDLE = 3,
    };
    // The one event of the category "CQButton::CLICKED", sent to the
    // parent's OnChildEvent with the button.
    static uint32_t CLICKED;

    uibtn() { m_bMouse = true; }
    // Deletes the state panels as well as the panels still in its lists.
    ~uibtn() override;

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void LoadLayout() override;
    void OnLoad() override;
    virtual void Click(int32_t iKind, uint32_t uFlags);

    // Gives the text to every state text, each wrapped at its own width.
    void SetStr(const CQStringW& text);
    // Shows the state's image and text (NORMAL's where it has none).
    void SetState(int32_t iState);
    // The panel becomes the state's text or image; only panels of this
    // button are taken (false otherwise).
    bool SetTextPanel(uitext* pText, int32_t iState);
    bool SetImagePanel(uiimg* pImage, int32_t iState);
    // The state's own panel, else NORMAL's, else null.
    uitext* GetStateText(int32_t iState) const;
    uiimg* GetStateImage(int32_t iState) const;
    int32_t GetState() const { return m_iState; }
    bool IsPressed() const { return m_bPressed; }
    const CQStringW& GetText() const { return m_strText; }

    // "NORMAL", "HIGH", "PUSH", "DISABLE" in any case; null gives NORMAL,
    // any other text STATE_NONE.
    static int32_t StateFromName(const char* pszName);

protected:
    // Takes a state panel out of the panel list and into the button's care.
    void Adopt(uipanel* pPanel);
    void ShowStatePanels(int32_t iState);

    CQStringW m_strText;
    uiimg* m_apStateImage[STATE_COUNT] = {};
    uitext* m_apStateText[STATE_COUNT] = {};
    int32_t m_iState = STATE_NONE;
    bool m_bPressed = false;
    CQSID m_kSound;
    CQString m_strFont;
    bool m_bClickOnMouseDown = false;
    // Every panel the button has taken as a state panel, deleted with it.
    std::vector<uipanel*> m_lstStatePanels;
    uipanel* m_pShownImage = nullptr;
    uipanel* m_pShownText = nullptr;
};
