/*
 * Tests how positioned objects keep, save and load their pose, and how timed effects decide when
 * they end. The pose tests switch one object between vector and angle form and compare the saved
 * variables. The effect tests set the map's logic time before making an object, since its end is
 * counted from that moment, and then pass later times straight to the update. Objects made here
 * are held in a list by the fixture, which ends them before the world is taken down.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "Src/Common/Controllers/AnimDurationController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Models/ParticleObject.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Common/World/PosObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "tests/Common/World/PlacedObjectsFixture.h"

namespace
{
// A TFixp carries the bit pattern of a float, so this reads the bits again and does not convert a
// number.
float AsFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The reverse of AsFloat; it keeps values such as FLT_MAX exact.
TFixp Fx(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// A positioned object that holds its pose.
class HeldPosObject : public CPosObject
{
public:
    int32_t IsKept() override { return m_iKeep; }
    // With 2 the pose is fixed, with 1 the setters work. Tests change it on the live object.
    int32_t m_iKeep = 2;
};

class PosObjectFixture : public PlacedObjectsFixture
{
protected:
    // The objects still belong to the map, so they are ended and released before the base class
    // takes the world down.
    void TearDown() override
    {
        for (CMapObject* pObject : m_Made) {
            pObject->Done();
            pObject->Release();
        }
        m_Made.clear();
        PlacedObjectsFixture::TearDown();
    }
    // Makes an object either from a database id or, with a null id, from its class record and a
    // model path. The reference taken here is given back in TearDown; a failed creation is
    // returned as null and not listed.
    CMapObject* Create(const char* pszId, const TClassRecord* pRecord, const char* pszModel = "")
    {
        CMapObject* pObject = CMapObject::Create(pszId ? CQSID(pszId, true) : CQSID(),
                                                 Vec3{FixpFromInt(1000), FixpFromInt(1000), FixpFromInt(0)}, 0,
                                                 nullptr, pszModel, pRecord, 0);
        if (pObject) {
            pObject->AddRef();
            m_Made.push_back(pObject);
        }
        return pObject;
    }
    bool Has(CQVarObject& kTree, const char* pszName) { return kTree.HasVar(CQSID(pszName, true)); }
    std::vector<CMapObject*> m_Made;
    DeterministicScope m_Deterministic;
};
}  // namespace

TEST_F(PosObjectFixture, TheOrientationIsSavedInTheFormItWasGivenIn)
{
    CPosObject* pObject = CPosObject::DynamicCast(Create(nullptr, &CPosObject::s_ClassRecord));
    ASSERT_NE(pObject, nullptr);
    // Vectors stay vectors.
    pObject->SetDirection(Vec3{FixpFromInt(0), FixpFromInt(1), FixpFromInt(0)},
                          Vec3{FixpFromInt(0), FixpFromInt(0), FixpFromInt(1)});
    EXPECT_TRUE(pObject->IsVectorForm());
    CQVarObjectPtr spVectors(new CQVarList);
    ASSERT_TRUE(pObject->SaveVars(*spVectors));
    // Only one form may be saved. If both were written, loading would prefer the vectors and the
    // angles would be lost.
    EXPECT_TRUE(Has(*spVectors, "forward_y") && Has(*spVectors, "up_z"));
    EXPECT_FALSE(Has(*spVectors, "roll"));
    TFixp x{};
    spVectors->GetFixp(CQSID("forward_y", true), x);
    EXPECT_NEAR(AsFloat(x), 1.0, 1e-6);

    // Angles stay angles, even though they pass through SetOrientation.
    pObject->SetAngles(FixpFromInt(10), FixpFromInt(20), FixpFromInt(30));
    // The call goes through the same setter as a matrix, which by itself would switch to vectors,
    // so the form has to be angles again afterwards.
    EXPECT_FALSE(pObject->IsVectorForm());
    EXPECT_EQ(pObject->GetRoll(), FixpFromInt(10));
    EXPECT_EQ(pObject->GetYaw(), FixpFromInt(30));
    CQVarObjectPtr spAngles(new CQVarList);
    ASSERT_TRUE(pObject->SaveVars(*spAngles));
    EXPECT_TRUE(Has(*spAngles, "roll") && Has(*spAngles, "pitch") && Has(*spAngles, "yaw"));
    EXPECT_FALSE(Has(*spAngles, "forward_x"));

    // A later orientation switches to vectors and decomposes the angles of
    // RotZ(yaw) RotX(pitch) RotY(roll).
    const double dPi = 3.14159265358979323846;
    // The matrix is built from radians, while the getters answer in degrees: 50 * pi / 180 in,
    // about 50 out. The tolerance covers the precision lost on the way.
    pObject->SetOrientation(Mat3FromEuler(FixpFromDouble(50 * dPi / 180), FixpFromDouble(-15 * dPi / 180),
                                          FixpFromDouble(25 * dPi / 180)));
    EXPECT_TRUE(pObject->IsVectorForm());
    EXPECT_NEAR(AsFloat(pObject->GetYaw()), 50.0, 0.05);
    EXPECT_NEAR(AsFloat(pObject->GetPitch()), -15.0, 0.05);
    EXPECT_NEAR(AsFloat(pObject->GetRoll()), 25.0, 0.05);
    // At a pole the angles keep their values.
    pObject->SetOrientation(Mat3FromEuler(FixpFromInt(0), FixpFromDouble(dPi / 2), FixpFromInt(0)));
    // With a pitch of 90 degrees yaw and roll turn about the same axis and cannot be told apart.
    // The matrix was built with yaw 0, yet the 50 from before must remain.
    EXPECT_NEAR(AsFloat(pObject->GetYaw()), 50.0, 0.05);
    const Vec3 kUp = GetUpVector(*pObject);
    // The up vector is the third column of the rotation matrix, so its x is row 0, column 2.
    EXPECT_EQ(kUp.x, pObject->GetRotation().m[0][2]);
}

TEST_F(PosObjectFixture, LoadingPicksVectorsOverAngles)
{
    struct TCase
    {
        bool m_bVectors, m_bAngles, m_bVectorForm;
    };
    // Both rows hold angles, so the first shows that the vectors win and the second that angles
    // are used when they are alone.
    for (const TCase& c : {TCase{true, true, true}, TCase{false, true, false}}) {
        CPosObject* pObject = new CPosObject;
        pObject->AddRef();
        // Made without Create, so it has to be listed by hand for TearDown to release it.
        m_Made.push_back(pObject);
        CQVarObjectPtr spTree(new CQVarList);
        spTree->SetSID(CQSID("ID", true), CQSID("camp_light", true));
        if (c.m_bVectors)
            for (const char* psz : {"forward_x", "forward_y", "forward_z", "up_x", "up_y", "up_z"})
                spTree->SetFixp(CQSID(psz, true), FixpFromInt(psz[0] == 'u' ? (psz[3] == 'z' ? 1 : 0)
                                                                             : (psz[8] == 'x' ? 1 : 0)));
        if (c.m_bAngles)
            for (const char* psz : {"roll", "pitch", "yaw"})
                spTree->SetFixp(CQSID(psz, true), FixpFromInt(45));
        ASSERT_TRUE(pObject->LoadVars(*spTree));
        EXPECT_EQ(pObject->IsVectorForm(), c.m_bVectorForm);
        if (!c.m_bVectorForm) {
            EXPECT_EQ(pObject->GetYaw(), FixpFromInt(45));
        }
    }
}

TEST_F(PosObjectFixture, AKeepLevelOfTwoIgnoresTheFiveSetters)
{
    // The object lives on the stack, so the reference taken next is not given back; a release down
    // to zero must not try to delete it.
    HeldPosObject kHeld;
    kHeld.AddRef();
    const Vec3 kBefore = kHeld.GetStoredPosition();
    // Only SetPos reports the refusal. For the other four setters the unchanged state below is the
    // only evidence.
    EXPECT_FALSE(kHeld.SetPos(Vec3{FixpFromInt(5), FixpFromInt(5), FixpFromInt(0)}));
    kHeld.SetAngles(FixpFromInt(10), FixpFromInt(10), FixpFromInt(10));
    kHeld.SetDirection(Vec3{FixpFromInt(1), FixpFromInt(0), FixpFromInt(0)}, Vec3{});
    kHeld.SetOrientation(Mat3FromEuler(FixpFromInt(1), FixpFromInt(0), FixpFromInt(0)));
    kHeld.SetScale(FixpFromInt(3));
    EXPECT_EQ(kHeld.GetStoredPosition().x, kBefore.x);
    EXPECT_EQ(kHeld.GetYaw(), FixpFromInt(0));
    EXPECT_FALSE(kHeld.IsVectorForm());
    EXPECT_TRUE(Mat3Equal(kHeld.GetRotation(), Mat3FromEuler(FixpFromInt(0), FixpFromInt(0), FixpFromInt(0))));
    TFixp s{};
    kHeld.GetScale(s);
    // A scale of 1 is the untouched default, so the 3 was ignored.
    EXPECT_EQ(s, FixpFromInt(1));
    // Keep level 1 only refuses destruction: the pose changes.
    kHeld.m_iKeep = 1;
    kHeld.SetAngles(FixpFromInt(10), FixpFromInt(20), FixpFromInt(30));
    kHeld.SetScale(FixpFromInt(3));
    EXPECT_EQ(kHeld.GetYaw(), FixpFromInt(30));
    kHeld.GetScale(s);
    EXPECT_EQ(s, FixpFromInt(3));
}

// The spark runs 3 s: made at logic time 10, it ends at the first step at
// or after 13; its controllers restart at 10.
TEST_F(PosObjectFixture, AParticleEffectEndsWhenItHasRunOnce)
{
    // The clock must stand at 10 before the effect is made, because the expire time is fixed at
    // creation: 10 + 3 = 13.
    At(10.0f);
    CParticleObject* pSpark = CParticleObject::DynamicCast(Create("spark_effect", nullptr));
    ASSERT_NE(pSpark, nullptr);
    EXPECT_EQ(pSpark->GetExpireTime(), FixpFromInt(13));
    int nListed = 0;
    for (CQObject* p : m_pMap->GetTickedObjects())
        nListed += p == pSpark ? 1 : 0;
    // Exactly one entry: listed twice, the effect would be updated twice in a step.
    EXPECT_EQ(nListed, 1);
    NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pSpark->GetModel()->GetRoot()->GetObjectByName("Spark"));
    ASSERT_NE(pSystem, nullptr);
    ASSERT_NE(pSystem->GetControllers(), nullptr);
    // The emitter's controller takes the application's time: it starts at 10.
    const NiTimeController* pEmitter = pSystem->GetControllers();
    ASSERT_EQ(pEmitter->GetAnimType(), NiTimeController::APP_INIT);
    EXPECT_EQ(pEmitter->GetStartTime(), 10.0f);
    EXPECT_TRUE(pEmitter->GetActive());
    // 0 means the effect goes on. The end is inclusive, so the update at exactly 13.0 already
    // answers 4.
    EXPECT_EQ(pSpark->UpdatePhase2(12.95f), 0);
    EXPECT_EQ(pSpark->UpdatePhase2(13.0f), 4);

    CQVarObjectPtr spSaved(new CQVarList);
    ASSERT_TRUE(pSpark->SaveVars(*spSaved));
    TFixp xSaved{};
    ASSERT_TRUE(spSaved->GetFixp(CQSID("expire_time", true), xSaved));
    // The saved value is the absolute logic time and not the seconds left.
    EXPECT_EQ(xSaved, FixpFromInt(13));

    // Without controllers, or with looping ones only, the effect never ends.
    for (const char* pszModel : {"data/models/test/tower.nif", "data/models/test/spark_loop.nif"}) {
        CParticleObject* pStill =
            CParticleObject::DynamicCast(Create(nullptr, &CParticleObject::s_ClassRecord, pszModel));
        ASSERT_NE(pStill, nullptr) << pszModel;
        // FLT_MAX stands for no end. Even a time of 1.0e9 stays far below it, so the ordinary
        // comparison needs no special case.
        EXPECT_EQ(pStill->GetExpireTime(), Fx(FLT_MAX)) << pszModel;
        EXPECT_EQ(pStill->UpdatePhase2(1.0e9f), 0) << pszModel;
    }

    // An instanced system among them starts its particle updates afresh.
    RefPtr<CNiInstancingParticleSystem> spInstanced = new CNiInstancingParticleSystem;
    // A value that differs from the expected one, so that the reset can be seen.
    spInstanced->SetLastUpdateTime(4.0f);
    pSpark->GetModel()->GetRoot()->AttachChild(spInstanced);
    // Setup is run again because the system was attached after the effect had been made.
    ASSERT_TRUE(pSpark->SetupModel());
    // -FLT_MAX lies before any logic time, so the next update cannot look like one already done.
    EXPECT_EQ(spInstanced->GetLastUpdateTime(), -FLT_MAX);
    // Done takes it off the list.
    pSpark->Done();
    for (CQObject* p : m_pMap->GetTickedObjects())
        EXPECT_NE(p, pSpark);
}

TEST_F(PosObjectFixture, ADurationControllerWithoutAnimatorWaitsAtMostTwoSeconds)
{
    // The 5 s and the 3 s spark are cut to 2 s.
    struct TCase
    {
        const char* m_pszModel;
        float m_fDuration;
    };
    const TCase aCases[] = {{"data/models/test/spark_long.nif", 2.0f}, {"data/models/test/spark.nif", 2.0f}};
    for (const TCase& c : aCases) {
        CMapObject* pEffect = Create(nullptr, &CMapObject::s_ClassRecord, c.m_pszModel);
        ASSERT_NE(pEffect, nullptr) << c.m_pszModel;
        auto* pTimed = static_cast<CAnimDurationController*>(
            pEffect->CreateController(&CAnimDurationController::s_ClassRecord));
        ASSERT_NE(pTimed, nullptr) << c.m_pszModel;
        // Both models run longer than the limit, so the controller must report 2 and not the
        // length of the animation.
        EXPECT_EQ(pTimed->GetDuration(), c.m_fDuration) << c.m_pszModel;
        // Started at 10, it ends its owner after 12.
        pTimed->SetStartTime(10.0f);
        // The start is set by hand, which puts the end at 10 + 2 = 12 whatever the map's clock
        // says. The answer is 5 here, where a particle effect answers 4.
        EXPECT_EQ(pTimed->UpdatePhase2(11.99f), 0) << c.m_pszModel;
        EXPECT_EQ(pTimed->UpdatePhase2(12.01f), 5) << c.m_pszModel;
    }

    CMapObject* pSpark = Create("spark_effect", nullptr);
    ASSERT_NE(pSpark, nullptr);
    CAnimDurationController* pDuration = static_cast<CAnimDurationController*>(
        pSpark->CreateController(&CAnimDurationController::s_ClassRecord));
    ASSERT_NE(pDuration, nullptr);
    // The same limit holds for an object made from its database id, although the effect itself
    // runs 3 s.
    EXPECT_EQ(pDuration->GetDuration(), 2.0f);

    // A counted controller gives its impact-effect place back when it leaves.
    TEffectBudgets kSaved = GetEffectBudgets();
    // The budgets are shared by the whole process, so a copy was taken first and is written back
    // at the end. A known start of 5 makes the returned place visible as 6.
    GetEffectBudgets().m_iImpactEffects = 5;
    pDuration->SetCounted(true);
    // Taking the owner away is how the controller leaves here; being counted is what makes it
    // return a place.
    pDuration->SetOwner(nullptr);
    EXPECT_EQ(GetEffectBudgets().m_iImpactEffects, 6);
    GetEffectBudgets() = kSaved;
}
