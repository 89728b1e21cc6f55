// Player-data fields of another machine: the input is a run of records
// (field byte, 16-bit length, bytes) applied to a staging room's record on
// a host and on a client; then every field is sent back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "fuzz/StagingFuzz.h"

namespace
{
void RunPlayerFields(const uint8_t* pData, size_t uSize, bool bHost)
{
    CFuzzStagingLink kLink;
    kLink.m_aiValues[3] = 5;
    kLink.m_bSocket = true;
    kLink.m_bHost = bHost;
    CGameLobby kLobby(kLink);
    kLobby.SetCurrentGame(true, bHost ? 2 : 0, 6);
    for (int i = 0; i < 4; ++i)
        kLobby.CreatePlayer(i)->m_uPositionWord = static_cast<uint32_t>(i + 1);
    size_t i = 0;
    while (i + 3 <= uSize) {
        const int iField = pData[i] & 0x0F;
        const int iSlot = (pData[i] >> 4) & 3;
        size_t n = pData[i + 1] | (size_t(pData[i + 2]) << 8);
        i += 3;
        if (n > uSize - i)
            n = uSize - i;
        // An exact-size copy: a read past the length is seen.
        std::vector<uint8_t> vecField(pData + i, pData + i + n);
        i += n;
        TMPPlayerData* p = kLobby.GetPlayer(iSlot);
        kLobby.ApplyPlayerField(iField, static_cast<uint32_t>(vecField.size()), *p, vecField.data());
    }
    for (int s = 0; s < 4; ++s)
        kLobby.SendPlayerField(*kLobby.GetPlayer(s), 13);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CFuzzLobbyEvents kEvents;
    ILobbyUIEvents::SetCurrent(&kEvents);
    RunPlayerFields(pData, uSize, true);
    RunPlayerFields(pData, uSize, false);
    ILobbyUIEvents::SetCurrent(nullptr);
    return 0;
}
