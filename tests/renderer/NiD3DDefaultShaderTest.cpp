// The default shader's passes for combinations of maps, alpha and texture
// effects, against tables worked out by hand from the construction rules.
#include "engine/renderer/NiD3DDefaultShader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiTextureEffect.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "tests/renderer/ShaderFrameworkFixture.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
class DefaultShaderTest : public ShaderFrameworkFixture
{
protected:
    void SetUp() override
    {
        ShaderFrameworkFixture::SetUp();
        m_spShader = new NiD3DDefaultShader;
        ASSERT_TRUE(m_spShader->Initialize(m_spRenderer));
        m_spTexturing = new NiTexturingProperty;
        m_spState = new NiPropertySet;
        m_spState->SetProperty(m_spTexturing);
        // Static data: the set count comes from the renderer data's format word.
        std::vector<Point3> kPositions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        std::vector<uint16_t> kIndices = {0, 1, 2};
        NiTriShapeData* pkData = new NiTriShapeData(3, TestEngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0,
                                                    1, TestEngineArray(kIndices));
        pkData->SetConsistency(NiGeometryData::CONSISTENCY_STATIC);
        m_spShape = new NiTriShape(pkData);
        SetTextureSets(2);
    }
    void TearDown() override
    {
        m_spShader = nullptr;
        m_kEffects.clear();
        m_spShape = nullptr;
        m_spState = nullptr;
        m_spTexturing = nullptr;
        m_kTextures.clear();
        ShaderFrameworkFixture::TearDown();
    }
    // Remakes the renderer with other stage and texture counts.
    void SetDeviceLimits(uint32_t uiStages, uint32_t uiTextures)
    {
        m_spShader = nullptr;
        GpuCaps& kCaps = Script().kHalCaps;
        kCaps.MaxTextureBlendStages = uiStages;
        kCaps.MaxSimultaneousTextures = uiTextures;
        ASSERT_NE(Make(), nullptr);
        NiD3DShaderPass::SetRenderer(m_spRenderer);
        NiD3DStageUnit::SetRenderer(m_spRenderer);
        m_spShader = new NiD3DDefaultShader;
        ASSERT_TRUE(m_spShader->Initialize(m_spRenderer));
    }
    void SetTextureSets(uint32_t uiSets)
    {
        m_kData.m_uiID = (m_kData.m_uiID & ~NiDX9GeometryBufferData::ID_TEXTURE_SET_MASK) |
                         (uiSets << NiDX9GeometryBufferData::ID_TEXTURE_SET_SHIFT);
    }
    // A texture remembered under a letter that the pass descriptions show.
    NiTexture* Texture(char cName)
    {
        m_kTextures.push_back({cName, MakeTexture(1)});
        return m_kTextures.back().spTexture;
    }
    void SetMap(uint32_t uiSlot, char cName, uint32_t uiSet = 0)
    {
        auto* pkMap = uiSlot == NiTexturingProperty::BUMP_INDEX ? new NiTexturingProperty::BumpMap
                                                               : new NiTexturingProperty::Map;
        pkMap->SetTexture(Texture(cName));
        pkMap->m_uiTexCoord = uiSet;
        // The property has setters for the base map only; the slots are its own array.
        delete const_cast<PtrArray<NiTexturingProperty::Map>&>(m_spTexturing->GetMaps()).SetAt(uiSlot, pkMap);
    }
    NiTextureEffect* AddEffect(uint32_t uiType, char cName, bool bClipped)
    {
        NiTextureEffect* pkEffect = new NiTextureEffect;
        m_kEffects.push_back(pkEffect);
        pkEffect->SetTextureType(uiType);
        pkEffect->SetEffectTexture(Texture(cName));
        pkEffect->SetClippingPlaneEnable(bClipped);
        m_kEffectSet.AddEffect(pkEffect);
        return pkEffect;
    }
    void SetAlpha(uint16_t usFlags)
    {
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(usFlags);
        m_spState->SetProperty(pkAlpha);
    }
    int32_t Build()
    {
        return m_spShader->UpdateRender(m_spShape, nullptr, &m_kData, m_spState, &m_kEffectSet, Transform(),
                                        SphereBound());
    }

