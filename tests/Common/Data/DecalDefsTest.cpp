// Decal definitions' scene nodes and automatic decals made from scene
// objects with decal settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
class DecalDefsTest : public ::testing::Test, public TestDataTree
{
protected:
    void SetUp() override
    {
        // Read before the startup call, which would make the answer true in any case. TearDown
        // then shuts the scene library down only if this test started it.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_pData = new CData;
    }
    void TearDown() override
    {
        // The database goes first, while the scene library is still running.
        delete m_pData;
        if (m_bStartedHere)
            NiMainShutdown();
    }
    // Gives the number behind the nine letters of "AutoDecal": "AutoDecal12" gives 12. Another
    // prefix is recorded as a failure, but the function still returns a value.
    static int AutoNumber(const TDecalDef& def)
    {
        const std::string id = def.m_kId.GetText().GetText();
        EXPECT_EQ(id.rfind("AutoDecal", 0), 0u) << id;
        return std::atoi(id.c_str() + 9);
    }

    CData* m_pData = nullptr;
    bool m_bStartedHere = false;
};
}  // namespace

TEST_F(DecalDefsTest, AnImageDecalBuildsItsNodeOnceWithItsProperties)
{
    // The last argument is data tree text; its entries become the decal's variables next to its
    // name.
    TDecalDef* pDef = CreateDecalDef("crater-1", "crater.dds", 64, "{mirror=1}");
    ASSERT_NE(pDef, nullptr);
    EXPECT_FALSE(IsModelDecal(*pDef));
    RefPtr<NiNode> spFirst;
    NiNode* pkNode = pDef->GetScene(spFirst);
    ASSERT_NE(pkNode, nullptr);
    EXPECT_EQ(spFirst.Get(), pkNode);
    // Counted while spFirst holds the node. A second call must hand out the same node and add just
    // the reference of spSecond, so the count goes up by one. A node built anew would fail the
    // pointer check.
    const uint32_t uRefs = pkNode->GetRefCount();
    RefPtr<NiNode> spSecond;
    EXPECT_EQ(pDef->GetScene(spSecond), pkNode);
    EXPECT_EQ(pkNode->GetRefCount(), uRefs + 1);

    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkNode->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pkTexturing, nullptr);
    ASSERT_NE(pkTexturing->GetBaseMap(), nullptr);
    // Comes from mirror=1: the plain decal at the end of this test has clamp mode 0.
    EXPECT_EQ(pkTexturing->GetBaseMap()->m_eClamp, 5u);
    EXPECT_EQ(pkTexturing->GetBaseMap()->m_eFilter, 1u);
    // "name" and "mirror": two values, so the source mode stays as made.
    auto* pkColors = static_cast<NiVertexColorProperty*>(pkNode->GetPropertyByType(NiProperty::VERTEX_COLOR));
    ASSERT_NE(pkColors, nullptr);
    EXPECT_EQ(pkColors->GetSourceMode(), NiVertexColorProperty::SOURCE_IGNORE);
    EXPECT_EQ(pkColors->GetLightingMode(), NiVertexColorProperty::LIGHTING_E_A_D);
    auto* pkZBuffer = static_cast<NiZBufferProperty*>(pkNode->GetPropertyByType(NiProperty::ZBUFFER));
    ASSERT_NE(pkZBuffer, nullptr);
    // Depth is tested but not written, so the decal is hidden by what stands before it and leaves
    // the depth buffer as it was.
    EXPECT_TRUE(pkZBuffer->GetZBufferTest());
    EXPECT_FALSE(pkZBuffer->GetZBufferWrite());
    auto* pkMaterial = static_cast<NiMaterialProperty*>(pkNode->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pkMaterial, nullptr);
    EXPECT_FLOAT_EQ(pkMaterial->GetAmbientColor().g, 0.9f);
    EXPECT_EQ(pkMaterial->GetDiffuseColor().b, 1.0f);
    auto* pkAlpha = static_cast<NiAlphaProperty*>(pkNode->GetPropertyByType(NiProperty::ALPHA));
    ASSERT_NE(pkAlpha, nullptr);
    EXPECT_EQ(pkAlpha->GetFlags(), 0x10ED);
    EXPECT_EQ(pkAlpha->GetTestRef(), 0);
    delete pDef;

    // The counterpart without extra variables: its name is the one value, and the source mode
    // becomes SOURCE_AMB_DIFF instead of staying SOURCE_IGNORE.
    TDecalDef* pPlain = CreateDecalDef("spot", "spot.dds", 8, "");
    RefPtr<NiNode> spPlain;
    ASSERT_NE(pPlain->GetScene(spPlain), nullptr);
    auto* pkPlainColors = static_cast<NiVertexColorProperty*>(spPlain->GetPropertyByType(NiProperty::VERTEX_COLOR));
    EXPECT_EQ(pkPlainColors->GetSourceMode(), NiVertexColorProperty::SOURCE_AMB_DIFF);
    auto* pkPlainTexturing = static_cast<NiTexturingProperty*>(spPlain->GetPropertyByType(NiProperty::TEXTURING));
    EXPECT_EQ(pkPlainTexturing->GetBaseMap()->m_eClamp, 0u);
    delete pPlain;
}

