// The object renderer and portraits: the square texture, the portrait table's
// base and select entries, the camera without a camera node, the same
// definition set twice, the portrait shader names, and the shader constants
// and fog planes set for the portrait and restored from the main camera.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "Src/Game/Presentation/ObjectRender.h"
#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
// Replaces just the renderer lookup, so Init can be tested on the fixture's device. The host
// lookup stays the base class's, and the test using this type never calls Render.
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

// The constants and fog planes seen while the portrait draws.
struct TObjRenderSeen
{
    // An empty vector means the constant was not registered when it was read, so a missing
    // constant fails its comparison instead of passing as zero.
    std::vector<float> m_FogDepth, m_Camera, m_Near, m_Far, m_Sun, m_SunColor;
    // The start value -1 is neither of the expected planes, so a fog state that was not recorded
    // cannot pass.
    float m_fFogStart = -1.0f, m_fFogEnd = -1.0f;
    bool m_bDrawn = false;
};

// Looks the constant up by name and returns a copy of its floats, or an empty vector if the
// registry does not know it. The registry gives the size in bytes: 12 bytes become three floats, 4
// bytes one.
std::vector<float> ObjRenderTestConstant(const char* pszName)
{
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    if (!NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, CQSID(pszName)))
        return {};
    const float* pf = static_cast<const float*>(pvData);
    return std::vector<float>(pf, pf + uiSize / sizeof(float));
}

float ObjRenderTestFogState(NiDX9Renderer* pkRenderer, uint32_t uiState)
{
    // The device keeps render states as 32-bit integers, and a fog plane is the bit pattern of a
    // float. The bits must be reinterpreted, not converted: 15.0f is stored as 0x41700000, which
    // converted by value would read 1097859072.
    return std::bit_cast<float>(pkRenderer->GetDeviceState()->GetRenderState(uiState));
}

// Feeds the renderer a host made up by the test and records what is in force at the moment of
// drawing. The portrait's values are gone again once Render returns, so they have to be caught
// from inside DrawIntoTarget.
class HostedObjRenderer : public CObjectRender
{
public:
    TRenderHost m_kHost;
    TObjRenderSeen m_kSeen;

protected:
    NiRenderer* GetTargetRenderer() override { return m_kHost.m_pkRenderer; }
    bool GetRenderHost(TRenderHost& kHost) override
    {
        // Copied at each call, so a change the test makes to m_kHost between two renders takes
        // effect at the next one.
        kHost = m_kHost;
        return true;
    }
    void DrawIntoTarget(NiDX9Renderer* pkRenderer) override
    {
        m_kSeen.m_FogDepth = ObjRenderTestConstant("fFogDepth");
        m_kSeen.m_Camera = ObjRenderTestConstant("vWorldCamera");
        m_kSeen.m_Near = ObjRenderTestConstant("fNearPlane");
        m_kSeen.m_Far = ObjRenderTestConstant("fFarPlane");
        m_kSeen.m_Sun = ObjRenderTestConstant("vSunDirection");
        m_kSeen.m_SunColor = ObjRenderTestConstant("cSunColor");
        m_kSeen.m_fFogStart = ObjRenderTestFogState(pkRenderer, GpuRS::FOGSTART);
        m_kSeen.m_fFogEnd = ObjRenderTestFogState(pkRenderer, GpuRS::FOGEND);
        m_kSeen.m_bDrawn = true;
        // The real drawing still runs after the recording, so the restoring checked later follows
        // a complete draw.
        CObjectRender::DrawIntoTarget(pkRenderer);
    }
};

// A camera at the point with the rotation and planes, brought up to date.
RefPtr<NiCamera> MakeObjRenderTestCamera(const Point3& kAt, const Matrix3& kRotate, float fNear, float fFar)
{
    // The reference is held from the start and handed to the caller, who keeps the camera alive.
    // The renderer's host is given this camera too, so it has to outlive the render.
    RefPtr<NiCamera> spCamera = new NiCamera;
    ViewFrustum kFrustum;
    kFrustum.m_fNear = fNear;
    kFrustum.m_fFar = fFar;
    SetCameraFrustum(kFrustum, spCamera);
    spCamera->SetTranslate(kAt);
    spCamera->SetRotate(kRotate);
    // Update carries the local translation and rotation into the world transform, so it has to
    // follow both setters; before it, the camera's world position is not yet kAt.
    spCamera->Update(0.0f);
    return spCamera;
}

