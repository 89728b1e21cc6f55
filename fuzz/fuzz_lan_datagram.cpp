// Any input as LAN datagrams through the session's 0x7C handler, to a host,
// a browser and a joiner. The input is cut into datagrams of a 16-bit
// length each; each gets the mark 0x7C, a type from its own byte, and (for
// half of them) the fields that pass the gates of its role: the query
// number, the host's session id, the join target's id.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/LobbyFuzz.h"

namespace
{
std::vector<std::vector<uint8_t>> FuzzCut(const uint8_t* pData, size_t uSize)
{
    std::vector<std::vector<uint8_t>> vecOut;
    size_t uAt = 0;
    while (uAt + 2 <= uSize && vecOut.size() < 64)
    {
        size_t uLength = static_cast<size_t>(pData[uAt] | pData[uAt + 1] << 8) % 1200;
        uAt += 2;
        if (uLength > uSize - uAt)
            uLength = uSize - uAt;
        vecOut.emplace_back(pData + uAt, pData + uAt + uLength);
        uAt += uLength;
    }
    return vecOut;
}

void FuzzPut32(std::vector<uint8_t>& v, size_t uAt, uint32_t u)
{
    for (size_t i = 0; i < 4 && uAt + i < v.size(); i++)
        v[uAt + i] = static_cast<uint8_t>(u >> (8 * i));
}

void FuzzPatch(std::vector<uint8_t>& v, uint32_t uQuery, uint32_t uId)
{
    if (v.size() < 2)
        return;
    const bool bPass = v[1] & 0x80;
    v[0] = 0x7C;
    v[1] = static_cast<uint8_t>(v[1] % 5);
    if (!bPass)
        return;
    if (v[1] == 1)
        FuzzPut32(v, 6, uQuery);
    else if (v[1] == 2)
        FuzzPut32(v, 2, uId);
    else if (v[1] == 3)
        FuzzPut32(v, 6, uId);
}

void FuzzHost(const std::vector<std::vector<uint8_t>>& vecDatagrams)
{
    LobbyFuzzWorld kWorld;
    CQUDPLobby* pHost = new CQUDPLobby;
    CQLobby::TGameInfo kGame;
    kGame.m_strName = "fuzz";
    kGame.m_ucMaxPlayers = 3;
    kGame.m_ucPasswordFlag = 1;
    kGame.m_strPassword = "";
    pHost->HostUDPGame(0, LobbyFuzzWorld::HOST_PORT, &kGame);
    pHost->SetKey(255, 1, 4);
    pHost->SetKey(0, 2, 0);
    LobbyFuzzWorld::TMember& kMember = kWorld.AddMember(0x0A000001u, 7001, pHost->GetSessionId(), 0);
    const CQIPAddress kHostAddress = LobbyFuzzWorld::HostAddress();
    for (std::vector<uint8_t> v : vecDatagrams)
    {
        FuzzPatch(v, 0, pHost->GetSessionId());
        LobbyFuzzWorld::SendTo(kMember, v.data(), v.size(), kHostAddress);
        kWorld.Run(3);
    }
}

void FuzzBrowserAndJoiner(const std::vector<std::vector<uint8_t>>& vecDatagrams, bool bJoin)
{
    LobbyFuzzWorld kWorld;
    CQUDPLobby* pLobby = new CQUDPLobby;
    pLobby->OpenBrowser(0);
    LobbyFuzzWorld::TMember& kHost = kWorld.AddMember(0x0A000009u, LobbyFuzzWorld::HOST_PORT, 0x5151517Du, 0);
    pLobby->FindGames(LobbyFuzzWorld::HOST_PORT);
    if (bJoin)
    {
        CQLobby::TGameInfo kGame;
        kGame.m_uTransportId = 0x5151517Du;
        kGame.m_ucMaxPlayers = 8;
        kGame.SetAddress(&kHost.m_kAddress);
        pLobby->RequestJoin(&kGame, nullptr);
    }
    kHost.m_pSession->Poll();
    const CQIPAddress kLobbyAddress = kHost.m_kLastFrom;
    for (std::vector<uint8_t> v : vecDatagrams)
    {
        FuzzPatch(v, pLobby->GetQueryNumber(), pLobby->GetJoinTarget().m_uTransportId);
        LobbyFuzzWorld::SendTo(kHost, v.data(), v.size(), kLobbyAddress);
        kWorld.Run(3);
    }
    // Past the listing's expiry and the join's time-out.
    kWorld.m_kNetwork.Advance(10000);
    kWorld.Run(3);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::vector<std::vector<uint8_t>> vecDatagrams = FuzzCut(pData, uSize);
    FuzzHost(vecDatagrams);
    FuzzBrowserAndJoiner(vecDatagrams, false);
    FuzzBrowserAndJoiner(vecDatagrams, true);
    return 0;
}
