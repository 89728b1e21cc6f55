// Feeds another player's profile to the game interface: the first byte is
// the nick's length (below 32), then the nick, then the profile bytes. A
// load that reports success must leave an inspect profile; a nick that is
// no plain file name must never load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Src/Game/UI/CGameUI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1 || uSize > 1u << 16)
        return 0;
    const size_t uNick = pData[0] % 32u;
    if (uSize < 1 + uNick)
        return 0;
    const std::string strNick(reinterpret_cast<const char*>(pData + 1), uNick);
    const uint8_t* pProfile = pData + 1 + uNick;
    const uint32_t uLength = static_cast<uint32_t>(uSize - 1 - uNick);
    CGameUI kUI;
    const bool bLoaded = kUI.LoadPlayerProfile(uLength ? pProfile : nullptr, uLength, strNick.c_str());
    if (bLoaded != (kUI.GetInspectProfile() != nullptr))
        __builtin_trap();
    const bool bPath = strNick.find('/') != std::string::npos || strNick.find('\\') != std::string::npos ||
                       strNick.find("..") == 0;
    if (bLoaded && (bPath || uLength > CGameUI::MAX_PROFILE_BYTES))
        __builtin_trap();
    return 0;
}
