// The script module game's in-game control: pause and quit, the win state,
// selection switches and the selection commands, time and faction numbers,
// tips, news, credits and the patch launcher. A function whose input is
// wrong or whose object is missing gives no value.
#include "Src/Game/UI/GameModuleControl.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Presentation/ReactController.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CBaseMapUI.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIActionButton.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQInput.h"
#include "platform/os/OSProcess.h"
#include "platform/window/OSEventSource.h"

// Each part is taken from the whole seconds, so hours and minutes overlap: 3725 seconds give 1
// hour, 62 minutes and 5 seconds.
TGameTimeParts SplitGameTime(double dSeconds)
{
    // The negated comparison catches NaN as well as negative times. With the upper bound it keeps
    // the conversion below defined and the parts within int; time outside the range reads as zero.
    if (!(dSeconds >= 0.0) || dSeconds > 2.0e9)
        dSeconds = 0.0;
    const long long llWhole = static_cast<long long>(dSeconds);
    return {int(llWhole / 3600), int(llWhole / 60), int(llWhole % 60)};
}

// Counts days from the start of 2000 and shifts the sum so that 0 falls on Sunday. For 15 March
// 2024: 24 * 365 + 6 = 8766, plus 59 for January and February is 8825, plus 15 and 6 is 8846,
// which leaves 5, a Friday.
int NewsWeekday(int iYear, int iMonth, int iDay)
{
    static const int s_aiMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = iYear - 1900;
    const int m = iMonth - 1;
    int iDays = (y - 100) * 365 + (y - 100) / 4;
    for (int i = 0; i < m; ++i)
        iDays += s_aiMonthDays[i];
    // The sum treats a leap year's extra day as already past, which is true only from March, so
    // January and February take it back. 1 January 2000 gives 0 - 1 + 1 + 6 = 6, a Saturday.
    if ((m == 0 || m == 1) && y % 4 == 0)
        iDays -= 1;
    // The remainder of a negative sum is negative in C++; adding 7 and reducing again keeps the
    // result from 0 to 6 for years before 2000 too.
    return ((iDays + iDay + 6) % 7 + 7) % 7;
}

namespace
{
// The decimal value of up to iCount characters from the text's position;
// a missing part counts as 0, a non-digit makes the whole part invalid.
int NewsDatePart(const char* pszDate, size_t uLength, size_t uFrom, size_t uCount, bool& bValid)
{
    int iValue = 0;
    // The loop also ends at the end of the text, so "2024" has month 0, which FormatNewsDate then
    // turns away by its range check.
    for (size_t i = uFrom; i < uFrom + uCount && i < uLength; ++i)
    {
        if (pszDate[i] < '0' || pszDate[i] > '9')
        {
            bValid = false;
            return 0;
        }
        iValue = iValue * 10 + (pszDate[i] - '0');
    }
    return iValue;
}
}  // namespace

std::string FormatNewsDate(const char* pszDate)
{
    if (!pszDate)
        return "";
    const size_t uLength = strlen(pszDate);
    // The three calls share this flag. They only ever clear it, so one bad character in any part
    // is still known after the last call.
    bool bValid = true;
    const int iYear = NewsDatePart(pszDate, uLength, 0, 4, bValid);
    const int iMonth = NewsDatePart(pszDate, uLength, 4, 2, bValid);
    // The day is the last two characters.
    const int iDay = NewsDatePart(pszDate, uLength, uLength >= 2 ? uLength - 2 : 0, 2, bValid);
    // The weekday and the month names are exact only for these: anything
    // else (month 13 read past the month table) shows its own text.
    if (!bValid || iYear < 2000 || iYear > 2099 || iMonth < 1 || iMonth > 12 || iDay < 1 || iDay > 31)
        return pszDate;
    struct tm kTime = {};
    kTime.tm_year = iYear - 1900;
    kTime.tm_mon = iMonth - 1;
    kTime.tm_mday = iDay;
    // strftime does not work out the weekday from the date; %A prints what stands in tm_wday, so
    // it must be filled here.
    kTime.tm_wday = NewsWeekday(iYear, iMonth, iDay);
    char szText[50];
    // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified.
    // The raw date is returned instead.
    const size_t uWritten = strftime(szText, sizeof(szText), "%A, %d %B %Y", &kTime);
    return uWritten ? std::string(szText, uWritten) : std::string(pszDate);
}

