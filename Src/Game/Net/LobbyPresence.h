#pragma once
// Small services of the multiplayer front-end: the map information behind a
// game's title, the title itself, the disconnect text and the presence
// status shown to a player's buddies.
#include <cstdint>
#include <functional>
#include <string>

#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

struct TMapInfo
{
    CQString m_strTitle;
    CQString m_strMapKey;
    int32_t m_iMaxPlayers = 0;
};

// Where map information and localised texts come from.
struct TMapInfoSources
{
    CQVarObjectPtr m_spRandomMapTemplates;  // section "random_map_templates"
    CQVarObjectPtr m_spEarthSpots;          // section "earth_spots"
    // The localised text of a key (empty when there is none).
    std::function<std::string(const char*)> m_fnText;
};
// The game database's sections and the texts database.
TMapInfoSources DefaultMapInfoSources();

// Types 0 to 2: a random map template by key (any case), six players.
// Type 3: the campaign spot whose "map" is the key. Other types: false.
bool FindMapInfo(const TMapInfoSources& kSources, int32_t iGameType, const char* pszMapKey, TMapInfo& rInfo);
// The localised "s game: " with the first "[#]" replaced by the host name,
// then the map's title when the map is found.
std::string BuildGameTitle(const TMapInfoSources& kSources, int32_t iGameType, const char* pszMapKey,
                           const char* pszHostName);
// The localised "ol_disconnect" with the first "[#]" replaced by the reason.
std::string DisconnectText(const TMapInfoSources& kSources, const char* pszReason);
// The text with its first "[#]" replaced.
std::string ReplaceFirstMarker(const std::string& strText, const char* pszValue);

// Where the presence status goes: the lobby's SetOwnStatus.
class IPresenceStatusTarget
{
public:
    virtual ~IPresenceStatusTarget() = default;
    virtual void SetOwnStatus(int32_t iCode, const char* pszText, const char* pszLocation) = 0;
};

// What the presence status is made of.
struct TPresenceState
{
    bool m_bInGame = false;
    bool m_bLoadingStarted = false;
    // A staging room whose first slot has a record.
    bool m_bStaging = false;
    bool m_bHasSettings = false;
    bool m_bHasApplication = true;
    int32_t m_iGameType = 0;
    std::string m_strGameTypeName;
    // The application's game kind and location text (without settings or
    // staging room).
    std::string m_strApplicationKind;
    std::string m_strApplicationLocation;
    bool m_bHasStagingRoom = false;
    std::string m_strZone;
    // The host's public address as text, else its private one.
    std::string m_strHostPublic;
    std::string m_strHostPrivate;
    uint32_t m_uSettingsFlags = 0;
    uint32_t m_uSessionId = 0;
    int32_t m_iPlayers = 0;
    int32_t m_iMaxPlayers = 0;
};

enum : int32_t
{
    PRESENCE_ONLINE = 1,
    PRESENCE_PLAYING = 2,
    PRESENCE_STAGING = 3,
};

// Builds the status and hands it to the target (nothing without one).
void UpdatePresenceStatus(IPresenceStatusTarget* pTarget, const TPresenceState& kState);
