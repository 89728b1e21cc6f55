#include "tools/simrun/SimLan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <lua.hpp>

#include "Src/Game/App/CGameEventQueue.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "Src/Game/Net/StagingStartApp.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTextVariants.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocketFactory.h"
#include "library/script/TScriptReg.h"
#include "platform/os/OSTime.h"
#include "tools/simrun/SimSkirmish.h"

// A scripted command of the skirmish's form ("res 1 40"), sent by one machine
// through the lockstep queue and run inside its step on every machine.
class CSimLanCommand : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CSimLanCommand)

public:
    int GetDataSize() override { return CQEventQueue::CEvent::GetDataSize() + m_strText.GetLength() + 8; }
    void Execute() override { RunSkirmishCommandText(m_strText.GetText()); }
    bool Load(CQVarObject& source) override
    {
        return CEvent::Load(source) && source.GetStr(m_strText, CQSID("command", true));
    }
    bool Save(CQVarObject& target) override
    {
        return CEvent::Save(target) && target.SetVar(CQSID("command", true), str(m_strText));
    }

    CQString m_strText;
};
QCLASS_REGISTER(CSimLanCommand, CQEventQueue::CEvent)

namespace
{
class CSimLanApp : public CQAppServices
{
public:
    CSimLanApp() { m_kRandom.Seed(OSTickCount() ^ static_cast<uint32_t>(getpid()) * 2654435761u); }
    CQRandom* GetRandom() override { return &m_kRandom; }
    CQMTRandom m_kRandom;
};

struct TSimLanEvent
{
    std::string m_strName;
    TLobbyUIArgs m_vecArgs;
};

// A value as one word: numbers as integers, booleans as true or false, a
// table as its fields "key=value" joined by commas.
std::string SimLanValueText(const TLobbyUIValue& k)
{
    switch (k.m_eKind) {
    case TLobbyUIValue::BOOLEAN: return k.m_bValue ? "true" : "false";
    case TLobbyUIValue::NUMBER: return std::to_string(static_cast<long long>(k.m_dValue));
    case TLobbyUIValue::TEXT: return k.m_strText;
    case TLobbyUIValue::TABLE: {
        std::string strOut;
        if (k.m_spTable)
            for (const auto& kField : k.m_spTable->m_vecFields) {
                if (!strOut.empty())
                    strOut += ',';
                strOut += SimLanValueText(kField.first);
                strOut += '=';
                strOut += SimLanValueText(kField.second);
            }
        return "{" + strOut + "}";
    }
    default: return "nil";
    }
}

// Every interface event printed and kept for the script's waits; the slot
// and staging-chat events with their arguments.
class CSimLanEvents : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override
    {
        std::string strArgs;
        if (std::strcmp(pszEvent, "GL_SLOTCHANGED") == 0 || std::strncmp(pszEvent, "GLCHAT_", 7) == 0)
            for (const auto& kArg : args)
                strArgs += " " + kArg.first + "=" + SimLanValueText(kArg.second);
        std::printf("event %s%s\n", pszEvent, strArgs.c_str());
        m_vecEvents.push_back({pszEvent, args});
    }
    std::vector<TSimLanEvent> m_vecEvents;
    size_t m_uRead = 0;
};

class CSimLanStart;

class CSimLanHost : public INetFrontEndHost
{
public:
    CQString ProfileName() override { return m_strName.c_str(); }
    // The lobby's version check (the join filter) sees 1; the staging room's
    // record carries the option's checksum.
    uint32_t GameDataChecksum() override
    {
        CNetFrontEnd* pFront = CNetFrontEnd::GetCurrent();
        return pFront && pFront->GetRoom() ? m_uChecksum : 1;
    }
    // The texts' keys with the player marker where a text has one.
    std::string LocalText(const char* pszKey) override
    {
        const std::string strKey = pszKey ? pszKey : "";
        return strKey == "net_checksumdifferent" ? strKey + " [#]" : strKey;
    }
    bool ValidateProfileName(const char* pszName, bool& rExists) override
    {
        rExists = false;
        return pszName && *pszName;
    }
    IStagingStartServices* StartServices() override;

