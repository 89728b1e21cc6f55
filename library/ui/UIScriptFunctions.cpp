// The script side of the scripted interface's elements: the class tables of
// module "ui" with the element-table constructor, the element functions,
// and the script library's services handed to the interface.
#include <algorithm>
#include <cmath>

#include <lua.hpp>

#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"
#include "library/ui/UIElements.h"
#include "library/ui/UIScriptValues.h"
#include "library/ui/UIText.h"

namespace
{
// Copies every table field of the source that the target lacks as a new
// table falling back to the source's, recursively.
void CopyClassTables(lua_State* L, int iSource, int iTarget, int iDepth)
{
    // Stops the recursion for tables that contain themselves, which would otherwise never end.
    // Both indices must be absolute, because the stack grows while they are in use.
    if (iDepth > 32)
        return;
    lua_pushnil(L);
    while (lua_next(L, iSource))
    {
        // Only table values under non-number keys are copied. Popping the value alone leaves the
        // key on top, which lua_next needs for its next step.
        if (!lua_istable(L, -1) || lua_type(L, -2) == LUA_TNUMBER)
        {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        // A raw read, so that a field the target merely inherits through its metatable doesn't
        // count as its own. Whatever it does hold itself is kept, even when that is not a table.
        lua_rawget(L, iTarget);
        const bool bHas = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (bHas)
        {
            lua_pop(L, 1);
            continue;
        }
        // From here the stack holds the key at iValue - 1, the source table at iValue, its copy at
        // iCopy and the copy's new metatable above that.
        const int iValue = lua_gettop(L);
        lua_newtable(L);
        const int iCopy = lua_gettop(L);
        lua_newtable(L);
        lua_pushvalue(L, iValue);
        lua_setfield(L, -2, "__index");
        // Lua looks for __call in the metatable itself and not through __index, so it has to be
        // carried over for the copy to stay callable; __class is carried along with it.
        if (lua_getmetatable(L, iValue))
        {
            lua_getfield(L, -1, "__class");
            lua_setfield(L, -3, "__class");
            lua_getfield(L, -1, "__call");
            lua_setfield(L, -3, "__call");
            lua_pop(L, 1);
        }
        lua_setmetatable(L, iCopy);
        CopyClassTables(L, iValue, iCopy, iDepth + 1);
        // The key is pushed a second time because lua_rawset consumes it, while the original must
        // survive for lua_next. The settop below then leaves that original on top.
        lua_pushvalue(L, iValue - 1);
        lua_pushvalue(L, iCopy);
        lua_rawset(L, iTarget);
        lua_settop(L, iValue - 1);
    }
}

// class(table): the element-table constructor every element class inherits.
int ConstructElementTable(lua_State* L)
{
    if (!lua_istable(L, 1))
        return 0;
    // Called without a table, the constructor starts from an empty one. Cutting the stack to 1
    // first puts the new table at index 2, where the rest expects it.
    if (!lua_istable(L, 2))
    {
        lua_settop(L, 1);
        lua_newtable(L);
    }
    lua_settop(L, 2);
    // Fills the caller's own table in place; the same table is the result. Nested tables become
    // separate copies, so writing a field into one doesn't change the class.
    CopyClassTables(L, 1, 2, 0);
    if (lua_getmetatable(L, 1))
    {
        lua_getfield(L, -1, "__class");
        // The type is tested exactly, since lua_isstring would let a number pass. A class without
        // a non-empty __class string leaves the table's metatable as it was.
        if (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) > 0)
        {
            const int iClassName = lua_gettop(L);
            lua_newtable(L);
            lua_pushvalue(L, 1);
            lua_setfield(L, -2, "__index");
            lua_pushvalue(L, iClassName);
            lua_setfield(L, -2, "__class");
            // iClassName - 1 is the class's metatable. Handing on a C function __call lets the new
            // table serve as a class in its turn: calling it builds a table that falls back to it.
            lua_getfield(L, iClassName - 1, "__call");
            if (lua_iscfunction(L, -1))
                lua_setfield(L, -2, "__call");
            else
                lua_pop(L, 1);
            lua_setmetatable(L, 2);
        }
    }
    lua_settop(L, 2);
    return 1;
}

// The element behind argument 1 as a T. Callers take null to mean the call doesn't apply and
// either return without effect or try another class.
template <class T>
T* Arg(lua_State* L)
{
    return T::DynamicCast(CQUI::ElementFromLua(L, 1));
}

uipanel* Panel(lua_State* L)
{
    return CQUI::ElementFromLua(L, 1);
}

uiwnd* Window(lua_State* L)
{
    return CQUI::CastToWindow(CQUI::ElementFromLua(L, 1));
}

int GetName(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p || p->GetName().IsNull())
        return 0;
    // A numeric name is given as text with a leading #, so number 7 reads "#7"; an element with a
    // null name returns nothing.
    if (p->GetName().IsNumeric())
        lua_pushfstring(L, "#%d", p->GetName().GetNumber());
    else
        lua_pushstring(L, p->GetName().GetTextPointer());
    return 1;
}

