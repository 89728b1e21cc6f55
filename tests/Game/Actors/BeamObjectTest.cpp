// The point-to-point object: its attach nodes follow the two ends, turned
// so the model's y axis runs along the beam, the texture repeats along its
// length, it ends at its life time, and a source whose model is replaced
// gets its attachment made again.
#include <cfloat>
#include <numbers>

#include "Src/Common/Animation/CAttachment.h"
#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
// Checks point-to-point beams on a real map through small data objects: TestBeam, TestBeamAlongV,
// TestBeamUntiled and the node-less TestBeamBare. A test makes a beam, sets its ends or its life
// time, runs one update by hand and reads back node transforms, the texture transform or the
// attachment on the source. UpdateBeam places and turns the nodes and remakes the attachment,
// while UpdatePhase2 decides whether the life time is over. The times passed by hand go with the
// fixture's clock, which SetTime moves, so the clock is set before a call that records the time.
class BeamObjectTest : public AmbientFixture
{
protected:
    CP2PGameObject* Beam(const char* pszId)
    {
        // Uses EXPECT, since a helper that returns a value cannot use ASSERT. The caller gets the
        // null pointer and has to ASSERT on it before using the beam.
        CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(MakeObject(pszId, 1000, 1000));
        EXPECT_NE(pBeam, nullptr) << pszId;
        return pBeam;
    }
    static void ExpectPoint(const Point3& kGot, const Point3& kWant, const char* pszWhat)
    {
        EXPECT_NEAR(kGot.x, kWant.x, 1e-3) << pszWhat;
        EXPECT_NEAR(kGot.y, kWant.y, 1e-3) << pszWhat;
        EXPECT_NEAR(kGot.z, kWant.z, 1e-3) << pszWhat;
    }
    static void ExpectRotation(const Matrix3& kGot, const float (&afWant)[3][3], const char* pszWhat)
    {
        // Entries are compared as row r, column c, so the tables in the cases are written row by
        // row. The name of the failing entry is printed with its two indices.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(kGot.GetEntry(r, c), afWant[r][c], 1e-5) << pszWhat << " entry " << r << c;
    }
};
}  // namespace

TEST_F(BeamObjectTest, AModelWithoutAttachNodesDoesNotStart)
{
    // The object is still made and returned when its model lacks the nodes. What shows the failed
    // start is that it is not registered and has no start node.
    CP2PGameObject* pBeam = Beam("TestBeamBare");
    ASSERT_NE(pBeam, nullptr);
    EXPECT_FALSE(pBeam->IsRegistered());
    EXPECT_EQ(pBeam->GetStartAttachNode(), nullptr);

    // The same calls on a complete model are the counter-check: without it the first half would
    // also pass if no beam ever registered.
    CP2PGameObject* pGood = Beam("TestBeam");
    ASSERT_NE(pGood, nullptr);
    EXPECT_TRUE(pGood->IsSilent());
    EXPECT_TRUE(pGood->IsRegistered());
    ASSERT_NE(pGood->GetStartAttachNode(), nullptr);
    ASSERT_NE(pGood->GetEndAttachNode(), nullptr);
    EXPECT_TRUE(pGood->GetModel()->m_uFlags & TModelData::FLAG_NO_CACHE) << "tiled: its model is its own";
}