    std::string m_strName;
    uint32_t m_uChecksum = 1;
    CSimLanStart* m_pStart = nullptr;
};

// The start without an application: the map's start parameters printed and
// the map's queue made, loaded at once; after the switch the skirmish map
// plays on that queue (sim.steps).
class CSimLanStart : public CAppStagingStart
{
public:
    using CAppStagingStart::CAppStagingStart;

    bool OpenGameSession(uint8_t ucLocalIndex, const CGameLobby::TNetSettings& kNet) override
    {
        const bool bOpen = CAppStagingStart::OpenGameSession(ucLocalIndex, kNet);
        if (bOpen && GameSession() && GameSession()->Session())
            std::printf("session %u %d\n", GameSession()->Session()->GetSessionId(), int(ucLocalIndex));
        return bOpen;
    }
    void CloseMap() override { m_spQueue.reset(); }
    void StartMap(const TMapStartParams& params) override
    {
        std::printf("map %s random %d template %s total %d\nlocal %d\n",
                    params.m_strMapName.IsEmpty() ? "-" : params.m_strMapName.GetText(), int(params.m_bRandomMap),
                    params.m_strTemplate.IsEmpty() ? "-" : params.m_strTemplate.GetText(),
                    int(params.m_ucTotalPlayers), int(params.m_ucLocalSlot));
        for (int i = 0; i < params.m_ucTotalPlayers && i < TMapStartParams::MAX_PLAYERS; ++i)
            std::printf("player %d %s %d\n", i + 1, params.m_aPlayers[i].m_strProfileName.GetText(),
                        params.m_aPlayers[i].m_iForceRace);
        if (GameSession())
            m_spQueue.reset(GameSession()->MakeMapQueue());
        m_bLoaded = true;
    }
    bool IsLoadingMap() override { return false; }
    bool IsMapLoaded() override { return m_bLoaded; }
    void HoldEventQueue(bool) override {}
    void SetUpFaction(int, int32_t, const TMPPlayerData&, bool) override {}
    void FinishFactions() override {}
    void AddChatLine(const std::string& strText) override { std::printf("chat %s\n", strText.c_str()); }
    float MapStep() override { return 0.05f; }
    void BeginGame(float fMinEventsOffset, bool bReport) override
    {
        CAppStagingStart::BeginGame(fMinEventsOffset, bReport);
        m_bBegun = BegunMinOffset() > 0.0f;
    }
    // The lockstep queue once the game began, while this machine or its map
    // holds it.
    CQMPEventQueue* Queue()
    {
        CGameEventQueue* p = m_spQueue ? m_spQueue.get() : m_pPlaying;
        return p && m_bBegun ? static_cast<CQMPEventQueue*>(&p->GetQueue()) : nullptr;
    }

    std::unique_ptr<CGameEventQueue> m_spQueue;
    // The queue while the map owns it.
    CGameEventQueue* m_pPlaying = nullptr;
    bool m_bLoaded = false;
    bool m_bBegun = false;
    bool m_bPlayed = false;
    bool m_bDesync = false;
    int m_iSteps = 0;
    // The step at which the process ends at once, as if killed; 0: never.
    int m_iDieAt = 0;
    std::string m_strData;
};

IStagingStartServices* CSimLanHost::StartServices()
{
    return m_pStart;
}

struct TSimLanState
{
    CNetFrontEnd* m_pFront = nullptr;
    CSimLanEvents* m_pEvents = nullptr;
    CSimLanStart* m_pStart = nullptr;
    uint32_t m_uDeadline = 0;
};
TSimLanState g_kSimLan;

void SimLanPump()
{
    g_kSimLan.m_pFront->Poll();
    OSSleep(1);
}

bool SimLanPastDeadline()
{
    return static_cast<int32_t>(OSTickCount() - g_kSimLan.m_uDeadline) >= 0;
}

