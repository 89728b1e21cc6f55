#pragma once
// The command tests' world: the actor tests' world with the default actions
// and the test commands (tests/data/actors/commands.dt), a selection, a
// Control key and construction sites of the test's choosing, and an
// in-process event queue.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Game/Action.h"
#include "tests/actor/ActorFixture.h"

class FakeActionServices : public IActionServices
{
public:
    std::vector<uint32_t> GetSelection() override { return m_Selection; }
    bool IsControlDown() override { return m_bControl; }
    bool IsConstructionSite(Actor& kActor) override
    {
        return std::find(m_Sites.begin(), m_Sites.end(), &kActor) != m_Sites.end();
    }
    void DestroyObject(Actor& kActor) override
    {
        // The action that asked is no longer running: the owner may go.
        m_Destroyed.push_back(&kActor);
        kActor.ClearActions();
    }

    std::vector<uint32_t> m_Selection;
    bool m_bControl = false;
    std::vector<Actor*> m_Sites;
    std::vector<Actor*> m_Destroyed;
};

class ActionFixture : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::copy_file(strRepository + "db/actions/default.dt", strData + "/db/actions/default.dt");
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/actors/commands.dt",
                                   strData + "/db/test/commands.dt");
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        IActionServices::SetCurrent(&m_Actions);
        IEventQueue::SetCurrent(&m_Queue);
    }
    void TearDown() override
    {
        IEventQueue::SetCurrent(nullptr);
        IActionServices::SetCurrent(nullptr);
        CAction::ClearGlobalActions();
        ActorFixture::TearDown();
    }
    std::vector<std::string> Names(Actor& kActor)
    {
        std::vector<std::string> lstNames;
        for (CAction* pAction : kActor.GetActions())
            lstNames.push_back(ActionText(pAction->GetName()));
        return lstNames;
    }

    FakeActionServices m_Actions;
    CLocalEventQueue m_Queue;
};