CQString CreditsPath(const char* pszLanguage)
{
    // Only 1 to 32 ASCII letters, digits, underscores or hyphens count as a folder name. With no
    // dot or slash allowed, the name cannot lead out of data/texts: "pl" gives
    // data/texts/pl/credits.txt, while "../pl", null or an empty text gives the "en" file.
    bool bToken = pszLanguage && *pszLanguage && strlen(pszLanguage) <= 32;
    for (const char* p = pszLanguage; bToken && *p; ++p)
        bToken = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_' ||
                 *p == '-';
    CQString strPath;
    strPath.Format("data/texts/%s/credits.txt", bToken ? pszLanguage : "en");
    return strPath;
}

namespace
{
// The launcher in use until SetPatchLauncher installs another one, and again after it is given
// null.
class CSystemPatchLauncher : public IPatchLauncher
{
public:
    // xdg-open from an argument list: no shell reads the folder's name.
    bool OpenFolder(const char* pszFolder) override
    {
        const char* const apszArgs[] = {"/usr/bin/xdg-open", pszFolder, nullptr};
        const int hProcess = OSStartProcess(apszArgs, nullptr, -1);
        if (hProcess < 0)
            return false;
        // The opener hands the folder to the desktop and ends; reap it.
        int iCode = 0;
        // The wait is bounded, and neither its outcome nor the exit code is looked at. True
        // therefore means that the opener was started, not that a folder is showing.
        OSWaitProcess(hProcess, 2000, &iCode);
        return true;
    }
    void RequestQuit() override
    {
        if (CGameApp* pApp = CGameApp::GetGameApp())
            pApp->Quit();
    }
};

CSystemPatchLauncher g_kSystemPatchLauncher;
// Never null, because SetPatchLauncher puts the system launcher in place of a null one;
// ScriptRunPatch relies on that and calls it without a test.
IPatchLauncher* g_pPatchLauncher = &g_kSystemPatchLauncher;

void PushControlNumber(lua_State* L, double d)
{
    lua_pushnumber(L, d);
}

// The faction of the local player's slot on the current map, or null without a host, a map or a
// usable slot. The slot is checked before it is narrowed to 8 bits, since 256 would otherwise wrap
// to 0.
CBaseFaction* ControlLocalFaction()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    const int iSlot = IFactionHost::Get().GetLocalPlayerSlot();
    return pMap && iSlot > 0 && iSlot < 256 ? pMap->GetFaction(static_cast<uint8_t>(iSlot)) : nullptr;
}

void ControlSetCursor(const char* pszName)
{
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->SetCursor(CQSID(pszName, true));
}

//------------------------------------------------------------------------
// Pause, quit and the win state

int ScriptPause(lua_State* L)
{
    // lua_toboolean reads a missing argument or nil as false, so a call without arguments resumes
    // the game. The number 0 counts as true in Lua and pauses it.
    CGameApp* pApp = CGameApp::GetGameApp();
    if (pApp)
        pApp->SetPaused(lua_toboolean(L, 1) != 0, true);
    return 0;
}

int ScriptIsPaused(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    // Without an application the script gets false here, not an absent value.
    lua_pushboolean(L, pApp && pApp->IsPaused());
    return 1;
}

// Sets the cursor first, so that happens even without a game interface. Then it marks the player
// as having quit and splits on the win state: an unwon mission is ended through the game logic, a
// won one lets the scripts update their own tables.
int ScriptPlayerQuit(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    ControlSetCursor("lobby");
    if (!pUI)
        return 0;
    pUI->SetPlayerQuit(true);
    if (!pUI->HasPlayerWon())
    {
        // The mission ends as lost.
        if (IGameLogicEnvironment* pLogic = pApp->GetGameLogic())
            pLogic->EndMissionWithoutResult();
        return 0;
    }
    // The call goes to the interface's script state, which need not be the state that called this
    // function. Its stack height is saved and restored because this function is a guest on it.
    lua_State* S = pUI->GetScriptState();
    if (!S)
        return 0;
    const int iTop = lua_gettop(S);
    lua_getglobal(S, "sys");
    if (lua_istable(S, -1))
    {
        lua_getfield(S, -1, "UpdateMisLocTables");
        // If sys has no such function, nil is called; the protected call fails and this is
        // reported like any other script error instead of reaching the caller.
        if (lua_pcall(S, 0, 0, 0) != 0)
            ReportScriptError(S);
    }
    lua_settop(S, iTop);
    return 0;
}

