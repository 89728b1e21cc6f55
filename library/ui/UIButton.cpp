/*
 * Implements a button that swaps an image panel and a text panel according to its state. Create
 * reads the settings from a Lua table, and OnLoad then picks the state panels out of the children
 * by name. From there HandleInput turns mouse events into SetState calls and clicks, and Click
 * informs the parent, the Lua handlers and the sound player in that order. State panels are kept
 * in m_lstStatePanels, which owns them, and just the shown ones are also in the ordinary panel
 * list. The functions at the end offer panels and text to Lua.
 */
#include "library/ui/UIButton.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include <lua.hpp>

#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQFontVariant.h"
#include "library/ui/UIText.h"

uint32_t uibtn::CLICKED = 0;

namespace
{
TEventEntry s_aButtonEvents[] = {{"CQButton::CLICKED", &uibtn::CLICKED}};
TEventCategory s_ButtonCategory = {0, 1, s_aButtonEvents};

// Both tables are indexed by state code and must keep the order NORMAL, HIGH, PUSH, DISABLE.
const char* const s_apszImageSlots[uibtn::STATE_COUNT] = {"NormalImage", "HighImage", "PushImage", "DisableImage"};
const char* const s_apszTextSlots[uibtn::STATE_COUNT] = {"NormalText", "HighText", "PushText", "DisableText"};

// ui[field] := the value on top of the stack (popped).
void ButtonSetUIField(lua_State* L, const char* pszField)
{
    lua_getglobal(L, "ui");
    if (lua_istable(L, -1))
    {
        // Works on a copy, because lua_setfield pops its value. The final pop of two then removes
        // the original and the global, whether or not "ui" was a table.
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, pszField);
    }
    lua_pop(L, 2);
}

void ButtonClearUIField(lua_State* L, const char* pszField)
{
    lua_pushnil(L);
    ButtonSetUIField(L, pszField);
}

int32_t ClickKindOf(uint32_t uId)
{
    if (uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_LBU)
        return uibtn::CLICK_LEFT;
    if (uId == CQInput::MOUSE_RBD || uId == CQInput::MOUSE_RBU)
        return uibtn::CLICK_RIGHT;
    // Callers pass button events only, so what is neither left nor right is the middle button.
    return uibtn::CLICK_MIDDLE;
}
}  // namespace

// No name means the normal state, while an unknown name gives STATE_NONE, so callers can tell a
// default from a mistake. Case is ignored.
int32_t uibtn::StateFromName(const char* pszName)
{
    if (!pszName)
        return STATE_NORMAL;
    static const char* const s_apszStates[STATE_COUNT] = {"NORMAL", "HIGH", "PUSH", "DISABLE"};
    for (int32_t i = 0; i < STATE_COUNT; ++i)
        if (strcasecmp(pszName, s_apszStates[i]) == 0)
            return i;
    return STATE_NONE;
}

uibtn::~uibtn()
{
    // The shown panels are in the panel list: out of it first, so that each
    // state panel is deleted once, here.
    for (uipanel* pPanel : m_lstStatePanels)
        std::erase(m_lstPanels, pPanel);
    m_pShownImage = m_pShownText = nullptr;
    std::fill(std::begin(m_apStateImage), std::end(m_apStateImage), nullptr);
    std::fill(std::begin(m_apStateText), std::end(m_apStateText), nullptr);
    m_bDeleting = true;
    // The deletion runs over a local list, so the member is already empty should a panel's
    // destructor reach back into the button.
    std::vector<uipanel*> panels;
    panels.swap(m_lstStatePanels);
    for (uipanel* pPanel : panels)
        delete pPanel;
}

bool uibtn::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!uiwnd::Create(kName, pParent, L))
        return false;
    // Each field is followed by an unconditional pop, so the stack is level whether or not the
    // field was there. lua_isstring also accepts numbers: str = 5 becomes the text "5". The text
    // is just stored here and reaches the panels in OnLoad.
    if (TakeTableField(L, "str") && lua_isstring(L, -1))
        m_strText = CQStringW::FromUtf8(lua_tostring(L, -1));
    lua_pop(L, 1);
    if (TakeTableField(L, "sound") && lua_isstring(L, -1))
        m_kSound = CQSID(lua_tostring(L, -1));
    lua_pop(L, 1);
    if (TakeTableField(L, "font") && lua_isstring(L, -1))
        m_strFont = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (TakeTableField(L, "click_on_mouse_down"))
        m_bClickOnMouseDown = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

