// Any text as another player's "player_logo" global key: read back into a
// logo object, stored as a player's logo, posted and written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Game/Net/GameLobbyPlayers.h"

namespace
{
// Fixed answers let the lobby run without a network: it is an open host in slot 0, each slot value
// reads as 0, and published keys are dropped.
class CLogoFuzzLink : public IStagingLobbyLink
{
public:
    bool GetSlotValue(int, int32_t* piValue) override
    {
        *piValue = 0;
        return true;
    }
    uint8_t GetOwnSlot() override { return 0; }
    bool IsHost() override { return true; }
    bool IsClosed() override { return false; }
    void PublishKey(int, int, const uint8_t*, uint32_t) override {}
    CQNetAddress* CreateAddress() override { return nullptr; }
    void Log(const char*) override {}
    void SetPlayerGlobalKey(const char*, const char*) override {}
};

class CLogoFuzzEvents : public ILobbyUIEvents
{
public:
    void Post(const char*, const TLobbyUIArgs&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The copy adds the terminating zero that the raw input lacks. No length is passed on, so the
    // key ends at its first zero byte.
    const std::string strKey(reinterpret_cast<const char*>(pData), uSize);
    CQVarObjectPtr spLogo = ParsePlayerLogoKey(strKey.c_str(), nullptr);
    if (!spLogo)
        return 0;
    // SetUserLogo takes text, so the parsed object is written out and goes through the text form a
    // second time.
    const CQString strText = VarObjectToText(spLogo.Get());
    CLogoFuzzEvents kEvents;
    ILobbyUIEvents::SetCurrent(&kEvents);
    {
        // Declared before the lobby that uses it, so it is destroyed after it.
        CLogoFuzzLink kLink;
        CGameLobby kLobby(kLink);
        TMPPlayerData* p = kLobby.CreatePlayer(0);
        p->m_uPositionWord = 1;
        kLobby.SetUserLogo(*p, strText.GetText(), static_cast<size_t>(strText.GetLength()));
        kLobby.PostSlotChanged(*p, CGameLobby::SLOT_ALL);
    }
    ILobbyUIEvents::SetCurrent(nullptr);
    return 0;
}
