// The script module game's campaign spots, maps and game modes: the spots
// of the globe and what each offers, the players of a map, the current map's
// name, type and best time, the random-map templates, the loading-screen
// pictures and the replay of a mission checkpoint. A function whose input is
// wrong or whose object is missing gives no value.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/CRes.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Data/TVersion.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Missions/MapCheckpointWorld.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/IGameModuleServices.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"

namespace
{
// Turns the campaign data sections and the state of the running map into Lua values for the
// interface scripts. A script function reads its arguments from the Lua stack, looks its object up
// through g_Data, g_Files or the menu host, pushes its results and returns how many it pushed; 0
// means no value. Spot descriptions are built in layers: one walker visits the variables of a data
// object, and the helpers above it copy leaves into the table on top of the stack and turn child
// objects into unit lists. Nothing is cached between calls, so each call sees the current data.
// The functions become known to scripts through a table that is registered during static
// initialisation.
const char* SpotText(lua_State* L, int iIndex)
{
    return lua_isstring(L, iIndex) ? lua_tostring(L, iIndex) : nullptr;
}

// Used for names spelled in the code, with true as the second argument. A name that comes from a
// script is built with false instead and tested with IsNull, as ScriptGetGameModeInfo does.
CQSID SpotKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The result of GetStr is dropped here. A caller that must tell a missing variable from an empty
// text tests HasVar first or calls GetStr itself.
CQString SpotString(CQVarObject& kObject, const char* pszName)
{
    CQString strValue;
    kObject.GetStr(strValue, SpotKey(pszName));
    return strValue;
}

// Calls fnVisit(name, iterator) for every visible variable in order.
template <class TVisit>
void ForEachSpotVar(CQVarObject& kObject, TVisit&& fnVisit)
{
    CQVarIterator* pIterator = nullptr;
    kObject.CreateIterator(pIterator);
    // The walk ends when the iterator pointer becomes null. A return inside fnVisit ends only that
    // visit, so a visitor that wants just the first match has to ignore the later ones itself.
    while (pIterator) {
        const CQSID sidName = pIterator->GetName();
        // Unnamed variables and names that begin with '%' are passed over. The test runs for each
        // variable, including the first one, which CreateIterator delivers before NextVisible has
        // been called.
        if (!sidName.IsNull() && sidName.GetText().GetText()[0] != '%')
            fnVisit(sidName, *pIterator);
        CQVarIterator::NextVisible(pIterator);
    }
}

// Gives an empty pointer while g_Data is not there, so callers test the result before they walk
// it.
CQVarObjectPtr SpotSection()
{
    return g_Data ? g_Data->GetSection(SpotKey("earth_spots")) : CQVarObjectPtr();
}

// The first spot whose "map" text equals the name exactly.
CQVarObjectPtr FindSpotByMap(const char* pszMap, CQSID& rsidName)
{
    CQVarObjectPtr spFound;
    CQVarObjectPtr spSpots = SpotSection();
    if (!pszMap || !*pszMap || !spSpots)
        return spFound;
    ForEachSpotVar(*spSpots, [&](const CQSID& sidName, CQVarIterator& kIt) {
        CQVarObjectPtr spSpot = kIt.GetVarObject();
        // A spot found earlier turns the remaining visits into no-ops, which is what makes the
        // first match win.
        if (spFound || !spSpot)
            return;
        CQString strMap;
        if (spSpot->GetStr(strMap, SpotKey("map")) && std::strcmp(strMap.GetText(), pszMap) == 0) {
            spFound = spSpot;
            // Written only on a match, so the caller's id means something only when the returned
            // pointer is set.
            rsidName = sidName;
        }
    });
    return spFound;
}

// The value of a leaf as its own script value; false when it has none.
bool PushSpotValue(lua_State* L, CQVarIterator& kIt)
{
    // True means exactly one value was pushed. On false the callers take the stack as unchanged
    // and either push a substitute or skip the variable.
    const CQVariant* pValue = kIt.GetConstVarPtr();
    return pValue && VariantToLua(*pValue, L);
}

std::string SpotUtf8(const CQStringW& strText)
{
    const char16_t* pszWide = strText.GetText();
    const size_t uLength = static_cast<size_t>(strText.GetLength());
    if (!pszWide || uLength == 0)
        return std::string();
    // Two passes: the call without a buffer measures the UTF-8 size, the second call fills a
    // string of that size. One UTF-16 unit can need several bytes, so uLength would be too small.
    std::string strOut(Utf16ToUtf8(pszWide, uLength, nullptr, 0), '\0');
    Utf16ToUtf8(pszWide, uLength, strOut.data(), strOut.size());
    return strOut;
}

// One table per unit entry of the list: id, max, officer and its cost.
void PushUnitEntries(lua_State* L, CQVarObject& kList, bool bLocationCost)
{
    lua_newtable(L);
    int n = 0;
    // The variable's name is the unit's id and its value is the maximum. Child objects are
    // skipped, and since n grows only for stored entries the array has no holes.
    ForEachSpotVar(kList, [&](const CQSID& sidId, CQVarIterator& kIt) {
        if (kIt.GetVarObject())
            return;
        lua_newtable(L);
        lua_pushstring(L, sidId.GetText().GetText());
        lua_setfield(L, -2, "id");
        // An entry without a value still gets a "max" field, set to -1.
        if (!PushSpotValue(L, kIt))
            lua_pushinteger(L, -1);
        lua_setfield(L, -2, "max");
        // Looks the unit up at index 0, not at the local player's index. An id without a
        // definition stays in the list but has neither "officer" nor "recruitment_cost".
        CObjectDef* pDef = g_Data ? g_Data->GetObjectDef(sidId, 0) : nullptr;
        if (pDef) {
            int iOfficer = 0;
            const bool bOfficer = pDef->m_spTree && pDef->m_spTree->GetInt(SpotKey("officer"), iOfficer) && iOfficer != 0;
            // A copy, so parsing the location cost below does not change the shared definition.
            CRes kCost = pDef->m_kCost;
            CQString strLocationCost;
            // For locations a non-empty "cost_sloc" text is parsed over the normal cost. In the
            // other cases the definition's own cost stands.
            if (bLocationCost && pDef->m_spTree && pDef->m_spTree->GetStr(strLocationCost, SpotKey("cost_sloc")) &&
                !strLocationCost.IsEmpty()) {
                TTextCursor kCursor(strLocationCost.GetText());
                CRes::Parse(kCursor, kCost);
            }
            if (bOfficer) {
                lua_pushboolean(L, 1);
                lua_setfield(L, -2, "officer");
            }
            // An officer costs 1 whatever its definition says; another unit costs the points part
            // of its cost. A unit with 30 points gives 30, and the same unit marked as officer
            // gives 1.
            lua_pushinteger(L, bOfficer ? 1 : kCost.m_iPoints);
            lua_setfield(L, -2, "recruitment_cost");
        }
        lua_rawseti(L, -2, ++n);
    });
}

// Leaves copied under their names, child objects as unit-entry arrays.
void PushSpotTypeVars(lua_State* L, CQVarObject& kType, bool bLocationCost)
{
    // Expects the target table on top of the stack. Each branch that reaches lua_setfield has
    // pushed exactly one value, which that call pops, so the table is on top again for the next
    // variable.
    ForEachSpotVar(kType, [&](const CQSID& sidName, CQVarIterator& kIt) {
        if (CQVarObjectPtr spList = kIt.GetVarObject()) {
            PushUnitEntries(L, *spList, bLocationCost);
        } else if (!PushSpotValue(L, kIt)) {
            // Nothing was pushed, so lua_setfield must not run: it would take the target table
            // itself for the value.
            return;
        }
        lua_setfield(L, -2, sidName.GetText().GetText());
    });
}

//------------------------------------------------------------------------
// Campaign spots

int ScriptGetMapNumPlayers(lua_State* L)
{
    CQSID sidName;
    CQVarObjectPtr spSpot = FindSpotByMap(SpotText(L, 1), sidName);
    if (!spSpot)
        return 0;
    CQVarObjectPtr spType = spSpot->GetChild(SpotKey("type"), false);
    // A spot that has no "type" child, or whose type names no player count, counts as a map for
    // one player.
    int iPlayers = 1;
    if (spType)
        spType->GetInt(SpotKey("num_players"), iPlayers);
    lua_pushinteger(L, iPlayers);
    return 1;
}

// The localised text of the spot, else its own variable; false when neither.
bool PushSpotTitle(lua_State* L, CQVarObject& kSpot, const CQSID& sidName, const char* pszKind)
{
    CQStringW strLocal;
    CQString strTextName;
    // For a spot A1 and the kind "title" the text name is "earth_spots.A1.title".
    strTextName.Format("earth_spots.%s.%s", sidName.GetText().GetText(), pszKind);
    if (g_Texts)
        g_Texts->GetText(strLocal, strTextName.GetText(), 0);
    const std::string strUtf8 = SpotUtf8(strLocal);
    // An empty localised text counts as missing, so the spot's own variable gets its turn.
    if (!strUtf8.empty()) {
        lua_pushstring(L, strUtf8.c_str());
        return true;
    }
    CQString strOwn;
    // On false nothing has been pushed, and ScriptGetLocationInfo then leaves the field out of its
    // table.
    if (!kSpot.GetStr(strOwn, SpotKey(pszKind)))
        return false;
    lua_pushstring(L, strOwn.GetText());
    return true;
}

// Finds the spot by its map and fills one result table step by step. The order matters where names
// meet: variables of the type are copied after "type", "title", "descr", "next" and "open" and
// replace a field of the same name, while "story_bits" is written last.
int ScriptGetLocationInfo(lua_State* L)
{
    CQSID sidName;
    CQVarObjectPtr spSpot = FindSpotByMap(SpotText(L, 1), sidName);
    if (!spSpot)
        return 0;
    lua_newtable(L);
    const bool bTyped = spSpot->HasVar(SpotKey("type"));
    // "type" is read both as a text, here, and as a child object further down. A spot without it
    // is reported as a "mission", which matches the rule of PushSpotList.
    const CQString strType = bTyped ? SpotString(*spSpot, "type") : CQString("mission");
    lua_pushstring(L, strType.GetText());
    lua_setfield(L, -2, "type");
    for (const char* pszKind : {"title", "descr"})
        if (PushSpotTitle(L, *spSpot, sidName, pszKind))
            lua_setfield(L, -2, pszKind);
    CQString strNext;
    const bool bNext = spSpot->GetStr(strNext, SpotKey("next"));
    if (bNext) {
        lua_pushstring(L, strNext.GetText());
        lua_setfield(L, -2, "next");
    }
    CQVarObjectPtr spOpen = spSpot->GetChild(SpotKey("open"), false);
    // The "open" table is built when the spot has an "open" object or names a next spot; otherwise
    // the field stays nil.
    if (spOpen || !strNext.IsEmpty()) {
        lua_newtable(L);
        if (spOpen)
            ForEachSpotVar(*spOpen, [&](const CQSID& sidOpen, CQVarIterator& kIt) {
                if (kIt.GetVarObject())
                    return;
                // A name listed without a value means the state "open".
                if (!PushSpotValue(L, kIt))
                    lua_pushstring(L, "open");
                lua_setfield(L, -2, sidOpen.GetText().GetText());
            });
        // Runs after the listed names, so the next spot ends up "open" even if the list gave it
        // another state. With B = "disabled" in the list and next = "B", the script reads open.B
        // as "open".
        if (!strNext.IsEmpty()) {
            lua_pushstring(L, "open");
            lua_setfield(L, -2, strNext.GetText());
        }
        lua_setfield(L, -2, "open");
    }
    // The flag is true only for the type text "location", and it makes the unit entries use their
    // location cost.
    if (CQVarObjectPtr spType = spSpot->GetChild(SpotKey("type"), false))
        PushSpotTypeVars(L, *spType, std::strcmp(strType.GetText(), "location") == 0);
    if (CQVarObjectPtr spBits = spSpot->GetChild(SpotKey("story_bits"), false)) {
        lua_newtable(L);
        int n = 0;
        // Only the names of the story bits go into the array; their values are not read.
        ForEachSpotVar(*spBits, [&](const CQSID& sidBit, CQVarIterator& kIt) {
            if (kIt.GetVarObject())
                return;
            lua_pushstring(L, sidBit.GetText().GetText());
            lua_rawseti(L, -2, ++n);
        });
        lua_setfield(L, -2, "story_bits");
    }
    return 1;
}

// The mode's name is used directly as the name of a data section, whose variables are copied like
// those of a spot's type, with normal unit costs.
int ScriptGetGameModeInfo(lua_State* L)
{
    const char* pszMode = SpotText(L, 1);
    if (!pszMode || !*pszMode || !g_Data)
        return 0;
    const CQSID sidMode(pszMode, false);
    CQVarObjectPtr spMode = sidMode.IsNull() ? CQVarObjectPtr() : g_Data->GetSection(sidMode);
    if (!spMode)
        return 0;
    lua_newtable(L);
    PushSpotTypeVars(L, *spMode, false);
    return 1;
}

// Missions: spots without "type"; locations: "type" text "location".
int PushSpotList(lua_State* L, bool bMissions)
{
    CQVarObjectPtr spSpots = SpotSection();
    if (!spSpots)
        return 0;
    lua_newtable(L);
    int n = 0;
    ForEachSpotVar(*spSpots, [&](const CQSID&, CQVarIterator& kIt) {
        CQVarObjectPtr spSpot = kIt.GetVarObject();
        CQString strMap;
        // A spot without a "map" text is left out of both lists, since the map is what scripts use
        // to ask for its details.
        if (!spSpot || !spSpot->GetStr(strMap, SpotKey("map")))
            return;
        const bool bTyped = spSpot->HasVar(SpotKey("type"));
        // A spot whose type is something other than "location" appears in neither list.
        if (bMissions ? bTyped : (!bTyped || std::strcmp(SpotString(*spSpot, "type").GetText(), "location") != 0))
            return;
        lua_newtable(L);
        lua_pushstring(L, strMap.GetText());
        lua_setfield(L, -2, "map");
        if (bMissions) {
            // n is still 0 for the first mission that is kept, so that one starts "open" and the
            // later ones "disabled". Skipped spots do not use up this place.
            lua_pushstring(L, n == 0 ? "open" : "disabled");
            lua_setfield(L, -2, "state");
        }
        lua_rawseti(L, -2, ++n);
    });
    return 1;
}

int ScriptLoadMissionsList(lua_State* L)
{
    return PushSpotList(L, true);
}

int ScriptLoadLocationsList(lua_State* L)
{
    return PushSpotList(L, false);
}

//------------------------------------------------------------------------
// The current map

// The file title of a path (no folder, no extension).
std::string SpotFileTitle(const char* pszPath)
{
    // Both kinds of slash end a folder. The path must not be null; the callers see to that.
    const char* pszTitle = pszPath;
    for (const char* p = pszPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            pszTitle = p + 1;
    // The dot is searched in the title only, so a dot in a folder name cannot cut the path:
    // "maps/v1.2/Isle" gives "Isle". With several dots the last one starts the extension.
    const char* pszDot = std::strrchr(pszTitle, '.');
    return std::string(pszTitle, pszDot ? size_t(pszDot - pszTitle) : std::strlen(pszTitle));
}

// Changes only the letters A to Z, so the bytes of UTF-8 characters and the result's length stay
// as they are.
std::string SpotLower(std::string str)
{
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return str;
}

// A map without a kind gives an empty string, while no map at all gives no value.
int ScriptGetMapType(lua_State* L)
{
    BaseMap* pMap = IMenuModuleHost::Get().GetMap();
    if (!pMap)
        return 0;
    const CQSID sidKind = pMap->GetKind();
    lua_pushstring(L, sidKind.IsNull() ? "" : sidKind.GetText().GetText());
    return 1;
}

// Builds the name from the folder below data/maps and the lower-case file title.
// "Data/Maps/Missions/Isle01.map" becomes "Missions/isle01": the folder keeps its case, the title
// does not.
int ScriptGetMapName(lua_State* L)
{
    const CQString strPath = IMenuModuleHost::Get().GetMapPath();
    const char* pszPath = strPath.GetText();
    if (!pszPath || !*pszPath)
        return 0;
    const char* pszSlash = nullptr;
    for (const char* p = pszPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            pszSlash = p;
    std::string strFolder = pszSlash ? std::string(pszPath, size_t(pszSlash - pszPath) + 1) : std::string();
    // The length 10 is that of "data/maps/" and must change together with it. The comparison
    // ignores case, and a path outside this folder keeps its whole folder.
    if (strFolder.size() >= 10 && strncasecmp(strFolder.c_str(), "data/maps/", 10) == 0)
        strFolder.erase(0, 10);
    lua_pushstring(L, (strFolder + SpotLower(SpotFileTitle(pszPath))).c_str());
    return 1;
}

int ScriptGetMapInfo(lua_State* L)
{
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    BaseMap* pMap = kHost.GetMap();
    if (!pMap)
        return 0;
    lua_newtable(L);
    const CQString strPath = kHost.GetMapPath();
    const CQSID sidKind = pMap->GetKind();
    const CQString strType = sidKind.IsNull() ? CQString() : sidKind.GetText();
    const struct
    {
        const char* m_pszKey;
        const char* m_pszText;
    } aFields[] = {{"name", strPath.GetText()}, {"type", strType.GetText()}, {"terrain", pMap->GetTerrainSetName().GetText()}};
    // A field whose text is null or empty is left out, so the script reads nil instead of an empty
    // string.
    for (const auto& kField : aFields)
        if (kField.m_pszText && *kField.m_pszText) {
            lua_pushstring(L, kField.m_pszText);
            lua_setfield(L, -2, kField.m_pszKey);
        }
    return 1;
}

int ScriptGetGameInfo(lua_State* L)
{
    const TVersion& version = GetGameVersion();
    CQString strVersion;
    // The casts give each argument the int type that %d reads from a variable argument list.
    strVersion.Format("%d.%d.%d.%d", static_cast<int>(version.m_uMajor), static_cast<int>(version.m_uMinor),
                      static_cast<int>(version.m_uPatch), static_cast<int>(version.m_uBuild));
    lua_newtable(L);
    lua_pushstring(L, "Quandor");
    lua_setfield(L, -2, "name");
    lua_pushstring(L, strVersion.GetText());
    lua_setfield(L, -2, "version");
    lua_pushstring(L, "Release");
    lua_setfield(L, -2, "conf");
    return 1;
}

void PushSpotClock(lua_State* L, uint32_t uSeconds)
{
    char szTime[32];
    // 3725 seconds give "01:02:05". Hours are not wrapped at a day and may take more than two
    // digits; the largest uint32_t value still fits the buffer.
    std::snprintf(szTime, sizeof(szTime), "%02u:%02u:%02u", uSeconds / 3600u, uSeconds / 60u % 60u, uSeconds % 60u);
    lua_pushstring(L, szTime);
}

int ScriptGetMissionTime(lua_State* L)
{
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    CPlayerAccount* pAccount = kHost.GetAccount();
    BaseMap* pMap = kHost.GetMap();
    CQVarObject* pUser = pAccount ? pAccount->GetUserData() : nullptr;
    CQVarObjectPtr spMissions = pUser ? pUser->GetChild(SpotKey("Missions"), false) : CQVarObjectPtr();
    if (!spMissions || !pMap)
        return 0;
    const CQString strPath = kHost.GetMapPath();
    // The key has a fixed "missions/" prefix and a lower-case title, such as "missions/isle01".
    // The comparison below respects case, so a record matches only if its "map" is stored in this
    // form.
    const std::string strKey = "missions/" + SpotLower(SpotFileTitle(strPath.GetText() ? strPath.GetText() : ""));
    CQVarObjectPtr spRecord;
    ForEachSpotVar(*spMissions, [&](const CQSID&, CQVarIterator& kIt) {
        CQVarObjectPtr spChild = kIt.GetVarObject();
        if (!spRecord && spChild && strKey == SpotString(*spChild, "map").GetText())
            spRecord = spChild;
    });
    if (!spRecord)
        return 0;
    int iBest = 0;
    const bool bShow = spRecord->GetInt(SpotKey("besttime"), iBest);
    const uint32_t uBest = static_cast<uint32_t>(iBest);
    const double dTime = FixpToDouble(pMap->GetLogicTime());
    // Converting a double outside the uint32_t range is undefined, so such a time counts as 0. NaN
    // fails both comparisons and also ends as 0.
    const uint32_t uNow = dTime > 0.0 && dTime < 4294967295.0 ? static_cast<uint32_t>(dTime) : 0u;
    lua_newtable(L);
    lua_pushboolean(L, bShow);
    lua_setfield(L, -2, "show_fastest");
    // A record needs a won game and a strictly smaller number of whole seconds; equalling the best
    // time is not enough.
    lua_pushboolean(L, kHost.HasPlayerWon() && uNow < uBest);
    lua_setfield(L, -2, "record");
    PushSpotClock(L, uNow);
    lua_setfield(L, -2, "curr_time");
    PushSpotClock(L, uBest);
    lua_setfield(L, -2, "fast_time");
    return 1;
}

int ScriptGetMapMaxOfficers(lua_State* L)
{
    CFaction* pLocal = CFaction::DynamicCast(IMenuModuleHost::Get().GetLocalFaction());
    if (!pLocal)
        return 0;
    lua_pushinteger(L, pLocal->GetMaxOfficerSlots());
    return 1;
}

int ScriptEnumMapTemplates(lua_State* L)
{
    // The table is made before the section is looked up, so a script can always iterate over the
    // result, even when there are no templates.
    lua_newtable(L);
    CQVarObjectPtr spTemplates = g_Data ? g_Data->GetSection(SpotKey("random_map_templates")) : CQVarObjectPtr();
    if (!spTemplates)
        return 1;
    int n = 0;
    ForEachSpotVar(*spTemplates, [&](const CQSID& sidName, CQVarIterator& kIt) {
        CQVarObjectPtr spEntry = kIt.GetVarObject();
        CQString strName;
        // A template without a "name" is skipped; the "template" field carries the id of those
        // that are kept.
        if (!spEntry || !spEntry->GetStr(strName, SpotKey("name")))
            return;
        lua_newtable(L);
        lua_pushstring(L, sidName.GetText().GetText());
        lua_setfield(L, -2, "template");
        lua_pushstring(L, strName.GetText());
        lua_setfield(L, -2, "name");
        lua_rawseti(L, -2, ++n);
    });
    return 1;
}

// The files a pattern finds (folders skipped), in the listing's order.
std::vector<CQString> FindSpotFiles(const std::string& strPattern)
{
    std::vector<CQString> paths;
    CQFileFind* pFind = g_Files ? g_Files->FindFirst(strPattern.c_str()) : nullptr;
    // Next has to succeed before the entry is read, for the first file too.
    while (pFind && pFind->Next())
        if (!(pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY))
            paths.push_back(pFind->GetPath());
    // The search object belongs to the caller of FindFirst and is released here; deleting a null
    // pointer does nothing.
    delete pFind;
    return paths;
}

int ScriptEnumLoadingShots(lua_State* L)
{
    const char* pszPrefix = SpotText(L, 1);
    const std::string strPrefix = SpotLower(pszPrefix ? pszPrefix : "");
    std::vector<CQString> kept;
    // The results are filtered once more without regard to case, on the whole path and not just
    // the file name. An empty prefix is found in every string and therefore keeps all files.
    for (const CQString& strPath : FindSpotFiles("data/textures/loading/" + strPrefix + "*"))
        if (SpotLower(strPath.GetText()).find(strPrefix) != std::string::npos)
            kept.push_back(strPath);
    // The general pictures are a fallback only: one picture that matches the prefix is enough to
    // leave them out.
    if (kept.empty())
        kept = FindSpotFiles("data/textures/loading/general/*");
    if (kept.empty())
        return 0;
    lua_newtable(L);
    for (size_t i = 0; i < kept.size(); ++i) {
        lua_pushstring(L, kept[i].GetText());
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

int ScriptCheckpointLoad(lua_State* L)
{
    CGameData* pData = CGameData::Get();
    if (!pData || !pData->GetCheckpoint().HasCheckpoint())
        return 0;
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    kHost.ClearSelection();
    // The calls below leave different numbers of values on the stack. Remembering the height lets
    // a single lua_settop clean up after every branch.
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "map");
    // Indexing a global that is not a table could raise a Lua error, so nil is pushed in its
    // place. Either way the next test finds one value on top.
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "onCheckpointLoad");
    else
        lua_pushnil(L);
    // A map script that defines onCheckpointLoad takes over the whole load and gets the
    // checkpoint's name. The built-in load runs only without such a function, and not after the
    // function has failed.
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, pData->GetCheckpoint().m_strName.GetText());
        if (lua_pcall(L, 1, 0, 0) != 0)
            ReportScriptError(L);
    } else if (BaseMap* pMap = kHost.GetMap()) {
        CMapCheckpointWorld kWorld(*pMap);
        LoadCheckpoint(pData->GetCheckpoint(), kWorld);
    }
    lua_settop(L, iTop);
    return 0;
}

int ScriptEarthZoomInLocation(lua_State* L)
{
    const char* pszName = SpotText(L, 1);
    IGameGlobe* pGlobe = IMenuModuleHost::Get().GetGlobe();
    // A missing second argument reads as false. Without a name or a globe the call does nothing.
    if (pszName && *pszName && pGlobe)
        pGlobe->ZoomToSpot(pszName, lua_toboolean(L, 2) != 0);
    return 0;
}

int ScriptIsEarthZoomed(lua_State* L)
{
    IGameGlobe* pGlobe = IMenuModuleHost::Get().GetGlobe();
    // Without a globe the answer is false, so the script gets a boolean in each case.
    lua_pushboolean(L, pGlobe && pGlobe->IsZoomedIn());
    return 1;
}

// Each row ties a script name to its function. A new script function needs a row here to be
// registered by the loop below.
const TScriptReg s_aSpotRegs[] = {
    {"ui", "GetMapNumPlayers", "game", &ScriptGetMapNumPlayers, nullptr},
    {"ui", "GetLocationInfo", "game", &ScriptGetLocationInfo, nullptr},
    {"ui", "GetGameModeInfo", "game", &ScriptGetGameModeInfo, nullptr},
    {"ui", "LoadMissionsList", "game", &ScriptLoadMissionsList, nullptr},
    {"ui", "LoadLocationsList", "game", &ScriptLoadLocationsList, nullptr},
    {"ui", "GetMapType", "game", &ScriptGetMapType, nullptr},
    {"ui", "GetMapName", "game", &ScriptGetMapName, nullptr},
    {"ui", "GetMapInfo", "game", &ScriptGetMapInfo, nullptr},
    {"ui", "GetGameInfo", "game", &ScriptGetGameInfo, nullptr},
    {"ui", "GetMissionTime", "game", &ScriptGetMissionTime, nullptr},
    {"ui", "GetMapMaxOfficers", "game", &ScriptGetMapMaxOfficers, nullptr},
    {"ui", "EnumMapTemplates", "game", &ScriptEnumMapTemplates, nullptr},
    {"ui", "EnumLoadingShots", "game", &ScriptEnumLoadingShots, nullptr},
    {"ui", "CheckpointLoad", "game", &ScriptCheckpointLoad, nullptr},
    {"ui", "EarthZoomInLocation", "game", &ScriptEarthZoomInLocation, nullptr},
    {"ui", "IsEarthZoomed", "game", &ScriptIsEarthZoomed, nullptr},
};

// The initialiser is run for its side effect: it registers the rows while static objects are set
// up, so no other code has to call it. The bool only gives the lambda something to initialise.
const bool s_bSpotsRegistered = [] {
    for (const TScriptReg& record : s_aSpotRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace
