/*
 * Changes a game object's look through its variables and setters, then reads back what reached its
 * model: extra data on the shapes, shader names, texture transforms, lights and materials. The
 * helpers find a shape by name and fetch its extra data, with a distinct result for a missing
 * entry, so absence can be tested as well as a value. Where it matters which engine calls were
 * made, the tests read the text lines in the fixture's m_Services log. That log keeps growing, so
 * clearing it just before a step limits the lines to that step.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
NiGeometry* Geometry(CMapObject& kObject, const char* pszName)
{
    return DynamicCast<NiGeometry>(kObject.GetNode()->GetObjectByName(pszName));
}

// Null when the shape has no such entry, which the tests use to show that a value was not handed
// to a shape.
const NiIntegerExtraData* IntExtra(NiGeometry* p, const char* pszName)
{
    return DynamicCast<NiIntegerExtraData>(p->GetExtraData(CQSID(pszName, true)));
}

const NiColorExtraData* ColourExtra(NiGeometry* p, const char* pszName)
{
    return DynamicCast<NiColorExtraData>(p->GetExtraData(CQSID(pszName, true)));
}

// The huge negative number stands for a missing entry. It is far from any height expected here, so
// a missing value fails the comparison where a 0 might look plausible.
float FloatExtra(NiGeometry* p, const char* pszName)
{
    const NiFloatExtraData* pData = DynamicCast<NiFloatExtraData>(p->GetExtraData(CQSID(pszName, true)));
    return pData ? pData->GetValue() : -1.0e30f;
}

// Both pointers are tested first, since building a std::string from a null pointer is undefined
// behaviour.
std::string ShaderOf(NiGeometry* p)
{
    return p->GetShader() && p->GetShader()->GetName() ? p->GetShader()->GetName() : "";
}
}  // namespace

// The three shapes stand for three cases: Body takes the colour and the index, Trim the index
// alone, and Bare neither.
TEST_F(GameObjectFixture, FactionColourGoesToFactionShadersAndTheIndexToEveryShader)
{
    m_pMap->CreateFactions();
    ASSERT_NE(m_pMap->GetFaction(2), nullptr);
    // The three channels differ, so a mix-up of red and blue would show in the checks below.
    m_pMap->GetFaction(2)->SetVar(CQSID("color", true), color(0.25f, 0.5f, 0.75f));
    CQVarList* pVars = new CQVarList;
    // Holds a reference to the list for the whole test, beyond the call to Make.
    CQVarObjectPtr spVars(pVars);
    pVars->SetVar(CQSID("no_hufx_occluder", true), int_(1));
    CGameObject* pTower = Make("tower", 1000, 1000, 0, pVars);
    ASSERT_NE(pTower, nullptr);
    NiGeometry* pBody = Geometry(*pTower, "Body");
    NiGeometry* pTrim = Geometry(*pTower, "Trim");
    NiGeometry* pBare = Geometry(*pTower, "Bare");
    ASSERT_TRUE(pBody && pTrim && pBare);
    // No faction: only the occluder values.
    for (NiGeometry* p : {pBody, pTrim, pBare}) {
        ASSERT_NE(IntExtra(p, "iOccluder"), nullptr);
        EXPECT_EQ(IntExtra(p, "iOccluder")->GetValue(), 0);
        EXPECT_EQ(IntExtra(p, "iFaction"), nullptr);
        EXPECT_EQ(ColourExtra(p, "cColorization"), nullptr);
    }
    // Setting the variable is enough to bring the colour and index to the shapes;
    // ApplyFactionColor is not called by hand here.
    ASSERT_TRUE(pTower->SetVar(CQSID("faction", true), int_(2)));
    ASSERT_NE(ColourExtra(pBody, "cColorization"), nullptr);
    EXPECT_EQ(ColourExtra(pBody, "cColorization")->GetColor().r, 0.25f);
    EXPECT_EQ(ColourExtra(pBody, "cColorization")->GetColor().b, 0.75f);
    ASSERT_NE(IntExtra(pBody, "iFaction"), nullptr);
    EXPECT_EQ(IntExtra(pBody, "iFaction")->GetValue(), 2);
    EXPECT_EQ(ColourExtra(pTrim, "cColorization"), nullptr);
    ASSERT_NE(IntExtra(pTrim, "iFaction"), nullptr);
    EXPECT_EQ(IntExtra(pTrim, "iFaction")->GetValue(), 2);
    EXPECT_EQ(IntExtra(pBare, "iFaction"), nullptr);
    EXPECT_EQ(pTower->GetFaction(), 2);

    // "no_hufx": the colour still, the index 0.
    ASSERT_TRUE(pTower->SetVar(CQSID("no_hufx", true), int_(1)));
    // Run by hand after the variable is set, so the checks don't depend on SetVar repeating the
    // faction step for "no_hufx".
    pTower->ApplyFactionColor(g_afUseFactionColor);
    EXPECT_EQ(IntExtra(pBody, "iFaction")->GetValue(), 0);
    EXPECT_NE(ColourExtra(pBody, "cColorization"), nullptr);

    // An explicit colour, index 0.
    const float afRed[3] = {1.0f, 0.0f, 0.0f};
    pTower->ApplyFactionColor(afRed);
    // The given red of 1.0 replaces the faction's 0.25 although the object still belongs to
    // faction 2.
    EXPECT_EQ(ColourExtra(pBody, "cColorization")->GetColor().r, 1.0f);
    EXPECT_EQ(IntExtra(pTrim, "iFaction")->GetValue(), 0);
}

TEST_F(GameObjectFixture, SelectedObjectsAreSelectedAgainWhenTheirFactionChanges)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    pTower->SelectObject(true, false);
    // Drops the lines logged by the selection above, so that the "add" found below can only come
    // from the faction change.
    m_Services.m_Lines.clear();
    ASSERT_TRUE(pTower->SetVar(CQSID("faction", true), int_(3)));
    const std::string strHandle = std::to_string(pTower->GetHandle());
    EXPECT_TRUE(m_Services.Has("remove " + strHandle));
    EXPECT_TRUE(m_Services.Has("add " + strHandle));
}

TEST_F(GameObjectFixture, AmbientOcclusionVariantsAndTheirHeightRange)
{
    // The banner's cloth stands from 100 to 300; "takes_ao" 1 and
    // "ao_height" 0.5 come from its definition.
    CGameObject* pBanner = Make("banner", 1000, 1000, 100);
    ASSERT_NE(pBanner, nullptr);
    NiGeometry* pCloth = Geometry(*pBanner, "Cloth");
    NiGeometry* pPole = Geometry(*pBanner, "Pole");
    NiGeometry* pEmblem = Geometry(*pBanner, "Emblem");
    EXPECT_EQ(ShaderOf(pCloth), "_Embel_Diffuse_AO");
    EXPECT_EQ(ShaderOf(pPole), "_Embel_Dark_AO");
    EXPECT_EQ(ShaderOf(pEmblem), "_Bld_Banner");
    // Pole ends in "_AO" without a logged shader change: a name that already has the suffix is not
    // set again. Emblem takes no variant and keeps its name.
    EXPECT_EQ(m_Services.Count("shader Pole"), 0);
    EXPECT_EQ(m_Services.Count("shader Emblem"), 0);
    EXPECT_FLOAT_EQ(FloatExtra(pCloth, "fAOLowest"), 100.0f);
    // A positive "ao_height" is a share of the shape's height: 100 + 0.5 x (300 - 100) = 200.
    EXPECT_FLOAT_EQ(FloatExtra(pCloth, "fAOHighest"), 200.0f);
    EXPECT_NE(ColourExtra(pCloth, "cAOColor"), nullptr);
    EXPECT_FLOAT_EQ(FloatExtra(pPole, "fAOLowest"), 100.0f);

    // A negative "ao_height" is a length in units above the lowest point, not a share: 100 + 20 =
    // 120. The lower end stays at 100.
    ASSERT_TRUE(pBanner->SetVar(CQSID("ao_height", true), FLOAT(-20.0f)));
    EXPECT_FLOAT_EQ(FloatExtra(pCloth, "fAOLowest"), 100.0f);
    EXPECT_FLOAT_EQ(FloatExtra(pCloth, "fAOHighest"), 120.0f);

    // Never doubled; switched off the suffix goes.
    m_Services.m_Lines.clear();
    EXPECT_TRUE(pBanner->SetTakesAO(true));
    EXPECT_EQ(m_Services.Count("shader"), 0);
    // The suffix is taken off Pole too, although it was not added there by a logged change.
    pBanner->SetTakesAO(false);
    EXPECT_EQ(ShaderOf(pCloth), "_Embel_Diffuse");
    EXPECT_EQ(ShaderOf(pPole), "_Embel_Dark");
    EXPECT_EQ(ShaderOf(pEmblem), "_Bld_Banner");
    // With the occlusion switched off there is nothing to compute, and the call reports false.
    EXPECT_FALSE(pBanner->ComputeAmbientOcclusion());
}

TEST_F(GameObjectFixture, AStoredTextureScaleWithAZeroReadsTheModelsScale)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    NiGeometry* pBody = Geometry(*pTower, "Body");
    // Gives Body a texturing property for SetTexScale to write to. After the call it must have a
    // base map with a transform.
    NiTexturingProperty* pTexturing = new NiTexturingProperty;
    pBody->AttachProperty(pTexturing);
    pTower->SetTexScale(3.0f, 4.0f);
    ASSERT_NE(pTexturing->GetBaseMap(), nullptr);
    ASSERT_NE(pTexturing->GetBaseMap()->GetTextureTransform(), nullptr);
    EXPECT_EQ(pTexturing->GetBaseMap()->GetTextureTransform()->GetScale().x, 3.0f);
    // The centre is put at 0.5, so the scaling is about the middle of the texture and not its
    // corner.
    EXPECT_EQ(pTexturing->GetBaseMap()->GetTextureTransform()->GetCenter().x, 0.5f);
    // Written straight into the object's own variables, past its SetVar, so the model keeps 3 and
    // 4 while the stored pair is 0 and 2. One zero is enough to discard the whole pair: the second
    // value reads back as 4, not 2.
    pTower->GetOwnVars()->SetVar(CQSID("tex_scale", true), float2(MapX(0.0f), MapX(2.0f)));
    float afScale[2] = {0.0f, 0.0f};
    ASSERT_TRUE(pTower->GetFloat2(CQSID("tex_scale", true), afScale));
    EXPECT_EQ(afScale[0], 3.0f);
    EXPECT_EQ(afScale[1], 4.0f);
    // A pair above 0 is the stored one.
    ASSERT_TRUE(pTower->SetVar(CQSID("tex_scale", true), float2(MapX(5.0f), MapX(6.0f))));
    ASSERT_TRUE(pTower->GetFloat2(CQSID("tex_scale", true), afScale));
    EXPECT_EQ(afScale[0], 5.0f);
    // Setting the variable on the object, unlike the direct write above, also changes the model's
    // transform.
    EXPECT_EQ(pTexturing->GetBaseMap()->GetTextureTransform()->GetScale().y, 6.0f);
}

TEST_F(GameObjectFixture, ATextureIdWithoutATerrainSetAppliesNothing)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    // The call returns false as nothing could be applied, yet the id is still stored, as the read
    // of the own variables shows.
    EXPECT_FALSE(pTower->SetTexId(7));
    int iId = 0;
    EXPECT_TRUE(pTower->GetOwnVars()->GetInt(CQSID("tex_id", true), iId));
    EXPECT_EQ(iId, 7);
}

TEST_F(GameObjectFixture, TheWaterTintWalksTheModelOncePerBasinChange)
{
    // Marks one vertex with basin 1, the number GetWaterBasin() later returns. The positions
    // (2000, 2000) and (2200, 2000) count as that basin, (3000, 3000) as basin 0.
    m_pMap->GetWaterLayer()[m_pMap->VertexIndex(11, 10)] = 1;
    CGameObject* pTower = Make("tower", 3000, 3000);
    ASSERT_NE(pTower, nullptr);
    EXPECT_EQ(pTower->GetWaterBasin(), 0);
    // Clears the log before each move, so the checks after it see that move alone. A failed
    // ASSERT_TRUE leaves only this lambda, not the test.
    auto moveTo = [&](float x, float y) {
        m_Services.m_Lines.clear();
        ASSERT_TRUE(pTower->SetPos(Vec3{MapX(x), MapX(y), MapX(0.0f)}));
    };
    moveTo(3100, 3000);
    // A move inside basin 0 must not touch the shaders.
    EXPECT_EQ(m_Services.Count("shader"), 0);
    moveTo(2000, 2000);
    // The whole log is compared, so the order counts: for each shape the "_Tint" shader comes
    // first, then the basin number. Bare gets neither.
    const std::vector<std::string> kInto = {"shader Body _Bld_Tower_Tint 0", "water Body 1",
                                            "shader Trim _Misc_Trim_Tint 0", "water Trim 1"};
    EXPECT_EQ(m_Services.m_Lines, kInto);
    EXPECT_EQ(pTower->GetWaterBasin(), 1);
    moveTo(2200, 2000);
    EXPECT_EQ(m_Services.Count("shader"), 0);
    moveTo(3000, 3000);
    // Leaving the water puts the plain shader names back, with no "water" line.
    const std::vector<std::string> kOut = {"shader Body _Bld_Tower 0", "shader Trim _Misc_Trim 0"};
    EXPECT_EQ(m_Services.m_Lines, kOut);
    // Forced: walked whatever the basin.
    m_Services.m_Lines.clear();
    pTower->UpdateWaterTint(true);
    // The basin is still 0, but the forced call visits Body and Trim again, which makes two lines.
    EXPECT_EQ(m_Services.Count("shader"), 2);
}

namespace
{
// Compares exactly, which works because colours are copied and not computed. A failure is reported
// at the lines in here, not at the caller's.
void ExpectColour(const Color& kColour, float r, float g, float b)
{
    EXPECT_EQ(kColour.r, r);
    EXPECT_EQ(kColour.g, g);
    EXPECT_EQ(kColour.b, b);
}
}  // namespace

// A light and two shapes with materials, one under a "colorize" parent, added
// beside the tower's faction-shaded body.
TEST_F(GameObjectFixture, LightColourAndColorizeReachLightsMaterialsAndFactionShaders)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    NiGeometry* pBody = Geometry(*pTower, "Body");
    ASSERT_TRUE(pBody && pBody->GetParent());
    // The new nodes are attached beside Body, so they lie in the part of the model that the object
    // walks.
    NiNode* pModel = pBody->GetParent();
    RefPtr<NiPointLight> spLight = new NiPointLight;
    pModel->AttachChild(spLight);
    RefPtr<NiNode> spTinted = new NiNode;
    // The mark sits on the parent node, not on the shape, so the walk has to carry it down to the
    // material below.
    spTinted->AddExtraDataNamed(CQSID("colorize", true), new NiIntegerExtraData(1));
    RefPtr<NiNode> spOff = new NiNode;
    spOff->AddExtraDataNamed(CQSID("colorize", true), new NiIntegerExtraData(0));
    RefPtr<NiTriShape> spTintedShape = new NiTriShape;
    RefPtr<NiTriShape> spOffShape = new NiTriShape;
    RefPtr<NiMaterialProperty> spTintedMaterial = new NiMaterialProperty;
    RefPtr<NiMaterialProperty> spOffMaterial = new NiMaterialProperty;
    spTintedShape->AttachProperty(spTintedMaterial);
    spOffShape->AttachProperty(spOffMaterial);
    spTinted->AttachChild(spTintedShape);
    spOff->AttachChild(spOffShape);
    pModel->AttachChild(spTinted);
    pModel->AttachChild(spOff);
    // The light's starting revision is remembered and only the increase is checked, while the new
    // materials are expected to start at 1.
    const uint32_t uLightRevision = spLight->GetRevisionID();

    const float afLamp[3] = {0.2f, 0.4f, 0.6f};
    pTower->SetLightColor(afLamp);
    ExpectColour(spLight->GetDiffuseColor(), 0.2f, 0.4f, 0.6f);
    EXPECT_EQ(spLight->GetRevisionID(), uLightRevision + 1);
    // Only the diffuse colour is set; ambient keeps its white.
    ExpectColour(spLight->GetAmbientColor(), 1.0f, 1.0f, 1.0f);
    // SetLightColor touches neither the materials nor the faction colour, even under a "colorize"
    // node.
    EXPECT_EQ(spTintedMaterial->GetRevisionID(), 1u);
    EXPECT_EQ(ColourExtra(pBody, "cColorization"), nullptr);

    // The nine numbers below are nearly all different, so a colour sent to the wrong target would
    // be seen.
    const float afFaction[3] = {0.9f, 0.1f, 0.3f};
    const float afLight[3] = {0.5f, 0.25f, 0.125f};
    const float afMaterial[3] = {0.0f, 0.75f, 1.0f};
    EXPECT_TRUE(pTower->Colorize(afFaction, afLight, afMaterial));
    // Faction step with colour 1 and index 0.
    ASSERT_NE(ColourExtra(pBody, "cColorization"), nullptr);
    EXPECT_EQ(ColourExtra(pBody, "cColorization")->GetColor().r, 0.9f);
    EXPECT_EQ(ColourExtra(pBody, "cColorization")->GetColor().g, 0.1f);
    EXPECT_EQ(ColourExtra(pBody, "cColorization")->GetColor().b, 0.3f);
    ASSERT_NE(IntExtra(pBody, "iFaction"), nullptr);
    EXPECT_EQ(IntExtra(pBody, "iFaction")->GetValue(), 0);
    // Lights take colour 2.
    ExpectColour(spLight->GetDiffuseColor(), 0.5f, 0.25f, 0.125f);
    // One step for SetLightColor and one for Colorize.
    EXPECT_EQ(spLight->GetRevisionID(), uLightRevision + 2);
    // Under a non-zero "colorize": ambient, diffuse and emissive take colour
    // 3, specular stays, revision 1 + 3.
    ExpectColour(spTintedMaterial->GetAmbientColor(), 0.0f, 0.75f, 1.0f);
    ExpectColour(spTintedMaterial->GetDiffuseColor(), 0.0f, 0.75f, 1.0f);
    ExpectColour(spTintedMaterial->GetEmittance(), 0.0f, 0.75f, 1.0f);
    ExpectColour(spTintedMaterial->GetSpecularColor(), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(spTintedMaterial->GetRevisionID(), 4u);
    // "colorize" 0 leaves the material alone.
    ExpectColour(spOffMaterial->GetDiffuseColor(), 0.5f, 0.5f, 0.5f);
    // Still at its starting revision, so the material was not even rewritten with equal values.
    EXPECT_EQ(spOffMaterial->GetRevisionID(), 1u);
}
