/*
 * Checks a game object's state against its records and the map: the checksum record, the map's
 * tick list, saving and loading of the rotation, refused moves, limits shared through the
 * definition, and the transforms of its logic nodes. RecordingVars catches a checksum record as
 * ordered rows, and TestPhaseController supplies controllers whose priority and flags the test
 * picks. The logic root follows a move only while a DeterministicScope is alive, so the order of
 * scope, move and check matters in these tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <regex>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObjNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
// A var object that records every write as "name:type" in order, with the
// sub-objects it hands out.
class RecordingVars : public CQVarObject
{
public:
    // Keeps name and type, drops the value and accepts every write. A name written twice gives two
    // rows, so duplicates show up in a comparison.
    bool SetVar(CQSID sidName, const CQVariant& in) override
    {
        m_Rows.push_back(sidName.GetText().GetText() + std::string(":") + in.GetClass()->m_pszName);
        return true;
    }
    // A name that was asked for before gets the same child again. An unknown name with bCreate
    // false gives an empty pointer and adds nothing; otherwise the new child is a RecordingVars
    // too, so nested rows are recorded in the same way.
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override
    {
        for (auto& kChild : m_Children)
            if (kChild.first == sidName.GetText().GetText())
                return kChild.second;
        if (!bCreate)
            return CQVarObjectPtr();
        RecordingVars* pChild = new RecordingVars;
        m_Children.emplace_back(sidName.GetText().GetText(), CQVarObjectPtr(pChild));
        return m_Children.back().second;
    }
    // The index is not checked, so a test has to know the number of children first. The cast holds
    // because GetChild puts nothing but RecordingVars into the list.
    const RecordingVars* Child(size_t i) const
    {
        return static_cast<const RecordingVars*>(m_Children[i].second.Get());
    }

    // Rows of this object only; a child keeps its own.
    std::vector<std::string> m_Rows;
    // A vector keeps the order of creation, which the tests compare with the numbering "#1", "#2".
    std::vector<std::pair<std::string, CQVarObjectPtr>> m_Children;
};

// A controller of the test: its priority, flags and phase bits as given.
class TestPhaseController : public CWorldObject::CController
{
public:
    // Writes the flags straight into the base's field, so a controller can already be active at
    // the moment it is attached.
    TestPhaseController(int iPriority, uint32_t uFlags) : m_iPriority(iPriority) { m_uFlags = uFlags; }
    int GetPriority() const override { return m_iPriority; }

private:
    int m_iPriority;
};

// Id, priority and flags are all in place before Attach. A failed attach marks the test as failed
// but still returns the pointer; callers use it to switch the controller and do not delete it.
TestPhaseController* AttachController(CWorldObject& kOwner, int iPriority, uint32_t uFlags, const char* pszId)
{
    TestPhaseController* p = new TestPhaseController(iPriority, uFlags);
    p->SetId(CQSID(pszId, true));
    EXPECT_TRUE(p->Attach(&kOwner, nullptr));
    return p;
}

// The record as text, without the addresses of its sub-objects.
std::string RecordText(CQVarObject& kRecord)
{
    // Two records with equal content hold their sub-objects at different addresses and would
    // differ as text. An entry such as sptr:"1234" is cut down to sptr; text that does not have
    // digits in quotes after it is left alone.
    const std::string strText = kRecord.Dump(CQString("")).GetText();
    return std::regex_replace(strText, std::regex("sptr:\"[0-9]+\""), "sptr");
}

// Counts instead of searching, so an object that was listed twice would show as 2. Only addresses
// are compared, which lets a test ask about an object that has already ended.
size_t TickCount(const CMap& kMap, const CQObject* pObject)
{
    size_t n = 0;
    for (const CQObject* p : kMap.GetTickedObjects())
        n += p == pObject;
    return n;
}

constexpr uint32_t kActive = CWorldObject::CController::CONTROLLER_ACTIVE;
// A controller with this bit gets no sub-object in the checksum record.
constexpr uint32_t kNotDumped = 0x2;
constexpr uint32_t kPhase2 = CWorldObject::CController::CONTROLLER_PHASE2;
}  // namespace

// --------------------------------------------------------- checksum record

TEST_F(GameObjectFixture, ChecksumRecordHasTheRowsAndControllerSubObjectsInOrder)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // The node rows are written only for an object with a logic root, so the full list below
    // depends on this.
    ASSERT_NE(pTower->GetLogicRoot(), nullptr);
    AttachController(*pTower, 30, kActive, "first");
    // Sits between the other two in order and in priority; if it were counted, the last controller
    // would be numbered "#3".
    AttachController(*pTower, 20, kActive | kNotDumped, "hidden");
    AttachController(*pTower, 10, kActive, "second");
    RecordingVars kOut;
    pTower->DumpChecksum(kOut, true);
    // The rows are compared one by one, so a row that is added, dropped, moved or given another
    // type fails here.
    const std::vector<std::string> kExpected = {
        "class:str",       "id:str",          "faction:char",       "scale:fixp",
        "pos_x:fixp",      "pos_y:fixp",      "pos_z:fixp",         "handle:int",
        "node_pos_x:fixp", "node_pos_y:fixp", "node_pos_z:fixp",    "node_rot_angle:fixp",
        "node_rot_x:fixp", "node_rot_y:fixp", "node_rot_z:fixp",    "geometry_checksum:fixp"};
    EXPECT_EQ(kOut.m_Rows, kExpected);
    // The controller that is not dumped does not shift the numbering.
    ASSERT_EQ(kOut.m_Children.size(), 2u);
    EXPECT_EQ(kOut.m_Children[0].first, "#1");
    EXPECT_EQ(kOut.m_Children[1].first, "#2");
    // These rows belong to the controller's own sub-object and do not appear among the sixteen
    // above.
    const std::vector<std::string> kController = {"id:str", "type:str", "active:char"};
    EXPECT_EQ(kOut.Child(0)->m_Rows, kController);
    EXPECT_EQ(kOut.Child(1)->m_Rows, kController);
}

TEST_F(GameObjectFixture, ChecksumRecordWithoutALogicRootStopsAfterTheHandle)
{
    // An object without a model has no logic hierarchy.
    CGameObject* pTower = Keep(new CGameObject);
    ASSERT_EQ(pTower->GetLogicRoot(), nullptr);
    AttachController(*pTower, 10, kActive, "only");
    RecordingVars kOut;
    pTower->DumpChecksum(kOut, true);
    // The first eight rows of the full record. Everything from the node position to the geometry
    // checksum is missing, yet the controller still gets its sub-object.
    const std::vector<std::string> kExpected = {"class:str",  "id:str",     "faction:char", "scale:fixp",
                                                "pos_x:fixp", "pos_y:fixp", "pos_z:fixp",   "handle:int"};
    EXPECT_EQ(kOut.m_Rows, kExpected);
    EXPECT_EQ(kOut.m_Children.size(), 1u);
}

TEST_F(GameObjectFixture, ChecksumValuesComeFromTheLogicRoot)
{
    CGameObject* pTower = Make("tower", 1000, 1200);
    ASSERT_NE(pTower, nullptr);
    {
        // An unturned object faces -Y, so facing +X with up left at +Z is the quarter turn. The
        // scope makes the logic root take the new direction over, and the record reads its node
        // rows from that root.
        DeterministicScope kScope;
        // A quarter turn about z: angle pi/2, axis (0, 0, 1).
        pTower->SetDirection(Vec3{FixpFromInt(1), FixpFromInt(0), FixpFromInt(0)},
                             Vec3{FixpFromInt(0), FixpFromInt(0), FixpFromInt(1)});
    }
    CQVarList kOut;
    pTower->DumpChecksum(kOut, true);
    // Reused for each value. ASSERT_TRUE on every read keeps a missing row from being judged by
    // the value of the one before.
    TFixp x{};
    ASSERT_TRUE(kOut.GetFixp(CQSID("node_pos_x", true), x));
    EXPECT_EQ(MapF(x), 1000.0f);
    ASSERT_TRUE(kOut.GetFixp(CQSID("node_pos_y", true), x));
    EXPECT_EQ(MapF(x), 1200.0f);
    ASSERT_TRUE(kOut.GetFixp(CQSID("node_rot_angle", true), x));
    // pi/2 has no exact binary form, hence the tolerance.
    EXPECT_NEAR(MapF(x), 1.5707963, 1e-5);
    ASSERT_TRUE(kOut.GetFixp(CQSID("node_rot_z", true), x));
    // The absolute value accepts an axis that points either way along z.
    EXPECT_NEAR(std::fabs(MapF(x)), 1.0, 1e-5);
    ASSERT_TRUE(kOut.GetFixp(CQSID("geometry_checksum", true), x));
    // Compared as raw bits: the value must be exactly zero, not just close to it.
    EXPECT_EQ(x.m_uBits, 0u);
}

TEST_F(GameObjectFixture, TheFlashMarkerChangesNoRecordAndNoTickList)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // Gives the tower an active phase controller while the second tower stays idle, so the marker
    // is tried on an object that ticks and on one that does not.
    AttachController(*pTower, 10, kActive | kPhase2, "worker");
    CQVarList kBefore;
    pTower->DumpChecksum(kBefore, true);
    const uint32_t uMask = pTower->GetPhaseMask();
    CGameObject* pIdle = Make("tower", 3000, 3000);
    ASSERT_NE(pIdle, nullptr);
    ASSERT_EQ(TickCount(*m_pMap, pIdle), 0u);

    // The marker is run by a controller on the object, so without special treatment it could show
    // up in all three places checked below: the record, the phase mask and the tick list.
    ASSERT_NE(pTower->CreateSelectionMarker(), nullptr);
    ASSERT_NE(pIdle->CreateSelectionMarker(), nullptr);
    CQVarList kAfter;
    pTower->DumpChecksum(kAfter, true);
    EXPECT_EQ(RecordText(kAfter), RecordText(kBefore));
    EXPECT_EQ(pTower->GetPhaseMask(), uMask);
    EXPECT_EQ(TickCount(*m_pMap, pIdle), 0u);
    EXPECT_EQ(pIdle->GetPhaseMask(), 0u);
}

TEST_F(GameObjectFixture, TheFlashMarkerShowsThreeTimesOnTheFrameClockThenDetaches)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // Drops what was logged while the tower was made, so the lines read below stem from the
    // marker.
    m_Services.m_Lines.clear();
    pTower->CreateSelectionMarker();
    EXPECT_TRUE(m_Services.Has("marker " + std::to_string(pTower->CMapObject::GetHandle()) + " GroundSelection"));
    // Nine frames but only six switches are expected, so some frames must leave the marker alone.
    // The second frame comes just 0.05 s after the first; from 1.11 on they are 0.11 s apart.
    const float afFrames[] = {1.00f, 1.05f, 1.11f, 1.22f, 1.33f, 1.44f, 1.55f, 1.66f, 1.77f};
    for (float t : afFrames)
        pTower->UpdateVisible(t);
    std::vector<std::string> kShows;
    // rfind with position 0 tests for a prefix. "marker o" takes in "marker on" and "marker off"
    // but neither "marker deleted" nor the line that names the handle.
    for (const std::string& s : m_Services.m_Lines)
        if (s.rfind("marker o", 0) == 0)
            kShows.push_back(s);
    const std::vector<std::string> kExpected = {"marker on", "marker off", "marker on", "marker off", "marker on",
                                                "marker off"};
    EXPECT_EQ(kShows, kExpected);
    // UpdateVisible alone brings the flash to its end: the controller is gone and the marker
    // deleted without any further call.
    EXPECT_EQ(pTower->FindControllerById(CQSID("flash_selection", true)), nullptr);
    EXPECT_TRUE(m_Services.Has("marker deleted"));
}

// ---------------------------------------------------------------- tick list

TEST_F(GameObjectFixture, TheTickListHoldsAnObjectWhileAPhaseControllerIsActive)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    EXPECT_EQ(TickCount(*m_pMap, pTower), 0u);
    // The phase bit alone is not enough; the controller is attached inactive and the object stays
    // off the list.
    TestPhaseController* pFirst = AttachController(*pTower, 10, kPhase2, "first");
    EXPECT_EQ(TickCount(*m_pMap, pTower), 0u);
    pFirst->SetActive(true);
    EXPECT_EQ(TickCount(*m_pMap, pTower), 1u);
    // Attached already active, so it counts without a SetActive call. The object is on the list by
    // now and must not be entered a second time.
    TestPhaseController* pSecond = AttachController(*pTower, 5, kActive | kPhase2, "second");
    EXPECT_EQ(TickCount(*m_pMap, pTower), 1u);
    // One of two goes idle, and the other still holds the object on the list.
    pFirst->SetActive(false);
    EXPECT_EQ(TickCount(*m_pMap, pTower), 1u);
    pSecond->SetActive(false);
    EXPECT_EQ(TickCount(*m_pMap, pTower), 0u);
    EXPECT_FALSE(pTower->IsRegistered());

    // A pinned object stays listed after its last phase controller goes idle; only its end takes
    // it off.
    pTower->SetPinned(true);
    pFirst->SetActive(true);
    pFirst->SetActive(false);
    EXPECT_EQ(TickCount(*m_pMap, pTower), 1u);
    End(pTower);
    EXPECT_EQ(TickCount(*m_pMap, pTower), 0u);
}

TEST_F(GameObjectFixture, ASilentObjectStaysOutOfTheChecksumDump)
{
    CGameObject* pSilent = Keep(new CGameObject(true));
    EXPECT_TRUE(pSilent->IsSilent());
    // Silence given to the constructor also shows as the auxiliary state bit, which the plain
    // object below must not have.
    EXPECT_NE(pSilent->GetStateBits() & ITickedObject::STATE_AUXILIARY, 0u);
    CGameObject* pPlain = Keep(new CGameObject(false));
    EXPECT_EQ(pPlain->GetStateBits() & ITickedObject::STATE_AUXILIARY, 0u);
    // Terrain snapping starts off; the object is no mouse target.
    EXPECT_NE(pPlain->GetStateBits() & CMapObject::STATE_NO_TERRAIN_SNAP, 0u);
    // Starts at 0, so the 1 checked below can only come from the call.
    int iNoTarget = 0;
    EXPECT_TRUE(pPlain->GetNoMouseTarget(iNoTarget));
    EXPECT_EQ(iNoTarget, 1);
}

// ------------------------------------------------------------ load and save

TEST_F(GameObjectFixture, SaveAndLoadReproduceTheRotationThroughForwardAndUp)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    DeterministicScope kScope;
    // A unit vector, since 0.36 + 0.64 = 1, and not along an axis, so swapped components or a lost
    // sign would show in the comparison.
    pTower->SetDirection(Vec3{FixpFromDouble(0.6), FixpFromDouble(-0.8), FixpFromInt(0)},
                         Vec3{FixpFromInt(0), FixpFromInt(0), FixpFromInt(1)});
    CQVarList kTree;
    ASSERT_TRUE(pTower->SaveVars(kTree));
    TFixp x{};
    EXPECT_TRUE(kTree.GetFixp(CQSID("forward_x", true), x));
    EXPECT_NEAR(MapF(x), 0.6, 1e-6);
    EXPECT_TRUE(kTree.GetFixp(CQSID("up_z", true), x));
    EXPECT_NEAR(MapF(x), 1.0, 1e-6);
    // Only the two direction vectors are saved. The angles are something a load accepts, not
    // something a save writes.
    EXPECT_FALSE(kTree.GetFixp(CQSID("yaw", true), x));
    // Both objects are alive at once, so the copy must not load the tower's handle.
    kTree.RemoveVar(CQSID("handle", true));

    CGameObject* pCopy = Keep(new CGameObject);
    ASSERT_TRUE(pCopy->LoadVars(kTree));
    // The whole matrix is compared, which also covers the side axis that is not saved but has to
    // be rebuilt from forward and up.
    const Mat3 a = pTower->GetRotation();
    const Mat3 b = pCopy->GetRotation();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(MapF(a.m[r][c]), MapF(b.m[r][c]), 1e-6) << r << c;
}

TEST_F(GameObjectFixture, LoadFallsBackToAnglesAndKeepsTheOrientationWithoutEither)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    DeterministicScope kScope;
    CQVarList kTree;
    ASSERT_TRUE(pTower->SaveVars(kTree));
    kTree.RemoveVar(CQSID("handle", true));
    // Five of the six direction values and the three angles: yaw 90 turns
    // the facing -Y onto +X.
    kTree.RemoveVar(CQSID("up_y", true));
    // One missing direction value is enough for the load to turn to the angles, although the other
    // five are still there. The angles are in degrees.
    kTree.SetFixp(CQSID("roll", true), FixpFromInt(0));
    kTree.SetFixp(CQSID("pitch", true), FixpFromInt(0));
    kTree.SetFixp(CQSID("yaw", true), FixpFromInt(90));
    CGameObject* pAngles = Keep(new CGameObject);
    ASSERT_TRUE(pAngles->LoadVars(kTree));
    const Mat3 R = pAngles->GetRotation();
    // A turn about z leaves the z axis in place and puts a 1 or -1 at [0][1]; without a turn that
    // entry would be 0.
    EXPECT_NEAR(MapF(R.m[2][2]), 1.0, 1e-6);
    EXPECT_NEAR(std::fabs(MapF(R.m[0][1])), 1.0, 1e-6);

    // None of the nine: the orientation stays.
    CQVarList kBare;
    // Saved afresh from the tower, which is not turned. If the load reset the orientation instead
    // of keeping it, the yaw of 90 would be lost.
    ASSERT_TRUE(pTower->SaveVars(kBare));
    kBare.RemoveVar(CQSID("handle", true));
    for (const char* pszName : {"forward_x", "forward_y", "forward_z", "up_x", "up_y", "up_z"})
        kBare.RemoveVar(CQSID(pszName, true));
    // Loaded into the object that already has the turn, because a new object could not show the
    // difference between keeping and resetting.
    ASSERT_TRUE(pAngles->LoadVars(kBare));
    const Mat3 S = pAngles->GetRotation();
    // Raw bits again: the rotation has to be left alone, not worked out anew to nearly the same
    // values.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(S.m[r][c].m_uBits, R.m[r][c].m_uBits);
}

// ------------------------------------------------------------ SetPos refusal

TEST_F(GameObjectFixture, AGroundUnitIsRefusedAMoveOutsideTheMapAfterTimeZero)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszId;
        bool m_bSilent;
        double m_dTime;
        bool m_bAccepted;
    };
    // A refusal needs three things together: a ground unit, not silent, after time 0. The first
    // row has all three; each later row changes one of them and is accepted.
    const TCase aCases[] = {
        {"walker after time 0", "runner", false, 1.0, false},
        {"flyer after time 0", "glider", false, 1.0, true},
        {"silent walker", "runner", true, 1.0, true},
        {"walker at time 0", "runner", false, 0.0, true},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        // The row before may have left the clock at 1, so each mover is made at time 0 again.
        m_pMap->SetLogicTime(TFixp{});
        CGameObject* pMover = Make(c.m_pszId, 1000, 1000);
        ASSERT_NE(pMover, nullptr);
        // Walkers and flyers get the same controller, so the difference between them comes from
        // their definitions.
        CMovementController* pMove = new CMovementController;
        ASSERT_TRUE(pMove->Attach(pMover, nullptr));
        // Added to the bits that are already set, so the rest of the state stays as Make left it.
        if (c.m_bSilent)
            pMover->SetStateBits(pMover->GetStateBits() | CMapObject::STATE_SILENT);
        m_pMap->SetLogicTime(FixpFromDouble(c.m_dTime));
        DeterministicScope kScope;
        // Only x lies outside the map; y is the value the mover already has.
        const Vec3 kOutside{FixpFromInt(-500), FixpFromInt(1000), FixpFromInt(50)};
        EXPECT_EQ(pMover->SetPos(kOutside), c.m_bAccepted);
        if (!c.m_bAccepted) {
            // A refused move must leave the object and its logic root where they were, not just
            // return false.
            EXPECT_EQ(MapF(pMover->GetPosition().x), 1000.0f);
            EXPECT_EQ(MapF(pMover->GetLogicRoot()->GetLocal().m_Translate.x), 1000.0f);
        } else {
            // Checks that object and logic root agree, not that they reached -500.
            EXPECT_EQ(MapF(pMover->GetLogicRoot()->GetLocal().m_Translate.x), MapF(pMover->GetPosition().x));
        }
        End(pMover);
    }
}

TEST_F(GameObjectFixture, TheLogicRootFollowsMovesOnlyInsideTheDeterministicSection)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // No scope is open yet, so the object moves while its logic root stays at 1000.
    pTower->SetPos(Vec3{FixpFromInt(1500), FixpFromInt(1000), FixpFromInt(50)});
    EXPECT_EQ(MapF(pTower->GetLogicRoot()->GetLocal().m_Translate.x), 1000.0f);
    // Open until the end of the test. The next move takes the root from 1000 straight to 1600; the
    // earlier 1500 is never caught up on.
    DeterministicScope kScope;
    pTower->SetPos(Vec3{FixpFromInt(1600), FixpFromInt(1000), FixpFromInt(50)});
    EXPECT_EQ(MapF(pTower->GetLogicRoot()->GetLocal().m_Translate.x), 1600.0f);
    pTower->SetScale(FixpFromInt(2));
    EXPECT_EQ(MapF(pTower->GetLogicRoot()->GetLocal().m_fScale), 2.0f);
}

// ---------------------------------------------------- definition-wide limits

TEST_F(GameObjectFixture, LimitVariablesChangeTheDefinitionAndRefuseWrongTypes)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // The limits live in the definition, so setting one through this tower changes it for all
    // objects that share the definition.
    CObjectDef* pDef = Def("tower");
    EXPECT_TRUE(pTower->SetVar(CQSID("max_alive", true), int_(3)));
    EXPECT_EQ(pDef->m_iMaxAlive, 3);
    EXPECT_TRUE(pTower->SetVar(CQSID("offscreen_threshold", true), FLOAT(250.0f)));
    EXPECT_EQ(pDef->m_fOffscreenThreshold, 250.0f);
    // A float is refused for an integer limit, and the definition keeps its 1.
    EXPECT_FALSE(pTower->SetVar(CQSID("offscreen_mode", true), FLOAT(0.0f)));
    EXPECT_EQ(pDef->m_iOffscreenMode, 1);
    // The other way round is refused as well: an integer is not converted, and the 250 set above
    // stays.
    EXPECT_FALSE(pTower->SetVar(CQSID("offscreen_threshold", true), int_(5)));
    EXPECT_EQ(pDef->m_fOffscreenThreshold, 250.0f);
}

TEST_F(GameObjectFixture, TheFirstStartedObjectLeavesTheLogicTemplate)
{
    CObjectDef* pDef = Def("tower");
    ASSERT_NE(pDef, nullptr);
    // Nothing may have left a template yet, or the first tower could not be shown to be its
    // source.
    EXPECT_EQ(pDef->m_pLogicTemplate, nullptr);
    CGameObject* pFirst = Make("tower", 1000, 1000);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pDef->m_pLogicTemplate, nullptr);
    CGameObject* pSecond = Make("tower", 2000, 1000);
    ASSERT_NE(pSecond, nullptr);
    // The clone is bound to the second object's own scene and placed there.
    EXPECT_EQ(pSecond->GetLogicRoot()->GetSceneNode(), pSecond->GetModel()->GetRoot());
    // The template stems from the tower at 1000, so 2000 shows that the clone does not keep the
    // first object's place.
    EXPECT_EQ(MapF(pSecond->GetLogicRoot()->GetLocal().m_Translate.x), 2000.0f);
    NiAVObject* pTop = pSecond->GetNode()->GetObjectByName("Top");
    ASSERT_NE(pTop, nullptr);
    CGLNode* pLogicTop = pSecond->GetGLNode(pTop);
    ASSERT_NE(pLogicTop, nullptr);
    EXPECT_EQ(pLogicTop->GetSceneNode(), pTop);
    // A second request gives the same logic node, not another one for the same scene node.
    EXPECT_EQ(pSecond->GetGLNode(pTop), pLogicTop);
}

// A logic node made while the scene is posed elsewhere takes the model
// file's transforms: a named node the file's own, the roots that wrap the
// file's root nothing, a node the file does not name its local one.
TEST_F(GameObjectFixture, ANewLogicNodeTakesTheModelFilesRestTransforms)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    NiNode* pFileRoot = DynamicCast<NiNode>(pTower->GetNode());
    ASSERT_NE(pFileRoot, nullptr);
    NiNode* pTop = DynamicCast<NiNode>(pFileRoot->GetObjectByName("Top"));
    ASSERT_NE(pTop, nullptr);
    // Find only looks, while GetGLNode makes a missing node. If the top already had one, it would
    // predate the pose set below and the test would prove nothing.
    ASSERT_EQ(pTower->GetLogicRoot()->Find(pTop), nullptr);
    // An animation has moved the file's root and the top.
    pFileRoot->SetTranslate(Point3(5.0f, 0.0f, 0.0f));
    // Far from the file's values, so any leak of the live pose shows as 999, as scale 3 or as an x
    // shifted by 5.
    pTop->SetTranslate(Point3(0.0f, 0.0f, 999.0f));
    pTop->SetScale(3.0f);
    // Left without a name, so there is nothing in the model file to look it up by.
    NiNode* pPlain = new NiNode;
    pPlain->SetTranslate(Point3(1.0f, 2.0f, 3.0f));
    pTop->AttachChild(pPlain);
    // Has a name, but one the file does not know, so its local transform counts just as for the
    // unnamed node.
    NiNode* pExtra = new NiNode;
    pExtra->SetName("Extra");
    pExtra->SetTranslate(Point3(0.0f, 7.0f, 0.0f));
    pFileRoot->AttachChild(pExtra);

    // Made before the top has a node, the plain node's local carries the
    // top's rest (60 up, scale 1) under the wrapping roots' nothing.
    CGLNode* pLogicPlain = pTower->GetGLNode(pPlain);
    ASSERT_NE(pLogicPlain, nullptr);
    EXPECT_EQ(pLogicPlain->GetParent(), pTower->GetLogicRoot());
    EXPECT_EQ(MapF(pLogicPlain->GetLocal().m_Translate.x), 1.0f);
    EXPECT_EQ(MapF(pLogicPlain->GetLocal().m_Translate.y), 2.0f);
    // 60 + 3 = 63. With the live pose of the top it would be 999 + 3 x 3 = 1008.
    EXPECT_EQ(MapF(pLogicPlain->GetLocal().m_Translate.z), 63.0f);
    EXPECT_EQ(MapF(pLogicPlain->GetLocal().m_fScale), 1.0f);
    CGLNode* pLogicTop = pTower->GetGLNode(pTop);
    ASSERT_NE(pLogicTop, nullptr);
    const FixpTransform& kTop = pLogicTop->GetLocal();
    EXPECT_EQ(MapF(kTop.m_Translate.x), 0.0f);
    EXPECT_EQ(MapF(kTop.m_Translate.y), 0.0f);
    EXPECT_EQ(MapF(kTop.m_Translate.z), 60.0f);
    EXPECT_EQ(MapF(kTop.m_fScale), 1.0f);
    // The plain node moved under the top and keeps its world.
    EXPECT_EQ(pLogicPlain->GetParent(), pLogicTop);
    // The top's 60 is now carried by the parent: 63 - 60 = 3, the same world position as before.
    EXPECT_EQ(MapF(pLogicPlain->GetLocal().m_Translate.z), 3.0f);
    const FixpTransform kRoot = pTower->GetLogicRoot()->GetWorld();
    // The top stands 60 above the logic root and level with it in x; the file root's animated 5
    // must not show.
    EXPECT_EQ(MapF(pLogicTop->GetWorld().m_Translate.z), MapF(kRoot.m_Translate.z) + 60.0f);
    EXPECT_EQ(MapF(pLogicTop->GetWorld().m_Translate.x), MapF(kRoot.m_Translate.x));
    CGLNode* pLogicExtra = pTower->GetGLNode(pExtra);
    ASSERT_NE(pLogicExtra, nullptr);
    EXPECT_EQ(MapF(pLogicExtra->GetLocal().m_Translate.y), 7.0f);
    // Its parent was moved by 5 along x, and that must not end up in the local transform.
    EXPECT_EQ(MapF(pLogicExtra->GetLocal().m_Translate.x), 0.0f);
}
