/*
 * Checks how texture stage units collect stage and sampler states and pass them on to the device.
 * The first three tests work without the renderer fixture: they read values straight back from a
 * state group, a stage or a computed matrix. The StageApplyTest cases fill a stage, call Apply,
 * then read the renderer's cached state through State() and the recorded device calls through
 * Log(). The last two cases follow a stage through its release and the return of its state group
 * to the pool.
 */
#include "engine/renderer/NiD3DStageUnit.h"

#include <gtest/gtest.h>

#include "engine/scene/NiTexturingProperty.h"
#include "platform/gpu/GpuDevice.h"
#include "tests/renderer/ShaderFrameworkFixture.h"
#include "tests/renderer/TextureHostFixture.h"

namespace
{
using Group = NiD3DTextureStageGroup;

TEST(NiD3DTextureStageGroup, NewlySetValuesReplaceEarlierOnesAndCountOnce)
{
    Group kGroup;
    uint32_t uiValue = 0;
    // Stage state 33 and sampler states 0 and 15 lie outside the range a group stores. The setters
    // drop them without an error, so both counts stay at zero and the getter returns false.
    kGroup.SetStageState(33, 5);
    kGroup.SetSamplerState(0, 5);
    kGroup.SetSamplerState(15, 5);
    EXPECT_EQ(kGroup.GetNewStageCount(), 0u);
    EXPECT_EQ(kGroup.GetNewSamplerCount(), 0u);
    EXPECT_FALSE(kGroup.GetStageState(33, uiValue));

    kGroup.SetStageState(GpuTSS::COLOROP, 4);
    // The count is of distinct states, not of calls: setting COLOROP to 4 and then 2 leaves one
    // entry holding 2.
    kGroup.SetStageState(GpuTSS::COLOROP, 2);
    EXPECT_EQ(kGroup.GetNewStageCount(), 1u);
    ASSERT_TRUE(kGroup.GetStageState(GpuTSS::COLOROP, uiValue));
    EXPECT_EQ(uiValue, 2u);

    // An earlier value is dropped when a value is newly set.
    kGroup.SetEarlierStageState(GpuTSS::ALPHAOP, 7);
    EXPECT_EQ(kGroup.GetEarlierStageCount(), 1u);
    ASSERT_TRUE(kGroup.GetStageState(GpuTSS::ALPHAOP, uiValue));
    EXPECT_EQ(uiValue, 7u);
    // ALPHAOP moves from the earlier set to the new one: the earlier count falls from 1 to 0, and
    // the new count rises to 2 because COLOROP is already in it.
    kGroup.SetStageState(GpuTSS::ALPHAOP, 3);
    EXPECT_EQ(kGroup.GetEarlierStageCount(), 0u);
    EXPECT_EQ(kGroup.GetNewStageCount(), 2u);
    // ... and a newly set value stays in charge of later earlier values.
    kGroup.SetEarlierStageState(GpuTSS::ALPHAOP, 9);
    ASSERT_TRUE(kGroup.GetStageState(GpuTSS::ALPHAOP, uiValue));
    EXPECT_EQ(uiValue, 3u);

    kGroup.SetSamplerState(GpuSamp::DMAPOFFSET, 1);
    EXPECT_EQ(kGroup.GetNewSamplerCount(), 1u);
    kGroup.Clear();
    EXPECT_EQ(kGroup.GetNewStageCount() + kGroup.GetNewSamplerCount() + kGroup.GetEarlierStageCount(), 0u);
    EXPECT_FALSE(kGroup.GetStageState(GpuTSS::COLOROP, uiValue));
}

TEST(NiD3DStageUnit, FilterAndClampModesSetTheirTableRows)
{
    // One mode number drives two separate tables, filter and clamp, so each row checks both. Row
    // {1, 2, 2, 0, 3, 1} says that filter mode 1 gives linear min and mag with no mip filter, and
    // clamp mode 1 clamps u and wraps v.
    struct Case
    {
        uint32_t uiMode, uiMin, uiMag, uiMip, uiU, uiV;
    };
    // Filters: 0 none, 1 point, 2 linear. Addressing: 1 wrap, 2 mirror, 3 clamp, 5 mirror once.
    const Case akCases[] = {{0, 1, 1, 0, 3, 3}, {1, 2, 2, 0, 3, 1}, {2, 2, 2, 2, 1, 3},
                            {3, 1, 1, 1, 1, 1}, {4, 1, 1, 2, 2, 2}, {5, 2, 2, 1, 5, 5}};
    for (const Case& k : akCases)
    {
        NiD3DStageUnitPtr spStage = NiD3DStageUnit::Create();
        spStage->DecRefCount();   // the pointer's reference is the only one
        spStage->SetFilterMode(k.uiMode);
        spStage->SetClampMode(k.uiMode);
        uint32_t auiGot[5] = {};
        const uint32_t auiStates[5] = {GpuSamp::MINFILTER, GpuSamp::MAGFILTER, GpuSamp::MIPFILTER, GpuSamp::ADDRESSU,
                                       GpuSamp::ADDRESSV};
        for (int i = 0; i < 5; i++)
            EXPECT_TRUE(spStage->GetStateGroup()->GetSamplerState(auiStates[i], auiGot[i]));
        EXPECT_EQ(auiGot[0], k.uiMin) << k.uiMode;
        EXPECT_EQ(auiGot[1], k.uiMag) << k.uiMode;
        EXPECT_EQ(auiGot[2], k.uiMip) << k.uiMode;
        EXPECT_EQ(auiGot[3], k.uiU) << k.uiMode;
        EXPECT_EQ(auiGot[4], k.uiV) << k.uiMode;
    }
    // Each stage is released when its pointer leaves the loop body, so the test holds none by the
    // time the pools are destroyed.
    NiD3DStageUnit::DestroyPools();
}

TEST(NiD3DStageUnit, GeneratorsCombineTheCameraWithTheSourceMatrix)
{
    // Camera-to-world: a quarter turn about z and a location (10, 20, 30).
    GpuMatrix kCamera;
    // A GpuMatrix starts out all zero, so only the non-zero entries are written. Vectors are rows
    // here, which puts the translation in row 3.
    kCamera.m[0][1] = 1.0f;
    kCamera.m[1][0] = -1.0f;
    kCamera.m[2][2] = 1.0f;
    kCamera.m[3][0] = 10.0f;
    kCamera.m[3][1] = 20.0f;
    kCamera.m[3][2] = 30.0f;
    kCamera.m[3][3] = 1.0f;
    // Source: scale 2 and a translation (1, 2, 3).
    GpuMatrix kSource;
    for (int i = 0; i < 3; i++)
        kSource.m[i][i] = 2.0f;
    kSource.m[3][0] = 1.0f;
    kSource.m[3][1] = 2.0f;
    kSource.m[3][2] = 3.0f;
    kSource.m[3][3] = 1.0f;

    GpuMatrix kResult;
    // Generators 1 and 6 apply the camera first, then the source. The location becomes 2 * 10 + 1
    // = 21, 2 * 20 + 2 = 42 and 2 * 30 + 3 = 63; the opposite order would give 8, 21 and 33.
    for (uint32_t uiGenerator : {1u, 6u})
    {
        ASSERT_TRUE(NiD3DStageUnit::ComputeGeneratedMatrix(uiGenerator, kSource, kCamera, kResult));
        // The full camera then the source: rows scaled by 2, location 2 E + t.
        EXPECT_EQ(kResult.m[0][1], 2.0f);
        EXPECT_EQ(kResult.m[1][0], -2.0f);
        EXPECT_EQ(kResult.m[3][0], 21.0f);
        EXPECT_EQ(kResult.m[3][1], 42.0f);
        EXPECT_EQ(kResult.m[3][2], 63.0f);
    }
    // These generators keep the camera's rotation but drop its location. Entry [0][1] is still 1 *
    // 2 = 2, while row 3 holds just the source's own translation.
    for (uint32_t uiGenerator : {2u, 4u, 5u})
    {
        ASSERT_TRUE(NiD3DStageUnit::ComputeGeneratedMatrix(uiGenerator, kSource, kCamera, kResult));
        EXPECT_EQ(kResult.m[0][1], 2.0f);
        EXPECT_EQ(kResult.m[3][0], 1.0f);
        EXPECT_EQ(kResult.m[3][2], 3.0f);
    }
    // The sphere map ignores both matrices.
    ASSERT_TRUE(NiD3DStageUnit::ComputeGeneratedMatrix(3, kSource, kCamera, kResult));
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            // With row vectors these four entries give u = 0.5 z + 0.5 and v = 0.5 y + 0.5,
            // mapping the range -1 to 1 onto 0 to 1. The vector (0, 0, 1) lands on u = 1, v = 0.5.
            const bool bHalf = (r == 1 && c == 1) || (r == 2 && c == 0) || (r == 3 && c == 0) || (r == 3 && c == 1);
            EXPECT_EQ(kResult.m[r][c], bHalf ? 0.5f : 0.0f) << r << c;
        }
    }
    // Generator numbers run from 1 to 6; on either side of that range the function reports
    // failure.
    EXPECT_FALSE(NiD3DStageUnit::ComputeGeneratedMatrix(7, kSource, kCamera, kResult));
    EXPECT_FALSE(NiD3DStageUnit::ComputeGeneratedMatrix(0, kSource, kCamera, kResult));
}

