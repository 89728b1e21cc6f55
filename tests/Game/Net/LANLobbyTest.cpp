// The LAN lobby's chat on the in-memory network. The lobby's chat socket is
// on the network's own address; the other LAN lobbies are bare connection
// servers at 10.0.0.x on the same chat port, made by hand: they answer the
// lobby's queries, accept its join and send it chat texts written here from
// the message table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Net/LANLobby.h"
#include "tests/net/LobbyFixture.h"

namespace
{
const std::string g_strLANTag = "<SLCH1>";

struct TLANNoted
{
    uint32_t m_uCode;
    std::string m_strWord4;
    std::string m_strWord5; // as text for the codes whose word 5 is a text
    uint64_t m_auWords[CQLobby::TNotification::WORDS];
};

class LANLobbyTest : public LobbyFixture
{
protected:
    enum : uint16_t { CHAT_PORT = 6001 };

    // Another LAN lobby, reduced to its chat server.
    struct TPeer
    {
        std::unique_ptr<CQSocket> m_pSocket;
        std::unique_ptr<CQConnectionServer> m_pServer;
        uint32_t m_uConnection = CQConnectionServer::NO_HANDLE; // its connection to the lobby
        std::vector<std::string> m_vecTexts;                   // chat texts received
    };

    void SetUp() override
    {
        LobbyFixture::SetUp();
        s_vecLAN.clear();
        s_pLANTest = this;
    }
    void TearDown() override
    {
        delete CQLobby::GetCurrent();
        m_vecPeers.clear();
        m_vecBlockers.clear();
        LobbyFixture::TearDown();
        s_pLANTest = nullptr;
    }

    static void OnNotification(const CQLobby::TNotification* p)
    {
        if (p->Code() == CQLobby::NOTIFY_UPDATE)
            return;
        TLANNoted k{p->Code(), "", "", {}};
        std::copy(std::begin(p->m_auWords), std::end(p->m_auWords), std::begin(k.m_auWords));
        const uint32_t uCode = p->Code();
        if (uCode >= 14 && uCode <= 19 && p->Pointer<const char>(4))
            k.m_strWord4 = p->Pointer<const char>(4);
        if ((uCode == 14 || uCode == 15 || uCode == 17) && p->Pointer<const char>(5))
            k.m_strWord5 = p->Pointer<const char>(5);
        s_vecLAN.push_back(k);
    }
    static std::vector<TLANNoted> Noted(uint32_t uCode)
    {
        std::vector<TLANNoted> vec;
        for (const TLANNoted& k : s_vecLAN)
            if (k.m_uCode == uCode)
                vec.push_back(k);
        return vec;
    }

    static void OnPeerEvent(CQConnectionServer::TServerEvent* pEvent)
    {
        TPeer& kPeer = *s_pLANTest->m_vecPeers[pEvent->m_uUserData];
        if (pEvent->m_iCode == CQConnectionServer::EVENT_JOIN_REQUEST)
        {
            pEvent->m_uAnswer = 0;
            kPeer.m_uConnection = pEvent->m_uConnection;
        }
        if (pEvent->m_iCode == CQConnectionServer::EVENT_REQUEST && pEvent->m_uLength > 0)
            kPeer.m_vecTexts.emplace_back(reinterpret_cast<const char*>(pEvent->m_pData));
    }

    TPeer& AddPeer(uint32_t uHost, const char* pszName)
    {
        m_pNetwork->Advance(5);
        auto pPeer = std::make_unique<TPeer>();
        pPeer->m_pSocket.reset(CQSocketFactory::s_pInstance->CreateSocket(0, 1));
        CQIPAddress kAddress;
        kAddress.SetAddress(0x0A000000u + uHost);
        kAddress.SetPort(CHAT_PORT);
        EXPECT_TRUE(pPeer->m_pSocket->Bind(&kAddress));
        pPeer->m_pSocket->SetBroadcast(true);
        pPeer->m_pServer = std::make_unique<CQConnectionServer>();
        pPeer->m_pServer->SetSocket(pPeer->m_pSocket.get());
        pPeer->m_pServer->SetName(pszName);
        pPeer->m_pServer->SetCallback(&LANLobbyTest::OnPeerEvent, static_cast<uint32_t>(m_vecPeers.size()));
        m_vecPeers.push_back(std::move(pPeer));
        return *m_vecPeers.back();
    }
    CLANLobby& StartLobby(const char* pszName)
    {
        m_pNetwork->Advance(5);
        CLANLobby* pLobby = new CLANLobby;
        pLobby->SetCallback(&LANLobbyTest::OnNotification);
        EXPECT_EQ(pLobby->StartLANChat(pszName, CHAT_PORT, 2), 0);
        return *pLobby;
    }
    void Step(uint32_t uMs, uint32_t uStep = 10)
    {
        for (uint32_t t = 0; t < uMs; t += uStep)
        {
            if (CQLobby* pLobby = CQLobby::GetCurrent())
                pLobby->Update();
            for (auto& p : m_vecPeers)
                p->m_pServer->Poll();
            m_pNetwork->Advance(uStep);
        }
    }
    // A chat text from the peer to the lobby, with its terminating zero.
    static void Say(TPeer& kPeer, const std::string& strBody)
    {
        const std::string strText = g_strLANTag + strBody;
        std::vector<uint8_t> v(strText.begin(), strText.end());
        v.push_back(0);
        kPeer.m_pServer->SendToMany(&kPeer.m_uConnection, 1, v);
    }
    static std::string ServerIdText(const CQConnectionServer& kServer)
    {
        return std::to_string(static_cast<int32_t>(kServer.GetServerId()));
    }

