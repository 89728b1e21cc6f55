/*
 * Builds the element tree of the interface from Lua tables, lays it out and passes input and
 * events through it. Create links an element to its table by storing its pointer under key 0,
 * LoadLayout reads the anchors from that table, and UpdateRect turns them into a rectangle. An
 * anchor target that cannot be found when LoadLayout runs is replaced by the parent. Each anchor
 * is recorded on two sides, in the element's own list and in its target's m_lstDependents, and
 * both must change together. Windows own their children and panels, and walk copies of those lists
 * where handlers may run.
 */
#include "library/ui/UIElements.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "library/script/TScriptState.h"
#include "library/shell/CQUI.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/ui/UIScriptValues.h"

namespace
{
// Indexed by the UI_ANCHOR_ values, so the order must follow that enumeration. It also sets the
// order in which ReadAnchors adds anchors.
const char* const s_apszAnchorNames[UI_ANCHOR_COUNT] = {"INVALID", "ALL",  "CENTER",     "TOPLEFT",
                                                         "TOP",     "TOPRIGHT", "LEFT", "RIGHT",
                                                         "BOTTOMLEFT", "BOTTOM", "BOTTOMRIGHT"};

// Pushes ui[name] (nil when ui is not a table).
void PushUIField(lua_State* L, const CQSID& kName)
{
    lua_getglobal(L, "ui");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    if (kName.IsNumeric())
        lua_rawgeti(L, -1, kName.GetNumber());
    else
        lua_getfield(L, -1, kName.GetTextPointer());
    lua_remove(L, -2);
}

// The element whose path ("Window.child") the text names, searched from
// ui; a one-part name missing in ui is looked for among the parent's keys.
uipanel* FindElementByPath(uipanel* pElement, const char* pszPath)
{
    lua_State* L = pElement->GetUI() ? pElement->GetUI()->GetLuaState() : nullptr;
    if (!L || !pszPath || !*pszPath)
        return nullptr;
    // The search leaves a varying number of values behind; the lua_settop at the end restores the
    // stack for each outcome.
    const int iTop = lua_gettop(L);
    std::string path(pszPath);
    std::vector<std::string> parts;
    size_t uStart = 0;
    for (;;)
    {
        const size_t uDot = path.find('.', uStart);
        parts.push_back(path.substr(uStart, uDot == std::string::npos ? std::string::npos : uDot - uStart));
        if (uDot == std::string::npos)
            break;
        uStart = uDot + 1;
    }
    lua_getglobal(L, "ui");
    uipanel* pResult = nullptr;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, parts[0].c_str());
        bool bFound = lua_istable(L, -1);
        for (size_t i = 1; bFound && i < parts.size(); ++i)
        {
            // Each step goes from the table to its element and back to a table through
            // PushLuaTable, so a plain table with no element linked to it ends the search.
            uipanel* pStep = CQUI::ElementFromLua(L, -1);
            if (!pStep || !pStep->PushLuaTable(L))
            {
                bFound = false;
                break;
            }
            lua_getfield(L, -1, parts[i].c_str());
            bFound = lua_istable(L, -1);
        }
        if (bFound)
            pResult = CQUI::ElementFromLua(L, -1);
        else if (parts.size() == 1 && pElement->GetParent())
        {
            lua_settop(L, iTop);
            uipanel* pParent = pElement->GetParent();
            if (pParent->PushLuaTable(L))
            {
                const int iTable = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, iTable))
                {
                    // The test works on a copy of the key: lua_tostring turns a number into a
                    // string in place, and a changed key would break lua_next. The conversion also
                    // lets the path "3" match the numeric key 3.
                    lua_pushvalue(L, -2);
                    const char* pszKey = lua_tostring(L, -1);
                    const bool bMatch = pszKey && path == pszKey && lua_istable(L, -2);
                    lua_pop(L, 1);
                    if (bMatch)
                    {
                        pResult = CQUI::ElementFromLua(L, -1);
                        break;
                    }
                    lua_pop(L, 1);
                }
            }
        }
    }
    lua_settop(L, iTop);
    return pResult;
}

// Anchors can leave left beyond right or top beyond bottom; this orders the edges so that they can
// be compared.
void Normalise(const uipanel::TRect& r, float& fL, float& fT, float& fR, float& fB)
{
    fL = std::min(r.fLeft, r.fRight);
    fR = std::max(r.fLeft, r.fRight);
    fT = std::min(r.fTop, r.fBottom);
    fB = std::max(r.fTop, r.fBottom);
}
}  // namespace