int ScriptPlayerWins(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    if (!pUI)
        return 0;
    // Without a game interface the script gets no value, which differs from the false of a game
    // not yet won.
    lua_pushboolean(L, pUI->HasPlayerWon());
    return 1;
}

//------------------------------------------------------------------------
// Selection switches and commands

int ScriptEnableSelection(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameDesktop* pDesktop = CGameDesktop::GetGameDesktop();
    if (!pApp || !pApp->IsMapRunning() || !pDesktop)
        return 0;
    // The desktop is emptied in both cases. False leaves it so, and true loads the "map" layout
    // onto an empty desktop, so repeated calls do not stack layouts.
    pDesktop->DestroyAll();
    if (lua_toboolean(L, 1))
        pDesktop->LoadLayout("map", true);
    return 0;
}

// The switch has two holders, the game interface and the map view's drag selection. Each is set if
// it exists, and the cursor follows the flag even when both are missing.
int ScriptEnableUnitSelection(lua_State* L)
{
    const bool bEnable = lua_toboolean(L, 1) != 0;
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->EnableUnitSelection(bEnable);
    if (CBaseMapUI* pView = GetCurrentMapView())
        pView->SetDragSelectionEnabled(bEnable);
    ControlSetCursor(bEnable ? "ingame" : "lobby");
    return 0;
}

// True when the object's definition has exactly the id text "Worker", case included. A null
// object, definition or text gives false before strcmp could read it.
bool ControlIsWorkerDefinition(CMapObject* pObject)
{
    const CObjectDef* pDef = pObject ? pObject->GetDefinition() : nullptr;
    return pDef && pDef->GetIdText().GetText() && strcmp(pDef->GetIdText().GetText(), "Worker") == 0;
}

// With a true argument it selects all workers of the local faction. Otherwise it steps on from a
// single selected worker, or starts at the first one when anything else, or nothing, is selected.
// Without workers the old selection stays, as the function returns before clearing it.
int ScriptSelectNextWorker(lua_State* L)
{
    const bool bAll = lua_toboolean(L, 1) != 0;
    CFaction* pFaction = CFaction::DynamicCast(ControlLocalFaction());
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    if (!pFaction || !pSelection || pFaction->GetWorkers().empty())
        return 0;
    const auto& kWorkers = pFaction->GetWorkers();
    // The count and the first object must be read before Clear, since they decide below which
    // worker comes next.
    const size_t uCount = pSelection->GetCount();
    CMapObject* pFirst = pSelection->GetFirst();
    // No path returns between here and EndUpdate, so the update is always closed; keep it that way
    // when adding a case.
    pSelection->BeginUpdate();
    pSelection->Clear();
    if (bAll)
    {
        for (Actor* pWorker : kWorkers)
            pSelection->Add(pWorker);
    }
    else if (uCount == 1 && ControlIsWorkerDefinition(pFirst))
    {
        // Finds the selected worker in the list and takes its successor, wrapping at the end: of
        // workers A, B and C, B leads to C and C leads back to A. A worker that is not in this
        // list has no successor, and the selection stays empty.
        for (auto it = kWorkers.begin(); it != kWorkers.end(); ++it)
        {
            if (*it != pFirst)
                continue;
            auto itNext = std::next(it);
            pSelection->Add(itNext == kWorkers.end() ? kWorkers.front() : *itNext);
            break;
        }
    }
    else
        pSelection->Add(kWorkers.front());
    pSelection->EndUpdate();
    return 0;
}

