// Game titles and their map information, the disconnect text and the
// presence status written as a lobby URL.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "Src/Game/Net/LobbyPresence.h"

namespace
{
// Keeps the last status it was given and counts the calls. Each update overwrites the fields, so a
// test has to check them before it sends the next one.
class CPresenceRecorder : public IPresenceStatusTarget
{
public:
    void SetOwnStatus(int32_t iCode, const char* pszText, const char* pszLocation) override
    {
        m_iCode = iCode;
        m_strText = pszText;
        m_strLocation = pszLocation;
        ++m_nCalls;
    }
    int32_t m_iCode = 0;
    std::string m_strText;
    std::string m_strLocation;
    int m_nCalls = 0;
};

CQVarObjectPtr PresenceTree(const char* pszText)
{
    return ParsePlayerTree(pszText, std::strlen(pszText), nullptr);
}

TMapInfoSources PresenceSources(std::map<std::string, std::string> mapTexts)
{
    // The spots' map ids exist as the game data's would.
    CQSID("m_two", true);
    TMapInfoSources k;
    k.m_spRandomMapTemplates = PresenceTree("Duel_Small {\nname = \"Small duel\"\n}\nDunes {\nname = Dunes\n}");
    k.m_spEarthSpots = PresenceTree(
        "spot_a {\nmap = m_one\ntitle = \"Spot A\"\n}\n"
        "spot_b {\nmap = m_two\ntitle = \"Spot B\"\ntype {\nnum_players = 4\n}\n}");
    // The texts are captured by value because the lambda leaves with k, while the parameter ends
    // with this call. An unknown key gives an empty string, which stands for a missing
    // translation.
    k.m_fnText = [mapTexts](const char* pszKey) {
        auto it = mapTexts.find(pszKey);
        return it == mapTexts.end() ? std::string() : it->second;
    };
    return k;
}

TEST(LobbyPresence, MapInformationByGameType)
{
    CQSID("m_one", true);
    // Only spot_b gets a translated title: it shows the translation winning over the tree's "Spot
    // B", while spot_a falls back to the title in its tree.
    const TMapInfoSources k = PresenceSources({{"earth_spots.spot_b.title", "Second spot"}});
    TMapInfo kInfo;
    // The key is matched without regard to case and comes back in the tree's spelling. The
    // template states no player count, so the expected 6 does not come from the tree.
    ASSERT_TRUE(FindMapInfo(k, 1, "duel_small", kInfo));
    EXPECT_STREQ(kInfo.m_strTitle.GetText(), "Small duel");
    EXPECT_STREQ(kInfo.m_strMapKey.GetText(), "Duel_Small");
    EXPECT_EQ(kInfo.m_iMaxPlayers, 6);
    EXPECT_FALSE(FindMapInfo(k, 0, "nowhere", kInfo));

    TMapInfo kSpot;
    // Type 3 searches by a spot's map id, not by the spot's name. The 4 players come from
    // num_players in spot_b's type block; spot_a has no such block and gets 1.
    ASSERT_TRUE(FindMapInfo(k, 3, "M_TWO", kSpot));
    EXPECT_STREQ(kSpot.m_strTitle.GetText(), "Second spot");
    EXPECT_STREQ(kSpot.m_strMapKey.GetText(), "m_two");
    EXPECT_EQ(kSpot.m_iMaxPlayers, 4);
    TMapInfo kPlain;
    ASSERT_TRUE(FindMapInfo(k, 3, "m_one", kPlain));
    EXPECT_STREQ(kPlain.m_strTitle.GetText(), "Spot A");
    EXPECT_EQ(kPlain.m_iMaxPlayers, 1);
    // A random map key is no spot, and type 4 has no maps.
    EXPECT_FALSE(FindMapInfo(k, 3, "Dunes", kInfo));
    EXPECT_FALSE(FindMapInfo(k, 4, "Dunes", kInfo));
}

TEST(LobbyPresence, GameTitles)
{
    struct TCase
    {
        const char* m_pszLocal;  // null: no text
        int32_t m_iType;
        const char* m_pszMap;
        const char* m_pszHost;
        const char* m_pszExpected;
    };
    // The host replaces the first [#] alone, so "Game by [#] [#]: " with Bo keeps its second mark.
    // A null host leaves the mark standing, and type 4 or an unknown map adds no map title.
    // Without a translation the title is host, colon, map title.
    const TCase aCases[] = {
        {"[#]'s game: ", 0, "Dunes", "Ann", "Ann's game: Dunes"},
        {"[#]'s game: ", 4, "Dunes", "Ann", "Ann's game: "},
        {"Game by [#] [#]: ", 2, "duel_small", "Bo", "Game by Bo [#]: Small duel"},
        {"Open game: ", 1, "Dunes", "Ann", "Open game: Dunes"},
        {nullptr, 0, "Dunes", "Ann", "Ann:Dunes"},
        {nullptr, 4, "Dunes", nullptr, ":"},
        {"[#]'s game: ", 0, "unknown", nullptr, "[#]'s game: "},
    };
    for (const TCase& c : aCases) {
        std::map<std::string, std::string> mapTexts;
        // Leaving the key out makes the text lookup return an empty string, which selects the
        // plain host:map form.
        if (c.m_pszLocal)
            mapTexts["s game: "] = c.m_pszLocal;
        EXPECT_EQ(BuildGameTitle(PresenceSources(mapTexts), c.m_iType, c.m_pszMap, c.m_pszHost), c.m_pszExpected);
    }
    EXPECT_EQ(DisconnectText(PresenceSources({{"ol_disconnect", "Disconnected: [#]"}}), "timeout"),
              "Disconnected: timeout");
}

TEST(LobbyPresence, StatusForOnlineStagingAndPlaying)
{
    CPresenceRecorder kRec;
    // A default state is neither staging nor playing, so it gives the plain online status with
    // code 1.
    TPresenceState k;
    UpdatePresenceStatus(&kRec, k);
    EXPECT_EQ(kRec.m_iCode, 1);
    EXPECT_EQ(kRec.m_strText, "Online in Quandor");
    EXPECT_EQ(kRec.m_strLocation, "Quandor://localhost:0/flags=0");

    k.m_bStaging = true;
    k.m_bHasStagingRoom = true;
    k.m_bHasSettings = true;
    k.m_iGameType = 0;
    k.m_strGameTypeName = "skirmish";
    k.m_strZone = "Moon";
    k.m_strHostPrivate = "192.168.1.9";
    k.m_uSettingsFlags = 12;
    k.m_uSessionId = 77;
    k.m_iPlayers = 2;
    k.m_iMaxPlayers = 6;
    UpdatePresenceStatus(&kRec, k);
    EXPECT_EQ(kRec.m_iCode, 3);
    EXPECT_EQ(kRec.m_strText, "Staging in Quandor");
    EXPECT_EQ(kRec.m_strLocation,
              "Quandor://192.168.1.9/flags=12&gameid=77&gametype=skirmish&players=2&maxplayers=6&zone=Moon");
    // The public address first; an automatch type counts no players.
    k.m_strHostPublic = "10.0.0.7";
    k.m_iGameType = 1;
    UpdatePresenceStatus(&kRec, k);
    EXPECT_EQ(kRec.m_strLocation,
              "Quandor://10.0.0.7/flags=12&gameid=77&gametype=skirmish&players=0&maxplayers=0&zone=Moon");
    k.m_bHasSettings = false;
    UpdatePresenceStatus(&kRec, k);
    EXPECT_EQ(kRec.m_strLocation, "Quandor://10.0.0.7/flags=12&gameid=77&gametype=#&players=0&maxplayers=0&zone=#");

    k.m_bHasSettings = true;
    // m_bStaging is still set, so this shows that a started loading outranks staging: the code
    // becomes 2, and the host address, game id and player counts drop out of the URL.
    k.m_bLoadingStarted = true;
    UpdatePresenceStatus(&kRec, k);
    EXPECT_EQ(kRec.m_iCode, 2);
    EXPECT_EQ(kRec.m_strText, "Playing in Quandor");
    EXPECT_EQ(kRec.m_strLocation, "Quandor://localhost:0/flags=5&gametype=skirmish&zone=Moon");
    // Here the kind and the zone come from the application fields. m_bHasApplication is left
    // alone, so the expected Earth relies on its default being true.
    TPresenceState kApp;
    kApp.m_bInGame = true;
    kApp.m_strApplicationKind = "campaign";
    kApp.m_strApplicationLocation = "Earth";
    UpdatePresenceStatus(&kRec, kApp);
    EXPECT_EQ(kRec.m_strLocation, "Quandor://localhost:0/flags=5&gametype=campaign&zone=Earth");
    // Without an application the location turns into "#unknown", although the text is still set;
    // the kind is written as before.
    kApp.m_bHasApplication = false;
    UpdatePresenceStatus(&kRec, kApp);
    EXPECT_EQ(kRec.m_strLocation, "Quandor://localhost:0/flags=5&gametype=campaign&zone=#unknown");
    // A null target is accepted and reaches no recorder, so the count stays at the seven updates
    // made above.
    UpdatePresenceStatus(nullptr, kApp);
    EXPECT_EQ(kRec.m_nCalls, 7);
}
}  // namespace
