/*
 * Runs a real CGameMap against fakes whose answers are plain public fields. SetUp installs the
 * clock and the application host as the current ones, then builds the map and hands it a
 * GateQueue. A test sets fields, calls Frame or a map method, and reads back what was recorded.
 * Objects, effects, flocks and events write to the shared m_Log, so their relative order can be
 * checked, while interface calls go to the separate m_Lines of RecordingUI. TearDown takes things
 * apart in a fixed order: objects, map, then the current pointers.
 */
#pragma once
// Stand-ins for what the game map talks to: a clock host, a recording
// interface, an application host, ticked objects, effects and factions that
// write what happens to them into one transcript, a queue whose gate answers
// are set by the test and a lockstep queue of players. GameMapTest makes a
// 32 x 32 map with them.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapIdObject.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IDecalsManager.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/GameMap/TickParts.h"

using Transcript = std::vector<std::string>;

inline TFixp Fx(double d)
{
    return FixpFromDouble(d);
}
// Reinterprets the stored bits as a float without converting a value; bit_cast compiles only if
// m_uBits has the size of a float.
inline float Fl(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The two clocks are independent. Frame moves m_fTime, in seconds, and leaves m_uTicks, in
// milliseconds, to the tests that need it.
class ClockHost : public IMapHost
{
public:
    uint32_t GetTickCount() override { return m_uTicks; }
    float GetTime() override { return m_fTime; }
    bool IsPaused() override { return m_bPaused; }
    bool GetStartSeed(uint32_t& uSeed) override
    {
        uSeed = m_uSeed;
        return true;
    }
    float m_fTime = 0.0f;
    uint32_t m_uTicks = 100000;
    // The same for any map made under this host, so two maps start with equal generators.
    uint32_t m_uSeed = 7;
    bool m_bPaused = false;
};

// Every call as a line; posts carry whether the lock was held.
class RecordingUI : public IGameMapUI
{
public:
    // A counter rather than a flag, so nested locks work; it is back at 0 when calls are paired.
    void Lock() override { m_iLocks++; }
    void Unlock() override { m_iLocks--; }
    void PostEvent(const char* pszName) override
    {
        m_Lines.push_back(std::string("post ") + pszName + (m_iLocks > 0 ? "" : " UNLOCKED"));
    }
    void SetArgInt(const char* pszName, int32_t iValue) override
    {
        m_Lines.push_back(std::string(pszName) + "=" + std::to_string(iValue));
    }
    void SetArgBool(const char* pszName, bool bValue) override
    {
        m_Lines.push_back(std::string(pszName) + "=" + (bValue ? "true" : "false"));
    }
    void SetArgNil(const char* pszName) override { m_Lines.push_back(std::string(pszName) + "=nil"); }
    // Returning true reports success, though no list is built; the name is all that is recorded.
    bool PushActorList(const char* pszName) override
    {
        m_Lines.push_back(std::string(pszName) + "=table");
        return true;
    }
    void AddChatLine(const CQStringW& strText) override { m_Lines.push_back("chat " + Narrow(strText)); }
    void ProcessChatMessage(uint8_t ucSlot, uint8_t, uint32_t uColor, const CQStringW& strText,
                            const CQStringW& strName) override
    {
        m_Lines.push_back("message " + std::to_string(ucSlot) + " " + std::to_string(uColor) + " " +
                          Narrow(strName) + ": " + Narrow(strText));
    }
    void NotifyPauseChange(const CQStringW& strName, bool bPaused) override
    {
        m_Lines.push_back("pause " + Narrow(strName) + (bPaused ? " on" : " off"));
    }
    // Keeps the low byte of a UTF-16 unit, so text in tests should be ASCII: U+0141 would come out
    // as 0x41, the letter A.
    static std::string Narrow(const CQStringW& str)
    {
        std::string out;
        for (const char16_t* p = str.GetText(); *p; p++)
            out += static_cast<char>(*p);
        return out;
    }
    // Counts whole lines that are equal, not lines that contain the text.
    int Count(const std::string& strLine) const
    {
        int n = 0;
        for (const std::string& s : m_Lines)
            n += s == strLine;
        return n;
    }

    int m_iLocks = 0;
    Transcript m_Lines;
};

class RecordingDecals : public IDecalsManager
{
public:
    void SetTime(float) override {}
    // The manager's own address serves as a non-null template. Spawn ignores the template, so
    // nothing reads through that pointer here.
    const void* FindTemplate(CQSID sidId) override { return m_Templates.count(sidId.GetValue()) ? this : nullptr; }
    void Spawn(const Vec3&, const void*, float fSize, bool, CQObject* pOwner, float) override
    {
        m_Spawns.push_back({fSize, pOwner});
    }
    // The keys alone decide which ids are found; the mapped numbers are not read.
    std::map<uint32_t, int> m_Templates;
    std::vector<std::pair<float, CQObject*>> m_Spawns;
};

class FakeFlock : public IFlock
{
public:
    explicit FakeFlock(Transcript* pLog, int iMembers) : m_pLog(pLog), m_iMembers(iMembers) {}
    // Logged so that a test can see when the map lets go of a flock.
    ~FakeFlock() override { m_pLog->push_back("flock deleted " + std::to_string(m_iMembers)); }
    int GetMemberCount() override { return m_iMembers; }
    void Update(TFixp) override { m_pLog->push_back("flock update"); }
    bool Init(int iDefinition, const Vec3&) override
    {
        m_pLog->push_back("flock init " + std::to_string(iDefinition));
        return true;
    }
    // Writes nothing, so flocks of this kind add no entries of their own to a checksum.
    void WriteChecksum(CQVarObject&, bool) override {}
    Transcript* m_pLog;
    int m_iMembers;
};

class TestGameHost : public IGameMapHost
{
public:
    // Not the same as the own slot of FakeMPQueue, which is 3 by default, so a mix-up of the two
    // shows in the results.
    int GetLocalPlayerSlot() override { return 1; }
    CBaseFaction* GetLocalFaction() override { return m_pLocalFaction; }
    bool IsGameMap() override { return m_bGameMap; }
    void PostPLEvent(const char* pszText, const char* pszKind) override
    {
        // The kind comes first in the record although it is the second parameter: text 2 of kind
        // Disc becomes Disc:2.
        m_PLEvents.push_back(std::string(pszKind) + ":" + pszText);
    }
    CQStringW GetText(const char* pszKey) override
    {
        // An unknown key is returned as its own text, so a missing entry shows up by name in the
        // transcript.
        auto it = m_Texts.find(pszKey);
        return CQStringW::FromUtf8(it == m_Texts.end() ? pszKey : it->second.c_str());
    }
    bool GetProfileName(CQStringW& strName) override
    {
        // An empty string stands for having no profile; strName is then left as it was.
        if (m_strProfile.empty())
            return false;
        strName = CQStringW::FromUtf8(m_strProfile.c_str());
        return true;
    }
    bool ShowsDesync() override { return m_bShowDesync; }
    void SetNetworkPause(bool bPaused) override { m_Marks.push_back(bPaused); }
    void NotifyLobby() override { m_iLobby++; }
    IGameMapUI* GetUI() override { return &m_UI; }
    CQRandom* GetAppRandom() override { return m_pAppRandom; }
    float GetFlockSpawnInterval() override { return m_fFlockInterval; }
    int GetMaxFlocks() override { return m_iMaxFlocks; }
    int GetFlockDefinitionCount() override { return m_iFlockDefinitions; }
    // The caller receives a new flock of three members that logs to m_pLog, which therefore has to
    // be set first.
    IFlock* CreateFlock() override { return new FakeFlock(m_pLog, 3); }
    bool GetFootprintSettingsId(CQSID& sidId) override
    {
        if (m_sidFootprints.IsNull())
            return false;
        sidId = m_sidFootprints;
        return true;
    }
    IDecalsManager* GetDecalsManager() override { return &m_Decals; }
    NiTexture* GetShadowTexture() override { return m_pShadowTexture; }
    void ResumeMapScript() override { m_pLog->push_back("script"); }

    RecordingUI m_UI;
    RecordingDecals m_Decals;
    CBaseFaction* m_pLocalFaction = nullptr;
    bool m_bGameMap = true;
    std::vector<std::string> m_PLEvents;
    std::map<std::string, std::string> m_Texts;
    std::string m_strProfile;
    bool m_bShowDesync = false;
    std::vector<bool> m_Marks;
    int m_iLobby = 0;
    CQRandom* m_pAppRandom = nullptr;
    float m_fFlockInterval = 10.0f;
    int m_iMaxFlocks = 0;
    int m_iFlockDefinitions = 0;
    CQSID m_sidFootprints;
    NiTexture* m_pShadowTexture = nullptr;
    // Set by GameMapTest::SetUp. CreateFlock and ResumeMapScript need it; the latter dereferences
    // it without a check.
    Transcript* m_pLog = nullptr;
};

// A ticked object: per pass a result, and a hook the test may run inside a
// pass. Calls go into the transcript as "<name> p<pass>".
class FakeObject : public CMapObject, public ITickedObject
{
public:
    FakeObject(CGameMap& kMap, Transcript& kLog, const std::string& strName, int32_t iHandle)
        : m_kMap(kMap), m_kLog(kLog), m_strName(strName), m_iHandle(iHandle)
    {
    }
    ~FakeObject() override { m_kLog.push_back(m_strName + " deleted"); }

    // Pass numbers follow the four methods and not the phase names: PostUpdate is pass 2, so
    // UpdatePhase2 logs p3 and UpdatePhase3 logs p4. Hooks and results use the same numbers.
    int32_t UpdatePhase1(TFixp x) override { return Pass(1, x); }
    void PostUpdate(TFixp x) override { Pass(2, x); }
    int32_t UpdatePhase2(TFixp x) override { return Pass(3, x); }
    int32_t UpdatePhase3(TFixp x) override { return Pass(4, x); }
    int32_t IsKept() override { return m_bKept ? 1 : 0; }
    // Leaves the map but does not delete itself, so the object still belongs to whoever owned it
    // before.
    void Done() override
    {
        m_kLog.push_back(m_strName + " done");
        m_kMap.RemoveObject(this);
    }
    void UpdateVisible(float) override { m_kLog.push_back(m_strName + " visible"); }
    // The qualified name reaches the version of CMapObject; without it the method would call
    // itself.
    uint32_t GetStateBits() const override { return CMapObject::GetStateBits(); }
    void SetLastUpdateTime(TFixp x) override { m_xLastUpdate = x; }
    const char* GetTickClassName() const override { return "FakeObject"; }
    int32_t GetHandle() const override { return m_iHandle; }
    Vec3 GetTickPosition() const override { return GetPosition(); }
    // Both values are written in any case; the result tells whether they count.
    bool GetActorValues(TFixp& xHull, TFixp& xPower) const override
    {
        xHull = m_xHull;
        xPower = m_xPower;
        return m_bActor;
    }

    // Logs first, then runs the hook, then reads the result, so a hook may still change what its
    // own pass returns. A hook must not delete the object, because m_aiResults is read afterwards.
    int32_t Pass(int iPass, TFixp)
    {
        m_kLog.push_back(m_strName + " p" + std::to_string(iPass));
        // Looked up with count because operator[] would insert an empty function, and calling that
        // throws.
        if (m_Hooks.count(iPass))
            m_Hooks[iPass]();
        return m_aiResults[iPass];
    }

    CGameMap& m_kMap;
    Transcript& m_kLog;
    std::string m_strName;
    int32_t m_iHandle;
    // Five entries, so that passes 1 to 4 can be used as the index directly.
    int32_t m_aiResults[5] = {};
    std::map<int, std::function<void()>> m_Hooks;
    bool m_bKept = false;
    bool m_bActor = false;
    TFixp m_xHull{};
    TFixp m_xPower{};
    // Stays at -1 until SetLastUpdateTime is called, which tells an untouched object from one
    // updated at time 0.
    TFixp m_xLastUpdate = FixpFromInt(-1);
};

// An effect registered under a map id. It has to be created with new: the destructor is private,
// and DeleteRegistered is the way to free it.
class FakeEffect final : public IMapIdObject, public ITickedEffect
{
public:
    FakeEffect(CGameMap& kMap, Transcript& kLog, const std::string& strName, int32_t iId)
        : m_kMap(kMap), m_kLog(kLog), m_strName(strName), m_iId(iId)
    {
    }
    int32_t GetMapId() const override { return m_iId; }
    uint32_t GetMapIdFlags() const override { return MAPID_TICKED_EFFECT; }
    // Logs and unregisters; the memory is freed in DeleteRegistered, not here.
    void Destroy() override
    {
        m_kLog.push_back(m_strName + " destroy");
        m_kMap.UnregisterMapId(this);
    }
    void DeleteRegistered() override
    {
        // The line is written before the delete, since m_strName and the log reference go with the
        // object.
        m_kLog.push_back(m_strName + " deleted");
        delete this;
    }
    int32_t UpdatePhase1(TFixp, int) override { return Log(1); }
    void PostUpdate(TFixp, int) override { Log(2); }
    int32_t UpdatePhase2(TFixp, int) override { return Log(3); }
    void UpdatePhase3(TFixp, int) override { Log(4); }
    // Uses the numbering of FakeObject: 2 is PostUpdate, 3 is UpdatePhase2 and 4 is UpdatePhase3.
    // The results of 2 and 4 are discarded.
    int32_t Log(int iPass)
    {
        m_kLog.push_back(m_strName + " e" + std::to_string(iPass));
        return m_aiResults[iPass];
    }

    CGameMap& m_kMap;
    Transcript& m_kLog;
    std::string m_strName;
    int32_t m_iId;
    int32_t m_aiResults[5] = {};

private:
    ~FakeEffect() = default;
};

// Counts its updates and lets a test set defeat and unit number directly.
class FakeFaction : public CBaseFaction, public ITickedFaction
{
    QCLASS_DECLARE(FakeFaction)
public:
    void Update(TFixp) override { m_iUpdates++; }
    bool IsDefeated() override { return m_bDefeated; }
    // The single value this faction adds, so changing m_iUnits is enough to change the sum of a
    // map that includes it.
    void WriteChecksum(CQVarObject& kTarget, bool) override { kTarget.SetInt(CQSID("units", true), m_iUnits); }
    int m_iUpdates = 0;
    bool m_bDefeated = false;
    int m_iUnits = 5;
};

// A game map whose factions are the stand-ins, whatever faction class the
// program registers.
class TestGameMap : public CGameMap
{
public:
    // GameMapTest::Faction relies on this, as its cast gives null for another faction class.
    CBaseFaction* CreateFaction() override { return new FakeFaction; }
};

// Gate answers set by the test: paused, may advance, or a list of GetEvent
// answers ("wait", "empty", "event").
class GateQueue : public CMapEventQueue
{
public:
    // An event that logs its name when it runs. It holds a reference to the transcript, which must
    // outlive it.
    class LogEvent : public CEvent
    {
    public:
        LogEvent(Transcript& kLog, std::string strName) : m_kLog(kLog), m_strName(std::move(strName)) {}
        void Execute() override { m_kLog.push_back(m_strName + " run"); }
        Transcript& m_kLog;
        std::string m_strName;
    };

    explicit GateQueue(Transcript& kLog) : m_kLog(kLog) {}
    // False while scripted answers remain, whatever m_bAdvance says.
    bool CanAdvance() override { return m_Answers.empty() && m_bAdvance; }
    // Returns false for wait, true with a null event for nothing to do, and true with an event
    // otherwise. The list wait, empty, a gives false, then true with null, then true with an event
    // named a; after that m_bWait decides.
    bool GetEvent(CEvent*& rpEvent) override
    {
        rpEvent = nullptr;
        m_iGetEvents++;
        // Checked before the list, so scripted answers are neither used nor removed in this mode.
        if (m_bEndless)
            return true;
        if (m_Answers.empty())
            return !m_bWait;
        const std::string strAnswer = m_Answers.front();
        m_Answers.erase(m_Answers.begin());
        if (strAnswer == "wait")
            return false;
        // Any text other than the two keywords becomes the name of a new event.
        if (strAnswer != "empty")
            rpEvent = new LogEvent(m_kLog, strAnswer);
        return true;
    }
    void DeleteEvent(CEvent* pEvent) override
    {
        // The cast is valid because GetEvent makes no other kind of event. The name has to be read
        // before the delete.
        m_kLog.push_back(static_cast<LogEvent*>(pEvent)->m_strName + " deleted");
        delete pEvent;
    }
    void SetTime(TFixp x) override
    {
        CMapEventQueue::SetTime(x);
        // Counts the calls that set the time, so a test can tell how many steps a frame took.
        m_iSteps++;
    }
    void SetCheckSum(int32_t iSum) override { m_Sums.push_back(iSum); }
    bool IsPaused() override { return m_bPaused; }
    bool WantsCheckSum() override { return m_bWants; }
    // Forwards to Callback of the base class, so a test can raise a record as if the queue had
    // done so.
    void Call(const TCallback& kRecord) { Callback(kRecord); }

    Transcript& m_kLog;
    std::vector<std::string> m_Answers;
    bool m_bAdvance = true;
    bool m_bWait = false;
    bool m_bEndless = false;
    bool m_bPaused = false;
    bool m_bWants = false;
    int m_iSteps = 0;
    int m_iGetEvents = 0;
    std::vector<int32_t> m_Sums;
};

class FakeMPQueue : public CMapMPEventQueue
{
public:
    // By default an absent player without a name or latency; tests fill in what they need.
    struct TPlayer
    {
        bool m_bPresent = false;
        bool m_bLagging = false;
        std::string m_strName;
        int32_t m_iLatency = -1;  // -1: no record
    };
    bool IsStarted() override { return m_bStarted; }
    bool HasPlayer(int i) override { return Valid(i) && m_aPlayers[i].m_bPresent; }
    bool IsLagging(int i) override { return Valid(i) && m_aPlayers[i].m_bLagging; }
    // Records the request and nothing more: the player stays present, so a repeated drop shows as
    // a second entry.
    void DropPlayer(int i) override { m_Dropped.push_back(i); }
    bool GetPlayerName(int i, CQStringW& strName) override
    {
        // A name is enough here; the player need not be marked present.
        if (!Valid(i) || m_aPlayers[i].m_strName.empty())
            return false;
        strName = CQStringW::FromUtf8(m_aPlayers[i].m_strName.c_str());
        return true;
    }
    bool GetPlayerColor(int i, uint32_t& uColor) override
    {
        // The colour is written even for an absent player, and the result tells whether it is
        // valid.
        uColor = 0x100 + static_cast<uint32_t>(i);
        return HasPlayer(i);
    }
    uint8_t GetPlayerValue(int i) override { return static_cast<uint8_t>(10 + i); }
    bool GetPlayerLatency(int i, int32_t& iLatency) override
    {
        if (!Valid(i) || m_aPlayers[i].m_iLatency < 0)
            return false;
        iLatency = m_aPlayers[i].m_iLatency;
        return true;
    }
    bool HasPlayerRecords() override { return true; }
    uint8_t GetOwnSlot() override { return m_ucOwnSlot; }
    uint8_t GetChecksumRingIndex() override { return m_ucRing; }
    bool HasReportedDesync() override { return m_bDesyncReported; }
    // Guards the array in the lookups above, since the index may come from a network slot of up to
    // 255.
    static bool Valid(int i) { return i >= 0 && i < MAX_PLAYERS; }

    bool m_bStarted = true;
    TPlayer m_aPlayers[MAX_PLAYERS];
    std::vector<int> m_Dropped;
    uint8_t m_ucOwnSlot = 3;
    // Above 9 on purpose for the dump names, where the index is taken modulo 10.
    uint8_t m_ucRing = 12;
    bool m_bDesyncReported = false;
};

// A 32 x 32 map (patch size 16) on the stand-ins, with a gate queue.
class GameMapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both hosts are in place before the map is made, so whatever it asks for while being
        // built, such as the start seed, comes from the fakes.
        IMapHost::SetCurrent(&m_Clock);
        m_Host.m_pLog = &m_Log;
        IGameMapHost::SetCurrent(&m_Host);
        m_pMap = new TestGameMap;
        // The test's own reference, given back by the Release in TearDown.
        m_pMap->AddRef();
        ASSERT_TRUE(m_pMap->AllocTerrainArrays(16, 32, 32));
        m_pMap->CreateFactions();
        // Handed to the map and not deleted in TearDown; m_pQueue is kept so that tests can script
        // it.
        m_pQueue = new GateQueue(m_Log);
        m_pMap->SetEventQueue(m_pQueue);
    }
    void TearDown() override
    {
        for (FakeObject* pObject : m_Objects)
        {
            // An object has to leave the map before it is deleted, or the map would keep a
            // dangling pointer.
            m_pMap->RemoveObject(pObject);
            delete pObject;
        }
        // Released while the hosts and the lockstep queue are still set, because the map may call
        // them as it goes down. The pointers are cleared afterwards, before the fakes they refer
        // to are destroyed.
        m_pMap->Release();
        CMapMPEventQueue::SetCurrent(nullptr);
        IGameMapHost::SetCurrent(nullptr);
        IMapHost::SetCurrent(nullptr);
    }
    // Owned by the test unless the map destroys it (then take it out with
    // Forget).
    FakeObject* AddObject(const std::string& strName, double x = 100, double y = 100)
    {
        // The handle follows from the number of objects held: the first one gets 1.
        FakeObject* pObject = new FakeObject(*m_pMap, m_Log, strName, static_cast<int32_t>(m_Objects.size() + 1));
        // The position is set before the map sees the object, so it is added at its final place.
        pObject->SetPositionField({Fx(x), Fx(y), TFixp{}});
        m_pMap->AddObject(pObject);
        m_Objects.push_back(pObject);
        return pObject;
    }
    // Drops the pointer without deleting the object. Without this call TearDown would delete an
    // object the map has already destroyed.
    void Forget(FakeObject* pObject) { std::erase(m_Objects, pObject); }
    // One frame of that many real seconds.
    void Frame(float fSeconds)
    {
        // The clock moves first, then the map takes over the new time, then the objects are
        // updated with it.
        m_Clock.m_fTime += fSeconds;
        m_pMap->AdvanceTime();
        m_pMap->UpdateObjects();
    }
    // Null if the map has no such faction or it is not a FakeFaction. The numbers are those of
    // CGameMap::GetFaction, where slot 0 of the network is faction 1.
    FakeFaction* Faction(int iIndex) { return dynamic_cast<FakeFaction*>(m_pMap->GetFaction(static_cast<uint8_t>(iIndex))); }

    ClockHost m_Clock;
    TestGameHost m_Host;
    Transcript m_Log;
    CGameMap* m_pMap = nullptr;
    GateQueue* m_pQueue = nullptr;
    std::vector<FakeObject*> m_Objects;
};