int GetType(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    lua_pushstring(L, p->GetClass()->m_pszName);
    return 1;
}

int GetParent(lua_State* L)
{
    uipanel* p = Panel(L);
    // The result count is 1 only if PushLuaTable succeeded, so a parent without a table gives the
    // script no value.
    return p && p->GetParent() && p->GetParent()->PushLuaTable(L) ? 1 : 0;
}

int IsHidden(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    lua_pushboolean(L, p->IsHidden());
    return 1;
}

int ShowOrHide(lua_State* L, bool bHide)
{
    if (uipanel* p = Panel(L))
    {
        // The script-show flag is raised just around SetHidden, so within that call the change can
        // be told from one made by other code. It has to be lowered again afterwards.
        p->SetScriptShow(true);
        p->SetHidden(bHide);
        p->SetScriptShow(false);
    }
    return 0;
}
int Show(lua_State* L) { return ShowOrHide(L, false); }
int Hide(lua_State* L) { return ShowOrHide(L, true); }

int SetSize(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    int32_t aiSize[2];
    // Two whole numbers set the size. Anything else, including a missing argument, takes the
    // parent's current size instead, if there is a parent.
    if (ReadIntsFromLua(L, 2, aiSize, 2))
        p->SetSize(float(aiSize[0]), float(aiSize[1]));
    else if (p->GetParent())
    {
        // The follow flag is saved and put back, so that taking the parent's size here doesn't
        // change whether the element follows its parent.
        const bool bFollow = p->GetFollowParent();
        p->SetSize(p->GetParent()->GetWidth(), p->GetParent()->GetHeight());
        p->SetFollowParent(bFollow);
    }
    p->UpdateRect();
    return 0;
}

int GetSize(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    // The cast cuts off fractions: a width of 99.9 is reported as 99.
    const int32_t ai[2] = {int32_t(p->GetWidth()), int32_t(p->GetHeight())};
    PushIntsToLua(L, ai, 2);
    return 1;
}

int GetAbsPos(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    const uipanel::TRect& r = p->GetRect();
    // The smaller edge is taken on each axis because a rect may be mirrored: left 300 and right
    // 100 gives x 100.
    const int32_t ai[2] = {int32_t(std::min(r.fLeft, r.fRight)), int32_t(std::min(r.fTop, r.fBottom))};
    PushIntsToLua(L, ai, 2);
    return 1;
}

