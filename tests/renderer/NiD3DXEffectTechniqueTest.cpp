// Effect techniques: what their annotations say, how they form sets by
// shader name, and when a request yields a shader (software vertex
// processing, validation, bone layout).
#include <gtest/gtest.h>

#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/scene/ShaderInfo.h"
#include "tests/renderer/EffectTechniqueFixture.h"

namespace
{
// Builds fake techniques, parses them into descriptions and sets, and asks the techniques or sets
// for shaders. Techniques and parameters go into the fake effect first; Parse() then files what is
// there into m_kSets, and a test that parses again empties the sets beforehand. Asking for a
// shader also needs a renderer from Make(), while tests that only read descriptions do without
// one. Shaders are kept once made, so several tests count validations or start over to see whether
// work is repeated.
constexpr uint32_t DEVICE_HARDWARE = 1;
// A mixed device can be switched to software vertex processing while it runs; a hardware one
// cannot.
constexpr uint32_t DEVICE_MIXED = 2;

// Makes a technique of one pass, with a vertex program that reads POSITION0 and a pixel program.
// The last argument decides how the fake effect answers when the technique is validated.
FakeTechnique Named(const char* pcName, std::vector<FakeAnnotation> kAnnotations,
                    FakeTechnique::Validation eValidation = FakeTechnique::VALID)
{
    FakeTechnique kTechnique;
    kTechnique.m_kName = pcName;
    kTechnique.m_kAnnotations = std::move(kAnnotations);
    kTechnique.m_kPasses.push_back({FakeProgram(GpuShaderBlob::STAGE_VERTEX, {"POSITION0"}),
                                    FakeProgram(GpuShaderBlob::STAGE_PIXEL)});
    kTechnique.m_eValidation = eValidation;
    return kTechnique;
}

using EffectTechniqueTest = EffectTechniqueFixture;

TEST_F(EffectTechniqueTest, AnnotationsFillTheDescription)
{
    // The annotation names come in mixed letter case on purpose, since they are matched without
    // regard to it. "desc" and "uihelp" fill the same field, and the later one, "help", remains.
    m_pkEffect->m_kTechniques.push_back(Named(
        "Full", {FakeText("ShaderName", "water"), FakeInt("IMPLEMENTATION", 3), FakeText("desc", "first"),
                 FakeText("uihelp", "help"), FakeInt("userversion", 7), FakeInt("bonesperpartition", 20),
                 FakeBool("usesnirenderstate", true), FakeBool("usesnilightstate", true),
                 FakeBool("softwarevprequired", true), FakeBool("softwarevpfallback", true),
                 FakeBool("implicitalpha", true), FakeBool("doublesided", true),
                 FakeBool("transparentrenderonce", true), FakeBool("materialalphamodulation", true),
                 FakeText("nbtmethod", "max"),
                 // Of the wrong kind: the field keeps what it had.
                 FakeText("userversion", "nine"), FakeInt("other", 5)}));
    const NiD3DXTechniqueDesc* pkDesc = ParseTechnique(m_pkEffect, m_pkEffect->GetTechnique(0));
    ASSERT_NE(pkDesc, nullptr);
    EXPECT_STREQ(pkDesc->m_pcName, "Full");
    // The ID is made from the technique's own name, not from its shader name "water".
    EXPECT_EQ(pkDesc->m_uiNameID, CQSID("Full").GetValue());
    EXPECT_STREQ(pkDesc->m_pcShaderName, "water");
    EXPECT_STREQ(pkDesc->m_pcDescription, "help");
    EXPECT_EQ(pkDesc->m_uiImplementation, 3u);
    EXPECT_EQ(pkDesc->m_uiUserVersion, 7u);
    EXPECT_EQ(pkDesc->m_uiBonesPerPartition, 20u);
    EXPECT_EQ(pkDesc->m_uiNBTMethod, 0x2000u);
    EXPECT_TRUE(pkDesc->m_bUsesPropertyState && pkDesc->m_bUsesLights && pkDesc->m_bSoftwareVPRequired &&
                pkDesc->m_bSoftwareVPFallback && pkDesc->m_bImplicitAlpha && pkDesc->m_bDoubleSided &&
                pkDesc->m_bTransparentRenderOnce && pkDesc->m_bMaterialAlphaModulation);
    // The pass programs' versions: vs_2_0 and ps_2_a.
    EXPECT_EQ(pkDesc->m_uiVSVersion, 0xFFFE0200u);
    // The high half of a version tells the stage, 0xFFFE for vertex and 0xFFFF for pixel; the low
    // half holds the major and minor number.
    EXPECT_EQ(pkDesc->m_uiPSVersion, 0xFFFF0201u);

    // An empty technique: everything at its start value.
    FakeTechnique kBare;
    kBare.m_kName = "Bare";
    m_pkEffect->m_kTechniques.push_back(kBare);
    // Parsed straight after a technique that set nearly everything, so this also shows that
    // nothing carries over from one technique to the next.
    pkDesc = ParseTechnique(m_pkEffect, m_pkEffect->GetTechnique(1));
    ASSERT_NE(pkDesc, nullptr);
    // The description leaves a missing shader name null. The technique's own name takes its place
    // only when the sets are formed.
    EXPECT_EQ(pkDesc->m_pcShaderName, nullptr);
    EXPECT_EQ(pkDesc->m_uiImplementation, 0u);
    EXPECT_EQ(pkDesc->m_uiVSVersion, 0u);
    EXPECT_EQ(pkDesc->m_uiPSVersion, 0u);
    EXPECT_FALSE(pkDesc->m_bDoubleSided);
    // A null handle gives no description, rather than one with start values.
    EXPECT_EQ(ParseTechnique(m_pkEffect, nullptr), nullptr);
}

TEST_F(EffectTechniqueTest, NBTMethodTexts)
{
    // The text is compared as a whole and without regard to case: "Max" is MAX, but "MAXIMUM" is
    // not. A text that is not known gives 0, the same as "none".
    const std::pair<const char*, uint32_t> akCases[] = {
        {"SGE", 0x1000}, {"sge", 0x1000}, {"MAX", 0x2000}, {"Max", 0x2000},
        {"ati", 0x3000}, {"none", 0},     {"", 0},         {"MAXIMUM", 0},
    };
    for (const auto& [pcText, uiMethod] : akCases)
    {
        m_pkEffect->m_kTechniques.push_back(Named(pcText, {FakeText("NBTMethod", pcText)}));
        // The handle is the technique's address in the vector. It is taken after the push_back,
        // which may move the elements.
        const NiD3DXTechniqueDesc* pkDesc =
            ParseTechnique(m_pkEffect, &m_pkEffect->m_kTechniques.back());
        ASSERT_NE(pkDesc, nullptr);
        EXPECT_EQ(pkDesc->m_uiNBTMethod, uiMethod) << pcText;
        m_pkEffect->m_kTechniques.clear();
    }
}

TEST_F(EffectTechniqueTest, SetsGatherTechniquesByShaderName)
{
    ASSERT_NE(Make(), nullptr);
    m_pkEffect->m_kTechniques.push_back(Named("Plain", {}));
    m_pkEffect->m_kTechniques.push_back(Named("Water0", {FakeText("shadername", "water"), FakeInt("implementation", 0)}));
    m_pkEffect->m_kTechniques.push_back(Named("Water1", {FakeText("shadername", "water"), FakeInt("implementation", 1)}));
    // Lava has no implementation 0, and two techniques claim implementation 1. This sets up both
    // the empty slot and the replacement checked below.
    m_pkEffect->m_kTechniques.push_back(Named("Lava1", {FakeText("shadername", "lava"), FakeInt("implementation", 1)}));
    m_pkEffect->m_kTechniques.push_back(Named("Lava1b", {FakeText("shadername", "lava"), FakeInt("implementation", 1)}));
    // An implementation number past any set's size is not filed at all.
    m_pkEffect->m_kTechniques.push_back(Named("Huge", {FakeText("shadername", "huge"), FakeInt("implementation", -1)}));
    Parse();

    // Without "shadername" the technique's own name is the set and the shader.
    ASSERT_NE(m_kSets.Find("Plain"), nullptr);
    NiD3DXEffectShader* pkPlain = Technique("Plain", 0)->GetShader(m_spRenderer);
    ASSERT_NE(pkPlain, nullptr);
    EXPECT_STREQ(pkPlain->GetName(), "Plain");

    NiD3DXEffectTechniqueSet* pkWater = m_kSets.Find("water");
    ASSERT_NE(pkWater, nullptr);
    EXPECT_EQ(pkWater->GetSize(), 2u);
    EXPECT_STREQ(pkWater->GetTechnique(0)->GetName(), "Water0");
    EXPECT_STREQ(pkWater->GetTechnique(1)->GetName(), "Water1");
    NiD3DXEffectShader* pkShader = pkWater->GetTechnique(1)->GetShader(m_spRenderer);
    ASSERT_NE(pkShader, nullptr);
    // The shader carries the name of the set, not "Water1", the name of its technique.
    EXPECT_STREQ(pkShader->GetName(), "water");
    EXPECT_EQ(pkShader->GetImplementation(), 1u);
    EXPECT_EQ(pkShader->GetTechnique(), pkWater->GetTechnique(1));
    // Kept: a second request gives the same shader without validating again.
    const uint32_t uiValidations = m_pkEffect->m_uiValidations;
    EXPECT_EQ(pkWater->GetTechnique(1)->GetShader(m_spRenderer), pkShader);
    EXPECT_EQ(m_pkEffect->m_uiValidations, uiValidations);

    // The later of two equal implementations stays.
    NiD3DXEffectTechniqueSet* pkLava = m_kSets.Find("lava");
    ASSERT_NE(pkLava, nullptr);
    // A set's size is its highest implementation number plus one, so a single technique at 1 gives
    // size 2 with slot 0 empty.
    EXPECT_EQ(pkLava->GetSize(), 2u);
    EXPECT_EQ(pkLava->GetTechnique(0), nullptr);
    EXPECT_STREQ(pkLava->GetTechnique(1)->GetName(), "Lava1b");
    // Asking past the end of a set gives null, just like an empty slot or a name that has no set.
    EXPECT_EQ(m_kSets.GetTechnique("lava", 2), nullptr);
    // The field is unsigned, so -1 turns into 4294967295. The set is not even created for it.
    EXPECT_EQ(m_kSets.Find("huge"), nullptr);
    EXPECT_EQ(m_kSets.GetTechnique("fire", 0), nullptr);

    // The walk: every technique once, empty slots skipped.
    std::vector<std::string> kNames;
    // The position of the walk is kept inside m_kSets, so only one walk can be under way at a
    // time.
    for (NiD3DXEffectTechnique* p = m_kSets.FirstTechnique(); p; p = m_kSets.NextTechnique())
        kNames.push_back(p->GetName());
    // Sorted before comparing, so the test does not depend on the order in which the sets are
    // visited. "Lava1" is absent because "Lava1b" took its slot.
    std::sort(kNames.begin(), kNames.end());
    EXPECT_EQ(kNames, (std::vector<std::string>{"Lava1b", "Plain", "Water0", "Water1"}));
    // Asking again after the end still gives null; the walk does not start over by itself.
    EXPECT_EQ(m_kSets.NextTechnique(), nullptr);
}

TEST_F(EffectTechniqueTest, ASetAnswersImplementationZeroWithTheFirstThatValidates)
{
    ASSERT_NE(Make(), nullptr);
    // Slot 0 stays empty, slot 1 fails validation and slot 2 passes, so the choice has to go past
    // both.
    m_pkEffect->m_kTechniques.push_back(
        Named("Rock1", {FakeText("shadername", "rock"), FakeInt("implementation", 1)}, FakeTechnique::INVALID));
    m_pkEffect->m_kTechniques.push_back(Named("Rock2", {FakeText("shadername", "rock"), FakeInt("implementation", 2)}));
    Parse();
    NiD3DXEffectTechniqueSet* pkSet = m_kSets.Find("rock");
    ASSERT_NE(pkSet, nullptr);
    NiD3DXEffectShader* pkShader = pkSet->ChooseShader(m_spRenderer);
    ASSERT_NE(pkShader, nullptr);
    EXPECT_EQ(pkShader->GetTechnique(), pkSet->GetTechnique(2));
    // The shader answers as implementation 0, the one that was asked for, and tells separately
    // that technique 2 stands behind it.
    EXPECT_EQ(pkShader->GetImplementation(), 0u);
    EXPECT_EQ(pkShader->GetActualImplementation(), 2u);
    EXPECT_EQ(pkSet->GetChosenTechnique(), pkSet->GetTechnique(2));

    // The set keeps its choice, so a second request returns the same shader and the count of
    // validations stays where it is.
    const uint32_t uiValidations = m_pkEffect->m_uiValidations;
    EXPECT_EQ(pkSet->ChooseShader(m_spRenderer), pkShader);
    EXPECT_EQ(m_pkEffect->m_uiValidations, uiValidations);

    // None validates: no shader.
    m_kSets.RemoveAll();
    // Index 1 is Rock2, the only one that was valid. The sets were dropped first because the old
    // one still holds its chosen shader.
    m_pkEffect->m_kTechniques[1].m_eValidation = FakeTechnique::INVALID;
    Parse();
    EXPECT_EQ(m_kSets.Find("rock")->ChooseShader(m_spRenderer), nullptr);
}

TEST_F(EffectTechniqueTest, SoftwareVertexProcessing)
{
    struct Case
    {
        const char* m_pcName;
        uint32_t m_uiDevice;
        bool m_bSoftwareBefore;   // the device state's setting at the request
        FakeAnnotation m_kAnnotation;
        FakeTechnique::Validation m_eValidation;
        // Whether a shader is expected at all. The field after it, the shader's software setting,
        // is compared only when a shader was returned.
        bool m_bShader;
        bool m_bShaderSoftware;
    };
    // A fallback tries hardware first: in the first case that fails and software succeeds, so the
    // shader is a software one; in the second, hardware succeeds although the device state was in
    // software, so it is not. On a hardware device there is no second try. "Required" skips
    // hardware altogether, and with neither annotation the shader takes over the current setting,
    // here true.
    const Case akCases[] = {
        {"fallback validates in software", DEVICE_MIXED, false, FakeBool("softwarevpfallback", true),
         FakeTechnique::SOFTWARE_ONLY, true, true},
        {"fallback validates in hardware", DEVICE_MIXED, true, FakeBool("softwarevpfallback", true),
         FakeTechnique::VALID, true, false},
        {"fallback needs software, hardware device", DEVICE_HARDWARE, false, FakeBool("softwarevpfallback", true),
         FakeTechnique::SOFTWARE_ONLY, false, false},
        {"required on a hardware device", DEVICE_HARDWARE, false, FakeBool("softwarevprequired", true),
         FakeTechnique::VALID, false, false},
        {"required on a mixed device", DEVICE_MIXED, false, FakeBool("softwarevprequired", true),
         FakeTechnique::SOFTWARE_ONLY, true, true},
        {"required, already in software", DEVICE_MIXED, true, FakeBool("softwarevprequired", true),
         FakeTechnique::VALID, true, true},
        {"neither", DEVICE_MIXED, true, FakeBool("doublesided", true), FakeTechnique::VALID, true, true},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.m_pcName);
        // The sets are emptied before Make() replaces the renderer, because their shaders were
        // made for the old one.
        m_kSets.RemoveAll();
        m_pkEffect->m_kTechniques.clear();
        // The kind of device is fixed when the renderer is made, so every case gets a new one and
        // fetches its device state anew.
        ASSERT_NE(Make(NiDX9Renderer::USE_MULTITHREADED, kCase.m_uiDevice), nullptr);
        NiDX9DeviceState* pkState = m_spRenderer->GetDeviceState();
        pkState->SetSoftwareVertexProcessing(kCase.m_bSoftwareBefore);
        // Lets the fake effect see the current setting when it validates, so that SOFTWARE_ONLY
        // passes only while software processing is on.
        m_pkEffect->m_pkState = pkState;
        m_pkEffect->m_kTechniques.push_back(Named("T", {kCase.m_kAnnotation}, kCase.m_eValidation));
        Parse();
        NiD3DXEffectShader* pkShader = Technique("T", 0)->GetShader(m_spRenderer);
        EXPECT_EQ(pkShader != nullptr, kCase.m_bShader);
        if (pkShader)
        {
            EXPECT_EQ(pkShader->GetSoftwareVP(), kCase.m_bShaderSoftware);
        }
        // The request leaves the device state as it found it.
        EXPECT_EQ(pkState->GetSoftwareVertexProcessing(),
                  kCase.m_bSoftwareBefore && kCase.m_uiDevice == DEVICE_MIXED);
        // Shaders and state manager are let go while their renderer still exists, before the next
        // round makes another.
        m_kSets.RemoveAll();
        m_pkEffect->SetStateManager(nullptr);
    }
}