class StageApplyTest : public ShaderFrameworkFixture
{
protected:
    // Create hands over a reference of its own and the smart pointer adds another. Dropping the
    // first leaves the returned pointer as sole owner, so the stage is released when the test lets
    // go of it.
    NiD3DStageUnitPtr NewStage(uint32_t uiIndex)
    {
        NiD3DStageUnitPtr spStage = NiD3DStageUnit::Create();
        spStage->DecRefCount();
        spStage->SetStage(uiIndex);
        return spStage;
    }
    std::vector<std::string> CallsOf(const char* pcPrefix) { return Log().LinesStartingWith(pcPrefix); }
};

TEST_F(StageApplyTest, AppliesNewlySetStatesThenEarlierOnesThroughTheCache)
{
    NiD3DStageUnitPtr spStage = NewStage(1);
    spStage->SetStageState(GpuTSS::COLOROP, GpuTexOp::MODULATE);
    spStage->GetStateGroup()->SetEarlierStageState(GpuTSS::COLORARG1, GpuTA::TEXTURE);
    spStage->SetFilterMode(NiTexturingProperty::FILTER_BILERP);
    spStage->SetTexCoordIndex(2);
    EXPECT_TRUE(spStage->Apply(nullptr));
    EXPECT_EQ(State().GetStageState(1, GpuTSS::COLOROP), uint32_t(GpuTexOp::MODULATE));
    EXPECT_EQ(State().GetStageState(1, GpuTSS::COLORARG1), uint32_t(GpuTA::TEXTURE));
    EXPECT_EQ(State().GetStageState(1, GpuTSS::TEXCOORDINDEX), 2u);
    // GpuSamp values start at 1 but the cache indexes sampler states from 0, hence the - 1 in each
    // sampler lookup.
    EXPECT_EQ(State().GetSamplerState(1, GpuSamp::MINFILTER - 1), 2u);
    EXPECT_EQ(State().GetSamplerState(1, GpuSamp::MIPFILTER - 1), 0u);
    // Without a texture nothing is bound and no transform is touched.
    EXPECT_EQ(State().GetTexture(1), nullptr);
    EXPECT_TRUE(CallsOf("SetTransform").empty());
}