    char NameOf(const NiTexture* pkTexture) const
    {
        if (!pkTexture)
            return '-';
        if (pkTexture == m_spRenderer->GetClipperTexture())
            return 'C';
        for (const auto& kEntry : m_kTextures)
            if (kEntry.spTexture == pkTexture)
                return kEntry.cName;
        return '?';
    }
    // "blend | stage stage ...": the blend as "src,dst" ("frame" for the first
    // pass), each stage as texture letter and colour op,arg1,arg2/alpha op,arg1,arg2.
    std::vector<std::string> Passes() const
    {
        std::vector<std::string> kPasses;
        for (uint32_t i = 0; i < m_spShader->GetPassCount(); i++)
        {
            const NiD3DShaderPass* pkPass = m_spShader->GetPass(i);
            std::string kText;
            uint32_t uiSrc = 0, uiDst = 0;
            bool bSaved;
            const NiD3DRenderStateSet* pkSet = pkPass->GetRenderStateSet();
            if (pkSet && pkSet->GetRenderState(GpuRS::SRCBLEND, uiSrc, bSaved) &&
                pkSet->GetRenderState(GpuRS::DESTBLEND, uiDst, bSaved))
                kText = std::to_string(uiSrc) + "," + std::to_string(uiDst);
            else
                kText = "frame";
            kText += " |";
            for (uint32_t s = 0; s < pkPass->GetStageCount(); s++)
            {
                const NiD3DStageUnit* pkStage = pkPass->GetStage(s);
                kText += ' ';
                kText += NameOf(pkStage->GetTexture());
                kText += ':';
                const uint32_t auiStates[6] = {GpuTSS::COLOROP, GpuTSS::COLORARG1, GpuTSS::COLORARG2,
                                               GpuTSS::ALPHAOP, GpuTSS::ALPHAARG1, GpuTSS::ALPHAARG2};
                for (int k = 0; k < 6; k++)
                {
                    uint32_t uiValue = 99;
                    pkStage->GetStateGroup()->GetStageState(auiStates[k], uiValue);
                    kText += std::to_string(uiValue);
                    kText += k == 2 ? "/" : k == 5 ? "" : ",";
                }
            }
            kPasses.push_back(kText);
        }
        return kPasses;
    }
    uint32_t StageState(uint32_t uiPass, uint32_t uiStage, uint32_t uiState) const
    {
        uint32_t uiValue = 99;
        m_spShader->GetPass(uiPass)->GetStage(uiStage)->GetStateGroup()->GetStageState(uiState, uiValue);
        return uiValue;
    }

    struct NamedTexture
    {
        char cName;
        RefPtr<NiTexture> spTexture;
    };
    RefPtr<NiD3DDefaultShader> m_spShader;
    RefPtr<NiTexturingProperty> m_spTexturing;
    RefPtr<NiPropertySet> m_spState;
    RefPtr<NiTriShape> m_spShape;
    NiDX9GeometryBufferData m_kData;
    NiEffectSet m_kEffectSet;
    std::vector<RefPtr<NiTextureEffect>> m_kEffects;
    std::vector<NamedTexture> m_kTextures;
};

// Blend factors: 1 ZERO, 2 ONE, 3 SRCCOLOR, 5 SRCALPHA, 6 INVSRCALPHA. Operations:
// 2 SELECTARG1, 3 SELECTARG2, 4 MODULATE, 5 MODULATE2X, 7 ADD. Arguments: 0 DIFFUSE,
// 1 CURRENT, 2 TEXTURE, 3 TFACTOR.
TEST_F(DefaultShaderTest, BaseInReplaceModeIsOneTextureStage)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    m_spTexturing->SetApplyMode(0);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:2,2,1/3,2,1"}));
}

TEST_F(DefaultShaderTest, DarkBaseAndDetailShareOnePass)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    SetMap(NiTexturingProperty::DARK_INDEX, 'D');
    SetMap(NiTexturingProperty::DETAIL_INDEX, 'T', 1);
    ASSERT_EQ(Build(), 0);
    // The dark map is the only light source and takes the diffuse colour.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | D:4,2,0/3,2,0 B:4,2,1/3,2,1 T:5,2,1/3,2,1"}));
    EXPECT_EQ(m_spShader->GetPass(0)->GetStage(2)->GetTexCoordIndex(), 1u);
}

TEST_F(DefaultShaderTest, WithoutTextureSetsOnlyTheDiffuseStageRemains)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    SetMap(NiTexturingProperty::DETAIL_INDEX, 'T', 3);
    SetTextureSets(0);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | -:2,0,1/2,0,1"}));
    // One set: the detail map's set 3 is capped at set 0.
    SetTextureSets(1);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:4,2,0/4,2,0 T:5,2,1/3,2,1"}));
    EXPECT_EQ(m_spShader->GetPass(0)->GetStage(1)->GetTexCoordIndex(), 0u);
}