TEST_F(EffectTechniqueTest, ALostDeviceValidatesEveryTechnique)
{
    ASSERT_NE(Make(), nullptr);
    m_pkEffect->m_kTechniques.push_back(Named("Broken", {}, FakeTechnique::INVALID));
    Parse();
    // With a working device the invalid technique gives no shader. The refusal is not remembered,
    // as the same technique is asked again below.
    EXPECT_EQ(Technique("Broken", 0)->GetShader(m_spRenderer), nullptr);
    Device().SetCooperativeLevel(GpuErr::DEVICELOST);
    // The device is still reported lost, so handling the loss cannot finish and returns false. The
    // renderer then stays in the lost state that the next request needs.
    EXPECT_FALSE(m_spRenderer->HandleDeviceLoss());
    ASSERT_TRUE(m_spRenderer->IsDeviceLost());
    // A lost device cannot judge a technique, so the request goes ahead as if it were valid.
    EXPECT_NE(Technique("Broken", 0)->GetShader(m_spRenderer), nullptr);
    // Without a handle there is nothing to validate.
    m_kSets.RemoveAll();
    Parse();
    Technique("Broken", 0)->ClearHandle();
    EXPECT_EQ(Technique("Broken", 0)->GetShader(m_spRenderer), nullptr);
}

