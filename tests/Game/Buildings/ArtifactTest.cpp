// Artifacts: no health, a level, a hidden environment changer that follows
// them and fades out after them, the picker by handle and the "artifact"
// selection colour.
#include "Src/Game/Missions/Artifact.h"

#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
class ArtifactTest : public BuildingFixture
{
protected:
    artifact* MakeArtifact(const char* pszId, double x, double y)
    {
        // Artifacts are made for faction 0, whatever the test. The cast can come back null, so
        // each test asserts the pointer before using it.
        return artifact::DynamicCast(Make(pszId, x, y, 0));
    }
};
}  // namespace

TEST_F(ArtifactTest, AnArtifactHasNoHealthAndItsLevel)
{
    artifact* pLeveled = MakeArtifact("TestArtifact", 1000, 1000);
    artifact* pPlain = MakeArtifact("TestArtifactPlain", 2000, 1000);
    ASSERT_NE(pLeveled, nullptr);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pLeveled->GetLevel(), 3);
    EXPECT_EQ(pPlain->GetLevel(), 1);
    // Both the maximum and the current health are 0, which must not be read as a destroyed object:
    // the artifact exists and simply cannot be targeted.
    EXPECT_EQ(pLeveled->GetHull(), Fx(0));
    EXPECT_EQ(pLeveled->GetCurHull(), Fx(0));
    EXPECT_FALSE(pLeveled->IsTargetable());
    float afColour[3];
    pLeveled->GetSelectionColor(afColour);
    EXPECT_EQ(afColour[0], 1.0f);
    EXPECT_EQ(afColour[1], 0.75f);
    EXPECT_EQ(afColour[2], 0.2f);
}

TEST_F(ArtifactTest, ItsChangerIsLinkedFollowsItAndFadesOutAfterIt)
{
    artifact* pArtifact = MakeArtifact("TestArtifact", 1000, 1000);
    ASSERT_NE(pArtifact, nullptr);
    auto* pChanger = CHiddenEnvChanger::DynamicCast(pArtifact->GetChanger());
    ASSERT_NE(pChanger, nullptr);
    EXPECT_EQ(pChanger->GetOwnerHandle(), pArtifact->GetHandle());
    EXPECT_EQ(pChanger->GetPosition().x, Fx(1000));
    // No update runs between the move and the checks, so moving the artifact must carry its
    // changer along at once.
    pArtifact->SetPos(Vec3{Fx(1400), Fx(1300), Fx(0)});
    EXPECT_EQ(pChanger->GetPosition().x, Fx(1400));
    EXPECT_EQ(pChanger->GetPosition().y, Fx(1300));
    // While the artifact lives the rate is negative. The positive rate checked further down can
    // therefore only come from the artifact's end.
    EXPECT_LT(pChanger->GetShrinkRate(), 0.0f);
    // A known range makes the fade rate predictable: 500 / 2.5 s = 200 a second.
    pChanger->SetVar(K("range"), FLOAT(500.0f));
    // The handle is taken before the artifact ends, so that the changer can be looked up afresh
    // afterwards instead of trusting the old pointer.
    const uint32_t hChanger = pChanger->GetHandle();
    End(pArtifact);
    auto* pLeft = CBaseEnvironmentChanger::DynamicCast(FindObjectByID(hChanger));
    ASSERT_NE(pLeft, nullptr) << "the changer outlives the artifact while it fades";
    EXPECT_EQ(pLeft->GetShrinkRate(), 200.0f) << "500 over 2.5 s";
    // Nothing owns the changer any more and no time passes to finish its fade, so the test removes
    // it itself.
    DestroyMapObject(pLeft);
}

TEST_F(ArtifactTest, ThePickerIsForgottenWhenItIsGone)
{
    artifact* pArtifact = MakeArtifact("TestArtifact", 1000, 1000);
    Actor* pPicker = Make("walker", 1100, 1000, 1);
    ASSERT_NE(pArtifact, nullptr);
    ASSERT_NE(pPicker, nullptr);
    EXPECT_EQ(IWorkSubjects::Get().FindArtifact(*pArtifact), static_cast<IArtifact*>(pArtifact));
    EXPECT_EQ(IWorkSubjects::Get().FindArtifact(*pPicker), nullptr);
    pArtifact->SetPicker(pPicker);
    EXPECT_EQ(pArtifact->GetPicker(), pPicker);
    // The picker is not cleared with SetPicker; its end alone must make GetPicker answer null
    // rather than a pointer to a dead unit.
    End(pPicker);
    EXPECT_EQ(pArtifact->GetPicker(), nullptr);
}

TEST_F(ArtifactTest, TheWorkStatesFindBuildingsAsBuildings)
{
    Actor* pBase = Make("TestBase", 1000, 1000, 1);
    Actor* pWalker = Make("walker", 2000, 1000, 1);
    ASSERT_NE(pBase, nullptr);
    ASSERT_NE(pWalker, nullptr);
    // The lookup answers the interface pointer, so the expected side is cast to IBuilding as well.
    // A unit that is no building gives null instead of a wrong cast.
    EXPECT_EQ(IWorkSubjects::Get().FindBuilding(*pBase), static_cast<IBuilding*>(CastToBuilding(pBase)));
    EXPECT_EQ(IWorkSubjects::Get().FindBuilding(*pWalker), nullptr);
}
