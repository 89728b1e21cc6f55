#pragma once
// TGameSettings: the multiplayer game-settings record that travels as the
// settings bytes of a listed game. 83 bytes, packed, integers little-endian
// (the host order of every platform we build for).
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TGameSettings
{
    enum : uint32_t {
        TYPE_PRACTICE = 0,
        TYPE_PVP = 1,
        TYPE_PVPAT = 2,
        TYPE_SPECIAL_LOCATION = 3,
        TYPE_MISSION = 4,
        TYPE_INVITATION = 5,
        TYPE_NONE = 6
    };
    enum : uint32_t { FLAG_DEFAULT = 1, FLAG_VISIBLE = 2, FLAG_IN_PROGRESS = 4, FLAG_INVITE_ONLY = 8 };
    enum : uint8_t { COLOUR_NONE = 255 };

    char m_szName[64]; // map key or name, zero-terminated, at most 63 characters
    uint32_t m_uType;
    uint32_t m_uFlags;
    uint8_t m_ucPlayersPerSide;
    uint8_t m_ucAutomatch;
    uint8_t m_ucAutoStart;
    uint8_t m_ucInvited;
    uint8_t m_ucRequestedSide;
    uint8_t m_ucRequestedPosition;
    uint32_t m_uRace;
    uint8_t m_ucColour;
};
#pragma pack(pop)

static_assert(sizeof(TGameSettings) == 83, "the record's size is part of the lobby protocol");
static_assert(offsetof(TGameSettings, m_uType) == 64 && offsetof(TGameSettings, m_uFlags) == 68 &&
                  offsetof(TGameSettings, m_ucPlayersPerSide) == 72 && offsetof(TGameSettings, m_uRace) == 78 &&
                  offsetof(TGameSettings, m_ucColour) == 82,
              "field offsets are part of the lobby protocol");