TEST_F(EffectTechniqueTest, ShaderFlagsFollowTheTechnique)
{
    ASSERT_NE(Make(), nullptr);
    // Two of the four geometry flags are set, and the light flag is left out, so that each answer
    // below can be told from its neighbours.
    m_pkEffect->m_kTechniques.push_back(
        Named("Flags", {FakeBool("usesnirenderstate", true), FakeBool("implicitalpha", true),
                        FakeBool("transparentrenderonce", true), FakeInt("implementation", 0)}));
    Parse();
    NiD3DXEffectShader* pkShader = Technique("Flags", 0)->GetShader(m_spRenderer);
    ASSERT_NE(pkShader, nullptr);
    EXPECT_TRUE(pkShader->GetUsesPropertyState());
    EXPECT_FALSE(pkShader->GetUsesLights());
    // The two annotations given answer at 0 and 2, while 1 and 3 stay off.
    EXPECT_TRUE(pkShader->GetGeometryFlagRequest(0));
    EXPECT_FALSE(pkShader->GetGeometryFlagRequest(1));
    EXPECT_TRUE(pkShader->GetGeometryFlagRequest(2));
    EXPECT_FALSE(pkShader->GetGeometryFlagRequest(3));
    // The effect now sends its states through the renderer's manager.
    EXPECT_EQ(m_pkEffect->GetStateManager(), NiD3DXEffectStateManager::GetExisting());
    // Two null pointers would be equal as well, so the check above needs this one beside it.
    EXPECT_NE(m_pkEffect->GetStateManager(), nullptr);
}

