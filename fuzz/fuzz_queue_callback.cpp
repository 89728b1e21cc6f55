// Feeds queue callback records as a peer's queue would hand them over: each
// 12 bytes of input give a code (0 to 7), a player, a flag, a slot, a game
// time and a word; for code 2 the word points at a text made from the
// following bytes or is null, as the queue hands over. The map, on a 32 x 32
// grid, answers them with a lockstep queue of players, a faction table with
// holes and the interface and file system stand-ins.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"

namespace
{
class FuzzClock : public IMapHost
{
public:
    uint32_t GetTickCount() override { return m_uTicks; }
    uint32_t m_uTicks = 5000;
};

class FuzzUI : public IGameMapUI
{
public:
    void Lock() override { m_iDepth++; }
    void Unlock() override
    {
        if (--m_iDepth < 0)
            __builtin_trap();
    }
    void PostEvent(const char*) override {}
    void SetArgInt(const char*, int32_t) override {}
    void SetArgBool(const char*, bool) override {}
    void SetArgNil(const char*) override {}
    bool PushActorList(const char*) override { return false; }
    void AddChatLine(const CQStringW& strText) override { m_uChars += static_cast<size_t>(strText.GetLength()); }
    void ProcessChatMessage(uint8_t, uint8_t, uint32_t, const CQStringW& strText, const CQStringW&) override
    {
        m_uChars += static_cast<size_t>(strText.GetLength());
    }
    void NotifyPauseChange(const CQStringW&, bool) override {}
    int m_iDepth = 0;
    size_t m_uChars = 0;
};

class FuzzHost : public IGameMapHost
{
public:
    IGameMapUI* GetUI() override { return &m_UI; }
    CQStringW GetText(const char*) override { return CQStringW(u"%s %d %s %%"); }
    FuzzUI m_UI;
};

class FuzzMPQueue : public CMapMPEventQueue
{
public:
    bool IsStarted() override { return true; }
    bool HasPlayer(int i) override { return i >= 0 && i < 6; }
    bool IsLagging(int i) override { return i == 2; }
    void DropPlayer(int i) override
    {
        if (i < 0 || i >= MAX_PLAYERS)
            __builtin_trap();
    }
    bool GetPlayerName(int i, CQStringW& strName) override
    {
        if (i < 0 || i >= 4)
            return false;
        strName = u"P";
        return true;
    }
    bool GetPlayerColor(int i, uint32_t& uColor) override
    {
        uColor = static_cast<uint32_t>(i);
        return i < 3;
    }
    uint8_t GetPlayerValue(int i) override { return static_cast<uint8_t>(i); }
    bool GetPlayerLatency(int, int32_t&) override { return false; }
    bool HasPlayerRecords() override { return true; }
    uint8_t GetOwnSlot() override { return 1; }
    uint8_t GetChecksumRingIndex() override { return 0; }
    bool HasReportedDesync() override { return false; }
};

// Files go to memory, so desync dumps touch no disk.
class MemoryContainer : public CQFileContainer
{
public:
    MemoryContainer() : CQFileContainer("LOCAL/") {}
    CQFile* Open(const char*, uint32_t, uint32_t) override { return new CQMemFile; }
    bool Delete(const char*) override { return true; }
    bool Rename(const char*, const char*) override { return true; }
    bool MakeDir(const char*) override { return true; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FuzzClock s_Clock;
    static FuzzHost s_Host;
    static FuzzMPQueue s_MP;
    static CQFiles s_Files;
    static bool s_bInit = [] {
        s_Files.AddContainer(new MemoryContainer);
        return true;
    }();
    (void)s_bInit;
    CQFiles* pOldFiles = g_Files;
    g_Files = &s_Files;
    IMapHost::SetCurrent(&s_Clock);
    IGameMapHost::SetCurrent(&s_Host);
    CMapMPEventQueue::SetCurrent(uSize > 0 && (pData[0] & 1) ? &s_MP : nullptr);

    CGameMap* pMap = new CGameMap;
    pMap->AddRef();
    // Factions stand on the ground: the grid comes first, as in a loaded map.
    if (!pMap->AllocTerrainArrays(16, 32, 32))
        __builtin_trap();
    pMap->CreateFactions();
    // Holes in the faction table: factions the network may name but that do
    // not exist.
    BaseMap::TFactionVector& kFactions = pMap->GetFactionVector();
    std::vector<CBaseFaction*> vecKept(kFactions.begin(), kFactions.end());
    if (uSize > 1)
        for (size_t i = 0; i < kFactions.size(); i++)
            if (pData[1] & (1u << (i % 8)))
                kFactions[i] = nullptr;

    size_t uAt = 2;
    while (uAt + 12 <= uSize)
    {
        const uint8_t* p = pData + uAt;
        uAt += 12;
        CMapEventQueue::TCallback kRecord;
        kRecord.m_iCode = p[0] % 8;
        kRecord.m_pUserData = pMap;
        kRecord.m_ucPlayer = p[1];
        kRecord.m_ucFlag = p[2];
        kRecord.m_ucSlot = p[3];
        std::memcpy(&kRecord.m_fTime, p + 4, 4);
        std::u16string strText;
        if (kRecord.m_iCode == CMapEventQueue::CB_TEXT && (p[8] & 1))
        {
            const size_t uChars = std::min<size_t>(p[9], (uSize - uAt) / 2);
            for (size_t i = 0; i < uChars; i++)
                strText += static_cast<char16_t>(pData[uAt + 2 * i] | (pData[uAt + 2 * i + 1] << 8));
            uAt += 2 * uChars;
            kRecord.m_uWord = reinterpret_cast<uintptr_t>(strText.c_str());
        }
        else if (kRecord.m_iCode == CMapEventQueue::CB_TEXT)
            kRecord.m_uWord = 0; // a text record without its text
        else
            kRecord.m_uWord = p[10] & 1;
        s_Clock.m_uTicks += p[11] * 97u;
        CGameMap::OnQueueCallback(kRecord);
        if (s_Host.m_UI.m_iDepth != 0)
            __builtin_trap();
    }
    for (int i = 0; i < CMap::PLAYER_SLOTS; i++)
        if (pMap->GetPauseBudget(i).m_iBudget > CGameMap::PAUSE_BUDGET_MAX)
            __builtin_trap();
    kFactions.assign(vecKept.begin(), vecKept.end());
    pMap->Release();
    CMapMPEventQueue::SetCurrent(nullptr);
    IGameMapHost::SetCurrent(nullptr);
    IMapHost::SetCurrent(nullptr);
    g_Files = pOldFiles;
    return 0;
}
