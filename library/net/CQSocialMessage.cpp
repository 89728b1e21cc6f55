/*
 * Converts social messages and lobby URLs between text and their parts, and turns result codes
 * into names. A social message travels as a tag followed by fields separated by '^': command,
 * argument, then any parameters. The builder escapes and joins the fields, and the parser checks
 * the tag, splits and unescapes. The URL pair does the same for scheme, host and name=value pairs,
 * but without escaping. Name lookups are chained, each layer passing codes it doesn't name to the
 * one below.
 */
#include "library/net/CQSocialMessage.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "library/net/CQLobby.h"

namespace
{
const char g_szSocialTag[] = "<SLCH1>";

CQString SocialFieldText(const std::string& str)
{
    return CQString::FromBuffer(str.data(), static_cast<int>(str.size()));
}

// A '^' inside a field is written as "\^" so that the parser doesn't take it for a separator:
// "a^b" goes out as "a\^b". Other characters, the backslash included, are copied unchanged.
void SocialAppendField(std::string& strOut, const char* pszField)
{
    for (const char* p = pszField; *p; p++)
    {
        if (*p == '^')
            strOut += '\\';
        strOut += *p;
    }
}
} // namespace

// Index 0 is the first field after the argument. The pointer refers to text held by the message,
// so it must not outlive that parameter.
const char* TSocialMessage::GetParameter(uint32_t uIndex) const
{
    return uIndex < m_vecParameters.size() ? m_vecParameters[uIndex].GetText() : nullptr;
}

// The default stands in only for a missing parameter; one that is present but not numeric gives 0,
// as atol does.
long TSocialMessage::GetNumber(uint32_t uIndex, long lDefault) const
{
    const char* psz = GetParameter(uIndex);
    return psz ? std::atol(psz) : lDefault;
}

// Returns false for ordinary chat and leaves the message untouched in that case. For example
// "<SLCH1>Say^a\^b^7" gives command "Say", argument "a^b" and the single parameter "7".
bool ParseSocialChannelMessage(const char* pszText, TSocialMessage* pMessage)
{
    if (!pszText || !pMessage)
        return false;
    // sizeof counts the terminating zero, so 1 is taken off to get the tag's 7 characters.
    const size_t uTag = sizeof(g_szSocialTag) - 1;
    if (std::strncmp(pszText, g_szSocialTag, uTag) != 0 || pszText[uTag] == 0)
        return false;
    const char* pszBody = pszText + uTag;
    std::vector<std::string> vecFields(1);
    for (const char* p = pszBody; *p; p++)
    {
        // Must be tested before the bare '^', or an escaped one would split the field. Reading
        // p[1] stays in bounds because it is at worst the terminator.
        if (p[0] == '\\' && p[1] == '^')
        {
            vecFields.back() += '^';
            p++;
        }
        else if (*p == '^')
            vecFields.emplace_back();
        else
            vecFields.back() += *p;
    }
    // Command and argument are both required, though either may be empty: "Say^" passes, "Say"
    // does not.
    if (vecFields.size() < 2)
        return false;
    // The text kept here starts after the tag, whereas BuildSocialChannelMessage stores it with
    // the tag.
    pMessage->m_strText = pszBody;
    pMessage->m_strCommand = SocialFieldText(vecFields[0]);
    pMessage->m_strArgument = SocialFieldText(vecFields[1]);
    pMessage->m_vecParameters.clear();
    for (size_t i = 2; i < vecFields.size(); i++)
        pMessage->m_vecParameters.push_back(SocialFieldText(vecFields[i]));
    return true;
}

void FreeSocialChannelMessage(TSocialMessage* pMessage)
{
    if (!pMessage)
        return;
    pMessage->m_strCommand = "";
    pMessage->m_strArgument = "";
    pMessage->m_strText = "";
    pMessage->m_vecParameters.clear();
}

TSocialMessage BuildSocialChannelMessage(const char* pszCommand, const char* pszArgument,
                                         const std::vector<CQString>& vecParameters)
{
    TSocialMessage kMessage;
    kMessage.m_strCommand = pszCommand ? pszCommand : "";
    kMessage.m_strArgument = pszArgument ? pszArgument : "";
    kMessage.m_vecParameters = vecParameters;
    std::string strText = g_szSocialTag;
    SocialAppendField(strText, kMessage.m_strCommand.GetText());
    // Written even when the argument is empty, since the parser needs two fields.
    strText += '^';
    SocialAppendField(strText, kMessage.m_strArgument.GetText());
    for (const CQString& str : vecParameters)
    {
        strText += '^';
        SocialAppendField(strText, str.GetText());
    }
    kMessage.m_strText = SocialFieldText(strText);
    return kMessage;
}

