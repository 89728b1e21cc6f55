/*
 * Gives the script interface its text and image elements. Text ids are looked up in the localised
 * texts and their value markers filled from a Lua table. A text element reads its declaration,
 * hands the string to its text object for wrapping and marks the layout dirty; the next draw or
 * size query turns the runs into lines and link rectangles, which mouse input tests in order to
 * post link events. Placed runs and the hovered link are pointers into other containers, so a
 * change of text must be followed by a layout reset. The image element holds a counted texture,
 * settles its size from the declaration and draws the texture or a coloured box.
 */
#include "library/ui/UIText.h"

#include <algorithm>
#include <string>

#include <lua.hpp>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQTexts.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQFontCache.h"
#include "library/shell/draw/CQFontVariant.h"
#include "library/shell/draw/CQTexture.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/ui/UIScriptValues.h"

const char* const UI_DEFAULT_SHADER = "_Misc_InterfaceDraw";

namespace
{
// Red, green, blue and alpha of links, used when the script's GetLinkInfo cannot be called or its
// call fails.
const float s_afLinkNormal[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const float s_afLinkHover[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// "type:id" or "id".
void SplitLink(const CQStringW& param, CQString& id, CQString& type)
{
    // Only the first colon splits, so "item:12:3" gives the type "item" and the id "12:3".
    const std::string text = CQString::FromUtf16(param).GetText();
    const size_t uColon = text.find(':');
    if (uColon == std::string::npos)
    {
        id = text.c_str();
        type = "";
        return;
    }
    type = text.substr(0, uColon).c_str();
    id = text.substr(uColon + 1).c_str();
}

// Stores the value on top of the stack in the global table ui and removes it, so a caller pushes
// one value and has nothing to pop. If ui is not a table the value is simply dropped.
void SetUIGlobal(lua_State* L, const char* pszField)
{
    lua_getglobal(L, "ui");
    if (lua_istable(L, -1))
    {
        // With ui on top the value lies at -2; its copy is what lua_setfield consumes, which
        // leaves the value and the table for the common pop below.
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, pszField);
    }
    lua_pop(L, 2);
}
}  // namespace

CQFont* CUITextFonts::GetFont(bool bBold, bool bItalic)
{
    // Falls back to the base font when the cache is absent or has no such face, so the result is
    // null only when no base font is set.
    if (!m_pFont)
        return nullptr;
    if (bBold == m_pFont->IsBold() && bItalic == m_pFont->IsItalic())
        return m_pFont;
    const uint32_t uFlags = (bBold ? QFONT_STYLE_BOLD : 0u) | (bItalic ? QFONT_STYLE_BIT2 : 0u);
    CQFont* pFont = g_pFontCache ? FindCachedFont(m_pFont->GetFaceName(), m_pFont->GetSize(), uFlags) : nullptr;
    return pFont ? pFont : m_pFont;
}

//----------------------------------------------------------------------------
// ui.TEXT

CQString TextFromLua(lua_State* L, const char* pszId, int iArgs, int iFirstArg)
{
    // The id itself is the starting text, so an id without a localised text, or a call without
    // g_Texts, shows the id.
    std::string text = pszId ? pszId : "";
    if (g_Texts && pszId && *pszId)
    {
        CQStringW found;
        g_Texts->GetText(found, pszId, 0);
        const CQString utf8 = CQString::FromUtf16(found);
        if (!utf8.IsEmpty())
            text = utf8.GetText();
    }
    int iArg = iFirstArg;
    size_t uAt = 0;
    while ((uAt = text.find("[#]", uAt)) != std::string::npos)
    {
        std::string value;
        bool bHave = false;
        if (iArgs)
        {
            // Only this pushed copy is converted by lua_tostring when the item is a number; the
            // caller's table keeps its number.
            lua_rawgeti(L, iArgs, iArg);
            if (lua_isstring(L, -1))
            {
                value = lua_tostring(L, -1);
                bHave = true;
            }
            else if (lua_isboolean(L, -1))
            {
                value = lua_toboolean(L, -1) ? "true" : "false";
                bHave = true;
            }
            lua_pop(L, 1);
        }
        if (!bHave)
            break;   // more markers than values: the rest stay as they are
        // Three is the length of "[#]". The search resumes behind the inserted value, so a marker
        // inside a value is not filled in turn: "[#] of [#]" with the values "[#]" and 5 becomes
        // "[#] of 5".
        text.replace(uAt, 3, value);
        uAt += value.size();
        ++iArg;
    }
    return CQString(text.c_str());
}

// A table carries the id as item 1 and the marker values from item 2 on. Any other argument is
// taken as the id alone, with no values, so its markers stay in the text; nil gives an empty
// string.
int ScriptUIText(lua_State* L)
{
    CQString result;
    if (lua_istable(L, 1))
    {
        lua_rawgeti(L, 1, 1);
        // The id is copied before the pop, because Lua guarantees the pointer only while the
        // string is on the stack.
        const std::string id = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        result = TextFromLua(L, id.c_str(), 1, 2);
    }
    else
    {
        const char* psz = lua_tostring(L, 1);
        result = TextFromLua(L, psz ? psz : "", 0, 1);
    }
    lua_pushstring(L, result.GetText());
    return 1;
}

//----------------------------------------------------------------------------
// uitext

uitext::uitext()
{
    // Without a font cache the font stays null, and GetLineHeight then reports 0.
    m_kFonts.m_pFont = g_pFontCache ? g_pFontCache->GetDefaultFont() : nullptr;
    m_kTextObj.SetFonts(&m_kFonts);
}

// Expects the declaration table on top of the Lua stack. TakeTableField leaves one value there
// whether or not the test beside it passes, so each read is followed by an unconditional pop;
// leaving one out would shift the table away from the top for the reads after it.
bool uitext::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!uipanel::Create(kName, pParent, L))
        return false;
    float afColor[4];
    if (TakeTableField(L, "color") && ReadColorFromLua(L, -1, afColor))
        m_kTextObj.SetColor(afColor[0], afColor[1], afColor[2], afColor[3]);
    lua_pop(L, 1);
    if (TakeTableField(L, "font") && lua_isstring(L, -1))
    {
        font value;
        // A font that does not parse, or parses without a font object, leaves the default from the
        // constructor.
        if (value.Parse(CQString(lua_tostring(L, -1))) && value.m_pFont)
            m_kFonts.m_pFont = value.m_pFont;
    }
    lua_pop(L, 1);
    if (TakeTableField(L, "valign") && lua_isstring(L, -1))
    {
        const std::string v = lua_tostring(L, -1);
        // An unknown word centres the text, while a missing field keeps the member's current
        // value.
        m_iVAlign = v == "TOP" ? UI_ALIGN_TOP : v == "BOTTOM" ? UI_ALIGN_BOTTOM : UI_ALIGN_VCENTER;
    }
    lua_pop(L, 1);
    if (TakeTableField(L, "halign") && lua_isstring(L, -1))
    {
        const std::string v = lua_tostring(L, -1);
        m_iHAlign = v == "LEFT" ? UI_ALIGN_LEFT : v == "RIGHT" ? UI_ALIGN_RIGHT : UI_ALIGN_CENTER;
    }
    lua_pop(L, 1);
    if (TakeTableField(L, "str") && lua_isstring(L, -1))
        m_strSource = CQStringW::FromUtf8(lua_tostring(L, -1));
    lua_pop(L, 1);
    const bool bTakeSize = TakeTableField(L, "take_str_size") && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (TakeTableField(L, "auto_adjust_height"))
        m_bAutoAdjustHeight = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (TakeTableField(L, "shadow_ofs"))
        ReadIntsFromLua(L, -1, m_aiShadowOfs, 2);
    lua_pop(L, 1);
    if (TakeTableField(L, "wordbrake"))
        m_bWordBreak = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);

    const bool bEmpty = m_strSource.GetLength() == 0;
    if (bTakeSize && !bEmpty)
    {
        // Measured as one unwrapped line in the font chosen above, so the font must be read before
        // this; the height taken is that of a single line.
        const int32_t iWidth = CQText::MeasureWidth(&m_kFonts, m_kFonts.IsBold(), m_kFonts.IsItalic(),
                                                    m_strSource.GetText(), m_strSource.GetLength());
        SetSize(float(iWidth), float(GetLineHeight()));
    }
    else if (m_bFollowParent && pParent)
    {
        // The parent's rectangle is taken before SetStr, which needs the element's width for
        // wrapping.
        m_kRect = pParent->GetRect();
    }
    // Comes last because the text object receives the width, font and colour settled above.
    SetStr(m_strSource);
    return true;
}

