/*
 * Checks the cache that stands between the renderer and a Direct3D 9 device, mostly by comparing
 * the exact calls that reach a recording device. The cache keeps a current and a saved value for a
 * state, drops sets that change nothing, and sends on a restore what differs from the saved value.
 * S() is the cache under test, and Make replaces it with one built for other device capabilities
 * and starts a new log. ClearLog has to come right before the calls being checked, since the log
 * otherwise still holds the setup traffic. Shaders, vertex formats and textures are tracked by
 * similar rules, with differences that the tests pin down.
 */
#include "engine/renderer/NiDX9DeviceState.h"

#include <gtest/gtest.h>

#include "engine/scene/NiTransform.h"
#include "tests/renderer/DeviceStateFixture.h"

namespace
{
TEST_F(DeviceStateTest, EveryCacheEntryStartsUnsetSoTheFirstSetReachesTheDevice)
{
    EXPECT_EQ(S().GetRenderState(GpuRS::LIGHTING), NiD3DDeviceState::UNSET);
    EXPECT_EQ(S().GetStageState(3, GpuTSS::COLOROP), NiD3DDeviceState::UNSET);
    EXPECT_EQ(S().GetSamplerState(15, 16), NiD3DDeviceState::UNSET);
    // Zero is the telling value: a cache that started zero-filled would take it for a repeat and
    // the device would not hear of it.
    S().SetRenderState(GpuRS::LIGHTING, 0);
    S().SetStageState(3, GpuTSS::COLOROP, 0);
    EXPECT_EQ(Log(), (Lines{"SetRenderState(137, 0)", "SetTextureStageState(3, 1, 0)"}));
}

TEST_F(DeviceStateTest, SetRenderStateSkipsRepeatsButASaveCopiesCurrentEvenWhenUnchanged)
{
    S().SetRenderState(GpuRS::ZFUNC, GpuCmp::LESS);
    S().SetRenderState(GpuRS::ZFUNC, GpuCmp::LESS);
    EXPECT_EQ(Log().size(), 1u);
    // The save copies the current value before the new one is stored, so the first call saves
    // LESS. Saving the same state twice therefore loses the older value.
    S().SetRenderState(GpuRS::ZFUNC, GpuCmp::GREATER, true);
    S().SetRenderState(GpuRS::ZFUNC, GpuCmp::GREATER, true);
    EXPECT_EQ(Log().size(), 2u);
    // The second save copied GREATER over LESS although nothing was sent.
    EXPECT_EQ(S().GetSavedRenderState(GpuRS::ZFUNC), GpuCmp::GREATER);
    EXPECT_EQ(S().GetRenderState(GpuRS::ZFUNC), GpuCmp::GREATER);
}

TEST_F(DeviceStateTest, RestoresPutBackJustTheSavedValues)
{
    S().SetRenderState(GpuRS::ZFUNC, GpuCmp::LESS);
    S().SetRenderState(GpuRS::CULLMODE, GpuCull::CW);
    S().SetRenderState(GpuRS::LIGHTING, 1);
    S().SetStageState(0, GpuTSS::COLOROP, GpuTexOp::MODULATE);
    S().SetSamplerState(0, 4, GpuTexFilter::LINEAR);
    // Copies the current values into the saved ones, the stage call covering sampler states as
    // well. This is the baseline that the restores return to.
    S().SaveRenderStates();
    S().SaveStageStates();
    // One object changes two render states, one stage state, one sampler state.
    S().SetRenderState(GpuRS::ZFUNC, GpuCmp::ALWAYS, true);
    S().SetRenderState(GpuRS::CULLMODE, GpuCull::NONE, true);
    S().SetStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG1, true);
    S().SetSamplerState(0, 4, GpuTexFilter::POINT, true);
    ClearLog();
    S().RestoreRenderStates();
    S().RestoreStageStates();
    // LIGHTING was saved too but did not change, so it is not sent. Calls go out in ascending
    // state order, and the cache's sampler index 4 appears as device state 5.
    EXPECT_EQ(Log(), (Lines{"SetRenderState(22, 2)", "SetRenderState(23, 2)", "SetTextureStageState(0, 1, 4)",
                            "SetSamplerState(0, 5, 2)"}));
    ClearLog();
    // The first restore made current and saved values equal again, so restoring twice is harmless
    // and sends nothing.
    S().RestoreRenderState(GpuRS::ZFUNC);
    S().RestoreStageStates();
    EXPECT_TRUE(Log().empty());
}