void WriteLobbyURL(TLobbyURL* pURL)
{
    std::string strText = std::string(pURL->m_strScheme.GetText()) + "://" + pURL->m_strHost.GetText() + "/";
    for (size_t i = 0; i < pURL->m_vecPairs.size(); i++)
    {
        if (i > 0)
            strText += '&';
        strText += pURL->m_vecPairs[i].first.GetText();
        strText += '=';
        strText += pURL->m_vecPairs[i].second.GetText();
    }
    pURL->m_strText = SocialFieldText(strText);
}

bool ReadLobbyURL(const char* pszText, TLobbyURL* pURL)
{
    if (!pszText || !pURL)
        return false;
    const std::string strText = pszText;
    const size_t uColon = strText.find(':');
    if (uColon == std::string::npos || strText.compare(uColon + 1, 2, "//") != 0)
        return false;
    const size_t uHost = uColon + 3;
    const size_t uSlash = strText.find('/', uHost);
    if (uSlash == std::string::npos)
        return false;
    pURL->m_strScheme = SocialFieldText(strText.substr(0, uColon));
    pURL->m_strHost = SocialFieldText(strText.substr(uHost, uSlash - uHost));
    pURL->m_vecPairs.clear();
    size_t uAt = uSlash + 1;
    // At uAt == size the piece is empty and gets skipped; the step past uEnd then ends the loop.
    while (uAt <= strText.size())
    {
        size_t uEnd = strText.find('&', uAt);
        if (uEnd == std::string::npos)
            uEnd = strText.size();
        const std::string strPiece = strText.substr(uAt, uEnd - uAt);
        const size_t uEquals = strPiece.find('=');
        // Keeps only pieces with exactly one '='; others are dropped without failing the whole
        // URL.
        if (uEquals != std::string::npos && strPiece.find('=', uEquals + 1) == std::string::npos)
            pURL->m_vecPairs.emplace_back(SocialFieldText(strPiece.substr(0, uEquals)),
                                          SocialFieldText(strPiece.substr(uEquals + 1)));
        uAt = uEnd + 1;
    }
    pURL->m_strText = pszText;
    return true;
}

const char* SocialLobbyResultName(int32_t iCode)
{
    static const char* const s_apszNames[] = {
        "SOCIALLOBBY_FINDGAME_CANCELED", "SOCIALLOBBY_PLAYERGLOBALKEYS_FAILED", "sl_invitationcanceled",
        "sl_invitationtimedout", "sl_invitationnotfound", "sl_invitationrejected", "sl_invalidchannelname",
        "sl_automatchnoplayers", "sl_cannotestablishconnection"};
    // The table starts at code 10, so 13 picks entry 3, "sl_invitationtimedout". SL_NO_ANSWER (19)
    // has no entry and goes to CQLobby.
    if (iCode >= 10 && iCode <= 18)
        return s_apszNames[iCode - 10];
    return CQLobby::LobbyResultName(iCode);
}

const char* OnlineResultName(int32_t iCode)
{
    static const char* const s_apszNames[] = {
        "ol_noerr", "ol_servicenotavailable", "ol_servicetemporarynotavailable", "ol_invalidparams",
        "ol_invalidpassword", "ol_nickalreadyused", "ol_invalidnick", "ol_invalidemail", nullptr, "ol_login",
        "ol_loginincorrect", "ol_deleteaccount", "ol_unabletoconnect", "ol_servererror", "ol_accountalreadycreated",
        "ol_persistisinprogess", "ol_persistsaveerr", "ol_persistloaderr", "ol_qrsocket", "ol_qrbind", "ol_qrdns",
        "ol_qrconn", "ol_qrnochallenge", "ol_patchfound", "ol_newsfound", "ol_http_downloaderr",
        "ol_http_filesaveerr", "ol_login_timeout", "ol_game_disabled", "ol_unknown"};
    if (iCode == 0)
        return "ol_noerr";
    // Code 1008 has a null entry, so the extra test sends it down the chain instead of returning
    // null from here.
    if (iCode >= 1000 && iCode <= 1029 && s_apszNames[iCode - 1000])
        return s_apszNames[iCode - 1000];
    return SocialLobbyResultName(iCode);
}
