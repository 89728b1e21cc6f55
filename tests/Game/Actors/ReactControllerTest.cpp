/*
 * Checks three sides of a reaction: the tint weight as a plain function of time, the life of a
 * controller on an actor, and two reactions sharing one material. Time reaches the controllers in
 * two ways, as the map's logic time when they are created and as the argument of UpdatePhase2
 * afterwards. The colour test plants its own untinted material under org_material, so the expected
 * colours start from known values and not from the walker's model.
 */
#include "Src/Game/Presentation/ReactController.h"

#include <bit>

#include "Src/Game/Actors/Actor.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPtrExtraData.h"
#include "library/scenegraph/SceneTraversal.h"
#include "tests/Game/Actors/ActorFixture.h"

TEST(ReactTintTest, TheWeightRisesHoldsAndFalls)
{
    // fade_in 0.5, fade_out 0.5 over 2 s.
    const double adTime[] = {0, 0.25, 0.5, 1, 1.5, 1.75, 2};
    // At 0.25 the rise gives 0.25 / 0.5 = 0.5; at 1.75 the fall gives (2 - 1.75) / 0.5 = 0.5.
    const double adWeight[] = {0, 0.5, 1, 1, 1, 0.5, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CReactController::TintWeight(Fx(adTime[i]), FixpFromInt(2), Fx(0.5), Fx(0.5)), Fx(adWeight[i]))
            << adTime[i];
    // Without fade_out the tint stays full to the end.
    EXPECT_EQ(CReactController::TintWeight(FixpFromInt(2), FixpFromInt(2), Fx(0.5), TFixp{}), FixpFromInt(1));
    EXPECT_EQ(CReactController::TintWeight(Fx(1.99), FixpFromInt(2), Fx(0.5), TFixp{}), FixpFromInt(1));
}

TEST_F(ActorFixture, AReactionTakesItsDurationAndEndsAfterIt)
{
    Actor* pTank = Make("tank", 1000, 1000, 1);
    ASSERT_NE(pTank, nullptr);
    m_pMap->SetLogicTime(FixpFromInt(3));
    EXPECT_EQ(CreateReact(pTank, K("nothing"), TFixp{}, false), nullptr);
    // A zero duration asks for the one in the definition, here 2 s, so a start at 3 puts the end
    // at 5.
    CReactController* pReact = CreateReact(pTank, K("flash"), TFixp{}, false);
    ASSERT_NE(pReact, nullptr);
    EXPECT_EQ(pReact->GetDuration(), FixpFromInt(2));
    EXPECT_EQ(pReact->GetStartTime(), FixpFromInt(3));
    EXPECT_TRUE(pReact->Tints());
    // Once the animation is over, the reaction ends after its duration.
    EXPECT_EQ(pReact->UpdatePhase2(std::bit_cast<float>(FixpFromInt(4).m_uBits)), 1);
    // 5.05 lies just past the end at 3 + 2 = 5, hence 4 instead of 1. The time travels as raw
    // fixed-point bits inside a float; a numeric cast would hand over other bits.
    EXPECT_EQ(pReact->UpdatePhase2(std::bit_cast<float>(Fx(5.05).m_uBits)), 4);
    // A duration of its own replaces the definition's.
    CReactController* pLong = CreateReact(pTank, K("glow"), FixpFromInt(7), false);
    ASSERT_NE(pLong, nullptr);
    EXPECT_EQ(pLong->GetDuration(), FixpFromInt(7));
    EXPECT_FALSE(pReact->Tints());
}

TEST_F(ActorFixture, TheNewerTintWinsAndStoppingItGivesTheColoursBack)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    ASSERT_NE(pWalker, nullptr);
    NiGeometry* pkGeometry = nullptr;
    TraverseScene(pWalker->GetNode(), &FindFirstGeometryCallback, "", &pkGeometry);
    ASSERT_NE(pkGeometry, nullptr);
    // The untinted material record, and the geometry's own copy that shows
    // the tint.
    RefPtr<NiProperty> spOrg = new NiMaterialProperty;
    auto* pkOrg = static_cast<NiMaterialProperty*>(spOrg.Get());
    pkOrg->SetDiffuseColor(Color(0.5f, 0.8f, 0.4f));
    pkOrg->SetAmbientColor(Color(0.2f, 0.2f, 0.2f));
    RefPtr<NiProperty> spOld = pkGeometry->RemovePropertyByType(NiProperty::MATERIAL);
    pkGeometry->AttachProperty(DynamicCast<NiMaterialProperty>(pkOrg->Clone()));
    if (auto* pkKept = DynamicCast<NiPtrExtraData>(pkGeometry->GetExtraData(K("org_material"))))
        pkKept->m_pValue = pkOrg;
    else
        pkGeometry->InsertExtraData(new NiPtrExtraData(K("org_material"), pkOrg));
    // Looks the property up on each call, so a material swapped in between is seen too.
    auto Diffuse = [&]() {
        auto* pkNow = DynamicCast<NiMaterialProperty>(pkGeometry->GetPropertyByType(NiProperty::MATERIAL));
        return pkNow ? pkNow->GetDiffuseColor() : Color();
    };
    const float fOne = std::bit_cast<float>(FixpFromInt(1).m_uBits);
    m_pMap->SetLogicTime(TFixp{});
    CReactController* pFlash = CreateReact(pWalker, K("flash"), TFixp{}, false);
    ASSERT_NE(pFlash, nullptr);
    pFlash->UpdatePhase2(fOne);
    EXPECT_EQ(Diffuse(), Color(0.5f, 0.0f, 0.0f));
    // The untinted colours stay where the tint reads them.
    EXPECT_EQ(pkOrg->GetDiffuseColor(), Color(0.5f, 0.8f, 0.4f));

    CReactController* pGlow = CreateReact(pWalker, K("glow"), TFixp{}, false);
    ASSERT_NE(pGlow, nullptr);
    pFlash->UpdatePhase2(fOne);
    pGlow->UpdatePhase2(fOne);
    EXPECT_FALSE(pFlash->Tints());
    // Blue 0.4 comes from the untinted record; the colour the flash had left on the geometry has
    // blue 0.
    EXPECT_EQ(Diffuse(), Color(0.0f, 0.0f, 0.4f));
    // No update follows: stopping alone must restore the colours, and the older flash does not
    // take the tint back.
    StopReact(pWalker, K("glow"));
    EXPECT_EQ(Diffuse(), Color(0.5f, 0.8f, 0.4f));
    EXPECT_EQ(pkOrg->GetAmbientColor(), Color(0.2f, 0.2f, 0.2f));
}
