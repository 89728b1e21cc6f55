// Shields: their parameters, which damage they take part in, the power
// they need, projectiles stopped on the sphere, the hull's regeneration,
// depletion and return, and the sphere effects they show.
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TypedLookups.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "Src/Game/Weapons/Shield.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
double ShD(TFixp x)
{
    return FixpToDouble(x);
}

// A shot that only counts where it was made to explode.
class CountingShot : public CProjectile
{
public:
    void HitAt(const Vec3&, CWorldObject* pBlocker) override
    {
        ++m_iHits;
        m_pBlocker = pBlocker;
    }
    int m_iHits = 0;
    CWorldObject* m_pBlocker = nullptr;
};

struct TDamage
{
    explicit TDamage(double dAmount, const char* pszKind = nullptr)
        : m_p(new TDamageInfo(nullptr, Fx(dAmount), pszKind ? K(pszKind) : CQSID(), nullptr))
    {
        m_p->AddRef();
    }
    ~TDamage() { m_p->Release(); }
    TDamage(const TDamage&) = delete;
    TDamage& operator=(const TDamage&) = delete;
    TDamageInfo* m_p;
};
// The base texture of the first geometry's texturing property under the node.
NiTexture* FirstBaseTexture(NiAVObject* pObject)
{
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject)) {
        NiTexturingProperty* pTexturing = GetTexturingProperty(pGeometry);
        return pTexturing ? pTexturing->GetBaseTexture() : nullptr;
    }
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
            if (NiTexture* p = FirstBaseTexture(pNode->GetAt(i)))
                return p;
    return nullptr;
}

bool HasTexturing(NiAVObject* pObject)
{
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject))
        return GetTexturingProperty(pGeometry) != nullptr;
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
            if (HasTexturing(pNode->GetAt(i)))
                return true;
    return false;
}
}  // namespace

class ShieldTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/models/effects");
        std::filesystem::copy(strRepository + "models/effects/shield", strData + "/models/effects/shield");
        std::filesystem::create_directories(strData + "/textures/test");
        std::filesystem::copy_file(strRepository + "textures/water/Ice Normals.dds", strData + "/textures/test/ice.dds");
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        CQDeterministic::Enter();
        CShieldController::SetDrawnOverride(1);
        m_pOwner = Make("walker", 1000, 1000, 1);
        ASSERT_NE(m_pOwner, nullptr);
    }
    void TearDown() override
    {
        CShieldController::SetDrawnOverride(-1);
        CQDeterministic::Leave();
        ActorFixture::TearDown();
    }
    // A shield of that class on the owner with the parameters (numbers,
    // or texts where the value starts with a letter).
    CShieldController* Shield(std::initializer_list<std::pair<const char*, const char*>> lstValues,
                              CShieldController* pShield = nullptr)
    {
        if (!pShield)
            pShield = new CShieldController;
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        for (const auto& [pszName, pszValue] : lstValues) {
            if (std::isalpha(static_cast<unsigned char>(pszValue[0])))
                pParams->SetVar(K(pszName), str(pszValue));
            else
                pParams->SetVar(K(pszName), fixp(Fx(std::atof(pszValue))));
        }
        pShield->SetId(K("shield"));
        EXPECT_TRUE(pShield->Attach(m_pOwner, pParams));
        pParams->Release();
        return pShield;
    }
    // A segment from far to the left through the owner's centre.
    void Segment(Vec3& kFrom, Vec3& kTo)
    {
        Vec3 kCentre{};
        m_pOwner->GetCenter(kCentre);
        kFrom = Vec3{kCentre.x - Fx(800), kCentre.y, kCentre.z};
        kTo = kCentre;
    }
    void Step(CShieldController& kShield, double dFrom, double dTo)
    {
        for (int i = static_cast<int>(dFrom * 20 + 0.5); i <= static_cast<int>(dTo * 20 + 0.5); ++i) {
            m_pMap->SetLogicTime(FixpFromInt(i) / FixpFromInt(20));
            kShield.UpdatePhase2(0.0f);
        }
    }

    Actor* m_pOwner = nullptr;
};