TEST_F(EffectTechniqueTest, BoneLayoutFromTheFirstLargeEnoughBoneArray)
{
    struct Case
    {
        const char* m_pcName;
        uint32_t m_uiID;   // 37 BoneMatrix3 ... 40 SkinBoneMatrix4
        // Compared with the technique's bones per partition, which is 20 in every case.
        uint32_t m_uiElements;
        bool m_bUsed;
        uint32_t m_uiRows;
        // True for the two BoneMatrix kinds and false for the SkinBoneMatrix kinds.
        bool m_bRoot;
    };
    // An array counts when it is a bone array, the technique uses it and it has at least 20
    // elements. An array of 20 or 24 qualifies and sets rows and root by its kind; one of 16 does
    // not. Four rows and no root are what remains when no array qualifies, as in the cases of 16
    // elements, "unused" and "not a bone array".
    const Case akCases[] = {
        {"SkinBoneMatrix3 of 20", 39, 20, true, 3, false}, {"SkinBoneMatrix3 of 16", 39, 16, true, 4, false},
        {"BoneMatrix3", 37, 20, true, 3, true},            {"BoneMatrix4", 38, 24, true, 4, true},
        {"SkinBoneMatrix4", 40, 20, true, 4, false},       {"unused", 39, 20, false, 4, false},
        {"not a bone array", 36, 20, true, 4, false},
    };
    ASSERT_NE(Make(), nullptr);
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.m_pcName);
        // Everything from the last case goes, the sets first because their techniques list the
        // parameters. A bone array left over could decide the layout of the next case.
        m_kSets.RemoveAll();
        m_kParameters.RemoveAll();
        m_kOwned.clear();
        m_pkEffect->m_kParameters.clear();
        m_pkEffect->m_kTechniques.clear();
        m_pkEffect->m_kTechniques.push_back(Named("Skinned", {FakeInt("bonesperpartition", 20)}));
        // The last argument names the techniques that use the parameter; an empty list leaves it
        // in the effect but used by none.
        AddPredefined("Bones", kCase.m_uiID, kCase.m_uiElements,
                      kCase.m_bUsed ? std::vector<std::string>{"Skinned"} : std::vector<std::string>{});
        Parse();
        NiD3DXEffectShader* pkShader = Technique("Skinned", 0)->GetShader(m_spRenderer);
        ASSERT_NE(pkShader, nullptr);
        EXPECT_EQ(pkShader->GetBoneMatrixRows(), kCase.m_uiRows);
        EXPECT_EQ(pkShader->GetBoneCalcRoot(), kCase.m_bRoot);
        m_kSets.RemoveAll();
    }
}

