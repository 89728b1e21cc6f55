// The game's own session on the lobby's socket: two machines' lobby
// sessions on the in-memory network, each opening its game session and
// lockstep queue the way the staging room's start does, then switching.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/App/CGameEventQueue.h"
#include "Src/Game/GameMap/CMapEventQueue.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "Src/Game/Net/NetFrontEndApp.h"
#include "Src/Game/Net/StagingGameSession.h"
#include "Src/Game/Net/StagingStartApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQUDPLobby.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/net/NetSessionFixture.h"

namespace
{
class StagingGameSessionTest : public NetSessionFixture
{
protected:
    enum : uint32_t { LOBBY_ID = 0x2A3B4C7Du };

    struct TMachine
    {
        CQSocket* m_pSocket = nullptr;
        std::unique_ptr<CQNetSession> m_spLobby;
        CStagingGameSession m_kGame;
        std::unique_ptr<CGameEventQueue> m_spMapQueue;
        int m_iSteps = 0;
    };

    void TearDown() override
    {
        // The map's queues (holding the sockets they took) go before the
        // lobbies, as the game's map outlives the lobby's session.
        for (auto& spMachine : m_vecMachines)
            spMachine->m_spMapQueue.reset();
        std::vector<CQSocket*> vecSockets;
        for (auto& spMachine : m_vecMachines)
            vecSockets.push_back(spMachine->m_pSocket);
        m_vecMachines.clear();
        for (CQSocket* pSocket : vecSockets)
            delete pSocket;
        NetSessionFixture::TearDown();
    }

    // A lobby session at the lobby slot's address on a socket it does not own.
    TMachine& AddLobby(int iLobbySlot)
    {
        auto spMachine = std::make_unique<TMachine>();
        spMachine->m_pSocket = m_pFactory->CreateSocket(0, 1);
        const CQIPAddress kAddress = AddressOf(iLobbySlot);
        EXPECT_TRUE(spMachine->m_pSocket->Bind(&kAddress));
        spMachine->m_spLobby =
            std::make_unique<CQNetSession>(spMachine->m_pSocket, LOBBY_ID, static_cast<uint8_t>(iLobbySlot), false);
        m_vecMachines.push_back(std::move(spMachine));
        return *m_vecMachines.back();
    }
    static void KnowEachOther(TMachine& a, TMachine& b)
    {
        const CQIPAddress kA = AddressOf(a.m_spLobby->GetOwnSlot());
        const CQIPAddress kB = AddressOf(b.m_spLobby->GetOwnSlot());
        a.m_spLobby->AddPeer(b.m_spLobby->GetOwnSlot(), &kB, true);
        b.m_spLobby->AddPeer(a.m_spLobby->GetOwnSlot(), &kA, true);
    }
    // The process's current lockstep queue is the machine's (one process
    // holds one game; here two share it).
    static void Use(TMachine& m)
    {
        if (m.m_spMapQueue)
            CQMPEventQueue::s_pCurrent = static_cast<CQMPEventQueue*>(&m.m_spMapQueue->GetQueue());
    }
    // One frame of the map's tick over the lockstep queue: the step runs
    // when the queue lets it, with a checksum every machine computes alike.
    static void Frame(TMachine& m)
    {
        Use(m);
        CQMPEventQueue* pQueue = m.m_kGame.Queue();
        ASSERT_NE(pQueue, nullptr);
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
        ++m.m_iSteps;
        pQueue->SetTime(FixpMulInt(m.m_iSteps, FixpDetail::FromFloat(0.05f)));
        pQueue->SetCheckSum(0x9E3779B9u * static_cast<uint32_t>(m.m_iSteps));
    }

