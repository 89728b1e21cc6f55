// The selection records: the corner size on the line of sight, the grid
// cell of a stop mark, parts made by their class records and the visuals
// switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "Src/Game/Presentation/ActorDraw.h"
#include "Src/Game/Presentation/SelectionDraw.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "tests/TestPython.h"

namespace
{
// Restores the selection-visuals switch.
class SelectionVisualsSwitch
{
public:
    // The initialiser saves the old state before the body changes it; setting first would save the
    // new value and lose the old one.
    explicit SelectionVisualsSwitch(bool bOn) : m_bWas(CSelectionObject::AreVisualsOn())
    {
        CSelectionObject::SetVisualsOn(bOn);
    }
    // Runs on every way out of a test, also when a failed ASSERT returns early, so the switch does
    // not leak into the next test.
    ~SelectionVisualsSwitch() { CSelectionObject::SetVisualsOn(m_bWas); }

private:
    bool m_bWas;
};

// Reads the bytes unchanged, hence the binary mode. A file that cannot be opened gives an empty
// string and no error, so callers have to check for that.
std::string ReadSelectionModel(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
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

TEST(SelectionVisuals, GroundStopSnapsToTheCentreOfItsCell)
{
    struct
    {
        // Cells are 200 wide and own their lower edge: 200 / 200 = 1 gives 1 x 200 + 100 = 300,
        // while 199.5 still falls in cell 0 with its centre at 100.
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
    // The record itself is still made and keeps its owner; the switch holds back just the parts.
    EXPECT_EQ(pRecord->GetOwner(), 7u);
    EXPECT_TRUE(pRecord->GetParts().empty());
    // AddPart heeds the switch too, so a direct call cannot add a part behind it.
    EXPECT_EQ(pRecord->AddPart(&CGaugePart::s_ClassRecord, "x"), nullptr);
    EXPECT_TRUE(pRecord->GetParts().empty());
    // The caller owns what MakeSelectionRecord returns.
    delete pRecord;
}

TEST(SelectionVisuals, PartsAreMadeByTheirClassRecords)
{
    // Declared before the record, so the record is destroyed first, while the visuals are still
    // on.
    SelectionVisualsSwitch kOn(true);
    CSelectionObject kRecord;
    kRecord.SetOwner(0);
    CSelectionPart* pGauge = kRecord.AddPart(&CGaugePart::s_ClassRecord, "gauge");
    ASSERT_NE(CGaugePart::DynamicCast(pGauge), nullptr);
    EXPECT_EQ(pGauge->GetOwnerRecord(), &kRecord);
    // A class that is no part gives nothing.
    EXPECT_EQ(kRecord.AddPart(&CSelectionObject::s_ClassRecord, "x"), nullptr);
    // The refused class left no trace, not even a null entry, so the gauge is still the sole part.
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
    CSelectionObject* pRecord = MakeSelectionRecord(0, "CCornerSelectionPart", "NoSuchSelectionMarker");
    // An unknown marker name does not stop the part from being made; it just stays without a node
    // and with half size 0.
    ASSERT_EQ(pRecord->GetParts().size(), 1u);
    auto* pCorner = CCornerSelectionPart::DynamicCast(pRecord->GetParts()[0]);
    ASSERT_NE(pCorner, nullptr);
    EXPECT_EQ(pRecord->GetNode(), nullptr);
    EXPECT_FLOAT_EQ(pCorner->GetHalfSize(), 0.0f);
    delete pRecord;
}

TEST(SelectionVisuals, TheToolWritesTheCommittedCornerAndRingModels)
{
    // Has to be read before the startup call. It is true when this test is the one that starts the
    // library, and then the test also shuts it down at the end.
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::random_device rd;
    // The random number keeps test runs at the same time out of each other's folder.
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_selection_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_default_models.py --ui " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    for (const char* pszFile : {"selection_corners.nif", "def_confirmation.nif"}) {
        const std::string strCommitted = ReadSelectionModel(strRoot + "/data/models/ui/" + pszFile);
        // Two files that cannot be read would both be empty and compare equal, so the committed
        // one must have content first.
        ASSERT_FALSE(strCommitted.empty()) << pszFile;
        // Compared byte for byte: a change to the tool that alters its output fails here until the
        // committed models are written anew.
        EXPECT_EQ(ReadSelectionModel(strOut + "/" + pszFile), strCommitted) << pszFile;
    }

    // Each corner's L lies in the quadrant towards the mark's centre: UL's
    // arms run right (+x) and down (-y) from its corner, 6 long.
    const std::string strCorners = ReadSelectionModel(strRoot + "/data/models/ui/selection_corners.nif");
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(strCorners.data(), strCorners.size())) << kStream.GetErrorText();
    NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
    ASSERT_NE(pRoot, nullptr);
    struct
    {
        const char* pszNode;
        // The signs mirror each corner into the same quadrant, so one set of bounds serves all
        // four. For UR an arm's end at x = -6 becomes -6 x -1 = 6.
        float fSx, fSy;
    } const aCorners[] = {{"UL", 1.0f, -1.0f}, {"UR", -1.0f, -1.0f}, {"DL", 1.0f, 1.0f}, {"DR", -1.0f, 1.0f}};
    NiMaterialProperty* pFirstMaterial = nullptr;
    for (const auto& c : aCorners) {
        SCOPED_TRACE(c.pszNode);
        NiNode* pCorner = DynamicCast<NiNode>(pRoot->GetObjectByName(c.pszNode));
        ASSERT_NE(pCorner, nullptr);
        ASSERT_GT(pCorner->GetArrayCount(), 0u);
        auto* pShape = DynamicCast<NiTriShape>(pCorner->GetAt(0));
        ASSERT_NE(pShape, nullptr);
        // One opaque material with a dark green glow, for the mark to recolour.
        auto* pMaterial = DynamicCast<NiMaterialProperty>(pShape->GetPropertyByType(NiProperty::MATERIAL));
        ASSERT_NE(pMaterial, nullptr);
        if (!pFirstMaterial)
            pFirstMaterial = pMaterial;
        // Compares pointers, not colours: all four corners must share one material object.
        EXPECT_EQ(pMaterial, pFirstMaterial);
        EXPECT_FLOAT_EQ(pMaterial->GetAlpha(), 1.0f);
        EXPECT_FLOAT_EQ(pMaterial->GetEmittance().r, 0.0f);
        EXPECT_FLOAT_EQ(pMaterial->GetEmittance().g, 0.5f);
        EXPECT_FLOAT_EQ(pMaterial->GetEmittance().b, 0.0f);
        auto* pData = DynamicCast<NiTriShapeData>(pShape->GetModelData());
        ASSERT_NE(pData, nullptr);
        ASSERT_GT(pData->GetVertexCount(), 0);
        // The start values lie far outside the model, so the first vertex replaces them all.
        float fMinX = 1e9f, fMaxX = -1e9f, fMinY = 1e9f, fMaxY = -1e9f;
        for (uint32_t i = 0; i < pData->GetVertexCount(); ++i) {
            const Point3& p = pData->GetVertices()[i];
            fMinX = std::min(fMinX, p.x * c.fSx);
            fMaxX = std::max(fMaxX, p.x * c.fSx);
            fMinY = std::min(fMinY, p.y * c.fSy);
            fMaxY = std::max(fMaxY, p.y * c.fSy);
        }
        // A minimum of 0 shows that no vertex crosses the corner to the outer side; the maximum of
        // 6 is the arm's length.
        EXPECT_FLOAT_EQ(fMinX, 0.0f);
        EXPECT_FLOAT_EQ(fMaxX, 6.0f);
        EXPECT_FLOAT_EQ(fMinY, 0.0f);
        EXPECT_FLOAT_EQ(fMaxY, 6.0f);
    }
    std::error_code ec;
    // The overload with an error code does not throw, so a leftover folder cannot fail the test.
    std::filesystem::remove_all(strOut, ec);
    if (bStarted)
        NiMainShutdown();
}

TEST(SelectionVisuals, RecolouringReachesEveryMaterialUnderTheRecordNode)
{
    SelectionVisualsSwitch kOn(true);
    // The unknown marker leaves the record without a node, which lets the test set a small tree of
    // its own.
    CSelectionObject* pRecord = MakeSelectionRecord(0, "CCornerSelectionPart", "NoSuchSelectionMarker");
    auto* pCorner = CCornerSelectionPart::DynamicCast(pRecord->GetParts().at(0));
    ASSERT_NE(pCorner, nullptr);
    RefPtr<NiNode> spNode = new NiNode;
    RefPtr<NiNode> spChild = new NiNode;
    spNode->AttachChild(spChild);
    auto* pTop = new NiMaterialProperty;
    auto* pDeep = new NiMaterialProperty;
    // One material sits on the top node and one on its child, so a visit that stopped at the first
    // level would miss pDeep.
    spNode->AttachProperty(pTop);
    spChild->AttachProperty(pDeep);
    pRecord->SetNode(spNode);
    // The call gets the part, yet the node was set on the record: the way to the tree leads
    // through the part's owner record.
    VisitSceneTree(*pCorner, 1.0f, 0.5f, 0.25f);
    for (NiMaterialProperty* pMaterial : {pTop, pDeep}) {
        EXPECT_FLOAT_EQ(pMaterial->GetEmittance().r, 1.0f);
        EXPECT_FLOAT_EQ(pMaterial->GetEmittance().g, 0.5f);
        EXPECT_FLOAT_EQ(pMaterial->GetEmittance().b, 0.25f);
    }
    delete pRecord;
}