// Also: the owner's own "hull" is not the shield's.
TEST_F(ShieldTest, AnEmptyEffectsBlockAbsorbsHalfAndAMissingRadiusIsTheOwners)
{
    CShieldController* pShield = Shield({});
    EXPECT_EQ(ShD(m_pOwner->GetHull()), 100);
    EXPECT_EQ(ShD(pShield->GetHullMax()), 0);
    CQVarObjectPtr spEffects = pShield->GetChild(K("effects"), false);
    ASSERT_TRUE(spEffects);
    TFixp xPercent{};
    ASSERT_TRUE(spEffects->GetFixp(K("percent_absorbtion"), xPercent));
    EXPECT_EQ(ShD(xPercent), 50);
    Vec3 kCentre{}, kOwnCentre{};
    TFixp xRadius{}, xOwn{};
    pShield->GetSphere(kCentre, xRadius);
    m_pOwner->GetCenter(kOwnCentre);
    m_pOwner->GetRadius(xOwn);
    EXPECT_EQ(ShD(pShield->GetRadiusFactor()), 1);
    EXPECT_EQ(xRadius, xOwn);
    EXPECT_EQ(kCentre.z, kOwnCentre.z);
    // Absorbed damage then carries the half.
    TDamage kHit(40);
    ASSERT_TRUE(pShield->CanAbsorb(kHit.m_p));
    EXPECT_FALSE(pShield->AbsorbDamage(kHit.m_p));
    EXPECT_NEAR(ShD(kHit.m_p->GetFinalDamage()), 20, 1e-4);
}

// Only up to three effects live at once whatever "max_effects" says; 0
// shows none of the four.
TEST_F(ShieldTest, MaxEffectsZeroShowsNothingAndTenBehavesAsThree)
{
    struct TCase
    {
        const char* m_pszMax;
        int m_iMax, m_iAppears, m_iLiveHits;
    } aCases[] = {{"0", 0, 0, 0}, {"10", 3, 1, 3}, {"2", 2, 1, 2}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszMax);
        CShieldController* pShield = Shield({{"max_effects", c.m_pszMax}});
        EXPECT_EQ(pShield->GetMaxEffects(), c.m_iMax);
        EXPECT_EQ(pShield->GetPlayed(CShieldController::EFFECT_APPEAR), c.m_iAppears);
        for (int i = 0; i < 5; ++i)
            pShield->PlayOnHit(Vec3{Fx(1000), Fx(900), Fx(50)});
        EXPECT_EQ(pShield->GetLiveHitEffects(), c.m_iLiveHits);
        EXPECT_EQ(pShield->PlayDisappear(), c.m_iMax > 0);
        pShield->SetOwner(nullptr);
    }
}

// "fire, ice_2" gives two kinds (a name with digits and underscores is one);
// damage of a third kind is neither absorbed nor stopped on the sphere.
TEST_F(ShieldTest, TwoDamageKindsAreParsedAndAThirdPassesUntouched)
{
    CShieldController* pShield =
        Shield({{"activate_damage_type", "fire, ice_2"}, {"projectile_destroy_probability", "100"}});
    ASSERT_EQ(pShield->GetDamageKinds().size(), 2u);
    EXPECT_EQ(pShield->GetDamageKinds()[0], K("fire"));
    EXPECT_EQ(pShield->GetDamageKinds()[1], K("ice_2"));
    TDamage kFire(10, "fire"), kIce(10, "ice_2"), kAcid(10, "acid");
    EXPECT_TRUE(pShield->CanAbsorb(kFire.m_p));
    EXPECT_TRUE(pShield->CanAbsorb(kIce.m_p));
    EXPECT_FALSE(pShield->CanAbsorb(kAcid.m_p));
    CountingShot kShot;
    kShot.SetDamage(kAcid.m_p);
    Vec3 kFrom{}, kTo{};
    Segment(kFrom, kTo);
    EXPECT_TRUE(pShield->InterceptSegment(&kShot, kFrom, kTo));
    EXPECT_EQ(kShot.m_iHits, 0);
    EXPECT_EQ(pShield->GetPlayed(CShieldController::EFFECT_ON_HIT), 0);
    EXPECT_FALSE(kAcid.m_p->HasSource(K("shield")));
}

// A record that lists the shield already is refused by both operations: a
// shot stopped on the sphere is not absorbed again at the body.
TEST_F(ShieldTest, ARecordThatListsTheShieldIsRefusedByBoth)
{
    CShieldController* pShield = Shield({{"hull", "100"}});
    TDamage kHit(30);
    ASSERT_TRUE(pShield->CanAbsorb(kHit.m_p));
    pShield->AbsorbDamage(kHit.m_p);
    EXPECT_EQ(ShD(pShield->GetHull()), 70);
    EXPECT_FALSE(pShield->CanAbsorb(kHit.m_p));
    EXPECT_FALSE(pShield->AbsorbDamage(kHit.m_p));
    EXPECT_EQ(ShD(pShield->GetHull()), 70);
    // Through the actor: the hull is worn once for one record.
    TDamage kBody(10);
    m_pOwner->TakeDamage(kBody.m_p);
    EXPECT_EQ(ShD(pShield->GetHull()), 60);
}