TEST_F(DeviceStateTest, NormalizationFollowsTheWorldScaleBandAndTheForceFlags)
{
    struct Case
    {
        float fScale;
        bool bForceA, bForceB;
        uint32_t uiExpected;
    };
    // Scales from 0.99 to 1.01 count as unscaled, with both ends included; 0.98 and 1.02 fall
    // outside. Either force flag is enough to turn normalization on. It matters because the device
    // transforms normals with the scaled world matrix, and lighting needs them at unit length.
    const Case akCases[] = {
        {1.0f, false, false, 0}, {1.005f, false, false, 0}, {0.99f, false, false, 0}, {1.01f, false, false, 0},
        {1.02f, false, false, 1}, {0.98f, false, false, 1}, {1.0f, true, false, 1}, {1.0f, false, true, 1},
        {3.0f, true, true, 1},
    };
    for (const Case& kCase : akCases)
    {
        Transform kWorld;
        kWorld.m_fScale = kCase.fScale;
        S().SetForceNormalizeA(kCase.bForceA);
        S().SetForceNormalizeB(kCase.bForceB);
        S().UpdateNormalization(kWorld);
        EXPECT_EQ(S().GetRenderState(GpuRS::NORMALIZENORMALS), kCase.uiExpected) << "scale " << kCase.fScale;
    }
}

TEST_F(DeviceStateTest, CapsGiveTheFlagBitsAndSoftwareProcessingState)
{
    struct Case
    {
        uint32_t uiRaster, uiAddress, uiBehavior;
        bool bFlag80;
        uint32_t uiFlags;
        bool bSoftware;
    };
    constexpr uint32_t HW = GpuCreate::HARDWARE_VERTEXPROCESSING;
    constexpr uint32_t SW = GpuCreate::SOFTWARE_VERTEXPROCESSING;
    constexpr uint32_t MIXED = GpuCreate::MIXED_VERTEXPROCESSING;
    // Bits 0x2 and 0x8 are set in these rows whatever the capabilities. Bit 0x1 needs FOGTABLE and
    // WFOG together, as the second row shows by leaving it out. Software processing starts on for
    // a purely software device, but off as soon as MIXED is among the behaviour flags.
    const Case akCases[] = {
        {0, 0, HW, false, 0x2 | 0x8, false},
        {GpuRasterCaps::FOGTABLE, 0, HW, false, 0x2 | 0x8, false},
        {GpuRasterCaps::FOGTABLE | GpuRasterCaps::WFOG, 0, HW, false, 0x1 | 0x2 | 0x8, false},
        {GpuRasterCaps::WBUFFER, GpuAddressCaps::BORDER, HW, true, 0x2 | 0x4 | 0x8 | 0x10 | 0x20, false},
        {0, 0, SW, false, 0x2 | 0x8, true},
        {0, 0, SW | MIXED, false, 0x2 | 0x8, false},
    };
    for (const Case& kCase : akCases)
    {
        // The flags are derived from what the cache is created with, so each row needs a new one.
        Make(MakeTestCaps(2, kCase.uiRaster, kCase.uiAddress), kCase.uiBehavior, false, kCase.bFlag80);
        EXPECT_EQ(S().GetFlags(), kCase.uiFlags) << "raster 0x" << std::hex << kCase.uiRaster;
        EXPECT_EQ(S().GetSoftwareVertexProcessing(), kCase.bSoftware);
    }
}