TEST_F(StageApplyTest, AMapSelectorWithoutItsMapBindsNothing)
{
    NiTexturingPropertyPtr spTexturing = new NiTexturingProperty;
    NiD3DStageUnitPtr spStage = NewStage(0);
    spStage->SetMapSelector(NiD3DStageUnit::MAP_BASE);
    spStage->SetUseTransform(true);
    spStage->SetTransformMode(NiD3DStageUnit::TRANSFORM_OWN);
    // Clearing the log drops the calls made during setup, so the checks below see only what Apply
    // sends.
    Log().Clear();
    EXPECT_TRUE(spStage->Apply(spTexturing));
    EXPECT_EQ(State().GetTexture(0), nullptr);
    EXPECT_TRUE(CallsOf("SetTransform").empty());
    // The open bracket keeps longer call names that also begin with SetTexture out of the match.
    EXPECT_TRUE(CallsOf("SetTexture(").empty());
}

TEST_F(StageApplyTest, ATextureWithoutLevelsSamplesWithoutMipFilter)
{
    TextureLoaderScope kLoader;
    NiSourceTexturePtr spFlat = MakeTexture(1);
    NiSourceTexturePtr spMipped = MakeTexture(3);
    NiTexturingPropertyPtr spTexturing = new NiTexturingProperty(spFlat);
    spTexturing->GetBaseMap()->m_uiTexCoord = 3;

    NiD3DStageUnitPtr spStage = NewStage(0);
    spStage->SetMapSelector(NiD3DStageUnit::MAP_BASE | NiD3DStageUnit::MAP_USE_MAP_TEXCOORD);
    // The low half, 5, gives way to the base map's set 3, and the high half is kept: 0x00010005 is
    // applied as 0x00010003.
    spStage->SetTexCoordIndex(0x00010005);
    spStage->SetFilterMode(NiTexturingProperty::FILTER_TRILERP);
    EXPECT_TRUE(spStage->Apply(spTexturing));
    EXPECT_NE(State().GetTexture(0), nullptr);
    // Trilinear filtering asks for a linear mip filter (2), but the texture has a single level, so
    // Apply writes 0 instead. The three-level texture further down keeps the 2.
    EXPECT_EQ(State().GetSamplerState(0, GpuSamp::MIPFILTER - 1), 0u);
    // The map's coordinate set replaces the low half of the stage's.
    EXPECT_EQ(State().GetStageState(0, GpuTSS::TEXCOORDINDEX), 0x00010003u);
    // No transform asked for: the stage's transform is switched off.
    EXPECT_EQ(State().GetStageState(0, GpuTSS::TEXTURETRANSFORMFLAGS), 0u);

    NiD3DStageUnitPtr spOwn = NewStage(1);
    spOwn->SetTexture(spMipped);
    spOwn->SetFilterMode(NiTexturingProperty::FILTER_TRILERP);
    // No map selector is set on this stage, so it uses its own three-level texture even though the
    // property passed in has a base map.
    EXPECT_TRUE(spOwn->Apply(spTexturing));
    EXPECT_EQ(State().GetSamplerState(1, GpuSamp::MIPFILTER - 1), 2u);
}