    std::vector<std::unique_ptr<TMachine>> m_vecMachines;
};

TEST_F(StagingGameSessionTest, OpensBesideTheLobbyAtTheNextIdAndKnowsOnlyTheLobbysPeers)
{
    // The host sits in lobby slot 0, the client in lobby slot 3; their queue
    // indices are 0 and 1.
    TMachine& kHost = AddLobby(0);
    TMachine& kClient = AddLobby(3);
    KnowEachOther(kHost, kClient);

    ASSERT_TRUE(kClient.m_kGame.Open(*kClient.m_spLobby, 1, 1000));
    EXPECT_FALSE(kClient.m_kGame.Open(*kClient.m_spLobby, 1, 1000));
    CQNetSession* pGame = kClient.m_kGame.Session();
    ASSERT_NE(pGame, nullptr);
    EXPECT_EQ(pGame->GetSessionId(), LOBBY_ID + 1);
    EXPECT_EQ(pGame->GetOwnSlot(), 1);
    EXPECT_EQ(pGame->GetSocket(), kClient.m_pSocket);
    // Inactive while the map loads: nothing is sent or read.
    const uint8_t ucByte = 1;
    EXPECT_FALSE(pGame->Send(0, &ucByte, 1, CQNetSession::KIND_RELIABLE, CQNetSession::CHANNEL_RELIABLE));
    EXPECT_EQ(pGame->GetError(), CQNetSession::ERROR_INACTIVE);

    // No address in the lobby's slot 5, and the own index is no peer.
    EXPECT_FALSE(kClient.m_kGame.AddPeer(*kClient.m_spLobby, 2, 5));
    EXPECT_FALSE(kClient.m_kGame.AddPeer(*kClient.m_spLobby, 1, 0));
    EXPECT_FALSE(kClient.m_kGame.AddPeer(*kClient.m_spLobby, 8, 0));
    ASSERT_TRUE(kClient.m_kGame.AddPeer(*kClient.m_spLobby, 0, 0));
    ASSERT_NE(pGame->GetPeer(0), nullptr);
    EXPECT_TRUE(pGame->GetPeer(0)->m_bTimed);
    EXPECT_FALSE(pGame->HasPeer(2));
    const CQNetAddress* pPeer = pGame->GetPeerAddress(0);
    ASSERT_NE(pPeer, nullptr);
    EXPECT_EQ(static_cast<const CQIPAddress*>(pPeer)->GetAddress(), AddressOf(0).GetAddress());

    // Without a socket nothing opens.
    CQNetSession kNoSocket(nullptr, LOBBY_ID, 0, false);
    CStagingGameSession kNone;
    EXPECT_FALSE(kNone.Open(kNoSocket, 0, 1000));
    EXPECT_EQ(kNone.MakeMapQueue(), nullptr);
    EXPECT_FALSE(kNone.Begin(nullptr, 0.1f));
}

TEST_F(StagingGameSessionTest, TwoMachinesStartOnTheLobbysSocketsAndStepTogether)
{
    TMachine& kHost = AddLobby(0);
    TMachine& kClient = AddLobby(2);
    KnowEachOther(kHost, kClient);
    ASSERT_TRUE(kHost.m_kGame.Open(*kHost.m_spLobby, 0, 1000));
    ASSERT_TRUE(kClient.m_kGame.Open(*kClient.m_spLobby, 1, 1000));
    ASSERT_TRUE(kHost.m_kGame.AddPeer(*kHost.m_spLobby, 1, 2));
    ASSERT_TRUE(kClient.m_kGame.AddPeer(*kClient.m_spLobby, 0, 0));
    for (TMachine* p : {&kHost, &kClient}) {
        p->m_spMapQueue.reset(p->m_kGame.MakeMapQueue());
        ASSERT_NE(p->m_spMapQueue, nullptr);
        EXPECT_EQ(p->m_kGame.MakeMapQueue(), nullptr);
        EXPECT_TRUE(p->m_spMapQueue->IsNetworked());
        EXPECT_EQ(p->m_spMapQueue->GetKind(), IGameEventQueue::QUEUE_MULTIPLAYER);
        ASSERT_NE(p->m_kGame.Queue(), nullptr);
        EXPECT_FALSE(p->m_kGame.Queue()->IsStarted());
    }
    EXPECT_EQ(kHost.m_kGame.Queue()->GetOwnSlot(), 0);
    EXPECT_EQ(kClient.m_kGame.Queue()->GetOwnSlot(), 1);
    // The map's lockstep view is the last map queue's (the client's).
    ASSERT_NE(CMapMPEventQueue::GetCurrent(), nullptr);
    EXPECT_EQ(CMapMPEventQueue::GetCurrent()->GetOwnSlot(), 1);
    kClient.m_kGame.Queue()->SetPlayerName(0, "ann");
    CQStringW strName;
    ASSERT_TRUE(CMapMPEventQueue::GetCurrent()->GetPlayerName(0, strName));
    EXPECT_EQ(std::u16string(strName.GetText()), u"ann");
    const int32_t aiColor[3] = {255, 128, 1};
    kClient.m_kGame.Queue()->SetPlayerInfo(0, aiColor);
    uint32_t uColor = 0;
    ASSERT_TRUE(CMapMPEventQueue::GetCurrent()->GetPlayerColor(0, uColor));
    EXPECT_EQ(uColor, 0xFF8001u);

    // The lobby sessions still read the sockets while the maps load: the
    // game's records (another session id) change nothing there.
    for (int i = 0; i < 20; ++i) {
        m_pNetwork->Advance(10);
        kHost.m_spLobby->Poll();
        kClient.m_spLobby->Poll();
    }
    EXPECT_TRUE(kHost.m_spLobby->HasPeer(2));
    EXPECT_TRUE(kClient.m_spLobby->HasPeer(0));

    // The switch: the lobby sessions give their sockets up.
    kHost.m_spLobby.reset();
    kClient.m_spLobby.reset();
    ASSERT_TRUE(kHost.m_kGame.Begin(kHost.m_pSocket, 0.1f));
    EXPECT_FALSE(kHost.m_kGame.Begin(nullptr, 0.1f));
    EXPECT_TRUE(kHost.m_kGame.Queue()->IsStarted());
    ASSERT_TRUE(kClient.m_kGame.Begin(kClient.m_pSocket, 0.1f));
    kHost.m_pSocket = kClient.m_pSocket = nullptr;

    // The host alone cannot pass the client's first events; past the
    // queue's 2000 ms the silent client reaches the map as a stall with the
    // queue's game time.
    std::vector<CMapEventQueue::TCallback> vecReports;
    kHost.m_spMapQueue->SetCallback(
        [](const CMapEventQueue::TCallback& k) {
            static_cast<std::vector<CMapEventQueue::TCallback>*>(k.m_pUserData)->push_back(k);
            return 0;
        },
        &vecReports);
    for (int i = 0; i < 250; ++i) {
        m_pNetwork->Advance(10);
        Frame(kHost);
    }
    EXPECT_LT(kHost.m_iSteps, 10);
    ASSERT_FALSE(vecReports.empty());
    const CMapEventQueue::TCallback& kStall = vecReports.back();
    EXPECT_EQ(kStall.m_iCode, CMapEventQueue::CB_STALL);
    EXPECT_EQ(kStall.m_ucSlot, 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(kStall.m_fTime), kHost.m_kGame.Queue()->GetTime().m_uBits);
    EXPECT_NE(kHost.m_kGame.Queue()->GetTime().m_uBits, 0u);
    kHost.m_spMapQueue->SetCallback(nullptr, nullptr);
    for (int i = 0; i < 600; ++i) {
        m_pNetwork->Advance(10);
        Frame(kHost);
        Frame(kClient);
    }
    EXPECT_GT(kClient.m_iSteps, 60);
    EXPECT_GT(kHost.m_iSteps, 60);
    EXPECT_LE(std::abs(kHost.m_iSteps - kClient.m_iSteps), 30);
    EXPECT_FALSE(kHost.m_kGame.Queue()->HasReportedDesync());
    EXPECT_FALSE(kClient.m_kGame.Queue()->HasReportedDesync());
    EXPECT_GT(kClient.m_kGame.Session()->GetStatistics().m_uPackets, 0u);

    // The map's queue gone, the session is no longer reachable, nor the
    // view.
    kClient.m_spMapQueue.reset();
    EXPECT_EQ(kClient.m_kGame.Queue(), nullptr);
    EXPECT_EQ(kClient.m_kGame.Session(), nullptr);
    EXPECT_EQ(CMapMPEventQueue::GetCurrent(), nullptr);
}

TEST_F(StagingGameSessionTest, TheLobbysSocketGoingBeforeOrAfterTheSwitchLeavesNothingBehind)
{
    // Gone before the switch: the game session forgets the socket.
    {
        auto* pLobby = new CQUDPLobby;
        pLobby->OpenBrowser(0);
        ASSERT_NE(pLobby->GetSession(), nullptr);
        CStagingGameSession kGame;
        ASSERT_TRUE(kGame.Open(*pLobby->GetSession(), 0, 1000));
        kGame.WatchLobby(*pLobby);
        std::unique_ptr<CGameEventQueue> spQueue(kGame.MakeMapQueue());
        ASSERT_NE(spQueue, nullptr);
        delete pLobby;
        ASSERT_NE(kGame.Session(), nullptr);
        EXPECT_EQ(kGame.Session()->GetSocket(), nullptr);
        EXPECT_FALSE(kGame.Session()->Poll());
        spQueue.reset();
        EXPECT_EQ(kGame.Queue(), nullptr);
    }
    // The map's queue gone first: the lobby no longer tells the session.
    {
        auto* pLobby = new CQUDPLobby;
        pLobby->OpenBrowser(0);
        CStagingGameSession kGame;
        ASSERT_TRUE(kGame.Open(*pLobby->GetSession(), 0, 1000));
        kGame.WatchLobby(*pLobby);
        delete kGame.MakeMapQueue();
        EXPECT_EQ(kGame.Session(), nullptr);
        delete pLobby;
    }
    // The switch: the socket released by the lobby is the game session's.
    {
        auto* pLobby = new CQUDPLobby;
        pLobby->OpenBrowser(0);
        CQSocket* pLobbySocket = pLobby->GetSocket();
        CStagingGameSession kGame;
        ASSERT_TRUE(kGame.Open(*pLobby->GetSession(), 0, 1000));
        kGame.WatchLobby(*pLobby);
        std::unique_ptr<CGameEventQueue> spQueue(kGame.MakeMapQueue());
        CQSocket* pSocket = pLobby->ReleaseSocket();
        EXPECT_EQ(pSocket, pLobbySocket);
        EXPECT_EQ(pLobby->GetSocket(), nullptr);
        EXPECT_EQ(pLobby->GetSession(), nullptr);
        EXPECT_EQ(pLobby->ReleaseSocket(), nullptr);
        ASSERT_TRUE(kGame.Begin(pSocket, 0.1f));
        delete pLobby;
        EXPECT_EQ(kGame.Session()->GetSocket(), pLobbySocket);
        // Reads the socket that is still there (the sanitizers would see it gone).
        kGame.Session()->Poll();
    }
}

TEST(AppStagingStartTest, EachCountedPlayerGetsItsEntryAndOnlyTheLocalOneTheAccountsForce)
{
    INetFrontEndHost kHost;
    CNetFrontEnd kFront(kHost);
    CAppStagingStart kStart(kFront);
    // Without a lobby no game session opens.
    EXPECT_FALSE(kStart.OpenGameSession(0, CGameLobby::TNetSettings()));
    EXPECT_EQ(kStart.GameSession(), nullptr);
    EXPECT_TRUE(kStart.IsLobbyPeerClosed(0));

    CQObject* pForce = new CQRefObject;
    pForce->AddRef();
    TMapStartParams params = MakeStartParams("DATA/maps/x.map", 2);
    params.m_aPlayers[0].SetForce(pForce);
    params.m_ucLocalSlot = 2;
    params.m_ucTotalPlayers = 3;
    struct TCase
    {
        const char* m_pszName;
        int m_iRace;
        int m_iItemLevel;
    };
    const TCase akPlayers[] = {{"ann", 1, 4}, {"bob", 3, 7}, {"cyd", 2, 9}};
    for (int i = 0; i < 3; ++i) {
        TMPPlayerData kPlayer;
        kPlayer.m_strName = akPlayers[i].m_pszName;
        kPlayer.m_iRace = akPlayers[i].m_iRace;
        kPlayer.m_lstItems.push_back({CQSID("hand", true), CQSID(), 1, 40, akPlayers[i].m_iItemLevel, false});
        kStart.AddPlayerForce(params, i + 1, kPlayer);
    }
    EXPECT_EQ(params.m_ucHumanPlayers, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TStartPlayer& kEntry = params.m_aPlayers[i];
        EXPECT_EQ(kEntry.m_pForce, i == 1 ? pForce : nullptr);
        EXPECT_EQ(kEntry.m_iForceRace, akPlayers[i].m_iRace);
        EXPECT_STREQ(kEntry.m_strProfileName.GetText(), akPlayers[i].m_pszName);
        ASSERT_EQ(kEntry.m_lstPlayerData.size(), 1u);
        ASSERT_EQ(kEntry.m_lstPlayerData[0].m_lstItems.size(), 1u);
        EXPECT_EQ(kEntry.m_lstPlayerData[0].m_lstItems[0].m_iLevel, akPlayers[i].m_iItemLevel);
    }
    // The parameters' entry and nothing else holds the force.
    EXPECT_EQ(pForce->GetRefCount(), 2u);
    params = TMapStartParams();
    EXPECT_EQ(pForce->GetRefCount(), 1u);
    pForce->Release();
}

using AppStagingMapTest = MapStartFixture;

TEST_F(AppStagingMapTest, TheRunningMapsQueueTellsWhetherTheGameIsMultiplayer)
{
    MapStartApp& app = MakeStartApp();
    InstallGameNetFrontEnd(nullptr);
    using TTexts = std::vector<std::string>;
    TMapStartParams params = MakeStartParams("maps/mp.map", 1);
    auto* pQueue = new FakeQueue;
    pQueue->m_eKind = IGameEventQueue::QUEUE_MULTIPLAYER;
    pQueue->m_bNetworked = true;
    params.m_pEventQueue = pQueue;
    ASSERT_TRUE(app.LoadMap(params));
    // No staging room: only the map's queue can answer true.
    EXPECT_EQ(CallModule("GLIsMultiplayer", "", "net"), TTexts{"true"});
    app.CloseMap();
    TMapStartParams single = MakeStartParams("maps/sp.map", 1);
    ASSERT_TRUE(app.LoadMap(single));
    EXPECT_EQ(CallModule("GLIsMultiplayer", "", "net"), TTexts{"false"});
    app.CloseMap();
    RemoveGameNetFrontEnd();
}
}  // namespace

