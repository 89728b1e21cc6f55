// The script module game's profiles and accounts, menu-side game flow (the
// globe, the lobby, quitting), time and version queries, the camera-movie
// files, and the sub-table render's two diagnostics. A function whose input
// is wrong or whose object is missing gives no value.
#include <cstring>
#include <strings.h>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Data/TVersion.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/IGameModuleServices.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/ui/UIElements.h"
#include "library/ui/UIScriptValues.h"

namespace
{
// A text argument: a string as it is, a number turned into its text in
// place; null for anything else.
const char* FrameText(lua_State* L, int iIndex)
{
    // The text belongs to Lua and holds only while the value stays on the stack, so a caller that
    // needs it longer must copy it.
    return lua_isstring(L, iIndex) ? lua_tostring(L, iIndex) : nullptr;
}

void PushFrameNumber(lua_State* L, float f)
{
    lua_pushnumber(L, FloatToScriptNumber(f));
}

// The file titles or names of the files (folders skipped) a pattern finds,
// in search order.
std::vector<CQString> FindFrameFiles(const char* pszPattern, bool bTitles)
{
    std::vector<CQString> names;
    // Without g_Files the finder stays null, the loop is skipped and the list comes back empty;
    // deleting a null pointer does nothing.
    CQFileFind* pFind = g_Files ? g_Files->FindFirst(pszPattern) : nullptr;
    while (pFind && pFind->Next()) {
        if (pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY)
            continue;
        const char* pszName = pFind->GetName();
        // A title is cut at the extension's position: def.bmp with position 3 gives def. Otherwise
        // the full file name is kept.
        names.push_back(bTitles ? CQString::FromBuffer(pszName, pFind->GetExtensionPos()) : CQString(pszName));
    }
    delete pFind;
    return names;
}

// The target table must be on top of the stack. Each pushed text moves it to -2, and lua_rawseti
// pops the text again, so the table is back on top at the end. With iFirst 2, name 0 lands at
// index 2.
void PushFrameTextArray(lua_State* L, const std::vector<CQString>& names, int iFirst)
{
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushstring(L, names[i].GetText());
        lua_rawseti(L, -2, iFirst + static_cast<int>(i));
    }
}

//------------------------------------------------------------------------
// Profiles and accounts

// game.GetPlayerInfo(): name, second name, local flag [, colour].
int ScriptGetPlayerInfo(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IPlayerAccount* pAccount = pApp ? pApp->GetPlayerAccount() : nullptr;
    if (!pAccount)
        return 0;
    lua_pushstring(L, pAccount->GetName().GetText());
    lua_pushstring(L, pAccount->GetSecondName().GetText());
    lua_pushboolean(L, pAccount->IsLocalProfile());
    float afColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The colour is optional: without a local colour the script gets three values and the fourth
    // reads nil.
    if (!pApp->GetLocalColor(afColor))
        return 3;
    // Red, green and blue are cut down to whole steps of 1/255: 0.5 becomes 127.5, then 127, and
    // ends as about 0.498. The loop leaves the fourth element as it is.
    for (int i = 0; i < 3; ++i)
        afColor[i] = static_cast<float>(static_cast<int>(afColor[i] * 255.0f)) / 255.0f;
    PushColorToLua(L, afColor);
    return 4;
}