// 0 stands for no match and is also the index of "INVALID", which the loop leaves out. ReadAnchors
// relies on it to tell anchor names from element names.
int32_t AnchorPointFromName(const char* pszName)
{
    if (!pszName)
        return 0;
    for (int32_t i = 1; i < UI_ANCHOR_COUNT; ++i)
        if (CQSID(pszName, false) == CQSID(s_apszAnchorNames[i]))
            return i;
    return 0;
}

const char* AnchorPointName(int32_t iPoint)
{
    return iPoint >= 0 && iPoint < UI_ANCHOR_COUNT ? s_apszAnchorNames[iPoint] : s_apszAnchorNames[0];
}

// The match is exact and case-sensitive. Null and unknown names give 0, the same as "PARENT".
int32_t LayerFromName(const char* pszName)
{
    static const struct
    {
        const char* m_pszName;
        int32_t m_iLayer;
    } s_aLayers[] = {{"PARENT", 0}, {"BACKGROUND", 20}, {"LOW", 30},    {"WINDOW", 40},
                     {"DIALOG", 50}, {"HIGH", 60},      {"TOPMOST", 70}};
    if (!pszName)
        return 0;
    for (const auto& layer : s_aLayers)
        if (std::strcmp(layer.m_pszName, pszName) == 0)
            return layer.m_iLayer;
    return 0;
}

//----------------------------------------------------------------------------
// uipanel

uipanel::~uipanel()
{
    if (m_pUI)
        m_pUI->ForgetElement(this);
    // The table no longer names an element.
    if (m_pUI && m_pUI->GetLuaState() && !m_kName.IsNull())
    {
        lua_State* L = m_pUI->GetLuaState();
        const int iTop = lua_gettop(L);
        // The lookup goes through the parent, which must still be usable. ~uiwnd ensures this by
        // deleting children and panels in its own body, before its uipanel part is destroyed.
        if (uipanel::PushLuaTable(L) && lua_istable(L, -1))
        {
            lua_pushinteger(L, 0);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_settop(L, iTop);
    }
    // Out of every dependents list this element was entered in, whatever
    // subtree the anchor target belongs to, and no anchor of another
    // element goes on pointing here.
    for (const TAnchor& kAnchor : m_lstAnchors)
        if (kAnchor.m_pRelTo)
            kAnchor.m_pRelTo->RemoveDependent(this);
    m_lstAnchors.clear();
    for (uipanel* pDependent : m_lstDependents)
        std::erase_if(pDependent->m_lstAnchors, [this](const TAnchor& a) { return a.m_pRelTo == this; });
    m_lstDependents.clear();
    // A parent in deletion pops each panel before deleting it, so there is nothing left to take
    // off its list.
    if (m_pParent && !m_pParent->IsDeleting() && !CQUI::CastToWindow(this))
        m_pParent->RemovePanel(this);
}

// Expects the element's table on top of the stack and leaves it there. A missing or virtual table
// gives false before any member is set.
bool uipanel::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!L || !lua_istable(L, -1))
        return false;
    lua_getfield(L, -1, "virtual");
    lua_pop(L, 1);
    // This read is raw, so only a table that sets the flag itself is virtual; one that inherits it
    // through a metatable is still created.
    lua_pushstring(L, "virtual");
    lua_rawget(L, -2);
    const bool bVirtual = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (bVirtual)
        return false;
    if (pParent)
    {
        m_pUI = pParent->GetUI();
        m_pRoot = pParent->m_pRoot;
        m_iLayer = 0;
    }
    else
    {
        // An element without a parent is its own root, and the cast requires it to be a uiwnd.
        m_pRoot = static_cast<uiwnd*>(this);
    }
    m_pParent = pParent;
    m_pParentPanel = pParent;
    m_kName = kName;
    // Without a parent an element starts shown, directly under a parentless root it starts hidden,
    // and deeper down it inherits.
    m_iVisibility = !pParent ? UI_SHOWN : (pParent == m_pRoot && !pParent->GetParent() ? UI_HIDDEN : UI_INHERIT);
    m_bFollowParent = pParent != nullptr;

    if (TakeTableField(L, "layer"))
    {
        // lua_isnumber would also accept numeric strings, but "+5" must be seen as a string to
        // count as relative. Under a parent with effective layer 40, "+5" gives 45, "5" gives 5
        // and "HIGH" gives 60.
        if (lua_type(L, -1) == LUA_TNUMBER)
            m_iLayer = int32_t(lua_tonumber(L, -1));
        else if (lua_type(L, -1) == LUA_TSTRING)
        {
            const char* psz = lua_tostring(L, -1);
            const bool bRelative = psz[0] == '+' || psz[0] == '-';
            char* pEnd = nullptr;
            const long lValue = std::strtol(psz, &pEnd, 10);
            const int32_t iValue = pEnd != psz && *pEnd == 0 ? int32_t(lValue) : LayerFromName(psz);
            m_iLayer = bRelative ? iValue + (pParent ? pParent->GetEffectiveLayer() : 0) : iValue;
        }
    }
    lua_pop(L, 1);
    // An explicit false means shown, which is not the same as leaving the field out and keeping
    // the default from above.
    if (TakeTableField(L, "hidden"))
        m_iVisibility = lua_toboolean(L, -1) ? UI_HIDDEN : UI_SHOWN;
    lua_pop(L, 1);
    if (TakeTableField(L, "alpha") && lua_isnumber(L, -1))
        m_fAlpha = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    if (TakeTableField(L, "size"))
    {
        int32_t aiSize[2] = {0, 0};
        if (ReadIntsFromLua(L, -1, aiSize, 2))
            SetSize(float(aiSize[0]), float(aiSize[1]));
    }
    lua_pop(L, 1);
    // The raw write bypasses any __newindex metamethod, so the pointer lands in this very table.
    // The destructor removes it again.
    lua_pushinteger(L, 0);
    lua_pushlightuserdata(L, this);
    lua_rawset(L, -3);
    return true;
}

