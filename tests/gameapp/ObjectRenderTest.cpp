// The object renderer and portraits: the square texture, the portrait table's
// base and select entries, the camera without a camera node, the same
// definition set twice, and the portrait shader names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Src/Game/ObjectRender.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
// Checks CObjectRender in two ways. The fixture test hands it a real renderer through the
// GetTargetRenderer override and follows the texture, the camera and the shared renderer list over
// two Init calls and the object's end. The portrait tests supply no renderer and cover what must
// work without one: choosing sequences, placing the camera, remembering the definition id and
// rewriting shader names.
class RecordingObjectRender : public CObjectRender
{
public:
    NiRenderer* m_pkRenderer = nullptr;

protected:
    NiRenderer* GetTargetRenderer() override { return m_pkRenderer; }
};

class ObjectRenderTest : public RendererFixture
{
};

TEST_F(ObjectRenderTest, InitMakesASquareTextureAndThePortraitCamera)
{
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_TRUE(pkRenderer);
    {
        // The inner scope destroys render before the last check, which expects its entry to be
        // gone from the shared list.
        RecordingObjectRender render;
        render.m_pkRenderer = pkRenderer;
        ASSERT_TRUE(render.Init(128, 96));
        ASSERT_TRUE(render.GetTexture());
        EXPECT_EQ(render.GetTexture()->GetWidth(), 128u);
        EXPECT_EQ(render.GetTexture()->GetHeight(), 128u);
        // The second argument does not shape the texture, which is 128 x 128 here, but it is kept
        // and can be read back.
        EXPECT_EQ(render.GetSecondSize(), 96);
        EXPECT_FALSE(render.IsReady());
        ASSERT_TRUE(render.GetCamera());
        // Near raised to far / 10000.
        EXPECT_FLOAT_EQ(render.GetCamera()->GetViewFrustum().m_fNear, 15.0f);
        EXPECT_FLOAT_EQ(render.GetCamera()->GetViewFrustum().m_fFar, 150000.0f);
        EXPECT_EQ(CObjRenderer::GetRenderers().size(), 1u);
        // A second Init replaces the texture and keeps one list entry.
        ASSERT_TRUE(render.Init(64, 64));
        EXPECT_EQ(render.GetTexture()->GetWidth(), 64u);
        EXPECT_EQ(CObjRenderer::GetRenderers().size(), 1u);
    }
    EXPECT_TRUE(CObjRenderer::GetRenderers().empty());
}

TEST(ObjectRenderPortraits, BaseAndSelectEntries)
{
    using TSequences = std::vector<std::pair<int32_t, std::string>>;
    struct TCase
    {
        const char* m_pszName;
        TSequences m_Sequences;
        std::vector<int32_t> m_Table;
        // Indices into m_Table, not sequence ids. In the first case the base sequence has id 4 and
        // stands at index 2, the select one has id 3 and stands at index 1. Names match in any
        // letter case, and without portraits the select index is -1.
        int m_iBase, m_iSelect;
    };
    const TCase aCases[] = {
        {"named", {{1, "idle"}, {2, "Portrait_Talk"}, {3, "portrait_SELECT"}, {4, "PORTRAIT_base"}, {5, "run"}},
         {2, 3, 4}, 2, 1},
        {"neither: the first and the last", {{3, "portrait_a"}, {7, "portrait_b"}, {9, "portrait_c"}},
         {3, 7, 9}, 0, 2},
        {"none", {{1, "idle"}, {2, "attack"}}, {}, 0, -1},
    };
    for (const TCase& c : aCases) {
        std::vector<int32_t> table;
        // 99 is not an expected result, so an output that ChoosePortraits leaves unwritten fails
        // the comparison.
        int iBase = 99, iSelect = 99;
        CObjectRender::ChoosePortraits(c.m_Sequences, table, iBase, iSelect);
        EXPECT_EQ(table, c.m_Table) << c.m_pszName;
        EXPECT_EQ(iBase, c.m_iBase) << c.m_pszName;
        EXPECT_EQ(iSelect, c.m_iSelect) << c.m_pszName;
    }
}

