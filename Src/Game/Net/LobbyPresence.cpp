/*
 * Turns a game type and map key into a title and player limit, and a snapshot of lobby state into
 * the status that buddies see. FindMapInfo walks one of two database sections, BuildGameTitle
 * appends the title it finds to a localised prefix, and DisconnectText fills the same "[#]" marker
 * through ReplaceFirstMarker. The functions keep no state between calls: the sections and text
 * lookup travel in TMapInfoSources, which DefaultMapInfoSources fills from the globals g_Data and
 * g_Texts.
 */
#include "Src/Game/Net/LobbyPresence.h"

#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"
#include "library/net/CQSocialMessage.h"

TMapInfoSources DefaultMapInfoSources()
{
    TMapInfoSources k;
    if (g_Data) {
        k.m_spRandomMapTemplates = g_Data->GetSection(CQSID("random_map_templates", true));
        k.m_spEarthSpots = g_Data->GetSection(CQSID("earth_spots", true));
    }
    // The lambda captures nothing and reads g_Texts at each call, so a copy of the sources still
    // finds a texts database that is set up later. The two sections above are fetched once, here.
    k.m_fnText = [](const char* pszKey) {
        CQStringW strText;
        if (g_Texts)
            g_Texts->GetText(strText, pszKey, 0);
        return std::string(CQString::FromUtf16(strText).GetText());
    };
    return k;
}

bool FindMapInfo(const TMapInfoSources& kSources, int32_t iGameType, const char* pszMapKey, TMapInfo& rInfo)
{
    if (!pszMapKey)
        return false;
    if (iGameType >= 0 && iGameType <= 2) {
        // Written before the search, so types 0 to 2 leave 6 in rInfo even when the result is
        // false. Title and key change only on a match.
        rInfo.m_iMaxPlayers = 6;
        if (!kSources.m_spRandomMapTemplates)
            return false;
        bool bFound = false;
        CQVarIterator* pChain = nullptr;
        kSources.m_spRandomMapTemplates->CreateIterator(pChain);
        while (pChain) {
            const CQSID sidKey = pChain->GetName();
            CQVarObjectPtr spEntry = pChain->GetVarObject();
            if (spEntry && strcasecmp(sidKey.GetTextPointer(), pszMapKey) == 0) {
                CQString strName;
                spEntry->GetStr(strName, CQSID("name", true));
                rInfo.m_strTitle = strName;
                // The section's own spelling is stored, not the caller's: a request for "foresta"
                // that matches an entry "ForestA" yields "ForestA".
                rInfo.m_strMapKey = sidKey.GetText();
                bFound = true;
                // Leaving the loop early means the iterator chain is still live and has to be
                // freed by hand. Otherwise the loop runs until NextVisible leaves pChain null.
                CQVarIterator::FreeChain(pChain);
                break;
            }
            CQVarIterator::NextVisible(pChain);
        }
        return bFound;
    }
    if (iGameType != 3 || !kSources.m_spEarthSpots)
        return false;
    bool bFound = false;
    CQVarIterator* pChain = nullptr;
    kSources.m_spEarthSpots->CreateIterator(pChain);
    while (pChain) {
        CQVarObjectPtr spSpot = pChain->GetVarObject();
        CQSID sidMap;
        // A spot is matched by its "map" value, not by its entry name. When two spots share a map,
        // the first in iteration order wins.
        if (spSpot && spSpot->GetSID(CQSID("map", true), sidMap, false) &&
            strcasecmp(sidMap.GetTextPointer(), pszMapKey) == 0) {
            rInfo.m_strMapKey = sidMap.GetText();
            CQString strKey;
            // The text key is built from the entry name: an entry "spot1" looks up
            // "earth_spots.spot1.title". The entry's own "title" is used only when that text is
            // empty.
            strKey.Format("earth_spots.%s.title", pChain->GetName().GetTextPointer());
            const std::string strLocal = kSources.m_fnText ? kSources.m_fnText(strKey.GetText()) : std::string();
            if (!strLocal.empty()) {
                rInfo.m_strTitle = strLocal.c_str();
            } else {
                CQString strTitle;
                spSpot->GetStr(strTitle, CQSID("title", true));
                rInfo.m_strTitle = strTitle;
            }
            // One player is assumed unless the spot's "type" child gives num_players.
            int iPlayers = 1;
            CQVarObjectPtr spType = spSpot->GetChild(CQSID("type", true), false);
            if (spType)
                iPlayers = spType->GetIntDefault(CQSID("num_players", true), 1);
            rInfo.m_iMaxPlayers = iPlayers;
            bFound = true;
            CQVarIterator::FreeChain(pChain);
            break;
        }
        CQVarIterator::NextVisible(pChain);
    }
    return bFound;
}

