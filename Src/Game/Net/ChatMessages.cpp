/*
 * Chooses who receives a typed chat line and turns a delivered one into a line for the chat
 * window, with game access going through IChatHost. SendChatMessage drops social lobby texts,
 * settles the channel from the teams on the map, recognises slash commands by their prefix and
 * passes the text to SendText. ProcessChatMessage takes the text on the receiving side, filters it
 * by team, plays a voice message if it names one, and formats the result for AddChatLine. Both
 * sides use the same cutting, prefix and number helpers, so a change to one of these affects
 * sending and receiving alike. No state is kept between calls.
 */
#include "Src/Game/Net/ChatMessages.h"

#include <algorithm>
#include <climits>
#include <string>

#include "Src/Game/UI/UITextSupport.h"
#include "library/foundation/CQFormatCheck.h"

namespace
{
// Indexed by race minus one, so the order must follow the race numbers 1 to 3.
const char* const s_apszChatVoiceFolders[] = {
    "Data/speech/mp/humans/",
    "Data/speech/mp/mutants/",
    "Data/speech/mp/aliens/",
};

// The first six characters, ASCII letters lower-cased, for the prefix tests.
std::u16string ChatPrefix(const CQStringW& strText)
{
    // The minimum keeps the copy inside texts shorter than six characters.
    std::u16string prefix(strText.GetText(), static_cast<size_t>(std::min(strText.GetLength(), 6)));
    for (char16_t& c : prefix)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return prefix;
}

bool ChatStartsWith(const std::u16string& text, const char16_t* pszPrefix)
{
    // A text shorter than the prefix compares unequal, so callers need no length check.
    return text.compare(0, std::char_traits<char16_t>::length(pszPrefix), pszPrefix) == 0;
}

bool IsChatVoiceNumber(int iNumber)
{
    return iNumber >= 1 && iNumber <= CHAT_VOICE_MAX;
}

CQStringW ChatTextFrom(const CQStringW& strText, int iFrom)
{
    // The count is what remains after iFrom characters; callers keep iFrom within the length so
    // that it can't go negative.
    return WideStringRight(strText.GetLength() - iFrom, strText.GetText());
}

bool AreChatAllies(const IChatHost::TChatFaction& a, const IChatHost::TChatFaction& b)
{
    // Team 0 means no team, so two factions that both have 0 are not allies.
    return a.m_ucTeam != 0 && a.m_ucTeam == b.m_ucTeam;
}

// A place that takes part: a player's faction that has not left the map.
bool IsChatPlayerActive(const IChatHost::TChatFaction& kFaction)
{
    return (kFaction.m_ucFlags & 1) != 0 && (kFaction.m_ucFlags & 4) == 0;
}
}  // namespace

CQStringW CutChatText(const CQStringW& strText)
{
    int iLength = strText.GetLength();
    if (iLength <= CHAT_TEXT_MAX)
        return strText;
    iLength = CHAT_TEXT_MAX;
    // A high surrogate in the last kept place has its partner beyond the cut, so it goes too and
    // 255 characters remain.
    const char16_t cLast = strText.GetText()[iLength - 1];
    if (cLast >= 0xD800 && cLast <= 0xDBFF)
        --iLength;
    return CQStringW::FromBuffer(strText.GetText(), iLength);
}

bool IsSocialChannelText(const CQStringW& strText)
{
    static const char16_t s_szTag[] = u"<SLCH1>";
    const std::u16string text(strText.GetText());
    if (!ChatStartsWith(text, s_szTag))
        return false;
    // The scan starts behind the tag, which also keeps text[i - 1] inside the text. A body of a^b
    // passes, while one whose only ^ follows a backslash does not.
    const size_t uBody = std::char_traits<char16_t>::length(s_szTag);
    if (text.size() <= uBody)
        return false;
    // Command and argument: a field separator not escaped by '\'.
    for (size_t i = uBody; i < text.size(); ++i)
        if (text[i] == u'^' && text[i - 1] != u'\\')
            return true;
    return false;
}