// Moves a panel from the ordinary list to the button's own. It is entered once even if it serves
// several states, because the destructor deletes every entry.
void uibtn::Adopt(uipanel* pPanel)
{
    RemovePanel(pPanel);
    if (std::find(m_lstStatePanels.begin(), m_lstStatePanels.end(), pPanel) == m_lstStatePanels.end())
        m_lstStatePanels.push_back(pPanel);
}

void uibtn::OnLoad()
{
    // Iterates over a copy, since Adopt removes panels from m_lstPanels during the loop.
    const std::vector<uipanel*> panels = m_lstPanels;
    for (uipanel* pPanel : panels)
    {
        int32_t iImage = STATE_NONE, iText = STATE_NONE;
        for (int32_t i = 0; i < STATE_COUNT; ++i)
        {
            if (pPanel->GetName() == CQSID(s_apszImageSlots[i]))
                iImage = i;
            if (pPanel->GetName() == CQSID(s_apszTextSlots[i]))
                iText = i;
        }
        if (iImage != STATE_NONE)
        {
            uiimg* pImage = uiimg::DynamicCast(pPanel);
            // A panel with a slot name but the wrong type stays an ordinary child.
            if (!pImage)
                continue;
            m_apStateImage[iImage] = pImage;
        }
        else if (iText != STATE_NONE)
        {
            uitext* pText = uitext::DynamicCast(pPanel);
            if (!pText)
                continue;
            m_apStateText[iText] = pText;
            if (!m_strFont.IsEmpty())
            {
                font value;
                if (value.Parse(m_strFont) && value.m_pFont)
                    pText->SetFont(value.m_pFont);
            }
        }
        else
        {
            continue;
        }
        // Panels of states not shown are out of the panel list by the time uiwnd::OnLoad runs, so
        // they are loaded here.
        pPanel->OnLoad();
        Adopt(pPanel);
    }
    SetStr(m_strText);
    SetState(STATE_NORMAL);
    uiwnd::OnLoad();
}

void uibtn::SetStr(const CQStringW& text)
{
    // Kept as well as passed on, so that a text panel attached later can be given the same string.
    m_strText = text;
    for (uitext* pText : m_apStateText)
        if (pText)
            pText->SetStr(text);
}

uitext* uibtn::GetStateText(int32_t iState) const
{
    if (iState < 0 || iState >= STATE_COUNT)
        return nullptr;
    // A state without its own panel borrows the normal one. Codes out of range, STATE_NONE among
    // them, give null, which ShowStatePanels uses to show nothing.
    return m_apStateText[iState] ? m_apStateText[iState] : m_apStateText[STATE_NORMAL];
}

uiimg* uibtn::GetStateImage(int32_t iState) const
{
    if (iState < 0 || iState >= STATE_COUNT)
        return nullptr;
    return m_apStateImage[iState] ? m_apStateImage[iState] : m_apStateImage[STATE_NORMAL];
}

void uibtn::ShowStatePanels(int32_t iState)
{
    // The old panels leave before the new ones enter, so a panel shared by two states is not
    // listed twice.
    if (m_pShownImage)
        RemovePanel(m_pShownImage);
    if (m_pShownText)
        RemovePanel(m_pShownText);
    m_pShownImage = GetStateImage(iState);
    m_pShownText = GetStateText(iState);
    if (m_pShownImage)
        AddPanel(m_pShownImage);
    if (m_pShownText)
        AddPanel(m_pShownText);
}

void uibtn::SetState(int32_t iState)
{
    // An unchanged state does no work, so code that replaces a panel must reset m_iState first to
    // make the change visible.
    if (iState == m_iState)
        return;
    m_iState = iState;
    ShowStatePanels(iState);
}

// Accepts only a panel that is already a child of this button. A panel it replaces in the slot
// stays in m_lstStatePanels and lives until the button is destroyed.
bool uibtn::SetTextPanel(uitext* pText, int32_t iState)
{
    if (!pText || pText->GetParent() != this || iState < 0 || iState >= STATE_COUNT)
        return false;
    pText->SetStr(m_strText);
    m_apStateText[iState] = pText;
    Adopt(pText);
    // Takes the old panels off and forgets the state, as SetState would otherwise return early if
    // the button was already normal.
    ShowStatePanels(STATE_NONE);
    m_iState = STATE_NONE;
    SetState(STATE_NORMAL);
    return true;
}