    std::vector<std::unique_ptr<TPeer>> m_vecPeers;
    std::vector<std::unique_ptr<CQSocket>> m_vecBlockers;
    static inline std::vector<TLANNoted> s_vecLAN;
    static inline LANLobbyTest* s_pLANTest = nullptr;
};

TEST_F(LANLobbyTest, TheChatTakesTheNextPortAndWithoutOneTheLobbyHasNoChat)
{
    auto Block = [&](uint16_t uPort) {
        m_vecBlockers.emplace_back(CQSocketFactory::s_pInstance->CreateSocket(0, 1));
        CQIPAddress kAny;
        kAny.SetAny();
        kAny.SetPort(uPort);
        EXPECT_TRUE(m_vecBlockers.back()->Bind(&kAny));
    };
    Block(CHAT_PORT);
    CLANLobby* pLobby = new CLANLobby;
    EXPECT_EQ(pLobby->StartLANChat("Me", CHAT_PORT, 2), 0);
    EXPECT_EQ(pLobby->GetChatPort(), CHAT_PORT + 1u);

    delete pLobby;
    Block(CHAT_PORT + 1);
    pLobby = new CLANLobby;
    const int32_t iCode = pLobby->StartLANChat("Me", CHAT_PORT, 2);
    EXPECT_NE(iCode, 0);
    EXPECT_EQ(iCode, CQSocketFactory::s_pInstance->GetLastError());
    EXPECT_EQ(pLobby->GetChatServer(), nullptr);
    EXPECT_STREQ(pLobby->GetPlayerName().GetText(), "#unknown");
}

TEST_F(LANLobbyTest, ALobbyLaterThanAnotherOfTheSameNameTakesTheNextNumber)
{
    TPeer& kAnn = AddPeer(1, "Ann");
    AddPeer(2, "Ann (1)");
    m_pNetwork->Advance(3000); // both started well before this one
    CLANLobby& kLobby = StartLobby("Ann");
    Step(1500);
    EXPECT_STREQ(kLobby.GetPlayerName().GetText(), "Ann (2)");
    // Both older lobbies heard the rename with this lobby's server id.
    const std::string strRename = g_strLANTag + "LANChat^RenamePlayer^Ann^Ann (2)^" +
                                  ServerIdText(*kLobby.GetChatServer());
    EXPECT_NE(std::find(kAnn.m_vecTexts.begin(), kAnn.m_vecTexts.end(), strRename), kAnn.m_vecTexts.end());
    // The connections were announced, both older than this lobby.
    const std::vector<TLANNoted> vecEntered = Noted(CQSocialLobby::NOTIFY_PLAYER_ENTERED);
    ASSERT_EQ(vecEntered.size(), 3u); // the own player at the start, then Ann and "Ann (1)"
    EXPECT_EQ(vecEntered[1].m_auWords[8] & 0xFF, 1u);
}

// Two other lobbies of one name, the older heard of first while young and
// the younger heard of much later: the name is the older one's.
TEST_F(LANLobbyTest, APrivateMessageToANameTwoLobbiesShareGoesToTheOlderOne)
{
    TPeer& kOld = AddPeer(1, "Ann");
    CLANLobby& kLobby = StartLobby("Me");
    Step(1500);
    TPeer& kYoung = AddPeer(2, "Ann");
    m_pNetwork->Advance(1000); // older when heard of than the other was
    Step(3000);
    ASSERT_NE(kOld.m_uConnection, CQConnectionServer::NO_HANDLE);
    ASSERT_NE(kYoung.m_uConnection, CQConnectionServer::NO_HANDLE);
    kOld.m_vecTexts.clear();
    kYoung.m_vecTexts.clear();
    kLobby.SendPrivateMessage("psst", "Ann", 0);
    Step(200);
    auto Private = [](const TPeer& k) {
        return std::count_if(k.m_vecTexts.begin(), k.m_vecTexts.end(), [](const std::string& s) {
            return s.find("SendPrivateMessage^psst^Ann") != std::string::npos;
        });
    };
    EXPECT_EQ(Private(kOld), 1);
    EXPECT_EQ(Private(kYoung), 0);
}

TEST_F(LANLobbyTest, ChannelsPrivateMessagesAndTheRulesOnWhatOthersMaySend)
{
    TPeer& kBo = AddPeer(1, "Bo");
    TPeer& kCy = AddPeer(2, "Cy");
    CLANLobby& kLobby = StartLobby("Me");
    Step(1500);
    ASSERT_NE(kBo.m_uConnection, CQConnectionServer::NO_HANDLE);
    ASSERT_NE(kCy.m_uConnection, CQConnectionServer::NO_HANDLE);

    // Entering sends the channel with an empty password field.
    EXPECT_EQ(kLobby.EnterChannel("#red", "secret"), 0);
    Step(100);
    EXPECT_EQ(kBo.m_vecTexts.back(), g_strLANTag + "LANChat^EnterChannel^#red^");
    ASSERT_EQ(Noted(CQSocialLobby::NOTIFY_OWN_ENTERED).size(), 1u);
    // Again: nothing sent, 19 at once.
    const size_t uBoHeard = kBo.m_vecTexts.size();
    kLobby.EnterChannel("#red", "");
    Step(100);
    EXPECT_EQ(kBo.m_vecTexts.size(), uBoHeard);
    EXPECT_EQ(Noted(CQSocialLobby::NOTIFY_OWN_ENTERED).size(), 2u);

    Say(kBo, "LANChat^EnterChannel^#red^");
    Say(kBo, "LANChat^EnterChannel^#blue^");
    Say(kBo, "LANChat^SendMessage^#green^not for us");
    Say(kBo, "LANChat^SendMessage^#red^for red");
    Step(100);
    const std::vector<TLANNoted> vecChat = Noted(CQSocialLobby::NOTIFY_CHANNEL_MESSAGE);
    ASSERT_EQ(vecChat.size(), 1u);
    EXPECT_EQ(vecChat[0].m_strWord4, "for red");
    EXPECT_EQ(vecChat[0].m_strWord5, "Bo");

    // A private message goes to the recipient's machine only.
    const size_t uCyHeard = kCy.m_vecTexts.size();
    kLobby.SendPrivateMessage("psst", "Bo", 0);
    Step(100);
    EXPECT_EQ(kBo.m_vecTexts.back(), g_strLANTag + "LANChat^SendPrivateMessage^psst^Bo^0");
    EXPECT_EQ(kCy.m_vecTexts.size(), uCyHeard);

    // Bo cannot rename Cy, nor set odd keys; his own keys he can.
    Say(kBo, "LANChat^RenamePlayer^Cy^Evil^" + ServerIdText(*kCy.m_pServer));
    Say(kBo, "LAN^SetPlayerKeys^a^1^b");
    Say(kBo, "LAN^SetPlayerKeys^rank^5");
    Step(100);
    ASSERT_NE(kLobby.FindChatPlayer("Cy"), nullptr);
    EXPECT_EQ(kLobby.FindChatPlayer("Evil"), nullptr);
    const CLANLobby::TChatPlayer* pBo = kLobby.FindChatPlayer("Bo");
    ASSERT_NE(pBo, nullptr);
    ASSERT_EQ(pBo->m_vecKeys.size(), 1u);
    EXPECT_STREQ(pBo->m_vecKeys[0].m_strKey.GetText(), "rank");
    EXPECT_STREQ(pBo->m_vecKeys[0].m_strValue.GetText(), "5");
    // A command that only claims the own name from another machine.
    Say(kBo, "LANChat^SendPrivateMessage^<SLCH1>InternalCommand^quit^now^Me^0");
    Step(100);
    EXPECT_TRUE(Noted(CQSocialLobby::NOTIFY_INTERNAL_COMMAND).empty());
    kLobby.SendInternalCommand("quit", "now", "#red");
    ASSERT_EQ(Noted(CQSocialLobby::NOTIFY_INTERNAL_COMMAND).size(), 1u);

    // Bo is lost while sharing #red (and is in #blue, which we are not in):
    // one left without channel and one for #red.
    s_vecLAN.clear();
    kLobby.EnterChannel("#blue", "");
    Step(100);
    s_vecLAN.clear();
    kBo.m_pServer->SetSocket(nullptr);
    Step(31000, 100);
    const std::vector<TLANNoted> vecLeft = Noted(CQSocialLobby::NOTIFY_PLAYER_LEFT);
    ASSERT_EQ(vecLeft.size(), 3u);
    EXPECT_EQ(vecLeft[0].m_strWord4, "Bo");
    EXPECT_EQ(vecLeft[0].m_strWord5, "");
    EXPECT_EQ(vecLeft[1].m_strWord5, "#red");
    EXPECT_EQ(vecLeft[2].m_strWord5, "#blue");
    EXPECT_EQ(kLobby.FindChatPlayer("Bo"), nullptr);
}
} // namespace