int ReadChatNumber(const CQStringW& strText)
{
    const char16_t* p = strText.GetText();
    while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n' || *p == u'\v' || *p == u'\f')
        ++p;
    bool bNegative = false;
    if (*p == u'+' || *p == u'-')
        bNegative = *p++ == u'-';
    int64_t iValue = 0;
    while (*p >= u'0' && *p <= u'9')
    {
        // Digits are still consumed once the value has passed INT_MAX, but no longer added, so 64
        // bits can't overflow however long the number is.
        if (iValue <= INT_MAX)
            iValue = iValue * 10 + (*p - u'0');
        ++p;
    }
    // The limit suits both signs: -2147483648 accumulates 2147483648, lands here and yields
    // INT_MIN, its exact value.
    if (iValue > INT_MAX)
        return bNegative ? INT_MIN : INT_MAX;
    return static_cast<int>(bNegative ? -iValue : iValue);
}

uint8_t ChatColorChannel(float fChannel)
{
    const float fScaled = fChannel * 255.0f;
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0
    // instead of reaching the cast.
    if (!(fScaled > -2147483648.0f && fScaled < 2147483648.0f))
        return 0;
    // Values outside 0 to 1 wrap rather than clamp: 1.5 gives 382.5, then 382, and its low 8 bits
    // are 126.
    return static_cast<uint8_t>(static_cast<int64_t>(fScaled) & 0xFF);
}

void SendChatMessage(IChatHost& kHost, const CQStringW& strText, bool bToAll)
{
    if (strText.IsEmpty() || IsSocialChannelText(strText))
        return;
    const int iLocal = kHost.GetLocalFaction();
    IChatHost::TChatFaction kLocal;
    // Without a map or a local faction there are no teams to count, and the caller's choice of
    // channel stands.
    if (iLocal > 0 && kHost.HasMap() && kHost.GetFaction(iLocal, kLocal))
    {
        int iAllies = 0;
        int iEnemies = 0;
        for (int iPlace = 1; iPlace <= 6; ++iPlace)
        {
            IChatHost::TChatFaction kOther;
            if (iPlace == iLocal || !kHost.GetFaction(iPlace, kOther) || !IsChatPlayerActive(kOther))
                continue;
            if (AreChatAllies(kLocal, kOther))
                ++iAllies;
            else if (kLocal.m_ucTeam != 0 && kOther.m_ucTeam != 0)
                ++iEnemies;
        }
        if (iAllies == 0)
            bToAll = true;
        // Runs after the ally test and so overrides it: with neither allies nor enemies the line
        // goes out as an ally line. A sender on team 0 counts neither and ends here as well.
        if (iEnemies == 0)
            bToAll = false;
    }
    if (!kHost.HasEventQueue())
        return;
    // Places are 1-based and slots 0-based; a place outside 1 to 6 is sent as slot 0.
    const int iSlot = iLocal - 1 >= 0 && iLocal - 1 <= 5 ? iLocal - 1 : 0;

    const CQStringW strSent = CutChatText(strText);
    // Commands are recognised and sent trimmed, but an ordinary line keeps its outer blanks.
    CQStringW strTrimmed = strSent;
    WideStringTrim(strTrimmed);
    const std::u16string prefix = ChatPrefix(strTrimmed);
    if (prefix == u"/tsay ")
        kHost.SendText(iSlot, strTrimmed, false);
    else if (prefix == u"/gsay ")
        kHost.SendText(iSlot, strTrimmed, true);
    else if (ChatStartsWith(prefix, u"//"))
    {
        // The prefix holds six characters, so the number is read from at most four here. A number
        // outside 1 to 32 sends nothing.
        if (IsChatVoiceNumber(ReadChatNumber(CQStringW(prefix.substr(2).c_str()))))
            kHost.SendText(iSlot, strTrimmed, true);
    }
    else if (ChatStartsWith(prefix, u"/"))
    {
        if (IsChatVoiceNumber(ReadChatNumber(CQStringW(prefix.substr(1).c_str()))))
            kHost.SendText(iSlot, strTrimmed, false);
    }
    else
        kHost.SendText(iSlot, strSent, bToAll);
}

