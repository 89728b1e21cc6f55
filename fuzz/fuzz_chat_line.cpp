// Any UTF-16 text and sender slot through ProcessChatMessage and
// SendChatMessage on a fake map of three factions, with a chat format that
// is part of the input too. A sent text is at most CHAT_TEXT_MAX units and
// never ends in half a surrogate pair; a received one shows at most one line.
// Input: byte 0 the slot (signed), byte 1 bit 0 to-all, bit 1 an empty
// name, byte 2 the format's length in units, then the format and the text as
// little-endian UTF-16 units.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Src/Game/Net/ChatMessages.h"

namespace
{
class FuzzChatHost : public IChatHost
{
public:
    bool HasMap() override { return true; }
    bool GetFaction(int iPlace, TChatFaction& out) override
    {
        if (iPlace < 1 || iPlace > 3)
            return false;
        const TChatFaction aFactions[3] = {{1, 1, 1}, {1, 1, 3}, {2, 1, 2}};
        out = aFactions[iPlace - 1];
        return true;
    }
    int GetLocalFaction() override { return 1; }
    void GetLocalColor(uint8_t aucColor[3]) override { aucColor[0] = aucColor[1] = aucColor[2] = 7; }
    bool HasEventQueue() override { return true; }
    void SendText(int, const CQStringW& strText, bool) override
    {
        const int iLength = strText.GetLength();
        if (iLength > CHAT_TEXT_MAX)
            abort();
        if (iLength > 0)
        {
            const char16_t cLast = strText.GetText()[iLength - 1];
            if (iLength == CHAT_TEXT_MAX && cLast >= 0xD800 && cLast <= 0xDBFF)
                abort();
        }
        ++m_iSent;
    }
    CQStringW GetText(const char* pszKey) override
    {
        const std::string key(pszKey ? pszKey : "");
        if (key == "net_chatformat")
            return m_strFormat;
        return CQStringW(u"t");
    }
    CQString GetVoiceKey(int iNumber) override
    {
        if (iNumber < 1 || iNumber > CHAT_VOICE_MAX)
            abort();
        return CQString("vs_key");
    }
    void PlaySound(const CQString&) override {}
    void AddChatLine(const CQStringW&) override { ++m_iLines; }

    CQStringW m_strFormat;
    int m_iSent = 0;
    int m_iLines = 0;
};

std::u16string FuzzChatUnits(const uint8_t* pData, size_t uUnits)
{
    std::u16string text;
    for (size_t i = 0; i < uUnits; ++i)
    {
        const char16_t c = static_cast<char16_t>(pData[2 * i] | (pData[2 * i + 1] << 8));
        // A zero ends a wide text; the queue delivers zero-terminated texts.
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 3)
        return 0;
    const int iSlot = static_cast<int8_t>(pData[0]);
    const bool bToAll = (pData[1] & 1) != 0;
    const bool bNoName = (pData[1] & 2) != 0;
    const size_t uUnits = (uSize - 3) / 2;
    const size_t uFormat = std::min<size_t>(pData[2], uUnits);
    FuzzChatHost host;
    host.m_strFormat = CQStringW(FuzzChatUnits(pData + 3, uFormat).c_str());
    const std::u16string text = FuzzChatUnits(pData + 3 + 2 * uFormat, uUnits - uFormat);

    const uint8_t aucSender[3] = {1, 2, 3};
    ProcessChatMessage(host, iSlot, bToAll, aucSender, CQStringW(text.c_str()),
                       bNoName ? CQStringW() : CQStringW(u"Name"));
    if (host.m_iLines > 1)
        abort();
    SendChatMessage(host, CQStringW(text.c_str()), bToAll);
    if (host.m_iSent > 1)
        abort();
    return 0;
}