TEST_F(ObjectRenderTest, ConstantsAndFogAreSetForThePortraitAndRestoredFromTheMainCamera)
{
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_TRUE(pkRenderer);
    // The registry alone carries the constants here.
    const bool bOwnRegistry = !NiD3DShaderRegistry::GetD3DRegistry();
    // A registry that already exists is used and left standing; one created here is destroyed at
    // the end.
    if (bOwnRegistry)
        NiD3DShaderRegistry::Create();
    const char* apszNames[] = {"fFogDepth", "fNearPlane", "fFarPlane"};
    const char* apszPoints[] = {"vWorldCamera", "vSunDirection", "cSunColor"};
    // Four floats are 16 bytes, enough for both the 4-byte scalars and the 12-byte points
    // registered from it.
    const float afZero[4] = {0, 0, 0, 0};
    for (const char* pszName : apszNames)
        ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOAT, 4, afZero,
                                                              CQSID(pszName)));
    for (const char* pszName : apszPoints)
        ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_POINT3, 12, afZero,
                                                              CQSID(pszName)));
    {
        // This inner scope ends the renderer, scene and main camera before the constants are
        // released and the registry may be destroyed.
        Matrix3 kIdentity;
        kIdentity.MakeZRotation(0.0f);
        // The point and both planes differ from the portrait's (0, 0, 150), 15 and 150000, so a
        // value left over from the portrait shows up in the checks after Render.
        RefPtr<NiCamera> spMain = MakeObjRenderTestCamera(Point3(10, 20, 30), kIdentity, 5.0f, 5000.0f);
        HostedObjRenderer render;
        render.m_kHost.m_pkRenderer = pkRenderer;
        render.m_kHost.m_pkMainCamera = spMain;
        render.m_kHost.m_fFogDepth = 1234.0f;
        render.m_kHost.m_bHasMap = true;
        ASSERT_TRUE(render.Init(64, 64));
        ASSERT_TRUE(render.GetTexture());
        // No camera node: the camera at (0, 0, 150) looking along +y, planes
        // 15 and 150000.
        RefPtr<NiNode> spScene = new NiNode;
        render.PlacePortraitCamera(spScene, CObjectRender::CAMERA_NODE);
        render.SetScene(spScene);
        pkRenderer->SetBackgroundColorA(ColorA(0.25f, 0.5f, 0.75f, 1.0f));
        render.Render();
        // A reference, not a copy: the checks through k must come before m_kSeen is reset further
        // down.
        const TObjRenderSeen& k = render.m_kSeen;
        ASSERT_TRUE(k.m_bDrawn);
        EXPECT_EQ(k.m_FogDepth, std::vector<float>({0.0f}));
        EXPECT_EQ(k.m_Camera, std::vector<float>({0.0f, 0.0f, 150.0f}));
        EXPECT_EQ(k.m_Near, std::vector<float>({15.0f}));
        EXPECT_EQ(k.m_Far, std::vector<float>({150000.0f}));
        ASSERT_EQ(k.m_Sun.size(), 3u);
        EXPECT_NEAR(k.m_Sun[0], 0.0f, 1e-6f);
        // The reverse of the camera's view along +y: the vector points from the model back towards
        // the camera.
        EXPECT_NEAR(k.m_Sun[1], -1.0f, 1e-6f);
        EXPECT_NEAR(k.m_Sun[2], 0.0f, 1e-6f);
        EXPECT_EQ(k.m_SunColor, std::vector<float>({1.5f, 1.5f, 1.5f}));
        // The fog range is the portrait camera's near and far planes.
        EXPECT_EQ(k.m_fFogStart, 15.0f);
        EXPECT_EQ(k.m_fFogEnd, 150000.0f);

        // Restored: the map's fog depth, the main camera's point and planes,
        // the background colour.
        EXPECT_EQ(ObjRenderTestConstant("fFogDepth"), std::vector<float>({1234.0f}));
        EXPECT_EQ(ObjRenderTestConstant("vWorldCamera"), std::vector<float>({10.0f, 20.0f, 30.0f}));
        EXPECT_EQ(ObjRenderTestConstant("fNearPlane"), std::vector<float>({5.0f}));
        EXPECT_EQ(ObjRenderTestConstant("fFarPlane"), std::vector<float>({5000.0f}));
        EXPECT_EQ(ObjRenderTestFogState(pkRenderer, GpuRS::FOGSTART), 5.0f);
        EXPECT_EQ(ObjRenderTestFogState(pkRenderer, GpuRS::FOGEND), 5000.0f);
        ColorA kBackground;
        pkRenderer->GetBackgroundColor(kBackground);
        // Kept as 8 bits a channel.
        EXPECT_NEAR(kBackground.r, 0.25f, 1.0f / 255.0f);
        // 0.5 falls between two steps: 127/255 is 0.498 and 128/255 is 0.502, and the tolerance of
        // one step accepts either.
        EXPECT_NEAR(kBackground.g, 0.5f, 1.0f / 255.0f);
        EXPECT_NEAR(kBackground.b, 0.75f, 1.0f / 255.0f);

        // Without a map nothing is drawn.
        render.m_kSeen = TObjRenderSeen();
        // The record was cleared first, so m_bDrawn could become true only through this second
        // Render. The host is still supplied; the map flag is the one thing changed in it.
        render.m_kHost.m_bHasMap = false;
        render.Render();
        EXPECT_FALSE(render.m_kSeen.m_bDrawn);
    }
    // Gives back the reference taken for each name above, so a registry that outlives this test
    // does not keep them.
    for (const char* pszName : apszNames)
        NiD3DShaderRegistry::ReleaseGlobalConstantRef(CQSID(pszName));
    for (const char* pszName : apszPoints)
        NiD3DShaderRegistry::ReleaseGlobalConstantRef(CQSID(pszName));
    if (bOwnRegistry)
        NiD3DShaderRegistry::Destroy();
}

