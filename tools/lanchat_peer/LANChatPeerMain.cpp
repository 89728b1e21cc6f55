// tools/lanchat_peer: one LAN lobby's chat in its own process. It starts the
// chat under a player name, runs the timed actions it is given, accepts
// every party invitation, and prints what its lobby reports, one line each:
//   "started <name>", "entered <player> <channel or ->", "left <player>
//   <channel or ->", "chat <channel or -> <sender> <text>", "private
//   <sender> <text>", "invited <inviter>", "partyjoined", and at the end
//   "name <own name>" and one "member <channel> <player>" line for every
//   player this lobby knows in every channel, then "done".
//
//   lanchat_peer --name N --port P --ms T --dump MS [--go] [--at MS ACTION ARG...]...
// (the "name" and "member" lines are written at --dump, the rest at the end).
// The times count from the start of the chat, or with --go from the line
// "go" on the standard input, which the peer awaits (its chat running) for
// at most a minute after "started".
// Actions: "enter CHANNEL", "say CHANNEL TEXT", "private PLAYER TEXT",
// "party" (enter the own party channel as its leader), "invite PLAYER".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Src/Game/Net/LANLobby.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/net/CQSocketFactory.h"
#include "platform/os/OSTime.h"

namespace
{
class TChatPeerApp : public CQAppServices
{
public:
    TChatPeerApp() { m_kRandom.Seed(OSTickCount() ^ static_cast<uint32_t>(getpid()) * 2654435761u); }
    CQRandom* GetRandom() override { return &m_kRandom; }
    CQMTRandom m_kRandom;
};

struct TAction
{
    uint32_t m_uAt = 0;
    std::vector<std::string> m_vecWords;
    bool m_bDone = false;
};

std::string g_strInviter;

const char* ChatPeerText(const CQLobby::TNotification* p, int iWord)
{
    const char* psz = p->Pointer<const char>(iWord);
    return psz && *psz ? psz : "-";
}

void OnChatNotification(const CQLobby::TNotification* p)
{
    switch (p->Code())
    {
    case CQSocialLobby::NOTIFY_PLAYER_ENTERED:
        std::printf("entered %s %s\n", ChatPeerText(p, 4), ChatPeerText(p, 7));
        break;
    case CQSocialLobby::NOTIFY_PLAYER_LEFT:
        std::printf("left %s %s\n", ChatPeerText(p, 4), ChatPeerText(p, 5));
        break;
    case CQSocialLobby::NOTIFY_CHANNEL_MESSAGE:
        std::printf("chat %s %s %s\n", ChatPeerText(p, 6), ChatPeerText(p, 5), ChatPeerText(p, 4));
        break;
    case CQSocialLobby::NOTIFY_PRIVATE_MESSAGE:
        std::printf("private %s %s\n", ChatPeerText(p, 5), ChatPeerText(p, 4));
        break;
    case CQSocialLobby::NOTIFY_PARTY_INVITATION:
        std::printf("invited %s\n", ChatPeerText(p, 4));
        g_strInviter = ChatPeerText(p, 4);
        break;
    case CQSocialLobby::NOTIFY_PARTY_JOINED:
        std::printf("partyjoined\n");
        break;
    default:
        break;
    }
}

void RunAction(CLANLobby& kLobby, const std::vector<std::string>& w)
{
    if (w[0] == "enter" && w.size() >= 2)
        kLobby.EnterChannel(w[1].c_str(), "");
    else if (w[0] == "say" && w.size() >= 3)
        kLobby.SendChannelMessage(w[1].c_str(), w[2].c_str());
    else if (w[0] == "private" && w.size() >= 3)
        kLobby.SendPrivateMessage(w[2].c_str(), w[1].c_str(), 0);
    else if (w[0] == "party")
        kLobby.EnterParty(kLobby.GetPartyChannelName().GetText(), "", 4);
    else if (w[0] == "invite" && w.size() >= 2)
        kLobby.InviteToParty(w[1].c_str());
}

// Runs the chat until the line "go" comes on the standard input; false when
// the input ends or a minute passes first.
bool AwaitGo(CLANLobby& kLobby)
{
    enum : uint32_t { GO_LIMIT_MS = 60000 };
    const uint32_t uStart = OSTickCount();
    std::string strLine;
    while (OSTickCount() - uStart < GO_LIMIT_MS)
    {
        kLobby.Update();
        pollfd kInput = {STDIN_FILENO, POLLIN, 0};
        if (poll(&kInput, 1, 1) > 0)
        {
            char c = 0;
            if (read(STDIN_FILENO, &c, 1) != 1)
                return false;
            if (c != '\n')
                strLine += c;
            else if (strLine == "go")
                return true;
            else
                strLine.clear();
        }
    }
    return false;
}

void DumpMembers(CLANLobby& kLobby)
{
    std::printf("name %s\n", kLobby.GetPlayerName().GetText());
    std::vector<const CLANLobby::TChatPlayer*> vecPlayers = {kLobby.GetOwnChatPlayer()};
    if (CQConnectionServer* pServer = kLobby.GetChatServer())
        for (const CQConnectionServer::TConnection* p : pServer->GetConnections())
            vecPlayers.push_back(kLobby.PlayerOfConnection(p->m_uHandle));
    for (const CLANLobby::TChatPlayer* pPlayer : vecPlayers)
        if (pPlayer)
            for (const CLANLobby::TChatChannel& k : pPlayer->m_vecChannels)
                std::printf("member %s %s\n", k.m_strName.GetText(), pPlayer->m_strName.GetText());
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string strName;
    int iPort = 0;
    uint32_t uMs = 10000;
    uint32_t uDump = 0;
    bool bAwaitGo = false;
    std::vector<TAction> vecActions;
    for (int i = 1; i < argc; i++)
    {
        const std::string strOption = argv[i];
        if (strOption == "--name" && i + 1 < argc)
            strName = argv[++i];
        else if (strOption == "--port" && i + 1 < argc)
            iPort = std::atoi(argv[++i]);
        else if (strOption == "--ms" && i + 1 < argc)
            uMs = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (strOption == "--dump" && i + 1 < argc)
            uDump = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (strOption == "--go")
            bAwaitGo = true;
        else if (strOption == "--at" && i + 2 < argc)
        {
            TAction kAction;
            kAction.m_uAt = static_cast<uint32_t>(std::atoi(argv[++i]));
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                kAction.m_vecWords.emplace_back(argv[++i]);
            if (kAction.m_vecWords.empty())
                return 2;
            vecActions.push_back(kAction);
        }
        else
        {
            std::fprintf(stderr, "lanchat_peer: unknown option %s\n", strOption.c_str());
            return 2;
        }
    }
    if (strName.empty() || iPort <= 0 || iPort > 65534)
        return 2;

    TChatPeerApp kApp;
    CQAppServices::SetCurrent(&kApp);
    new CQSocketFactory;
    CLANLobby* pLobby = new CLANLobby;
    pLobby->SetCallback(&OnChatNotification);
    const int32_t iCode = pLobby->StartLANChat(strName.c_str(), static_cast<uint32_t>(iPort), 2);
    if (iCode != 0)
    {
        std::printf("nochat %d\n", iCode);
        return 1;
    }
    std::printf("started %s\n", strName.c_str());
    if (bAwaitGo && !AwaitGo(*pLobby))
    {
        std::printf("nogo\n");
        pLobby->Shutdown();
        delete pLobby;
        delete CQSocketFactory::s_pInstance;
        return 1;
    }
    const uint32_t uStart = OSTickCount();
    bool bDumped = false;
    while (OSTickCount() - uStart < uMs)
    {
        pLobby->Update();
        const uint32_t uElapsed = OSTickCount() - uStart;
        if (!bDumped && uElapsed >= uDump)
        {
            bDumped = true;
            DumpMembers(*pLobby);
        }
        for (TAction& k : vecActions)
            if (!k.m_bDone && uElapsed >= k.m_uAt)
            {
                k.m_bDone = true;
                RunAction(*pLobby, k.m_vecWords);
            }
        if (!g_strInviter.empty())
        {
            pLobby->AnswerPartyInvitation(g_strInviter.c_str(), true);
            g_strInviter.clear();
        }
        OSSleep(1);
    }
    if (!bDumped)
        DumpMembers(*pLobby);
    pLobby->Shutdown();
    delete pLobby;
    delete CQSocketFactory::s_pInstance;
    std::printf("done\n");
    return 0;
}