// sim.wait(name, ms): the next event of the name (its arguments as a table),
// or nil when none came in time.
int SimLanWait(lua_State* L)
{
    const std::string strName = luaL_checkstring(L, 1);
    const uint32_t uEnd = OSTickCount() + static_cast<uint32_t>(luaL_optinteger(L, 2, 10000));
    CSimLanEvents& k = *g_kSimLan.m_pEvents;
    for (;;) {
        for (; k.m_uRead < k.m_vecEvents.size(); ++k.m_uRead)
            if (k.m_vecEvents[k.m_uRead].m_strName == strName) {
                const TSimLanEvent& kEvent = k.m_vecEvents[k.m_uRead++];
                lua_newtable(L);
                for (const auto& kArg : kEvent.m_vecArgs) {
                    PushLobbyUIValue(L, kArg.second);
                    lua_setfield(L, -2, kArg.first.c_str());
                }
                return 1;
            }
        if (static_cast<int32_t>(OSTickCount() - uEnd) >= 0 || SimLanPastDeadline())
            return 0;
        SimLanPump();
    }
}

// sim.poll(ms): the front-end runs for the time.
int SimLanPoll(lua_State* L)
{
    const uint32_t uEnd = OSTickCount() + static_cast<uint32_t>(luaL_optinteger(L, 1, 100));
    while (static_cast<int32_t>(OSTickCount() - uEnd) < 0 && !SimLanPastDeadline())
        SimLanPump();
    return 0;
}

// sim.players(): the staging room's players, how many of them are ready, and
// the own lobby slot (-1 without).
int SimLanPlayers(lua_State* L)
{
    int n = 0, nReady = 0;
    if (CStagingRoom* pRoom = g_kSimLan.m_pFront->GetRoom())
        for (int i = 0; i < int(CGameLobby::MAX_SLOTS); ++i)
            if (const TMPPlayerData* p = pRoom->GetPlayer(i)) {
                ++n;
                nReady += p->m_bReady ? 1 : 0;
            }
    CStagingRoom* pRoom = g_kSimLan.m_pFront->GetRoom();
    const TMPPlayerData* pOwn = pRoom ? pRoom->GetLocalPlayer() : nullptr;
    lua_pushinteger(L, n);
    lua_pushinteger(L, nReady);
    lua_pushinteger(L, pOwn ? pOwn->m_ucLobbySlot : -1);
    return 3;
}