TEST_F(DecalDefsTest, AModelDecalWithoutItsFileBuildsNothing)
{
    // The extension makes it a model decal, and upper case counts too.
    TDecalDef* pDef = CreateDecalDef("pit", "pit.NIF", 8, "");
    ASSERT_NE(pDef, nullptr);
    EXPECT_TRUE(IsModelDecal(*pDef));
    // Starts out holding a node, so that the null check below proves GetScene clears the caller's
    // pointer on failure and doesn't just leave it alone.
    RefPtr<NiNode> spNode = new NiNode;
    EXPECT_EQ(pDef->GetScene(spNode), nullptr);
    EXPECT_EQ(spNode.Get(), nullptr);
    // A failed load leaves nothing behind in the definition, neither a scene nor a model.
    EXPECT_EQ(pDef->m_spScene.Get(), nullptr);
    EXPECT_EQ(pDef->m_pModel, nullptr);
    delete pDef;
}

TEST_F(DecalDefsTest, AutomaticDecalsTakeTheirSettingsFromExtraData)
{
    RefPtr<NiNode> spNode = new NiNode;
    // The radius is what the decal's size is worked out from; the centre is at the origin.
    spNode->SetWorldBound(SphereBound(Point3(0.0f, 0.0f, 0.0f), 10.0f));
    spNode->AddExtraDataNamed(CQSID("mirror", true), new NiBooleanExtraData(true));
    spNode->AddExtraDataNamed(CQSID("saveable", true), new NiBooleanExtraData(true));
    spNode->AddExtraDataNamed(CQSID("layer", true), new NiIntegerExtraData(3));
    spNode->AddExtraDataNamed(CQSID("stay_time", true), new NiFloatExtraData(2.5f));
    spNode->AddExtraDataNamed(CQSID("name", true), new NiStringExtraData("scorch"));
    TDecalDef first;
    // The definition passed in is filled and returned. A node serves as the scene itself, without
    // a new parent around it.
    ASSERT_EQ(CreateAutoDecalDef(&first, spNode), &first);
    EXPECT_EQ(first.m_spScene.Get(), spNode.Get());
    // 10 x 2 / sqrt(2) = 14.14, rounded.
    EXPECT_EQ(first.m_iSize, 14);
    EXPECT_TRUE(first.m_bMirror);
    EXPECT_TRUE(first.m_bSaveable);
    // No "flip" entry was added, so the flag keeps its default while its neighbours are set.
    EXPECT_FALSE(first.m_bFlip);
    EXPECT_EQ(first.m_iLayer, 3);
    ASSERT_NE(first.m_spVars, nullptr);
    float fStay = 0.0f;
    // Extra data can also be read back as variables of the same name: a float as a float, a string
    // as a string. The zero put into fStay beforehand can't pass for the expected 2.5.
    ASSERT_NE(first.m_spVars->FindVar(CQSID("stay_time", true)), nullptr);
    first.m_spVars->FindVar(CQSID("stay_time", true))->GetFloat(&fStay);
    EXPECT_EQ(fStay, 2.5f);
    CQString name;
    EXPECT_TRUE(first.m_spVars->GetStr(name, CQSID("name", true)));
    EXPECT_STREQ(name.GetText(), "scorch");

    // A geometry without extra data is held by a new node.
    RefPtr<NiTriShape> spShape = new NiTriShape;
    TDecalDef second;
    CreateAutoDecalDef(&second, spShape);
    // Compares the two numbers with each other and not with fixed values, so it doesn't matter how
    // many automatic decals were made earlier in the process.
    EXPECT_EQ(AutoNumber(second), AutoNumber(first) + 1);
    ASSERT_NE(second.m_spScene.Get(), nullptr);
    // Both sides are cast to the common base class, since a node and a shape have no direct
    // pointer comparison.
    EXPECT_NE(static_cast<NiAVObject*>(second.m_spScene.Get()), static_cast<NiAVObject*>(spShape.Get()));
    EXPECT_EQ(second.m_spScene->GetAt(0), spShape.Get());
    // From here on the defaults: with no extra data the flags are off except selectable, the layer
    // is 0, alpha is 255, and neither a file nor a variable is set.
    EXPECT_EQ(second.m_iLayer, 0);
    EXPECT_FALSE(second.m_bCopyProperties);
    EXPECT_FALSE(second.m_bKeepProperties);
    EXPECT_FALSE(second.m_bMirror);
    EXPECT_FALSE(second.m_bFlip);
    EXPECT_FALSE(second.m_bSaveable);
    EXPECT_TRUE(second.m_bSelectable);
    EXPECT_EQ(second.m_iAlpha, 255);
    EXPECT_TRUE(second.m_sFile.IsEmpty());
    EXPECT_EQ(second.m_spVars->GetTableSize(), 0);
}
