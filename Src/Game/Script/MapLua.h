#pragma once
// What the functions of the script module "map" share: the running map,
// the reading of their arguments (faction indexes, truncated integers,
// texts, names as existing ids), named objects and groups, and the host of
// the interface and lobby services they reach (selection, pause, the
// player-event report). Functions answer bad arguments with no results;
// only the faction index and required numbers raise Lua's argument errors.
#include <cstdint>
#include <vector>

#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

struct lua_State;
class BaseMap;
class CBaseFaction;
class CMapObject;
class CNamedGroup;
class CPlayerForce;
class IWeatherEffect;

// The services of the interface and of the lobby that the module uses. The
// default does nothing: no selection, no lobby, single player, no weather;
// the presentation sets a default of its own (MapLuaDraw.cpp).
class IMapScriptHost
{
public:
    virtual ~IMapScriptHost() = default;
    // CGameApp::SetPaused with pause true.
    virtual void Pause() {}
    // The map's selection: Clear, Update, GetFirst (handle, 0 for none) and
    // UpdateSelectedFlags (true).
    virtual void ClearSelection() {}
    virtual void UpdateSelection() {}
    virtual uint32_t GetFirstSelected() { return 0; }
    virtual void UpdateSelectedFlags() {}
    // Whether the application has a lobby object, and its player-event
    // report (whole seconds of logic time, kind, name).
    virtual bool HasLobby() { return false; }
    virtual void ReportPlayerEvent(int /*iSeconds*/, const char* /*pszKind*/, const char* /*pszName*/) {}
    // The game kind is 1 or 2.
    virtual bool IsGameKind12() { return false; }

    // The end of a mission: the game interface's mission-ended and outcome
    // bytes, the music, the lobby's competition record and result report.
    virtual bool IsMissionEnded() { return false; }
    virtual void EndMission(bool /*bWin*/) {}
    virtual void PlayNextMusicTrack(const char* /*pszFolder*/) {}
    virtual bool HasCompetitionRecord() { return false; }
    virtual void ReportOutcome(bool /*bWin*/) {}
    // The game kind (0, 1 or 2 for games of players) and whether the lobby
    // is the online service's.
    virtual int GetGameKind() { return 6; }
    virtual bool HasOnlineLobby() { return false; }
    // The players of the game and the six player forces of its slots (null
    // for an empty slot); slot 0 is the local player's.
    virtual int GetPlayerCount() { return 0; }
    virtual CPlayerForce* GetPlayerForce(int /*iSlot*/) { return nullptr; }
    // The game's outcome statistic of a kind (1 to 6) per player slot.
    virtual void ComputeOutcomeStats(int /*iKind*/, int64_t aiOut[6])
    {
        for (int i = 0; i < 6; ++i)
            aiOut[i] = 0;
    }
    virtual bool IsMultiplayerQueue() { return false; }
    virtual void FillPVPItemOffer() {}
    virtual void SaveSettings() {}
    // The current map file's path (may be empty).
    virtual const char* GetMapFileName() { return ""; }
    // In each of the ten selection groups the first element equal to the
    // old handle becomes the new one.
    virtual void ReplaceInSelectionGroups(uint32_t /*uOld*/, uint32_t /*uNew*/) {}
    // Every occurrence of the handle leaves the ten selection groups.
    virtual void RemoveFromSelectionGroups(uint32_t /*uHandle*/) {}
    // The reward items of a mission number.
    virtual void RollRewardItems(int /*iMission*/, std::vector<CQSID>& /*out*/) {}
    // The loaded map's weather effect; null without one.
    virtual IWeatherEffect* GetWeather();

    static IMapScriptHost& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IMapScriptHost* pHost);
    // The host Get answers while none is current (not owned; null: the one
    // that does nothing).
    static void SetDefault(IMapScriptHost* pHost);
};

namespace MapLua
{
// The source tag of the module's random draws.
extern const char* const RANDOM_TAG;

// The host's current map; null when none is loaded.
BaseMap* CurrentMap();
// A faction index argument: a number or numeric text (anything else raises
// the "number" argument error); 0 when the value is 0, outside 1 to 12, or
// when the map's slot holds no faction (then rpFaction is null).
int ReadFactionIndex(lua_State* L, int iIndex, CBaseFaction*& rpFaction);
// A faction index "as a number": a value that is not a number counts as 0.
int ReadFactionNumber(lua_State* L, int iIndex);
// The number truncated toward zero through the deterministic float; a value
// that is not a number counts as 0.
int ReadTruncated(lua_State* L, int iIndex);
// The number as a deterministic float; false when it is not a number.
bool ReadFixp(lua_State* L, int iIndex, TFixp& rxOut);
// A point argument: a point value or a table of three numbers.
bool ReadPoint(lua_State* L, int iIndex, Vec3& rkOut);
// A text (numbers are converted); null when the value is neither.
const char* ReadText(lua_State* L, int iIndex);
// The existing string id of a text argument (no new id is made); null when
// the value is no text or the name was never used.
CQSID ReadExistingId(lua_State* L, int iIndex);
// The named object of the map, or null.
CMapObject* FindNamedObject(BaseMap& kMap, const char* pszName);
// The object of a handle on the map, or null.
CMapObject* FindObject(uint32_t uHandle);
CNamedGroup* FindGroup(BaseMap& kMap, const char* pszName);
// The optional argument is absent or nil.
bool IsAbsent(lua_State* L, int iIndex);
// A debug text: to the debugger output only.
void DebugText(const char* pszFormat, const char* pszArgument = nullptr);
} // namespace MapLua