// game.LoginPlayer(name, flag): true when the login succeeds.
int ScriptLoginPlayer(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IPlayerProfiles* pProfiles = pApp ? pApp->GetPlayerProfiles() : nullptr;
    const char* pszName = FrameText(L, 1);
    // A missing second argument reads as false. A refused login gives no value rather than false,
    // so the script sees nil, which tests the same in a condition.
    if (!pProfiles || !pszName || !pProfiles->Login(pszName, lua_toboolean(L, 2) != 0))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// Builds an array of tables with the fields name, avatar and localtype, one per listed account.
// Without an app or profiles the list stays empty and the script still gets a table, so it can
// loop over the result without a nil check.
int ScriptEnumPlayerAccounts(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IPlayerProfiles* pProfiles = pApp ? pApp->GetPlayerProfiles() : nullptr;
    std::vector<TProfileListing> accounts;
    if (pProfiles)
        pProfiles->ListAccounts(accounts);
    lua_newtable(L);
    for (size_t i = 0; i < accounts.size(); ++i) {
        lua_newtable(L);
        lua_pushstring(L, accounts[i].m_strName.GetText());
        lua_setfield(L, -2, "name");
        lua_pushstring(L, accounts[i].m_strAvatar.GetText());
        lua_setfield(L, -2, "avatar");
        lua_pushboolean(L, accounts[i].m_bLocal);
        lua_setfield(L, -2, "localtype");
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

// The default picture first, then every other picture of the folder.
int ScriptGetAllAvatarTextures(lua_State* L)
{
    lua_newtable(L);
    lua_pushstring(L, "data/textures/avatars/def.bmp");
    lua_rawseti(L, -2, 1);
    std::vector<CQString> others;
    for (const CQString& title : FindFrameFiles("data/textures/avatars/*.bmp", true)) {
        // The default is already at index 1; comparing without case keeps a file named DEF.bmp
        // from being listed a second time.
        if (strcasecmp(title.GetText(), "def") == 0)
            continue;
        CQString path;
        path.Format("data/textures/avatars/%s.bmp", title.GetText());
        others.push_back(path);
    }
    PushFrameTextArray(L, others, 2);
    return 1;
}

// game.CreateNewProfile(name, second text, local flag): an error text, or
// nothing once the new profile is logged in.
int ScriptCreateNewProfile(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IPlayerProfiles* pProfiles = pApp ? pApp->GetPlayerProfiles() : nullptr;
    const char* pszName = FrameText(L, 1);
    if (!pProfiles || !pszName)
        return 0;
    const char* pszSecond = FrameText(L, 2);
    const bool bLocal = lua_toboolean(L, 3) != 0;
    if (!pProfiles->ValidateName(pszName, bLocal)) {
        // The name is refused in both cases; Exists only chooses the message. A name already in
        // use gives ol_accountalreadycreated, any other refusal ol_invalidnick.
        lua_pushstring(L, pProfiles->Exists(pszName) ? "ol_accountalreadycreated" : "ol_invalidnick");
        return 1;
    }
    // The second text may be missing and is then passed on as an empty string. Login runs only
    // after Create succeeds, with the same name and local flag.
    if (pProfiles->Create(pszName, pszSecond ? pszSecond : "", bLocal))
        pProfiles->Login(pszName, bLocal);
    return 0;
}

//------------------------------------------------------------------------
// Maps and game flow

int ScriptGetCustomMapList(lua_State* L)
{
    lua_newtable(L);
    PushFrameTextArray(L, FindFrameFiles("data/maps/temp/*.map", true), 1);
    return 1;
}

int ScriptGetPlayerRace(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    int iRace = 0;
    if (!pApp || !pApp->GetLocalRace(iRace))
        return 0;
    static const char* const s_apszRaces[] = {"invalid", "humans", "mutants", "aliens"};
    // The range check guards the array: 2 gives mutants, while -1 or 4 would fall outside the four
    // names and give common.
    lua_pushstring(L, iRace >= 0 && iRace <= 3 ? s_apszRaces[iRace] : "common");
    return 1;
}

// The frame map is asked for only while a map runs. Null therefore covers no app, no running map
// and a map without a queue, and callers must allow for it.
IGameEventQueue* FrameMapQueue(CGameApp* pApp)
{
    IGameMap* pMap = pApp && pApp->IsMapRunning() ? pApp->GetFrameMap() : nullptr;
    return pMap ? pMap->GetEventQueue() : nullptr;
}

// Without a queue this is false, so the menu counts as not multiplayer. A true result also means
// that app, running map and queue were all there, which ScriptConfirmQuit relies on when it uses
// the queue without a test.
bool FrameIsMultiplayer(CGameApp* pApp)
{
    IGameEventQueue* pQueue = FrameMapQueue(pApp);
    return pQueue && pQueue->GetKind() == IGameEventQueue::QUEUE_MULTIPLAYER;
}

int ScriptIsMultiplayer(lua_State* L)
{
    lua_pushboolean(L, FrameIsMultiplayer(CGameApp::GetGameApp()));
    return 1;
}

// The title of the first visible campaign spot that plays the map: its
// localised title, else its own "title".
int ScriptGetMapTitle(lua_State* L)
{
    const char* pszMap = FrameText(L, 1);
    CQVarObjectPtr spSpots = pszMap && g_Data ? g_Data->GetSection(CQSID("earth_spots", true)) : CQVarObjectPtr();
    if (!spSpots)
        return 0;
    CQVarObjectPtr spSpot;
    CQSID sidSpot;
    CQVarIterator* pChain = nullptr;
    spSpots->CreateIterator(pChain);
    while (pChain) {
        CQVarObjectPtr spChild = pChain->GetVarObject();
        CQSID sidMap;
        // A spot without a map entry never matches, and the first match ends the walk, so with two
        // spots on one map the earlier one gives the title.
        if (spChild && spChild->GetSID(CQSID("map", true), sidMap, false) && sidMap.GetText().Equals(pszMap)) {
            spSpot = spChild;
            sidSpot = pChain->GetName();
            // Leaving the loop early leaves the iterator chain alive, so it is freed by hand,
            // after the spot's name has been read from it. When the walk runs to its end,
            // NextVisible leaves pChain null instead.
            CQVarIterator::FreeChain(pChain);
            break;
        }
        CQVarIterator::NextVisible(pChain);
    }
    if (!spSpot)
        return 0;
    CQString key;
    key.Format("earth_spots.%s.title", sidSpot.GetText().GetText());
    CQStringW strTitle;
    if (g_Texts)
        g_Texts->GetText(strTitle, key.GetText(), 0);
    CQString title = CQString::FromUtf16(strTitle);
    // The spot's own title is read only when the localised one is empty, which includes the case
    // without g_Texts. With neither, there is no value.
    if (title.IsEmpty() && !spSpot->GetStr(title, CQSID("title", true)))
        return 0;
    lua_pushstring(L, title.GetText());
    return 1;
}

IGameGlobe* FrameGlobe()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetGlobe() : nullptr;
}

int ScriptLoadEarth(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (pApp && !pApp->IsMapRunning() && pApp->GetGlobe())
        pApp->GetGlobe()->Open();
    return 0;
}

int ScriptSetEarthActive(lua_State* L)
{
    if (IGameGlobe* pGlobe = FrameGlobe())
        pGlobe->SetActive(lua_toboolean(L, 1) != 0);
    return 0;
}

// Sets the hot-spot colour to full white through the app and needs no globe; hiding is the work of
// ScriptHideHSpots.
int ScriptSetEarthHSOff(lua_State*)
{
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->SetHotSpotColor(1.0f, 1.0f, 1.0f);
    return 0;
}

int ScriptSelectScene(lua_State* L)
{
    const char* pszScene = FrameText(L, 1);
    if (IGameGlobe* pGlobe = pszScene ? FrameGlobe() : nullptr)
        pGlobe->SelectScene(pszScene);
    return 0;
}

int ScriptCancelZoneSelection(lua_State*)
{
    if (IGameGlobe* pGlobe = FrameGlobe())
        pGlobe->CancelZoneSelection();
    return 0;
}

void FrameCancelItemDrag()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->CancelItemDrag();
}

int ScriptCancelItemDrag(lua_State*)
{
    FrameCancelItemDrag();
    return 0;
}

// The group's name is the last argument.
int ScriptShowHSGroup(lua_State* L)
{
    // Only the last argument counts, so earlier ones are ignored. The count is tested first
    // because with no arguments the index would be 0, which is not a valid stack position.
    const char* pszGroup = lua_gettop(L) > 0 ? FrameText(L, lua_gettop(L)) : nullptr;
    if (IGameGlobe* pGlobe = pszGroup && *pszGroup ? FrameGlobe() : nullptr)
        pGlobe->ShowHotSpotGroup(pszGroup);
    return 0;
}

int ScriptHideHSpots(lua_State*)
{
    if (IGameGlobe* pGlobe = FrameGlobe()) {
        pGlobe->HideHotSpotGroup("Missions");
        pGlobe->HideHotSpotGroup("SpecialLocations");
    }
    return 0;
}

// True also promises a non-null app, which both lobby functions use afterwards without another
// test.
bool FrameInLobbyMenu(CGameApp* pApp)
{
    return pApp && !pApp->IsMapRunning() && pApp->GetPlayerAccount();
}

// sys.InitMissions() of the interface's state, protected.
int ScriptEnterLobby(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!FrameInLobbyMenu(pApp))
        return 0;
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "sys");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "InitMissions");
        // A missing InitMissions is nil, and calling it fails inside lua_pcall, so it ends as a
        // reported error instead of one raised through this function.
        if (lua_pcall(L, 0, 0, 0) != 0)
            ReportScriptError(L);
    }
    lua_settop(L, iTop);
    // The globe is switched off whether or not the script call worked.
    if (IGameGlobe* pGlobe = pApp->GetGlobe())
        pGlobe->SetActive(false);
    return 0;
}