TEST_F(StageApplyTest, TransformsComeFromTheOwnMatrixOrAGenerator)
{
    TextureLoaderScope kLoader;
    NiSourceTexturePtr spTexture = MakeTexture(1);
    NiD3DStageUnitPtr spStage = NewStage(2);
    spStage->SetTexture(spTexture);
    spStage->SetUseTransform(true);
    GpuMatrix kOwn;
    kOwn.m[0][0] = 3.0f;
    spStage->SetTransform(kOwn);
    Log().Clear();
    spStage->Apply(nullptr);
    // Texture transforms are numbered from 16, so stage 2 shows up as 18. No transform mode was
    // set, which makes the stage's own matrix the default source.
    EXPECT_EQ(CallsOf("SetTransform"),
              std::vector<std::string>{"SetTransform(18, 3 0 0 0, 0 0 0 0, 0 0 0 0, 0 0 0 0)"});

    Log().Clear();
    // The mode combines a matrix source with a generator number. Generator 3 is the sphere map,
    // which ignores its source, so the 3 in the own matrix does not appear in the result.
    spStage->SetTransformMode(NiD3DStageUnit::TRANSFORM_OWN | 3);
    spStage->Apply(nullptr);
    EXPECT_EQ(CallsOf("SetTransform"),
              std::vector<std::string>{"SetTransform(18, 0 0 0 0, 0 0.5 0 0, 0.5 0 0 0, 0.5 0.5 0 0)"});

    // An effect source without an effect, and a generator past 6, set nothing.
    Log().Clear();
    spStage->SetTransformMode(NiD3DStageUnit::TRANSFORM_EFFECT);
    spStage->Apply(nullptr);
    spStage->SetTransformMode(NiD3DStageUnit::TRANSFORM_OWN | 7);
    spStage->Apply(nullptr);
    EXPECT_TRUE(CallsOf("SetTransform").empty());
}

TEST_F(StageApplyTest, DisablingFromAStageSwitchesOffBlendStagesAndUnbindsTheRest)
{
    // The expected ranges below are built on these two limits, so the test stops here if they
    // differ.
    ASSERT_EQ(NiDX9Renderer::GetMaxTextureBlendStages(), 8u);
    ASSERT_EQ(NiDX9Renderer::GetMaxSamplers(), 16u);
    TextureLoaderScope kLoader;
    NiSourceTexturePtr spTexture = MakeTexture(1);
    bool bCreated = false, bLevels = false;
    GpuBaseTexture* pkTexture = m_spRenderer->GetTextureProvider()->GetD3DTexture(spTexture, bCreated, bLevels);
    ASSERT_NE(pkTexture, nullptr);
    // Every slot gets a texture and non-disabled values first, so both a change and a slot left
    // alone can be seen afterwards.
    for (uint32_t s = 0; s < 16; s++)
    {
        State().SetTexture(s, pkTexture);
        State().SetStageState(s, GpuTSS::COLOROP, GpuTexOp::MODULATE);
        State().SetStageState(s, GpuTSS::ALPHAOP, GpuTexOp::MODULATE);
        State().SetStageState(s, GpuTSS::TEXTURETRANSFORMFLAGS, 2);
    }
    NiD3DStageUnit::DisableStagesFrom(2);
    for (uint32_t s = 0; s < 16; s++)
    {
        // Three ranges result: stage 1 keeps everything, stage 5 loses its texture and has its
        // operations set to 1 (disable), and sampler 9 loses its texture but keeps its stage
        // states, being past the 8 blend stages.
        const bool bBlend = s >= 2 && s < 8;
        EXPECT_EQ(State().GetTexture(s), s < 2 ? pkTexture : nullptr) << s;
        EXPECT_EQ(State().GetStageState(s, GpuTSS::COLOROP), bBlend ? 1u : uint32_t(GpuTexOp::MODULATE)) << s;
        // Comparing two booleans checks both directions: ALPHAOP is 1 inside the blend range and
        // something else outside it.
        EXPECT_EQ(State().GetStageState(s, GpuTSS::ALPHAOP) == 1u, bBlend) << s;
        EXPECT_EQ(State().GetStageState(s, GpuTSS::TEXTURETRANSFORMFLAGS), bBlend ? 0u : 2u) << s;
    }
}