// Every line has the height of the base font, whatever styles its runs use.
int32_t uitext::GetLineHeight() const
{
    return m_kFonts.m_pFont ? m_kFonts.m_pFont->GetHeight() : 0;
}

// The placed runs point to the text object's runs and the hover pointer points into m_kLinks, so
// all of them are dropped together whenever the text changes. The new layout is built only when it
// is next needed.
void uitext::ResetLayout()
{
    m_kLines.clear();
    m_kLinks.clear();
    m_bLayoutDirty = true;
    m_pHoverLink = nullptr;
}

void uitext::SetStr(const CQStringW& text)
{
    // The width is rounded to the nearest unit, so 199.6 wraps at 200.
    m_kTextObj.SetText(text, int(GetWidth() + 0.5f));
    ResetLayout();
}

void uitext::AddStr(const CQStringW& text)
{
    m_kTextObj.AppendText(text, int(GetWidth() + 0.5f));
    ResetLayout();
}

// Works in two passes: the runs are first placed relative to the start of their line, then the
// finished line widths and line count give the position of each link on the element. It runs from
// Draw, GetStrHeight and GetStrWidth when the layout is dirty.
void uitext::BuildLayout()
{
    m_kLines.clear();
    m_kLinks.clear();
    m_pHoverLink = nullptr;
    TLine line;
    float fX = 0.0f;
    for (const TextRun& run : m_kTextObj.GetRuns())
    {
        // A break run ends the line and is not placed itself; two breaks in a row leave an empty
        // line between them.
        if (run.m_bLineBreak)
        {
            m_kLines.push_back(line);
            line = TLine();
            fX = 0.0f;
            continue;
        }
        // A tab position is absolute from the line start, not an advance, so it may also move
        // back; the line width therefore keeps the largest right end reached.
        if (run.m_iTabPos > 0)
            fX = float(run.m_iTabPos);
        // The colour is copied into the placed run, so that link colours can change without
        // touching the text object's runs.
        TRun placed{&run, fX, {run.m_afColor[0], run.m_afColor[1], run.m_afColor[2], run.m_afColor[3]}, -1};
        if (run.m_strLink.GetLength() > 0)
        {
            TLink link;
            link.m_strParam = run.m_strLink;
            SplitLink(run.m_strLink, link.m_strId, link.m_strType);
            m_kLinks.push_back(link);
            // An index rather than a pointer, since a later push_back may move the links. Each
            // linked run gets its own entry, so a link broken into two runs has two rectangles
            // that are hovered separately.
            placed.m_iLink = int(m_kLinks.size() - 1);
        }
        fX += float(run.m_iWidth);
        line.m_fWidth = std::max(line.m_fWidth, fX);
        line.m_kRuns.push_back(placed);
    }
    // Keeps at least one line, so a text without runs still measures one line high, while a break
    // at the very end adds no empty line.
    if (!line.m_kRuns.empty() || m_kLines.empty())
        m_kLines.push_back(line);
    // Link rectangles where Draw places the runs, clipped to the element.
    const float fLineHeight = float(GetLineHeight());
    const float fHeight = GetHeight(), fWidth = GetWidth();
    // When centred, three lines of 20 in an element 100 high start (100 - 60) / 2 = 20 below its
    // top. A text taller than the element would start above it and is held at the top edge
    // instead.
    const float fTextHeight = float(m_kLines.size()) * fLineHeight;
    float fTop = m_kRect.fTop;
    if (m_iVAlign == UI_ALIGN_BOTTOM)
        fTop = m_kRect.fBottom - fLineHeight;
    else if (m_iVAlign == UI_ALIGN_VCENTER)
        fTop = std::max(m_kRect.fTop, m_kRect.fTop + (fHeight - fTextHeight) / 2.0f);
    // Added after the alignment and its limit, so the offset can move lines beyond the element's
    // edges.
    fTop += float(m_iStrOffset);
    for (const TLine& l : m_kLines)
    {
        float fLeft = m_kRect.fLeft;
        if (m_iHAlign == UI_ALIGN_RIGHT)
            fLeft = m_kRect.fRight - l.m_fWidth;
        else if (m_iHAlign == UI_ALIGN_CENTER)
            fLeft = m_kRect.fLeft + (fWidth - l.m_fWidth) / 2.0f;
        // A right-aligned or centred line wider than the element starts at the left edge instead
        // of to the left of it.
        fLeft = std::max(fLeft, m_kRect.fLeft);
        for (const TRun& r : l.m_kRuns)
            if (r.m_iLink >= 0)
            {
                // A run wholly outside the element ends up with its right or bottom edge before
                // the opposite one; LinkAt can never match such a rectangle.
                uipanel::TRect& rc = m_kLinks[r.m_iLink].m_kRect;
                rc.fLeft = std::max(m_kRect.fLeft, fLeft + r.m_fX);
                rc.fRight = std::min(m_kRect.fRight, fLeft + r.m_fX + float(r.m_pRun->m_iWidth));
                rc.fTop = std::max(m_kRect.fTop, fTop);
                rc.fBottom = std::min(m_kRect.fBottom, fTop + fLineHeight);
            }
        fTop += fLineHeight;
    }
    m_bLayoutDirty = false;
    // Freshly placed runs still carry the colours from the text object, so the link colours must
    // be applied after each build.
    RefreshLinkColors();
}

