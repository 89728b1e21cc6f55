/*
 * Answers the staging room's questions about its lobby from plain public fields that a test sets,
 * and writes down what the room does so that the test can compare it afterwards. Keys go to
 * m_vecSent, log lines to m_vecLog, player keys to m_vecGlobalKeys and the other actions to
 * m_vecCalls, so order can be checked within one list but not between two. The recording methods
 * leave the slot values alone: after an action the lobby still gives its old answers until the
 * test changes the fields.
 */
#pragma once
// A recording lobby behind the staging room: slot values (-1: free), the
// own slot, host and closed flags, and every key, log line and call.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "library/net/CQIPAddress.h"
#include "library/net/TGameSettings.h"

class CStagingLinkFake : public IStagingLobbyLink
{
public:
    struct TSent
    {
        int m_iSlot;
        int m_iKey;
        std::vector<uint8_t> m_vecBytes;
    };

    CStagingLinkFake()
    {
        // The array has no initialiser of its own; without this loop the slots would hold
        // indeterminate values instead of being free.
        for (int32_t& i : m_aiValues)
            i = -1;
    }
    bool GetSlotValue(int iSlot, int32_t* piValue) override
    {
        // On a free slot or an index outside 0 to 15 the output stays untouched, so a caller must
        // look at the result before it uses the value.
        if (iSlot < 0 || iSlot >= 16 || m_aiValues[iSlot] < 0)
            return false;
        *piValue = m_aiValues[iSlot];
        return true;
    }
    uint8_t GetOwnSlot() override { return m_ucOwn; }
    bool IsHost() override { return m_bHost; }
    bool IsClosed() override { return m_bClosed; }
    void PublishKey(int iSlot, int iKey, const uint8_t* pData, uint32_t uLength) override
    {
        // The bytes are copied, so a test can still read them once the sender's buffer is gone.
        m_vecSent.push_back({iSlot, iKey, std::vector<uint8_t>(pData, pData + uLength)});
    }
    // Each call makes a new object that the fake does not keep or delete. With m_bSocket false the
    // room gets null.
    CQNetAddress* CreateAddress() override { return m_bSocket ? new CQIPAddress : nullptr; }
    void Log(const char* pszText) override { m_vecLog.emplace_back(pszText); }
    void SetPlayerGlobalKey(const char* pszKey, const char* pszValue) override
    {
        m_vecGlobalKeys.emplace_back(std::string(pszKey) + "=" + pszValue);
    }
    int32_t GetSearchMode() override { return m_iSearchMode; }
    uint32_t Now() override { return m_uNow; }
    int32_t GetUsedSlotCount() override { return m_iUsed; }
    void SetCurrentGameCounts(int32_t iPlayers, int32_t iMax) override
    {
        m_vecCalls.push_back("counts " + std::to_string(iPlayers) + "/" + std::to_string(iMax));
    }
    void StartGame() override { m_vecCalls.push_back("start"); }
    void ReportError(int32_t iCode, bool bToOthers) override
    {
        m_vecCalls.push_back("error " + std::to_string(iCode) + (bToOthers ? " others" : ""));
    }
    void LeaveGame() override { m_vecCalls.push_back("leave"); }
    void RequestPlayerGlobalKey(const char* pszNick, const char* pszKey) override
    {
        m_vecCalls.push_back(std::string("ask ") + pszNick + " " + pszKey);
    }
    std::vector<uint8_t> GetCompetitionSessionId() override { return m_vecSessionId; }
    void SetReportIntention(const uint8_t*, uint32_t uLength) override
    {
        m_vecCalls.push_back("intention " + std::to_string(uLength));
    }
    bool GetAutomatchFlag() override { return m_bAutomatch; }
    void HostSetSlot(int iSlot, int32_t iValue) override
    {
        m_vecCalls.push_back("set slot " + std::to_string(iSlot) + " " + std::to_string(iValue));
        // The call is recorded before the hook runs, so whatever the hook triggers stands after it
        // in m_vecCalls. The slot value itself is not changed here; a hook that needs the slot
        // taken has to set m_aiValues.
        if (m_pfnOnSetSlot)
            m_pfnOnSetSlot(iSlot, iValue);
    }
    void HostSetSlotValue(int iSlot, int32_t iValue) override
    {
        m_vecCalls.push_back("set value " + std::to_string(iSlot) + " " + std::to_string(iValue));
    }
    void HostClearSlot(int iSlot, int32_t iExpected) override
    {
        m_vecCalls.push_back("clear slot " + std::to_string(iSlot) + " " + std::to_string(iExpected));
    }
    uint8_t FindFreeSlot() override
    {
        // The lowest free index wins: with slots 0, 3 and 4 taken the answer is 1. 255 stands for
        // no free slot.
        for (int i = 0; i < 16; ++i)
            if (m_aiValues[i] < 0)
                return static_cast<uint8_t>(i);
        return 255;
    }
    void ReleaseSlot(int iSlot) override { m_vecCalls.push_back("release " + std::to_string(iSlot)); }
    TGameSettings* CurrentGameSettings() override { return m_bSettings ? &m_kSettings : nullptr; }
    void ReportStateChanged() override { m_vecCalls.push_back("state changed"); }
    void FillItemsForRace(TMPPlayerData& kPlayer) override
    {
        m_vecCalls.push_back("items for race " + std::to_string(kPlayer.m_iRace));
    }

    // "slot:key" of every key sent.
    std::vector<std::string> SentKeys() const
    {
        std::vector<std::string> v;
        // Sending order and repeats are kept, while the bytes are left out.
        for (const TSent& k : m_vecSent)
            v.push_back(std::to_string(k.m_iSlot) + ":" + std::to_string(k.m_iKey));
        return v;
    }

    int32_t m_aiValues[16];
    uint8_t m_ucOwn = 0;
    bool m_bHost = true;
    bool m_bClosed = false;
    bool m_bSocket = true;
    int32_t m_iSearchMode = 0;
    uint32_t m_uNow = 0;
    // Set by the test and not counted from m_aiValues, so the two can disagree.
    int32_t m_iUsed = 0;
    bool m_bAutomatch = false;
    std::vector<uint8_t> m_vecSessionId;
    bool m_bSettings = false;
    TGameSettings m_kSettings{};
    std::vector<TSent> m_vecSent;
    std::vector<std::string> m_vecLog;
    std::vector<std::string> m_vecGlobalKeys;
    std::vector<std::string> m_vecCalls;
    // The lobby's own slot notification, as a host's HostSetSlot makes it.
    std::function<void(int, int32_t)> m_pfnOnSetSlot;
};
