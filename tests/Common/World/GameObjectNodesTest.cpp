/*
 * Checks how scene nodes outlive the game object that held them: a node passes to a CNodeObject
 * that keeps its place in the world, and a duration controller on that object decides when it
 * ends. The later cases ask a tower for reference points while a recording RefPoints is current,
 * so a test can dictate the answer and read back the request. New node objects are found again
 * through their scene node, which is why tests hold the nodes in RefPtrs before ending a tower.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Src/Common/Controllers/AnimDurationController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/GameObjNode.h"
#include "Src/Common/World/NodeObject.h"
#include "Src/Common/World/RefPoints.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/shell/audio/NiAudioSource.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
// A source that reports itself playing without a sound system.
class PlayingSource : public NiAudioSource
{
public:
    // The lingering-sound test pairs this with a plain NiAudioSource, so one run covers a source
    // that gets a node object and one that does not.
    int32_t GetStatus() const override { return STATUS_PLAYING; }
};

// A quarter turn about z: x goes to y.
Matrix3 QuarterTurn()
{
    // Row times column gives (10, 0, 0) -> (0, 10, 0). Only the upper-left four entries differ
    // from the identity, and all of them are exactly 0, 1 or -1, so products with whole numbers
    // stay exact and the tests can compare with EXPECT_EQ.
    Matrix3 m;
    m.MakeIdentity();
    m.SetEntry(0, 0, 0.0f);
    m.SetEntry(0, 1, -1.0f);
    m.SetEntry(1, 0, 1.0f);
    m.SetEntry(1, 1, 0.0f);
    return m;
}

// Null can mean two things here: no world object owns the node, or its owner is of another class.
// A stopped sound still hanging under a living tower is looked up this way and gives null.
CNodeObject* NodeObjectOf(NiAVObject* pNode)
{
    return CNodeObject::DynamicCast(FindWorldObjectForNode(pNode, false));
}

// A null object passes through as null, so a caller needs no check of its own before asserting on
// the result.
CAnimDurationController* DurationOf(CWorldObject* pObject)
{
    return pObject ? dynamic_cast<CAnimDurationController*>(
                         pObject->FindController(&CAnimDurationController::s_ClassRecord))
                   : nullptr;
}

// What a reference-point request handed over.
struct TRefCall
{
    // One of "any", "for", "nearest" or "release". The pointers below serve for identity checks
    // only; the record owns nothing.
    std::string m_strKind;
    CGameObject* m_pObject = nullptr;
    // Null for a release, which names no requester.
    CWorldObject* m_pRequester = nullptr;
    CWorldObject::CController* m_pKey = nullptr;
    std::string m_strSet;
    // Filled by a nearest request; the other kinds record a zero point.
    Vec3 m_kPoint{};
    // The index given back by a release. Acquisitions record 0, because their index is the return
    // value.
    int m_iIndex = 0;
};

// Answers every acquisition with the index and node the test sets.
class RecordingRefPoints : public RefPoints
{
public:
    // The requester arrives as a pointer here and as a reference in the other two acquisitions;
    // those pass its address on, so one Answer serves all three.
    int AcquireAny(NiAVObject*& rpNode, CGameObject& kObject, CWorldObject* pRequester, CController* pKey,
                   const CQSID& sidSet) override
    {
        return Answer(rpNode, "any", kObject, pRequester, pKey, sidSet, Vec3{});
    }
    int AcquireFor(NiAVObject*& rpNode, CGameObject& kObject, CWorldObject& kRequester, CController* pKey,
                   const CQSID& sidSet) override
    {
        return Answer(rpNode, "for", kObject, &kRequester, pKey, sidSet, Vec3{});
    }
    int AcquireNearest(NiAVObject*& rpNode, CGameObject& kObject, const Vec3& kPoint, CWorldObject& kRequester,
                       CController* pKey, const CQSID& sidSet) override
    {
        return Answer(rpNode, "nearest", kObject, &kRequester, pKey, sidSet, kPoint);
    }
    // Only records: m_iAnswer and m_pAnswer play no part. The initialiser is positional and has to
    // follow the field order of TRefCall.
    void Release(int iIndex, CGameObject& kObject, CController* pKey, const CQSID& sidSet) override
    {
        m_Calls.push_back(TRefCall{"release", &kObject, nullptr, pKey, sidSet.GetText().GetText(), Vec3{}, iIndex});
    }

    // Zero stands for "no point": Answer then leaves the caller's node pointer as it was.
    int m_iAnswer = 0;
    // Not owned; the test has to keep the node alive while requests are made.
    NiAVObject* m_pAnswer = nullptr;
    // In call order, growing until the test clears it.
    std::vector<TRefCall> m_Calls;

private:
    int Answer(NiAVObject*& rpNode, const char* pszKind, CGameObject& kObject, CWorldObject* pRequester,
               CController* pKey, const CQSID& sidSet, const Vec3& kPoint)
    {
        // Recorded before the answer is chosen, so a request that is answered with 0 still shows
        // up.
        m_Calls.push_back(TRefCall{pszKind, &kObject, pRequester, pKey, sidSet.GetText().GetText(), kPoint, 0});
        if (m_iAnswer)
            rpNode = m_pAnswer;
        return m_iAnswer;
    }
};

// Makes the recorder the current RefPoints for the length of each test. The recorder is a member
// and dies with the fixture, so it must not stay current beyond TearDown.
class GameObjectNodesFixture : public GameObjectFixture
{
protected:
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        RefPoints::SetCurrent(&m_RefPoints);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the recorder is withdrawn before the base fixture
        // takes its world apart.
        RefPoints::SetCurrent(nullptr);
        GameObjectFixture::TearDown();
    }
    // The fixture ends the node object that holds the node.
    CNodeObject* KeepNodeObject(NiAVObject* pNode)
    {
        // The result may be null, and callers assert on it afterwards. Where two node objects are
        // expected, both are kept before either is asserted, so one failed assertion does not
        // leave the other unkept.
        CNodeObject* pObject = NodeObjectOf(pNode);
        Keep(pObject);
        return pObject;
    }

    RecordingRefPoints m_RefPoints;
};
}  // namespace

// ---------------------------------------------------------------- ProcessNode

TEST_F(GameObjectNodesFixture, ANodeLivesOnWhereItsWorldTransformPutsIt)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // The start time of each duration controller is compared with this value below.
    m_pMap->SetLogicTime(MapX(7.5f));
    struct TCase
    {
        const char* m_pszName;
        int m_iKind;        // 0 plain node, 1 world-space particles, 2 local-space particles
        float m_fParentScale;
        Point3 m_kExpected;
        float m_fScale;     // the node's local scale afterwards
    };
    // The parent stands at (1000, 2000, 60), a quarter turn about z. Its
    // child sits at (10, 0, 0) with scale 1.5 when the parent's world data
    // is worked out, and is moved to (50, 0, 0) afterwards.
    const TCase aCases[] = {
        // Stored world: 2000 + 2 x 10.
        {"plain node, stored world", 0, 2.0f, Point3(1000.0f, 2020.0f, 60.0f), 3.0f},
        // Parent's world with the moved local: 2000 + 2 x 50.
        {"world-space particles, composed", 1, 2.0f, Point3(1000.0f, 2100.0f, 60.0f), 3.0f},
        // A mirrored parent: 2000 - 2 x 50, scale |-2 x 1.5|.
        {"world-space particles, negative scale", 1, -2.0f, Point3(1000.0f, 1900.0f, 60.0f), 3.0f},
        {"local-space particles, stored world", 2, 2.0f, Point3(1000.0f, 2020.0f, 60.0f), 3.0f},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        // A fresh hierarchy for each row, since ProcessNode takes the node away from its parent.
        RefPtr<NiNode> spParent = new NiNode;
        spParent->SetTranslate(Point3(1000.0f, 2000.0f, 60.0f));
        spParent->SetRotate(QuarterTurn());
        spParent->SetScale(c.m_fParentScale);
        RefPtr<NiAVObject> spNode;
        // Made for every row but attached only to the plain node, so they are checked only for
        // kind 0.
        RefPtr<NiTriShape> spShape = new NiTriShape;
        RefPtr<NiPointLight> spLight = new NiPointLight;
        if (c.m_iKind == 0) {
            NiNode* pPlain = new NiNode;
            pPlain->AttachChild(spShape);
            pPlain->AttachChild(spLight);
            spNode = pPlain;
        } else {
            NiParticleSystem* pSystem = new NiParticleSystem;
            pSystem->SetWorldSpace(c.m_iKind == 1);
            spNode = pSystem;
        }
        spNode->SetTranslate(Point3(10.0f, 0.0f, 0.0f));
        spNode->SetScale(1.5f);
        spParent->AttachChild(spNode);
        // Works out the world data while the child is at 10. No update follows the move to 50,
        // which keeps the stored world and the local transform apart; with another update here
        // both ways of placing the node would agree and the rows would prove nothing.
        spParent->UpdateDownward(0.0f, false);
        spNode->SetTranslate(Point3(50.0f, 0.0f, 0.0f));

        CNodeObject* pMade = CNodeObject::DynamicCast(pTower->ProcessNode(spNode));
        ASSERT_NE(pMade, nullptr);
        Keep(pMade);
        EXPECT_TRUE(pMade->IsSilent());
        // The position is held as TFixp and converted back for each check. The expected values are
        // whole numbers, so exact comparison is right.
        const Vec3& kPos = pMade->GetPosition();
        EXPECT_EQ(MapF(kPos.x), c.m_kExpected.x);
        EXPECT_EQ(MapF(kPos.y), c.m_kExpected.y);
        EXPECT_EQ(MapF(kPos.z), c.m_kExpected.z);
        // The node keeps the world rotation and scale at the object's origin.
        EXPECT_EQ(spNode->GetParent(), pMade->GetNode());
        // The object's own node carries the position now. A leftover local translation of 50 would
        // be added on top of it.
        EXPECT_EQ(spNode->GetTranslate(), Point3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(spNode->GetScale(), c.m_fScale);
        // The child was given no rotation of its own, so what it keeps is the parent's quarter
        // turn alone.
        const Matrix3 kTurn = QuarterTurn();
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(spNode->GetRotate().GetEntry(r, k), kTurn.GetEntry(r, k));
        // World-space particles keep an identity world of their own.
        if (c.m_iKind != 1) {
            EXPECT_EQ(spNode->GetWorldTranslate(), c.m_kExpected);
        }
        EXPECT_EQ(FindWorldObjectForNode(spNode, false), pMade);
        // The duration controller runs from the logic time; geometry is
        // hidden and lights are off, particles stay.
        CAnimDurationController* pDuration = DurationOf(pMade);
        ASSERT_NE(pDuration, nullptr);
        EXPECT_TRUE(pDuration->IsActive());
        EXPECT_EQ(pDuration->GetStartTime(), 7.5f);
        if (c.m_iKind == 0) {
            EXPECT_TRUE(spShape->GetAppCulled());
            EXPECT_EQ(spLight->GetDimmer(), 0.0f);
        } else {
            EXPECT_FALSE(spNode->GetAppCulled());
        }
    }
}

TEST_F(GameObjectNodesFixture, TheModelRootGivesItsShadowlessNodeAndItsOwnRoot)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // Both nodes are fetched before ProcessNode, because afterwards the tower answers null for its
    // node.
    RefPtr<NiAVObject> spModel = pTower->GetNode();
    RefPtr<NiAVObject> spSecondary = pTower->GetSecondaryNode();
    ASSERT_NE(spModel, nullptr);
    ASSERT_NE(spSecondary, nullptr);
    // One call yields two node objects, but the return value can name only one; the other has to
    // be found through its scene node.
    CQObject* pMade = pTower->ProcessNode(pTower->GetModel()->GetRoot());
    CNodeObject* pMain = KeepNodeObject(spModel);
    CNodeObject* pAux = KeepNodeObject(spSecondary);
    ASSERT_NE(pMain, nullptr);
    ASSERT_NE(pAux, nullptr);
    EXPECT_NE(pMain, pAux);
    // The model's own root is what the call answers.
    EXPECT_EQ(pMade, pMain);
    EXPECT_EQ(spModel->GetParent(), pMain->GetNode());
    EXPECT_EQ(pTower->GetNode(), nullptr);
    // A node object makes no node objects of its nodes.
    EXPECT_EQ(pMain->ProcessNode(spModel), nullptr);
    // The refused call must also leave the ownership as it was.
    EXPECT_EQ(NodeObjectOf(spModel), pMain);
}

TEST_F(GameObjectNodesFixture, OnlyAModelWithParticlesLeavesItsNodesBehindWhenItEnds)
{
    CGameObject* pPlain = Make("tower", 1000, 1000);
    CGameObject* pSparks = Make("tower", 2000, 1000);
    ASSERT_NE(pPlain, nullptr);
    ASSERT_NE(pSparks, nullptr);
    m_pMap->SetLogicTime(MapX(3.0f));
    RefPtr<NiAVObject> spPlainModel = pPlain->GetNode();
    // Ended without the particle flag, the tower leaves no node object behind for its model.
    End(pPlain);
    EXPECT_EQ(NodeObjectOf(spPlainModel), nullptr);

    // A particle system with an emitter under the second model's root.
    RefPtr<NiParticleSystem> spSystem = new NiParticleSystem;
    RefPtr<NiPSysEmitterCtlr> spEmitter = new NiPSysEmitterCtlr;
    spEmitter->SetTarget(spSystem);
    // The emitter has to be active at this point, or finding it inactive after the end would prove
    // nothing.
    ASSERT_TRUE(spEmitter->GetActive());
    static_cast<NiNode*>(pSparks->GetNode())->AttachChild(spSystem);
    // Both towers come from the same definition; the particle system and this flag are what set
    // the second one apart.
    pSparks->GetModel()->m_uFlags |= TModelData::FLAG_PARTICLES;
    // The references keep the nodes alive past End, so their new owners can be looked up.
    RefPtr<NiAVObject> spModel = pSparks->GetNode();
    RefPtr<NiAVObject> spSecondary = pSparks->GetSecondaryNode();
    End(pSparks);
    CNodeObject* pMain = KeepNodeObject(spModel);
    CNodeObject* pAux = KeepNodeObject(spSecondary);
    ASSERT_NE(pMain, nullptr);
    ASSERT_NE(pAux, nullptr);
    // The particles' flag went with the nodes: the controller waits for the
    // particles, and no new ones are born.
    EXPECT_TRUE(pMain->GetModel()->m_uFlags & TModelData::FLAG_PARTICLES);
    CAnimDurationController* pDuration = DurationOf(pMain);
    ASSERT_NE(pDuration, nullptr);
    EXPECT_TRUE(pDuration->WaitsForParticles());
    EXPECT_FALSE(spEmitter->GetActive());
    // The start is the logic time at which the tower ended, 3.0, with no delay added, unlike the
    // 15 seconds a playing sound gets.
    EXPECT_EQ(pDuration->GetStartTime(), 3.0f);
}

// Node objects still waiting for their particles when the map closes end
// with it; their nodes then belong to no object.
TEST_F(GameObjectNodesFixture, NodeObjectsWaitingForTheirParticlesEndWithTheMap)
{
    CGameObject* pSparks = Make("tower", 2000, 1000);
    ASSERT_NE(pSparks, nullptr);
    RefPtr<NiParticleSystem> spSystem = new NiParticleSystem;
    static_cast<NiNode*>(pSparks->GetNode())->AttachChild(spSystem);
    pSparks->GetModel()->m_uFlags |= TModelData::FLAG_PARTICLES;
    RefPtr<NiAVObject> spModel = pSparks->GetNode();
    RefPtr<NiAVObject> spSecondary = pSparks->GetSecondaryNode();
    End(pSparks);
    // No Keep here: the map is what has to end these objects. Having a parent now is the
    // precondition for the null parents checked after the map is gone.
    for (NiAVObject* pNode : {spModel.Get(), spSecondary.Get()}) {
        CNodeObject* pLeft = NodeObjectOf(pNode);
        ASSERT_NE(pLeft, nullptr);
        ASSERT_NE(pNode->GetParent(), nullptr);
    }
    // m_pMap is cleared before the map is freed, so the fixture is left without a pointer to a
    // freed map.
    CMap* pMap = m_pMap;
    m_pMap = nullptr;
    FreeMap(pMap);
    EXPECT_EQ(spModel->GetParent(), nullptr);
    EXPECT_EQ(spSecondary->GetParent(), nullptr);
    // Only the link to the node object is cut; the hierarchy below the model node stays whole.
    EXPECT_EQ(spSystem->GetParent(), spModel.Get());
}

// ---------------------------------------------------------- lingering sounds

TEST_F(GameObjectNodesFixture, PlayingSoundsLingerFifteenSecondsAfterTheModelGoes)
{
    // The same outcome is expected from two ways of losing a model: setting the model data anew on
    // a living tower, and ending the tower.
    for (int iTrigger = 0; iTrigger < 2; ++iTrigger) {
        SCOPED_TRACE(iTrigger == 0 ? "SetModelData" : "Done");
        CGameObject* pTower = Make("tower", 1000, 1000);
        ASSERT_NE(pTower, nullptr);
        m_pMap->SetLogicTime(MapX(10.0f));
        CGameObjNode* pNode = pTower->GetGameObjNode();
        RefPtr<NiAudioSource> spPlaying = new PlayingSource;
        RefPtr<NiAudioSource> spStopped = new NiAudioSource;
        pNode->AttachChild(spPlaying);
        pNode->AttachChild(spStopped);
        pNode->SetTranslate(Point3(1000.0f, 1000.0f, 75.0f));
        // The node is moved after the sources were attached, so the world data is refreshed before
        // the model goes. The 1000 and 75 expected of the sound's object are this translation.
        pNode->UpdateWorldData();
        // Both sources must be registered first; otherwise the missing node object of the stopped
        // one would say nothing.
        ASSERT_EQ(pNode->GetAudioSources().size(), 2u);
        // The tower is handed the model data it already has, and that too lets the playing sound
        // go.
        if (iTrigger == 0)
            ASSERT_TRUE(pTower->SetModelData(pTower->GetModel()));
        else
            End(pTower);
        CNodeObject* pSound = KeepNodeObject(spPlaying);
        ASSERT_NE(pSound, nullptr);
        EXPECT_EQ(MapF(pSound->GetPosition().x), 1000.0f);
        EXPECT_EQ(MapF(pSound->GetPosition().z), 75.0f);
        // The stopped source goes with the model.
        EXPECT_EQ(NodeObjectOf(spStopped), nullptr);
        // The tower lives on after SetModelData, so its node can still be read: one of two sources
        // has left. After End, pNode is not touched again.
        if (iTrigger == 0) {
            EXPECT_EQ(spStopped->GetParent(), pNode);
            EXPECT_EQ(pNode->GetAudioSources().size(), 1u);
        }
        // 10 + 15: it ends at the first step past 25.
        CAnimDurationController* pDuration = DurationOf(pSound);
        ASSERT_NE(pDuration, nullptr);
        EXPECT_EQ(pDuration->GetStartTime(), 25.0f);
        EXPECT_EQ(pDuration->UpdatePhase2(24.5f), CWorldObject::CController::RESULT_NONE);
        EXPECT_EQ(pDuration->UpdatePhase2(25.0f), CWorldObject::CController::RESULT_NONE);
        EXPECT_EQ(pDuration->UpdatePhase2(25.25f), CWorldObject::CController::RESULT_END_OBJECT);
        // Takes the stopped source off the surviving tower's node before the next pass; after End
        // there is no node to tidy.
        if (iTrigger == 0)
            pNode->DetachChild(spStopped);
    }
}

TEST_F(GameObjectNodesFixture, ADurationControllerNeverStartedNeverEndsItsOwner)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    // The cast holds because the controller is requested by the duration controller's own class
    // record.
    CAnimDurationController* pDuration = static_cast<CAnimDurationController*>(
        pTower->CreateController(&CAnimDurationController::s_ClassRecord));
    ASSERT_NE(pDuration, nullptr);
    // FLT_MAX as a start time means "not started" and makes the controller inactive. The 1.0e30
    // tried below is still smaller than FLT_MAX, about 3.4e38.
    pDuration->SetStartTime(FLT_MAX);
    EXPECT_FALSE(pDuration->IsActive());
    EXPECT_EQ(pDuration->UpdatePhase2(1.0e30f), CWorldObject::CController::RESULT_NONE);
    // The spark of the tower's trail runs 3 s: without an animator the
    // owner waits 2 s of it.
    pDuration->SetStartTime(2.0f);
    // Setting a real start time is enough to make it active again.
    EXPECT_TRUE(pDuration->IsActive());
    EXPECT_EQ(pDuration->UpdatePhase2(3.9f), CWorldObject::CController::RESULT_NONE);
    // The end falls on the exact moment, 2 + 2 = 4.0, whereas the sound's object with start 25
    // still lives at 25.0.
    EXPECT_EQ(pDuration->UpdatePhase2(4.0f), CWorldObject::CController::RESULT_END_OBJECT);
    // UpdatePhase2 was called directly, so RESULT_END_OBJECT was only reported and nothing acted
    // on it. The tower is still alive and the controller can be taken off.
    pTower->RemoveController(pDuration);
}

// ---------------------------------------------------------- reference points

TEST_F(GameObjectNodesFixture, ReferencePointsAreLocatedThroughTheLogicNodes)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    CGameObject* pOther = Make("tower", 1500, 700);
    ASSERT_NE(pTower, nullptr);
    ASSERT_NE(pOther, nullptr);
    NiNode* pModel = static_cast<NiNode*>(pTower->GetNode());
    // The model node must add no offset or scale of its own, or the expected distance of 20 would
    // be off.
    ASSERT_EQ(pModel->GetTranslate(), Point3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(pModel->GetScale(), 1.0f);
    RefPtr<NiNode> spPoint = new NiNode;
    spPoint->SetTranslate(Point3(10.0f, 0.0f, 0.0f));
    pModel->AttachChild(spPoint);
    {
        // A quarter turn about z and scale 2: the point 10 along x lands
        // 20 along y of the object's position.
        DeterministicScope kScope;
        // The matrix starts as all zeros, so the z entry has to be set as well. (10, 0, 0) turns
        // into (0, 10, 0), and scale 2 makes it (0, 20, 0).
        Mat3 m{};
        m.m[0][1] = FixpFromInt(-1);
        m.m[1][0] = FixpFromInt(1);
        m.m[2][2] = FixpFromInt(1);
        // Both changes are made inside the deterministic section, where the logic root follows its
        // object; the points are located from that root.
        pTower->SetOrientation(m);
        pTower->SetScale(FixpFromInt(2));
    }
    const Vec3 kBase = pTower->GetPosition();
    const CQSID sidSet("gather", true);
    // Stands for an answer that is no NiNode, from which no position is taken.
    RefPtr<NiAudioSource> spNotANode = new NiAudioSource;
    struct TCase
    {
        const char* m_pszKind;
        int m_iAnswer;
        NiAVObject* m_pNode;
        bool m_bWritten;
    };
    // Index 0 means no point was found. The last row gets index 4 back although no position is
    // written, so a non-zero index alone does not promise a valid output.
    const TCase aCases[] = {
        {"any", 2, spPoint, true},       {"for", 3, spPoint, true},      {"nearest", 1, spPoint, true},
        {"for", 0, spPoint, false},      {"any", 4, spNotANode, false},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(std::string(c.m_pszKind) + " " + std::to_string(c.m_iAnswer));
        m_RefPoints.m_iAnswer = c.m_iAnswer;
        m_RefPoints.m_pAnswer = c.m_pNode;
        m_RefPoints.m_Calls.clear();
        // The marker for an untouched output. The tower stands at x 1000, so a written result
        // cannot be mistaken for it.
        Vec3 kOut{MapX(-1.0f), MapX(-1.0f), MapX(-1.0f)};
        const std::string strKind = c.m_pszKind;
        int iIndex = 0;
        if (strKind == "any")
            iIndex = pTower->AcquireRefPoint(kOut, pOther, sidSet);
        else if (strKind == "for")
            iIndex = pTower->AcquireRefPointFor(kOut, *pOther, sidSet);
        else
            iIndex = pTower->AcquireNearestRefPoint(kOut, *pOther, sidSet);
        EXPECT_EQ(iIndex, c.m_iAnswer);
        // One request per call, no retries; this also guards the access to the first entry.
        ASSERT_EQ(m_RefPoints.m_Calls.size(), 1u);
        const TRefCall& kCall = m_RefPoints.m_Calls[0];
        EXPECT_EQ(kCall.m_strKind, strKind);
        EXPECT_EQ(kCall.m_pObject, pTower);
        EXPECT_EQ(kCall.m_pRequester, pOther);
        EXPECT_EQ(kCall.m_strSet, "gather");
        // The key is the tower's generic controller, the same every time.
        ASSERT_NE(kCall.m_pKey, nullptr);
        EXPECT_EQ(kCall.m_pKey, pTower->FindController(&CWorldObject::CController::s_ClassRecord));
        // The point handed on is where the requester stands, (1500, 700), not the tower's own
        // place.
        if (strKind == "nearest") {
            EXPECT_EQ(MapF(kCall.m_kPoint.x), 1500.0f);
            EXPECT_EQ(MapF(kCall.m_kPoint.y), 700.0f);
        }
        if (c.m_bWritten) {
            EXPECT_EQ(MapF(kOut.x), MapF(kBase.x));
            EXPECT_EQ(MapF(kOut.y), MapF(kBase.y) + 20.0f);
            EXPECT_EQ(MapF(kOut.z), MapF(kBase.z));
        } else {
            EXPECT_EQ(MapF(kOut.x), -1.0f);
            EXPECT_EQ(MapF(kOut.y), -1.0f);
            EXPECT_EQ(MapF(kOut.z), -1.0f);
        }
    }
    m_RefPoints.m_Calls.clear();
    // Looked up before the release, to show that points are given back under the key they were
    // acquired with.
    CWorldObject::CController* pKey = pTower->FindController(&CWorldObject::CController::s_ClassRecord);
    pTower->ReleaseRefPoint(3, sidSet);
    ASSERT_EQ(m_RefPoints.m_Calls.size(), 1u);
    EXPECT_EQ(m_RefPoints.m_Calls[0].m_strKind, "release");
    EXPECT_EQ(m_RefPoints.m_Calls[0].m_iIndex, 3);
    EXPECT_EQ(m_RefPoints.m_Calls[0].m_pKey, pKey);
    EXPECT_EQ(m_RefPoints.m_Calls[0].m_strSet, "gather");
    pModel->DetachChild(spPoint);
}