int AddAnchorImpl(lua_State* L, bool bClear)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    const int32_t iPoint = lua_isstring(L, 2) ? AnchorPointFromName(lua_tostring(L, 2)) : 0;
    uipanel* pRelTo = CQUI::ElementFromLua(L, 3);
    const int32_t iRel = lua_isstring(L, 4) ? AnchorPointFromName(lua_tostring(L, 4)) : 0;
    // Both point names and the other element are required. The test comes before ClearAnchors, so
    // a bad SetAnchor call leaves the existing anchors alone.
    if (!iPoint || !pRelTo || !iRel)
        return 0;
    int32_t aiOffset[2] = {0, 0};
    bool bPixels = false;
    if (lua_istable(L, 5))
    {
        // The result is ignored on purpose: items not read stay 0, so {5} gives the offset 5, 0.
        // Reading stops at the first missing item.
        ReadIntsFromLua(L, 5, aiOffset, 2);
        lua_getfield(L, 5, "pix");
        bPixels = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    if (bClear)
        p->ClearAnchors();
    // An anchored element no longer follows its parent; RemoveAnchors switches that on again.
    p->SetFollowParent(false);
    p->AddAnchor(iPoint, pRelTo, iRel, float(aiOffset[0]), float(aiOffset[1]), bPixels);
    p->UpdateRect();
    return 0;
}
int AddAnchor(lua_State* L) { return AddAnchorImpl(L, false); }
int SetAnchor(lua_State* L) { return AddAnchorImpl(L, true); }

int RemoveAnchors(lua_State* L)
{
    if (uipanel* p = Panel(L))
    {
        p->ClearAnchors();
        p->SetFollowParent(true);
    }
    return 0;
}

int SetAlpha(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p || !lua_isnumber(L, 2))
        return 0;
    const float f = float(lua_tonumber(L, 2));
    // Values from -1 down become -1, those between -1 and 0 become 0, and the top is 1: -3 gives
    // -1, -0.5 gives 0, 1.5 gives 1.
    p->SetAlpha(f <= -1.0f ? -1.0f : f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f);
    return 0;
}

int GetAlpha(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    // This is the effective alpha, which need not be the number last passed to SetAlpha. GetLayer
    // likewise reports the effective layer.
    lua_pushnumber(L, p->GetEffectiveAlpha());
    return 1;
}

int Test(lua_State* L)
{
    // Runs the element's handler named "Hide" directly, without the SetHidden call that the script
    // function Hide makes.
    if (uipanel* p = Panel(L))
        CQUI::CallElementHandler(L, p, "Hide", 0, 0);
    return 0;
}

int SetLayer(lua_State* L)
{
    if (uipanel* p = Panel(L); p && lua_isnumber(L, 2))
        p->SetLayer(int32_t(lua_tonumber(L, 2)));
    return 0;
}

int GetLayer(lua_State* L)
{
    uipanel* p = Panel(L);
    if (!p)
        return 0;
    lua_pushinteger(L, p->GetEffectiveLayer());
    return 1;
}

int RegisterEvent(lua_State* L)
{
    if (uiwnd* w = Window(L); w && lua_isstring(L, 2))
        w->SetEventSubscribed(CQSID(lua_tostring(L, 2)), true);
    return 0;
}

int UnregisterEvent(lua_State* L)
{
    if (uiwnd* w = Window(L); w && lua_isstring(L, 2))
        w->SetEventSubscribed(CQSID(lua_tostring(L, 2)), false);
    return 0;
}

int CreateChildren(lua_State* L)
{
    uiwnd* w = Window(L);
    if (!w || !w->GetUI())
        return 0;
    std::vector<uipanel*> created;
    // CreateElements gets no table argument, so the window's own table is put on top of the stack
    // for it and popped afterwards.
    lua_pushvalue(L, 1);
    w->GetUI()->CreateElements(w, &created);
    lua_pop(L, 1);
    // Starts only when all new elements exist, so a layout or load handler can refer to a sibling
    // created later. Each element is loaded right after its own layout, though, so later siblings
    // have no layout yet at that point.
    for (uipanel* p : created)
    {
        p->LoadLayout();
        p->OnLoad();
    }
    w->UpdateDependents();
    lua_pushinteger(L, int(created.size()));
    return 1;
}

int RegisterMouseEvents(lua_State* L)
{
    uiwnd* w = Window(L);
    if (!w || !w->GetUI())
        return 0;
    // Lua truth applies: false, nil or a missing argument removes the watcher, while the number 0
    // adds it.
    if (lua_toboolean(L, 2))
        w->GetUI()->AddMouseWatcher(w);
    else
        w->GetUI()->RemoveMouseWatcher(w);
    return 0;
}

// uitext