int ScriptSelectAll(lua_State*)
{
    CBaseFaction* pFaction = ControlLocalFaction();
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    if (!pFaction || !pSelection)
        return 0;
    pSelection->BeginUpdate();
    pSelection->Clear();
    static const CQSID s_sidMove("Move", true);
    for (CQObject* pUnit : pFaction->GetUnits())
    {
        // What remains are living, selectable actors that own a "Move" action. Buildings are left
        // out by type, even one that has such an action.
        Actor* pActor = Actor::DynamicCast(pUnit);
        if (!pActor || pActor->IsDead() || !pActor->IsSelectable() || Building::DynamicCast(pActor) ||
            !pActor->FindAction(s_sidMove))
            continue;
        pSelection->Add(pActor);
    }
    pSelection->EndUpdate();
    return 0;
}

// Stop for the first selected object when it is an own actor that can.
int ScriptStopAction(lua_State*)
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    Actor* pActor = pSelection ? Actor::DynamicCast(pSelection->GetFirst()) : nullptr;
    CBaseFaction* pLocal = ControlLocalFaction();
    // The test for a null local faction comes first, because an actor without a faction would
    // otherwise compare equal to it and count as the player's own.
    if (!pActor || !pLocal || pActor->GetFactionObject() != pLocal)
        return 0;
    static const CQSID s_sidStop("Stop", true);
    if (CAction* pStop = pActor->FindAction(s_sidStop))
        IssueActionEvent(*pStop);
    return 0;
}

// The tooltip values of the action bound to the first action button of
// that action id.
int ScriptGetAction(lua_State* L)
{
    // The type is tested strictly: lua_isstring would also accept a number, which is no action id
    // here.
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    const CQSID sidAction(lua_tostring(L, 1), false);
    if (sidAction.IsNull())
        return 0;
    // BuildTooltip's result goes back to Lua as the number of return values, so it has to match
    // what that function pushed on the stack.
    return uiactbtn::BuildTooltip(L, IActionButtonHost::Get().FindButtonAction(sidAction));
}

// The pending action takes the actor as its target and the selection hears
// a left-button release, as if the player had clicked the actor.
int ScriptCheckActionExecute(lua_State* L)
{
    // The lookups are chained: an actor is only read from the arguments when an action is pending,
    // so a non-null actor below implies a selection and an action as well.
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    CAction* pAction = pSelection ? pSelection->GetPendingAction() : nullptr;
    Actor* pActor = pAction ? LuaToActor(L, 1) : nullptr;
    if (!pActor)
        return 0;
    const Vec3 kPoint = pActor->GetPosition();
    // The target must be in place before the enabled state is worked out and the click is
    // delivered, so that both deal with this actor and not with an earlier target.
    pAction->SetTarget(pActor, &kPoint);
    pAction->UpdateEnabledState();
    CQInput::CEvent kEvent(&CQInput::MOUSE_LBU);
    // Without a global input object the event is still sent, only without this preparation.
    if (CQInput* pInput = CQInput::GetGlobal())
        CQInput::PrepareEvent(&kEvent, pInput);
    pSelection->OnInput(&kEvent);
    lua_pushnumber(L, 1);
    return 1;
}

int ScriptCreateTalkBalloon(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    // A dead actor gets no balloon, and a wrong argument is ignored in the same way.
    if (pActor && !pActor->IsDead())
        CreateReact(pActor, CQSID("talk_balloon", true), TFixp{}, false);
    return 0;
}

//------------------------------------------------------------------------
// Time and factions

