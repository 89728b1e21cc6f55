// The script module game's start of a skirmish on a random map:
// game.StartRandomMap(race name, player count, name, point).
#include <cstring>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/TMapStartParams.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/CQScriptVariants.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace
{
int ScriptStartRandomMap(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    // The name is a text; a number is turned into its text in place.
    if (!pApp || !lua_isstring(L, 3))
        return 0;
    const char* pszName = lua_tostring(L, 3);
    const char* pszRace = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;

    TMapStartParams params = MakeStartParams("", RaceOfName(pszRace));
    params.m_bRandomMap = true;
    params.m_ucTotalPlayers = static_cast<uint8_t>(lua_isnumber(L, 2) ? ScriptNumberToInt(lua_tonumber(L, 2)) : 0);
    FLOAT3 kPoint;
    float afPoint[3] = {0.0f, 0.0f, 0.0f};
    if (!lua_isnoneornil(L, 4) && ReadVectorFromLua(L, 4, kPoint, afPoint, static_cast<int>(sizeof(afPoint))))
    {
        for (int i = 0; i < 3; i++)
            params.m_afClimate[i] = afPoint[i];
    }
    // An existing map of that name is loaded instead of generating one.
    CQString strPath;
    strPath.Format(std::strchr(pszName, '/') ? "DATA/Maps/%s.map" : "DATA/Maps/temp/%s.map", pszName);
    if (g_Files && g_Files->Exists(strPath.GetText()))
    {
        params.m_strMapName = strPath;
        params.m_bRandomMap = false;
    }
    params.m_uRandomSeed = RandomSeedForPoint(params.m_afClimate[0], params.m_afClimate[1]);
    params.m_bHasRandomSeed = true;
    pApp->StartMap(params);
    return 0;
}

const TScriptRegistrar s_StartRandomMap({"ui", "StartRandomMap", "game", &ScriptStartRandomMap, nullptr});
}  // namespace