int GetStr(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    // Empty text returns no value, not an empty string, so scripts see nil.
    if (!t || t->m_kTextObj.GetText().GetLength() == 0)
        return 0;
    lua_pushstring(L, CQString::FromUtf16(t->m_kTextObj.GetText()).GetText());
    return 1;
}

int SetStr(lua_State* L)
{
    if (uitext* t = Arg<uitext>(L))
        t->SetStr(CQStringW::FromUtf8(lua_isstring(L, 2) ? lua_tostring(L, 2) : ""));
    return 0;
}

int AddStr(lua_State* L)
{
    if (uitext* t = Arg<uitext>(L); t && lua_isstring(L, 2))
        t->AddStr(CQStringW::FromUtf8(lua_tostring(L, 2)));
    return 0;
}

int SetStrVals(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t)
        return 0;
    CQString id = t->m_strSource.GetLength() > 0 ? CQString::FromUtf16(t->m_strSource) : CQString();
    // Without a source string the text id is the element's path with ".str" added, so a path A
    // looks up "A.str".
    if (id.IsEmpty())
    {
        const CQString path = t->GetPath();
        id = (std::string(path.GetText()) + ".str").c_str();
    }
    const CQString text = TextFromLua(L, id.GetText(), lua_istable(L, 2) ? 2 : 0, 1);
    // Adding 0.5 rounds the width to the nearest whole number: 119.6 becomes 120.
    t->m_kTextObj.SetText(CQStringW::FromUtf8(text.GetText()), int(t->GetWidth() + 0.5f));
    t->ResetLayout();
    return 0;
}

// Any value other than left and right reads as CENTER; VName does the same for top and bottom.
const char* HName(int32_t i)
{
    return i == UI_ALIGN_LEFT ? "LEFT" : i == UI_ALIGN_RIGHT ? "RIGHT" : "CENTER";
}
const char* VName(int32_t i)
{
    return i == UI_ALIGN_TOP ? "TOP" : i == UI_ALIGN_BOTTOM ? "BOTTOM" : "CENTER";
}

// Takes the two words in any letter case. Both must be present, but each axis is judged
// separately: "left" with an unknown second word changes the horizontal alignment and leaves the
// vertical one.
int SetAlign(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t || !lua_isstring(L, 2) || !lua_isstring(L, 3))
        return 0;
    std::string h = lua_tostring(L, 2), v = lua_tostring(L, 3);
    for (char& c : h)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : v)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (h == "LEFT" || h == "RIGHT" || h == "CENTER")
        t->m_iHAlign = h == "LEFT" ? UI_ALIGN_LEFT : h == "RIGHT" ? UI_ALIGN_RIGHT : UI_ALIGN_CENTER;
    if (v == "TOP" || v == "BOTTOM" || v == "CENTER")
        t->m_iVAlign = v == "TOP" ? UI_ALIGN_TOP : v == "BOTTOM" ? UI_ALIGN_BOTTOM : UI_ALIGN_VCENTER;
    t->ResetLayout();
    return 0;
}

int GetAlign(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t)
        return 0;
    lua_pushstring(L, HName(t->m_iHAlign));
    lua_pushstring(L, VName(t->m_iVAlign));
    return 2;
}

int TextOrImageSetColor(lua_State* L)
{
    float af[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // On failure af keeps its opaque white. An image then takes that white, while a text returns
    // below with its colour unchanged.
    const bool bColor = ReadColorFromLua(L, 2, af);
    if (uitext* t = Arg<uitext>(L))
    {
        if (!bColor)
            return 0;
        t->m_kTextObj.SetColor(af[0], af[1], af[2], af[3]);
        // Sets the same text again under the new colour. It is passed as a copy, so SetText isn't
        // given a reference to the string it replaces.
        t->m_kTextObj.SetText(CQStringW(t->m_kTextObj.GetText()), int(t->GetWidth() + 0.5f));
        t->ResetLayout();
    }
    else if (uiimg* i = Arg<uiimg>(L))
        std::copy(af, af + 4, i->m_afColor);
    return 0;
}

int GetColor(lua_State* L)
{
    if (uitext* t = Arg<uitext>(L))
    {
        PushColorToLua(L, t->m_kTextObj.GetColor());
        return 1;
    }
    if (uiimg* i = Arg<uiimg>(L))
    {
        PushColorToLua(L, i->m_afColor);
        return 1;
    }
    return 0;
}

int GetStrHeight(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t)
        return 0;
    lua_pushinteger(L, t->GetStrHeight());
    return 1;
}