TEST_F(EffectTechniqueTest, ParametersJoinTheTechniquesThatUseThem)
{
    m_pkEffect->m_kTechniques.push_back(Named("A", {}));
    m_pkEffect->m_kTechniques.push_back(Named("B", {}));
    // Time is used by A alone, Base by both and Unused by neither. They are added before Parse(),
    // which is when the techniques collect their parameters.
    NiD3DXEffectParameter* pkTime = AddPredefined("Time", 86, 1, {"A"});
    NiD3DXEffectParameter* pkBase = AddPredefined("Base", 0, 1, {"A", "B"});
    NiD3DXEffectParameter* pkUnused = AddPredefined("Unused", 0, 1, {});
    Parse();
    NiD3DXEffectTechnique* pkA = Technique("A", 0);
    NiD3DXEffectTechnique* pkB = Technique("B", 0);
    // Nothing in the technique itself says this; it follows from the parameter Time having joined
    // A and not B.
    EXPECT_TRUE(pkA->GetUsesTime());
    EXPECT_FALSE(pkB->GetUsesTime());
    EXPECT_EQ(pkA->GetParameters().GetSize(), 2u);
    EXPECT_EQ(pkB->GetParameters().GetSize(), 1u);
    // One technique is enough to mark a parameter as used.
    EXPECT_TRUE(pkTime->IsUsed() && pkBase->IsUsed());
    EXPECT_FALSE(pkUnused->IsUsed());

    // By exact name; the parameter stays with the effect.
    pkA->RemoveParameter("base");
    EXPECT_EQ(pkA->GetParameters().GetSize(), 2u);
    pkA->RemoveParameter("Base");
    EXPECT_EQ(pkA->GetParameters().GetSize(), 1u);
    EXPECT_EQ(pkA->GetParameters().GetHead(), pkTime);
    // Each technique has a list of its own, so removing Base from A leaves it in B.
    EXPECT_EQ(pkB->GetParameters().GetHead(), pkBase);
}