// Climbs to the element just below the root, takes its table from ui and comes back down one name
// per level. True adds exactly one value to the stack; false leaves the stack as it was.
bool uipanel::PushLuaTable(lua_State* L)
{
    if (!L || m_kName.IsNull())
        return false;
    if (m_pParent && m_pParent != m_pRoot)
    {
        if (!m_pParent->PushLuaTable(L))
            return false;
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        // Raw lookups, so a child missing from this table is not replaced by one from a table it
        // inherits from.
        if (m_kName.IsNumeric())
            lua_rawgeti(L, -1, m_kName.GetNumber());
        else
        {
            lua_pushstring(L, m_kName.GetTextPointer());
            lua_rawget(L, -2);
        }
        lua_remove(L, -2);
    }
    else
    {
        PushUIField(L, m_kName);
    }
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Child 3 of "list" in "Window" gives "Window.list.#3". The root's name is left out of the paths
// of the elements below it.
CQString uipanel::GetPath() const
{
    std::string path;
    if (m_pParent && m_pParent != m_pRoot)
    {
        path = m_pParent->GetPath().GetText();
        path += '.';
    }
    if (m_kName.IsNumeric())
    {
        path += '#';
        path += std::to_string(m_kName.GetNumber());
    }
    else
        path += m_kName.GetTextPointer();
    return CQString(path.c_str());
}

// Needs the element's table on top of the stack. An entry such as TOPLEFT = {"BOTTOMLEFT",
// "Window.child", 4, -2} ties this corner to a corner of another element, with an offset. The type
// of a value decides its meaning, so strings and numbers may mix freely, but x must come before y.
int uipanel::ReadAnchors(lua_State* L)
{
    int iAdded = 0;
    if (!TakeTableField(L, "anchors") || !lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    const int iAnchors = lua_gettop(L);
    // Goes by anchor index because Lua gives table keys no defined order. The order matters:
    // UpdateRect lets the first anchor place the whole rectangle.
    for (int32_t j = 1; j < UI_ANCHOR_COUNT; ++j)
    {
        lua_getfield(L, iAnchors, s_apszAnchorNames[j]);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            continue;
        }
        const int iPoint = lua_gettop(L);
        float afOffset[2] = {0.0f, 0.0f};
        int iOffsets = 0;
        int32_t iRelPoint = j;
        std::string relTo;
        for (int i = 1; i <= 4; ++i)
        {
            lua_pushinteger(L, i);
            lua_gettable(L, iPoint);
            if (lua_type(L, -1) == LUA_TNUMBER)
            {
                if (iOffsets < 2)
                    afOffset[iOffsets++] = float(int32_t(lua_tonumber(L, -1)));
            }
            else if (lua_type(L, -1) == LUA_TSTRING)
            {
                const char* psz = lua_tostring(L, -1);
                // Anchor names win over element names, so an element called "TOP" cannot be named
                // as a target by that word alone. Other strings are copied, as the Lua string may
                // go once it is popped.
                if (const int32_t iNamed = AnchorPointFromName(psz))
                    iRelPoint = iNamed;
                else
                    relTo = psz;
            }
            lua_pop(L, 1);
        }
        if (j == UI_ANCHOR_ALL)
            iRelPoint = UI_ANCHOR_CENTER;
        lua_getfield(L, iPoint, "pix");
        const bool bPixels = lua_toboolean(L, -1) != 0;
        lua_pop(L, 2);
        uipanel* pRelTo = relTo.empty() ? nullptr : FindElementByPath(this, relTo.c_str());
        if (!pRelTo)
            pRelTo = m_pParent;
        AddAnchor(j, pRelTo, iRelPoint, afOffset[0], afOffset[1], bPixels);
        ++iAdded;
    }
    lua_pop(L, 1);
    return iAdded;
}

// Replaces the anchors but computes no rectangle; that is left to UpdateRect. An element without a
// parent keeps the rectangle it has.
void uipanel::LoadLayout()
{
    if (!m_pParent)
        return;
    ClearAnchors();
    lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
    int iAdded = 0;
    if (L)
    {
        const int iTop = lua_gettop(L);
        if (PushLuaTable(L))
            iAdded = ReadAnchors(L);
        lua_settop(L, iTop);
    }
    // Having anchors ends following the parent. This function does not turn following on again, so
    // an element whose anchors are gone at a later load is centred instead.
    if (iAdded > 0)
    {
        m_bFollowParent = false;
        return;
    }
    // Centred in the parent with its own size; only used without following.
    AddAnchor(UI_ANCHOR_CENTER, m_pParent, UI_ANCHOR_CENTER, 0.0f, 0.0f, false);
}

// Several anchors may share a target, such as two opposite corners of the parent, but the element
// enters the target's dependents once and is laid out once per walk.
void uipanel::AddAnchor(int32_t iPoint, uipanel* pRelTo, int32_t iRelPoint, float fX, float fY, bool bPixels)
{
    if (!pRelTo)
        pRelTo = m_pParent;
    TAnchor kAnchor;
    kAnchor.m_iPoint = iPoint;
    kAnchor.m_iRelPoint = iRelPoint;
    kAnchor.m_pRelTo = pRelTo;
    kAnchor.m_fX = fX;
    kAnchor.m_fY = fY;
    kAnchor.m_bPixels = bPixels;
    m_lstAnchors.push_back(kAnchor);
    if (pRelTo && std::find(pRelTo->m_lstDependents.begin(), pRelTo->m_lstDependents.end(), this) ==
                      pRelTo->m_lstDependents.end())
        pRelTo->m_lstDependents.push_back(this);
}

void uipanel::RemoveDependent(uipanel* pElement)
{
    std::erase(m_lstDependents, pElement);
}

// The targets' lists are cleared of this element too, or they would go on updating one that no
// longer depends on them.
void uipanel::ClearAnchors()
{
    for (const TAnchor& kAnchor : m_lstAnchors)
        if (kAnchor.m_pRelTo)
            kAnchor.m_pRelTo->RemoveDependent(this);
    m_lstAnchors.clear();
}

// The stamp is set before the anchors are applied: when two elements are anchored to each other,
// GetAnchorPoint finds the first one already up to date and does not start it again. m_bUpdating
// breaks the other circle, the one through the dependents.
void uipanel::UpdateRect()
{
    if (m_bUpdating)
        return;
    m_iLayoutStamp = g_iLayoutGeneration;
    if (m_pParent)
    {
        // Following takes the parent's whole rectangle and ignores the anchors. Otherwise the
        // first anchor places the element and later ones adjust its edges.
        if (m_bFollowParent)
            m_kRect = m_pParent->GetRect();
        else
            for (size_t i = 0; i < m_lstAnchors.size(); ++i)
                ApplyAnchor(m_lstAnchors[i], i == 0);
    }
    UpdateDependents();
}

void uipanel::UpdateDependents()
{
    m_bUpdating = true;
    // A dependent's layout may change the list (a handler never runs here,
    // but anchors may be re-entered): walk a copy.
    const std::vector<uipanel*> dependents = m_lstDependents;
    // An entry that left the list during the walk may have been deleted, so it is looked up again
    // before use.
    for (uipanel* pDependent : dependents)
        if (std::find(m_lstDependents.begin(), m_lstDependents.end(), pDependent) != m_lstDependents.end())
            pDependent->UpdateRect();
    m_bUpdating = false;
}

// A rectangle older than g_iLayoutGeneration is refreshed first, so targets are computed on demand
// and elements need no sorting by dependency. An unknown point gives -1, -1.
void uipanel::GetAnchorPoint(int32_t iPoint, float& fX, float& fY)
{
    if (m_iLayoutStamp < g_iLayoutGeneration)
        UpdateRect();
    const TRect& r = m_kRect;
    const float fCX = (r.fLeft + r.fRight) / 2.0f, fCY = (r.fTop + r.fBottom) / 2.0f;
    switch (iPoint)
    {
    case UI_ANCHOR_ALL:
    case UI_ANCHOR_CENTER: fX = fCX, fY = fCY; break;
    case UI_ANCHOR_TOPLEFT: fX = r.fLeft, fY = r.fTop; break;
    case UI_ANCHOR_TOP: fX = fCX, fY = r.fTop; break;
    case UI_ANCHOR_TOPRIGHT: fX = r.fRight, fY = r.fTop; break;
    case UI_ANCHOR_LEFT: fX = r.fLeft, fY = fCY; break;
    case UI_ANCHOR_RIGHT: fX = r.fRight, fY = fCY; break;
    case UI_ANCHOR_BOTTOMLEFT: fX = r.fLeft, fY = r.fBottom; break;
    case UI_ANCHOR_BOTTOM: fX = fCX, fY = r.fBottom; break;
    case UI_ANCHOR_BOTTOMRIGHT: fX = r.fRight, fY = r.fBottom; break;
    default: fX = -1.0f, fY = -1.0f; break;
    }
}

// Puts the element's point on the target's point plus the offset. A first anchor TOPLEFT at 10, 10
// with size 50 by 20 sets right to 60 and bottom to 30; a following BOTTOMRIGHT at 200, 100 then
// moves only those two edges and so stretches the element.
void uipanel::ApplyAnchor(const TAnchor& a, bool bFirst)
{
    if (!a.m_pRelTo)
        return;
    const float w = GetWidth(), h = GetHeight();
    float X = 0.0f, Y = 0.0f;
    a.m_pRelTo->GetAnchorPoint(a.m_iRelPoint, X, Y);
    float ox = a.m_fX, oy = a.m_fY;
    // Pixel offsets become virtual units by the width ratio, on both axes: at 1920 real and 1024
    // virtual, 15 becomes 8.
    if (a.m_bPixels && m_pUI && m_pUI->GetRealWidth() > 0)
    {
        const float fScale = float(m_pUI->GetVirtualWidth()) / float(m_pUI->GetRealWidth());
        ox *= fScale;
        oy *= fScale;
    }
    TRect& r = m_kRect;
    // A first anchor shifts both edges alike and keeps the height. A later one also brings the
    // centre to Y but changes the height: with top 0, bottom 100, Y 70 and no offset, d is 20, so
    // the top goes to 10 and the bottom to 130.
    auto centreY = [&] {
        const float d = Y - (r.fTop + r.fBottom) / 2.0f;
        if (bFirst)
            r.fTop += d + oy, r.fBottom += d + oy;
        else
            r.fTop += d / 2.0f + oy, r.fBottom += 3.0f * d / 2.0f + oy;
    };
    auto centreX = [&] {
        const float d = X - (r.fLeft + r.fRight) / 2.0f;
        if (bFirst)
            r.fLeft += d + ox, r.fRight += d + ox;
        else
            r.fLeft += d / 2.0f + ox, r.fRight += 3.0f * d / 2.0f + ox;
    };
    switch (a.m_iPoint)
    {
    // GetAnchorPoint has just refreshed the target, so its rectangle is current. The offset plays
    // no part here.
    case UI_ANCHOR_ALL: r = a.m_pRelTo->GetRect(); break;
    case UI_ANCHOR_TOPLEFT:
        r.fLeft = X + ox, r.fTop = Y + oy;
        if (bFirst)
            r.fRight = r.fLeft + w, r.fBottom = r.fTop + h;
        break;
    case UI_ANCHOR_TOPRIGHT:
        r.fRight = X + ox, r.fTop = Y + oy;
        if (bFirst)
            r.fLeft = r.fRight - w, r.fBottom = r.fTop + h;
        break;
    case UI_ANCHOR_BOTTOMLEFT:
        r.fLeft = X + ox, r.fBottom = Y + oy;
        if (bFirst)
            r.fRight = r.fLeft + w, r.fTop = r.fBottom - h;
        break;
    case UI_ANCHOR_BOTTOMRIGHT:
        r.fRight = X + ox, r.fBottom = Y + oy;
        if (bFirst)
            r.fLeft = r.fRight - w, r.fTop = r.fBottom - h;
        break;
    // The side anchors fix one edge and align the centre on the other axis. Even as the first
    // anchor, LEFT keeps the height already in m_kRect and does not use h.
    case UI_ANCHOR_LEFT:
        r.fLeft = X + ox;
        if (bFirst)
            r.fRight = r.fLeft + w;
        centreY();
        break;
    case UI_ANCHOR_RIGHT:
        r.fRight = X + ox;
        if (bFirst)
            r.fLeft = r.fRight - w;
        centreY();
        break;
    case UI_ANCHOR_TOP:
        r.fTop = Y + oy;
        if (bFirst)
            r.fBottom = r.fTop + h;
        centreX();
        break;
    case UI_ANCHOR_BOTTOM:
        r.fBottom = Y + oy;
        if (bFirst)
            r.fTop = r.fBottom - h;
        centreX();
        break;
    case UI_ANCHOR_CENTER:
        centreX();
        centreY();
        break;
    default: break;
    }
}

// The value goes straight to the drawing object and is not stored, so without a drawing interface
// the call has no effect.
void uipanel::SetShaderParam(const CQSID& kName, int32_t a, int32_t b, int32_t c)
{
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (!pDraw)
        return;
    const int32_t aiValue[3] = {a, b, c};
    pDraw->SetExtraInt(m_iDrawHandle, kName, 1, aiValue);
}

void uipanel::SetShader(const char* pszName)
{
    m_strShader = pszName;
    if (CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr)
        pDraw->SetMaterial(m_iDrawHandle, pszName);
}

//----------------------------------------------------------------------------
// uiwnd

uiwnd::~uiwnd()
{
    // The flag keeps dying children and panels from changing the lists that are being emptied
    // here. Popping before the delete means the lists hold no freed pointer while destructors run.
    m_bDeleting = true;
    while (!m_lstChildren.empty())
    {
        uiwnd* pChild = m_lstChildren.back();
        m_lstChildren.pop_back();
        delete pChild;
    }
    while (!m_lstPanels.empty())
    {
        uipanel* pPanel = m_lstPanels.back();
        m_lstPanels.pop_back();
        delete pPanel;
    }
    if (m_pParent && !m_pParent->m_bDeleting)
        m_pParent->RemoveChild(this);
    if (m_pUI)
        m_pUI->RemoveMouseWatcher(this);
}

bool uiwnd::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!uipanel::Create(kName, pParent, L))
        return false;
    // Only a field that is present changes the flag, so a default set in a derived constructor, as
    // in uiedit, survives.
    if (TakeTableField(L, "keyboard"))
        m_bKeyboard = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (TakeTableField(L, "mouse"))
        m_bMouse = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

