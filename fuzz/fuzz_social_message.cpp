// Any text through the social message and lobby URL readers, and through a
// LAN lobby: as chat texts from another lobby's connection (each line of
// the input a text, the first ones also wrapped as private and channel
// messages), and as the lobby's own notifications of chat.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Game/Net/LANLobby.h"
#include "fuzz/LobbyFuzz.h"
#include "library/net/CQSocialMessage.h"

namespace
{
// Carries the peer's one connection handle from the server callback, which sees it in a join
// request, to the entry function, which waits for it and then sends every text through it. It
// outlives a run, so each run has to put it back to NO_HANDLE.
uint32_t g_uFuzzSocialConnection = CQConnectionServer::NO_HANDLE;

void FuzzSocialPeerEvent(CQConnectionServer::TServerEvent* pEvent)
{
    if (pEvent->m_iCode == CQConnectionServer::EVENT_JOIN_REQUEST)
    {
        pEvent->m_uAnswer = 0;
        g_uFuzzSocialConnection = pEvent->m_uConnection;
    }
}

// Answers only when pointer 4 of the notification is null, by writing "1.0" into the string that
// pointer 5 refers to; other notifications are ignored.
void FuzzSocialNotification(const CQLobby::TNotification* pNotification)
{
    // The front-end's answer to a version question.
    if (pNotification->Code() == CQSocialLobby::NOTIFY_PLAYER_VERSION && !pNotification->Pointer<const char>(4))
        *pNotification->Pointer<CQString>(5) = "1.0";
}

std::vector<std::string> FuzzSocialLines(const uint8_t* pData, size_t uSize)
{
    // Starts with one empty line so that back() is valid at once; empty input therefore still
    // yields one empty text.
    std::vector<std::string> vecLines(1);
    // The 64th newline opens a 65th line and ends the loop, so that last line stays empty and the
    // rest of the input is dropped. Zero bytes become spaces because the lines are later read
    // through c_str(), which would stop at them.
    for (size_t i = 0; i < uSize && vecLines.size() <= 64; i++)
        if (pData[i] == '\n')
            vecLines.emplace_back();
        else
            vecLines.back() += static_cast<char>(pData[i] ? pData[i] : ' ');
    return vecLines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::vector<std::string> vecLines = FuzzSocialLines(pData, uSize);
    for (const std::string& str : vecLines)
    {
        TSocialMessage kMessage;
        if (ParseSocialChannelMessage(str.c_str(), &kMessage))
        {
            const TSocialMessage kBuilt = BuildSocialChannelMessage(
                kMessage.m_strCommand.GetText(), kMessage.m_strArgument.GetText(), kMessage.m_vecParameters);
            TSocialMessage kAgain;
            ParseSocialChannelMessage(kBuilt.m_strText.GetText(), &kAgain);
        }
        // Runs whether or not the parse succeeded, and only after the rebuild has read the
        // message's parts.
        FreeSocialChannelMessage(&kMessage);
        TLobbyURL kURL;
        if (ReadLobbyURL(str.c_str(), &kURL))
            WriteLobbyURL(&kURL);
    }

    LobbyFuzzWorld kWorld;
    CQIPAddress kPeerAddress;
    kPeerAddress.SetAddress(0x0A000001u);
    kPeerAddress.SetPort(6001);
    CQSocket* pPeerSocket = CQSocketFactory::s_pInstance->CreateSocket(0, 1);
    pPeerSocket->Bind(&kPeerAddress);
    pPeerSocket->SetBroadcast(true);
    {
        // The inner block destroys the server before the socket it was given is deleted.
        CQConnectionServer kPeer;
        kPeer.SetSocket(pPeerSocket);
        kPeer.SetName("Peer");
        kPeer.SetCallback(&FuzzSocialPeerEvent, 0);
        // With a handle left from an earlier run, the wait below would end before this peer had
        // been joined.
        g_uFuzzSocialConnection = CQConnectionServer::NO_HANDLE;
        kWorld.m_kNetwork.Advance(5000);
        CLANLobby* pLobby = new CLANLobby;
        pLobby->SetCallback(&FuzzSocialNotification);
        pLobby->StartLANChat("Me", 6001, 1);
        pLobby->EnterChannel("#c", "");
        pLobby->EnterParty("#LANPartyPeer", "", 4);
        // Waits at most 20 rounds of 20, or 400 units of network time. Without a join request the
        // handle stays NO_HANDLE and the texts are still sent.
        for (int i = 0; i < 20 && g_uFuzzSocialConnection == CQConnectionServer::NO_HANDLE; i++)
        {
            pLobby->Update();
            kPeer.Poll();
            kWorld.m_kNetwork.Advance(20);
        }
        for (size_t i = 0; i < vecLines.size(); i++)
        {
            std::vector<std::string> vecTexts = {vecLines[i]};
            if (i < 8)
            {
                vecTexts.push_back(
                    BuildSocialChannelMessage("LANChat", "SendPrivateMessage", {CQString(vecLines[i].c_str()),
                                                                                CQString("Me"), CQString("0")})
                        .m_strText.GetText());
                vecTexts.push_back(BuildSocialChannelMessage("LANChat", "SendMessage",
                                                             {CQString("#LANPartyPeer"), CQString(vecLines[i].c_str())})
                                       .m_strText.GetText());
            }
            for (const std::string& strText : vecTexts)
            {
                std::vector<uint8_t> v(strText.begin(), strText.end());
                // The terminator travels with the text: "ab" is sent as three bytes.
                v.push_back(0);
                kPeer.SendToMany(&g_uFuzzSocialConnection, 1, v);
            }
            kPeer.Poll();
            pLobby->Update();
            kWorld.m_kNetwork.Advance(10);
        }
        // Past the invitation and search limits.
        kWorld.m_kNetwork.Advance(250000);
        pLobby->Update();
        delete pLobby;
    }
    delete pPeerSocket;
    return 0;
}