TEST_F(EffectTechniqueTest, WithoutADeviceEffectEveryParameterIsUsed)
{
    m_pkEffect->m_kTechniques.push_back(Named("A", {}));
    AddPredefined("Unused", 0, 1, {});
    EXPECT_FALSE(IsParameterUsedByName(m_pkEffect, "Unused", "A"));
    // With no effect to ask, the answer has to be yes; a no would drop a parameter that may be
    // needed.
    EXPECT_TRUE(IsParameterUsedByName(nullptr, "Unused", "A"));
    // From here the fake effect cannot answer either, and the same question that gave false above
    // gives true.
    m_pkEffect->m_bCompiler = true;
    EXPECT_TRUE(IsParameterUsedByName(m_pkEffect, "Unused", "A"));
    Parse();
    // The answer reaches parsing as well: A receives the parameter that no technique was said to
    // use.
    EXPECT_EQ(Technique("A", 0)->GetParameters().GetSize(), 1u);
}

TEST_F(EffectTechniqueTest, ShaderDescriptionsWidenOverTheSet)
{
    // Implementation 1 is added ahead of implementation 0, so the results below show that a set is
    // read by implementation number and not in the order of the effect.
    m_pkEffect->m_kTechniques.push_back(
        Named("W1", {FakeText("shadername", "water"), FakeInt("implementation", 1), FakeInt("userversion", 5),
                     FakeText("desc", "second"), FakeInt("bonesperpartition", 30), FakeText("nbtmethod", "ATI")}));
    m_pkEffect->m_kTechniques.push_back(Named("W0", {FakeText("shadername", "water"), FakeText("desc", "first"),
                                                     FakeInt("userversion", 2), FakeInt("bonesperpartition", 10)}));
    // Without passes W0 has version 0 for both programs, which gives the version ranges their
    // lower end.
    m_pkEffect->m_kTechniques.back().m_kPasses.clear();
    Parse();
    PtrList<ShaderAttributeInfo> kAttributes;
    auto* pkAttribute = new ShaderAttributeInfo;
    // The test keeps a reference of its own beside the list's, so it can still compare the pointer
    // at the end and then release it.
    pkAttribute->IncRefCount();
    pkAttribute->SetName(CQSID("Tint"));
    pkAttribute->SetFloat(0.5f);
    kAttributes.AddTail(pkAttribute);

    ShaderInfo* pkDesc = m_kSets.GetFirstShaderDesc(kAttributes);
    ASSERT_NE(pkDesc, nullptr);
    // There is only one set, so the walk ends after its first description.
    EXPECT_EQ(m_kSets.GetNextShaderDesc(kAttributes), nullptr);
    // The set makes its description once and returns the same object to the walk and to a direct
    // request.
    EXPECT_EQ(m_kSets.Find("water")->GetShaderDesc(kAttributes), pkDesc);
    EXPECT_EQ(pkDesc->GetName(), CQSID("water"));
    // The text comes from implementation 0 and is not replaced by the "second" of implementation
    // 1.
    EXPECT_STREQ(pkDesc->GetDescription(), "first");
    EXPECT_EQ(pkDesc->GetImplementationCount(), 2u);
    EXPECT_EQ(pkDesc->GetImplementation(0), Technique("water", 0)->GetImplementationDesc());
    EXPECT_EQ(pkDesc->GetImplementation(1), Technique("water", 1)->GetImplementationDesc());
    // User versions 2 and 5; vertex versions 0 (no passes) and the program's.
    EXPECT_EQ(pkDesc->GetRangeMin(2), 2u);
    EXPECT_EQ(pkDesc->GetRangeMax(2), 5u);
    EXPECT_EQ(pkDesc->GetRangeMin(1), 0u);
    EXPECT_EQ(pkDesc->GetRangeMax(1), 0xFFFE0200u);
    // Range 0 widens like the others, from 0 for W0 to the version of W1's pixel program.
    EXPECT_EQ(pkDesc->GetRangeMin(0), 0u);
    EXPECT_EQ(pkDesc->GetRangeMax(0), 0xFFFF0201u);
    EXPECT_EQ(pkDesc->GetFlags(), 0x2u);
    // The last technique's bones and method remain.
    EXPECT_EQ(pkDesc->GetWord(0), 30u);
    // These words are overwritten rather than widened: the 10 bones of W0 give way to the 30 of
    // W1, and the method is W1's too.
    EXPECT_EQ(pkDesc->GetWord(1), 0x3000u);
    ASSERT_EQ(pkDesc->GetAttributes().GetSize(), 1u);
    float fValue = 0.0f;
    EXPECT_TRUE(pkDesc->GetAttributes().GetHead()->GetFloat(fValue));
    EXPECT_EQ(fValue, 0.5f);
    // The description holds a copy with the same value, not the caller's object, so the caller's
    // attribute can go its own way afterwards.
    EXPECT_NE(pkDesc->GetAttributes().GetHead(), pkAttribute);
    pkAttribute->DecRefCount();
}
}
