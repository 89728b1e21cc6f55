#pragma once
// What the profile and the mission's end ask of the online service's lobby:
// the storage of the player's profile data. A lobby that is not the online
// one answers null from IGameLobby::AsOnlineLobby.
#include <cstdint>
#include <vector>

class IOnlineLobby
{
public:
    enum : int32_t
    {
        PROFILE_OK = 0,
        PROFILE_NO_DATA = 1003,
        PROFILE_TOO_LONG = 1016,
        PROFILE_NOT_RECEIVED = 1017,
    };
    // The longest profile data the storage service keeps.
    enum : uint32_t { PROFILE_MAX_BYTES = 20000 };

    virtual ~IOnlineLobby() = default;

    // Keeps a copy of the data for the storage service: PROFILE_NO_DATA for
    // none, PROFILE_TOO_LONG above PROFILE_MAX_BYTES, else PROFILE_OK.
    virtual int32_t SetProfileData(const void* pData, uint32_t uLength) = 0;
    // The player's stored record: PROFILE_OK with the bytes, else
    // PROFILE_NOT_RECEIVED or the service's error code.
    virtual int32_t GetProfileData(std::vector<uint8_t>& out) = 0;
};

// The process-wide lobby as the online lobby; null without a lobby or for
// any other: the player account host's answer (PlayerAccountHost.h).
IOnlineLobby* GetOnlineLobby();