int ScriptGetTimeInfo(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IGameMap* pMap = pApp && pApp->IsMapRunning() ? pApp->GetFrameMap() : nullptr;
    if (!pMap)
        return 0;
    const double dTime = pMap->GetLogicSeconds();
    const TGameTimeParts kParts = SplitGameTime(dTime);
    // The result of GetGameSpeed is not checked, so normal speed is preset for a map that leaves
    // the value alone.
    float fSpeed = 1.0f;
    pMap->GetGameSpeed(fSpeed);
    double dStep = 0.05;
    // A step that is unavailable, zero, negative or NaN becomes 0.05 seconds, which keeps the
    // division for "lups" defined. A step of 0.05 gives 20 for "lups".
    if (!pMap->GetTickStep(dStep) || !(dStep > 0.0))
        dStep = 0.05;
    // Each value is pushed above this table, which is then at index -2. lua_setfield pops the
    // value again, so the table is back on top for the next pair and at the return.
    lua_newtable(L);
    PushControlNumber(L, FloatToScriptNumber(float(dTime)));
    lua_setfield(L, -2, "time");
    PushControlNumber(L, kParts.iHours);
    lua_setfield(L, -2, "h");
    PushControlNumber(L, kParts.iMinutes);
    lua_setfield(L, -2, "m");
    PushControlNumber(L, kParts.iSeconds);
    lua_setfield(L, -2, "s");
    PushControlNumber(L, pApp->GetFramesPerSecond());
    lua_setfield(L, -2, "fps");
    PushControlNumber(L, 1.0 / dStep);
    lua_setfield(L, -2, "lups");
    PushControlNumber(L, dStep);
    lua_setfield(L, -2, "lui");
    PushControlNumber(L, FloatToScriptNumber(fSpeed));
    lua_setfield(L, -2, "speed");
    return 1;
}

int ScriptGetPlayerFaction(lua_State* L)
{
    CBaseFaction* pFaction = ControlLocalFaction();
    if (!pFaction)
        return 0;
    lua_pushinteger(L, pFaction->GetIndex());
    return 1;
}

int ScriptGetUnitFaction(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    const double dId = lua_tonumber(L, 1);
    // Converting a double outside the range of uint32_t is undefined, so the id is checked first;
    // NaN fails the test too. A fraction is cut off, so 7.9 looks up object 7.
    if (!(dId >= 1.0 && dId <= 4294967295.0))
        return 0;
    Actor* pActor = Actor::DynamicCast(FindObjectByID(static_cast<uint32_t>(dId)));
    CBaseFaction* pFaction = pActor ? pActor->GetFactionObject() : nullptr;
    if (!pFaction)
        return 0;
    lua_pushinteger(L, pFaction->GetIndex());
    return 1;
}

int ScriptGetTextureInfo(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    NiTexturePtr spTexture = GetTexture(lua_tostring(L, 1), TEXTURE_NO_SUBSTITUTE);
    // A texture with an empty side counts as missing, so a script that gets values can divide by
    // either of them.
    if (!spTexture || spTexture->GetWidth() == 0 || spTexture->GetHeight() == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(spTexture->GetWidth()));
    lua_pushinteger(L, lua_Integer(spTexture->GetHeight()));
    return 2;
}

// The loader waits at its next safe point until resumed; a screen that
// needs the machine asks for it.
int ScriptPauseGameLoading(lua_State*)
{
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->PauseLoading();
    return 0;
}

int ScriptResumeGameLoading(lua_State*)
{
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->ResumeLoading();
    return 0;
}