std::string ReplaceFirstMarker(const std::string& strText, const char* pszValue)
{
    const size_t uAt = strText.find("[#]");
    if (uAt == std::string::npos)
        return strText;
    // The marker is three characters long, hence the 3. In "Bye [#]!" it sits at 4, so the result
    // is "Bye ", the value and "!". A null value just removes the marker, and later markers stay.
    return strText.substr(0, uAt) + (pszValue ? pszValue : "") + strText.substr(uAt + 3);
}

std::string BuildGameTitle(const TMapInfoSources& kSources, int32_t iGameType, const char* pszMapKey,
                           const char* pszHostName)
{
    std::string strTitle = kSources.m_fnText ? kSources.m_fnText("s game: ") : std::string();
    // Without a localised prefix the title is the host name and a colon: "Ann" with the map title
    // "Delta" gives "Ann:Delta". With a prefix but a null host name, the marker stays in the text.
    if (strTitle.empty())
        strTitle = std::string(pszHostName ? pszHostName : "") + ":";
    else if (pszHostName)
        strTitle = ReplaceFirstMarker(strTitle, pszHostName);
    TMapInfo kInfo;
    if (FindMapInfo(kSources, iGameType, pszMapKey, kInfo))
        strTitle += kInfo.m_strTitle.GetText();
    return strTitle;
}

std::string DisconnectText(const TMapInfoSources& kSources, const char* pszReason)
{
    const std::string strText = kSources.m_fnText ? kSources.m_fnText("ol_disconnect") : std::string();
    return ReplaceFirstMarker(strText, pszReason);
}

void UpdatePresenceStatus(IPresenceStatusTarget* pTarget, const TPresenceState& k)
{
    if (!pTarget)
        return;
    TLobbyURL kURL;
    kURL.m_strScheme = "Quandor";
    auto Add = [&kURL](const char* pszKey, const std::string& strValue) {
        kURL.m_vecPairs.emplace_back(CQString(pszKey), CQString(strValue.c_str()));
    };
    int32_t iCode = PRESENCE_ONLINE;
    const char* pszText = "Online in Quandor";
    // Playing is tested before staging, so a room that is already loading reports as playing even
    // if m_bStaging is set.
    if (k.m_bInGame || k.m_bLoadingStarted) {
        iCode = PRESENCE_PLAYING;
        pszText = "Playing in Quandor";
        Add("flags", "5");
        Add("gametype", k.m_bHasSettings ? k.m_strGameTypeName : k.m_strApplicationKind);
        Add("zone", k.m_bHasStagingRoom   ? k.m_strZone
                    : k.m_bHasApplication ? k.m_strApplicationLocation
                                          : std::string("#unknown"));
    } else if (k.m_bStaging) {
        iCode = PRESENCE_STAGING;
        pszText = "Staging in Quandor";
        kURL.m_strHost = (k.m_strHostPublic.empty() ? k.m_strHostPrivate : k.m_strHostPublic).c_str();
        // Types 1 and 4 publish zero for both counts, whatever the state holds.
        const bool bCounts = k.m_iGameType != 1 && k.m_iGameType != 4;
        Add("flags", std::to_string(k.m_uSettingsFlags));
        Add("gameid", std::to_string(k.m_uSessionId));
        Add("gametype", k.m_bHasSettings ? k.m_strGameTypeName : std::string("#"));
        Add("players", std::to_string(bCounts ? k.m_iPlayers : 0));
        Add("maxplayers", std::to_string(bCounts ? k.m_iMaxPlayers : 0));
        Add("zone", k.m_bHasSettings ? k.m_strZone : std::string("#"));
    } else {
        Add("flags", "0");
    }
    WriteLobbyURL(&kURL);
    // The location text belongs to the local kURL, so the target can use the pointer only during
    // this call.
    pTarget->SetOwnStatus(iCode, pszText, kURL.m_strText.GetText());
}