TEST_F(ShieldTest, WithTooLittlePowerForTheDrainItAbsorbsNothingAndSaysSo)
{
    CShieldController* pShield = Shield({{"drain_on_hit", "10"}, {"sound_no_power", "shield_empty.wav"}});
    TDamage kHit(30);
    m_pOwner->SetPower(Fx(5));
    EXPECT_FALSE(pShield->CanAbsorb(kHit.m_p));
    ASSERT_FALSE(pShield->GetSounds().empty());
    EXPECT_EQ(pShield->GetSounds().back(), "shield_empty.wav");
    m_pOwner->SetPower(Fx(20));
    EXPECT_TRUE(pShield->CanAbsorb(kHit.m_p));
    // An intercepted shot then drains the power.
    CountingShot kShot;
    kShot.SetDamage(kHit.m_p);
    Vec3 kFrom{}, kTo{};
    Segment(kFrom, kTo);
    EXPECT_TRUE(pShield->InterceptSegment(&kShot, kFrom, kTo));
    EXPECT_EQ(ShD(m_pOwner->GetCurPower()), 10);
}

// Probability 100 stops every shot on the sphere, at the sphere, and leaves
// the hull as it was; 0 or none never stops one.
TEST_F(ShieldTest, DestroyProbabilityHundredStopsEveryShotAndZeroNone)
{
    for (const char* pszProbability : {"100", "0", ""}) {
        SCOPED_TRACE(pszProbability);
        const bool bAll = std::string(pszProbability) == "100";
        CShieldController* pShield = *pszProbability
                                         ? Shield({{"hull", "100"}, {"projectile_destroy_probability", pszProbability}})
                                         : Shield({{"hull", "100"}});
        for (int i = 0; i < 3; ++i) {
            TDamage kHit(10);
            CountingShot kShot;
            kShot.SetDamage(kHit.m_p);
            Vec3 kFrom{}, kTo{};
            Segment(kFrom, kTo);
            EXPECT_EQ(pShield->InterceptSegment(&kShot, kFrom, kTo), !bAll);
            EXPECT_EQ(kShot.m_iHits, bAll ? 1 : 0);
            if (bAll) {
                EXPECT_EQ(kShot.m_pBlocker, m_pOwner);
                EXPECT_EQ(ShD(kHit.m_p->GetFinalDamage()), 0);
            }
        }
        EXPECT_EQ(ShD(pShield->GetHull()), bAll ? 100 : 70);
        pShield->SetOwner(nullptr);
    }
}

// Hull 100, 60 a minute, tick 2, boost 100 %, timeout 20: after a hit at 0
// it grows by 2 each tick, by 4 from 20 s on, and stops at 100.
TEST_F(ShieldTest, TheHullRegrowsTwoPerTickThenFourFromTwentySecondsAndCaps)
{
    CShieldController* pShield = Shield({{"hull", "100"}, {"regen_per_minute", "60"}});
    m_pMap->SetLogicTime(Fx(0));
    TDamage kHit(50);
    pShield->AbsorbDamage(kHit.m_p);
    ASSERT_EQ(ShD(pShield->GetHull()), 50);
    struct TCheck
    {
        double m_dAt, m_dHull;
    } aChecks[] = {{0, 52}, {1.9, 52}, {2, 54}, {19, 70}, {20, 74}, {21, 74}, {22, 78}, {34, 100}, {40, 100}};
    double dLast = 0;
    for (const TCheck& c : aChecks) {
        Step(*pShield, dLast, c.m_dAt);
        dLast = c.m_dAt + 0.05;
        EXPECT_NEAR(ShD(pShield->GetHull()), c.m_dHull, 1e-3) << "at " << c.m_dAt;
    }
}

