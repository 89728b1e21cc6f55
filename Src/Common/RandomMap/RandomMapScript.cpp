// The script module rndmap: the random map's operations on the application's
// current map, one function each, returning nothing to the script.
#include <cstring>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQString.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace RandomMap
{
namespace
{
// Room of a terrain-number list; longer lists are cut.
constexpr int NUMBER_LIST_ROOM = 24;

// Null when there is no host or the host has no map. The script functions test the result and then
// do nothing, so a call made without a map has no effect on the script.
BaseMap* CurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// A number, or a text that converts; 0 otherwise.
float NumberArg(lua_State* L, int i)
{
    return lua_isnumber(L, i) ? ScriptNumberToFloat(lua_tonumber(L, i)) : 0.0f;
}
int IntArg(lua_State* L, int i)
{
    return lua_isnumber(L, i) ? ScriptNumberToInt(lua_tonumber(L, i)) : 0;
}
// A number also passes lua_isstring and is read as its text, so 12 gives "12". A missing argument,
// a table or a boolean gives the empty text.
CQString TextArg(lua_State* L, int i)
{
    return lua_isstring(L, i) ? CQString(lua_tostring(L, i)) : CQString("");
}
// The match is exact and case-sensitive. "Ridged", a misspelling or a missing argument all select
// style 0 without an error.
int StyleArg(lua_State* L, int i)
{
    const CQString strStyle = TextArg(L, i);
    if (std::strcmp(strStyle.GetText(), "ridged") == 0)
        return 1;
    if (std::strcmp(strStyle.GetText(), "billowy") == 0)
        return 2;
    return 0;
}

// t[1], t[2], ... up to the first nil, each truncated to a byte; zero ended.
struct TNumberList
{
    // One byte more than the room, so a full list of 24 entries still ends in a zero. The lists
    // are handed on as bare pointers, without a length.
    uint8_t m_auBytes[NUMBER_LIST_ROOM + 1] = {};
};
// An argument that is not a table gives a list of zeros, which a reader that stops at the first
// zero takes as empty.
TNumberList NumberListArg(lua_State* L, int i)
{
    TNumberList kList;
    if (!lua_istable(L, i))
        return kList;
    for (int k = 0; k < NUMBER_LIST_ROOM; k++)
    {
        // Lua counts from 1, so k = 0 reads t[1]. The call pushes one value even for a missing
        // entry, so each pass pops exactly once, before it can break.
        lua_rawgeti(L, i, k + 1);
        const bool bNil = lua_isnil(L, -1);
        const int iValue = bNil ? 0 : IntArg(L, -1);
        lua_pop(L, 1);
        if (bNil)
            break;
        // Keeps the low eight bits: 300 is stored as 44. An entry that is not a number arrives as
        // 0 and still takes its place.
        kList.m_auBytes[k] = static_cast<uint8_t>(iValue);
    }
    return kList;
}
// Unlike the number list this one has no size limit. It ends at the first nil, so entries behind a
// gap are not read.
std::vector<CQString> TextListArg(lua_State* L, int i)
{
    std::vector<CQString> vecOut;
    if (!lua_istable(L, i))
        return vecOut;
    for (int k = 1;; k++)
    {
        lua_rawgeti(L, i, k);
        if (lua_isnil(L, -1))
        {
            // The nil that ends the list was pushed too and has to leave the stack before the loop
            // does.
            lua_pop(L, 1);
            break;
        }
        // An entry that is neither text nor number is added as an empty text, so it still counts
        // towards the size of the list.
        vecOut.push_back(TextArg(L, -1));
        lua_pop(L, 1);
    }
    return vecOut;
}

int ScriptFillWithTiles(lua_State* L)
{
    // The temporary text lives until the whole call has returned, so the pointer from GetText
    // stays valid inside it.
    if (BaseMap* pMap = CurrentMap())
        FillWithTileSet(*pMap, TextArg(L, 1).GetText(), "rndmap.FillWithTiles");
    return 0;
}

// Takes either one mask name or a list of names, from which one is picked with the map's own
// random numbers.
int ScriptApplyWaterMask(lua_State* L)
{
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return 0;
    if (!lua_istable(L, 1))
    {
        ApplyWaterMask(*pMap, TextArg(L, 1).GetText());
        return 0;
    }
    const std::vector<CQString> vecMasks = TextListArg(L, 1);
    // Has to come before the pick, which would otherwise take a remainder by zero.
    if (vecMasks.empty())
        return 0;
    // A list of one takes no random number, so the map's random sequence does not advance for it.
    // With five masks a draw of 17 picks index 2.
    const size_t uPick =
        vecMasks.size() == 1 ? 0 : pMap->GetRandom(TAG_RANDOM_MAP, 2213) % static_cast<uint32_t>(vecMasks.size());
    ApplyWaterMask(*pMap, vecMasks[uPick].GetText());
    return 0;
}

// Both height functions share this argument order: style, four numbers, then an integer. Missing
// arguments count as 0; bClear is the one difference between the two.
int NoiseHeights(lua_State* L, bool bClear)
{
    if (BaseMap* pMap = CurrentMap())
        SetNoiseHeights(*pMap, bClear, StyleArg(L, 1), NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4),
                        NumberArg(L, 5), IntArg(L, 6));
    return 0;
}
int ScriptAddRandomHeights(lua_State* L)
{
    return NoiseHeights(L, false);
}
int ScriptSetRandomHeights(lua_State* L)
{
    return NoiseHeights(L, true);
}

int ScriptScatterTexture(lua_State* L)
{
    if (BaseMap* pMap = CurrentMap())
        ScatterTexture(*pMap, static_cast<uint8_t>(IntArg(L, 1)), StyleArg(L, 2), NumberArg(L, 3), NumberArg(L, 4),
                       NumberArg(L, 5), NumberArg(L, 6), IntArg(L, 7));
    return 0;
}

int ScriptWarp(lua_State*)
{
    if (BaseMap* pMap = CurrentMap())
        Warp(*pMap);
    return 0;
}

int ScriptPaintTextures(lua_State* L)
{
    // The list is a local copy, so its bytes stay valid for the whole of the PaintTextures call.
    const TNumberList kPalette = NumberListArg(L, 1);
    if (BaseMap* pMap = CurrentMap())
        PaintTextures(*pMap, kPalette.m_auBytes);
    return 0;
}

int ScriptPaintHillsides(lua_State* L)
{
    if (BaseMap* pMap = CurrentMap())
        PaintHillsides(*pMap, static_cast<uint8_t>(IntArg(L, 1)));
    return 0;
}

int ScriptPaintHeights(lua_State* L)
{
    const TNumberList kPalette = NumberListArg(L, 3);
    if (BaseMap* pMap = CurrentMap())
        PaintHeights(*pMap, NumberArg(L, 1), NumberArg(L, 2), kPalette.m_auBytes);
    return 0;
}

int ScriptPaintTransition(lua_State* L)
{
    const TNumberList kTarget = NumberListArg(L, 1);
    const TNumberList kFrom = NumberListArg(L, 2);
    const TNumberList kNear = NumberListArg(L, 3);
    if (BaseMap* pMap = CurrentMap())
        PaintTransition(*pMap, kTarget.m_auBytes, kFrom.m_auBytes, kNear.m_auBytes);
    return 0;
}

int ScriptSeedPlants(lua_State* L)
{
    const std::vector<CQString> vecGroups = TextListArg(L, 1);
    // 255 stands in for an argument that is absent or nil. A text that does not convert is
    // present, so it gives 0 instead.
    const int iTerrain = lua_isnoneornil(L, 5) ? 255 : IntArg(L, 5);
    if (BaseMap* pMap = CurrentMap())
        SeedPlants(*pMap, vecGroups, NumberArg(L, 2), NumberArg(L, 3), IntArg(L, 4), static_cast<uint8_t>(iTerrain));
    return 0;
}

// The arguments are the class, four lists of texts and the density. A list that is left out
// arrives empty.
int ScriptScatterObjects(lua_State* L)
{
    const CQString strClass = TextArg(L, 1);
    const std::vector<CQString> vecTake = TextListArg(L, 2);
    const std::vector<CQString> vecLeave = TextListArg(L, 3);
    const std::vector<CQString> vecNames = TextListArg(L, 4);
    const std::vector<CQString> vecNotNames = TextListArg(L, 5);
    const float fDensity = NumberArg(L, 6);
    if (BaseMap* pMap = CurrentMap())
        ScatterObjects(*pMap, strClass.GetText(), vecTake, vecLeave, vecNames, vecNotNames, fDensity);
    return 0;
}

int ScriptMakeStartingLocations(lua_State*)
{
    if (BaseMap* pMap = CurrentMap())
        MakeStartingLocations(*pMap);
    return 0;
}
}  // namespace

