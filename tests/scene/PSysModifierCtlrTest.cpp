/*
 * Checks that controllers attached to a particle system write interpolated values into a modifier
 * that they find by name. The fixture supplies a system with one emitter, and Bind gives a
 * controller its interpolator, key range and target, after which a test calls Update and reads the
 * modifier. Tables of factories run the same steps over many controller classes. Other tests cover
 * retargeting, refusal of unsuitable targets, resets, cloning, and loading from older or malformed
 * files. A modifier must be in the system before a controller is targeted at it, since that is
 * when the name is looked up.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "engine/scene/particle/NiPSysAirFieldAirFrictionCtlr.h"
#include "engine/scene/particle/NiPSysAirFieldInheritVelocityCtlr.h"
#include "engine/scene/particle/NiPSysAirFieldSpreadCtlr.h"
#include "engine/scene/particle/NiPSysEmitterDeclinationCtlr.h"
#include "engine/scene/particle/NiPSysEmitterInitialRadiusCtlr.h"
#include "engine/scene/particle/NiPSysEmitterLifeSpanCtlr.h"
#include "engine/scene/particle/NiPSysEmitterPlanarAngleCtlr.h"
#include "engine/scene/particle/NiPSysEmitterSpeedCtlr.h"
#include "engine/scene/particle/NiPSysFieldAttenuationCtlr.h"
#include "engine/scene/particle/NiPSysFieldMagnitudeCtlr.h"
#include "engine/scene/particle/NiPSysFieldMaxDistanceCtlr.h"
#include "engine/scene/particle/NiPSysGravityFieldModifier.h"
#include "engine/scene/particle/NiPSysGravityStrengthCtlr.h"
#include "engine/scene/particle/NiPSysModifierActiveCtlr.h"
#include "tests/scene/PSysCtlrTestSupport.h"

namespace
{
class PSysModifierCtlrTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(4));
        m_pkEmitter = new RecordingEmitter("emitter");
        // The system keeps the emitter from here on; m_pkEmitter is a borrowed pointer that ends
        // with the system.
        m_spSystem->AddModifier(m_pkEmitter);
    }
    void TearDown() override
    {
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    // Binds a controller to the system, keyed over [0, 10].
    template <class T> T* Bind(T* pkCtlr, NiInterpolator* pkInterpolator)
    {
        pkCtlr->SetInterpolator(pkInterpolator, 0);
        pkCtlr->SetKeyTimes(0.0f, 10.0f);
        // Setting the target attaches the controller to the system and resolves its modifier name,
        // so the named modifier has to be added beforehand.
        pkCtlr->SetTarget(m_spSystem);
        return pkCtlr;
    }

    NiParticleSystemPtr m_spSystem;
    RecordingEmitter* m_pkEmitter = nullptr;
};

// One row per controller: a factory and a pointer to the parameter member it should drive, so a
// single loop body can check them all.
struct EmitterValueCase
{
    const char* m_pcName;
    NiPSysModifierFloatCtlr* (*m_pfnMake)();
    float NiPSysEmitter::Parameters::*m_pValue;
};

// Every instance of this template has the same signature whatever T is, which lets controllers of
// different classes share one table of plain function pointers.
template <class T> NiPSysModifierFloatCtlr* Make()
{
    return new T("emitter");
}

// A gravity field that shows its squared maximum distance.
struct ProbedField : NiPSysGravityFieldModifier
{
    float MaxDistanceSqr() const { return m_fMaxDistanceSqr; }
};

// One row per value: the modifier's name, a factory taking that name, the value the interpolator
// supplies and the value expected in the modifier, which differ where the modifier limits its
// range.
struct FieldValueCase
{
    const char* m_pcModifier;
    NiPSysModifierFloatCtlr* (*m_pfnMake)(const char*);
    float m_fWritten;
    float m_fStored;
};

template <class T> NiPSysModifierFloatCtlr* MakeNamed(const char* pcName)
{
    return new T(pcName);
}
} // namespace

TEST_F(PSysModifierCtlrTest, EachEmitterControllerWritesItsParameterAndPosesAtIt)
{
    const EmitterValueCase akCases[] = {
        {"declination", &Make<NiPSysEmitterDeclinationCtlr>, &NiPSysEmitter::Parameters::m_fDeclination},
        {"initial radius", &Make<NiPSysEmitterInitialRadiusCtlr>, &NiPSysEmitter::Parameters::m_fInitialRadius},
        {"life span", &Make<NiPSysEmitterLifeSpanCtlr>, &NiPSysEmitter::Parameters::m_fLifeSpan},
        {"planar angle", &Make<NiPSysEmitterPlanarAngleCtlr>, &NiPSysEmitter::Parameters::m_fPlanarAngle},
        {"speed", &Make<NiPSysEmitterSpeedCtlr>, &NiPSysEmitter::Parameters::m_fSpeed},
    };
    float fUpdate = 1.0f;
    for (const EmitterValueCase& k : akCases)
    {
        SCOPED_TRACE(k.m_pcName);
        NiPSysEmitter::Parameters& kParams = m_pkEmitter->GetParameters();
        // Back to defaults for each case, as the previous one left 7.5 in its own parameter and
        // the whole-struct comparison below would trip over it.
        kParams = NiPSysEmitter::Parameters();
        NiPSysModifierFloatCtlr* pkCtlr = Bind(k.m_pfnMake(), KeyedFloat({{0.0f, 1.0f}, {10.0f, 21.0f}}));
        EXPECT_EQ(pkCtlr->GetModifier(), m_pkEmitter);
        EXPECT_TRUE(pkCtlr->AcceptsTargetObject(m_spSystem));
        pkCtlr->Update(fUpdate);   // scaled time 1: 1 + 20 x 0.1
        EXPECT_FLOAT_EQ(kParams.*k.m_pValue, 3.0f);
        // Only the driven parameter moved.
        NiPSysEmitter::Parameters kExpected;
        // Copying the driven value into a default set makes the two structs equal unless the
        // controller also touched another parameter.
        kExpected.*k.m_pValue = kParams.*k.m_pValue;
        EXPECT_EQ(std::memcmp(&kExpected, &kParams, sizeof(kExpected)), 0);

        // Set directly on the emitter and unlike any value the update wrote, so the pose can match
        // only if it is read from the modifier's present state rather than from the keys.
        kParams.*k.m_pValue = 7.5f;
        NiObjectPtr spPose = pkCtlr->CreatePoseInterpolator(0);
        float fPose = 0.0f;
        ASSERT_TRUE(static_cast<NiInterpolator*>(spPose.Get())->UpdateFloat(0.0f, nullptr, fPose));
        EXPECT_EQ(fPose, 7.5f);
        pkCtlr->SetTarget(nullptr);
    }
}

TEST_F(PSysModifierCtlrTest, AnInterpolatorWithoutAValueLeavesTheModifierAlone)
{
    TestFloatSource* pkSource = new TestFloatSource(4.0f);
    // The source still records the times it is asked for but reports no value, so its 4.0 must not
    // reach the emitter.
    pkSource->m_bValid = false;
    NiPSysEmitterSpeedCtlr* pkCtlr = Bind(new NiPSysEmitterSpeedCtlr("emitter"), pkSource);
    m_pkEmitter->GetParameters().m_fSpeed = 1.25f;
    pkCtlr->Update(1.0f);
    // Proves that the interpolator was asked once; the speed stays at 1.25 because no value came
    // back, not because the update was skipped.
    EXPECT_EQ(pkSource->m_kTimes.size(), 1u);
    EXPECT_EQ(m_pkEmitter->GetParameters().m_fSpeed, 1.25f);
}

TEST_F(PSysModifierCtlrTest, TheModifierIsFoundByNameOnEveryRetarget)
{
    RefPtr<NiPSysEmitterSpeedCtlr> spCtlr = new NiPSysEmitterSpeedCtlr("emitter");
    spCtlr->SetInterpolator(PosedFloat(9.0f), 0);
    spCtlr->SetKeyTimes(0.0f, 10.0f);
    spCtlr->SetTarget(m_spSystem);
    EXPECT_EQ(spCtlr->GetModifier(), m_pkEmitter);

    NiParticleSystemPtr spOther = new NiParticleSystem(MakePSysData(4));
    // Same name as the emitter of the first system, so only the target decides which of the two is
    // driven.
    RecordingEmitter* pkOtherEmitter = new RecordingEmitter("emitter");
    spOther->AddModifier(pkOtherEmitter);
    spCtlr->SetTarget(spOther);
    EXPECT_EQ(spCtlr->GetModifier(), pkOtherEmitter);
    // Only the second emitter receives 9. The first keeps its initial 0, which shows that no
    // pointer from the earlier target is still in use.
    spCtlr->Update(1.0f);
    EXPECT_EQ(pkOtherEmitter->GetParameters().m_fSpeed, 9.0f);
    EXPECT_EQ(m_pkEmitter->GetParameters().m_fSpeed, 0.0f);

    // A name the system does not hold: nothing to drive.
    spCtlr->SetModifierName("absent");
    spCtlr->SetTarget(m_spSystem);
    EXPECT_EQ(spCtlr->GetModifier(), nullptr);
    EXPECT_FALSE(spCtlr->AcceptsTargetObject(m_spSystem));
    // With no modifier found, an update must pass without writing anywhere.
    spCtlr->Update(2.0f);
    EXPECT_EQ(m_pkEmitter->GetParameters().m_fSpeed, 0.0f);
    spCtlr->SetTarget(nullptr);
    spOther->RemoveController(spCtlr);
}

TEST_F(PSysModifierCtlrTest, TargetsMustHoldAModifierOfTheDrivenClass)
{
    m_spSystem->AddModifier(new CountingModifier("plain"));
    // Both controllers name the same modifier, which is no emitter. The speed controller needs one
    // and refuses the system, while the active controller accepts any modifier here.
    RefPtr<NiPSysEmitterSpeedCtlr> spSpeed = new NiPSysEmitterSpeedCtlr("plain");
    RefPtr<NiPSysModifierActiveCtlr> spActive = new NiPSysModifierActiveCtlr("plain");
    spSpeed->SetTarget(m_spSystem);
    spActive->SetTarget(m_spSystem);
    EXPECT_FALSE(spSpeed->AcceptsTargetObject(m_spSystem));
    EXPECT_TRUE(spActive->AcceptsTargetObject(m_spSystem));
    NiNodePtr spNode = new NiNode;
    // A plain node is no particle system and holds no modifiers, so even the less demanding
    // controller refuses it.
    EXPECT_FALSE(spActive->AcceptsTargetObject(spNode));
    spSpeed->SetTarget(nullptr);
    spActive->SetTarget(nullptr);
}

TEST_F(PSysModifierCtlrTest, TheActiveControllerSwitchesOnlyOnAChange)
{
    CountingModifier* pkModifier = new CountingModifier("counted");
    m_spSystem->AddModifier(pkModifier);
    // The keys step on at 0, off at 2 and on again at 4. The modifier is already active, so
    // updates up to 1.5 ask for the state it has and cause no call.
    NiPSysModifierActiveCtlr* pkCtlr =
        Bind(new NiPSysModifierActiveCtlr("counted"), KeyedBool({{0.0f, 1}, {2.0f, 0}, {4.0f, 1}}));
    for (float t : {0.5f, 1.0f, 1.5f})
        pkCtlr->Update(t);
    EXPECT_EQ(pkModifier->m_uiActivations, 0u);
    EXPECT_TRUE(pkModifier->GetActive());
    // The update at 2.5 switches it off and the one at 3.0 finds it off already, giving one call
    // for two updates. The update at 4.5 makes the second call.
    pkCtlr->Update(2.5f);
    pkCtlr->Update(3.0f);
    EXPECT_EQ(pkModifier->m_uiActivations, 1u);
    EXPECT_FALSE(pkModifier->GetActive());
    pkCtlr->Update(4.5f);
    EXPECT_EQ(pkModifier->m_uiActivations, 2u);
    EXPECT_TRUE(pkModifier->GetActive());
}

TEST_F(PSysModifierCtlrTest, AResetReachesEveryModifierControllerOfTheSystem)
{
    // Both controllers count into one variable of the test through the pointer, so the total shows
    // whether the reset reached the whole controller list or stopped after the first.
    struct ResetCounter : NiPSysEmitterSpeedCtlr
    {
        explicit ResetCounter(uint32_t* puiCount) : NiPSysEmitterSpeedCtlr("emitter"), m_puiCount(puiCount) {}
        void ResetModifierCtlr() override { (*m_puiCount)++; }
        uint32_t* m_puiCount;
    };
    uint32_t uiResets = 0;
    (new ResetCounter(&uiResets))->SetTarget(m_spSystem);
    (new ResetCounter(&uiResets))->SetTarget(m_spSystem);
    m_spSystem->ResetParticles();
    EXPECT_EQ(uiResets, 2u);
}

TEST_F(PSysModifierCtlrTest, ACloneDrivesTheClonedModifier)
{
    NiPSysEmitterSpeedCtlr* pkCtlr = Bind(new NiPSysEmitterSpeedCtlr("emitter"), PosedFloat(6.0f));
    NiCloneContext kContext;
    NiParticleSystemPtr spClone = static_cast<NiParticleSystem*>(m_spSystem->CreateClone(kContext));
    // Cloning takes two passes over one shared context: CreateClone makes the copies, and
    // ProcessClone, called on the original, finishes them. The checks on the clone's modifier come
    // only after both.
    m_spSystem->ProcessClone(kContext);
    NiPSysEmitterSpeedCtlr* pkCloneCtlr = DynamicCast<NiPSysEmitterSpeedCtlr>(spClone->GetControllers());
    ASSERT_TRUE(pkCloneCtlr);
    ASSERT_NE(pkCloneCtlr, pkCtlr);
    EXPECT_EQ(pkCloneCtlr->GetModifier(), spClone->GetModifierByName("emitter"));
    // The name alone would fit either emitter, so this makes sure that the copied controller did
    // not keep the original's.
    EXPECT_NE(pkCloneCtlr->GetModifier(), m_pkEmitter);
    EXPECT_STREQ(pkCloneCtlr->GetModifierName(), "emitter");
    EXPECT_NE(pkCloneCtlr->GetInterpolator(), pkCtlr->GetInterpolator());
    EXPECT_TRUE(pkCloneCtlr->IsEqual(pkCtlr));
    pkCloneCtlr->Update(1.0f);
    EXPECT_EQ(static_cast<NiPSysEmitter*>(pkCloneCtlr->GetModifier())->GetParameters().m_fSpeed, 6.0f);
    // Only the clone's controller was updated, so a changed speed here would mean that the two
    // systems share a modifier.
    EXPECT_EQ(m_pkEmitter->GetParameters().m_fSpeed, 0.0f);
}

TEST_F(PSysModifierCtlrTest, OlderFilesDriveTheControllerFromItsKeyDataAndSaveAsInterpolators)
{
    // [0] system, [1] data, [2] emitter, [3] speed controller, [4] float data.
    const uint32_t v = V10_1_0_103;
    NiSceneWriter w(v);
    WriteModifierCtlrPart(w, -1, 0, -1, "box");
    // In this version the controller links straight to its key data, record 4, and the file has no
    // interpolator record.
    w.U32(4);
    const std::vector<uint8_t> kFile =
        SceneBytes(v, {PSysRecord(v, 1, 3, {2}), OneSlotDataRecord(v), BoxEmitterRecord(v, "box", 0),
                       RawRecord("NiPSysEmitterSpeedCtlr", w), FloatDataRecord(v, {{0.0f, 2.0f}, {2.0f, 4.0f}})});
    WriteSceneSeed("psys_speed_ctlr", v, kFile);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kFile));
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkSystem);
    NiPSysEmitterSpeedCtlr* pkCtlr = DynamicCast<NiPSysEmitterSpeedCtlr>(pkSystem->GetControllers());
    ASSERT_TRUE(pkCtlr);
    // Loading wraps the key data in an interpolator, so the controller is driven the same way as
    // one from a current file.
    NiFloatInterpolator* pkInterp = DynamicCast<NiFloatInterpolator>(pkCtlr->GetInterpolator());
    ASSERT_TRUE(pkInterp);
    ASSERT_TRUE(pkInterp->GetKeyData());
    EXPECT_EQ(pkInterp->GetKeyCount(0), 2u);
    EXPECT_EQ(pkCtlr->GetModifier(), pkSystem->GetModifierByName("box"));
    pkCtlr->SetKeyTimes(0.0f, 2.0f);
    // Halfway between the keys (0, 2) and (2, 4), so the speed becomes 3. The key range is set
    // first so that time 1 lies within it.
    pkCtlr->Update(1.0f);
    EXPECT_FLOAT_EQ(static_cast<NiPSysEmitter*>(pkCtlr->GetModifier())->GetParameters().m_fSpeed, 3.0f);

    // The current format links the interpolator; saving again changes nothing.
    ExpectCurrentFormRoundTrip(kLoad, "psys_speed_ctlr", pkCtlr);
}

TEST_F(PSysModifierCtlrTest, AModifierNameOfLengthBelowOneIsNoName)
{
    for (int32_t iLength : {0, -1, -100})
    {
        SCOPED_TRACE(iLength);
        NiSceneWriter w(V_CURRENT);
        WriteSingleInterpPart(w, -1, 0x0C, -1, -1);
        // The length is signed but written through an unsigned field: -1 goes out as 0xFFFFFFFF.
        // The reader has to test the sign before using it as a size. No characters follow, and the
        // name must come back as null, not as an empty string.
        w.U32(static_cast<uint32_t>(iLength));
        NiSceneStream kLoad;
        ASSERT_TRUE(LoadSceneBytes(kLoad, SceneBytes(V_CURRENT, {RawRecord("NiPSysModifierActiveCtlr", w)})));
        NiPSysModifierActiveCtlr* pkCtlr = DynamicCast<NiPSysModifierActiveCtlr>(kLoad.GetObjectAt(0));
        ASSERT_TRUE(pkCtlr);
        EXPECT_EQ(pkCtlr->GetModifierName(), nullptr);
    }
    // A length past the end of the file fails the load.
    NiSceneWriter w(V_CURRENT);
    WriteSingleInterpPart(w, -1, 0x0C, -1, -1);
    // Announces 1000 characters with none behind them. Being positive, it counts as a real length,
    // so the load must fail rather than yield no name.
    w.U32(1000);
    NiSceneStream kLoad;
    EXPECT_FALSE(LoadSceneBytes(kLoad, SceneBytes(V_CURRENT, {RawRecord("NiPSysModifierActiveCtlr", w)})));
}

TEST_F(PSysModifierCtlrTest, FieldAirAndGravityControllersWriteTheirValuesWithTheAirFieldKeptInRange)
{
    NiPSysAirFieldModifier* pkAir = new NiPSysAirFieldModifier;
    pkAir->SetName("air");
    ProbedField* pkField = new ProbedField;
    pkField->SetName("field");
    NiPSysGravityModifier* pkGravity = new NiPSysGravityModifier;
    pkGravity->SetName("gravity");
    // The casts give the list one element type; three different pointer types would not deduce to
    // a single initializer list.
    for (NiPSysModifier* pk : {(NiPSysModifier*)pkAir, (NiPSysModifier*)pkField, (NiPSysModifier*)pkGravity})
        m_spSystem->AddModifier(pk);
    // Spread, air friction and inherited velocity are held within 0 to 1: 1.7 becomes 1, -0.2
    // becomes 0 and 0.4 passes. Magnitude, attenuation, maximum distance and gravity strength are
    // stored as given, even a negative magnitude. The last spread row leaves 0.4, which the check
    // after the loop relies on.
    const FieldValueCase akCases[] = {
        {"air", &MakeNamed<NiPSysAirFieldSpreadCtlr>, 1.7f, 1.0f},
        {"air", &MakeNamed<NiPSysAirFieldSpreadCtlr>, -0.2f, 0.0f},
        {"air", &MakeNamed<NiPSysAirFieldSpreadCtlr>, 0.4f, 0.4f},
        {"air", &MakeNamed<NiPSysAirFieldAirFrictionCtlr>, 2.0f, 1.0f},
        {"air", &MakeNamed<NiPSysAirFieldInheritVelocityCtlr>, -3.0f, 0.0f},
        {"air", &MakeNamed<NiPSysFieldMagnitudeCtlr>, 5.0f, 5.0f},
        {"field", &MakeNamed<NiPSysFieldMagnitudeCtlr>, -5.0f, -5.0f},
        {"field", &MakeNamed<NiPSysFieldAttenuationCtlr>, 2.5f, 2.5f},
        {"field", &MakeNamed<NiPSysFieldMaxDistanceCtlr>, 3.0f, 3.0f},
        {"gravity", &MakeNamed<NiPSysGravityStrengthCtlr>, 12.0f, 12.0f},
    };
    float fTime = 1.0f;
    for (const FieldValueCase& k : akCases)
    {
        NiPSysModifierFloatCtlr* pkCtlr = Bind(k.m_pfnMake(k.m_pcModifier), PosedFloat(k.m_fWritten));
        SCOPED_TRACE(pkCtlr->GetClassName());
        SCOPED_TRACE(k.m_fWritten);
        EXPECT_TRUE(pkCtlr->AcceptsTargetObject(m_spSystem));
        pkCtlr->Update(fTime);
        float fStored = 0.0f;
        // Reads back through the controller's own accessor, so the stored value is compared after
        // any limiting by the modifier.
        pkCtlr->ReadModifierValue(fStored);
        EXPECT_EQ(fStored, k.m_fStored);
        pkCtlr->SetTarget(nullptr);
    }
    EXPECT_EQ(pkField->GetMaxDistance(), 3.0f);
    // The field also keeps the square of its maximum distance, 3 x 3 = 9. A controller writing
    // only the plain distance would leave this one stale.
    EXPECT_EQ(pkField->MaxDistanceSqr(), 9.0f);
    EXPECT_EQ(pkAir->GetSpread(), 0.4f);
    EXPECT_EQ(pkGravity->GetStrength(), 12.0f);

    // Each needs its own modifier class.
    RefPtr<NiPSysAirFieldSpreadCtlr> spSpread = new NiPSysAirFieldSpreadCtlr("field");
    // Both names exist in the system but belong to modifiers of another class, so the refusals
    // below come from the class and not from a failed lookup.
    RefPtr<NiPSysGravityStrengthCtlr> spStrength = new NiPSysGravityStrengthCtlr("air");
    spSpread->SetTarget(m_spSystem);
    spStrength->SetTarget(m_spSystem);
    EXPECT_FALSE(spSpread->AcceptsTargetObject(m_spSystem));
    EXPECT_FALSE(spStrength->AcceptsTargetObject(m_spSystem));
    spSpread->SetTarget(nullptr);
    spStrength->SetTarget(nullptr);
}
