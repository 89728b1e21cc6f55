// The selection records: the corner size on the line of sight, the grid
// cell of a stop mark, parts made by their class records and the visuals
// switch.
#include <gtest/gtest.h>

#include "Src/Game/ActorPresentation.h"
#include "Src/Game/SelectionVisuals.h"

namespace
{
// Restores the selection-visuals switch.
class SelectionVisualsSwitch
{
public:
    // The initialiser reads the old state before the body sets the new one; the other way round
    // the destructor would put back bOn.
    explicit SelectionVisualsSwitch(bool bOn) : m_bWas(CSelectionObject::AreVisualsOn())
    {
        CSelectionObject::SetVisualsOn(bOn);
    }
    // Runs on leaving the test's scope, also when a failed ASSERT returns early, so a later test
    // starts from the old state.
    ~SelectionVisualsSwitch() { CSelectionObject::SetVisualsOn(m_bWas); }

private:
    bool m_bWas;
};
}  // namespace

TEST(SelectionVisuals, CornerHalfSizeFollowsDistanceWithinItsRange)
{
    // radius / distance x 1000, clamped to 10..70.
    struct
    {
        float fRadius, fDistance, fHalf;
    } const aCases[] = {
        {200.0f, 10000.0f, 20.0f},   // 20
        {200.0f, 1000.0f, 70.0f},    // 200, clamped
        {200.0f, 100000.0f, 10.0f},  // 2, clamped
        {50.0f, 1000.0f, 50.0f},
    };
    for (const auto& c : aCases)
        EXPECT_FLOAT_EQ(SelectionHalfSize(c.fRadius, c.fDistance), c.fHalf) << c.fRadius << " at " << c.fDistance;
}

// The cases describe cells 200 wide with centres at 100, 300 and so on. 250 and 399 lie in
// 200..400 and give 300; the edge 200 belongs to the upper cell, while 199.5 still gives 100.
TEST(SelectionVisuals, GroundStopSnapsToTheCentreOfItsCell)
{
    struct
    {
        float fAt, fCentre;
    } const aCases[] = {
        {250.0f, 300.0f},
        {399.0f, 300.0f},
        {200.0f, 300.0f},
        {199.5f, 100.0f},
        {0.0f, 100.0f},
    };
    for (const auto& c : aCases)
        EXPECT_FLOAT_EQ(GroundStopCellCentre(c.fAt), c.fCentre) << c.fAt;
}

TEST(SelectionVisuals, VisualsOffGiveRecordsWithoutParts)
{
    SelectionVisualsSwitch kOff(false);
    CSelectionObject* pRecord = MakeSelectionRecord(7, "CGaugePart", "GameSelectionGreen");
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->GetOwner(), 7u);
    EXPECT_TRUE(pRecord->GetParts().empty());
    // A valid part class is refused too while the switch is off: the result is null and the list
    // stays empty.
    EXPECT_EQ(pRecord->AddPart(&CGaugePart::s_ClassRecord, "x"), nullptr);
    EXPECT_TRUE(pRecord->GetParts().empty());
    delete pRecord;
}

TEST(SelectionVisuals, PartsAreMadeByTheirClassRecords)
{
    SelectionVisualsSwitch kOn(true);
    // Declared after kOn, so the record is destroyed before the switch goes back to its old state.
    CSelectionObject kRecord;
    kRecord.SetOwner(0);
    CSelectionPart* pGauge = kRecord.AddPart(&CGaugePart::s_ClassRecord, "gauge");
    ASSERT_NE(CGaugePart::DynamicCast(pGauge), nullptr);
    EXPECT_EQ(pGauge->GetOwnerRecord(), &kRecord);
    // A class that is no part gives nothing.
    EXPECT_EQ(kRecord.AddPart(&CSelectionObject::s_ClassRecord, "x"), nullptr);
    ASSERT_EQ(kRecord.GetParts().size(), 1u);
    EXPECT_EQ(kRecord.GetParts()[0], pGauge);

    // Hiding reaches the parts.
    kRecord.SetVisible(false);
    EXPECT_FALSE(pGauge->IsVisible());
    kRecord.SetVisible(true);
    EXPECT_TRUE(pGauge->IsVisible());
}

TEST(SelectionVisuals, CornerPartWithoutDefinitionOrObjectMakesNoNode)
{
    SelectionVisualsSwitch kOn(true);
    // The part is still made and listed under an unknown marker name; it just has no node to give
    // the record and keeps a half size of 0.
    CSelectionObject* pRecord = MakeSelectionRecord(0, "CCornerSelectionPart", "NoSuchSelectionMarker");
    ASSERT_EQ(pRecord->GetParts().size(), 1u);
    auto* pCorner = CCornerSelectionPart::DynamicCast(pRecord->GetParts()[0]);
    ASSERT_NE(pCorner, nullptr);
    EXPECT_EQ(pRecord->GetNode(), nullptr);
    EXPECT_FLOAT_EQ(pCorner->GetHalfSize(), 0.0f);
    delete pRecord;
}