void uiwnd::LoadLayout()
{
    uipanel::LoadLayout();
    const std::vector<uiwnd*> children = m_lstChildren;
    for (uiwnd* pChild : children)
        pChild->LoadLayout();
    const std::vector<uipanel*> panels = m_lstPanels;
    for (uipanel* pPanel : panels)
        pPanel->LoadLayout();
}

// The right and bottom edges lie outside, so of two windows that touch at x = 100 only the right
// one is hit there. Only the window's own flag is tested; ElementAt covers hidden ancestors by not
// going below them.
bool uiwnd::HitTest(float fX, float fY)
{
    if (!m_bMouse || m_iVisibility == UI_HIDDEN)
        return false;
    float fL, fT, fR, fB;
    Normalise(m_kRect, fL, fT, fR, fB);
    return fX >= fL && fX < fR && fY >= fT && fY < fB;
}

// Children are asked first, whatever the window's own rectangle or mouse flag, so a child may
// stick out of its parent. The first hit in list order wins.
uiwnd* uiwnd::ElementAt(float fX, float fY)
{
    if (m_iVisibility == UI_HIDDEN)
        return nullptr;
    for (uiwnd* pChild : m_lstChildren)
        if (uiwnd* pHit = pChild->ElementAt(fX, fY))
            return pHit;
    return HitTest(fX, fY) ? this : nullptr;
}

