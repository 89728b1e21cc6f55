/*
 * Game code that asks IWorkSubjects for a site, queue, building, artifact or switch is answered
 * from maps a test fills beforehand, so an object without an entry has none. KindsFixture installs
 * those maps for the length of a test. StartWork then writes a small Lua program, runs it on the
 * worker, and the program calls back into LuaWork, which starts the matching work state on the
 * worker's controller. The answer lands in the Lua table rec, where Rec reads it, while the fakes
 * keep what the state did to them.
 */
#pragma once
// The action-kind and work-state tests' world: the forces' world with the
// test units and commands (tests/data/actors/kinds.dt), recording stand-ins
// for construction sites, production queues, buildings, artifacts,
// switches, the progress gauge and the item grant, and a Lua function
// Work(kind, handle, number) that starts a work state for the worker.
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "tests/Game/Weapons/ForcesFixture.h"

class FakeSite : public IConstructionSite
{
public:
    // Returns 0 while the phase runs, 1 when it is complete and 2 when it was the last one.
    // Progress is never reset: with length 1 and steps of 0.5 the calls give 0, then 2, and 2 from
    // then on.
    int UpdateProgress(TFixp xElapsed, int iPhase) override
    {
        m_xProgress += xElapsed;
        m_Phases.push_back(iPhase);
        return m_xProgress >= m_xPhaseLength ? (m_bLastPhase ? 2 : 1) : 0;
    }
    void RefundCost() override { ++m_iRefunds; }

    TFixp m_xProgress{};
    TFixp m_xPhaseLength = FixpFromInt(1);
    bool m_bLastPhase = true;
    std::vector<int> m_Phases;
    int m_iRefunds = 0;
};

// Pays each unit from the faction's stock; false when it cannot.
class KindsFakeQueue : public IProductionQueue
{
public:
    // A refused order changes neither stock nor queue. With 250 in stock and a cost of 100, two
    // orders pass and leave 50, and the third returns false.
    bool StartProduction(bool, bool, const CQSID& sidDefinition) override
    {
        if (!m_pFaction || m_pFaction->GetRes().m_iRes < m_iCost)
            return false;
        m_pFaction->GetRes().m_iRes -= m_iCost;
        m_Queued.push_back(sidDefinition);
        return true;
    }
    int CountOfDef(const CQSID& sidDefinition) override
    {
        return static_cast<int>(std::count(m_Queued.begin(), m_Queued.end(), sidDefinition));
    }
    bool Contains(const CQSID& sidDefinition) override { return CountOfDef(sidDefinition) > 0; }
    int GetEntryCount() override { return static_cast<int>(m_Queued.size()); }
    // Drops the newest entry and pays nothing back to the stock.
    bool CancelProduction() override
    {
        if (m_Queued.empty())
            return false;
        m_Queued.pop_back();
        return true;
    }

    CBaseFaction* m_pFaction = nullptr;
    int m_iCost = 100;
    std::vector<CQSID> m_Queued;
};

class FakeBuilding : public IBuilding
{
public:
    bool NeedsRepair() override { return m_iRepairsNeeded > 0; }
    // Each paid call uses up one money and one needed repair, whatever amount is passed. From the
    // defaults, three calls end the need and leave 7 money; at no money nothing changes.
    bool CalcRepairCost(TFixp) override
    {
        if (m_iMoney <= 0)
            return false;
        --m_iMoney;
        --m_iRepairsNeeded;
        return true;
    }
    int m_iRepairsNeeded = 3;
    int m_iMoney = 10;
};

class FakeArtifact : public IArtifact
{
public:
    Actor* GetPicker() override { return m_pPicker; }
    void SetPicker(Actor* pPicker) override { m_pPicker = pPicker; }
    Actor* m_pPicker = nullptr;
};

class FakeSwitch : public ISwitchUse
{
public:
    bool StartUse(Actor&) override { return m_bAccept; }
    void EndUse(Actor&, bool bDone) override { m_Ends.push_back(bDone); }
    CQSID GetUseAnim() override { return CQSID("use", true); }
    TFixp GetUseDuration() override { return FixpFromInt(3); }
    bool m_bAccept = true;
    std::vector<bool> m_Ends;
};

class FakeWorkSubjects : public IWorkSubjects
{
public:
    IConstructionSite* FindConstructionSite(CMapObject& k) override { return Find(m_Sites, k); }
    IProductionQueue* FindProductionQueue(Actor& k, bool bCreate) override
    {
        // The faction is set only when the queue is first made, so a later lookup keeps the
        // queue's contents and any cost a test has set.
        if (bCreate && !m_Queues.count(&k))
            m_Queues[&k].m_pFaction = k.GetFactionObject();
        auto it = m_Queues.find(&k);
        return it == m_Queues.end() ? nullptr : &it->second;
    }
    IBuilding* FindBuilding(CMapObject& k) override { return Find(m_Buildings, k); }
    IArtifact* FindArtifact(CMapObject& k) override { return Find(m_Artifacts, k); }
    ISwitchUse* FindSwitch(CMapObject& k) override { return Find(m_Switches, k); }
    void* CreateProgressDisplay(CMapObject& kBound, const char* pszKind, CQVarObject& kSource) override
    {
        m_Gauges.push_back({&kBound, pszKind, &kSource});
        // The handle serves only as a non-null token: a later push_back may move the gauges, and
        // RemoveProgressDisplay counts without reading it.
        return &m_Gauges.back();
    }
    void RemoveProgressDisplay(void*) override { ++m_iGaugesRemoved; }
    bool PickUpItem(int iDropId, int iFaction, bool bLocalOnly, bool bSound) override
    {
        m_Grants.push_back({iDropId, iFaction, bLocalOnly ? 1 : 0, bSound ? 1 : 0});
        return true;
    }