void ProcessChatMessage(IChatHost& kHost, int iSlot, bool bToAll, const uint8_t aucSender[3],
                        const CQStringW& strText, const CQStringW& strName)
{
    if (iSlot < 0 || iSlot > CHAT_SLOT_MAX)
        return;
    const CQStringW strFormat = kHost.GetText("net_chatformat");
    const CQStringW strToAll = kHost.GetText("net_chattoall");
    const CQStringW strToAllies = kHost.GetText("net_chattoally");
    if (!kHost.HasMap())
        return;
    IChatHost::TChatFaction kSender;
    if (!kHost.GetFaction(iSlot + 1, kSender))
        return;
    // An ally line needs a local faction and is dropped for players who are neither the sender nor
    // on its team.
    if (!bToAll)
    {
        IChatHost::TChatFaction kLocal;
        const int iLocal = kHost.GetLocalFaction();
        // The sender sees its own line also without a team.
        if (iLocal <= 0 || !kHost.GetFaction(iLocal, kLocal) ||
            (iLocal != iSlot + 1 && !AreChatAllies(kLocal, kSender)))
            return;
    }

    CQStringW strShown = CutChatText(strText);
    WideStringTrim(strShown);
    const std::u16string prefix = ChatPrefix(strShown);
    // Stays -1 for ordinary text; otherwise it is the index where the voice number starts. The 5
    // points at the blank after the command word, which ReadChatNumber skips.
    int iVoiceFrom = -1;
    if (prefix == u"/gsay " || prefix == u"/tsay ")
        iVoiceFrom = 5;
    else if (strShown.GetLength() >= 2 && ChatStartsWith(prefix, u"//"))
        iVoiceFrom = 2;
    else if (ChatStartsWith(prefix, u"/"))
        iVoiceFrom = 1;
    if (iVoiceFrom >= 0)
    {
        const int iNumber = ReadChatNumber(ChatTextFrom(strShown, iVoiceFrom));
        // The race check also guards the folder table below. A line that starts with a slash but
        // names no voice message ends here and is not shown as text.
        if (!IsChatVoiceNumber(iNumber) || kSender.m_ucRace < 1 || kSender.m_ucRace > 3)
            return;
        const CQString strKey = kHost.GetVoiceKey(iNumber);
        CQString strSound(s_apszChatVoiceFolders[kSender.m_ucRace - 1]);
        strSound.AppendString(strKey);
        strSound.Append("/");
        kHost.PlaySound(strSound);
        strShown = u"(";
        strShown.AppendString(kHost.GetText("voice"));
        strShown.AppendString(CQStringW(u") "));
        strShown.AppendString(kHost.GetText(strKey.GetText()));
    }

    uint8_t aucColor[3] = {aucSender[0], aucSender[1], aucSender[2]};
    // An empty name stands for the local player, whose own colour replaces the sender bytes.
    if (strName.IsEmpty())
        kHost.GetLocalColor(aucColor);
    const int iWhite = ChatColorChannel(1.0f);
    const int iGrey = 210;
    CQStringW strLine;
    // The format comes from the text table, so its placeholders are checked against the twelve
    // arguments before Format reads them. On a mismatch the line falls back to name, colon and
    // text.
    if (FormatFitsArguments(strFormat.GetText(), "iiisiiisiiis"))
    {
        strLine.Format(strFormat.GetText(), iWhite, iWhite, iWhite, (bToAll ? strToAll : strToAllies).GetText(),
                       int(aucColor[0]), int(aucColor[1]), int(aucColor[2]), strName.GetText(), iGrey, iGrey, iGrey,
                       strShown.GetText());
    }
    else
    {
        strLine = strName;
        strLine.AppendString(CQStringW(u": "));
        strLine.AppendString(strShown);
    }
    kHost.AddChatLine(strLine);
}
