#pragma once
// The two text forms of the social lobby layer.
//
// A social message: "<SLCH1>" then '^'-separated fields: the command, the
// argument, then the parameters. Inside a field each '^' is written "\^";
// nothing else is escaped. At least the command and the argument must be
// there. Numbers travel as decimal text, read with atol.
//
// A lobby URL: "scheme://host/" then key=value pairs joined by '&',
// nothing escaped.
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"

struct TSocialMessage
{
    CQString m_strCommand;
    CQString m_strArgument;
    std::vector<CQString> m_vecParameters;
    // Built: the whole text form. Parsed: the text after the tag.
    CQString m_strText;

    uint32_t GetParameterCount() const { return static_cast<uint32_t>(m_vecParameters.size()); }
    // Null past the last parameter.
    const char* GetParameter(uint32_t uIndex) const;
    // atol of the parameter, or the default when it is missing.
    long GetNumber(uint32_t uIndex, long lDefault) const;
};

// Reads the text form into the record; false when the text is not a social
// message. Release the record with FreeSocialChannelMessage either way.
bool ParseSocialChannelMessage(const char* pszText, TSocialMessage* pMessage);
void FreeSocialChannelMessage(TSocialMessage* pMessage);
// The record with its text form made from the fields.
TSocialMessage BuildSocialChannelMessage(const char* pszCommand, const char* pszArgument,
                                         const std::vector<CQString>& vecParameters = {});

struct TLobbyURL
{
    CQString m_strScheme = "cqLobby";
    CQString m_strHost = "localhost:0";
    std::vector<std::pair<CQString, CQString>> m_vecPairs;
    CQString m_strText;
};

// Makes m_strText from the scheme, host and pairs.
void WriteLobbyURL(TLobbyURL* pURL);
// False unless the scheme, "//", the host and the '/' after it are there;
// pieces that do not cut into exactly one key and one value are skipped.
bool ReadLobbyURL(const char* pszText, TLobbyURL* pURL);

// The social layer's result names (10 to 18), else the lobby core's.
const char* SocialLobbyResultName(int32_t iCode);
// The online service's result names: 0 and 1000 to 1029, else the social
// layer's.
const char* OnlineResultName(int32_t iCode);