int ScriptLeaveLobby(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!FrameInLobbyMenu(pApp))
        return 0;
    if (IGameGlobe* pGlobe = pApp->GetGlobe()) {
        pGlobe->SelectScene("earth_start");
        pGlobe->SetActive(false);
    }
    FrameCancelItemDrag();
    return 0;
}

// The app must not be null here; ScriptConfirmQuit has tested it. Without an interface the event
// is dropped.
void FramePostUI(CGameApp* pApp, const char* pszEvent)
{
    if (CGameUI* pUI = pApp->GetGameUI())
        pUI->PostEvent(pszEvent);
}

// Quitting takes one of two ways. In a multiplayer map the interface hears QUIT_STARTING, the MP
// event is posted and the map's queue is asked to exit. Otherwise, also with no map running, the
// SP event is posted and the interface hears QUIT_CONFIRMED.
int ScriptConfirmQuit(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return 0;
    if (FrameIsMultiplayer(pApp)) {
        FramePostUI(pApp, "QUIT_STARTING");
        IGameMapHost::Get().PostPLEvent("MP", "Quit");
        FrameMapQueue(pApp)->RequestExit(0);
        return 0;
    }
    IGameMapHost::Get().PostPLEvent("SP", "Quit");
    FramePostUI(pApp, "QUIT_CONFIRMED");
    return 0;
}