// Asks the script function ui.DESKTOP.GetLinkInfo for the colours of each link and writes them
// into the placed runs. It covers every link each time, so a change of hover needs no record of
// which runs to restore.
void uitext::RefreshLinkColors()
{
    lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
    for (size_t i = 0; i < m_kLinks.size(); ++i)
    {
        const TLink& link = m_kLinks[i];
        float afNormal[4], afHover[4];
        std::copy(s_afLinkNormal, s_afLinkNormal + 4, afNormal);
        std::copy(s_afLinkHover, s_afLinkHover + 4, afHover);
        if (L)
        {
            // The depth of the stack differs with how far the lookup gets, so the old top is
            // restored in one step on every path.
            const int iTop = lua_gettop(L);
            lua_getglobal(L, "ui");
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "DESKTOP");
                if (lua_istable(L, -1))
                {
                    lua_getfield(L, -1, "GetLinkInfo");
                    if (lua_isfunction(L, -1) && CQUI::GetScriptServices())
                    {
                        // A link without a type passes nil, so the script can tell it from a named
                        // type.
                        if (link.m_strType.IsEmpty())
                            lua_pushnil(L);
                        else
                            lua_pushstring(L, link.m_strType.GetText());
                        lua_pushstring(L, link.m_strId.GetText());
                        // Three results are requested: the normal colour at -3, the hover colour
                        // at -2 and a third that is not read here. They are read only when the
                        // call returns 0; otherwise the defaults copied above remain.
                        if (CQUI::GetScriptServices()->m_pfnCall(L, 2, 3, nullptr) == 0)
                        {
                            ReadColorFromLua(L, -3, afNormal);
                            ReadColorFromLua(L, -2, afHover);
                        }
                    }
                }
            }
            lua_settop(L, iTop);
        }
        // Compared by address, which works because the hover pointer refers to an element of this
        // same vector.
        const float* pfColor = m_pHoverLink == &link ? afHover : afNormal;
        for (TLine& line : m_kLines)
            for (TRun& run : line.m_kRuns)
                if (run.m_iLink == int(i))
                    std::copy(pfColor, pfColor + 4, run.m_afColor);
    }
}

