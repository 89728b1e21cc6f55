#pragma once
// The command tests' world: the actor tests' world with the default actions
// and the test commands (tests/data/actors/commands.dt), a selection, a
// Control key and construction sites of the test's choosing, and an
// in-process event queue.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Game/Actions/Action.h"
#include "tests/Game/Actors/ActorFixture.h"

// Methods that ask something answer from a field the test sets; methods that do something leave an
// entry or raise a counter. Lists keep the order of the calls, so tests can check sequences as
// well as results.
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
        // Stands in for the removal of the object: the actor itself stays, so a test can still
        // look at it, but its actions are gone.
        kActor.ClearActions();
    }

    bool GetReinforcements(CBaseFaction&, std::vector<uint32_t>& lstOut) override
    {
        // The list is handed over even when the result is false, so a test can set the two
        // independently.
        lstOut = m_Reinforcements;
        return m_bKeepsReinforcements;
    }
    bool DrivesGameCursor() override { return m_bDrivesCursor; }
    void SetGameCursor(const CQSID& sidCursor) override { m_Cursors.push_back(ActionText(sidCursor)); }
    // The button number counts for the one action in m_pShown. Any other gets 0, and so does every
    // action while m_pShown is null.
    int FindActionButton(CAction& kAction) override { return &kAction == m_pShown ? m_iShownAt : 0; }
    void ShowErrorMessage(const char* pszTextId) override { m_Said.push_back(std::string("text ") + pszTextId); }
    void PlayInterfaceSound(const char* pszFile, int iKind) override
    {
        // Shares m_Said with the error texts, so the order between a message and its sound can be
        // checked.
        m_Said.push_back(std::string("sound ") + pszFile + " " + std::to_string(iKind));
    }
    uint32_t GetCursorObject() override { return m_hCursorObject; }
    // Off the ground, the answer is the interface's own default and not a value chosen here.
    Vec3 GetCursorGroundPoint() override { return m_bCursorOnGround ? m_kCursorPoint : IActionServices::GetCursorGroundPoint(); }
    CAction* GetSelectionPendingAction() override { return m_pSelectionPending; }
    void CancelSelectionPendingAction() override
    {
        // Counts the call even if nothing was pending; afterwards GetSelectionPendingAction
        // returns null.
        ++m_iSelectionCancels;
        m_pSelectionPending = nullptr;
    }
    void UpdateSelectedFlags() override { ++m_iSelectedFlagUpdates; }
    void RefreshSpecialButtons() override { ++m_iSpecialRefreshes; }
    void* CreateFeedbackDecal(const CQSID& sidDecal, const Vec3& kAt) override
    {
        m_Decals.push_back("create " + std::string(ActionText(sidDecal)) + " " + std::to_string(FixpToDouble(kAt.x)));
        // The address serves purely as a token: the update and remove calls below check that they
        // get the same one back.
        return &m_iDecal;
    }
    void UpdateFeedbackDecal(void* pDecal, bool bVisible, const Vec3& kAt) override
    {
        EXPECT_EQ(pDecal, &m_iDecal);
        m_Decals.push_back(std::string(bVisible ? "show " : "hide ") + std::to_string(FixpToDouble(kAt.x)));
    }
    void RemoveFeedbackDecal(void* pDecal) override
    {
        EXPECT_EQ(pDecal, &m_iDecal);
        m_Decals.push_back("remove");
    }
    uint32_t DrawFeedbackNumber() override { return m_uDraw; }
    void Explode(Actor& kActor, const Vec3&) override
    {
        // The owner still stands while it explodes.
        EXPECT_TRUE(std::find(m_Destroyed.begin(), m_Destroyed.end(), &kActor) == m_Destroyed.end());
        m_Exploded.push_back(&kActor);
    }
    bool CancelProduction(Actor& kBuilding) override
    {
        // The building stays in m_Queues after a cancel, so a repeated call succeeds and is
        // counted again.
        if (std::find(m_Queues.begin(), m_Queues.end(), &kBuilding) == m_Queues.end())
            return false;
        ++m_iProductionCancels;
        return true;
    }
    bool IsUnfinishedUpgrade(CAction& kAction) override
    {
        return std::find(m_Upgrading.begin(), m_Upgrading.end(), &kAction) != m_Upgrading.end();
    }
    bool HasAreaDefaultAction(CWorldObject& kObject, Actor*) override
    {
        return std::find(m_AreaObjects.begin(), m_AreaObjects.end(), &kObject) != m_AreaObjects.end();
    }

    std::vector<uint32_t> m_Selection;
    bool m_bControl = false;
    std::vector<Actor*> m_Sites;
    std::vector<Actor*> m_Destroyed;
    bool m_bKeepsReinforcements = false;
    std::vector<uint32_t> m_Reinforcements;
    bool m_bDrivesCursor = true;
    std::vector<std::string> m_Cursors;
    CAction* m_pShown = nullptr;
    int m_iShownAt = 0;
    std::vector<std::string> m_Said;
    uint32_t m_hCursorObject = 0;
    bool m_bCursorOnGround = false;
    Vec3 m_kCursorPoint{};
    CAction* m_pSelectionPending = nullptr;
    int m_iSelectionCancels = 0;
    int m_iSelectedFlagUpdates = 0;
    int m_iSpecialRefreshes = 0;
    int m_iDecal = 0;
    std::vector<std::string> m_Decals;
    uint32_t m_uDraw = 0;
    std::vector<Actor*> m_Exploded;
    std::vector<Actor*> m_Queues;
    int m_iProductionCancels = 0;
    std::vector<CAction*> m_Upgrading;
    std::vector<CWorldObject*> m_AreaObjects;
};

class ActionFixture : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // The repository's data directory is found relative to the tests' own data path.
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/actions");
        // copy_file without options throws if the source is missing or the target already exists,
        // so strData must be a fresh directory for each set-up.
        std::filesystem::copy_file(strRepository + "db/actions/default.dt", strData + "/db/actions/default.dt");
        std::filesystem::copy_file(strRepository + "db/actions/spells.dt", strData + "/db/actions/spells.dt");
        std::filesystem::copy_file(strRepository + "db/actions/kinds.dt", strData + "/db/actions/kinds.dt");
        std::filesystem::copy_file(strRepository + "db/actions/production.dt", strData + "/db/actions/production.dt");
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
        // Clears the global actions even if the test made none, so one that called
        // CreateGlobalActions leaves nothing to the next.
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

    // Their addresses are registered in SetUp, so both must stay in place until TearDown has reset
    // the pointers.
    FakeActionServices m_Actions;
    CLocalEventQueue m_Queue;
};