TEST_F(DefaultShaderTest, DecalsWithoutSinglePassSupportGetAPassEach)
{
    EXPECT_FALSE(m_spShader->GetSinglePassDecals());
    EXPECT_EQ(m_spShader->GetBumpOperation(), 1u);
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    SetMap(NiTexturingProperty::DECAL_BASE, 'd');
    SetMap(NiTexturingProperty::DECAL_BASE + 1, 'e');
    // A decal slot without a texture is skipped.
    SetMap(NiTexturingProperty::DECAL_BASE + 2, 'x');
    m_spTexturing->GetMap(NiTexturingProperty::DECAL_BASE + 2)->SetTexture(nullptr);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:4,2,0/4,2,0", "5,6 | d:4,2,0/2,2,1",
                                                  "5,6 | e:4,2,0/2,2,1"}));
    // In replace mode a decal keeps its own colour.
    m_spTexturing->SetApplyMode(0);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:2,2,1/3,2,1", "5,6 | d:2,2,1/2,2,1",
                                                  "5,6 | e:2,2,1/2,2,1"}));
}

TEST_F(DefaultShaderTest, TwoClippedLightsOnTwoTexturesAddUpPassByPass)
{
    SetDeviceLimits(8, 2);
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    AddEffect(NiTextureEffect::PROJECTED_LIGHT, 'L', true);
    AddEffect(NiTextureEffect::PROJECTED_LIGHT, 'M', true);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(m_spShader->GetEffectCount(NiD3DDefaultShader::LIGHT_CLIPPED), 2u);
    // Each light with its clip stage, the second added on, then the base
    // map times the diffuse colour multiplies the sum.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | L:2,2,1/3,2,1 C:4,2,1/3,2,1",
                                                  "2,2 | M:2,2,1/3,2,1 C:4,2,1/3,2,1", "1,3 | B:4,2,0/4,2,0"}));
    // The clip stage reads camera-space positions through a two-component transform.
    EXPECT_EQ(m_spShader->GetPass(0)->GetStage(1)->GetTexCoordIndex(), 0x20000u);
    EXPECT_EQ(StageState(0, 1, GpuTSS::TEXTURETRANSFORMFLAGS), 2u);
    EXPECT_TRUE(m_spShader->GetPass(0)->GetStage(1)->GetUseTransform());
}

TEST_F(DefaultShaderTest, ShadowsJoinAMultiplyingPassAndSpillIntoTheNext)
{
    SetDeviceLimits(8, 2);
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    AddEffect(NiTextureEffect::PROJECTED_LIGHT, 'L', true);
    AddEffect(NiTextureEffect::PROJECTED_LIGHT, 'M', true);
    AddEffect(NiTextureEffect::PROJECTED_SHADOW, 'S', false);
    AddEffect(NiTextureEffect::PROJECTED_SHADOW, 'T', false);
    ASSERT_EQ(Build(), 0);
    // The base pass already multiplies the frame: the first shadow joins it,
    // the second no longer fits two textures and opens its own pass.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | L:2,2,1/3,2,1 C:4,2,1/3,2,1",
                                                  "2,2 | M:2,2,1/3,2,1 C:4,2,1/3,2,1",
                                                  "1,3 | B:4,2,0/4,2,0 S:4,2,1/3,2,1", "1,3 | T:2,2,1/3,2,1"}));
}