// The left and top edges belong to a link, the right and bottom ones do not, so two links that
// touch never both claim a point. The rectangles are in the coordinates of m_kRect, and the point
// must be too. The result is valid only until the layout is next rebuilt or reset.
const uitext::TLink* uitext::LinkAt(float fX, float fY) const
{
    for (const TLink& link : m_kLinks)
        if (fX >= link.m_kRect.fLeft && fX < link.m_kRect.fRight && fY >= link.m_kRect.fTop &&
            fY < link.m_kRect.fBottom)
            return &link;
    return nullptr;
}

// Passes the link to script handlers through fields of the ui table that are set just before
// PostEvent and cleared right after it. A handler must therefore read them while PostEvent runs.
// Without a Lua state or a link nothing is posted.
void uitext::PostLinkEvent(const char* pszEvent, const TLink* pLink, bool bLeft, bool bShift)
{
    lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
    if (!L || !pLink)
        return;
    lua_pushstring(L, pLink->m_strId.GetText());
    SetUIGlobal(L, "argID");
    lua_pushstring(L, pLink->m_strType.GetText());
    SetUIGlobal(L, "argType");
    lua_pushboolean(L, bLeft);
    SetUIGlobal(L, "argLeftMB");
    lua_pushboolean(L, bShift);
    SetUIGlobal(L, "argShift");
    // Rectangle edges reach the script as whole numbers with the fraction cut off, so 12.7 becomes
    // 12.
    lua_pushinteger(L, int32_t(pLink->m_kRect.fLeft));
    SetUIGlobal(L, "argRCLeft");
    lua_pushinteger(L, int32_t(pLink->m_kRect.fTop));
    SetUIGlobal(L, "argRCTop");
    lua_pushinteger(L, int32_t(pLink->m_kRect.fRight));
    SetUIGlobal(L, "argRCRight");
    lua_pushinteger(L, int32_t(pLink->m_kRect.fBottom));
    SetUIGlobal(L, "argRCBottom");
    m_pUI->PostEvent(pszEvent);
    // Clearing the fields keeps the handlers of a later event from reading this link's values.
    for (const char* pszField :
         {"argID", "argType", "argLeftMB", "argShift", "argRCLeft", "argRCTop", "argRCRight", "argRCBottom"})
    {
        lua_pushnil(L);
        SetUIGlobal(L, pszField);
    }
}

