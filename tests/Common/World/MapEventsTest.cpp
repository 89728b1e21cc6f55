// The map's event manager and the map-object event: recognised by class,
// made by class, and the manager's load and save of the saved game.
#include <gtest/gtest.h>

#include "Src/Common/World/MapEvents.h"
#include "library/foundation/CQVarTree.h"

TEST(MapEvents, TheClassesAreRecognisedAndMadeByTheirRecords)
{
    // Held through the engine's base pointer, so the checks below depend on the runtime class
    // rather than the declared one.
    CQEventManager* pManager = new CMapEvents;
    pManager->AddRef();
    EXPECT_TRUE(CQObject::IsKindOf(pManager, &CQEventManager::s_ClassRecord));
    EXPECT_TRUE(CQObject::IsKindOf(pManager, &CMapEvents::s_ClassRecord));
    EXPECT_EQ(pManager->GetBaseClass(), &CQEventManager::s_ClassRecord);
    EXPECT_EQ(CMapEvents::DynamicCast(pManager), pManager);
    CQVarObjectPtr spVars(new CQVarTree);
    CMapEvents* pEvents = CMapEvents::DynamicCast(pManager);
    // Load accepts an empty tree, and Save succeeds without adding an item to it.
    EXPECT_TRUE(pEvents->Load(*spVars));
    EXPECT_TRUE(pEvents->Save(*spVars));
    EXPECT_EQ(static_cast<CQVarTree*>(spVars.Get())->GetItemCount(), 0);
    // The engine manager's queue works unchanged.
    static const uint32_t s_uId = MakeEventId(7, 1);
    EXPECT_TRUE(pManager->Post(&s_uId));
    EXPECT_EQ(pManager->GetQueueCount(), 1);
    pManager->Release();

    // The reverse case: a plain engine manager is not a CMapEvents. It never had a reference
    // added, so it is deleted directly.
    CQEventManager* pPlain = new CQEventManager;
    EXPECT_EQ(CMapEvents::DynamicCast(pPlain), nullptr);
    delete pPlain;

    CQObject* pMade = CreateObjectByName("CMOEvent");
    ASSERT_NE(pMade, nullptr);
    CMOEvent* pEvent = CMOEvent::DynamicCast(pMade);
    ASSERT_NE(pEvent, nullptr);
    EXPECT_TRUE(CQObject::IsKindOf(pEvent, &CQEvent::s_ClassRecord));
    EXPECT_EQ(pEvent->GetBaseClass(), &CQEvent::s_ClassRecord);
    // An event made by name starts with no id, no target and zero times.
    EXPECT_EQ(pEvent->m_pId, nullptr);
    EXPECT_EQ(pEvent->m_fTime, 0.0f);
    EXPECT_EQ(pEvent->m_uSequence, 0u);
    EXPECT_EQ(pEvent->m_pTarget, nullptr);
    EXPECT_EQ(pEvent->m_fPeriod, 0.0f);
    delete pMade;
    // The cast selects the CQObject pointer overload; a null object gives null.
    EXPECT_EQ(CMOEvent::DynamicCast(static_cast<CQObject*>(nullptr)), nullptr);
}