TEST_F(DefaultShaderTest, BlendedMultiPassObjectEndsWithFogPasses)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    SetMap(NiTexturingProperty::GLOW_INDEX, 'W');
    SetAlpha(NiAlphaProperty::DEFAULT_FLAGS | NiAlphaProperty::ALPHA_BLEND_MASK);   // SRCALPHA, INVSRCALPHA
    ASSERT_EQ(Build(), 0);
    // The base map's texel alpha times the diffuse alpha, in a reserved final
    // stage; the glow pass carries the diffuse alpha; the last pass lays the
    // fog colour on once.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:4,2,0/2,2,0 -:3,0,1/4,1,0",
                                                  "5,2 | W:2,2,1/3,2,1 -:3,0,1/2,1,0", "5,2 | -:2,3,1/2,0,1"}));
    for (uint32_t i = 0; i < 2; i++)
    {
        uint32_t uiValue = 0;
        bool bSaved = false;
        const NiD3DRenderStateSet* pkSet = m_spShader->GetPass(i)->GetRenderStateSet();
        ASSERT_NE(pkSet, nullptr);
        ASSERT_TRUE(pkSet->GetRenderState(GpuRS::FOGENABLE, uiValue, bSaved));
        EXPECT_EQ(uiValue, 1u) << "pass " << i;
        ASSERT_TRUE(pkSet->GetRenderState(GpuRS::FOGCOLOR, uiValue, bSaved));
        EXPECT_EQ(uiValue, 0xFF000000u);
    }
    uint32_t uiFactor = 0;
    bool bSaved = false;
    ASSERT_TRUE(m_spShader->GetPass(2)->GetRenderStateSet()->GetRenderState(GpuRS::TEXTUREFACTOR, uiFactor, bSaved));
    EXPECT_EQ(uiFactor, 0xFF000000u);
    EXPECT_FALSE(m_spShader->GetPass(2)->GetRenderStateSet()->GetRenderState(GpuRS::FOGENABLE, uiFactor, bSaved));
}

TEST_F(DefaultShaderTest, SinglePassTakesNoFogCorrection)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    m_spTexturing->SetApplyMode(0);
    SetAlpha(NiAlphaProperty::DEFAULT_FLAGS | NiAlphaProperty::ALPHA_BLEND_MASK);
    ASSERT_EQ(Build(), 0);
    // Replace mode with blending: the texel alpha alone, kept by a reserved final stage.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:2,2,1/2,2,1 -:3,0,1/2,1,0"}));
    EXPECT_EQ(m_spShader->GetPass(0)->GetRenderStateSet(), nullptr);
}

TEST_F(DefaultShaderTest, ShadowsMultiplyTheFrame)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    m_spTexturing->SetApplyMode(0);
    AddEffect(NiTextureEffect::PROJECTED_SHADOW, 'S', false);
    AddEffect(NiTextureEffect::PROJECTED_SHADOW, 'T', false);
    AddEffect(NiTextureEffect::PROJECTED_SHADOW, 'U', true);
    ASSERT_EQ(Build(), 0);
    // The clipped shadow opens the shadow pass (its clip stage adds), the
    // unclipped ones join it multiplying.
    EXPECT_EQ(Passes(), (std::vector<std::string>{"frame | B:2,2,1/3,2,1",
                                                  "1,3 | U:2,2,1/3,2,1 C:7,2,1/3,2,1 S:4,2,1/3,2,1 T:4,2,1/3,2,1"}));
}

TEST_F(DefaultShaderTest, MissingRendererDataBuildsNothing)
{
    SetMap(NiTexturingProperty::BASE_INDEX, 'B');
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(m_spShader->UpdateRender(m_spShape, nullptr, nullptr, m_spState, nullptr, Transform(), SphereBound()),
              -1);
    EXPECT_EQ(m_spShader->GetPassCount(), 0u);
    // Without a geometry the buffers must be ready and a property state given.
    EXPECT_EQ(m_spShader->UpdateRender(nullptr, nullptr, &m_kData, m_spState, nullptr, Transform(), SphereBound()),
              -1);
}