bool uibtn::SetImagePanel(uiimg* pImage, int32_t iState)
{
    if (!pImage || pImage->GetParent() != this || iState < 0 || iState >= STATE_COUNT)
        return false;
    m_apStateImage[iState] = pImage;
    Adopt(pImage);
    // The same forced refresh as in SetTextPanel; the button ends up in the normal state.
    ShowStatePanels(STATE_NONE);
    m_iState = STATE_NONE;
    SetState(STATE_NORMAL);
    return true;
}

void uibtn::LoadLayout()
{
    uiwnd::LoadLayout();
    // The shown panels were laid out with the panel list; a second layout
    // would find their anchors taken.
    for (int32_t i = 0; i < STATE_COUNT; ++i)
        for (uipanel* pPanel : {static_cast<uipanel*>(m_apStateImage[i]), static_cast<uipanel*>(m_apStateText[i])})
            if (pPanel && std::find(m_lstPanels.begin(), m_lstPanels.end(), pPanel) == m_lstPanels.end())
                pPanel->LoadLayout();
}

bool uibtn::HandleInput(CQInput::CEvent& kEvent)
{
    if (m_iVisibility == UI_HIDDEN)
        return true;
    const uint32_t uId = kEvent.GetId();
    if (uId == CQInput::MOUSE_ENTER)
    {
        // A held button keeps its pushed look while the pointer leaves and comes back.
        SetState(m_bPressed ? STATE_PUSH : STATE_HIGH);
        return uiwnd::HandleInput(kEvent);
    }
    if (uId == CQInput::MOUSE_LEAVE)
    {
        SetState(m_bPressed ? STATE_PUSH : STATE_NORMAL);
        return uiwnd::HandleInput(kEvent);
    }
    if (uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_RBD || uId == CQInput::MOUSE_MBD)
    {
        m_bPressed = true;
        if (m_bClickOnMouseDown)
        {
            // In this mode the click fires on the press, and the release below only resets the
            // state.
            Click(ClickKindOf(uId), kEvent.m_uFlags);
            SetState(STATE_HIGH);
        }
        else
        {
            SetState(STATE_PUSH);
        }
        // The base sees the event, but its answer is dropped: a press on the button is always
        // consumed.
        uiwnd::HandleInput(kEvent);
        return false;
    }
    if ((uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBU || uId == CQInput::MOUSE_MBU) && m_bPressed)
    {
        m_bPressed = false;
        // A release counts as a click only with the pointer still over the button. Press, slide
        // off and let go gives the normal state and no click.
        const bool bUnder = m_pUI && m_pUI->GetHover() == this;
        SetState(bUnder ? STATE_HIGH : STATE_NORMAL);
        if (!m_bClickOnMouseDown && bUnder)
            Click(ClickKindOf(uId), kEvent.m_uFlags);
        uiwnd::HandleInput(kEvent);
        return false;
    }
    return uiwnd::HandleInput(kEvent);
}

// The button's members are read again after the handlers have run, so a handler must not destroy
// the button during its own click.
void uibtn::Click(int32_t iKind, uint32_t uFlags)
{
    if (IsHidden())
        return;
    const char* pszName = iKind == CLICK_LEFT ? "OnClick" : iKind == CLICK_RIGHT ? "OnRClick" : "OnMClick";
    lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
    if (L)
    {
        // Set before the parent's event, so script code run from OnChildEvent can already read
        // ui.argMods.
        PushModifiers(L, uFlags);
        ButtonSetUIField(L, "argMods");
    }
    if (m_pParent)
    {
        CQInput::CEvent kClicked(&CLICKED);
        kClicked.m_uFlags = uFlags;
        m_pParent->OnChildEvent(kClicked, this);
    }
    if (L)
    {
        // Handlers may leave values behind; the stack is cut back to this height after each call.
        // The parent's handler runs first, then the button's own, then "OnClickCallback".
        const int iTop = lua_gettop(L);
        if (PushLuaTable(L))
            ButtonSetUIField(L, "argBtn");
        lua_settop(L, iTop);
        lua_pushstring(L, pszName);
        ButtonSetUIField(L, "argType");
        if (m_pParent)
            CQUI::CallElementHandler(L, m_pParent, pszName, 0, 0);
        lua_settop(L, iTop);
        CQUI::CallElementHandler(L, this, pszName, 0, 0);
        lua_settop(L, iTop);
        CQUI::CallElementHandler(L, this, "OnClickCallback", 0, 0);
        lua_settop(L, iTop);
        // The three fields are valid during the click only, and clearing them also drops the
        // reference to the button's table.
        for (const char* pszField : {"argMods", "argBtn", "argType"})
            ButtonClearUIField(L, pszField);
    }
    // Played after the handlers, and also when there is no Lua state.
    if (m_pUI && !m_kSound.IsNull())
    {
        const CQString sound = m_kSound.GetText();
        m_pUI->PlayNamedSound(sound.GetText());
    }
}