// Posts events only when the link changes: going from one link straight to another posts
// LINK_ROLLOUT for the old one, then LINK_ROLLIN for the new one.
void uitext::SetHoverLink(const TLink* pLink)
{
    if (pLink == m_pHoverLink)
        return;
    const TLink* pOld = m_pHoverLink;
    // Set before the colours are refreshed, since RefreshLinkColors uses this pointer to decide
    // which link gets the hover colour.
    m_pHoverLink = pLink;
    if (pOld)
    {
        PostLinkEvent("LINK_ROLLOUT", pOld, false, false);
        RefreshLinkColors();
    }
    if (pLink)
    {
        PostLinkEvent("LINK_ROLLIN", pLink, false, false);
        RefreshLinkColors();
    }
}

void uitext::LinkClicked(const TLink* pLink, const CQInput::CEvent& kEvent)
{
    // HandleInput calls this only for a released left or right button, so anything but the left
    // one means the right.
    const bool bLeft = kEvent.GetId() == CQInput::MOUSE_LBU;
    PostLinkEvent("LINK_CLICKED", pLink, bLeft, (kEvent.m_uFlags & CQInput::FLAG_SHIFT) != 0);
}

// Returns false for events that concern a link, including the move that leaves one, and true for
// the rest. Links exist only once a layout has been built, so after a change of text no link
// reacts until the next Draw or size query.
bool uitext::HandleInput(CQInput::CEvent& kEvent)
{
    if (m_iVisibility == UI_HIDDEN)
        return true;
    const uint32_t uId = kEvent.GetId();
    if (uId == CQInput::MOUSE_MOVE && !m_kLinks.empty())
    {
        float fX = float(kEvent.m_iX), fY = float(kEvent.m_iY);
        if (m_pUI && m_pUI->GetRealWidth() > 0 && m_pUI->GetRealHeight() > 0)
        {
            // Scales real pixels to the interface's virtual units and drops the fraction: with a
            // real width of 1920 and a virtual one of 1024, x = 960 becomes 512. The test above
            // keeps the division from a zero size.
            fX = float(int32_t(float(kEvent.m_iX) * float(m_pUI->GetVirtualWidth()) / float(m_pUI->GetRealWidth())));
            fY = float(int32_t(float(kEvent.m_iY) * float(m_pUI->GetVirtualHeight()) / float(m_pUI->GetRealHeight())));
        }
        const TLink* pHit = LinkAt(fX, fY);
        // The hover is unchanged, so no event is posted; the move still counts as the link's while
        // the pointer is over one.
        if (pHit == m_pHoverLink)
            return pHit == nullptr;
        SetHoverLink(pHit);
        return false;
    }
    if (uId == CQInput::MOUSE_LEAVE)
    {
        SetHoverLink(nullptr);
        return true;
    }
    // A press over a link is claimed here but does nothing more; the click is posted on release,
    // for the link hovered at that moment.
    if (uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_RBD)
        return m_pHoverLink == nullptr;
    if (uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBU)
    {
        if (!m_pHoverLink)
            return true;
        LinkClicked(m_pHoverLink, kEvent);
        return false;
    }
    return true;
}

// Builds a dirty layout first, so the height is right straight after SetStr without waiting for a
// Draw.
int32_t uitext::GetStrHeight()
{
    if (m_bLayoutDirty)
        BuildLayout();
    return int32_t(m_kLines.size()) * GetLineHeight();
}

int32_t uitext::GetStrWidth()
{
    if (m_bLayoutDirty)
        BuildLayout();
    float fWidth = 0.0f;
    for (const TLine& line : m_kLines)
        fWidth = std::max(fWidth, line.m_fWidth);
    return int32_t(fWidth);
}