// The counted players' factions: computer for the slot values 3 and 4, human
// for 0, neither for a random computer (7); the colour only on a random map.
TEST(AppStagingStartTest, AFactionIsMarkedComputerOrHumanByItsSlotAndColouredOnARandomMap)
{
    struct TCase
    {
        int32_t m_iSlotValue;
        bool m_bRandomMap;
        int m_iComputer;
        const char* m_pszName;
    };
    const TCase akCases[] = {
        {0, false, 0, "ann"}, {3, false, 1, ""}, {4, true, 1, ""}, {7, true, -1, ""}, {0, true, 0, "ann"},
    };
    for (const TCase& c : akCases) {
        SCOPED_TRACE(testing::Message() << c.m_iSlotValue << " " << c.m_bRandomMap);
        TMPPlayerData kPlayer;
        kPlayer.m_strName = "ann";
        kPlayer.m_iRace = 3;
        kPlayer.m_uPositionWord = TMPPlayerData::PackPosition(5, 0, 0, 0);
        kPlayer.m_uColorValue = 0xFF8033u;
        FakeFaction kFaction;
        SetUpStagingFaction(kFaction, c.m_iSlotValue, kPlayer, c.m_bRandomMap);
        EXPECT_EQ(kFaction.m_iComputer, c.m_iComputer);
        EXPECT_EQ(kFaction.m_strName, c.m_pszName);
        EXPECT_EQ(kFaction.m_iRace, 3);
        EXPECT_EQ(kFaction.m_iTeam, 2);
        EXPECT_EQ(kFaction.m_bColorSet, c.m_bRandomMap);
        if (c.m_bRandomMap) {
            EXPECT_FLOAT_EQ(kFaction.m_afColor[0], 1.0f);
            EXPECT_FLOAT_EQ(kFaction.m_afColor[1], 128.0f / 255.0f);
            EXPECT_FLOAT_EQ(kFaction.m_afColor[2], 51.0f / 255.0f);
        }
    }
}

TEST(AppStagingStartTest, AColourValueHoldsTheRoundedAndClampedComponents)
{
    const float afOrange[3] = {1.0f, 0.5f, 0.2f};
    EXPECT_EQ(ColorValueFromFloats(afOrange), 0xFF8033u);
    const float afOutside[3] = {-0.5f, 1.5f, 0.0f};
    EXPECT_EQ(ColorValueFromFloats(afOutside), 0x00FF00u);
    float afBack[3];
    ColorValueToFloats(0x12AB7Fu, afBack);
    EXPECT_FLOAT_EQ(afBack[0], 18.0f / 255.0f);
    EXPECT_FLOAT_EQ(afBack[1], 171.0f / 255.0f);
    EXPECT_FLOAT_EQ(afBack[2], 127.0f / 255.0f);
}
