// Game keys from a host: the input is a run of records (key byte, 16-bit
// length, bytes) delivered to a client's staging room as the lobby's key
// notifications, with slot 255 or a player's slot; then the client's own
// keys are published back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/StagingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CFuzzLobbyEvents kEvents;
    ILobbyUIEvents::SetCurrent(&kEvents);
    CFuzzStagingLink kLink;
    kLink.m_aiValues[2] = 3;
    kLink.m_ucOwn = 1;
    kLink.m_bHost = false;
    CGameLobby kLobby(kLink);
    kLobby.SetCurrentGame(true, 0, 6);
    kLobby.SetTitleSource([](int32_t, const char* pszZone, const char* pszGame) {
        return std::string(pszZone) + pszGame;
    });
    for (int i = 0; i < 3; ++i)
        kLobby.CreatePlayer(i)->m_uPositionWord = static_cast<uint32_t>(i + 1);
    size_t i = 0;
    while (i + 3 <= uSize) {
        const int iKey = pData[i] % 16;
        const int iSlot = pData[i] & 0x80 ? pData[i] >> 5 & 3 : 255;
        size_t n = pData[i + 1] | (size_t(pData[i + 2]) << 8);
        i += 3;
        if (n > uSize - i)
            n = uSize - i;
        // An exact-size copy: a read past the length is seen.
        std::vector<uint8_t> vecKey(pData + i, pData + i + n);
        i += n;
        CQLobby::TNotification k;
        k.m_auWords[0] = CQLobby::NOTIFY_KEY;
        k.m_auWords[1] = uint64_t(iSlot) | (uint64_t(iKey) << 8);
        k.m_auWords[2] = vecKey.size();
        k.m_auWords[3] = reinterpret_cast<uintptr_t>(vecKey.data());
        kLobby.OnGameLobbyNotification(k);
    }
    kLobby.PublishGameKey(CGameLobby::GAME_KEY_COUNT);
    ILobbyUIEvents::SetCurrent(nullptr);
    return 0;
}