// game.GLStartBroadcasting(flag): the multiplayer stall indicator, one
// "MPSTALL_SET" per present slot, then "MPSTALL_SHOW" or "MPSTALL_HIDE".
int ScriptGLStartBroadcasting(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IGameMap* pMap = pApp && pApp->IsMapRunning() ? pApp->GetFrameMap() : nullptr;
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    // A false flag ends the function here as well: it does not hide the indicator. Hiding comes
    // only from a call with true that finds nobody lagging.
    if (!pQueue || !pQueue->IsNetworked() || !pQueue->HasStarted() || !pUI || !lua_toboolean(L, 1))
        return 0;
    // Matched by the Unlock at the end; the code between them has no return, and an early exit
    // added there would have to unlock first.
    pUI->Lock();
    lua_State* S = pUI->GetScriptState();
    // Events carry their arguments as fields of the global table ui. The helper sets or, with nil,
    // removes one field and pops the table, so the stack stays level over the whole loop; without
    // a script state it does nothing.
    auto SetArg = [S](const char* pszField, int iValue, bool bNil) {
        if (!S)
            return;
        lua_getglobal(S, "ui");
        if (lua_istable(S, -1))
        {
            if (bNil)
                lua_pushnil(S);
            else
                lua_pushinteger(S, iValue);
            lua_setfield(S, -2, pszField);
        }
        lua_pop(S, 1);
    };
    bool bLagging = false;
    for (int iSlot = 0; iSlot < 6; ++iSlot)
    {
        // Player 0 marks an unused slot, which gets no event.
        const int iPlayer = pQueue->GetSlotPlayer(iSlot);
        if (iPlayer == 0)
            continue;
        const bool bHas = pQueue->HasPlayer(iPlayer);
        const bool bLags = pQueue->IsPlayerLagging(iPlayer);
        bLagging = bLagging || bLags;
        // Colour 1 is a player who is not there, 3 one who lags and 2 one who keeps up. Absence
        // wins over lag for the colour, but the lag has already been counted for the final event.
        const int iColor = !bHas ? 1 : bLags ? 3 : 2;
        SetArg("argIdx", iPlayer, false);
        SetArg("argColorIdx", iColor, false);
        SetArg("argShow", 1, false);
        pUI->PostEvent("MPSTALL_SET");
        // Nil removes the fields, so no slot's arguments outlast its own turn in the loop.
        SetArg("argShow", 0, true);
        SetArg("argColorIdx", 0, true);
        SetArg("argIdx", 0, true);
    }
    pUI->PostEvent(bLagging ? "MPSTALL_SHOW" : "MPSTALL_HIDE");
    pUI->Unlock();
    return 0;
}

// The main window comes forward (restored when minimised), or flashes when
// it cannot.
int ScriptGameIsReadyToStart(lua_State*)
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    OSWindowHandle hWindow = pSource ? pSource->GetMainWindow() : nullptr;
    if (!hWindow)
        return 0;
    // Restoring is tried only after a successful raise; a window that could not be raised just
    // flashes and keeps its state.
    if (!pSource->RaiseNativeWindow(hWindow))
        pSource->FlashNativeWindow(hWindow);
    else if (pSource->IsNativeWindowMinimized(hWindow))
        pSource->RestoreNativeWindow(hWindow);
    return 0;
}

//------------------------------------------------------------------------
// Tips, news and credits

int ScriptGetTip(lua_State* L)
{
    CData* pData = g_Data;
    CGameApp* pApp = CGameApp::GetGameApp();
    const int iCount = pData ? pData->GetTipCount() : 0;
    uint32_t uIndex = 0;
    // The application's generator: a tip is no part of the synchronised game.
    if (iCount > 1 && pApp && pApp->GetRandom())
        uIndex = pApp->GetRandom()->Next() % uint32_t(iCount);
    CQString strName;
    strName.Format("tip%u", uIndex);
    std::string strText;
    // A missing name reads as an empty text.
    if (g_Texts)
    {
        CQStringW strWide;
        g_Texts->GetText(strWide, strName.GetText(), 0);
        const char16_t* pWide = strWide.GetText();
        const size_t uLength = pWide ? std::char_traits<char16_t>::length(pWide) : 0;
        // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
        // units. Ten units therefore get 31 bytes, including one for a terminator.
        std::vector<char> kUtf8(uLength * 3 + 1);
        const size_t uBytes = Utf16ToUtf8(pWide, uLength, kUtf8.data(), kUtf8.size());
        strText.assign(kUtf8.data(), uBytes);
    }
    // Without a text table the script still receives a string, an empty one.
    lua_pushlstring(L, strText.data(), strText.size());
    return 1;
}