TEST_F(StageApplyTest, AStageMadeWithNewKeepsItsStatesInAPooledGroup)
{
    NiD3DStageUnit* pkStage = new NiD3DStageUnit;
    // Unlike Create, plain new gives no counted reference, so the test takes one by hand.
    pkStage->IncRefCount();
    EXPECT_FALSE(pkStage->IsPooled());
    pkStage->SetStage(2);
    pkStage->SetStageState(GpuTSS::COLOROP, GpuTexOp::SELECTARG2);
    pkStage->SetClampMode(NiTexturingProperty::CLAMP_S_WRAP_T);
    NiD3DTextureStageGroup* pkGroup = pkStage->GetStateGroup();
    ASSERT_NE(pkGroup, nullptr);
    EXPECT_EQ(pkGroup->GetNewStageCount(), 1u);
    // One clamp mode writes both ADDRESSU and ADDRESSV, hence two sampler states.
    EXPECT_EQ(pkGroup->GetNewSamplerCount(), 2u);
    EXPECT_TRUE(pkStage->Apply(nullptr));
    EXPECT_EQ(State().GetStageState(2, GpuTSS::COLOROP), uint32_t(GpuTexOp::SELECTARG2));
    EXPECT_EQ(State().GetSamplerState(2, GpuSamp::ADDRESSU - 1), 3u);   // clamp
    EXPECT_EQ(State().GetSamplerState(2, GpuSamp::ADDRESSV - 1), 1u);   // wrap
    // The last reference deletes the stage; its group goes back emptied.
    pkStage->DecRefCount();
    // The group belongs to the pool and outlives the stage, so it can still be read here; pkStage
    // itself must not be touched any more.
    EXPECT_EQ(pkGroup->GetNewStageCount() + pkGroup->GetNewSamplerCount(), 0u);
}

TEST_F(StageApplyTest, ReleasedStagesGoBackToThePoolEmpty)
{
    TextureLoaderScope kLoader;
    NiSourceTexturePtr spTexture = MakeTexture(1);
    NiD3DStageUnit* pkFirst = NiD3DStageUnit::Create();
    pkFirst->SetTexture(spTexture);
    pkFirst->SetStageState(GpuTSS::COLOROP, 4);
    // Taken while the stage holds the texture, so the release must lower it by exactly one.
    const uint32_t uiTextureRefs = spTexture->GetRefCount();
    NiD3DTextureStageGroup* pkGroup = pkFirst->GetStateGroup();
    pkFirst->DecRefCount();
    EXPECT_EQ(spTexture->GetRefCount(), uiTextureRefs - 1);
    // A pooled stage is not deleted at its last release, which is why pkFirst can still be
    // queried: it is marked free and has given up its texture and its group.
    EXPECT_FALSE(pkFirst->IsInUse());
    EXPECT_EQ(pkFirst->GetStateGroup(), nullptr);
    EXPECT_EQ(pkGroup->GetNewStageCount(), 0u);
    // Eight stages in the first block; the ninth makes a block of sixteen.
    std::vector<NiD3DStageUnitPtr> kStages;
    for (int i = 0; i < 9; i++)
    {
        kStages.emplace_back(NiD3DStageUnit::Create());
        kStages.back()->DecRefCount();
        EXPECT_NE(kStages.back()->GetStateGroup(), nullptr);
    }
    // Whichever pooled stage is handed out first, it must not carry a texture over from earlier
    // use.
    EXPECT_EQ(kStages.front()->GetTexture(), nullptr);
}
}