TEST_F(BeamObjectTest, TheAttachNodesFollowTheEndsAndTurnAlongTheBeam)
{
    // Hand-worked with the camera at the origin: d = +x, u = unit(z x d) =
    // +y, w = unit(d x u) = +z, B has the columns (-u, d, w); the view
    // normal is +z, so the turn is a quarter about +x and R B has the rows
    // (0,1,0), (0,0,1), (1,0,0): the model's y axis runs along +x.
    struct Case
    {
        // Each case gives the two ends and the rotation expected at both nodes, since the start
        // and the end node are turned alike.
        const char* m_pszWhat;
        Point3 m_kStart, m_kEnd;
        bool m_bTurned;
        float m_afRotation[3][3];
    } aCases[] = {
        {"vertical: placed, not turned", {900, 1100, 0}, {900, 1100, 300}, false, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"along +x", {1000, 1000, 0}, {1250, 1000, 0}, true, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    };
    // Reading the +x case: the middle column of the expected matrix is (1,0,0), so the model's y
    // axis (0,1,0) is carried to +x. In the vertical case d is parallel to z, z x d is zero and
    // gives no direction to turn by, so the identity is expected.
    for (const Case& c : aCases) {
        CP2PGameObject* pBeam = Beam("TestBeamUntiled");
        ASSERT_NE(pBeam, nullptr);
        pBeam->SetEndPoints(c.m_kStart, c.m_kEnd);
        pBeam->UpdateBeam(1.0f);
        NiAVObject* pStart = pBeam->GetStartAttachNode();
        NiAVObject* pEnd = pBeam->GetEndAttachNode();
        ASSERT_TRUE(pStart && pEnd);
        // World positions are compared, so the nodes must land on the ends wherever the beam
        // object itself stands; it was made at 1000, 1000.
        ExpectPoint(pStart->GetWorldTranslate(), c.m_kStart, c.m_pszWhat);
        ExpectPoint(pEnd->GetWorldTranslate(), c.m_kEnd, c.m_pszWhat);
        ExpectRotation(pStart->GetWorldRotate(), c.m_afRotation, c.m_pszWhat);
        ExpectRotation(pEnd->GetWorldRotate(), c.m_afRotation, c.m_pszWhat);
        // An identity world rotation could also come from a parent and a local turn cancelling
        // out. Checking the local rotation as well shows that the node itself was left alone.
        if (!c.m_bTurned) {
            ExpectRotation(pStart->GetRotate(), c.m_afRotation, "the local rotation is left as loaded");
            ExpectRotation(pEnd->GetRotate(), c.m_afRotation, "the local rotation is left as loaded");
        }
    }
}

TEST_F(BeamObjectTest, TheLifeTimeEndsTheBeamOnTheFirstPassAfterIt)
{
    CP2PGameObject* pBeam = Beam("TestBeamUntiled");
    ASSERT_NE(pBeam, nullptr);
    SetTime(1.0);
    // FLT_MAX stands for no end. It must be stored as it is: adding the current time of 1.0 and
    // converting to the map's time type would not give a usable end.
    pBeam->SetLifeTime(FLT_MAX);
    EXPECT_EQ(pBeam->GetEndTime(), FLT_MAX);
    EXPECT_NE(pBeam->UpdatePhase2(Fx(30000.0)), 4) << "the largest float never ends it";
    // Set at time 1.0, a life time of 2 gives the end time 3.0. The return value 4 is the sign
    // that the beam is over: 2.5 and 3.0 do not give it, 3.125 does.
    pBeam->SetLifeTime(2.0f);
    EXPECT_NE(pBeam->UpdatePhase2(Fx(2.5)), 4);
    EXPECT_NE(pBeam->UpdatePhase2(Fx(3.0)), 4) << "ends only once the end time has passed";
    EXPECT_EQ(pBeam->UpdatePhase2(Fx(3.125)), 4);
}

TEST_F(BeamObjectTest, TheTextureRepeatsAlongTheLength)
{
    // The scale is the number of tiles along the beam and the frequency is its inverse. For
    // TestBeam 250 long, 2.5 tiles give 1 / 2.5 = 0.4; for TestBeamAlongV, 5 tiles on the other
    // axis give 1 / 5 = 0.2. The untiled beam keeps 1 for all three.
    struct Case
    {
        const char* m_pszId;
        float m_fLength;
        bool m_bTiled;
        float m_fScaleU, m_fScaleV, m_fFrequency;
    } aCases[] = {
        {"TestBeam", 250, true, 2.5f, 1.0f, 0.4f},
        {"TestBeamAlongV", 250, true, 1.0f, 5.0f, 0.2f},
        {"TestBeamUntiled", 250, false, 1.0f, 1.0f, 1.0f},
        // Ends at one point: no tiles, and the frequency is not made infinite.
        {"TestBeam", 0, true, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : aCases) {
        CP2PGameObject* pBeam = Beam(c.m_pszId);
        ASSERT_NE(pBeam, nullptr);
        // The factors 0.6 and 0.8 form a 3-4-5 triangle, so the distance is exactly the case's
        // length: 250 gives offsets of 150 and 200. The beam runs askew, so a length taken from
        // one axis alone would fail.
        pBeam->SetEndPointsF(1000, 1000, 0, 1000 + c.m_fLength * 0.6f, 1000 + c.m_fLength * 0.8f, 0);
        pBeam->UpdateBeam(1.0f);
        // The beam holds a texturing property only when it tiles. The values below are therefore
        // read from the shape, which also shows that an untiled beam's texture is unchanged.
        EXPECT_EQ(pBeam->GetTexturing() != nullptr, c.m_bTiled) << c.m_pszId;
        // The shape's own property, held or not.
        NiNode* pRoot = pBeam->GetModel()->GetRoot();
        auto* pTexturing = static_cast<NiTexturingProperty*>(
            pRoot->GetObjectByName("Beam")->GetPropertyByType(NiProperty::TEXTURING));
        ASSERT_NE(pTexturing, nullptr);
        ASSERT_NE(pTexturing->GetBaseMap(), nullptr);
        TextureTransform* pTransform = pTexturing->GetBaseMap()->GetTextureTransform();
        ASSERT_NE(pTransform, nullptr);
        EXPECT_NEAR(pTransform->GetScale().x, c.m_fScaleU, 1e-5) << c.m_pszId << " " << c.m_fLength;
        EXPECT_NEAR(pTransform->GetScale().y, c.m_fScaleV, 1e-5) << c.m_pszId << " " << c.m_fLength;
        ASSERT_NE(pTexturing->GetControllers(), nullptr);
        EXPECT_NEAR(pTexturing->GetControllers()->GetFrequency(), c.m_fFrequency, 1e-6)
            << c.m_pszId << " " << c.m_fLength;
    }
}

TEST_F(BeamObjectTest, AReplacedSourceModelGetsItsAttachmentAgain)
{
    CGameObject* pTree = MakeObject("TestTree", 500, 500);
    ASSERT_NE(pTree, nullptr);
    CP2PGameObject* pBeam = Beam("TestBeam");
    ASSERT_NE(pBeam, nullptr);
    // The end point is set before SetEnds, which is given 0 as destination. The start is then
    // taken from the source's node, while this end point has to survive.
    pBeam->SetEndPoints(Point3(0, 0, 0), Point3(2000, 2000, 50));
    SetTime(1.0);
    pBeam->SetEnds(pTree->GetHandle(), 0, "Scene Root", "");

    // Looks the attachment up afresh on each call, because the model change replaces it. Null
    // means that there is no controller or not exactly one attachment, so a leftover beside the
    // new one would fail too.
    auto Attached = [&]() -> CAttachment* {
        auto* pAttachments = static_cast<CAttachmentsController*>(pTree->GetAttachments(false));
        if (!pAttachments || pAttachments->GetAttachments().size() != 1)
            return nullptr;
        return pAttachments->GetAttachments().front();
    };
    CAttachment* pFirst = Attached();
    ASSERT_NE(pFirst, nullptr) << "one attachment on the source";
    EXPECT_EQ(pFirst->m_xCreationTime, Fx(1.0));
    int iNoOrientation = 0;
    ASSERT_NE(pFirst->GetInstanceVars(), nullptr);
    EXPECT_TRUE(pFirst->GetInstanceVars()->GetInt(CQSID("no_orientation", true), iNoOrientation));
    EXPECT_EQ(iNoOrientation, 1);
    NiAVObject* pTreeRoot = pTree->GetModel()->GetRoot();
    ExpectPoint(pBeam->GetStartPoint(), pTreeRoot->GetWorldTranslate(), "starts at the source's node");
    ExpectPoint(pBeam->GetEndPoint(), Point3(2000, 2000, 50), "no destination: the end as set");

    // The clock moves on before the update, so an attachment made needlessly here would carry the
    // time 5.0 and be a second or a different one.
    SetTime(5.0);
    pBeam->UpdateBeam(5.0f);
    ASSERT_EQ(Attached(), pFirst) << "the same model keeps its attachment";

    ASSERT_TRUE(pTree->SetVar(CQSID("model", true), str(CQString("data/models/test/torch.nif"))));
    ASSERT_TRUE(pTree->GetModelName().Equals("data/models/test/torch.nif"));
    pBeam->UpdateBeam(5.0f);
    CAttachment* pAgain = Attached();
    ASSERT_NE(pAgain, nullptr);
    // The creation time tells the new attachment from the old. The pointers are not compared,
    // since a new object may be given the address of a freed one.
    EXPECT_EQ(pAgain->m_xCreationTime, Fx(5.0)) << "made again for the new model";

    pBeam->Done();
    EXPECT_EQ(Attached(), nullptr) << "done, the beam takes its attachment away";
}

TEST_F(BeamObjectTest, TheNoisePhaseIsTheApplicationsDrawNotTheMaps)
{
    CQRandom* pApplication = m_pMap->GetRuntimeRandom();
    CQMTRandom* pLockstep = m_pMap->GetRandom();
    ASSERT_TRUE(pApplication && pLockstep);
    const CQMTRandom kLockstepCopy = *pLockstep;
    // The application's generator keeps one state for the process: the
    // expected draws are taken after the same seed again.
    pApplication->Seed(4242);
    // Made with new rather than through the map, so the constructor's draw is the only one between
    // the seed and the next Next().
    CP2PGameObject* pBeam = new CP2PGameObject;
    pBeam->AddRef();
    // The second value after the seed if the constructor drew once. The same seed is then
    // replayed: RandomFloat takes the first value and Next() the second, and both must match.
    const uint32_t uAfterBeam = pApplication->Next();
    pApplication->Seed(4242);
    const float fPhase = RandomFloat(*pApplication, 0.0f, 2.0f * std::numbers::pi_v<float>);
    const uint32_t uSecond = pApplication->Next();
    EXPECT_EQ(pBeam->GetNoisePhase(), fPhase);
    EXPECT_GE(fPhase, 0.0f);
    EXPECT_LT(fPhase, 2.0f * std::numbers::pi_v<float>);
    EXPECT_EQ(uAfterBeam, uSecond) << "one draw of the application's generator";
    // The copy was taken before the beam was made. Equal next values show that the constructor
    // drew nothing from the map's generator, whose sequence has to stay in step.
    CQMTRandom kCopy = kLockstepCopy;
    EXPECT_EQ(pLockstep->Next(), kCopy.Next()) << "the map's generator is untouched";
    pBeam->Release();
}