// The skirmish map of simrun --skirmish played on the game's queue until n
// steps or the time passed: each machine sends its scripted commands through
// the queue, prints the map's checksum every 50 steps ("sum STEP HEX"), the
// players the map dropped ("drop SLOT") and those the queue removed
// ("removed SLOT STEP") before n steps; past n steps the queue exits and the
// machine polls on until the queue's sessions closed (at most the queue's exit
// wait), so that the others get this machine's last events and its exit.
void SimLanPlay(CSimLanStart& kStart, int iSteps, uint32_t uEnd)
{
    CQMPEventQueue* pQueue = kStart.Queue();
    if (!pQueue || !kStart.m_spQueue)
        return;
    const int iOwn = pQueue->GetOwnSlot();
    bool abPlayer[CQMPEventQueue::MAX_PLAYERS] = {};
    for (int i = 0; i < CQMPEventQueue::MAX_PLAYERS; ++i)
        abPlayer[i] = pQueue->HasPlayer(i);
    TSimLanExitWait kExit;
    TSkirmishOptions kOptions;
    kOptions.m_strData = kStart.m_strData;
    kOptions.m_iSteps = 1 << 30;
    kOptions.m_bStopAtLimit = true;
    kOptions.m_bCountMade = false;
    kOptions.m_fnMakeQueue = [&]() {
        kStart.m_pPlaying = kStart.m_spQueue.release();
        return kStart.m_pPlaying;
    };
    kOptions.m_fnTicks = []() { return OSTickCount(); };
    // Drops and removals while this machine plays; those of the others'
    // exits at the end are not the run's.
    kOptions.m_fnPLEvent = [&](const char* pszText, const char* pszKind) {
        if (std::strcmp(pszKind, "Disc") == 0 && kStart.m_iSteps < iSteps)
            std::printf("drop %s\ndropped at %s %d\n", pszText, pszText, kStart.m_iSteps);
    };
    kOptions.m_fnFrame = [&](int) {
        g_kSimLan.m_pFront->Poll();
        kStart.m_pPlaying->Poll();
        kStart.m_bDesync = kStart.m_bDesync || pQueue->HasReportedDesync();
        OSSleep(1);
        if (static_cast<int32_t>(OSTickCount() - uEnd) >= 0 || SimLanPastDeadline())
            return false;
        if (kStart.m_iSteps < iSteps)
            return true;
        if (!kExit.IsBegun()) {
            kExit.Begin(OSTickCount());
            pQueue->Exit(false);
        }
        // On while the queue exits: its sessions close once the others have
        // this machine's last events and its exit (at most the exit wait).
        return kExit.Waiting(OSTickCount(), pQueue->IsExiting(), 2 * CQMPEventQueue::EXIT_WAIT_MS);
    };
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap&) {
        kStart.m_iSteps = iStep;
        if (iStep == kStart.m_iDieAt) {
            std::printf("dying %d\n", iStep);
            std::fflush(stdout);
            _exit(3);
        }
        for (int i = 0; i < CQMPEventQueue::MAX_PLAYERS && iStep < iSteps; ++i)
            if (abPlayer[i] && !pQueue->HasPlayer(i)) {
                abPlayer[i] = false;
                std::printf("removed %d %d\n", i, iStep);
            }
        // Each machine's own commands at its own steps, while it plays on.
        if (iStep < iSteps && iStep % 40 == 10 + 5 * iOwn) {
            CSimLanCommand kCommand;
            char acText[64];
            if ((iStep / 40) % 2 == 0)
                std::snprintf(acText, sizeof acText, "res %d %d", 1 + iOwn % 2, 10 + iOwn);
            else
                std::snprintf(acText, sizeof acText, "rally %d %d %d", 1 + iOwn % 2, 200 + 20 * iOwn, 100 + iStep % 400);
            kCommand.m_strText = acText;
            pQueue->AddEvent(&kCommand);
        }
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    kStart.m_pPlaying = nullptr;
    kStart.m_bPlayed = true;
    for (size_t i = 49; i < kResult.m_vecChecksums.size() && int(i) < iSteps; i += 50)
        std::printf("sum %zu %08x\n", i + 1, static_cast<uint32_t>(kResult.m_vecChecksums[i]));
    std::printf("commands %d\n", kResult.m_iEvents);
    if (!kResult.m_bOk)
        std::printf("map failed %s\n", kResult.m_strError.c_str());
}

// sim.steps(n[, ms]): plays the map until n steps or the time passed (by
// default the run's limit), once.
int SimLanSteps(lua_State* L)
{
    const int iSteps = static_cast<int>(luaL_checkinteger(L, 1));
    const uint32_t uEnd = lua_isnoneornil(L, 2) ? g_kSimLan.m_uDeadline
                                                : OSTickCount() + static_cast<uint32_t>(luaL_checkinteger(L, 2));
    if (!g_kSimLan.m_pStart->m_bPlayed)
        SimLanPlay(*g_kSimLan.m_pStart, iSteps, uEnd);
    lua_pushinteger(L, g_kSimLan.m_pStart->m_iSteps);
    return 1;
}

int SimLanPrint(lua_State* L)
{
    std::printf("%s\n", luaL_checkstring(L, 1));
    return 0;
}