void uiwnd::SetHidden(bool bHidden)
{
    if ((!bHidden && m_iVisibility == UI_SHOWN) || (bHidden && m_iVisibility == UI_HIDDEN))
        return;
    // The flag can change without a visible effect: an element that inherits and is already
    // visible becomes UI_SHOWN with no OnShow.
    const bool bWasHidden = IsHidden();
    const bool bChanges = bHidden ? !bWasHidden : bWasHidden;
    m_iVisibility = bHidden ? UI_HIDDEN : UI_SHOWN;
    if (!bChanges)
        return;
    if (bHidden)
        NotifyHide();
    else
        NotifyShow();
}

// Children are told before this window's own handler runs. A child hidden by its own flag is left
// out with its whole subtree, since it stays hidden.
void uiwnd::NotifyShow()
{
    const std::vector<uiwnd*> children = m_lstChildren;
    for (uiwnd* pChild : children)
        if (pChild->GetVisibility() != UI_HIDDEN)
            pChild->NotifyShow();
    CallHandler("OnShow");
}

void uiwnd::NotifyHide()
{
    const std::vector<uiwnd*> children = m_lstChildren;
    for (uiwnd* pChild : children)
        if (pChild->GetVisibility() != UI_HIDDEN)
            pChild->NotifyHide();
    CallHandler("OnHide");
}

