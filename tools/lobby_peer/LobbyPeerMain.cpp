// tools/lobby_peer: one UDP lobby in its own process, as a host or as a
// player that lists and joins games on the local network. It prints what its
// lobby reports, one line each, with the system tick count in ms:
//   "hosting <session id hex>", "listed <ms> <name> <players>/<max>",
//   "unlisted <ms> <name>", "joined <ms> <slot>", "refused <ms> <code>",
//   "slot <slot> <value>", "freed <slot> <reason> <argument>",
//   "key <slot> <key> <hex>", "stopping <ms>", "left", and at the end one
//   "table <slot> <key> <hex>" line per key the lobby holds, then "done".
//
//   lobby_peer host --port P --max N [--password X] [--name T] --ms T
//   lobby_peer join --port P [--password X] [--key K=TEXT]... --ms T
//   lobby_peer browse --port P --ms T   (lists, never joins)
//       (T: how long the lobby runs; the joiner joins the first game it
//       lists, sets its keys once joined, and leaves at the end)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/net/CQLobby.h"
#include "library/net/CQSocketFactory.h"
#include "library/net/CQUDPLobby.h"
#include "platform/os/OSTime.h"

namespace
{
// The process's clock and a generator seeded apart from other processes
// started in the same millisecond.
class TPeerApp : public CQAppServices
{
public:
    TPeerApp() { m_kRandom.Seed(OSTickCount() ^ static_cast<uint32_t>(getpid()) * 2654435761u); }
    CQRandom* GetRandom() override { return &m_kRandom; }
    CQMTRandom m_kRandom;
};

std::string Hex(const uint8_t* p, uint32_t n)
{
    static const char s_acDigits[] = "0123456789abcdef";
    std::string s;
    for (uint32_t i = 0; i < n; i++)
    {
        s += s_acDigits[p[i] >> 4];
        s += s_acDigits[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}

bool s_bJoined = false;
bool s_bLeft = false;
CQLobby::TGameInfo* s_pFirstListed = nullptr;

void OnNotification(const CQLobby::TNotification* p)
{
    const uint32_t uNow = OSTickCount();
    switch (p->Code())
    {
    case CQLobby::NOTIFY_SLOT_TAKEN:
        std::printf("slot %d %d\n", p->Byte(1, 0), static_cast<int32_t>(p->Word(2)));
        break;
    case CQLobby::NOTIFY_SLOT_FREED:
        std::printf("freed %d %d %u\n", p->Byte(1, 0), p->Byte(1, 1), p->Word(2));
        break;
    case CQLobby::NOTIFY_KEY:
        std::printf("key %d %d %s\n", p->Byte(1, 0), p->Byte(1, 1),
                    Hex(p->Pointer<uint8_t>(3), p->Pointer<uint8_t>(3) ? p->Word(2) : 0).c_str());
        break;
    case CQLobby::NOTIFY_GAME_ADDED:
    {
        CQLobby::TGameInfo* pGame = p->Pointer<CQLobby::TGameInfo>(1);
        std::printf("listed %u %s %d/%d\n", uNow, pGame->m_strName.GetText(), pGame->m_ucPlayers,
                    pGame->m_ucMaxPlayers);
        if (!s_pFirstListed)
            s_pFirstListed = pGame;
        break;
    }
    case CQLobby::NOTIFY_GAME_REMOVED:
    {
        CQLobby::TGameInfo* pGame = p->Pointer<CQLobby::TGameInfo>(1);
        std::printf("unlisted %u %s\n", uNow, pGame->m_strName.GetText());
        if (s_pFirstListed == pGame)
            s_pFirstListed = nullptr;
        break;
    }
    case CQLobby::NOTIFY_JOIN_RESULT:
        if (p->Word(3) == 0)
        {
            std::printf("joined %u %d\n", uNow, p->Byte(2, 0));
            s_bJoined = true;
        }
        else
            std::printf("refused %u %u\n", uNow, p->Word(3));
        break;
    case CQLobby::NOTIFY_LEFT:
        std::printf("left\n");
        s_bLeft = true;
        break;
    default:
        break;
    }
}

void DumpTables(CQLobby& kLobby)
{
    for (int iSlot = 0; iSlot <= 16; iSlot++)
    {
        const int iTable = iSlot == 16 ? 255 : iSlot;
        for (int iKey = 0; iKey < 256; iKey++)
        {
            uint32_t uLength = 0;
            if (const uint8_t* pValue = kLobby.GetKey(iTable, iKey, &uLength, 0))
                std::printf("table %d %d %s\n", iTable, iKey, Hex(pValue, uLength).c_str());
        }
    }
}

// Runs the lobby for the time, a millisecond between updates; the step is
// called after each update.
template <class TStep>
void RunFor(CQUDPLobby& kLobby, uint32_t uMs, TStep&& fnStep)
{
    const uint32_t uStart = OSTickCount();
    while (OSTickCount() - uStart < uMs)
    {
        kLobby.Update();
        fnStep();
        OSSleep(1);
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2)
        return 2;
    const std::string strMode = argv[1];
    int iPort = 0;
    int iMax = 8;
    uint32_t uMs = 10000;
    std::string strPassword;
    bool bPassword = false;
    std::string strName = "game";
    std::vector<std::pair<int, std::string>> vecKeys;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string strOption = argv[i];
        const char* pszValue = argv[i + 1];
        if (strOption == "--port")
            iPort = std::atoi(pszValue);
        else if (strOption == "--max")
            iMax = std::atoi(pszValue);
        else if (strOption == "--ms")
            uMs = static_cast<uint32_t>(std::atoi(pszValue));
        else if (strOption == "--password")
        {
            strPassword = pszValue;
            bPassword = true;
        }
        else if (strOption == "--name")
            strName = pszValue;
        else if (strOption == "--key" && std::strchr(pszValue, '='))
            vecKeys.emplace_back(std::atoi(pszValue), std::strchr(pszValue, '=') + 1);
        else
        {
            std::fprintf(stderr, "lobby_peer: unknown option %s\n", strOption.c_str());
            return 2;
        }
    }
    if ((strMode != "host" && strMode != "join" && strMode != "browse") || iPort <= 0 || iPort > 65535 || iMax < 1 || iMax > 16)
        return 2;

    TPeerApp kApp;
    CQAppServices::SetCurrent(&kApp);
    new CQSocketFactory;
    CQUDPLobby* pLobby = new CQUDPLobby;
    pLobby->SetCallback(&OnNotification);
    if (strMode == "host")
    {
        CQLobby::TGameInfo kGame;
        kGame.m_strName = strName.c_str();
        kGame.m_ucMaxPlayers = static_cast<uint8_t>(iMax);
        kGame.m_ucPasswordFlag = bPassword ? 1 : 0;
        kGame.m_strPassword = strPassword.c_str();
        pLobby->HostUDPGame(0, static_cast<uint16_t>(iPort), &kGame);
        std::printf("hosting %08x\n", pLobby->GetSessionId());
        RunFor(*pLobby, uMs, [] {});
    }
    else
    {
        pLobby->OpenBrowser(0);
        pLobby->FindGames(static_cast<uint16_t>(iPort));
        std::printf("browsing %u\n", OSTickCount());
        bool bAsked = false;
        bool bKeysSent = false;
        const CQString strJoinPassword(strPassword.c_str());
        RunFor(*pLobby, uMs, [&] {
            if (!bAsked && s_pFirstListed && strMode == "join")
            {
                const CQLobby::TGameInfo kTarget = *s_pFirstListed;
                pLobby->RequestJoin(&kTarget, bPassword ? &strJoinPassword : nullptr);
                bAsked = true;
            }
            const int iOwn = pLobby->GetOwnSlot();
            if (s_bJoined && !bKeysSent && pLobby->IsSlotUsed(iOwn))
            {
                for (const auto& [iKey, strValue] : vecKeys)
                {
                    pLobby->SetKey(iOwn, iKey, static_cast<uint32_t>(strValue.size()));
                    if (uint8_t* pValue = pLobby->GetKey(iOwn, iKey, nullptr, 0))
                        std::memcpy(pValue, strValue.data(), strValue.size());
                    pLobby->SendKey(iOwn, iKey, 255);
                }
                bKeysSent = true;
            }
        });
    }
    std::printf("stopping %u\n", OSTickCount());
    DumpTables(*pLobby);
    pLobby->SetCallback(&OnNotification);
    pLobby->LeaveGame();
    const uint32_t uStart = OSTickCount();
    while (!s_bLeft && OSTickCount() - uStart < 6000)
    {
        pLobby->Update();
        OSSleep(1);
    }
    delete pLobby;
    delete CQSocketFactory::s_pInstance;
    CQAppServices::SetCurrent(nullptr);
    std::printf("done\n");
    return 0;
}