namespace
{
uibtn* ButtonArg(lua_State* L)
{
    // The result may be null, so each caller tests it before use.
    return uibtn::DynamicCast(CQUI::ElementFromLua(L, 1));
}

// The state of argument i: a missing one is NORMAL, a non-text STATE_NONE.
int32_t ButtonStateArg(lua_State* L, int i)
{
    if (lua_isnoneornil(L, i))
        return uibtn::STATE_NORMAL;
    // lua_type is used rather than lua_isstring, so a number is not taken for a state name.
    return lua_type(L, i) == LUA_TSTRING ? uibtn::StateFromName(lua_tostring(L, i)) : int32_t(uibtn::STATE_NONE);
}

int ButtonSetTextPanel(lua_State* L)
{
    uibtn* b = ButtonArg(L);
    const int32_t iState = ButtonStateArg(L, 3);
    // The panel may be null here; SetTextPanel refuses it.
    if (b && iState != uibtn::STATE_NONE)
        b->SetTextPanel(uitext::DynamicCast(CQUI::ElementFromLua(L, 2)), iState);
    return 0;
}

int ButtonSetImagePanel(lua_State* L)
{
    uibtn* b = ButtonArg(L);
    const int32_t iState = ButtonStateArg(L, 3);
    if (b && iState != uibtn::STATE_NONE)
        b->SetImagePanel(uiimg::DynamicCast(CQUI::ElementFromLua(L, 2)), iState);
    return 0;
}

int ButtonSetStr(lua_State* L)
{
    // A missing or non-text argument clears the button's text.
    if (uibtn* b = ButtonArg(L))
        b->SetStr(CQStringW::FromUtf8(lua_isstring(L, 2) ? lua_tostring(L, 2) : ""));
    return 0;
}

// Returns the number of Lua results: none for a bad button or state or when no panel is found,
// otherwise the panel's table. A state without its own panel yields the normal one.
int ButtonGetPanel(lua_State* L, bool bText)
{
    uibtn* b = ButtonArg(L);
    const int32_t iState = ButtonStateArg(L, 2);
    if (!b || iState == uibtn::STATE_NONE)
        return 0;
    uipanel* p = bText ? static_cast<uipanel*>(b->GetStateText(iState)) : b->GetStateImage(iState);
    return p && p->PushLuaTable(L) ? 1 : 0;
}
int ButtonGetTextPanel(lua_State* L) { return ButtonGetPanel(L, true); }
int ButtonGetImagePanel(lua_State* L) { return ButtonGetPanel(L, false); }

int ButtonGetStr(lua_State* L)
{
    uibtn* b = ButtonArg(L);
    // An empty text returns no value instead of "".
    if (!b || b->GetText().GetLength() == 0)
        return 0;
    lua_pushstring(L, CQString::FromUtf16(b->GetText()).GetText());
    return 1;
}

const CQEventCategoryRegistrar s_ButtonEventRegistrar(s_ButtonCategory);

const TScriptReg s_aButtonRecords[] = {
    {"ui", nullptr, "uibtn", nullptr, nullptr},
    {"ui", "SetTextPanel", "uibtn", &ButtonSetTextPanel, nullptr},
    {"ui", "SetImagePanel", "uibtn", &ButtonSetImagePanel, nullptr},
    {"ui", "SetStr", "uibtn", &ButtonSetStr, nullptr},
    {"ui", "GetTextPanel", "uibtn", &ButtonGetTextPanel, nullptr},
    {"ui", "GetImagePanel", "uibtn", &ButtonGetImagePanel, nullptr},
    {"ui", "GetStr", "uibtn", &ButtonGetStr, nullptr},
};
// Its constructor runs during static initialisation. The object must stay below s_aButtonRecords,
// as it walks that table.
struct TButtonRecordsRegistrar
{
    TButtonRecordsRegistrar()
    {
        for (const TScriptReg& record : s_aButtonRecords)
            RegisterTypeRecord(record);
    }
} s_ButtonRecordsRegistrar;
}  // namespace

QCLASS_REGISTER(uibtn, uiwnd)