TEST_F(ObjectRenderTest, InitMakesASquareTextureAndThePortraitCamera)
{
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_TRUE(pkRenderer);
    {
        // The scope ends the renderer's life before the last check, which expects its entry to
        // have left the shared list.
        RecordingObjectRender render;
        render.m_pkRenderer = pkRenderer;
        ASSERT_TRUE(render.Init(128, 96));
        ASSERT_TRUE(render.GetTexture());
        EXPECT_EQ(render.GetTexture()->GetWidth(), 128u);
        EXPECT_EQ(render.GetTexture()->GetHeight(), 128u);
        // The first size gives both sides of the texture; the second is kept as a number and does
        // not shape it.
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
        // Positions in m_Table, not sequence ids: in the first case base 2 is id 4 and select 1 is
        // id 3.
        int m_iBase, m_iSelect;
    };
    // Portrait names match in any letter case and keep their sequence order. With no sequence to
    // choose, select is -1 but base is still 0, so base must not be used as an index before
    // checking that the table has entries.
    const TCase aCases[] = {
        {"named", {{1, "idle"}, {2, "Portrait_Talk"}, {3, "portrait_SELECT"}, {4, "PORTRAIT_base"}, {5, "run"}},
         {2, 3, 4}, 2, 1},
        {"neither: the first and the last", {{3, "portrait_a"}, {7, "portrait_b"}, {9, "portrait_c"}},
         {3, 7, 9}, 0, 2},
        {"none", {{1, "idle"}, {2, "attack"}}, {}, 0, -1},
    };
    for (const TCase& c : aCases) {
        std::vector<int32_t> table;
        // 99 is no expected result, so both outputs must be written in every case, even when the
        // table stays empty.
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
    RefPtr<NiNode> spRoot = new NiNode;
    render.PlacePortraitCamera(spRoot, CObjectRender::CAMERA_NODE);
    NiCamera* pkCamera = render.GetCamera();
    // Read without an Update by the test: PlacePortraitCamera itself must leave the world
    // transforms of the camera and the model current.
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
    // The view direction alone would leave a roll about it unnoticed; the up and right vectors pin
    // it down.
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
    // True here means that the id equals the stored one, not that an object was loaded; the
    // renderer is still not ready.
    EXPECT_TRUE(render.SetObject(sidMissing, CObjectRender::CAMERA_NODE));
    EXPECT_FALSE(render.IsReady());
    // The null id clears.
    EXPECT_TRUE(render.SetObject(CQSID(), CObjectRender::CAMERA_NODE));
    EXPECT_TRUE(render.GetDefinition().IsNull());
    // False again proves that the null id really cleared the stored one; otherwise this call would
    // count as a repeat and return true.
    EXPECT_FALSE(render.SetObject(sidMissing, CObjectRender::CAMERA_NODE));
}

TEST(ObjectRenderPortraits, PortraitShaderNames)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszExpected;
    };
    // The shadows part is dropped in any letter case, and a tint part moves to the end:
    // Shadows_Tint_Glow becomes Glow_Tint. No tint is added where there was none, and the terrain
    // name keeps its shadows part.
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