    struct TGauge
    {
        CMapObject* m_pBound;
        std::string m_strKind;
        CQVarObject* m_pSource;
    };
    // A std::map keeps its entries in place when others are added, so pointers handed out by the
    // lookups stay valid until their entry is erased.
    std::map<CMapObject*, FakeSite> m_Sites;
    std::map<Actor*, KindsFakeQueue> m_Queues;
    std::map<CMapObject*, FakeBuilding> m_Buildings;
    std::map<CMapObject*, FakeArtifact> m_Artifacts;
    std::map<CMapObject*, FakeSwitch> m_Switches;
    std::vector<TGauge> m_Gauges;
    int m_iGaugesRemoved = 0;
    std::vector<std::vector<int>> m_Grants;

private:
    template <class T>
    static T* Find(std::map<CMapObject*, T>& m, CMapObject& k)
    {
        // Uses find because operator[] would create a subject for every object asked about.
        auto it = m.find(&k);
        return it == m.end() ? nullptr : &it->second;
    }
};

class KindsFixture : public ForcesFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ForcesFixture::AddDataFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/actors/kinds.dt", strData + "/db/test/kinds.dt");
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/effects");
        std::filesystem::copy_file(strRepository + "db/effects/basic.dt", strData + "/db/effects/basic.dt");
    }
    void SetUp() override
    {
        // The base goes first because the lines below need its Lua state. The table rec must exist
        // before StartWork or Rec index it.
        ForcesFixture::SetUp();
        IWorkSubjects::SetCurrent(&m_Subjects);
        s_pWorker = nullptr;
        lua_register(L, "Work", &LuaWork);
        Lua("rec = {}");
    }
    void TearDown() override
    {
        // The fakes stay installed while the base tears down, so a lookup made during it still
        // reaches them.
        ForcesFixture::TearDown();
        IWorkSubjects::SetCurrent(nullptr);
        s_pWorker = nullptr;
    }
    // A failed ASSERT leaves only this helper; the calling test runs on.
    void Lua(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    // rec[key] as text ("nil" when absent).
    std::string Rec(const char* pszKey)
    {
        lua_getglobal(L, "rec");
        lua_getfield(L, -1, pszKey);
        // The field must be nil, a string or a number, since lua_tostring gives NULL for other
        // types. The text is copied before the pop, after which Lua may free it.
        const std::string s = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 2);
        return s;
    }
    // The worker runs Work(kind, handle, number) and records its answer in
    // rec.r ("none" for no answer), then sleeps.
    void StartWork(Actor* pWorker, const char* pszKind, uint32_t hTarget, int iNumber)
    {
        // Must be set before the program runs, as LuaWork takes the worker from here and not from
        // self.
        s_pWorker = pWorker;
        char acCode[256];
        // Each call redefines PrgWork for the shared Actor table. The kind must be short enough
        // for the whole text to fit the buffer.
        std::snprintf(acCode, sizeof(acCode),
                      "rec.r = nil; function actors.Actor.PrgWork(self) rec.r = Work('%s', %u, %d) or 'none';"
                      " self:Sleep() end",
                      pszKind, hTarget, iNumber);
        Lua(acCode);
        pWorker->RunProgram(K("PrgWork"), nullptr);
    }
    template <class TState>
    TState* State(Actor* p)
    {
        // The cast is unchecked, so TState's class record must name the state's real type.
        return static_cast<TState*>(p->GetLuaController(true)->GetState(&TState::s_ClassRecord));
    }
    static uint32_t H(Actor* p) { return p->CMapObject::GetHandle(); }

    static int LuaWork(lua_State* T)
    {
        CLuaController* c = s_pWorker ? s_pWorker->GetLuaController(true) : nullptr;
        if (!c)
            return 0;
        const std::string strKind = lua_tostring(T, 1);
        const uint32_t h = static_cast<uint32_t>(lua_tointeger(T, 2));
        const int n = static_cast<int>(lua_tointeger(T, 3));
        // The state works on the calling coroutine only during Start; the former value is put back
        // so that an outer call finds its own.
        lua_State* pOld = c->m_pCallState;
        c->m_pCallState = T;
        int iResult = 0;
        auto state = [c](const TClassRecord& kRecord) { return c->GetState(&kRecord); };
        if (strKind == "build")
            iResult = static_cast<CBuildAS*>(state(CBuildAS::s_ClassRecord))->Start(c, h, n);
        else if (strKind == "repair")
            iResult = static_cast<CRepairAS*>(state(CRepairAS::s_ClassRecord))->Start(c, h, FixpFromInt(n));
        else if (strKind == "pick")
            iResult = static_cast<CPickItemAS*>(state(CPickItemAS::s_ClassRecord))->Start(c, h);
        else if (strKind == "operate")
            iResult = static_cast<COperateTargetAS*>(state(COperateTargetAS::s_ClassRecord))->Start(c, h, n);
        c->m_pCallState = pOld;
        // Lua reads this as the number of results. An unknown kind leaves 0, which the program
        // records as "none".
        return iResult;
    }

    FakeWorkSubjects m_Subjects;
    // Static because a Lua C function gets no fixture pointer. It outlives a single test, so SetUp
    // and TearDown both clear it.
    static inline Actor* s_pWorker = nullptr;
};
