/*
 * Builds small node trees and runs two walks over them: ApplyTerrainShadersToTree, which picks a
 * shader name per shape and sets a shadow map on its texturing property, and
 * SetVolumeTextureInTree, which swaps one texture. Shader assignment goes through a hook, so the
 * chosen names land in g_Assigned in the order the shapes are visited. That list is shared and
 * only grows, so it has to be cleared before each walk whose names are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/MapScene/TerrainShaderWalks.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQSID.h"

namespace
{
std::vector<std::string> g_Assigned;

// Installed through SetTerrainShaderAssign. The name is copied into a std::string, so the record
// does not depend on how long pszName lives.
bool RecordAssign(NiGeometry*, const char* pszName)
{
    g_Assigned.push_back(pszName);
    return true;
}

// Returns a raw pointer; the callers wrap it in a RefPtr at once, which then holds the texture for
// the test.
NiSourceTexture* SmallTexture()
{
    NiPixelData* pPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
    TexturePrefs kPrefs;
    return NiSourceTexture::Create(kPrefs, pPixels);
}

NiTriShape* ShapeWithShader(NiNode* pParent, const char* pszShader, bool bTint)
{
    NiTriShape* pShape = new NiTriShape;
    pShape->AddExtraDataNamed(CQSID("sShader"), new NiStringExtraData(pszShader));
    if (bTint)
        pShape->AddExtraDataNamed(CQSID("cWaterTint"), new NiColorExtraData(0.1f, 0.2f, 0.3f));
    // The walk stores its shadow map in this property, and TexturingOf reads it back from here.
    pShape->AttachProperty(new NiTexturingProperty);
    pParent->AttachChild(pShape);
    return pShape;
}

NiTexturingProperty* TexturingOf(NiAVObject* p)
{
    return static_cast<NiTexturingProperty*>(p->GetPropertyByType(NiProperty::TEXTURING));
}

TEST(TerrainShaderWalks, VariantsAndShadowMapsFollowTheRuleAndSwitch)
{
    SetTerrainShaderAssign(&RecordAssign);
    RefPtr<NiNode> spRoot(new NiNode);
    NiTriShape* pPlain = ShapeWithShader(spRoot, "_Terrain", false);
    NiTriShape* pTinted = ShapeWithShader(spRoot, "_Terrain", true);
    spRoot->AttachChild(new NiTriShape);   // no "sShader": untouched
    RefPtr<NiSourceTexture> spDepth(SmallTexture());

    // The second round starts from the state the first one left. The names must come out the same,
    // so a suffix may not pile up into "_Terrain_Shadows_Shadows".
    for (int iRound = 0; iRound < 2; iRound++)
    {
        g_Assigned.clear();
        ApplyTerrainShadersToTree(spRoot, false, true, spDepth);
        // Plain shape first, then the tinted one, as attached; the shape without "sShader" adds no
        // entry.
        EXPECT_EQ(g_Assigned, (std::vector<std::string>{"_Terrain_Shadows", "_Terrain_Tint_Shadows"}));
        NiTexturingProperty::ShaderMap* pMap = TexturingOf(pTinted)->GetShaderMap(1);
        ASSERT_NE(pMap, nullptr);
        EXPECT_EQ(pMap->GetTexture(), spDepth.Get());
        EXPECT_EQ(pMap->m_uiTexCoord, 1u);
        EXPECT_EQ(pMap->m_eClamp, 3u);
        EXPECT_EQ(pMap->m_eFilter, 1u);
        EXPECT_EQ(pMap->m_uiID, 0u);
        g_Assigned.clear();
        ApplyTerrainShadersToTree(spRoot, false, false, spDepth);
        EXPECT_EQ(g_Assigned, (std::vector<std::string>{"_Terrain", "_Terrain_Tint"}));
        // Switching shadows off must also take away the map set by the previous walk, not just the
        // name suffix.
        EXPECT_EQ(TexturingOf(pPlain)->GetShaderMap(1), nullptr);
    }
    // The water rule: no tint, shader map 5.
    g_Assigned.clear();
    // With a null depth texture the shader map is still created at index 5; only its texture is
    // null.
    ApplyTerrainShadersToTree(spRoot, true, true, nullptr);
    EXPECT_EQ(g_Assigned, (std::vector<std::string>{"_Terrain_Shadows", "_Terrain_Shadows"}));
    ASSERT_NE(TexturingOf(pPlain)->GetShaderMap(5), nullptr);
    EXPECT_EQ(TexturingOf(pPlain)->GetShaderMap(5)->GetTexture(), nullptr);
    // The hook is global, so it is reset to keep later tests from recording into g_Assigned.
    SetTerrainShaderAssign(nullptr);
}

TEST(TerrainShaderWalks, VolumeTextureNeedsASeventhShaderMap)
{
    RefPtr<NiNode> spRoot(new NiNode);
    RefPtr<NiSourceTexture> spOld(SmallTexture());
    RefPtr<NiSourceTexture> spVolume(SmallTexture());
    NiTriShape* apShapes[2];
    for (int s = 0; s < 2; s++)
    {
        apShapes[s] = new NiTriShape;
        NiTexturingProperty* pTexturing = new NiTexturingProperty;
        // Six maps fill indices 0 to 5, seven fill 0 to 6. Only the second shape has the index 6
        // that the walk writes to.
        const int nMaps = s == 0 ? 6 : 7;
        for (int i = 0; i < nMaps; i++)
            pTexturing->SetShaderMap(static_cast<uint32_t>(i),
                                     new NiTexturingProperty::ShaderMap(spOld, 0, 0, 0, static_cast<uint32_t>(i)));
        apShapes[s]->AttachProperty(pTexturing);
        spRoot->AttachChild(apShapes[s]);
    }
    ASSERT_EQ(TexturingOf(apShapes[0])->GetShaderMapCount(), 6u);
    SetVolumeTextureInTree(spRoot, spVolume);
    EXPECT_EQ(TexturingOf(apShapes[0])->GetShaderMap(5)->GetTexture(), spOld.Get());
    EXPECT_EQ(TexturingOf(apShapes[1])->GetShaderMap(6)->GetTexture(), spVolume.Get());
    EXPECT_EQ(TexturingOf(apShapes[1])->GetShaderMap(5)->GetTexture(), spOld.Get());
}
}   // namespace
