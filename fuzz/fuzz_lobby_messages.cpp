// Any input as one session message of lobby messages, walked twice: by a
// host that hears it from the member in slot 1 (with a second member that
// hears the relays), and by a client that hears it from its host. The input
// is sent as it is; its lengths and counts are the walk's to check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/LobbyFuzz.h"

namespace
{
void FuzzAsHost(const uint8_t* pData, size_t uSize)
{
    LobbyFuzzWorld kWorld;
    CQUDPLobby* pHost = new CQUDPLobby;
    CQLobby::TGameInfo kGame;
    kGame.m_strName = "fuzz";
    kGame.m_ucMaxPlayers = 4;
    pHost->HostUDPGame(0, LobbyFuzzWorld::HOST_PORT, &kGame);
    pHost->SetKeyFilter([](int, int iKey, const CQLobby::TKeyTable*) { return iKey != 13; });
    const CQIPAddress kHostAddress = LobbyFuzzWorld::HostAddress();
    for (uint32_t i = 1; i <= 2; i++)
    {
        LobbyFuzzWorld::TMember& kMember =
            kWorld.AddMember(0x0A000000u + i, static_cast<uint16_t>(7000 + i), pHost->GetSessionId(), 0);
        const std::vector<uint8_t> vecRequest = LobbyFuzzJoinRequest(pHost->GetSessionId(), 100 + i);
        LobbyFuzzWorld::SendTo(kMember, vecRequest.data(), vecRequest.size(), kHostAddress);
        pHost->Update();
        kMember.m_pSession->Poll();
        kMember.m_pSession->SetOwnSlot(static_cast<uint8_t>(i));
        kMember.m_pSession->AddPeer(0, &kHostAddress, false);
    }
    kWorld.Run(10);
    kWorld.m_vecMembers[0]->m_pSession->Send(0, pData, static_cast<uint32_t>(uSize), 1, 0xFFFF);
    kWorld.Run(40);
    pHost->StartGame();
    kWorld.Run(10);
}

void FuzzAsClient(const uint8_t* pData, size_t uSize)
{
    LobbyFuzzWorld kWorld;
    CQUDPLobby* pLobby = new CQUDPLobby;
    pLobby->OpenBrowser(0);
    const uint32_t uId = 0x5151517Du;
    LobbyFuzzWorld::TMember& kHost = kWorld.AddMember(0x0A000009u, 6000, uId, 0);
    CQLobby::TGameInfo kGame;
    kGame.m_ucMaxPlayers = 8;
    kGame.m_uTransportId = uId;
    kGame.SetAddress(&kHost.m_kAddress);
    pLobby->RequestJoin(&kGame, nullptr);
    kHost.m_pSession->Poll();
    const CQIPAddress kLobbyAddress = kHost.m_kLastFrom;
    const uint8_t aucAnswer[11] = {0x7C, 3, 0, 0, 0, 0, 0x7D, 0x51, 0x51, 0x51, 2};
    LobbyFuzzWorld::SendTo(kHost, aucAnswer, sizeof(aucAnswer), kLobbyAddress);
    pLobby->Update();
    kHost.m_pSession->AddPeer(2, &kLobbyAddress, false);
    kHost.m_pSession->Send(2, pData, static_cast<uint32_t>(uSize), 1, 0xFFFF);
    kWorld.Run(40);
    pLobby->LeaveGame();
    kWorld.Run(10);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // Larger inputs add nothing the walk has not seen, only time.
    if (uSize == 0 || uSize > 70000)
        return 0;
    FuzzAsHost(pData, uSize);
    FuzzAsClient(pData, uSize);
    return 0;
}