bool uiwnd::CallHandler(const char* pszName)
{
    return CQUI::CallElementHandler(nullptr, this, pszName, 0, 0);
}

// The window's own handler runs before those of its children, the reverse of showing and hiding.
// The lists are copied after it, so children and panels it adds are loaded too.
void uiwnd::OnLoad()
{
    CallHandler("OnLoad");
    const std::vector<uiwnd*> children = m_lstChildren;
    for (uiwnd* pChild : children)
        pChild->OnLoad();
    const std::vector<uipanel*> panels = m_lstPanels;
    for (uipanel* pPanel : panels)
        pPanel->OnLoad();
}

void uiwnd::Update(float fElapsed)
{
    (void)fElapsed;
    if (m_iVisibility != UI_HIDDEN)
        CallHandler("OnUpdate");
}

// The subscription decides only about this window's handler; the children get the event either
// way.
void uiwnd::OnEvent(const CQSID& kId)
{
    lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
    if (L && IsEventSubscribed(kId))
    {
        const int iTop = lua_gettop(L);
        if (PushLuaTable(L))
        {
            lua_getfield(L, -1, "OnEvent");
            const bool bHandler = !lua_isnil(L, -1);
            lua_settop(L, iTop);
            if (bHandler)
            {
                const CQString name = kId.GetText();
                lua_pushstring(L, name.GetText());
                if (!CQUI::CallElementHandler(L, this, "OnEvent", 1, 0))
                    lua_settop(L, iTop);
            }
        }
        lua_settop(L, iTop);
    }
    const std::vector<uiwnd*> children = m_lstChildren;
    // A handler may have removed a child from the list since the copy was made; only those still
    // listed are called.
    for (uiwnd* pChild : children)
        if (std::find(m_lstChildren.begin(), m_lstChildren.end(), pChild) != m_lstChildren.end())
            pChild->OnEvent(kId);
}