//------------------------------------------------------------------------
// Time, speed and version

int ScriptGetAppTime(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    PushFrameNumber(L, pApp ? pApp->GetTime() : 0.0f);
    return 1;
}

// Gives 0 when no map runs, so the script cannot tell that from a map whose clock stands at 0.
int ScriptGetMapTime(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IGameMap* pMap = pApp && pApp->IsMapRunning() ? pApp->GetFrameMap() : nullptr;
    PushFrameNumber(L, pMap ? pMap->GetLogicSeconds() : 0.0f);
    return 1;
}

int ScriptGetFrameRate(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    lua_pushnumber(L, pApp ? pApp->GetFramesPerSecond() : 0);
    return 1;
}

// Unlike the times, a missing speed gives no value, so the script can tell it from a speed of 0.
int ScriptGetSpeed(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IGameMap* pMap = pApp && pApp->IsMapRunning() ? pApp->GetFrameMap() : nullptr;
    float fSpeed = 0.0f;
    if (!pMap || !pMap->GetGameSpeed(fSpeed))
        return 0;
    PushFrameNumber(L, fSpeed);
    return 1;
}

int ScriptGetVersion(lua_State* L)
{
    const TVersion& version = GetGameVersion();
    // The four parts are pushed in this order as separate results, and the return count below must
    // match the length of the list.
    for (uint32_t u : {version.m_uMajor, version.m_uMinor, version.m_uPatch, version.m_uBuild})
        lua_pushnumber(L, u);
    return 4;
}

// Sets the state from the argument rather than flipping it; no argument means off.
int ScriptToggleGlobalGauge(lua_State* L)
{
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->SetGlobalGauge(lua_toboolean(L, 1) != 0);
    return 0;
}

//------------------------------------------------------------------------
// Camera movies

// A movie is a plain file name in its folder.
bool IsPlainMovieName(const char* pszName)
{
    if (!pszName || !*pszName || std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
        return false;
    // A slash, backslash or colon could lead out of the movie folder, so a/b and c:x are refused
    // while intro.cam passes.
    return !std::strpbrk(pszName, "/\\:");
}

// The names keep their extensions because ScriptSaveMovie puts the given name into the path
// unchanged, adding none.
int ScriptGetCustomMoviesList(lua_State* L)
{
    lua_newtable(L);
    PushFrameTextArray(L, FindFrameFiles("local/movies/*.*", false), 1);
    return 1;
}

ICameraMovies* FrameMovies()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetCameraMovies() : nullptr;
}

int ScriptSaveMovie(lua_State* L)
{
    const char* pszName = FrameText(L, 1);
    ICameraMovies* pMovies = FrameMovies();
    if (pMovies && IsPlainMovieName(pszName)) {
        CQString path;
        path.Format("local/movies/%s", pszName);
        pMovies->Save(path.GetText());
    }
    return 0;
}

