#pragma once
// Little-endian, unaligned fields of the lobby messages and of the LAN
// datagrams. Callers check the bytes that remain before they read.
#include <cstdint>

inline uint32_t LobbyGet32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void LobbyPut32(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// Time differences on the wrapping millisecond clock.
inline uint32_t LobbyElapsed(uint32_t uNow, uint32_t uSince)
{
    return uNow - uSince;
}

inline void LobbyWriteHeader(uint8_t* p, uint8_t ucType, uint32_t uLength)
{
    p[0] = ucType;
    LobbyPut32(p + 1, uLength);
}

// Notification words: a pointer, and two bytes (byte 0 and byte 1).
inline uint64_t LobbyPointerWord(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

inline uint64_t LobbySlotBytes(uint8_t ucByte0, uint8_t ucByte1 = 0)
{
    return static_cast<uint64_t>(ucByte0) | static_cast<uint64_t>(ucByte1) << 8;
}