// Pushes one table that holds only the pressed modifiers; the others read as nil, which counts as
// false in a script.
void uiwnd::PushModifiers(lua_State* L, uint32_t uFlags)
{
    lua_newtable(L);
    if (uFlags & CQInput::FLAG_CONTROL)
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "ctrl");
    }
    if (uFlags & CQInput::FLAG_ALT)
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "alt");
    }
    if (uFlags & CQInput::FLAG_SHIFT)
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "shift");
    }
}

// False means the event is used up. The parent may stop it first through OnChildEvent; keys then
// go to the children before this window's own handlers, and panels and mouse handlers follow only
// if the window takes the mouse.
bool uiwnd::HandleInput(CQInput::CEvent& kEvent)
{
    if (m_pParent && !m_pParent->OnChildEvent(kEvent, this))
        return false;
    lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
    const uint32_t uId = kEvent.GetId();
    const uint32_t uMods = kEvent.m_uFlags & (CQInput::FLAG_CONTROL | CQInput::FLAG_ALT | CQInput::FLAG_SHIFT);
    bool bResult = true;
    if (m_iVisibility != UI_HIDDEN)
    {
        const bool bKey = uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP;
        if (bKey)
        {
            const std::vector<uiwnd*> children = m_lstChildren;
            for (uiwnd* pChild : children)
                if (!pChild->HandleInput(kEvent))
                {
                    bResult = false;
                    break;
                }
        }
        if (m_bKeyboard && bResult && bKey && L)
        {
            // Return and escape without modifiers call their own handler in addition to OnKeyDown.
            // OnKeyDown and OnKeyUp get the name with modifiers and a table that holds the bare
            // name under "key"; a true result uses the key up.
            if (uId == CQInput::KEY_DOWN && uMods == 0 && kEvent.m_iKeyCode == CQInput::KEY_RETURN)
                CallHandler("OnKeyEnter");
            else if (uId == CQInput::KEY_DOWN && uMods == 0 && kEvent.m_iKeyCode == CQInput::KEY_ESCAPE)
                CallHandler("OnKeyEscape");
            const int iTop = lua_gettop(L);
            const CQString full = CQInput::KeyName(kEvent.m_iKeyCode, kEvent.m_uFlags);
            const CQString bare = CQInput::KeyName(kEvent.m_iKeyCode, 0);
            lua_pushstring(L, full.GetText());
            PushModifiers(L, kEvent.m_uFlags);
            lua_pushstring(L, bare.GetText());
            lua_setfield(L, -2, "key");
            if (CQUI::CallElementHandler(L, this, uId == CQInput::KEY_DOWN ? "OnKeyDown" : "OnKeyUp", 2, 1) &&
                lua_toboolean(L, -1))
                bResult = false;
            lua_settop(L, iTop);
        }
        if (!bResult)
            return false;
    }
    if (!m_bMouse || m_iVisibility == UI_HIDDEN)
        return true;
    const std::vector<uipanel*> panels = m_lstPanels;
    for (uipanel* pPanel : panels)
        if (!pPanel->HandleInput(kEvent))
            bResult = false;
    if (uId == CQInput::MOUSE_ENTER)
    {
        CallHandler("OnMouseEnter");
        return bResult;
    }
    if (uId == CQInput::MOUSE_LEAVE)
    {
        CallHandler("OnMouseLeave");
        return bResult;
    }
    if ((uId == CQInput::MOUSE_WHEEL_UP || uId == CQInput::MOUSE_WHEEL_DOWN) && L)
    {
        const int iTop = lua_gettop(L);
        lua_pushinteger(L, uId == CQInput::MOUSE_WHEEL_UP ? 1 : -1);
        PushModifiers(L, kEvent.m_uFlags);
        CQUI::CallElementHandler(L, this, "OnMouseWheel", 2, 0);
        lua_settop(L, iTop);
        return true;
    }
    const bool bDown = uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_RBD;
    const bool bUp = uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBU;
    if ((bDown || bUp) && L)
    {
        const bool bLeft = uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_LBU;
        const int iTop = lua_gettop(L);
        lua_getglobal(L, "ui");
        const int iUI = lua_gettop(L);
        // These handlers get no arguments. Button, position and modifiers stand in fields of ui
        // for the length of the call and are set to nil afterwards, so a script must read them
        // inside the handler.
        if (lua_istable(L, iUI))
        {
            lua_pushstring(L, bLeft ? "LEFT" : "RIGHT");
            lua_setfield(L, iUI, "argBtn");
            PushIntsToLua(L, std::array<int32_t, 2>{kEvent.m_iX, kEvent.m_iY}.data(), 2);
            lua_setfield(L, iUI, "argPos");
            PushModifiers(L, kEvent.m_uFlags);
            lua_setfield(L, iUI, "argMods");
        }
        const bool bRan = CQUI::CallElementHandler(L, this, bDown ? "OnMouseDown" : "OnMouseUp", 0, 0);
        lua_settop(L, iUI);
        if (lua_istable(L, iUI))
            for (const char* pszField : {"argBtn", "argPos", "argMods"})
            {
                lua_pushnil(L);
                lua_setfield(L, iUI, pszField);
            }
        lua_settop(L, iTop);
        // Running a handler is enough to use up the event; no return value is asked of the script.
        return bRan ? false : bResult;
    }
    return true;
}