// Takes one of two ways: a text of uniform look goes to DrawText whole, with alignment and word
// breaking as flags, while any other is drawn run by run from the placed lines. The layout is
// brought up to date even when there is no draw object.
void uitext::Draw(float fValue)
{
    (void)fValue;
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (m_bLayoutDirty)
        BuildLayout();
    uint32_t uFlags = m_bWordBreak ? UI_TEXT_WORDBREAK : 0u;
    // Left and top alignment have no flag of their own; they are what remains when none is set.
    uFlags |= m_iHAlign == UI_ALIGN_CENTER ? UI_TEXT_CENTER : m_iHAlign == UI_ALIGN_RIGHT ? UI_TEXT_RIGHT : 0u;
    uFlags |= m_iVAlign == UI_ALIGN_VCENTER ? UI_TEXT_VCENTER : m_iVAlign == UI_ALIGN_BOTTOM ? UI_TEXT_BOTTOM : 0u;
    const float fAlpha = GetEffectiveAlpha();
    if (m_bAutoAdjustHeight)
    {
        // Automatic height works only for text aligned to the top; with any other alignment the
        // option switches itself off for good.
        if (m_iVAlign != UI_ALIGN_TOP)
            m_bAutoAdjustHeight = false;
        else
        {
            const int32_t iHeight = GetStrHeight();
            if (float(iHeight) != GetHeight())
            {
                // The new size also changes the parent's rectangle, so this call draws nothing and
                // leaves the layout dirty. Three lines of 16 in an element 20 high set the height
                // to 48; the next Draw finds 48 equal to 48 and draws.
                SetSize(GetWidth(), float(iHeight));
                UpdateRect();
                if (m_pParent)
                    m_pParent->UpdateRect();
                m_bLayoutDirty = true;
                return;
            }
        }
    }
    if (!pDraw || m_kTextObj.GetText().GetLength() == 0)
        return;
    const float* pfColor = m_kTextObj.GetColor();
    bool bPlain = true;
    // One run with an icon, a bold or italic style, a link or a colour other than the text's own
    // is enough to rule out the plain way.
    for (const TextRun& run : m_kTextObj.GetRuns())
        if (run.m_pIcon || run.m_bBold || run.m_bItalic || run.m_strLink.GetLength() > 0 ||
            !std::equal(run.m_afColor, run.m_afColor + 4, pfColor))
            bPlain = false;
    CQFont* pFont = m_kFonts.m_pFont;
    if (bPlain)
    {
        const CQStringW& text = m_kTextObj.GetText();
        // The shadow is black, has the text's alpha and is drawn first so that the text covers it;
        // an offset of 0, 0 means no shadow.
        if (m_aiShadowOfs[0] || m_aiShadowOfs[1])
            pDraw->DrawText(text, text.GetLength(), m_kRect.fLeft + float(m_aiShadowOfs[0]),
                            m_kRect.fTop + float(m_aiShadowOfs[1]), m_kRect.fRight + float(m_aiShadowOfs[0]),
                            m_kRect.fBottom + float(m_aiShadowOfs[1]), uFlags, pFont, 0.0f, 0.0f, 0.0f,
                            pfColor[3] * fAlpha, nullptr, nullptr);
        pDraw->DrawText(text, text.GetLength(), m_kRect.fLeft, m_kRect.fTop, m_kRect.fRight, m_kRect.fBottom, uFlags,
                        pFont, pfColor[0], pfColor[1], pfColor[2], pfColor[3] * fAlpha, nullptr, nullptr);
        return;
    }
    const float fLineHeight = float(GetLineHeight());
    const float fTextHeight = float(m_kLines.size()) * fLineHeight;
    // Repeats the placement in BuildLayout step by step. The two must change together, or the link
    // rectangles no longer lie over the drawn links.
    float fTop = m_kRect.fTop;
    if (m_iVAlign == UI_ALIGN_BOTTOM)
        fTop = m_kRect.fBottom - fLineHeight;
    else if (m_iVAlign == UI_ALIGN_VCENTER)
        fTop = std::max(m_kRect.fTop, m_kRect.fTop + (GetHeight() - fTextHeight) / 2.0f);
    fTop += float(m_iStrOffset);
    for (const TLine& line : m_kLines)
    {
        float fLeft = m_kRect.fLeft;
        if (m_iHAlign == UI_ALIGN_RIGHT)
            fLeft = m_kRect.fRight - line.m_fWidth;
        else if (m_iHAlign == UI_ALIGN_CENTER)
            fLeft = m_kRect.fLeft + (GetWidth() - line.m_fWidth) / 2.0f;
        fLeft = std::max(fLeft, m_kRect.fLeft);
        // Each line is cut to the element. With a rectangle from 0 to 50 and lines of 20, the
        // third line gets 40 to 50, and the fourth would run from 60 to 50 and is skipped.
        const float fRunTop = std::max(fTop, m_kRect.fTop);
        const float fRunBottom = std::min(fTop + fLineHeight, m_kRect.fBottom);
        if (fRunBottom > fRunTop)
            for (const TRun& run : line.m_kRuns)
            {
                CQFont* pRunFont = pFont;
                // The font set is asked for another face only when the run's style differs from
                // the base font's.
                if (pFont && (run.m_pRun->m_bBold != pFont->IsBold() || run.m_pRun->m_bItalic != pFont->IsItalic()))
                    pRunFont = m_kFonts.GetFont(run.m_pRun->m_bBold, run.m_pRun->m_bItalic);
                const CQStringW piece = CQStringW::FromBuffer(run.m_pRun->m_pText, run.m_pRun->m_iCount);
                const float fL = fLeft + run.m_fX, fR = fL + float(run.m_pRun->m_iWidth);
                if (m_aiShadowOfs[0] || m_aiShadowOfs[1])
                    pDraw->DrawText(piece, run.m_pRun->m_iCount, fL + float(m_aiShadowOfs[0]),
                                    fRunTop + float(m_aiShadowOfs[1]), fR + float(m_aiShadowOfs[0]),
                                    fRunBottom + float(m_aiShadowOfs[1]), 0, pRunFont, 0.0f, 0.0f, 0.0f,
                                    run.m_afColor[3] * fAlpha, nullptr, nullptr);
                // Uses the placed run's colour, which carries the link and hover colours, not the
                // one in the text object's run.
                pDraw->DrawText(piece, run.m_pRun->m_iCount, fL, fRunTop, fR, fRunBottom, 0, pRunFont,
                                run.m_afColor[0], run.m_afColor[1], run.m_afColor[2], run.m_afColor[3] * fAlpha,
                                nullptr, nullptr);
            }
        fTop += fLineHeight;
    }
}

