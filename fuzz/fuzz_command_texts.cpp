// Command texts as the command channel delivers them back: the input's
// first byte picks the key ("CGES", "SGES", "BGS" or the input's next bytes
// up to a zero), the rest is the text, carried out against a staging room.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/Game/Net/CommandChannel.h"
#include "fuzz/StagingFuzz.h"

namespace
{
class CFuzzCommandExecutor : public ICommandExecutor
{
public:
    // Each link value is set to -1 before a text runs, so no room starts from leftover numbers.
    CFuzzCommandExecutor()
    {
        for (int32_t& i : m_kLink.m_aiValues)
            i = -1;
    }
    bool HasLobby() override { return true; }
    void WaitForIdleLobby() override {}
    // The returned pointer belongs to m_spRoom. A second call destroys the first room, so a
    // pointer from an earlier call must not be kept.
    CGameLobby* NewStagingRoom() override
    {
        m_spRoom = std::make_unique<CGameLobby>(m_kLink);
        m_spRoom->SetCurrentGame(true, 1, 2);
        return m_spRoom.get();
    }
    uint32_t GameDataChecksum() override { return 7; }
    // Reads the first character without a null check, so the caller must pass a string; an empty
    // one gives 0.
    int32_t MapMaxPlayers(int32_t, const char* pszMap) override { return pszMap[0] == 'D' ? 2 : 0; }
    void HostGame(const CQLobby::TGameInfo& kGame) override
    {
        // Summing the settings reads them to their stated length, so a length beyond the buffer
        // shows up under a sanitizer.
        for (uint32_t i = 0; i < kGame.m_uSettingsLength; ++i)
            m_uSum += kGame.m_pSettings[i];
    }
    void StartHostedGame() override {}
    bool IsOnlineLobby() override { return true; }
    void FindGames() override {}
    void StartRoomPolling() override {}
    void PostAutomatchStatistics() override {}
    void AnnounceGame(uint64_t uHandle, uint32_t uTransport, bool) override { m_uSum += uint32_t(uHandle) + uTransport; }

    // Declared before the room built on it, so the room is destroyed first.
    CFuzzStagingLink m_kLink;
    std::unique_ptr<CGameLobby> m_spRoom;
    uint32_t m_uSum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0)
        return 0;
    static const char* const s_apszKeys[] = {"CGES", "SGES", "BGS"};
    std::string strKey;
    size_t i = 1;
    // 0 to 239 split evenly, 80 values to a fixed key; 240 to 255 spell the key out.
    if (pData[0] < 3 * 80) {
        strKey = s_apszKeys[pData[0] % 3];
    } else {
        while (i < uSize && pData[i])
            strKey += static_cast<char>(pData[i++]);
        // Steps over the zero. Without one, i passes uSize and the text stays empty.
        ++i;
    }
    std::string strText;
    for (; i < uSize; ++i)
        if (pData[i])
            strText += static_cast<char>(pData[i]);
    CFuzzLobbyEvents kEvents;
    ILobbyUIEvents::SetCurrent(&kEvents);
    CFuzzCommandExecutor kExecutor;
    ExecuteChannelCommand(kExecutor, strKey.c_str(), strText.c_str());
    // Cleared while kEvents still exists, so the next run finds no pointer to a dead local.
    ILobbyUIEvents::SetCurrent(nullptr);
    return 0;
}