void SimLanTables(lua_State* L)
{
    lua_newtable(L);
    const CQScriptRegTable& table = GetScriptRegTable();
    for (int i = 0; i < table.GetCount(); ++i) {
        const TScriptReg* p = table.GetAt(i);
        if (p->m_pszName && p->m_pszTable && p->m_pszModule && std::strcmp(p->m_pszTable, "net") == 0 &&
            std::strcmp(p->m_pszModule, "ui") == 0) {
            lua_pushcfunction(L, p->m_pfnFunction);
            lua_setfield(L, -2, p->m_pszName);
        }
    }
    lua_setglobal(L, "net");
    const luaL_Reg akSim[] = {{"wait", &SimLanWait},   {"poll", &SimLanPoll},   {"players", &SimLanPlayers},
                              {"steps", &SimLanSteps}, {"print", &SimLanPrint}, {nullptr, nullptr}};
    lua_newtable(L);
    for (const luaL_Reg* p = akSim; p->name; ++p) {
        lua_pushcfunction(L, p->func);
        lua_setfield(L, -2, p->name);
    }
    lua_setglobal(L, "sim");
    // sim.until_true(check, ms, what): polls until check() holds; an error
    // naming what once ms went by.
    luaL_dostring(L, "function sim.until_true(check, ms, what)\n"
                     "  local waited = 0\n"
                     "  while not check() do\n"
                     "    if waited >= ms then error('timed out: ' .. what) end\n"
                     "    sim.poll(100)\n"
                     "    waited = waited + 100\n"
                     "  end\n"
                     "end\n");
}
}  // namespace

int RunSimLan(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 4)
        return 2;
    const std::string strRole = argv[2];
    const std::string strScript = argv[3];
    if (strRole != "host" && strRole != "join")
        return 2;
    std::string strName = strRole == "host" ? "Host" : "Guest";
    int iSteps = 200;
    int iPlayers = 2;
    int iDieAt = 0;
    uint32_t uChecksum = 1;
    uint32_t uLimit = 120000;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string strOption = argv[i];
        if (strOption == "--name")
            strName = argv[i + 1];
        else if (strOption == "--steps")
            iSteps = std::atoi(argv[i + 1]);
        else if (strOption == "--die-at")
            iDieAt = std::atoi(argv[i + 1]);
        else if (strOption == "--checksum")
            uChecksum = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (strOption == "--players")
            iPlayers = std::atoi(argv[i + 1]);
        else if (strOption == "--limit")
            uLimit = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else
            return 2;
    }

    CSimLanApp kApp;
    CQAppServices::SetCurrent(&kApp);
    new CQSocketFactory;
    CSimLanHost kHost;
    kHost.m_strName = strName;
    kHost.m_uChecksum = uChecksum;
    CSimLanEvents kEvents;
    ILobbyUIEvents::SetCurrent(&kEvents);
    int iResult = 0;
    {
        CNetFrontEnd kFront(kHost);
        CNetFrontEnd::SetCurrent(&kFront);
        CSimLanStart kStart(kFront);
        kHost.m_pStart = &kStart;
        kStart.m_iDieAt = iDieAt;
        // bin/ of the build holds a link to the checkout's data/ beside it.
        kStart.m_strData =
            (std::filesystem::absolute(argv[0]).parent_path() / ".." / "data").lexically_normal().string() + "/";
        g_kSimLan = {&kFront, &kEvents, &kStart, OSTickCount() + uLimit};

        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        SimLanTables(L);
        lua_pushinteger(L, iSteps);
        lua_setglobal(L, "STEPS");
        lua_pushinteger(L, iPlayers);
        lua_setglobal(L, "PLAYERS");
        lua_pushstring(L, strName.c_str());
        lua_setglobal(L, "NAME");
        if (luaL_dofile(L, strScript.c_str()) != 0) {
            std::printf("failed %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
            iResult = 1;
        } else {
            std::printf("steps %d\n", kStart.m_iSteps);
            if (kStart.m_bDesync) {
                std::printf("failed desync\n");
                iResult = 1;
            }
        }
        lua_close(L);
        kStart.m_spQueue.reset();
        kHost.m_pStart = nullptr;
        CNetFrontEnd::SetCurrent(nullptr);
    }
    ILobbyUIEvents::SetCurrent(nullptr);
    delete CQLobby::GetCurrent();
    delete CQSocketFactory::s_pInstance;
    CQAppServices::SetCurrent(nullptr);
    if (iResult == 0)
        std::printf("done\n");
    return iResult;
}
