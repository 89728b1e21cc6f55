/*
 * Checks what a scene object carries besides its own members: a name, a list of extra data sorted
 * by name id, and a chain of controllers. A wireframe property stands in as the concrete object,
 * and the fixture makes a new one for each test. The tests insert, look up and remove entries
 * directly, then follow the same state through cloning, equality, saving, loading and debug text.
 * Order matters throughout: extra data are ordered by id value, while controllers are ordered by
 * when they were added, newest first.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiWireframeProperty.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestController.h"

namespace
{
class NiObjectNETTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestControllers();
        m_spObject = new NiWireframeProperty;
    }
    void TearDown() override
    {
        // Drops the object before the base tear-down runs. As a member it would otherwise live on
        // until the fixture itself is destroyed.
        m_spObject = nullptr;
        NiSceneClassTest::TearDown();
    }

    // A datum named by an id of the given value.
    static NiExtraData* Named(uint32_t uiId)
    {
        // The value repeats the id, so a test can tell from the payload that a lookup found the
        // right datum. No reference is held on return; the caller must hand the datum to a list or
        // a holder.
        NiExtraData* pExtra = new NiFloatExtraData((float)uiId);
        pExtra->SetName(CQSID::FromValue(uiId));
        return pExtra;
    }

    std::vector<uint32_t> Ids() const
    {
        // Reads by index, so the result shows the stored order and not just which ids are present.
        std::vector<uint32_t> k;
        for (uint32_t i = 0; i < m_spObject->GetExtraDataCount(); i++)
            k.push_back(m_spObject->GetExtraDataAt(i)->GetName().GetValue());
        return k;
    }

    NiPropertyPtr m_spObject;
};
} // namespace

TEST_F(NiObjectNETTest, ExtraDataStaySortedByIdValueAndAreFoundByHalving)
{
    // The ids arrive out of order, so inserts land at the front, in the middle and at the end; 5
    // comes last and has to move all the others up.
    for (uint32_t uiId : {30u, 10u, 20u, 0x7FFFFFF0u, 5u})
        EXPECT_TRUE(m_spObject->InsertExtraData(Named(uiId)));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{5, 10, 20, 30, 0x7FFFFFF0u}));
    for (uint32_t uiId : {5u, 10u, 20u, 30u, 0x7FFFFFF0u})
    {
        NiExtraData* pFound = m_spObject->GetExtraData(CQSID::FromValue(uiId));
        ASSERT_NE(pFound, nullptr);
        // The largest id has no exact float form, but both sides go through the same cast and
        // round to the same value, so exact comparison holds.
        EXPECT_EQ(static_cast<NiFloatExtraData*>(pFound)->GetValue(), (float)uiId);
    }
    // Two kinds of miss: 15 falls in the gap between 10 and 20, and 0xFFFFFFFF lies beyond the
    // last entry.
    EXPECT_EQ(m_spObject->GetExtraData(CQSID::FromValue(15)), nullptr);
    EXPECT_EQ(m_spObject->GetExtraData(CQSID::FromValue(0xFFFFFFFF)), nullptr);

    // The first removal closes the gap and keeps the rest in order; the second finds nothing and
    // reports false.
    EXPECT_TRUE(m_spObject->RemoveExtraData(CQSID::FromValue(20)));
    EXPECT_FALSE(m_spObject->RemoveExtraData(CQSID::FromValue(20)));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{5, 10, 30, 0x7FFFFFF0u}));
}

TEST_F(NiObjectNETTest, ADuplicateNameIsRefusedAndTheFirstDatumStays)
{
    NiExtraDataPtr spFirst = Named(10);
    EXPECT_TRUE(m_spObject->InsertExtraData(spFirst));
    // Counted after the first insert, so the datum made for the refused insert must be created and
    // destroyed again for the count to match.
    const uint32_t uiLive = LiveObjectCount;
    EXPECT_FALSE(m_spObject->InsertExtraData(Named(10)));
    // The refused datum was held by nobody else: it is gone again.
    EXPECT_EQ(LiveObjectCount, uiLive);
    EXPECT_EQ(m_spObject->GetExtraDataCount(), 1u);
    // The same pointer must still be there: a duplicate neither replaces the first datum nor sits
    // beside it.
    EXPECT_EQ(m_spObject->GetExtraData(CQSID::FromValue(10)), spFirst.Get());
    EXPECT_FALSE(m_spObject->InsertExtraData(nullptr));
    EXPECT_FALSE(m_spObject->AddExtraData(nullptr));
}

TEST_F(NiObjectNETTest, CapacityGrowsToTwiceItselfPlusOne)
{
    std::vector<uint32_t> kCapacities;
    // The array grows only when it is full. The first insert takes 0 to 1, the second 1 to 3, the
    // fourth 3 to 7 and the eighth 7 to 15; the inserts between use the spare room.
    for (uint32_t i = 1; i <= 8; i++)
    {
        m_spObject->InsertExtraData(Named(i));
        kCapacities.push_back(m_spObject->GetExtraDataCapacity());
    }
    EXPECT_EQ(kCapacities, (std::vector<uint32_t>{1, 3, 3, 7, 7, 7, 7, 15}));
    // With eight entries the last index is 7, so 8 is just past the end and 100 far past it; both
    // calls leave the list as it was.
    m_spObject->RemoveExtraDataAt(8);
    m_spObject->RemoveExtraDataAt(100);
    EXPECT_EQ(m_spObject->GetExtraDataCount(), 8u);
    m_spObject->RemoveExtraDataAt(0);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8}));
    // Removing everything gives up the storage too: capacity returns to 0, not only the count.
    m_spObject->RemoveAllExtraData();
    EXPECT_EQ(m_spObject->GetExtraDataCount(), 0u);
    EXPECT_EQ(m_spObject->GetExtraDataCapacity(), 0u);
}

TEST_F(NiObjectNETTest, UnnamedDataAreNamedAfterTheirClassAndTheCount)
{
    // An automatic name is the class name with ExtraData shortened to ED, then the current count
    // in three digits. The first datum is added at count 0 and gets 000, the second 001.
    EXPECT_TRUE(m_spObject->AddExtraData(new NiFloatExtraData(1.0f)));
    EXPECT_TRUE(m_spObject->AddExtraData(new NiIntegerExtraData));
    NiExtraData* pNumeric = new NiStringExtraData("x");
    // A numeric id counts as no name here, so AddExtraData replaces 12 with the automatic name for
    // count 2.
    pNumeric->SetName(CQSID::FromNumber(12));
    EXPECT_TRUE(m_spObject->AddExtraData(pNumeric));
    EXPECT_NE(m_spObject->GetExtraData(CQSID("NiFloatED000")), nullptr);
    EXPECT_NE(m_spObject->GetExtraData(CQSID("NiIntegerED001")), nullptr);
    EXPECT_EQ(m_spObject->GetExtraData(CQSID("NiStringED002")), pNumeric);

    // A named datum keeps its name; a different one is refused by the named form.
    NiExtraDataPtr spNamed = new NiFloatExtraData(2.0f);
    spNamed->SetName(CQSID("given"));
    // The named form accepts a datum that already has a name only when both names agree. Another
    // name or an empty id is refused, and the datum keeps the name it had.
    EXPECT_FALSE(m_spObject->AddExtraDataNamed(CQSID("other"), spNamed));
    EXPECT_FALSE(m_spObject->AddExtraDataNamed(CQSID(), spNamed));
    EXPECT_TRUE(m_spObject->AddExtraDataNamed(CQSID("given"), spNamed));
    NiExtraData* pUnnamed = new NiFloatExtraData(3.0f);
    // A datum without a name takes the one passed in, and can be found under it.
    EXPECT_TRUE(m_spObject->AddExtraDataNamed(CQSID("late"), pUnnamed));
    EXPECT_EQ(m_spObject->GetExtraData(CQSID("late")), pUnnamed);
}

TEST_F(NiObjectNETTest, ControllersChainAtTheHeadAndLeaveWhereverTheySit)
{
    NiTimeControllerPtr spA = new TestController, spB = new TestDerivedController, spC = new TestController;
    m_spObject->AddController(spA);
    m_spObject->AddController(spB);
    m_spObject->AddController(spC);
    // Chain: C, B, A. The base record finds the first of any derived class.
    EXPECT_EQ(m_spObject->GetControllers(), spC.Get());
    EXPECT_EQ(m_spObject->GetControllerOfType(&NiTimeController::ms_Type), spC.Get());
    EXPECT_EQ(m_spObject->GetControllerOfType(&TestDerivedController::ms_Type), spB.Get());
    EXPECT_EQ(m_spObject->GetControllerOfType(&NiExtraData::ms_Type), nullptr);

    // B sits in the middle, so C must be linked on to A. B's own next pointer is cleared as well,
    // so that it does not keep pointing into a chain it has left.
    m_spObject->RemoveController(spB);
    EXPECT_EQ(spC->GetNext(), spA.Get());
    EXPECT_EQ(spB->GetNext(), nullptr);
    m_spObject->RemoveController(spB);   // not in the chain: nothing
    m_spObject->RemoveController(spC);
    EXPECT_EQ(m_spObject->GetControllers(), spA.Get());
    // One reference is spA and the other is the chain's. Removal gives back the chain's, which
    // leaves 1 below.
    EXPECT_EQ(spA->GetRefCount(), 2u);
    m_spObject->RemoveController(spA);
    EXPECT_EQ(m_spObject->GetControllers(), nullptr);
    EXPECT_EQ(spA->GetRefCount(), 1u);
}

TEST_F(NiObjectNETTest, ClonesCopyNamesByModeExtraDataAndTheControllerChain)
{
    m_spObject->SetName("Arm");
    m_spObject->AddExtraData(new NiFloatExtraData(1.5f));
    TestController* pController = new TestController;
    // Setting the target also links the controller into the object's chain, so no AddController
    // call is needed; the clone checked below gets its controller that way.
    pController->SetTarget(m_spObject);
    pController->SetKeyTimes(0.0f, 4.0f);

    NiPropertyPtr spPlain = static_cast<NiProperty*>(m_spObject->Clone());
    EXPECT_EQ(spPlain->GetName(), nullptr);
    // The copy mode is a global, so it is saved here and put back after the clones; otherwise the
    // change would reach later tests.
    const CloneNameMode eOld = CloneNameCopyMode;
    CloneNameCopyMode = NAME_COPY_APPEND;
    NiPropertyPtr spAppend = static_cast<NiProperty*>(m_spObject->Clone());
    CloneNameCopyMode = NAME_COPY_EXACT;
    NiPropertyPtr spExact = static_cast<NiProperty*>(m_spObject->Clone());
    CloneNameCopyMode = eOld;
    EXPECT_STREQ(spAppend->GetName(), "Arm$");
    EXPECT_STREQ(spExact->GetName(), "Arm");
    // Equality includes the name, so the exact-name clone is the one compared with the source.
    EXPECT_TRUE(spExact->IsEqual(m_spObject));

    ASSERT_EQ(spPlain->GetExtraDataCount(), 1u);
    // The datum is a separate object with equal contents, not a second reference to the source's
    // datum.
    EXPECT_NE(spPlain->GetExtraDataAt(0), m_spObject->GetExtraDataAt(0));
    EXPECT_TRUE(spPlain->GetExtraDataAt(0)->IsEqual(m_spObject->GetExtraDataAt(0)));
    // The copied controller animates the copy, not the source.
    TestController* pCopy = DynamicCast<TestController>(spPlain->GetControllers());
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, pController);
    EXPECT_EQ(pCopy->GetTarget(), spPlain.Get());
    EXPECT_EQ(pCopy->GetEndKeyTime(), 4.0f);
}

TEST_F(NiObjectNETTest, EqualityComparesNamesExtraDataAndControllersInOrder)
{
    NiPropertyPtr spOther = new NiWireframeProperty;
    EXPECT_TRUE(m_spObject->IsEqual(spOther));
    m_spObject->SetName("a");
    EXPECT_FALSE(m_spObject->IsEqual(spOther));
    spOther->SetName("a");
    EXPECT_TRUE(m_spObject->IsEqual(spOther));
    // Each object gets its own controller, so the match below rests on contents and not on a
    // shared pointer.
    m_spObject->AddController(new TestController);
    EXPECT_FALSE(m_spObject->IsEqual(spOther));
    spOther->AddController(new TestController);
    EXPECT_TRUE(m_spObject->IsEqual(spOther));
    m_spObject->AddExtraData(new NiFloatExtraData(1.0f));
    // Both data receive the same automatic name, since each is the first in its list. Only the
    // values 1 and 2 differ, and that alone must make the objects unequal.
    spOther->AddExtraData(new NiFloatExtraData(2.0f));
    EXPECT_FALSE(m_spObject->IsEqual(spOther));
}

TEST_F(NiObjectNETTest, ANameLengthOfZeroOrBelowMeansNoName)
{
    // The length is taken as signed: 0x80000000 is the lowest negative value and 0xFFFFFFFF is -1.
    // Read as sizes, these would ask for gigabytes that the record does not hold.
    for (uint32_t uiLength : {0u, 0x80000000u, 0xFFFFFFFFu})
    {
        NiSceneWriter kBody(V_CURRENT);
        kBody.U32(uiLength);
        // What follows the name: an extra-data count of 0, a controller link of -1 for none, and
        // the property's own 16 bits. No name bytes are written, so the load works out only if
        // none are read.
        kBody.U32(0);
        kBody.U32(static_cast<uint32_t>(-1));
        kBody.U16(1);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiWireframeProperty", kBody)})));
        EXPECT_EQ(DynamicCast<NiObjectNET>(kStream.GetObjectAt(0))->GetName(), nullptr);
    }
}

TEST_F(NiObjectNETTest, LinksToObjectsOfTheWrongKindAreDropped)
{
    // The extra-data list and the controller link both name a property.
    NiSceneWriter kOwner(V_CURRENT);
    // The list links to record 1 (the other property), to record 0 (the owner itself) and to
    // nothing; the controller link is 1 as well. None of them leads to an object of the kind its
    // place requires.
    WriteNETPart(kOwner, "owner", {1, 0, -1}, 1);
    kOwner.U16(0);
    NiSceneWriter kOther(V_CURRENT);
    WriteNETPart(kOther, "other");
    kOther.U16(0);
    NiSceneStream kStream;
    // The load itself must succeed. Links of the wrong kind are dropped and do not fail the file.
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiWireframeProperty", kOwner),
                                                               RawRecord("NiWireframeProperty", kOther)})));
    NiObjectNET* pOwner = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0));
    EXPECT_EQ(pOwner->GetExtraDataCount(), 0u);
    EXPECT_EQ(pOwner->GetControllers(), nullptr);
}

TEST_F(NiObjectNETTest, SavedObjectsReloadWithTheirNameDataAndControllers)
{
    m_spObject->SetName("saved");
    m_spObject->AddExtraData(new NiStringExtraData("text"));
    m_spObject->AddExtraData(new NiIntegerExtraData(CQSID("count"), 3));
    TestController* pFirst = new TestController;
    TestController* pSecond = new TestDerivedController;
    pFirst->SetTarget(m_spObject);
    // Added second, so it goes to the head of the chain. After the reload the derived controller
    // must be first again, which shows that loading keeps the order and does not reverse it.
    pSecond->SetTarget(m_spObject);
    pSecond->SetPhase(0.5f);

    NiSceneStream kStream;
    kStream.InsertTopObject(m_spObject);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream))) << kReload.GetErrorText();
    NiObjectNET* pLoaded = DynamicCast<NiObjectNET>(kReload.GetObjectAt(0));
    ASSERT_NE(pLoaded, nullptr);
    EXPECT_TRUE(pLoaded->IsEqual(m_spObject));
    EXPECT_STREQ(pLoaded->GetName(), "saved");
    EXPECT_NE(pLoaded->GetExtraData(CQSID("count")), nullptr);
    NiTimeController* pHead = pLoaded->GetControllers();
    ASSERT_NE(pHead, nullptr);
    EXPECT_STREQ(pHead->GetClassName(), "TestDerivedController");
    // Targets must point at the loaded object, for the head and for the controller behind it.
    EXPECT_EQ(pHead->GetTarget(), pLoaded);
    ASSERT_NE(pHead->GetNext(), nullptr);
    EXPECT_EQ(pHead->GetNext()->GetTarget(), pLoaded);
}

TEST_F(NiObjectNETTest, DebugLinesListTheNameThenEachDatum)
{
    m_spObject->SetName("dbg");
    m_spObject->AddExtraData(new NiFloatExtraData(0.5f));
    DebugLineList kLines;
    m_spObject->AppendDebugLines(kLines);
    ASSERT_GE(kLines.GetSize(), 12u);
    EXPECT_STREQ(kLines.GetAt(3), "--- NiObjectNET ---");
    EXPECT_STREQ(kLines.GetAt(4), "m_pcName = dbg");
    EXPECT_STREQ(kLines.GetAt(5), "--- NiObject ---");
    EXPECT_STREQ(kLines.GetAt(8), "--- NiExtraData ---");
    EXPECT_STREQ(kLines.GetAt(9), "Name = NiFloatED000");
    EXPECT_STREQ(kLines.GetAt(11), "m_fValue = 0.5");
    // The property's own member comes after the data, so it is looked up from the end.
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "m_bWireframe = false");
    // The list does not free its texts by itself; they have to be released here.
    FreeDebugLines(kLines);
}

TEST_F(NiObjectNETTest, ADatumSharedWithACloneKeepsItsNameAndItsPlaceInTheSource)
{
    // Bare data answer themselves to a clone; one with a numeric name would be
    // renamed by an automatic name, breaking the source's order.
    NiExtraData* pShared = new NiExtraData;
    pShared->SetName(CQSID::FromNumber(7));
    ASSERT_TRUE(m_spObject->InsertExtraData(pShared));
    ASSERT_TRUE(m_spObject->InsertExtraData(Named(3)));
    NiPropertyPtr spClone = static_cast<NiProperty*>(m_spObject->Clone());
    EXPECT_EQ(pShared->GetName(), CQSID::FromNumber(7));
    // Source and clone must both return the very same pointer, which proves that the datum is
    // shared and is still found under its old name in each list.
    EXPECT_EQ(m_spObject->GetExtraData(CQSID::FromNumber(7)), pShared);
    EXPECT_EQ(spClone->GetExtraData(CQSID::FromNumber(7)), pShared);
    EXPECT_EQ(spClone->GetExtraDataCount(), 2u);
}
