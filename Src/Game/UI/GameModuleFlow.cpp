// The script module game's map flow: game.LoadMap, game.CloseMap,
// game.IsInMap, and the functions kept for the scripts that have no effect.
#include <cstring>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/TScriptReg.h"

namespace
{
// A map name from the scripts stays below the maps folder: no drive, no
// absolute path, no step up.
bool IsPlainMapName(const char* pszName)
{
    if (!pszName || !*pszName || pszName[0] == '/' || pszName[0] == '\\')
        return false;
    if (std::strchr(pszName, ':') || std::strchr(pszName, '\\'))
        return false;
    for (const char* p = pszName; *p;) {
        const char* pEnd = std::strchr(p, '/');
        const size_t n = pEnd ? size_t(pEnd - p) : std::strlen(p);
        if (n == 0 || (n == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        p += n;
        if (*p == '/')
            ++p;
    }
    return true;
}

// game.LoadMap(name, race name): 1 when a map runs afterwards.
int ScriptGameLoadMap(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp || !lua_isstring(L, 1))
        return 0;
    const char* pszName = lua_tostring(L, 1);
    if (!IsPlainMapName(pszName))
        return 0;
    CQString strPath;
    strPath.Format(std::strchr(pszName, '/') ? "data/maps/%s.map" : "data/maps/temp/%s.map", pszName);
    if (!g_Files || !g_Files->Exists(strPath.GetText()))
        return 0;
    TMapStartParams params = MakeStartParams(strPath.GetText(), RaceOfName(lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr));
    params.m_uRandomSeed = pApp->GetTimeMs();
    params.m_bHasRandomSeed = true;
    pApp->StartMap(params);
    if (!pApp->IsMapRunning())
        return 0;
    lua_pushnumber(L, 1);
    return 1;
}

// A won mission lowers the best time of the account's records of that map
// ("missions/" + the map file's lower-case title); none is created.
void StoreMissionBestTime(CGameApp& app)
{
    CGameUI* pUI = app.GetGameUI();
    IGameMapStart* pMap = app.IsMapRunning() ? app.GetGameMap() : nullptr;
    if (!pUI || !pUI->HasPlayerWon() || !pMap || !pMap->GetKind().Equals("mission"))
        return;
    IPlayerAccount* pAccount = app.GetPlayerAccount();
    CQVarObject* pData = pAccount ? pAccount->GetUserData() : nullptr;
    CQVarObjectPtr spMissions = pData ? pData->GetChild(CQSID("Missions", true), false) : CQVarObjectPtr();
    if (!spMissions)
        return;
    const uint32_t uTime = static_cast<uint32_t>(static_cast<int32_t>(pMap->GetLogicSeconds()));
    CQString title = PathGetTitle(app.GetStartMapName().GetText());
    title.MakeLower();
    const CQString record = CQString::ConcatToText("missions/", title);
    const CQSID sidMap("map", true);
    const CQSID sidBest("besttime", true);
    CQVarIterator* pChain = nullptr;
    spMissions->CreateIterator(pChain);
    while (pChain) {
        CQVarObjectPtr spRecord = pChain->GetVarObject();
        CQString map;
        if (spRecord && spRecord->GetStr(map, sidMap) && map.Equals(record.GetText())) {
            int iBest = 0;
            if (!spRecord->GetInt(sidBest, iBest) || static_cast<uint32_t>(iBest) > uTime)
                spRecord->SetInt(sidBest, static_cast<int>(uTime));
        }
        CQVarIterator::NextVisible(pChain);
    }
}

// game.CloseMap(): closes the map and lets go of an inspected profile.
int ScriptGameCloseMap(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return 0;
    StoreMissionBestTime(*pApp);
    pApp->CloseMap();
    if (CGameUI* pUI = pApp->GetGameUI())
        pUI->ReleaseInspectProfile();
    return 0;
}

int ScriptGameIsInMap(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    lua_pushboolean(L, pApp && pApp->IsMapRunning());
    return 1;
}

// Shared by the functions that give no value and do nothing.
int ScriptGameNothing(lua_State*)
{
    return 0;
}

const TScriptRegistrar s_GameLoadMap({"ui", "LoadMap", "game", &ScriptGameLoadMap, nullptr});
const TScriptRegistrar s_GameCloseMap({"ui", "CloseMap", "game", &ScriptGameCloseMap, nullptr});
const TScriptRegistrar s_GameIsInMap({"ui", "IsInMap", "game", &ScriptGameIsInMap, nullptr});
const TScriptRegistrar s_GameGetZoneInfo({"ui", "GetZoneInfo", "game", &ScriptGameNothing, nullptr});
const TScriptRegistrar s_GameDeleteProfile({"ui", "DeleteProfile", "game", &ScriptGameNothing, nullptr});
const TScriptRegistrar s_GameSetSpeed({"ui", "SetSpeed", "game", &ScriptGameNothing, nullptr});
}  // namespace