//----------------------------------------------------------------------------
// uiimg

uiimg::~uiimg()
{
    // Gives back the reference that LoadTexture took with AddRef.
    if (m_pTexture)
        m_pTexture->Release();
}

void uiimg::LoadTexture(const char* pszName)
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    // The name is kept even when there is no draw object yet, which lets Draw load the texture
    // later.
    m_strTexture = pszName ? pszName : "";
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (pDraw && !m_strTexture.IsEmpty())
    {
        m_pTexture = pDraw->CreateTexture(m_strTexture);
        // This element's own reference, held until the next LoadTexture or the destructor.
        if (m_pTexture)
            m_pTexture->AddRef();
    }
}

// Expects the declaration table on top of the Lua stack. The presence of a size and the wish to
// take the texture's are noted before the base class runs, and both decide further down whether
// the image follows its parent.
bool uiimg::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!L || !lua_istable(L, -1))
        return false;
    lua_getfield(L, -1, "size");
    m_bHasSize = !lua_isnil(L, -1);
    lua_pop(L, 1);
    const bool bTakeSize = TakeTableField(L, "take_texture_size") && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!uipanel::Create(kName, pParent, L))
        return false;
    if (TakeTableField(L, "texture") && lua_isstring(L, -1))
    {
        // The name is copied before the pop, after which the Lua string may be collected. Both
        // branches pop exactly once.
        const CQString name(lua_tostring(L, -1));
        lua_pop(L, 1);
        LoadTexture(name.GetText());
    }
    else
        lua_pop(L, 1);
    if (TakeTableField(L, "coords"))
    {
        // The script gives left, top, width and height, while the member holds edges: {10, 20, 30,
        // 40} is stored as {10, 20, 40, 60}.
        int32_t aiCoords[4];
        if (ReadIntsFromLua(L, -1, aiCoords, 4))
        {
            m_aiCoords[0] = aiCoords[0];
            m_aiCoords[1] = aiCoords[1];
            m_aiCoords[2] = aiCoords[0] + aiCoords[2];
            m_aiCoords[3] = aiCoords[1] + aiCoords[3];
        }
    }
    lua_pop(L, 1);
    if (TakeTableField(L, "color"))
        ReadColorFromLua(L, -1, m_afColor);
    lua_pop(L, 1);
    if (TakeTableField(L, "tiled"))
    {
        // The field may be a list of four numbers, which also turns tiling on, or a plain boolean.
        if (ReadIntsFromLua(L, -1, m_aiTileParams, 4))
            m_bTiled = true;
        else
            m_bTiled = lua_toboolean(L, -1) != 0;
    }
    lua_pop(L, 1);
    if (TakeTableField(L, "texture_auto_coords"))
        m_bTextureAutoCoords = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (TakeTableField(L, "shader") && lua_isstring(L, -1))
        m_strShader = lua_tostring(L, -1);
    lua_pop(L, 1);
    const bool bTexture = !m_strTexture.IsEmpty();
    // A given size always stops the image from following its parent. Without one, only an untiled
    // texture together with take_texture_size does; a tiled texture or a plain colour box fills
    // the parent.
    m_bFollowParent = !(((bTexture && !m_bTiled) || m_bHasSize) && (bTakeSize || m_bHasSize));
    // Must follow the line above, since it does nothing for an image that follows its parent.
    TakeTextureSize();
    return true;
}

void uiimg::TakeTextureSize()
{
    if (m_bHasSize || m_bFollowParent || m_bTiled || !m_pTexture)
        return;
    // A chosen part of the texture sets the size before the whole texture does: the edges {10, 20,
    // 40, 60} give 30 by 40.
    if (m_aiCoords[2] - m_aiCoords[0] > 0)
        SetSize(float(m_aiCoords[2] - m_aiCoords[0]), float(m_aiCoords[3] - m_aiCoords[1]));
    else
        SetSize(float(m_pTexture->GetWidth()), float(m_pTexture->GetHeight()));
}

void uiimg::OnLoad()
{
    // Replaces any coords from the declaration with an area as large as the element, one texture
    // unit to one interface unit: an element of 200 by 50 gets {0, 0, 200, 50}.
    if (m_bTextureAutoCoords)
    {
        m_aiCoords[0] = m_aiCoords[1] = 0;
        m_aiCoords[2] = int32_t(GetWidth());
        m_aiCoords[3] = int32_t(GetHeight());
    }
}

void uiimg::Draw(float fValue)
{
    (void)fValue;
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (!pDraw)
        return;
    // A texture named before the interface had its draw object is loaded now, once.
    if (!m_pTexture && !m_strTexture.IsEmpty() && !m_bTextureTried)
    {
        // Set before the attempt, so a texture that fails to load is not tried again on every
        // Draw.
        m_bTextureTried = true;
        // A copy is passed because LoadTexture assigns to m_strTexture, and a pointer into that
        // same string would be overwritten while being read.
        const CQString name = m_strTexture;
        LoadTexture(name.GetText());
    }
    const float fAlpha = m_afColor[3] * GetEffectiveAlpha();
    // Sorting the edges gives the draw call left before right and top before bottom even when the
    // rectangle is reversed.
    const float fL = std::min(m_kRect.fLeft, m_kRect.fRight), fR = std::max(m_kRect.fLeft, m_kRect.fRight);
    const float fT = std::min(m_kRect.fTop, m_kRect.fBottom), fB = std::max(m_kRect.fTop, m_kRect.fBottom);
    if (m_pTexture)
    {
        // The default material is set only when the image names no shader; otherwise the name goes
        // to DrawImage below.
        if (m_strShader.IsEmpty())
            pDraw->SetMaterial(m_iDrawHandle, UI_DEFAULT_SHADER);
        const ColorA kColor(m_afColor[0], m_afColor[1], m_afColor[2], fAlpha);
        // The tiling numbers are passed on only when the third is at least 1; tiling set by a
        // plain boolean leaves them at 0 and passes null.
        pDraw->DrawImage(m_iDrawHandle, m_pTexture, m_aiCoords[0], m_aiCoords[1], m_aiCoords[2], m_aiCoords[3], fL,
                         fT, fR, fB, m_bTiled, m_aiTileParams[2] >= 1 ? m_aiTileParams : nullptr, &kColor, false,
                         m_strShader.IsEmpty() ? nullptr : m_strShader.GetText());
        return;
    }
    // Reached without a texture, whether none was named or it did not load. The box uses a handle
    // of its own, apart from the image's.
    pDraw->DrawBox(m_iRectHandle, fL, fT, fR, fB, m_afColor[0], m_afColor[1], m_afColor[2], fAlpha, false);
}

// Writes three floats, which are zeroed first so that the caller gets black when there is no draw
// object. The point is cut to whole units.
void uiimg::PickColor(float* pfOut, float fX, float fY)
{
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    pfOut[0] = pfOut[1] = pfOut[2] = 0.0f;
    if (pDraw)
        pDraw->GetPixelColor(pfOut, m_iDrawHandle, m_pTexture, m_aiCoords[0], m_aiCoords[1], m_aiCoords[2],
                             m_aiCoords[3], m_kRect.fLeft, m_kRect.fTop, m_kRect.fRight, m_kRect.fBottom,
                             int32_t(fX), int32_t(fY));
}

QCLASS_REGISTER(uitext, uipanel)
QCLASS_REGISTER(uiimg, uipanel)