int GetStrWidth(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t)
        return 0;
    lua_pushinteger(L, t->GetStrWidth());
    return 1;
}

int GetLineHeight(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t)
        return 0;
    lua_pushinteger(L, t->GetLineHeight());
    return 1;
}

int GetStrOffset(lua_State* L)
{
    uitext* t = Arg<uitext>(L);
    if (!t)
        return 0;
    lua_pushinteger(L, t->m_iStrOffset);
    return 1;
}

int SetStrOffset(lua_State* L)
{
    if (uitext* t = Arg<uitext>(L); t && lua_isnumber(L, 2))
    {
        t->m_iStrOffset = int32_t(lua_tonumber(L, 2));
        t->ResetLayout();
    }
    return 0;
}

// uiimg

int GetTexture(lua_State* L)
{
    uiimg* i = Arg<uiimg>(L);
    if (!i || i->m_strTexture.IsEmpty())
        return 0;
    lua_pushstring(L, i->m_strTexture.GetText());
    return 1;
}

int SetTexture(lua_State* L)
{
    uiimg* i = Arg<uiimg>(L);
    if (!i)
        return 0;
    // Only a number changes the tiling; a missing or boolean argument keeps the old setting. The
    // number is cut to a whole one first, so 0.5 counts as 0.
    if (lua_gettop(L) >= 4 && lua_isnumber(L, 4))
        i->m_bTiled = int32_t(lua_tonumber(L, 4)) != 0;
    if (lua_isstring(L, 2))
        i->LoadTexture(lua_tostring(L, 2));
    int32_t ai[4];
    // The script gives x, y, width and height, the image stores two corners: {10, 20, 30, 40}
    // becomes 10, 20, 40, 60. Without four numbers the coordinates go back to zero.
    if (ReadIntsFromLua(L, 3, ai, 4))
    {
        i->m_aiCoords[0] = ai[0];
        i->m_aiCoords[1] = ai[1];
        i->m_aiCoords[2] = ai[0] + ai[2];
        i->m_aiCoords[3] = ai[1] + ai[3];
    }
    else
        std::fill(i->m_aiCoords, i->m_aiCoords + 4, 0);
    // Comes after the texture and coordinates are set, and before UpdateRect, so that the rect is
    // computed from the new size.
    i->TakeTextureSize();
    i->UpdateRect();
    return 0;
}

int SetShader(lua_State* L)
{
    if (uiimg* i = Arg<uiimg>(L))
        i->SetShaderName(lua_isstring(L, 2) ? lua_tostring(L, 2) : "");
    return 0;
}

int PickColor(lua_State* L)
{
    uiimg* i = Arg<uiimg>(L);
    int32_t ai[2];
    if (!i || !ReadIntsFromLua(L, 2, ai, 2))
        return 0;
    float af[3];
    i->PickColor(af, float(ai[0]), float(ai[1]));
    // Three whole numbers without alpha, fractions cut off, go back as a plain table and not as
    // the colour value GetColor gives.
    const int32_t aiColor[3] = {int32_t(af[0]), int32_t(af[1]), int32_t(af[2])};
    PushIntsToLua(L, aiColor, 3);
    return 1;
}

// Filled by position, so the order must match the fields of TScriptServices. The interface is
// given the address, hence the static lifetime.
const CQUI::TScriptServices s_Services = {&CallScript,           &RunScriptFile,    &ReportScriptError,
                                          &CreateScriptEnvironment, &CopyGlobalFields, &ScriptUIText};
const bool s_bServicesSet = (CQUI::SetScriptServices(&s_Services), true);