// The script functions sit in an unnamed namespace, so these objects are the one place that hands
// out their addresses. A new function needs a line here as well.
const TScriptRegistrar s_FillWithTiles({"rndmap", "FillWithTiles", nullptr, &ScriptFillWithTiles, nullptr});
const TScriptRegistrar s_ApplyWaterMask({"rndmap", "ApplyWaterMask", nullptr, &ScriptApplyWaterMask, nullptr});
const TScriptRegistrar s_AddRandomHeights({"rndmap", "AddRandomHeights", nullptr, &ScriptAddRandomHeights, nullptr});
const TScriptRegistrar s_SetRandomHeights({"rndmap", "SetRandomHeights", nullptr, &ScriptSetRandomHeights, nullptr});
const TScriptRegistrar s_ScatterTexture({"rndmap", "ScatterTexture", nullptr, &ScriptScatterTexture, nullptr});
const TScriptRegistrar s_Warp({"rndmap", "Warp", nullptr, &ScriptWarp, nullptr});
const TScriptRegistrar s_PaintTextures({"rndmap", "PaintTextures", nullptr, &ScriptPaintTextures, nullptr});
const TScriptRegistrar s_PaintHillsides({"rndmap", "PaintHillsides", nullptr, &ScriptPaintHillsides, nullptr});
const TScriptRegistrar s_PaintHeights({"rndmap", "PaintHeights", nullptr, &ScriptPaintHeights, nullptr});
const TScriptRegistrar s_PaintTransition({"rndmap", "PaintTransition", nullptr, &ScriptPaintTransition, nullptr});
const TScriptRegistrar s_SeedPlants({"rndmap", "SeedPlants", nullptr, &ScriptSeedPlants, nullptr});
const TScriptRegistrar s_MakeStartingLocations({"rndmap", "MakeStartingLocations", nullptr,
                                                &ScriptMakeStartingLocations, nullptr});
const TScriptRegistrar s_ScatterObjects({"rndmap", "ScatterObjects", nullptr, &ScriptScatterObjects, nullptr});
}  // namespace RandomMap