TEST_F(DeviceStateTest, ZEnableAfterDefaultsIsUseWOnlyWithWBufferSupportAndA16BitDepth)
{
    struct Case
    {
        uint32_t uiRaster;
        bool bDepth16;
        uint32_t uiZEnable;
    };
    // USEW needs both conditions, so the table runs through the four combinations and just the
    // first gives it.
    const Case akCases[] = {
        {GpuRasterCaps::WBUFFER, true, GpuZB::USEW},
        {GpuRasterCaps::WBUFFER, false, GpuZB::ENABLE},
        {0, true, GpuZB::ENABLE},
        {0, false, GpuZB::ENABLE},
    };
    for (const Case& kCase : akCases)
    {
        Make(MakeTestCaps(1, kCase.uiRaster), GpuCreate::HARDWARE_VERTEXPROCESSING, kCase.bDepth16);
        S().InitializeDefaults();
        EXPECT_EQ(S().GetRenderState(GpuRS::ZENABLE), kCase.uiZEnable);
        // The device is asked as well as the cache, since a value stored but not sent would pass
        // the check above.
        EXPECT_EQ(m_pHost->Device().GetRenderStateValue(GpuRS::ZENABLE), kCase.uiZEnable);
    }
}

TEST_F(DeviceStateTest, UseWBufferIsTakenOnlyOnDevicesWithWBufferSupport)
{
    // The fixture's starting device reports no W-buffer support, so the request is dropped and the
    // setting stays false.
    S().SetUseWBuffer(true);
    EXPECT_FALSE(S().GetUseWBuffer());
    Make(MakeTestCaps(1, GpuRasterCaps::WBUFFER));
    S().SetUseWBuffer(true);
    EXPECT_TRUE(S().GetUseWBuffer());
    S().SetUseWBuffer(false);
    EXPECT_FALSE(S().GetUseWBuffer());
}

TEST_F(DeviceStateTest, InitializeDefaultsSendsTheDocumentedDefaultsThenTheStartingStates)
{
    // Three capability bits and a 16-bit depth buffer are chosen so that the W-buffer path is part
    // of the transcript.
    Make(MakeTestCaps(2, GpuRasterCaps::FOGTABLE | GpuRasterCaps::WFOG | GpuRasterCaps::WBUFFER),
         GpuCreate::HARDWARE_VERTEXPROCESSING, true);
    S().InitializeDefaults();
    Lines kExpected = ReadTranscript("initialize_defaults_two_stages_wbuffer.txt");
    // The length is asserted before the contents, so a truncated transcript stops the test here
    // instead of giving a long line-by-line difference.
    ASSERT_EQ(kExpected.size(), 172u);
    EXPECT_EQ(Log(), kExpected);

    Make(MakeTestCaps(1));
    S().InitializeDefaults();
    kExpected = ReadTranscript("initialize_defaults_one_stage.txt");
    ASSERT_EQ(kExpected.size(), 140u);
    EXPECT_EQ(Log(), kExpected);
}

TEST_F(DeviceStateTest, InitializeDefaultsLeavesBothColumnsAgreeingAndTheTrackingReset)
{
    GpuVertexShader* pShader = NewVertexShader();
    // Shader, vertex format and texture are set first so that the reset has something to clear;
    // otherwise the null checks below would prove nothing.
    S().SetVertexShader(pShader);
    S().SetFVF(GpuFVF::XYZ | GpuFVF::NORMAL);
    S().SetTexture(2, NewTexture());
    S().InitializeDefaults();
    EXPECT_EQ(S().GetRenderState(GpuRS::LIGHTING), 1u);
    EXPECT_EQ(S().GetSavedRenderState(GpuRS::LIGHTING), 1u);
    // The default texture coordinate index of a stage is the stage's own number, hence 1 for stage
    // 1.
    EXPECT_EQ(S().GetStageState(1, GpuTSS::TEXCOORDINDEX), 1u);
    // For this sampler entry the current and saved values are not the same after the reset: 256
    // against 257.
    EXPECT_EQ(S().GetSamplerState(1, 12), 256u);
    EXPECT_EQ(S().GetSavedSamplerState(1, 12), 257u);
    EXPECT_EQ(S().GetVertexShader(), nullptr);
    EXPECT_EQ(S().GetFVF(), 0u);
    EXPECT_EQ(S().GetTexture(2), nullptr);
    // Nothing was saved since the reset, so restores leave the device alone.
    ClearLog();
    S().RestoreVertexShader();
    S().RestorePixelShader();
    S().RestoreVertexInput();
    EXPECT_TRUE(Log().empty());
}