uiwnd* uiwnd::FindChild(const CQSID& kId)
{
    for (uiwnd* pChild : m_lstChildren)
        if (pChild->GetName() == kId)
            return pChild;
    return nullptr;
}

// Tries the window itself, its children, its panels, then the dotted form and last the parent, so
// a plain name is found in the nearest enclosing window that knows it.
uipanel* uiwnd::FindByPath(const CQSID& kId)
{
    if (kId == m_kName)
        return this;
    if (uiwnd* pChild = FindChild(kId))
        return pChild;
    for (uipanel* pPanel : m_lstPanels)
        if (pPanel->GetName() == kId)
            return pPanel;
    const CQString text = kId.GetText();
    const char* pszDot = std::strchr(text.GetText(), '.');
    if (pszDot)
    {
        const std::string first(text.GetText(), pszDot - text.GetText());
        // The first part uses the full search, which already climbs the parents, so a failure here
        // is final. For "Frame.ok" the window Frame is found first and "ok" is then searched from
        // there.
        if (uiwnd* pWindow = CQUI::CastToWindow(FindByPath(CQSID(first.c_str()))))
            return pWindow->FindByPath(CQSID(pszDot + 1));
        return nullptr;
    }
    return m_pParent ? m_pParent->FindByPath(kId) : nullptr;
}

// The destructor deletes every entry, so the window owns the child from here on and a child must
// be added only once. The child's parent link comes from Create, not from this call.
void uiwnd::AddChild(uiwnd* pChild)
{
    m_lstChildren.push_back(pChild);
}

void uiwnd::AddPanel(uipanel* pPanel)
{
    m_lstPanels.push_back(pPanel);
}

// Takes the panel off the list without deleting it, so the caller must see to its deletion.
void uiwnd::RemovePanel(uipanel* pPanel)
{
    std::erase(m_lstPanels, pPanel);
}

void uiwnd::RemoveChild(uiwnd* pChild)
{
    std::erase(m_lstChildren, pChild);
}

QCLASS_REGISTER_RECORD_BASE(uipanel, CQObject, CQVarObject)
QCLASS_REGISTER(uiwnd, uipanel)
QCLASS_REGISTER(uiback, uipanel)