// A hit that empties the hull shows the disappear effect once; the shield
// comes back at 30 % with the appear effect.
TEST_F(ShieldTest, AnEmptiedHullDisappearsOnceAndReturnsAtThirtyPercent)
{
    CShieldController* pShield = Shield({{"hull", "100"}, {"regen_per_minute", "60"}});
    const int iAppears = pShield->GetPlayed(CShieldController::EFFECT_APPEAR);
    m_pMap->SetLogicTime(Fx(0));
    for (int i = 0; i < 2; ++i) {
        TDamage kHit(150);
        pShield->AbsorbDamage(kHit.m_p);
    }
    EXPECT_TRUE(pShield->IsDepleted());
    EXPECT_EQ(ShD(pShield->GetHull()), 0);
    EXPECT_EQ(pShield->GetPlayed(CShieldController::EFFECT_DISAPPEAR), 1);
    // While depleted a hit registers nothing that absorbs.
    TDamage kWhile(20);
    pShield->AbsorbDamage(kWhile.m_p);
    EXPECT_NEAR(ShD(kWhile.m_p->GetFinalDamage()), 20, 1e-4);
    double t = 0;
    while (pShield->IsDepleted() && t < 60) {
        Step(*pShield, t, t);
        t += 0.05;
    }
    EXPECT_FALSE(pShield->IsDepleted());
    // Ticks of 2 from 0 (20 s without a hit give 4 a tick): back at 30.
    EXPECT_GE(ShD(pShield->GetHull()), 30);
    EXPECT_LT(ShD(pShield->GetHull()), 34);
    EXPECT_EQ(pShield->GetPlayed(CShieldController::EFFECT_APPEAR), iAppears + 1);
    EXPECT_EQ(pShield->GetPlayed(CShieldController::EFFECT_DISAPPEAR), 1);
}

// Off with "discard_idle_on_deactivate": the effects go at once and no
// disappear effect shows; without it the disappear effect shows.
TEST_F(ShieldTest, DiscardingOnDeactivateRemovesTheEffectsWithoutADisappear)
{
    for (const bool bDiscard : {true, false}) {
        SCOPED_TRACE(bDiscard);
        CShieldController* pShield = Shield({{"discard_idle_on_deactivate", bDiscard ? "1" : "0"}});
        pShield->PlayOnHit(Vec3{Fx(1000), Fx(900), Fx(50)});
        EXPECT_FALSE(pShield->GetEffects().empty());
        pShield->SetActive(false);
        EXPECT_EQ(pShield->GetPlayed(CShieldController::EFFECT_DISAPPEAR), bDiscard ? 0 : 1);
        if (bDiscard) {
            EXPECT_TRUE(pShield->GetEffects().empty());
            EXPECT_EQ(pShield->GetLiveHitEffects(), 0);
        }
        pShield->SetOwner(nullptr);
    }
}

// The "texture" becomes the base texture of every effect clone, not of the
// cached sphere; a missing file leaves the sphere's own.
TEST_F(ShieldTest, TheTextureIsTheEffectsBaseTextureAndAMissingOneIsIgnored)
{
    TModelData* pModel = g_Data->GetModel(CShieldController::SphereModel());
    ASSERT_TRUE(pModel && pModel->GetRoot());
    ASSERT_TRUE(HasTexturing(pModel->GetRoot()));
    NiTexture* pOwn = FirstBaseTexture(pModel->GetRoot());
    struct TCase
    {
        const char* m_pszTexture;
        bool m_bFound;
    } aCases[] = {{"data/textures/test/ice.dds", true}, {"data/textures/test/missing.dds", false}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszTexture);
        CShieldController* pShield = Shield({{"texture", c.m_pszTexture}});
        EXPECT_EQ(pShield->GetTexture() != nullptr, c.m_bFound);
        ASSERT_TRUE(pShield->PlayOnHit(Vec3{Fx(1000), Fx(900), Fx(50)}));
        ASSERT_FALSE(pShield->GetEffects().empty());
        NiAVObject* pEffect = pShield->GetEffects().back().m_spNode;
        if (c.m_bFound) {
            EXPECT_NE(pShield->GetTexture(), pOwn);
            EXPECT_EQ(FirstBaseTexture(pEffect), pShield->GetTexture());
        } else if (pOwn) {
            EXPECT_EQ(FirstBaseTexture(pEffect), pOwn);
        } else {
            // Neither the shield nor the model gives one: the sphere is
            // tinted white, not sampled black.
            NiSourceTexture* pPlain = DynamicCast<NiSourceTexture>(FirstBaseTexture(pEffect));
            ASSERT_NE(pPlain, nullptr);
            ASSERT_NE(pPlain->GetPixelData(), nullptr);
            const NiPixelData& kPixels = *pPlain->GetPixelData();
            ASSERT_EQ(kPixels.GetBytesPerPixel(), 4u);
            for (uint32_t i = 0; i < kPixels.GetSizeInBytes(0); ++i)
                EXPECT_EQ(kPixels.GetPixels()[i], 0xFF) << i;
        }
        EXPECT_EQ(FirstBaseTexture(pModel->GetRoot()), pOwn);
        pShield->SetOwner(nullptr);
    }
}