TEST(ObjectRenderPortraits, WithoutACameraNodeTheModelStandsBeforeTheCamera)
{
    CObjectRender render;
    render.Init(32, 32);
    // A bare node has no children, so the search for the camera node finds nothing and the default
    // placement applies: the model 600 units ahead of the eye and 70 below it (150 - 80).
    RefPtr<NiNode> spRoot = new NiNode;
    render.PlacePortraitCamera(spRoot, CObjectRender::CAMERA_NODE);
    NiCamera* pkCamera = render.GetCamera();
    // World values are read with no update in between, so PlacePortraitCamera has to leave them
    // current for both camera and model.
    const Point3 kEye = pkCamera->GetWorldTranslate();
    EXPECT_FLOAT_EQ(kEye.x, 0.0f);
    EXPECT_FLOAT_EQ(kEye.y, 0.0f);
    EXPECT_FLOAT_EQ(kEye.z, 150.0f);
    const Point3 kModel = spRoot->GetWorldTranslate();
    EXPECT_FLOAT_EQ(kModel.x, 0.0f);
    EXPECT_FLOAT_EQ(kModel.y, 600.0f);
    EXPECT_FLOAT_EQ(kModel.z, 80.0f);
    // Looking along +y (towards the model), +z up, +x right.
    const Point3 kView = pkCamera->GetWorldDirection();
    const Point3 kUp = pkCamera->GetWorldUpVector();
    EXPECT_NEAR(kView.x, 0.0f, 1e-6f);
    EXPECT_NEAR(kView.y, 1.0f, 1e-6f);
    EXPECT_NEAR(kView.z, 0.0f, 1e-6f);
    EXPECT_NEAR(kUp.z, 1.0f, 1e-6f);
    EXPECT_NEAR(pkCamera->GetWorldRightVector().x, 1.0f, 1e-6f);
}

TEST(ObjectRenderPortraits, TheSameDefinitionTwiceDoesNothing)
{
    CObjectRender render;
    render.Init(32, 32);
    const CQSID sidMissing("no_such_definition_here", true);
    // No database: the definition is missing, the id stays stored.
    EXPECT_FALSE(render.SetObject(sidMissing, CObjectRender::CAMERA_NODE));
    EXPECT_EQ(render.GetDefinition(), sidMissing);
    // True here means that the id is the stored one and nothing was done, not that an object was
    // loaded; IsReady() stays false.
    EXPECT_TRUE(render.SetObject(sidMissing, CObjectRender::CAMERA_NODE));
    EXPECT_FALSE(render.IsReady());
    // The null id clears.
    EXPECT_TRUE(render.SetObject(CQSID(), CObjectRender::CAMERA_NODE));
    EXPECT_TRUE(render.GetDefinition().IsNull());
    // After the clearing the same id counts as new again, so the lookup is repeated and fails as
    // it did the first time.
    EXPECT_FALSE(render.SetObject(sidMissing, CObjectRender::CAMERA_NODE));
}

TEST(ObjectRenderPortraits, PortraitShaderNames)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszExpected;
    };
    // With a tint or skin name the shadows part is dropped in any letter case, and the tint part
    // moves to the end: "_Bld_Metal_Shadows_Tint_Glow" loses "_Shadows" and its "_Tint" goes
    // behind "_Glow". "_Terrain_Shadows" has neither and keeps its shadows.
    const TCase aCases[] = {
        {"_Units_Shadows_Tint", "_Units_Tint"},
        {"_Units_Tint_Shadows", "_Units_Tint"},
        {"_Terrain_Shadows", "_Terrain_Shadows"},
        {"_skin_SHADOWS", "_skin"},
        {"_Bld_Metal_Shadows_Tint_Glow", "_Bld_Metal_Glow_Tint"},
        {"_Misc_ColorOnly", "_Misc_ColorOnly"},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(CObjectRender::PortraitShaderName(c.m_pszName), c.m_pszExpected) << c.m_pszName;
}
}  // namespace
