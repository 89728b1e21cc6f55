/*
 * Feeds scene properties to the device state object and compares the recorded device calls, as
 * text and in order, with the calls expected. S() is the state object under test, Log() the calls
 * since the last ClearLog(), and Make() sets up a state object with other capabilities, so
 * settings such as the fog range are given again after it. The state object drops a write whose
 * value it already holds, so what a test sees depends on what was sent before. Most mapping tests
 * therefore overwrite the cache first, while the transcript test starts from the initialized
 * defaults.
 */
#include "engine/renderer/NiD3DDeviceState.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiDitherProperty.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiShadeProperty.h"
#include "engine/scene/NiSpecularProperty.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "tests/renderer/DeviceStateFixture.h"

namespace
{
// Builds the text the log holds for one render state write. The bare numbers passed in the tables
// below are Direct3D 9 state numbers, for instance 27 for ALPHABLENDENABLE, 15 for ALPHATESTENABLE
// and 22 for CULLMODE, so those tables also pin the device numbering and not just the GpuRS names.
std::string RS(uint32_t uiState, uint32_t uiValue)
{
    return "SetRenderState(" + std::to_string(uiState) + ", " + std::to_string(uiValue) + ")";
}

// Direct3D 9 takes float states such as FOGSTART as the bit pattern of the float in a 32-bit
// value. A numeric conversion would turn 0.01f into 0.
uint32_t Bits(float f)
{
    uint32_t ui;
    // Copying the bytes keeps the bits without the undefined behaviour of reading a float through
    // an integer pointer.
    memcpy(&ui, &f, sizeof(ui));
    return ui;
}

// Property tests start from a known cache: every render state the mapping
// touches holds a value no property gives.
class PropertyMappingTest : public DeviceStateTest
{
protected:
    // Has to run before each application whose full output is compared. Without it a value equal
    // to the cached one would be dropped and its line would be missing from the log.
    void Prime()
    {
        // A state that the mapping starts to write must be added here too, or its line will come
        // and go with whatever the cache held before.
        const uint32_t auiStates[] = {
            GpuRS::ALPHABLENDENABLE, GpuRS::SRCBLEND,     GpuRS::DESTBLEND,     GpuRS::ALPHATESTENABLE,
            GpuRS::ALPHAFUNC,        GpuRS::ALPHAREF,     GpuRS::ZENABLE,       GpuRS::ZFUNC,
            GpuRS::ZWRITEENABLE,     GpuRS::STENCILENABLE, GpuRS::STENCILFUNC,  GpuRS::STENCILREF,
            GpuRS::STENCILMASK,      GpuRS::STENCILFAIL,  GpuRS::STENCILZFAIL,  GpuRS::STENCILPASS,
            GpuRS::CULLMODE,         GpuRS::DITHERENABLE, GpuRS::SPECULARENABLE, GpuRS::SHADEMODE,
            GpuRS::FILLMODE,         GpuRS::FOGENABLE,    GpuRS::FOGTABLEMODE,  GpuRS::FOGVERTEXMODE,
            GpuRS::RANGEFOGENABLE,   GpuRS::FOGCOLOR,     GpuRS::FOGSTART,      GpuRS::FOGEND,
            GpuRS::FOGDENSITY};
        for (uint32_t uiState : auiStates)
            S().SetRenderState(uiState, 99);
        // The priming writes are recorded like any others, so they are dropped before the property
        // is applied.
        ClearLog();
    }
};

// One flag word goes to four property kinds, and the log must show one write for each in the order
// of the Apply calls. Flags 0x0081 give the same result as 0x0001, so a mapping that tested the
// whole word against zero would fail on 0x0080.
TEST_F(PropertyMappingTest, SingleBitPropertiesReadOnlyBitZero)
{
    struct Case
    {
        uint16_t usFlags;
        uint32_t uiDither, uiSpecular, uiShade, uiFill;
    };
    // Bit 7 alone switches nothing on.
    const Case akCases[] = {
        {0x0000, 0, 0, GpuShade::FLAT, GpuFill::SOLID},
        {0x0001, 1, 1, GpuShade::GOURAUD, GpuFill::WIREFRAME},
        {0x0080, 0, 0, GpuShade::FLAT, GpuFill::SOLID},
        {0x0081, 1, 1, GpuShade::GOURAUD, GpuFill::WIREFRAME},
    };
    for (const Case& kCase : akCases)
    {
        Prime();
        RefPtr<NiDitherProperty> spDither = new NiDitherProperty;
        RefPtr<NiSpecularProperty> spSpecular = new NiSpecularProperty;
        RefPtr<NiShadeProperty> spShade = new NiShadeProperty;
        RefPtr<NiWireframeProperty> spWireframe = new NiWireframeProperty;
        spDither->SetFlags(kCase.usFlags);
        spSpecular->SetFlags(kCase.usFlags);
        spShade->SetFlags(kCase.usFlags);
        spWireframe->SetFlags(kCase.usFlags);
        S().ApplyDither(*spDither);
        S().ApplySpecular(*spSpecular);
        S().ApplyShade(*spShade);
        S().ApplyWireframe(*spWireframe);
        EXPECT_EQ(Log(), (Lines{RS(GpuRS::DITHERENABLE, kCase.uiDither), RS(GpuRS::SPECULARENABLE, kCase.uiSpecular),
                                RS(GpuRS::SHADEMODE, kCase.uiShade), RS(GpuRS::FILLMODE, kCase.uiFill)}))
            << "flags 0x" << std::hex << kCase.usFlags;
    }
}

// The flag word holds blending in bit 0, the source factor in bits 1 to 4, the destination factor
// in bits 5 to 8, the test enable in bit 9 and the test function from bit 10. 0x00ED is 1 + (6 <<
// 1) + (7 << 5). Factors and the function with its reference are sent just when their enable bit
// is set.
TEST_F(PropertyMappingTest, AlphaFlagsSelectBlendFactorsAndTheTest)
{
    struct Case
    {
        uint16_t usFlags;
        uint8_t ucRef;
        Lines kExpected;
    };
    // Factor and function indices are looked up, not passed through: source 0 (ONE) becomes device
    // value 2, destination 1 (ZERO) becomes 1, test 4 (greater) becomes 5 and test 7 (never)
    // becomes 1. The order of the lines matters, since whole logs are compared.
    const Case akCases[] = {
        // Blending, source 6 (SRCALPHA), destination 7 (INVSRCALPHA).
        {0x00ED, 0, {RS(27, 1), RS(19, 5), RS(20, 6), RS(15, 0)}},
        // The default flags: everything off.
        {0x00EC, 0, {RS(27, 0), RS(15, 0)}},
        // ONE over ZERO with the test: greater (4) at 200.
        {0x0001 | (1 << 5) | 0x200 | (4 << 10), 200, {RS(27, 1), RS(19, 2), RS(20, 1), RS(15, 1), RS(25, 5), RS(24, 200)}},
        // SRCALPHASAT over DESTCOLOR, test never (7).
        {0x0001 | (10 << 1) | (4 << 5) | 0x200 | (7 << 10), 1,
         {RS(27, 1), RS(19, 11), RS(20, 9), RS(15, 1), RS(25, 1), RS(24, 1)}},
        // Factors 11-15 have no device value and leave the factor alone.
        {0x0001 | (15 << 1) | (11 << 5), 0, {RS(27, 1), RS(15, 0)}},
    };
    for (const Case& kCase : akCases)
    {
        Prime();
        RefPtr<NiAlphaProperty> spAlpha = new NiAlphaProperty;
        spAlpha->SetFlags(kCase.usFlags);
        spAlpha->SetTestRef(kCase.ucRef);
        S().ApplyAlpha(*spAlpha);
        EXPECT_EQ(Log(), kCase.kExpected) << "flags 0x" << std::hex << kCase.usFlags;
    }
    // The default path must give the same two lines as the 0x00EC case, although that word still
    // carries factors 6 and 7: with bit 0 clear they are not sent.
    Prime();
    S().ApplyDefaultAlpha();
    EXPECT_EQ(Log(), (Lines{RS(27, 0), RS(15, 0)}));
    EXPECT_EQ(S().GetDefaultAlpha()->GetFlags(), 0x00EC);
}

// Bit 0 of the flags turns the test on and bit 1 turns depth writes on. ZENABLE gets 0 for off, 1
// for a Z test and 2 for a W test, and ZFUNC is sent just when the test is on, so flags 2 give two
// lines even with a W buffer.
TEST_F(PropertyMappingTest, ZBufferTestUsesWOnlyWhenTheWBufferIsInUse)
{
    struct Case
    {
        uint16_t usFlags;
        uint32_t uiFunc;
        bool bUseW;
        Lines kExpected;
    };
    const Case akCases[] = {
        {3, NiProperty::TEST_LESSEQUAL, false, {RS(7, 1), RS(23, 4), RS(14, 1)}},
        {3, NiProperty::TEST_LESSEQUAL, true, {RS(7, 2), RS(23, 4), RS(14, 1)}},
        {1, NiProperty::TEST_ALWAYS, false, {RS(7, 1), RS(23, 8), RS(14, 0)}},
        {1, NiProperty::TEST_NEVER, false, {RS(7, 1), RS(23, 1), RS(14, 0)}},
        {2, NiProperty::TEST_GREATER, true, {RS(7, 0), RS(14, 1)}},
        {0, NiProperty::TEST_LESS, false, {RS(7, 0), RS(14, 0)}},
        // A function beyond the table from a file leaves ZFUNC alone.
        {1, 8, false, {RS(7, 1), RS(14, 0)}},
    };
    for (const Case& kCase : akCases)
    {
        // Make comes first because the W-buffer request belongs to the state object. The request
        // is on in all cases and the capability alone differs, so the cases without it show that
        // asking for W falls back to Z.
        Make(MakeTestCaps(1, kCase.bUseW ? uint32_t(GpuRasterCaps::WBUFFER) : 0u));
        S().SetUseWBuffer(true);
        Prime();
        RefPtr<NiZBufferProperty> spZ = new NiZBufferProperty;
        spZ->SetFlags(kCase.usFlags);
        spZ->SetTestFunction(NiProperty::TestFunction(kCase.uiFunc));
        S().ApplyZBuffer(*spZ);
        EXPECT_EQ(Log(), kCase.kExpected) << "flags " << kCase.usFlags << " function " << kCase.uiFunc;
    }
}

TEST_F(PropertyMappingTest, StencilSetsTestAndActionsAndTheCullOfItsDrawMode)
{
    RefPtr<NiStencilProperty> spStencil = new NiStencilProperty;
    spStencil->m_bEnable = true;
    spStencil->m_eTest = NiStencilProperty::TEST_ALWAYS;
    spStencil->m_uiRef = 0x12;
    spStencil->m_uiMask = 0xF0;
    spStencil->m_eFailAct = NiStencilProperty::ACTION_KEEP;
    spStencil->m_eZFailAct = NiStencilProperty::ACTION_DECREMENT;
    spStencil->m_ePassAct = NiStencilProperty::ACTION_INCREMENT;
    spStencil->m_eDrawMode = NiStencilProperty::DRAW_BOTH;
    Prime();
    S().ApplyStencil(*spStencil);
    // Device values again differ from the property's enums: always is 8, keep 1, decrement 5 and
    // increment 4. The actions follow test, reference and mask, and the cull mode for the
    // two-sided draw mode (1, no culling) comes last.
    EXPECT_EQ(Log(), (Lines{RS(52, 1), RS(56, 8), RS(57, 0x12), RS(58, 0xF0), RS(53, 1), RS(54, 5), RS(55, 4),
                            RS(22, 1)}));

    // Disabled: only the enable and the cull, whose column the flip picks.
    struct Case
    {
        uint32_t uiDrawMode;
        bool bFlip;
        uint32_t uiCull;
    };
    // Draw modes 0 and 1 both cull CW, mode 2 culls CCW and mode 3 culls nothing. The flip swaps
    // CW and CCW, and leaves mode 3 as it is.
    const Case akCases[] = {
        {0, false, GpuCull::CW}, {0, true, GpuCull::CCW}, {1, false, GpuCull::CW}, {1, true, GpuCull::CCW},
        {2, false, GpuCull::CCW}, {2, true, GpuCull::CW}, {3, false, GpuCull::NONE}, {3, true, GpuCull::NONE},
    };
    spStencil->m_bEnable = false;
    for (const Case& kCase : akCases)
    {
        Prime();
        spStencil->m_eDrawMode = NiStencilProperty::DrawMode(kCase.uiDrawMode);
        // Set before the apply, which is where the flip takes effect on the cull mode sent.
        S().SetCullFlip(kCase.bFlip);
        S().ApplyStencil(*spStencil);
        EXPECT_EQ(Log(), (Lines{RS(52, 0), RS(22, kCase.uiCull)})) << "mode " << kCase.uiDrawMode;
    }

    // Values beyond the tables from a file leave their states alone.
    spStencil->m_bEnable = true;
    // One bad value must not stop the rest: test 8, actions 6 and 0xFFFFFFFF and draw mode 4 lose
    // their lines, while the enable, reference, mask and the valid zero action (54 to 2) still go
    // out. 0xFFFFFFFF also catches a range check that treats the value as -1 and finds it below
    // the limit.
    spStencil->m_eTest = NiStencilProperty::TestFunc(8);
    spStencil->m_eFailAct = NiStencilProperty::Action(6);
    spStencil->m_eZFailAct = NiStencilProperty::ACTION_ZERO;
    spStencil->m_ePassAct = NiStencilProperty::Action(0xFFFFFFFF);
    spStencil->m_eDrawMode = NiStencilProperty::DrawMode(4);
    Prime();
    S().ApplyStencil(*spStencil);
    EXPECT_EQ(Log(), (Lines{RS(52, 1), RS(57, 0x12), RS(58, 0xF0), RS(54, 2)}));
}

// Start is far - depth * (far - near), end is start + (far - start) / density, and the density
// state is 1 / (far - start). In the third case that is 200 - 0.5 * 200 = 100, then 100 + 100 /
// 0.25 = 500, and 1 / 100 = 0.01. The second gives 100 + 300 / 0.5 = 700.
TEST_F(PropertyMappingTest, FogPlacesStartAndEndByRangeDepthAndDensity)
{
    struct Case
    {
        float fNear, fFar, fDepth, fDensity;
        float fStart, fEnd, fDensityState;
    };
    const Case akCases[] = {
        // Depth 1 and density 1: start at near, end at far.
        {100.0f, 400.0f, 1.0f, 1.0f, 100.0f, 400.0f, 1.0f / 300.0f},
        // Density 0.5: the end moves a range beyond far.
        {100.0f, 400.0f, 1.0f, 0.5f, 100.0f, 700.0f, 1.0f / 300.0f},
        // Depth 0.5: start half a range before far.
        {0.0f, 200.0f, 0.5f, 0.25f, 100.0f, 500.0f, 0.01f},
    };
    RefPtr<NiFogProperty> spFog = new NiFogProperty;
    spFog->SetFlags(NiFogProperty::FOG_MASK);
    for (const Case& kCase : akCases)
    {
        Prime();
        // Range and density are scene-wide settings on the state object while depth belongs to the
        // property. ApplyFog combines them, so all three are in place before it runs.
        S().SetFogRange(kCase.fNear, kCase.fFar);
        S().SetFogDensity(kCase.fDensity);
        spFog->SetDepth(kCase.fDepth);
        S().ApplyFog(*spFog);
        EXPECT_EQ(S().GetRenderState(GpuRS::FOGENABLE), 1u);
        EXPECT_EQ(S().GetRenderState(GpuRS::FOGSTART), Bits(kCase.fStart)) << kCase.fStart;
        EXPECT_EQ(S().GetRenderState(GpuRS::FOGEND), Bits(kCase.fEnd)) << kCase.fEnd;
        EXPECT_EQ(S().GetRenderState(GpuRS::FOGDENSITY), Bits(kCase.fDensityState));
    }
}

// Function 0 uses linear table fog (35 to 3) when the device offers it, and function 1 uses linear
// vertex fog with range fog on. Without table fog the two mode states are not written and just the
// range state changes. Functions 2 and 3 switch fog off again after the common lines, so FOGENABLE
// ends at 0 although 1 was sent first.
TEST_F(PropertyMappingTest, FogFunctionPicksTableOrVertexFogAndOffSendsOnlyTheEnable)
{
    struct Case
    {
        uint16_t usFunction;
        bool bTableFog;
        Lines kModes;   // after enable, density, start and end
        uint32_t uiEnableAfter;
    };
    const Case akCases[] = {
        {0, true, {RS(35, 3), RS(140, 0), RS(48, 0)}, 1},
        {0, false, {RS(48, 0)}, 1},
        {1, true, {RS(35, 0), RS(140, 3), RS(48, 1)}, 1},
        {1, false, {RS(48, 1)}, 1},
        {2, true, {RS(28, 0)}, 0},
        {3, false, {RS(28, 0)}, 0},
    };
    const Color kColor(0.0f, 1.0f, 0.5f);
    for (const Case& kCase : akCases)
    {
        constexpr uint32_t TABLE_FOG = GpuRasterCaps::FOGTABLE | GpuRasterCaps::WFOG;
        Make(MakeTestCaps(1, kCase.bTableFog ? TABLE_FOG : 0));
        S().SetFogRange(0.0f, 100.0f);
        Prime();
        RefPtr<NiFogProperty> spFog = new NiFogProperty;
        // The shift binds tighter than the bitwise or, so the function index is moved into its
        // field before the enable bit is added.
        spFog->SetFlags(uint16_t(NiFogProperty::FOG_MASK | kCase.usFunction << NiFogProperty::FOG_FUNC_POS));
        spFog->SetFogColor(kColor);
        S().ApplyFog(*spFog);
        // With range 0 to 100 and the depth and density left at their initial values, start is 0,
        // end is 100 and density is 0.01. The colour comes last, even for the functions that
        // switch fog off.
        Lines kExpected{RS(28, 1), RS(38, Bits(0.01f)), RS(36, 0), RS(37, Bits(100.0f))};
        kExpected.insert(kExpected.end(), kCase.kModes.begin(), kCase.kModes.end());
        kExpected.push_back(RS(34, 0xFF00FF7F));
        EXPECT_EQ(Log(), kExpected) << "function " << kCase.usFunction;
        EXPECT_EQ(S().GetRenderState(GpuRS::FOGENABLE), kCase.uiEnableAfter);
        EXPECT_EQ(S().GetFogColor(), kColor);
        // Packed as ARGB with full alpha, and fractions are cut off: 0.5 * 255 = 127.5 becomes
        // 0x7F.
        EXPECT_EQ(S().GetPackedFogColor(), 0xFF00FF7Fu);
    }

    // With the enable bit clear, the function bits are ignored and the white colour is not taken
    // over. The state object is still the one from the last pass of the loop, so kColor from there
    // must survive.
    Prime();
    RefPtr<NiFogProperty> spOff = new NiFogProperty;
    spOff->SetFlags(NiFogProperty::FOG_FUNC_MASK);
    spOff->SetFogColor(Color(1.0f, 1.0f, 1.0f));
    S().ApplyFog(*spOff);
    EXPECT_EQ(Log(), (Lines{RS(28, 0)}));
    EXPECT_EQ(S().GetFogColor(), kColor);
}

TEST_F(PropertyMappingTest, DefaultFogColourIsTheDefaultFogPropertys)
{
    auto* pDefaultFog = static_cast<NiFogProperty*>(NiProperty::GetDefault(NiProperty::FOG));
    ASSERT_NE(pDefaultFog, nullptr);
    EXPECT_EQ(S().GetFogColor(), Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(S().GetPackedFogColor(), 0xFF000000u);
    // The existing state object has already taken its colour, so a new one is made to pick up the
    // change. 0.2 * 255 = 51 gives the 0x33 in the low byte.
    pDefaultFog->SetFogColor(Color(1.0f, 0.0f, 0.2f));
    Make(MakeTestCaps(1));
    EXPECT_EQ(S().GetPackedFogColor(), 0xFFFF0033u);
    // A new fog property is black, so applying it replaces the colour taken from the default
    // property and gives InitializeDefaults something to undo.
    RefPtr<NiFogProperty> spFog = new NiFogProperty;
    spFog->SetFlags(NiFogProperty::FOG_MASK);
    S().ApplyFog(*spFog);
    EXPECT_EQ(S().GetPackedFogColor(), 0xFF000000u);
    // InitializeDefaults goes back to the default property's colour.
    S().InitializeDefaults();
    EXPECT_EQ(S().GetFogColor(), Color(1.0f, 0.0f, 0.2f));
    EXPECT_EQ(S().GetPackedFogColor(), 0xFFFF0033u);
}

// Covers the ways a material is sent or skipped: a repeat sends nothing, a switch to another
// property sends, and a return to an edited property sends its new values.
TEST_F(PropertyMappingTest, ApplyMaterialSendsOnlyWhenTheTrackerReportsAChange)
{
    S().InitializeDefaults();
    auto* pDefault = static_cast<NiMaterialProperty*>(NiProperty::GetDefault(NiProperty::MATERIAL));
    ASSERT_NE(pDefault, nullptr);
    ClearLog();
    // The default material is current after the reset, yet the changed flag
    // sends it once.
    S().ApplyMaterial(*pDefault);
    S().ApplyMaterial(*pDefault);
    // The fields follow the order of the Direct3D material: diffuse, ambient, specular, emissive,
    // then power. The property's single alpha fills the fourth component of all four colours,
    // which is why 0.25 appears four times for the red material.
    const std::string kDefaultLine = "SetMaterial(0.5 0.5 0.5 1, 0.5 0.5 0.5 1, 0 0 0 1, 0 0 0 1, 4)";
    EXPECT_EQ(Log(), (Lines{kDefaultLine}));

    RefPtr<NiMaterialProperty> spRed = new NiMaterialProperty;
    spRed->SetDiffuseColor(Color(1.0f, 0.0f, 0.0f));
    spRed->SetAlpha(0.25f);
    ClearLog();
    S().ApplyMaterial(*spRed);
    S().ApplyMaterial(*spRed);
    S().ApplyMaterial(*pDefault);
    spRed->SetShineness(8.0f);
    S().ApplyMaterial(*spRed);
    EXPECT_EQ(Log(), (Lines{"SetMaterial(1 0 0 0.25, 0.5 0.5 0.5 0.25, 0 0 0 0.25, 0 0 0 0.25, 4)", kDefaultLine,
                            "SetMaterial(1 0 0 0.25, 0.5 0.5 0.5 0.25, 0 0 0 0.25, 0 0 0 0.25, 8)"}));
    EXPECT_FALSE(S().GetMaterialChanged());
}

// Runs whole property sets through ApplyProperties and compares the log with transcript files.
// Nothing is primed here, so the transcripts hold just what differs from the state after
// InitializeDefaults, and a change to those defaults changes the expected files too.
TEST_F(PropertyMappingTest, PropertyApplicationMatchesTheWorkedTranscripts)
{
    Make(MakeTestCaps(1));
    S().InitializeDefaults();
    ClearLog();
    NiPropertySetPtr spDefaults = new NiPropertySet;
    S().ApplyProperties(*spDefaults);
    Lines kExpected = ReadTranscript("apply_default_properties.txt");
    // Checks the length first, so that an empty or cut-off transcript is reported as such and not
    // as a mapping error.
    ASSERT_EQ(kExpected.size(), 3u);
    EXPECT_EQ(Log(), kExpected);
    // Everything is on the device now: a second application sends nothing.
    ClearLog();
    S().ApplyProperties(*spDefaults);
    EXPECT_TRUE(Log().empty());

    Make(MakeTestCaps(2, GpuRasterCaps::FOGTABLE | GpuRasterCaps::WFOG | GpuRasterCaps::WBUFFER),
         GpuCreate::HARDWARE_VERTEXPROCESSING, true);
    S().InitializeDefaults();
    // Given after Make because the fog and W-buffer settings belong to the state object. For this
    // scene they lead to start 300 - 0.5 * 200 = 200 and end 200 + 100 / 0.5 = 400.
    S().SetFogRange(100.0f, 300.0f);
    S().SetFogDensity(0.5f);
    S().SetUseWBuffer(true);
    RefPtr<NiWireframeProperty> spWire = new NiWireframeProperty;
    spWire->SetWireframe(true);
    RefPtr<NiShadeProperty> spShade = new NiShadeProperty;
    spShade->SetSmooth(false);
    RefPtr<NiAlphaProperty> spAlpha = new NiAlphaProperty;
    // Blending with source 6 and destination 7, plus the alpha test with function 4 (greater)
    // against 128.
    spAlpha->SetFlags(0x0ED | 0x200 | (4 << 10));
    spAlpha->SetTestRef(128);
    RefPtr<NiZBufferProperty> spZ = new NiZBufferProperty;
    spZ->SetFlags(1);
    spZ->SetTestFunction(NiProperty::TEST_GREATEREQUAL);
    RefPtr<NiDitherProperty> spDither = new NiDitherProperty;
    spDither->SetDither(true);
    RefPtr<NiSpecularProperty> spSpecular = new NiSpecularProperty;
    spSpecular->SetSpecular(true);
    RefPtr<NiStencilProperty> spStencil = new NiStencilProperty;
    spStencil->m_bEnable = true;
    spStencil->m_eTest = NiStencilProperty::TEST_EQUAL;
    spStencil->m_uiRef = 7;
    spStencil->m_uiMask = 0xFF;
    spStencil->m_eFailAct = NiStencilProperty::ACTION_ZERO;
    spStencil->m_eZFailAct = NiStencilProperty::ACTION_REPLACE;
    spStencil->m_ePassAct = NiStencilProperty::ACTION_INVERT;
    spStencil->m_eDrawMode = NiStencilProperty::DRAW_CW;
    RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
    spMaterial->SetAmbientColor(Color(0.25f, 0.5f, 0.75f));
    spMaterial->SetDiffuseColor(Color(1.0f, 0.0f, 0.0f));
    spMaterial->SetSpecularColor(Color(0.0f, 1.0f, 0.0f));
    spMaterial->SetEmittance(Color(0.0f, 0.0f, 0.5f));
    spMaterial->SetShineness(10.0f);
    spMaterial->SetAlpha(0.5f);
    RefPtr<NiFogProperty> spFog = new NiFogProperty;
    spFog->SetFlags(NiFogProperty::FOG_MASK | NiFogProperty::FOG_RANGE_SQ << NiFogProperty::FOG_FUNC_POS);
    spFog->SetDepth(0.5f);
    spFog->SetFogColor(Color(1.0f, 0.5f, 0.0f));
    NiPropertySetPtr spScene = new NiPropertySet;
    // The casts give the braced list one common element type, which the range loop needs to deduce
    // it.
    for (NiProperty* p : {static_cast<NiProperty*>(spWire.Get()), static_cast<NiProperty*>(spShade.Get()),
                          static_cast<NiProperty*>(spAlpha.Get()), static_cast<NiProperty*>(spZ.Get()),
                          static_cast<NiProperty*>(spDither.Get()), static_cast<NiProperty*>(spSpecular.Get()),
                          static_cast<NiProperty*>(spStencil.Get()), static_cast<NiProperty*>(spMaterial.Get()),
                          static_cast<NiProperty*>(spFog.Get())})
        spScene->SetProperty(p);
    // The save must come before the scene is applied, since the values at this point are the ones
    // the restore is expected to bring back.
    S().SaveRenderStates();
    ClearLog();
    S().ApplyProperties(*spScene);
    kExpected = ReadTranscript("apply_scene_properties.txt");
    ASSERT_EQ(kExpected.size(), 25u);
    EXPECT_EQ(Log(), kExpected);

    // The restore puts back exactly the states the set changed, in state
    // order, with their values from before it.
    ClearLog();
    S().RestoreRenderStates();
    // States that the scene wrote with the value they already had are absent, such as the blend
    // factors 19 and 20. The material is absent as well, because the save covers render states and
    // not SetMaterial.
    EXPECT_EQ(Log(), (Lines{RS(8, 3), RS(9, 2), RS(15, 0), RS(22, 2), RS(23, 8), RS(24, 0), RS(25, 8),
                            RS(26, 0), RS(27, 0), RS(28, 0), RS(29, 0), RS(34, 0), RS(35, 3), RS(36, 0),
                            RS(37, Bits(1.0f)), RS(38, Bits(1.0f)), RS(48, 0), RS(52, 0), RS(53, 1), RS(54, 1),
                            RS(55, 1), RS(56, 8), RS(57, 0), RS(58, 0xFFFFFFFF)}));
    ClearLog();
    // A second restore has nothing left to put back.
    S().RestoreRenderStates();
    EXPECT_TRUE(Log().empty());
}

// Uses no fixture, so the test builds its own host and state object and runs without default
// properties. Both InitializeDefaults and ApplyProperties have to cope with empty slots.
TEST(NiD3DDeviceState, PropertySlotsWithoutAPropertyAreSkipped)
{
    // Before the scene engine makes its defaults a new set holds nothing.
    RecordingDeviceHost kHost(MakeTestCaps(1));
    RefPtr<NiDX9DeviceState> spState = NiDX9DeviceState::Create(MakeTestCaps(1), &kHost, false);
    spState->InitializeDefaults();
    kHost.Log().Clear();
    NiPropertySetPtr spEmpty = new NiPropertySet;
    // Guards the premise: if default properties existed, the slot would be filled and the empty
    // log would prove nothing about skipping.
    ASSERT_EQ(spEmpty->GetProperty(NiProperty::MATERIAL), nullptr);
    spState->ApplyProperties(*spEmpty);
    EXPECT_TRUE(kHost.Lines().empty());
    // With no default fog property to read, the fog colour is opaque black.
    EXPECT_EQ(spState->GetPackedFogColor(), 0xFF000000u);
}
}