int ScriptGetNews(lua_State* L)
{
    // lua_isnumber also accepts a text that reads as a number, so "3" finds the same entry as 3.
    if (!lua_isnumber(L, 1) || !g_Data)
        return 0;
    const double dNumber = lua_tonumber(L, 1);
    // Keeps the cast to int below defined; NaN and both infinities fail the comparison and give no
    // value.
    if (!(dNumber > -2147483648.0 && dNumber < 2147483648.0))
        return 0;
    CQVarObjectPtr spNews = g_Data->GetSection(CQSID("news", true));
    CQVarObjectPtr spEntry = spNews ? spNews->GetChild(CQSID::FromNumber(int(dNumber)), false) : CQVarObjectPtr();
    if (!spEntry)
        return 0;
    CQString strDate, strTitle, strText;
    spEntry->GetStr(strDate, CQSID("date", true));
    spEntry->GetStr(strTitle, CQSID("title", true));
    spEntry->GetStr(strText, CQSID("text", true));
    const std::string strLong = FormatNewsDate(strDate.GetText() ? strDate.GetText() : "");
    lua_newtable(L);
    lua_pushstring(L, strLong.c_str());
    lua_setfield(L, -2, "date");
    // lua_pushstring turns a null pointer into nil, and storing nil would leave the field out. The
    // empty text makes sure that the table has all three fields.
    lua_pushstring(L, strTitle.GetText() ? strTitle.GetText() : "");
    lua_setfield(L, -2, "title");
    lua_pushstring(L, strText.GetText() ? strText.GetText() : "");
    lua_setfield(L, -2, "text");
    return 1;
}

int ScriptDismissNews(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CData* pData = g_Data;
    CQVarObjectPtr spNews = pData ? pData->GetSection(CQSID("news", true)) : CQVarObjectPtr();
    int iLast = 0;
    // Without a "last" number in the news nothing is changed, neither the settings nor the news
    // section.
    if (!pApp || !spNews || !spNews->GetInt(CQSID("last", true), iLast))
        return 0;
    // Remembering the number is optional: without settings the news is still cleared below, but
    // only in the loaded data.
    if (IGameSettings* pSettings = pApp->GetSettings())
        if (CQVarObject* pVars = pSettings->GetVars())
            pVars->SetInt(CQSID("last_news_id", true), iLast);
    CQVarTree* pEmpty = new CQVarTree;
    // Holds a reference of this function's own while the tree is handed over, so it cannot be
    // destroyed inside SetSection. The Release afterwards gives up just that reference.
    pEmpty->AddRef();
    pData->SetSection(CQSID("news", true), pEmpty);
    pEmpty->Release();
    return 0;
}

// Cell reader for the credits table: every cell becomes text whatever its column, and the new
// object is handed to the caller.
CQVariant* CreditsCell(CQSID, const CQString& cell, int)
{
    return new str(cell);
}

int ScriptLoadCredits(lua_State* L)
{
    CQVarObjectPtr spTable;
    // Tries the current language first and English second, stopping at the first file that has
    // rows. A file that is present but empty therefore also falls back to English.
    for (const CQString& strPath : {CreditsPath(g_sLanguage.GetText()), CreditsPath("en")})
    {
        CQTSV* pTable = CQTSV::CreateFromFile(strPath.GetText(), &CreditsCell, nullptr);
        // The smart pointer takes over the table before it is used and keeps it alive after the
        // loop; the second pass lets go of the first table.
        spTable = pTable;
        if (pTable && pTable->GetRowCount() > 0)
            break;
    }
    CQTSV* pTable = CQTSV::DynamicCast(spTable.Get());
    if (!pTable || pTable->GetRowCount() == 0)
        return 0;
    lua_newtable(L);
    static const CQSID s_sidStyle("style", true), s_sidText("text", true);
    for (int i = 0; i < pTable->GetRowCount(); ++i)
    {
        CQVarList* pRow = pTable->GetRow(i);
        CQString strStyle, strText;
        // A missing row still becomes an entry with two empty texts, so the Lua array has no holes
        // and its length equals the row count.
        if (pRow)
        {
            pRow->GetStr(strStyle, s_sidStyle);
            pRow->GetStr(strText, s_sidText);
        }
        lua_newtable(L);
        lua_pushstring(L, strStyle.GetText() ? strStyle.GetText() : "");
        lua_setfield(L, -2, "style");
        lua_pushstring(L, strText.GetText() ? strText.GetText() : "");
        lua_setfield(L, -2, "text");
        // Lua arrays start at 1, so row 0 is stored at index 1. The call also pops the row's
        // table, leaving the outer one on top.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

//------------------------------------------------------------------------
// The patch

// The downloaded file is never started: there is no signature check on this
// system, so the player gets its folder and the game quits.
int ScriptRunPatch(lua_State*)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp || pApp->GetPatchFile().IsEmpty())
        return 0;
    std::string strFolder = pApp->GetPatchFile().GetText();
    // Cuts the file name off at the last separator of either kind: "patch/setup.bin" gives
    // "patch", and a bare "setup.bin" gives the current folder ".". For "/setup.bin" nothing is
    // left before the slash, so the root is put back below.
    const size_t uSlash = strFolder.find_last_of("/\\");
    strFolder = uSlash == std::string::npos ? std::string(".") : strFolder.substr(0, uSlash);
    if (strFolder.empty())
        strFolder = "/";
    // A path of the virtual file system opens as the disk folder behind it.
    const CQString strDisk = g_Files ? g_Files->GetDiskPath(strFolder.c_str()) : CQString();
    if (!strDisk.IsEmpty())
        strFolder = strDisk.GetText();
    // The result is not checked, so the game is asked to quit even when the folder could not be
    // opened.
    g_pPatchLauncher->OpenFolder(strFolder.c_str());
    g_pPatchLauncher->RequestQuit();
    return 0;
}

