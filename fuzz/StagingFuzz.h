#pragma once
// The staging room fuzz targets' lobby: slot values from a table, the own
// slot and host flag as set, and every byte published summed so nothing is
// optimised away; an events sink that counts arguments.
#include <cstdint>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "library/net/CQIPAddress.h"

class CFuzzStagingLink : public IStagingLobbyLink
{
public:
    CFuzzStagingLink()
    {
        for (int32_t& i : m_aiValues)
            i = 0;
    }
    bool GetSlotValue(int iSlot, int32_t* piValue) override
    {
        if (iSlot < 0 || iSlot >= 16 || m_aiValues[iSlot] < 0)
            return false;
        *piValue = m_aiValues[iSlot];
        return true;
    }
    uint8_t GetOwnSlot() override { return m_ucOwn; }
    bool IsHost() override { return m_bHost; }
    bool IsClosed() override { return false; }
    void PublishKey(int, int, const uint8_t* pData, uint32_t uLength) override { Sum(pData, uLength); }
    CQNetAddress* CreateAddress() override { return m_bSocket ? new CQIPAddress : nullptr; }
    void Log(const char*) override {}
    void SetPlayerGlobalKey(const char*, const char*) override {}
    void SetReportIntention(const uint8_t* pData, uint32_t uLength) override { Sum(pData, uLength); }

    void Sum(const uint8_t* pData, uint32_t uLength)
    {
        for (uint32_t i = 0; i < uLength; ++i)
            m_uSum += pData[i];
    }

    int32_t m_aiValues[16];
    uint8_t m_ucOwn = 0;
    bool m_bHost = true;
    bool m_bSocket = false;
    uint32_t m_uSum = 0;
};

class CFuzzLobbyEvents : public ILobbyUIEvents
{
public:
    void Post(const char*, const TLobbyUIArgs& args) override { m_nArgs += args.size(); }
    size_t m_nArgs = 0;
};