// Rows without a function name declare a class table. Only uipanel's carries the constructor.
// SetColor and GetColor are listed for both uitext and uiimg, because one function serves the two
// classes.
const TScriptReg s_aRecords[] = {
    {"ui", nullptr, "uipanel", nullptr, &ConstructElementTable},
    {"ui", nullptr, "uiwnd", nullptr, nullptr},
    {"ui", nullptr, "uiback", nullptr, nullptr},
    {"ui", nullptr, "uitext", nullptr, nullptr},
    {"ui", nullptr, "uiimg", nullptr, nullptr},
    {"ui", "GetName", "uipanel", &GetName, nullptr},
    {"ui", "GetType", "uipanel", &GetType, nullptr},
    {"ui", "GetParent", "uipanel", &GetParent, nullptr},
    {"ui", "IsHidden", "uipanel", &IsHidden, nullptr},
    {"ui", "Show", "uipanel", &Show, nullptr},
    {"ui", "Hide", "uipanel", &Hide, nullptr},
    {"ui", "SetSize", "uipanel", &SetSize, nullptr},
    {"ui", "GetSize", "uipanel", &GetSize, nullptr},
    {"ui", "GetAbsPos", "uipanel", &GetAbsPos, nullptr},
    {"ui", "AddAnchor", "uipanel", &AddAnchor, nullptr},
    {"ui", "SetAnchor", "uipanel", &SetAnchor, nullptr},
    {"ui", "RemoveAnchors", "uipanel", &RemoveAnchors, nullptr},
    {"ui", "SetAlpha", "uipanel", &SetAlpha, nullptr},
    {"ui", "GetAlpha", "uipanel", &GetAlpha, nullptr},
    {"ui", "TEST", "uipanel", &Test, nullptr},
    {"ui", "SetLayer", "uipanel", &SetLayer, nullptr},
    {"ui", "GetLayer", "uipanel", &GetLayer, nullptr},
    {"ui", "RegisterEvent", "uiwnd", &RegisterEvent, nullptr},
    {"ui", "UnregisterEvent", "uiwnd", &UnregisterEvent, nullptr},
    {"ui", "CreateChildren", "uiwnd", &CreateChildren, nullptr},
    {"ui", "RegisterMouseEvents", "uiwnd", &RegisterMouseEvents, nullptr},
    {"ui", "GetStr", "uitext", &GetStr, nullptr},
    {"ui", "SetStr", "uitext", &SetStr, nullptr},
    {"ui", "AddStr", "uitext", &AddStr, nullptr},
    {"ui", "SetStrVals", "uitext", &SetStrVals, nullptr},
    {"ui", "SetAlign", "uitext", &SetAlign, nullptr},
    {"ui", "GetAlign", "uitext", &GetAlign, nullptr},
    {"ui", "SetColor", "uitext", &TextOrImageSetColor, nullptr},
    {"ui", "GetColor", "uitext", &GetColor, nullptr},
    {"ui", "GetStrHeight", "uitext", &GetStrHeight, nullptr},
    {"ui", "GetStrWidth", "uitext", &GetStrWidth, nullptr},
    {"ui", "GetLineHeight", "uitext", &GetLineHeight, nullptr},
    {"ui", "GetStrOffset", "uitext", &GetStrOffset, nullptr},
    {"ui", "SetStrOffset", "uitext", &SetStrOffset, nullptr},
    {"ui", "GetTexture", "uiimg", &GetTexture, nullptr},
    {"ui", "SetTexture", "uiimg", &SetTexture, nullptr},
    {"ui", "SetColor", "uiimg", &TextOrImageSetColor, nullptr},
    {"ui", "GetColor", "uiimg", &GetColor, nullptr},
    {"ui", "SetShader", "uiimg", &SetShader, nullptr},
    {"ui", "PickColor", "uiimg", &PickColor, nullptr},
};
// Its constructor hands the rows over during static initialisation, so a new script function only
// needs a row in the table above.
struct TRecordsRegistrar
{
    TRecordsRegistrar()
    {
        for (const TScriptReg& record : s_aRecords)
            RegisterTypeRecord(record);
    }
} s_RecordsRegistrar;
}  // namespace