TEST_F(DefaultShaderTest, GeneratorsCarryCameraSpaceInputIntoTheProjection)
{
    // Camera-to-world: a rotation of 90 degrees about z and a location.
    GpuMatrix kCamera;
    kCamera.m[0][1] = 1.0f;
    kCamera.m[1][0] = -1.0f;
    kCamera.m[2][2] = 1.0f;
    kCamera.m[3][0] = 2.0f, kCamera.m[3][1] = 3.0f, kCamera.m[3][2] = 4.0f, kCamera.m[3][3] = 1.0f;
    NiTextureEffect kEffect;
    kEffect.SetModelProjectionMatrix(Matrix3(Point3(1, 2, 0), Point3(0, 1, 3), Point3(4, 0, 1)));
    kEffect.SetModelProjectionTranslation(Point3(0.5f, -1.0f, 2.0f));
    kEffect.UpdateWorldData();
    const Matrix3& kP = kEffect.GetWorldProjectionMatrix();
    const Point3& kT = kEffect.GetWorldProjectionTranslation();

    struct Case
    {
        uint32_t uiMode, uiIndex, uiFlags;
        bool bPoint;   // the input is a point (carries the camera location)
    };
    const Case akCases[] = {{0, 0x20000, 2, true}, {1, 0x20000, 259, true}, {2, 0x30000, 2, false},
                            {3, 0x30000, 3, false}, {4, 0x10000, 3, false}};
    for (const Case& kCase : akCases)
    {
        GpuMatrix kMatrix;
        uint32_t uiIndex = 0, uiFlags = 0;
        ASSERT_TRUE(NiD3DDefaultShader::ComputeGeneratorMatrix(kCase.uiMode, kEffect, kCamera, 259, kMatrix, uiIndex,
                                                               uiFlags));
        EXPECT_EQ(uiIndex, kCase.uiIndex);
        EXPECT_EQ(uiFlags, kCase.uiFlags);
        // A camera-space input w, in world space: w R (+ c for points).
        const double w[3] = {0.25, -0.5, 1.5};
        double aWorld[3];
        for (int j = 0; j < 3; j++)
        {
            aWorld[j] = kCase.bPoint ? kCamera.m[3][j] : 0.0;
            for (int r = 0; r < 3; r++)
                aWorld[j] += w[r] * kCamera.m[r][j];
        }
        const double afT[3] = {kT.x, kT.y, kT.z};
        for (int k = 0; k < 3; k++)
        {
            double dExpected = kCase.bPoint || kCase.uiMode >= 2 ? afT[k] : 0.0;
            for (int j = 0; j < 3; j++)
                dExpected += double(kP.GetEntry(k, j)) * aWorld[j];
            // The stage computes (w, 1) times the matrix.
            double dGot = kMatrix.m[3][k];
            for (int r = 0; r < 3; r++)
                dGot += w[r] * kMatrix.m[r][k];
            EXPECT_NEAR(dGot, dExpected, 1e-4) << "mode " << kCase.uiMode << " component " << k;
        }
        EXPECT_EQ(kMatrix.m[3][3], 0.0f);
    }
    GpuMatrix kMatrix;
    uint32_t uiIndex, uiFlags;
    EXPECT_FALSE(NiD3DDefaultShader::ComputeGeneratorMatrix(5, kEffect, kCamera, 259, kMatrix, uiIndex, uiFlags));

    // The clip matrix gives the signed distance from the world plane plus 0.5:
    // plane x = 1 (normal (1, 0, 0), constant 1); shadows flip the side.
    kEffect.SetModelClippingPlane(Plane(Point3(1, 0, 0), 1.0f));
    kEffect.UpdateWorldData();
    for (uint32_t uiType : {uint32_t(NiTextureEffect::PROJECTED_LIGHT), uint32_t(NiTextureEffect::PROJECTED_SHADOW)})
    {
        kEffect.SetTextureType(uiType);
        NiD3DDefaultShader::ComputeClipMatrix(kEffect, kCamera, kMatrix);
        const double w[3] = {0.25, -0.5, 1.5};   // camera space; world x = 2 - (-0.5) = 2.5
        double dU = kMatrix.m[3][0];
        for (int r = 0; r < 3; r++)
            dU += w[r] * kMatrix.m[r][0];
        const double dDistance = 2.5 - 1.0;
        EXPECT_NEAR(dU, (uiType == NiTextureEffect::PROJECTED_SHADOW ? -dDistance : dDistance) + 0.5, 1e-5);
    }
}
} // namespace

namespace
{
TEST_F(DefaultShaderTest, FinishRenderPutsBackTheLightingThatPrepareFound)
{
    ASSERT_EQ(m_spShader->PrepareRender(m_spShape, nullptr, &m_kData, m_spState, &m_kEffectSet, Transform(),
                                        SphereBound()),
              0);
    const uint32_t uiLighting = State().GetRenderState(GpuRS::LIGHTING);
    State().SetRenderState(GpuRS::LIGHTING, uiLighting ? 0 : 1);
    EXPECT_EQ(m_spShader->FinishRender(m_spShape, nullptr, &m_kData, m_spState, &m_kEffectSet, Transform(),
                                       SphereBound()),
              0);
    EXPECT_EQ(State().GetRenderState(GpuRS::LIGHTING), uiLighting);
    // Initialising again for the same renderer changes nothing; without one it fails.
    EXPECT_TRUE(m_spShader->Initialize(m_spRenderer));
    RefPtr<NiD3DDefaultShader> spOther = new NiD3DDefaultShader;
    EXPECT_FALSE(spOther->Initialize(nullptr));
    EXPECT_EQ(spOther->PrepareRender(m_spShape, nullptr, &m_kData, m_spState, nullptr, Transform(), SphereBound()),
              -1);
}
} // namespace
