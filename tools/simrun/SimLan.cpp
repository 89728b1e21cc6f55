#include "tools/simrun/SimLan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <lua.hpp>

#include "Src/Game/CGameEventQueue.h"
#include "Src/Game/LobbyUIEvents.h"
#include "Src/Game/NetFrontEnd.h"
#include "Src/Game/StagingStartApp.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocketFactory.h"
#include "library/script/TScriptReg.h"
#include "platform/os/OSTime.h"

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
void OnSimLanReport(const TQueueCallbackInfo& kInfo);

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

// The start without an application: the map is the start parameters
// printed, loaded at once; after the switch this machine owns the queue.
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
        if (m_spQueue)
            m_spQueue->GetQueue().SetCallback(&OnSimLanReport, this);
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
    CQMPEventQueue* Queue()
    {
        return m_spQueue && m_bBegun ? static_cast<CQMPEventQueue*>(&m_spQueue->GetQueue()) : nullptr;
    }

    std::unique_ptr<CGameEventQueue> m_spQueue;
    bool m_bLoaded = false;
    bool m_bBegun = false;
    int m_iSteps = 0;
    // The step at which the process ends at once, as if killed; 0: never.
    int m_iDieAt = 0;
    bool m_abDropped[CQMPEventQueue::MAX_PLAYERS] = {};
};

// The stand-in for the map's handler of a silent player: dropped after
// SIMLAN_DROP_MS, then completed from the others' histories.
constexpr uint32_t SIMLAN_DROP_MS = 3000;

void OnSimLanReport(const TQueueCallbackInfo& kInfo)
{
    CSimLanStart& kStart = *static_cast<CSimLanStart*>(kInfo.m_pUserData);
    CQMPEventQueue* pQueue = kStart.Queue();
    const int iSlot = kInfo.m_ucSlot;
    if (!pQueue || iSlot < 0 || iSlot >= CQMPEventQueue::MAX_PLAYERS)
        return;
    switch (kInfo.m_iCode) {
    case TQueueCallbackInfo::CODE_SILENT:
        if (kInfo.m_uElapsed >= SIMLAN_DROP_MS && !kStart.m_abDropped[iSlot]) {
            kStart.m_abDropped[iSlot] = true;
            std::printf("drop %d\n", iSlot);
            pQueue->DropPlayer(iSlot);
        }
        break;
    case TQueueCallbackInfo::CODE_EXIT_EXECUTED:
        std::printf("removed %d %d\n", iSlot, kStart.m_iSteps);
        break;
    case TQueueCallbackInfo::CODE_DESYNC:
        std::printf("desync %d %d\n", iSlot, kStart.m_iSteps);
        break;
    default:
        break;
    }
}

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

// One lockstep step when the queue lets it: the idle events run, the time
// moves on by the map step and the step's checksum is a function of it.
void SimLanStep(CSimLanStart& kStart)
{
    CQMPEventQueue* pQueue = kStart.Queue();
    if (!pQueue)
        return;
    pQueue->Update();
    bool bRun = pQueue->CanAdvance();
    while (!bRun) {
        CQEventQueue::CEvent* pEvent = nullptr;
        if (!pQueue->GetEvent(pEvent) || !pEvent)
            break;
        pEvent->Execute();
        pQueue->DeleteEvent(pEvent);
        bRun = pQueue->CanAdvance();
    }
    if (!bRun)
        return;
    ++kStart.m_iSteps;
    if (kStart.m_iSteps == kStart.m_iDieAt) {
        std::printf("dying %d\n", kStart.m_iSteps);
        std::fflush(stdout);
        _exit(3);
    }
    pQueue->SetTime(FixpMulInt(kStart.m_iSteps, FixpDetail::FromFloat(0.05f)));
    pQueue->SetCheckSum(0x9E3779B9u * static_cast<uint32_t>(kStart.m_iSteps));
}

void SimLanPump()
{
    g_kSimLan.m_pFront->Poll();
    SimLanStep(*g_kSimLan.m_pStart);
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

// sim.steps(n[, ms]): runs the game until n steps or the time passed (by
// default the run's limit).
int SimLanSteps(lua_State* L)
{
    const int iSteps = static_cast<int>(luaL_checkinteger(L, 1));
    const uint32_t uEnd = lua_isnoneornil(L, 2) ? g_kSimLan.m_uDeadline
                                                : OSTickCount() + static_cast<uint32_t>(luaL_checkinteger(L, 2));
    while (g_kSimLan.m_pStart->m_iSteps < iSteps && static_cast<int32_t>(OSTickCount() - uEnd) < 0 &&
           !SimLanPastDeadline())
        SimLanPump();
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
            if (CQMPEventQueue* pQueue = kStart.Queue())
                if (pQueue->HasReportedDesync()) {
                    std::printf("failed desync\n");
                    iResult = 1;
                }
        }
        lua_close(L);
        // The others still need this machine's last events: the exit waits
        // for them.
        if (CQMPEventQueue* pQueue = kStart.Queue()) {
            pQueue->Exit(false);
            const uint32_t uEnd = OSTickCount() + CQMPEventQueue::EXIT_WAIT_MS;
            while (static_cast<int32_t>(OSTickCount() - uEnd) < 0 && pQueue->CanAdvance())
                SimLanStep(kStart);
        }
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