// One row for each function the scripts can call here; a new function becomes reachable only with
// a row of its own.
const TScriptReg s_aControlRegs[] = {
    {"ui", "Pause", "game", &ScriptPause, nullptr},
    {"ui", "IsPaused", "game", &ScriptIsPaused, nullptr},
    {"ui", "PlayerQuit", "game", &ScriptPlayerQuit, nullptr},
    {"ui", "PlayerWins", "game", &ScriptPlayerWins, nullptr},
    {"ui", "EnableSelection", "game", &ScriptEnableSelection, nullptr},
    {"ui", "EnableUnitSelection", "game", &ScriptEnableUnitSelection, nullptr},
    {"ui", "SelectNextWorker", "game", &ScriptSelectNextWorker, nullptr},
    {"ui", "SelectAll", "game", &ScriptSelectAll, nullptr},
    {"ui", "StopAction", "game", &ScriptStopAction, nullptr},
    {"ui", "CheckActionExecute", "game", &ScriptCheckActionExecute, nullptr},
    {"ui", "GetAction", "game", &ScriptGetAction, nullptr},
    {"ui", "PauseGameLoading", "game", &ScriptPauseGameLoading, nullptr},
    {"ui", "ResumeGameLoading", "game", &ScriptResumeGameLoading, nullptr},
    {"ui", "CreateTalkBalloon", "game", &ScriptCreateTalkBalloon, nullptr},
    {"ui", "GetUnitFaction", "game", &ScriptGetUnitFaction, nullptr},
    {"ui", "GetTextureInfo", "game", &ScriptGetTextureInfo, nullptr},
    {"ui", "GameIsReadyToStart", "game", &ScriptGameIsReadyToStart, nullptr},
    {"ui", "GetTimeInfo", "game", &ScriptGetTimeInfo, nullptr},
    {"ui", "GetPlayerFaction", "game", &ScriptGetPlayerFaction, nullptr},
    {"ui", "GLStartBroadcasting", "game", &ScriptGLStartBroadcasting, nullptr},
    {"ui", "GetTip", "game", &ScriptGetTip, nullptr},
    {"ui", "GetNews", "game", &ScriptGetNews, nullptr},
    {"ui", "DismissNews", "game", &ScriptDismissNews, nullptr},
    {"ui", "LoadCredits", "game", &ScriptLoadCredits, nullptr},
    {"ui", "RunPatch", "game", &ScriptRunPatch, nullptr},
};

// The initialiser runs during static initialisation and registers the rows without a call from
// elsewhere; the bool exists only to give it a place to run. It stands after the table it reads.
const bool s_bControlRegistered = [] {
    for (const TScriptReg& record : s_aControlRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace

void SetPatchLauncher(IPatchLauncher* pLauncher)
{
    // The pointer is stored without taking ownership, so a caller's launcher has to outlive its
    // use here, or be replaced by passing null before it is destroyed.
    g_pPatchLauncher = pLauncher ? pLauncher : &g_kSystemPatchLauncher;
}