int ScriptLoadMovie(lua_State* L)
{
    const char* pszName = FrameText(L, 1);
    ICameraMovies* pMovies = FrameMovies();
    // Load gets the bare name, whereas Save gets the path with local/movies in front.
    if (pMovies && IsPlainMovieName(pszName))
        pMovies->Load(pszName);
    return 0;
}

//------------------------------------------------------------------------
// render

template <class TElement>
void PrintFrameElements(const std::vector<TElement*>& elements)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CQConsole* pConsole = pApp ? pApp->GetConsole() : nullptr;
    if (!pConsole)
        return;
    for (TElement* pElement : elements) {
        // A null element still prints a line, with both parts empty, so the number of lines equals
        // the length of the list.
        const TClassRecord* pClass = pElement ? pElement->GetClass() : nullptr;
        pConsole->Printf("%s: %s", pClass && pClass->m_pszName ? pClass->m_pszName : "",
                         pElement ? pElement->GetPath().GetText() : "");
    }
}

int ScriptShowLastRendered(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        PrintFrameElements(pUI->GetDrawList());
    return 0;
}

int ScriptShowLastVisible(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        PrintFrameElements(pUI->GetVisibleList());
    return 0;
}

// Each row gives the script name, the table it belongs to and the function. The last two rows go
// to render, the rest to game. A new function is not registered until it has a row here.
const TScriptReg s_aFrameRegs[] = {
    {"ui", "GetPlayerInfo", "game", &ScriptGetPlayerInfo, nullptr},
    {"ui", "LoginPlayer", "game", &ScriptLoginPlayer, nullptr},
    {"ui", "EnumPlayerAccounts", "game", &ScriptEnumPlayerAccounts, nullptr},
    {"ui", "GetAllAvatarTextures", "game", &ScriptGetAllAvatarTextures, nullptr},
    {"ui", "CreateNewProfile", "game", &ScriptCreateNewProfile, nullptr},
    {"ui", "GetCustomMapList", "game", &ScriptGetCustomMapList, nullptr},
    {"ui", "GetPlayerRace", "game", &ScriptGetPlayerRace, nullptr},
    {"ui", "IsMultiplayer", "game", &ScriptIsMultiplayer, nullptr},
    {"ui", "GetMapTitle", "game", &ScriptGetMapTitle, nullptr},
    {"ui", "LoadEarth", "game", &ScriptLoadEarth, nullptr},
    {"ui", "SetEarthActive", "game", &ScriptSetEarthActive, nullptr},
    {"ui", "SetEarthHSOff", "game", &ScriptSetEarthHSOff, nullptr},
    {"ui", "SelectScene", "game", &ScriptSelectScene, nullptr},
    {"ui", "CancelZoneSelection", "game", &ScriptCancelZoneSelection, nullptr},
    {"ui", "CancelItemDrag", "game", &ScriptCancelItemDrag, nullptr},
    {"ui", "ShowHSGroup", "game", &ScriptShowHSGroup, nullptr},
    {"ui", "HideHSpots", "game", &ScriptHideHSpots, nullptr},
    {"ui", "EnterLobby", "game", &ScriptEnterLobby, nullptr},
    {"ui", "LeaveLobby", "game", &ScriptLeaveLobby, nullptr},
    {"ui", "ConfirmQuit", "game", &ScriptConfirmQuit, nullptr},
    {"ui", "GetAppTime", "game", &ScriptGetAppTime, nullptr},
    {"ui", "GetMapTime", "game", &ScriptGetMapTime, nullptr},
    {"ui", "GetFrameRate", "game", &ScriptGetFrameRate, nullptr},
    {"ui", "GetSpeed", "game", &ScriptGetSpeed, nullptr},
    {"ui", "GetVersion", "game", &ScriptGetVersion, nullptr},
    {"ui", "ToggleGlobalGauge", "game", &ScriptToggleGlobalGauge, nullptr},
    {"ui", "GetCustomMoviesList", "game", &ScriptGetCustomMoviesList, nullptr},
    {"ui", "SaveMovie", "game", &ScriptSaveMovie, nullptr},
    {"ui", "LoadMovie", "game", &ScriptLoadMovie, nullptr},
    {"ui", "ShowLastRendered", "render", &ScriptShowLastRendered, nullptr},
    {"ui", "ShowLastVisible", "render", &ScriptShowLastVisible, nullptr},
};

// The constant exists only for its initialiser, which registers the rows while the program's
// static objects are set up.
const bool s_bFrameRegistered = [] {
    for (const TScriptReg& record : s_aFrameRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace
