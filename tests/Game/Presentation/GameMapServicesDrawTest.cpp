// The game map's presentation services on the test map: the selection's
// events, footprints and impact decals, the flora's and trees' shadow
// variants.
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQRandom.h"
#include "tests/Game/GameMap/GameMapFixture.h"

// OnSelectionChanged(false) only sets a mark, so the transcript stays empty until Frame runs. Two
// marks before one tick collapse into a single post, and the tick clears the mark, which is why
// the second Frame leaves the count at 1. OnSelectSecondary(true) skips the mark and posts
// SEL_SELECT at once, with no Frame in between.
TEST_F(GameMapTest, MarkedSelectionPostsOneChangeAfterTheTick)
{
    m_pMap->OnSelectionChanged(false);
    m_pMap->OnSelectionChanged(false);
    EXPECT_TRUE(m_Host.m_UI.m_Lines.empty());
    Frame(0.05f);
    // The whole transcript is compared, so the order counts: argSel holds the table before the
    // post and goes back to nil after it.
    EXPECT_EQ(m_Host.m_UI.m_Lines, (Transcript{"argSel=table", "post SEL_CHANGE", "argSel=nil"}));
    Frame(0.05f);
    EXPECT_EQ(m_Host.m_UI.Count("post SEL_CHANGE"), 1);
    m_pMap->OnSelectSecondary(true);
    EXPECT_EQ(m_Host.m_UI.Count("post SEL_SELECT"), 1);
    EXPECT_NE(*CGameMap::GetSelChangeEventId(), 0u);
    // The two ids must be neighbours, so an event registered between them would break this.
    EXPECT_EQ(*CGameMap::GetSelSelectEventId(), *CGameMap::GetSelChangeEventId() + 1);
}

TEST_F(GameMapTest, FootprintWithoutSettingsSpawnsNothing)
{
    CQObject kOwner;
    // The decal template exists from the start, so the empty footprint id is all that holds back
    // the first spawn.
    m_Host.m_Decals.m_Templates[CQSID("steps", true).GetValue()] = 1;
    m_pMap->ReadFootprintSettings();
    m_pMap->SpawnFootprint(&kOwner, Vec3{}, 30.0f);
    EXPECT_TRUE(m_Host.m_Decals.m_Spawns.empty());
    m_Host.m_sidFootprints = CQSID("steps", true);
    // The settings are read again after the host's id changes, and only then is the next footprint
    // expected.
    m_pMap->ReadFootprintSettings();
    m_pMap->SpawnFootprint(&kOwner, Vec3{}, 30.0f);
    ASSERT_EQ(m_Host.m_Decals.m_Spawns.size(), 1u);
    EXPECT_EQ(m_Host.m_Decals.m_Spawns[0].second, &kOwner);
}

// Impact decals draw from the application's generator, never the map's.
TEST_F(GameMapTest, ImpactDecalsDrawFromTheApplicationGenerator)
{
    CQMTRandom kApp;
    kApp.Seed(3);
    m_Host.m_pAppRandom = &kApp;
    m_Host.m_Decals.m_Templates[CQSID("scorch", true).GetValue()] = 1;
    // This copy starts from the same seed as the map's generator. A single draw by
    // SpawnImpactDecal from the map's generator would shift its sequence, and the two Next() calls
    // below would differ.
    CQMTRandom kMapCopy;
    kMapCopy.Seed(m_Clock.m_uSeed);
    CGameMap::TDecalRecord kRecord;
    kRecord.m_sidDecal = CQSID("scorch", true);
    // A chance above 100 makes all five calls spawn whatever number is drawn, while 0 further down
    // must add nothing to the five.
    kRecord.m_fChance = 100.5f;
    for (int i = 0; i < 5; i++)
        m_pMap->SpawnImpactDecal(kRecord);
    EXPECT_EQ(m_Host.m_Decals.m_Spawns.size(), 5u);
    EXPECT_EQ(m_pMap->GetRandom()->Next(), kMapCopy.Next());
    kRecord.m_fChance = 0.0f;
    m_pMap->SpawnImpactDecal(kRecord);
    EXPECT_EQ(m_Host.m_Decals.m_Spawns.size(), 5u);
}

namespace
{
// Returns a bare new shape, which the caller hands to a parent with AttachChild. The empty
// texturing property is needed because Map1 uses it without a null check.
NiTriShape* ShapeWithShader(const char* pszShader)
{
    NiTriShape* pkShape = new NiTriShape;
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszShader);
    pkShape->SetShader(pkShader);
    pkShape->AttachProperty(new NiTexturingProperty);
    return pkShape;
}
const char* ShaderOf(NiAVObject* pkObject)
{
    return static_cast<NiGeometry*>(pkObject)->GetShader()->GetName();
}
// Gives null both when the property has no slot 1 and when that slot is empty, so a test need not
// know how a map was removed.
NiTexturingProperty::ShaderMap* Map1(NiAVObject* pkObject)
{
    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkObject->GetPropertyByType(NiProperty::TEXTURING));
    return pkTexturing->GetShaderMapCount() > 1 ? pkTexturing->GetShaderMap(1) : nullptr;
}
}

TEST_F(GameMapTest, FloraShadowVariantsComeBackAfterTwoToggles)
{
    RefPtr<NiSourceTexture> spShadow = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    m_Host.m_pShadowTexture = spShadow;
    NiNode* pkFlora = m_pMap->GetSceneRoot(BaseMap::ROOT_FLORA);
    ASSERT_NE(pkFlora, nullptr);
    NiNode* pkGroup = new NiNode;
    // The shapes hang one level below the flora root, so the toggle has to walk down through
    // groups to reach them.
    pkFlora->AttachChild(pkGroup, false);
    pkGroup->AttachChild(ShapeWithShader("_Detail_Grass"), false);
    pkGroup->AttachChild(ShapeWithShader("_Detail_Bush_Shadows"), false);
    // One call flips each shape by its own name: the plain grass gains the suffix and the shadow
    // texture in slot 1, while the bush that already had the suffix loses it.
    m_pMap->ToggleFloraShadowVariants();
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(0)), "_Detail_Grass_Shadows");
    ASSERT_NE(Map1(pkGroup->GetAt(0)), nullptr);
    EXPECT_EQ(Map1(pkGroup->GetAt(0))->GetTexture(), spShadow.Get());
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(1)), "_Detail_Bush");
    m_pMap->ToggleFloraShadowVariants();
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(0)), "_Detail_Grass");
    EXPECT_EQ(Map1(pkGroup->GetAt(0)), nullptr);
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(1)), "_Detail_Bush_Shadows");
}

TEST_F(GameMapTest, TreeShadowVariantKeepsTheVariantOrder)
{
    RefPtr<NiSourceTexture> spShadow = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    m_Host.m_pShadowTexture = spShadow;
    // The tree root's first children are the patches' tree roots.
    NiNode* pkTrees = m_pMap->GetSceneRoot(BaseMap::ROOT_TREES);
    // "_Shadows" has to land before "_Tint"; simply appending it, as works for the grass, would
    // give a different shader name.
    NiAVObject* pkTree = ShapeWithShader("_Embel_Trans_Tint");
    pkTrees->AttachChild(pkTree, false);
    m_pMap->ToggleTreeShadowVariants();
    EXPECT_STREQ(ShaderOf(pkTree), "_Embel_Trans_Shadows_Tint");
    m_pMap->ToggleTreeShadowVariants();
    EXPECT_STREQ(ShaderOf(pkTree), "_Embel_Trans_Tint");
    // Without a shadow texture nothing is added.
    m_Host.m_pShadowTexture = nullptr;
    // The tree is in its plain state here, so this toggle would be the adding one.
    m_pMap->ToggleTreeShadowVariants();
    EXPECT_STREQ(ShaderOf(pkTree), "_Embel_Trans_Tint");
}