TEST_F(DeviceStateTest, ClearTextureUnbindsEveryStageThatHoldsIt)
{
    GpuTexture* pTexture = NewTexture();
    GpuTexture* pOther = NewTexture();
    S().SetTexture(0, pTexture);
    S().SetTexture(1, pOther);
    S().SetTexture(3, pTexture);
    // Setting the same texture on the same stage again is dropped, so four calls leave three lines
    // in the log.
    S().SetTexture(3, pTexture);
    EXPECT_EQ(Log().size(), 3u);
    ClearLog();
    // A texture may sit on several stages, so the whole cache is searched, and the device is told
    // to unbind it wherever it is found. Stage 1 holds another texture and is left alone.
    S().ClearTexture(pTexture);
    EXPECT_EQ(Log(), (Lines{"SetTexture(0, null)", "SetTexture(3, null)"}));
    EXPECT_EQ(S().GetTexture(0), nullptr);
    EXPECT_EQ(S().GetTexture(1), pOther);
    EXPECT_EQ(S().GetTexture(3), nullptr);
    EXPECT_EQ(m_pHost->Device().GetBoundTexture(1), pOther);
    EXPECT_EQ(m_pHost->Device().GetBoundTexture(3), nullptr);
    // ClearTextures forgets without telling the device, so the next set goes out.
    ClearLog();
    S().ClearTextures();
    EXPECT_TRUE(Log().empty());
    // The device still has pOther bound here, but the cache no longer knows it, so the call is
    // sent again.
    S().SetTexture(1, pOther);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(DeviceStateTest, VertexShaderSetTwiceReachesTheDeviceOnceAndSaveStillCopies)
{
    GpuVertexShader* pA = NewVertexShader();
    GpuVertexShader* pB = NewVertexShader();
    S().SetVertexShader(pA);
    S().SetVertexShader(pB, true);
    // Repeating the call sends nothing but still copies the current shader, so pB replaces pA as
    // the saved one. The restore further down therefore leads to pB.
    S().SetVertexShader(pB, true);
    EXPECT_EQ(Log().size(), 2u);
    EXPECT_EQ(S().GetSavedVertexShader(), pB);
    S().SetVertexShader(pA);
    S().RestoreVertexShader();
    EXPECT_EQ(S().GetVertexShader(), pB);
    // Leaves pB as the saved shader and pA as the current one, so the two clears below each match
    // exactly one of them.
    S().SetVertexShader(pA, true);
    ClearLog();
    // Clearing the saved one forgets it; clearing the current one unbinds it.
    S().ClearVertexShader(pB);
    EXPECT_EQ(S().GetSavedVertexShader(), nullptr);
    EXPECT_TRUE(Log().empty());
    S().ClearVertexShader(pA);
    EXPECT_EQ(S().GetVertexShader(), nullptr);
    EXPECT_EQ(Log(), (Lines{"SetVertexShader(null)"}));
}

TEST_F(DeviceStateTest, PixelShaderFollowsTheSameSaveAndClearRules)
{
    GpuPixelShader* pShader = nullptr;
    m_pHost->Device().CreatePixelShader(nullptr, 0, &pShader);
    // m_kKeep takes over the reference from the creation, so the shader lives as long as the
    // fixture.
    m_kKeep.emplace_back(pShader);
    ClearLog();
    // Puts the tracking back to no shader, so the saving call that follows stores null and the
    // restore below has null to return to.
    S().ResetShaderTracking();
    S().SetPixelShader(pShader, true);
    S().SetPixelShader(pShader);
    // The second set names the shader already in use and is not sent.
    EXPECT_EQ(Log().size(), 1u);
    S().RestorePixelShader();
    EXPECT_EQ(S().GetPixelShader(), nullptr);
    S().SetPixelShader(pShader);
    ClearLog();
    S().ClearPixelShader(pShader);
    EXPECT_EQ(Log(), (Lines{"SetPixelShader(null)"}));
}

TEST_F(DeviceStateTest, FvfAndDeclarationTrackWhichOneDescribesTheVertexInput)
{
    GpuVertexDeclaration* pDecl = NewDeclaration();
    constexpr uint32_t FVF = GpuFVF::XYZ | GpuFVF::DIFFUSE;
    S().ResetShaderTracking();
    S().SetFVF(FVF);
    S().SetFVF(FVF);
    // A zero FVF is ignored and leaves the code in use untouched; the null declaration below is
    // treated the same way. Neither call can be used to unbind the vertex input.
    S().SetFVF(0);
    EXPECT_EQ(S().GetFVF(), FVF);
    EXPECT_EQ(S().GetDeclaration(), nullptr);
    S().SetDeclaration(pDecl);
    S().SetDeclaration(pDecl);
    S().SetDeclaration(nullptr);
    // The device uses either an FVF or a declaration, so setting one makes the cache forget the
    // other. That is why switching back sends the same value again.
    EXPECT_EQ(S().GetFVF(), 0u);
    EXPECT_EQ(S().GetDeclaration(), pDecl);
    // The same FVF code again goes out: the declaration was in use.
    S().SetFVF(FVF);
    // 0x42 is XYZ, 0x2, combined with DIFFUSE, 0x40. Of the seven calls above, three get through.
    EXPECT_EQ(Log(), (Lines{"SetFVF(0x42)", std::string("SetVertexDeclaration(") + pDecl->GetLabel() + ")",
                            "SetFVF(0x42)"}));
    EXPECT_EQ(S().GetDeclaration(), nullptr);
    // And the declaration after the FVF goes out again too.
    ClearLog();
    S().SetDeclaration(pDecl);
    EXPECT_EQ(Log(), (Lines{std::string("SetVertexDeclaration(") + pDecl->GetLabel() + ")"}));
    EXPECT_EQ(S().GetDeclaration(), pDecl);
}

TEST_F(DeviceStateTest, ClearFvfLeavesXyzAndIsIgnoredWhileADeclarationIsInUse)
{
    constexpr uint32_t FVF = GpuFVF::XYZ | GpuFVF::NORMAL | GpuFVF::TEX1;
    S().ResetShaderTracking();
    S().SetFVF(FVF);
    // Saving moves the old code to the saved side, so current and saved differ and the two clears
    // below can be told apart.
    S().SetFVF(GpuFVF::XYZRHW, true);
    EXPECT_EQ(S().GetSavedFVF(), FVF);
    ClearLog();
    // The current code matches, so the device is switched to plain XYZ, which is 0x2, and not to
    // zero.
    S().ClearFVF(GpuFVF::XYZRHW);
    EXPECT_EQ(Log(), (Lines{"SetFVF(0x2)"}));
    EXPECT_EQ(S().GetFVF(), uint32_t(GpuFVF::XYZ));
    // This code is held just on the saved side, which becomes XYZ without a device call, so the
    // log stays at one line.
    S().ClearFVF(FVF);
    EXPECT_EQ(S().GetSavedFVF(), uint32_t(GpuFVF::XYZ));
    EXPECT_EQ(Log().size(), 1u);

    GpuVertexDeclaration* pDecl = NewDeclaration();
    // Setting the declaration resets the tracked FVF to 0, so the ClearFVF below finds no current
    // code to replace.
    S().SetDeclaration(pDecl);
    ClearLog();
    S().ClearFVF(GpuFVF::XYZ);
    EXPECT_TRUE(Log().empty());
    // Clearing does send null to the device, whereas SetDeclaration with null is ignored. Use this
    // call to take a declaration out of use.
    S().ClearDeclaration(pDecl);
    EXPECT_EQ(Log(), (Lines{"SetVertexDeclaration(null)"}));
}

TEST_F(DeviceStateTest, SaveAndRestoreVertexInputReturnsToTheSavedFvf)
{
    constexpr uint32_t FVF = GpuFVF::XYZ | GpuFVF::NORMAL;
    GpuVertexDeclaration* pDecl = NewDeclaration();
    S().ResetShaderTracking();
    S().SetFVF(FVF);
    // Saves FVF and declaration together as one vertex input, whichever of the two is in use.
    S().SaveVertexInput();
    S().SetDeclaration(pDecl);
    ClearLog();
    S().RestoreVertexInput();
    // The saved declaration is null (an FVF was in use), so only the FVF goes out.
    EXPECT_EQ(Log(), (Lines{"SetFVF(0x12)"}));
    EXPECT_EQ(S().GetFVF(), FVF);
}

TEST_F(DeviceStateTest, DisablingStagesAgainSendsOnlyWhatChangedSince)
{
    GpuTexture* pTexture = NewTexture();
    // Covers blend stages 2 to 7 and textures 2 to 15. The first call brings the cache to the
    // disabled values, so the second has nothing left to send.
    S().DisableStages(2, 8, 16);
    ClearLog();
    S().DisableStages(2, 8, 16);
    EXPECT_TRUE(Log().empty());

    S().SetTexture(4, pTexture);
    S().SetStageState(5, GpuTSS::COLOROP, GpuTexOp::MODULATE);
    // A colour argument has no effect on a disabled stage, and disabling does not reset it, so
    // stage 6 gives no line in the expected log.
    S().SetStageState(6, GpuTSS::COLORARG1, GpuTA::CURRENT);
    S().SetStageState(7, GpuTSS::TEXTURETRANSFORMFLAGS, 2);
    // Stage 11 lies past the eight blend stages, so disabling it means unbinding its texture and
    // nothing more.
    S().SetTexture(11, pTexture);
    ClearLog();
    S().DisableStages(2, 8, 16);
    EXPECT_EQ(Log(), (Lines{"SetTexture(4, null)", "SetTextureStageState(5, 1, 1)", "SetTextureStageState(7, 24, 0)",
                            "SetTexture(11, null)"}));

    // Samplers below the first stage keep their textures, also past the blend stages.
    S().SetTexture(3, pTexture);
    S().SetTexture(9, pTexture);
    ClearLog();
    // Textures 3 and 9 both lie below the first stage 10, so nothing is sent; starting at 9 then
    // reaches the second one.
    S().DisableStages(10, 8, 16);
    EXPECT_TRUE(Log().empty());
    S().DisableStages(9, 8, 16);
    EXPECT_EQ(Log(), Lines{"SetTexture(9, null)"});
    EXPECT_EQ(S().GetTexture(3), pTexture);
    // Counts past the cache's sixteen stages are cut to them.
    ClearLog();
    S().SetTexture(15, pTexture);
    // Without the cut to sixteen, a count of 40 would run past the end of the cache. The last line
    // sent is the transform flags of stage 15, which had not been set before.
    S().DisableStages(0, 40, 40);
    EXPECT_EQ(Log().back(), "SetTextureStageState(15, 24, 0)");
    EXPECT_EQ(S().GetTexture(15), nullptr);
}

TEST_F(DeviceStateTest, DisablingStagesAfterAResetSendsTheDefaultsThatDiffer)
{
    // Fills the cache with disabled values before the reset. If InitializeDefaults failed to
    // overwrite them, the second DisableStages would see nothing to do and the device would keep
    // stage 0 active.
    S().DisableStages(0, 4, 4);
    S().InitializeDefaults();
    ClearLog();
    // Stage 0 is back to MODULATE and SELECTARG1; the others start disabled.
    S().DisableStages(0, 4, 4);
    EXPECT_EQ(Log(), (Lines{"SetTextureStageState(0, 1, 1)", "SetTextureStageState(0, 4, 1)"}));
}

TEST_F(DeviceStateTest, StateListsSendTheChangedValuesLowestStateFirst)
{
    // The values are indexed by state number and a mask bit selects each one, so there is one slot
    // for each of the 64 mask bits.
    uint32_t auiValues[64] = {};
    auiValues[GpuTSS::COLOROP] = GpuTexOp::MODULATE;
    auiValues[GpuTSS::ALPHAOP] = GpuTexOp::SELECTARG1;
    auiValues[GpuTSS::TEXCOORDINDEX] = 1;
    // Selected in the mask but past the stage states the cache handles, so it must not reach the
    // device.
    auiValues[40] = 7;
    const uint64_t uiStageMask = (uint64_t(1) << GpuTSS::COLOROP) | (uint64_t(1) << GpuTSS::ALPHAOP) |
                                 (uint64_t(1) << GpuTSS::TEXCOORDINDEX) | (uint64_t(1) << 40);
    // Gives ALPHAOP its listed value beforehand, so the list call has to leave it out.
    S().SetStageState(2, GpuTSS::ALPHAOP, GpuTexOp::SELECTARG1);
    ClearLog();
    S().SetStageStates(2, uiStageMask, auiValues);
    // Stage 16 is one past the last, and the whole list is ignored.
    S().SetStageStates(16, uiStageMask, auiValues);
    EXPECT_EQ(Log(), (Lines{"SetTextureStageState(2, 1, 4)", "SetTextureStageState(2, 11, 1)"}));
    ClearLog();
    S().SetStageStates(2, uiStageMask, auiValues);
    EXPECT_TRUE(Log().empty());

    // Engine sampler index i is the device's i + 1; 13-16 stay in the cache.
    auiValues[0] = 3;
    auiValues[5] = 2;
    // Index 14 is stored without a device call, while index 20 lies past the last sampler entry,
    // 16, and is dropped.
    auiValues[14] = 9;
    auiValues[20] = 9;
    // The array still holds the stage values at 1, 4, 11 and 40; their bits are not in this mask,
    // so they are not read as sampler states.
    const uint32_t uiSamplerMask = 1u | (1u << 5) | (1u << 14) | (1u << 20);
    S().SetSamplerStates(1, uiSamplerMask, auiValues);
    S().SetSamplerStates(16, uiSamplerMask, auiValues);
    EXPECT_EQ(Log(), (Lines{"SetSamplerState(1, 1, 3)", "SetSamplerState(1, 6, 2)"}));
    EXPECT_EQ(S().GetSamplerState(1, 14), 9u);
    // The list form takes no save flag and leaves the saved values untouched.
    EXPECT_EQ(S().GetSavedSamplerState(1, 0), NiD3DDeviceState::UNSET);
}

TEST_F(DeviceStateTest, SamplerStatesMapToDeviceStatesAndSaveOnlyOnChange)
{
    S().SetSamplerState(2, 0, 3);
    S().SetSamplerState(2, 12, 128);
    EXPECT_EQ(Log(), (Lines{"SetSamplerState(2, 1, 3)", "SetSamplerState(2, 13, 128)"}));
    ClearLog();
    // Asking for a save with an unchanged value stores nothing, so the saved entry stays unset.
    // Render states and vertex shaders behave differently and copy even then.
    S().SetSamplerState(2, 0, 3, true);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(S().GetSavedSamplerState(2, 0), NiD3DDeviceState::UNSET);
    // The value goes from 3 to 1, so now the old 3 is saved, and the restore sends it back.
    S().SetSamplerState(2, 0, 1, true);
    EXPECT_EQ(S().GetSavedSamplerState(2, 0), 3u);
    S().RestoreSamplerState(2, 0);
    EXPECT_EQ(S().GetSamplerState(2, 0), 3u);
    EXPECT_EQ(Log(), (Lines{"SetSamplerState(2, 1, 1)", "SetSamplerState(2, 1, 3)"}));
    // Indices without a device state are cached only; out-of-range ones are ignored.
    ClearLog();
    // Index 16 is the last cache entry and has no device state. Sampler 16 and index 17 in the
    // next calls are each one past the end.
    S().SetSamplerState(2, 16, 9);
    S().SetSamplerState(16, 0, 9);
    S().SetSamplerState(2, 17, 9);
    EXPECT_EQ(S().GetSamplerState(2, 16), 9u);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(S().GetSamplerState(NiD3DDeviceState::STAGE_COUNT, 0), NiD3DDeviceState::UNSET)
        << "the stage past the last has no entry";
}

TEST_F(DeviceStateTest, SoftwareVertexProcessingSwitchesOnlyOnMixedDevices)
{
    GpuVertexShader* pShader = NewVertexShader();
    S().SetVertexShader(pShader);
    ClearLog();
    // The fixture's starting device is not a mixed one, so the mode cannot be switched and the
    // vertex shader stays bound.
    S().SetSoftwareVertexProcessing(true);
    EXPECT_FALSE(S().GetSoftwareVertexProcessing());
    EXPECT_TRUE(Log().empty());

    Make(MakeTestCaps(4), GpuCreate::MIXED_VERTEXPROCESSING);
    S().SetVertexShader(pShader);
    ClearLog();
    // A mixed device starts in hardware mode, so asking for it again changes nothing.
    S().SetSoftwareVertexProcessing(false);
    EXPECT_TRUE(Log().empty());
    // Switching the mode also unbinds the vertex shader, so a caller has to set its shader again
    // afterwards.
    S().SetSoftwareVertexProcessing(true);
    EXPECT_TRUE(S().GetSoftwareVertexProcessing());
    EXPECT_EQ(Log(), (Lines{"SetSoftwareVertexProcessing(1)", "SetVertexShader(null)"}));
    EXPECT_EQ(S().GetVertexShader(), nullptr);
}

TEST_F(DeviceStateTest, FogDensityRangeBonesAndDepthBias)
{
    // Zero and negative densities are raised to 0.00001, so the stored density stays above zero.
    S().SetFogDensity(0.0f);
    EXPECT_FLOAT_EQ(S().GetFogDensity(), 0.00001f);
    S().SetFogDensity(-2.0f);
    EXPECT_FLOAT_EQ(S().GetFogDensity(), 0.00001f);
    S().SetFogDensity(0.5f);
    EXPECT_FLOAT_EQ(S().GetFogDensityTerm(), 1.0f);
    S().SetFogRange(100.0f, 400.0f);
    // The range is kept as end minus start, 400 - 100 = 300.
    EXPECT_FLOAT_EQ(S().GetFogRange(), 300.0f);

    // Indexed by bone count. The last weight of a vertex follows from the others, so two to four
    // bones need one weight fewer than bones; one bone uses the one-weight mode as well, and zero
    // turns blending off.
    const uint32_t auiBlend[5] = {0, 1, 1, 2, 3};
    for (uint16_t usBones = 0; usBones < 5; usBones++)
    {
        S().SetBonesPerVertex(usBones);
        EXPECT_EQ(S().GetRenderState(GpuRS::VERTEXBLEND), auiBlend[usBones]);
    }
    // The bias is passed as the bit pattern of a float, as Direct3D 9 render states expect;
    // 0x3F000000 is 0.5f. The set does not save the previous value.
    S().SetDepthBias(0x3F000000);
    EXPECT_EQ(S().GetDepthBias(), 0x3F000000u);
    EXPECT_EQ(S().GetSavedRenderState(GpuRS::DEPTHBIAS), NiD3DDeviceState::UNSET);
}

TEST(NiDX9DeviceState, PackedFogColourMasksEachChannel)
{
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 127, or 0x7F. The top byte is 0xFF.
    // In the next case -1 * 255 = -255, whose low byte is 0x01.
    EXPECT_EQ(NiPackFogColor(Color(1.0f, 0.5f, 0.0f)), 0xFFFF7F00u);
    // 2.0 * 255 = 510 = 0x1FE, masked to 0xFE; negative and NaN channels stay defined.
    EXPECT_EQ(NiPackFogColor(Color(2.0f, -1.0f, 0.0f)), 0xFFFE0100u);
    // Converting NaN or a value this large straight to an integer is undefined in C++, so the
    // packing has to handle them itself; both channels come out as 0.
    EXPECT_EQ(NiPackFogColor(Color(__builtin_nanf(""), 1e30f, 0.0f)), 0xFF000000u);
}

TEST(NiDX9DeviceState, HoldsTheDeviceWhileItLives)
{
    // The host is declared outside the inner scope because it must outlive the state that refers
    // to its device.
    RecordingDeviceHost kHost(MakeTestCaps(1));
    uint32_t uiBefore = kHost.Device().GetRefCount();
    {
        RefPtr<NiDX9DeviceState> spState = NiDX9DeviceState::Create(MakeTestCaps(1), &kHost, false);
        // One for the state, one for the constant cache it holds.
        EXPECT_EQ(kHost.Device().GetRefCount(), uiBefore + 2);
        ASSERT_NE(spState->GetShaderConstantCache(), nullptr);
    }
    // Leaving the scope drops the last reference to the state, which must release its own hold on
    // the device and that of its constant cache.
    EXPECT_EQ(kHost.Device().GetRefCount(), uiBefore);
}
}
