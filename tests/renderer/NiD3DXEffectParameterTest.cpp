/*
 * Tests how effect parameters are parsed from an effect's semantics and annotations, built into
 * attributes, global constants or texture maps, and finally set on the effect. Most tests follow
 * one path: a builder makes a recording effect, ParseParameter fills a descriptor, BuildParameter
 * takes it over, ResolveHandle ties the parameter to the effect, and SetParameterValue sends the
 * value, which is then read back from the effect or its call log. Matrix tests compare with double
 * precision results computed here. The shader registry, the loader, the hooks and the bone scratch
 * are shared state, so the fixtures put them back after each test.
 */
#include "engine/renderer/NiD3DXEffectParameter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiViewFrustum.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "platform/gpu/GpuRecords.h"
#include "tests/renderer/EffectModelFixture.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
using Desc = NiD3DXParameterDesc;
using Param = NiD3DXEffectParameter;

// ---------------------------------------------------------------------------
// Semantics to predefined ids (ids of the object-constant table).
struct PredefinedCase
{
    const char* m_pcSemantic;
    bool m_bColumnMajor;
    // Zero stands for a parameter that is not an array.
    uint32_t m_uiElements;
    bool m_bFound;
    // Compared only when m_bFound is true; the rows that must fail hold zeros as fillers.
    uint32_t m_uiID;
    // Differs from the input where the value is not an array: "World" with 8 elements comes out as
    // 1, while "SkinBoneMatrix3" keeps its 30. An input of 0 also comes out as 1.
    uint32_t m_uiElementsOut;
};

class ParsePredefinedTest : public ::testing::TestWithParam<PredefinedCase>
{
};

TEST_P(ParsePredefinedTest, ResolvesTheSemantic)
{
    const PredefinedCase& k = GetParam();
    Desc kDesc;
    ASSERT_EQ(Param::ParsePredefined(k.m_pcSemantic, k.m_bColumnMajor, k.m_uiElements, kDesc), k.m_bFound);
    if (!k.m_bFound)
        return;
    EXPECT_EQ(kDesc.m_uiKind, Desc::KIND_PREDEFINED);
    EXPECT_EQ(kDesc.m_uiPredefined, k.m_uiID);
    EXPECT_EQ(kDesc.m_uiElements, k.m_uiElementsOut);
}

// Case does not matter, and suffixes such as "I", "IT" and "Trans" are turned into a table name.
// For column-major matrices a name built that way swaps its transpose: "WorldViewProjIT" gives 24
// by rows but 12 by columns, and "worldinverse" gives 6 or 18. "WorldTranspose" is in the table
// itself and stays 17 both ways. The last two rows check that stripping prefix and suffixes does
// not make an unknown name pass.
INSTANTIATE_TEST_SUITE_P(
    Semantics, ParsePredefinedTest,
    ::testing::Values(PredefinedCase{"WorldViewProjIT", false, 0, true, 24, 1},   // InvWorldViewProjTranspose
                      PredefinedCase{"worldinverse", false, 0, true, 6, 1},       // InvWorld
                      PredefinedCase{"WORLDVIEWPROJECTION", false, 0, true, 11, 1},
                      PredefinedCase{"WorldTranspose", false, 0, true, 17, 1},
                      PredefinedCase{"WorldTranspose", true, 0, true, 17, 1},      // a table name as it is
                      PredefinedCase{"WorldViewProjIT", true, 0, true, 12, 1},     // InvWorldViewProj
                      PredefinedCase{"worldinverse", true, 0, true, 18, 1},        // InvWorldTranspose
                      PredefinedCase{"InvViewTrans", false, 0, true, 16, 1},       // InvViewTranspose
                      PredefinedCase{"ViewI", false, 0, true, 4, 1},               // InvView
                      PredefinedCase{"ViewIT", true, 0, true, 4, 1},               // InvView
                      PredefinedCase{"ProjectionTranspose", false, 0, true, 13, 1},
                      PredefinedCase{"SkinBoneMatrix3", false, 30, true, 39, 30},
                      PredefinedCase{"World", false, 8, true, 5, 1},
                      PredefinedCase{"sin_time", false, 0, true, 87, 1},
                      PredefinedCase{"Diffuse_2", false, 0, true, 77, 1},
                      PredefinedCase{"NotASemantic", false, 0, false, 0, 0},
                      PredefinedCase{"InvNotASemanticIT", false, 0, false, 0, 0}));

// ---------------------------------------------------------------------------
// Parsing and building parameters of hand-built effects.
class EffectParameterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!NiD3DShaderRegistry::GetD3DRegistry())
        {
            NiD3DShaderRegistry::Create();
            // Remembers that this fixture made the registry, so that TearDown leaves one that was
            // already there alone.
            m_bOwnRegistry = true;
        }
    }
    void TearDown() override
    {
        // The parameters go before the registry, because they can hold references to its global
        // constants.
        for (Param* p : m_kParameters)
            delete p;
        // Takes each attribute off the list before dropping its reference, so the list is not left
        // pointing at a deleted one.
        while (ShaderAttributeInfo* p = m_kAttributes.RemoveHead())
            p->DecRefCount();
        if (m_pkEffect)
            m_pkEffect->Release();
        // Put back after every test, whether or not the test replaced the hook, so that a fake
        // file check can't reach other tests.
        FileExistsHook = &DefaultFileExists;
        if (m_bOwnRegistry)
            NiD3DShaderRegistry::Destroy();
    }

    // Parses and builds every parameter of the effect in order; nulls for
    // those that are not kept.
    void Load(TestEffectBuilder& kBuilder)
    {
        m_pkEffect = kBuilder.Build();
        GpuEffectDesc kInfo;
        // A failing ASSERT leaves only this helper, not the calling test, which would then go on
        // with empty vectors.
        ASSERT_EQ(m_pkEffect->GetDesc(&kInfo), GpuErr::OK);
        for (uint32_t i = 0; i < kInfo.Parameters; i++)
        {
            Desc kDesc;
            Param* p = nullptr;
            // The counter is a member passed along from one parameter to the next, because
            // ParseParameter numbers the shader maps with it.
            if (Param::ParseParameter(m_pkEffect, m_pkEffect->GetParameter(nullptr, i), m_uiCounter, kDesc))
            {
                m_kDescs.push_back(kDesc);
                // A parameter can drop out twice: parsing may refuse it, or BuildParameter may.
                // Either way a null is stored, so index i in m_kParameters and m_kDescs remains
                // the effect's parameter i.
                p = new Param();
                if (p->BuildParameter(kDesc, m_kAttributes))
                    p->ResolveHandle(m_pkEffect);
                else
                {
                    delete p;
                    p = nullptr;
                }
            }
            else
                m_kDescs.push_back(Desc());
            m_kParameters.push_back(p);
        }
    }
    // Searches the list by name and returns the list's own pointer, which the caller must not
    // release, or null if building made no attribute of that name.
    ShaderAttributeInfo* Attribute(const char* pcName)
    {
        for (auto* pkNode = m_kAttributes.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        {
            if (pkNode->m_pElement->GetName() == CQSID(pcName))
                return pkNode->m_pElement;
        }
        return nullptr;
    }
    std::vector<float> Vector(const char* pcName)
    {
        // The fill of -9 shows up in a comparison if GetVector writes nothing.
        float af[4] = {-9, -9, -9, -9};
        m_pkEffect->GetVector(m_pkEffect->GetParameterByName(nullptr, pcName), af);
        return std::vector<float>(af, af + 4);
    }

    RecordingTestEffect* m_pkEffect = nullptr;
    std::vector<Param*> m_kParameters;
    std::vector<Desc> m_kDescs;
    PtrList<ShaderAttributeInfo> m_kAttributes;
    uint32_t m_uiCounter = 0;
    bool m_bOwnRegistry = false;
};

TEST_F(EffectParameterTest, TexturesTakeKindsMapsAndShaderMapIndices)
{
    TestEffectBuilder kBuilder;
    kBuilder.Add(With(EffectTexture("tFlat"), nullptr, Annotations(EffectString("type", "2D"))))
        .Add(EffectTexture("tFirst"))
        .Add(With(EffectTexture("tCube"), nullptr,
                  Annotations(EffectString("ResourceType", "x"), EffectString("type", "cube"),
                              EffectString("NTM", "base"))))
        .Add(EffectTexture("tSecond"))
        .Add(With(EffectTexture("tDecal"), nullptr,
                  Annotations(EffectString("NTM", "decal"), EffectInt("NTMIndex", 2))))
        .Add(With(EffectTexture("tProcedural"), nullptr, Annotations(EffectString("function", "MakeNoise"))));
    // Results are indexed in the order of the Add calls: tFlat is 0, tFirst 1, tCube 2, tSecond 3,
    // tDecal 4 and tProcedural 5.
    Load(kBuilder);

    // "2D" is no kind the annotation knows; no "type" at all is a 2D texture.
    EXPECT_EQ(m_kDescs[0].m_uiTextureKind, Desc::TEXTURE_NONE);
    EXPECT_EQ(m_kDescs[1].m_uiTextureKind, Desc::TEXTURE_2D);
    // The "ResourceType" annotation comes first with a value that names no kind; it must not get
    // in the way of the "cube" that "type" gives.
    EXPECT_EQ(m_kDescs[2].m_uiTextureKind, Desc::TEXTURE_CUBE);
    // Textures without file, function or map name are the shader maps, in order.
    ASSERT_NE(m_kParameters[0], nullptr);
    // The code holds the kind of map and its index in one number. tSecond is the fourth parameter
    // but gets shader map 2, because tCube before it names a base map and uses up no number. For
    // tDecal the index comes from "NTMIndex".
    EXPECT_EQ(m_kParameters[0]->GetTextureMapCode(), Param::MAP_SHADER | 0);
    EXPECT_EQ(m_kParameters[1]->GetTextureMapCode(), Param::MAP_SHADER | 1);
    EXPECT_EQ(m_kParameters[3]->GetTextureMapCode(), Param::MAP_SHADER | 2);
    EXPECT_EQ(m_kParameters[2]->GetTextureMapCode(), Param::MAP_BASE);
    EXPECT_EQ(m_kParameters[4]->GetTextureMapCode(), Param::MAP_DECAL | 2);
    ASSERT_NE(m_kParameters[5], nullptr);
    // A texture made by a function has no map code. GetTextureFile returns the function's name
    // instead, and the target is "tx_1_0" although no annotation gives one.
    EXPECT_EQ(m_kParameters[5]->GetTextureMapCode(), 0u);
    EXPECT_STREQ(m_kParameters[5]->GetTextureFile(), "MakeNoise");
    EXPECT_STREQ(m_kParameters[5]->GetTarget(), "tx_1_0");

    // Shader maps are attributes of the texture type with their index; base
    // maps are not.
    uint32_t uiSlot = 99;
    const char* pcName = nullptr;
    ASSERT_NE(Attribute("tFirst"), nullptr);
    ASSERT_TRUE(Attribute("tFirst")->GetTexture(uiSlot, pcName));
    EXPECT_EQ(uiSlot, 1u);
    EXPECT_EQ(Attribute("tCube"), nullptr);
}

TEST_F(EffectParameterTest, FileTexturesCountOnlyWhenTheFileExistsHookFindsThem)
{
    // Only one path exists as far as the parameters can tell, so the test needs no files on disk.
    // The lambda captures nothing, which lets it convert to the plain function pointer of the
    // hook.
    FileExistsHook = [](const char* pcPath, int) { return strcmp(pcPath, "packed/stone.dds") == 0; };
    TestEffectBuilder kBuilder;
    kBuilder.Add(With(EffectTexture("tStone"), nullptr, Annotations(EffectString("name", "packed/stone.dds"))))
        .Add(With(EffectTexture("tGone"), nullptr, Annotations(EffectString("name", "missing.dds"))));
    Load(kBuilder);
    ASSERT_NE(m_kParameters[0], nullptr);
    EXPECT_STREQ(m_kParameters[0]->GetTextureFile(), "packed/stone.dds");
    EXPECT_EQ(m_kParameters[0]->GetTextureMapCode(), 0u);
    // The missing file is dropped and the texture becomes the first shader map.
    ASSERT_NE(m_kParameters[1], nullptr);
    EXPECT_EQ(m_kParameters[1]->GetTextureFile(), nullptr);
    EXPECT_EQ(m_kParameters[1]->GetTextureMapCode(), Param::MAP_SHADER | 0);
}

TEST_F(EffectParameterTest, AttributesCarryRangesColoursAndHiddenFlags)
{
    const uint32_t S = GpuEffectClass::SCALAR;
    const uint32_t V = GpuEffectClass::VECTOR;
    const uint32_t F = GpuEffectType::FLOAT;
    TestEffectBuilder kBuilder;
    // The two annotation names differ in case on purpose: "uimin" and "UIMax" must both be
    // recognised for the attribute to be ranged.
    kBuilder.Add(With(EffectFloat("fRanged", 0.5f), nullptr,
                      Annotations(EffectFloat("uimin", 0.0f), EffectFloat("UIMax", 1.0f))))
        .Add(With(EffectFloat("fFlat", 2.0f), nullptr, Annotations(EffectFloat("uimin", 2.0f), EffectFloat("uimax", 2.0f))))
        .Add(With(EffectNumeric("vTint", F, V, 1, 3, {0.25f, 0.5f, 0.75f}), nullptr,
                  Annotations(EffectString("UIWidget", "Color"))))
        .Add(With(EffectNumeric("vFull", F, V, 1, 4, {0.1f, 0.2f, 0.3f, 0.4f}), nullptr,
                  Annotations(EffectBool("color", true), EffectBool("hidden", true))))
        .Add(With(EffectNumeric("vPlain", F, V, 1, 2, {3.0f, 4.0f}), nullptr,
                  Annotations(EffectString("desc", "A pair"))))
        .Add(With(EffectFloat("fSkipped", 1.0f), "StandardsGlobal"))
        .Add(With(EffectFloat("fGlobal", 1.0f), "GLOBAL"))
        .Add(EffectNumeric("fOne", F, S, 1, 1, {7.0f}));
    Load(kBuilder);

    ASSERT_NE(Attribute("fRanged"), nullptr);
    EXPECT_EQ(Attribute("fRanged")->GetType(), ShaderAttributeInfo::ATTR_FLOAT);
    EXPECT_TRUE(Attribute("fRanged")->IsRanged());
    ASSERT_NE(Attribute("fFlat"), nullptr);
    // A minimum equal to the maximum, here 2 and 2, leaves no range, so the attribute is a plain
    // float.
    EXPECT_FALSE(Attribute("fFlat")->IsRanged());

    ColorA kColor;
    ASSERT_NE(Attribute("vTint"), nullptr);
    // There are two ways to mark a colour: the "UIWidget" string used here and the boolean "color"
    // on vFull. With three components the alpha is filled in as 1; with four the stored 0.4 is
    // kept.
    ASSERT_TRUE(Attribute("vTint")->GetColor(kColor));
    EXPECT_FLOAT_EQ(kColor.r, 0.25f);
    EXPECT_FLOAT_EQ(kColor.b, 0.75f);
    EXPECT_FLOAT_EQ(kColor.a, 1.0f);
    ASSERT_NE(Attribute("vFull"), nullptr);
    ASSERT_TRUE(Attribute("vFull")->GetColor(kColor));
    EXPECT_FLOAT_EQ(kColor.a, 0.4f);
    EXPECT_NE(Attribute("vFull")->GetFlags() & Param::ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Attribute("vTint")->GetFlags() & Param::ATTRIBUTE_HIDDEN, 0u);

    Point2 kPair;
    ASSERT_NE(Attribute("vPlain"), nullptr);
    ASSERT_TRUE(Attribute("vPlain")->GetPoint2(kPair));
    EXPECT_FLOAT_EQ(kPair.y, 4.0f);
    EXPECT_STREQ(Attribute("vPlain")->GetDescription(), "A pair");

    // Index 5 is fSkipped: its "StandardsGlobal" semantic makes no parameter at all, so Load
    // stored a null.
    EXPECT_EQ(m_kParameters[5], nullptr);
    // Globals become constants of the registry, not attributes.
    EXPECT_EQ(Attribute("fGlobal"), nullptr);
    EXPECT_NE(NiD3DShaderRegistry::GetD3DRegistry()->FindGlobalConstant(CQSID("fGlobal")), nullptr);
    // No annotation is needed for an attribute; a plain float without a semantic becomes one under
    // its own name.
    EXPECT_NE(Attribute("fOne"), nullptr);
}

TEST_F(EffectParameterTest, GlobalVectorsAreReadWithinTheirStoredSize)
{
    // Game code made two of the constants first, smaller than a float4.
    const float afPair[2] = {5.0f, 6.0f};
    // Both constants have to exist before Load, so that the parameters built there meet constants
    // of another type and size under their names.
    ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(ShaderAttributeInfo::ATTR_POINT2, 8, afPair, CQSID("gPair")));
    const float fOne = 3.0f;
    ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(ShaderAttributeInfo::ATTR_FLOAT, 4, &fOne, CQSID("gShort")));
    const uint32_t V = GpuEffectClass::VECTOR;
    const uint32_t F = GpuEffectType::FLOAT;
    TestEffectBuilder kBuilder;
    kBuilder.Add(With(EffectNumeric("gPair", F, V, 1, 4), "GLOBAL"))
        .Add(With(EffectNumeric("gShort", F, V, 1, 4), "GLOBAL"))
        .Add(With(EffectNumeric("gArray", F, V, 1, 4, {}, 3), "GLOBAL"));
    Load(kBuilder);
    ASSERT_NE(m_kParameters[0], nullptr);

    NiTriShape kShape;
    EXPECT_TRUE(m_kParameters[0]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    // The two stored floats are padded with 0 and 1 to a full vector, so (5, 6) arrives as (5, 6,
    // 0, 1).
    EXPECT_EQ(Vector("gPair"), (std::vector<float>{5.0f, 6.0f, 0.0f, 1.0f}));

    // A constant too small for a vector is refused, the effect left alone.
    EXPECT_FALSE(m_kParameters[1]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    // The zeros are what the effect held from the start, which shows that the refused call wrote
    // nothing.
    EXPECT_EQ(Vector("gShort"), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));

    // An array constant sends as many vectors as it stores.
    const float afTwo[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Writes 32 bytes, which is two of the three vectors. The count sent afterwards is still 3, as
    // it comes from the constant's size and not from the last write.
    ASSERT_TRUE(NiD3DShaderRegistry::SetGlobalConstant(32, afTwo, CQSID("gArray")));
    EXPECT_TRUE(m_kParameters[2]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_EQ(m_pkEffect->m_kCalls.back(), "SetVectorArray gArray 3");

    // Without a geometry there is nothing to set for.
    EXPECT_FALSE(m_kParameters[0]->SetParameterValue(nullptr, nullptr, m_pkEffect, nullptr, nullptr));

    // The parameters whose type differed from the game's took no reference:
    // once they go, the game's own references still hold the constants.
    for (Param*& p : m_kParameters)
    {
        delete p;
        p = nullptr;
    }
    const NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
    EXPECT_NE(pkRegistry->FindGlobalConstant(CQSID("gPair")), nullptr);
    EXPECT_NE(pkRegistry->FindGlobalConstant(CQSID("gShort")), nullptr);
    // No game code added gArray, so the parameter held its only reference and the constant
    // disappears with it.
    EXPECT_EQ(pkRegistry->FindGlobalConstant(CQSID("gArray")), nullptr);
}

TEST_F(EffectParameterTest, ExtraDataOfTheGeometryFeedsParametersOfItsName)
{
    const uint32_t V = GpuEffectClass::VECTOR;
    const uint32_t F = GpuEffectType::FLOAT;
    TestEffectBuilder kBuilder;
    kBuilder.Add(EffectNumeric("Tint3", F, V, 1, 3))
        .Add(EffectNumeric("Tint4", F, V, 1, 4))
        .Add(EffectFloat("Strength", 0.0f))
        .Add(EffectNumeric("Pair", F, V, 1, 4))
        .Add(EffectFloat("Absent", 0.0f));
    Load(kBuilder);
    NiTriShape kShape;
    // Extra data is matched to a parameter by name alone, so each key here repeats a parameter
    // name. "Absent" gets none, and setting it has to fail.
    kShape.AddExtraDataNamed(CQSID("Tint3"), new NiColorExtraData(0.1f, 0.2f, 0.3f, 0.25f));
    kShape.AddExtraDataNamed(CQSID("Tint4"), new NiColorExtraData(0.1f, 0.2f, 0.3f, 0.25f));
    kShape.AddExtraDataNamed(CQSID("Strength"), new NiFloatExtraData(2.5f));
    const float afPair[2] = {7.0f, 8.0f};
    kShape.AddExtraDataNamed(CQSID("Pair"), new NiFloatsExtraData(2, afPair));

    // A colour for three components goes with alpha 1.
    EXPECT_TRUE(m_kParameters[0]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    // An exact comparison works because the floats are passed through without arithmetic.
    EXPECT_EQ(m_pkEffect->m_kLastVector, (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_TRUE(m_kParameters[1]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_EQ(m_pkEffect->m_kLastVector, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.25f}));
    EXPECT_TRUE(m_kParameters[2]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_TRUE(m_kParameters[3]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_FALSE(m_kParameters[4]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_FLOAT_EQ(Vector("Tint4")[3], 0.25f);
    // Two floats feeding a four-component vector are padded with 0 and 1, as with the global pair.
    EXPECT_EQ(Vector("Pair"), (std::vector<float>{7.0f, 8.0f, 0.0f, 1.0f}));
    float f = 0.0f;
    m_pkEffect->GetFloat(m_pkEffect->GetParameterByName(nullptr, "Strength"), &f);
    EXPECT_FLOAT_EQ(f, 2.5f);
}

// ---------------------------------------------------------------------------
// Predefined values on a renderer's matrices.
using Mat = std::array<std::array<double, 4>, 4>;

// Widens to double so that the rounding of the reference results stays far below the tolerance of
// ExpectNear.
Mat ToMat(const GpuMatrix& k)
{
    Mat m{};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = k.m[r][c];
    return m;
}

Mat Mul(const Mat& a, const Mat& b)
{
    // Has to start at zero, as the products are summed into it. The left matrix is applied first
    // to a row vector, so Mul(W, V) is world followed by view.
    Mat m{};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            for (int k = 0; k < 4; k++)
                m[r][c] += a[r][k] * b[k][c];
    return m;
}

Mat Transposed(const Mat& a)
{
    Mat m{};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = a[c][r];
    return m;
}

// Gauss-Jordan with partial pivoting in double precision.
Mat Inverted(Mat a)
{
    // Starts as the identity and gets every row operation that is applied to a, so it is the
    // inverse once a has become the identity. The matrix must be invertible, or a pivot would be
    // zero.
    Mat inv{};
    for (int i = 0; i < 4; i++)
        inv[i][i] = 1.0;
    for (int c = 0; c < 4; c++)
    {
        // Picks the row with the largest entry in this column, which avoids dividing by a small or
        // zero diagonal. The same swap must be made in both matrices.
        int p = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        std::swap(a[c], a[p]);
        std::swap(inv[c], inv[p]);
        // Copied first, because the loop below overwrites a[c][c] with 1 when k reaches c, and
        // later columns would be divided by the wrong number.
        const double d = a[c][c];
        for (int k = 0; k < 4; k++)
        {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        for (int r = 0; r < 4; r++)
        {
            // The pivot row is already scaled; subtracting it from itself would wipe it out.
            if (r == c)
                continue;
            // Copied for the same reason as d: the entry becomes 0 when k reaches c, while the
            // columns after it still need the factor.
            const double f = a[r][c];
            for (int k = 0; k < 4; k++)
            {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    return inv;
}

class EffectPredefinedTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_NE(Make(), nullptr);
        ViewFrustum kFrustum;
        // Left and right, and top and bottom, differ in size, so the projection has off-centre
        // terms and a mix-up of rows and columns can't go unnoticed.
        kFrustum.m_fLeft = -0.6f;
        kFrustum.m_fRight = 0.5f;
        kFrustum.m_fTop = 0.4f;
        kFrustum.m_fBottom = -0.45f;
        kFrustum.m_fNear = 1.5f;
        kFrustum.m_fFar = 900.0f;
        m_spRenderer->SetCameraData(Point3(3.0f, -2.0f, 7.0f), Point3(0.0f, 0.6f, 0.8f), Point3(0.0f, 0.8f, -0.6f),
                                    Point3(1.0f, 0.0f, 0.0f), kFrustum, NiViewport());
        Transform kWorld;
        // The last three numbers have unit length: 0.09 + 0.25 + 0.66 is 1.
        kWorld.m_Rotate.MakeRotation(0.7f, 0.3f, 0.5f, 0.81240384f);
        kWorld.m_Translate = Point3(4.0f, 5.0f, -6.0f);
        // With a scale other than 1 the inverse of the rotation part is no longer its transpose,
        // so the tests can tell the two apart.
        kWorld.m_fScale = 1.5f;
        m_spRenderer->SetModelTransform(kWorld, false);
        NiD3DXEffectLoader::SetEffectRenderer(m_spRenderer);
    }
    void TearDown() override
    {
        // Holds the effect of the last SetPredefined call, or the one a test built itself. It is
        // released before the loader and renderer go.
        if (m_pkEffect)
            m_pkEffect->Release();
        NiD3DXEffectLoader::ShutdownEffectLoader();
        RendererFixture::TearDown();
    }

    // One matrix parameter with the semantic, set on a fresh effect; the
    // value the effect holds, row by row as the shader reads it.
    Mat SetPredefined(const char* pcSemantic, bool bColumnMajor = false)
    {
        // Drops the effect of the previous call. Each call so works on a new effect with an empty
        // call log, and a test can compare the whole log with a single entry.
        if (m_pkEffect)
            m_pkEffect->Release();
        TestEffectBuilder kBuilder;
        kBuilder.Add(With(EffectNumeric("m", GpuEffectType::FLOAT,
                                        bColumnMajor ? GpuEffectClass::MATRIX_COLUMNS : GpuEffectClass::MATRIX_ROWS,
                                        4, 4),
                          pcSemantic));
        m_pkEffect = kBuilder.Build();
        Desc kDesc;
        uint32_t uiCounter = 0;
        GpuEffectHandle h = m_pkEffect->GetParameter(nullptr, 0);
        // EXPECT is used in this function because an ASSERT can only return from a function
        // without a result.
        EXPECT_TRUE(Param::ParseParameter(m_pkEffect, h, uiCounter, kDesc)) << pcSemantic;
        Param kParam;
        PtrList<ShaderAttributeInfo> kAttributes;
        EXPECT_TRUE(kParam.BuildParameter(kDesc, kAttributes));
        // A predefined value comes from the renderer, so it must not show up among the attributes.
        EXPECT_TRUE(kAttributes.IsEmpty());
        kParam.ResolveHandle(m_pkEffect);
        NiTriShape kShape;
        EXPECT_TRUE(kParam.SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
        float af[16];
        m_pkEffect->GetMatrix(h, af);
        Mat m{};
        // Splits the flat array into rows of four: entry 6 goes to row 1, column 2.
        for (int i = 0; i < 16; i++)
            m[i / 4][i % 4] = af[i];
        return m;
    }

    static void ExpectNear(const Mat& kActual, const Mat& kExpected, const char* pcWhat)
    {
        // The tolerance grows with the largest expected entry but is not less than 2e-5. With a
        // largest entry of 900 it is 0.018, which leaves room for float rounding in big
        // translations and inverses.
        double dScale = 1.0;
        for (const auto& row : kExpected)
            for (double d : row)
                dScale = std::max(dScale, std::fabs(d));
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_NEAR(kActual[r][c], kExpected[r][c], 2e-5 * dScale) << pcWhat << " [" << r << "][" << c << "]";
    }

    RecordingTestEffect* m_pkEffect = nullptr;
};

TEST_F(EffectPredefinedTest, CameraAndWorldMatricesMatchADoublePrecisionOracle)
{
    // The base matrices are the renderer's own, so this test checks the products, inverses and
    // transposes made from them, not how the camera data became a matrix.
    const Mat W = ToMat(m_spRenderer->GetWorldMatrix());
    const Mat V = ToMat(m_spRenderer->GetViewMatrix());
    const Mat P = ToMat(m_spRenderer->GetProjectionMatrix());
    const struct
    {
        const char* m_pcName;
        Mat m_kValue;
    } akBases[] = {{"Proj", P}, {"View", V}, {"World", W}, {"WorldView", Mul(W, V)}, {"ViewProj", Mul(V, P)},
                   {"WorldViewProj", Mul(Mul(W, V), P)}};
    // Six bases in four forms each make 24 semantics: plain, inverse, transpose, and inverse
    // transpose.
    for (const auto& kBase : akBases)
    {
        const std::string kName = kBase.m_pcName;
        const Mat kInverse = Inverted(kBase.m_kValue);
        ExpectNear(SetPredefined(kName.c_str()), kBase.m_kValue, kName.c_str());
        ExpectNear(SetPredefined(("Inv" + kName).c_str()), kInverse, ("Inv" + kName).c_str());
        // Transpose forms reach the shader transposed.
        ExpectNear(SetPredefined((kName + "Transpose").c_str()), Transposed(kBase.m_kValue), (kName + "T").c_str());
        ExpectNear(SetPredefined((kName + "IT").c_str()), Transposed(kInverse), (kName + "IT").c_str());
    }
}

TEST_F(EffectPredefinedTest, ColumnMajorMatricesFlipTheTransposeOfBuiltNamesOnly)
{
    // Table names keep their setter whatever the class.
    SetPredefined("WorldTranspose", true);
    EXPECT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrixTranspose m 0"}));
    SetPredefined("World", true);
    EXPECT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrix m 0"}));
    // Names built from suffixes flip it.
    SetPredefined("WorldTrans", true);
    EXPECT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrix m 0"}));
    SetPredefined("WorldTrans", false);
    EXPECT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrixTranspose m 0"}));
    // An inverse built from a suffix is flipped as well. By columns "WorldI" turns into the
    // transposed inverse, just as "worldinverse" gives id 18 instead of 6 in the table of
    // semantics.
    SetPredefined("WorldI", true);
    EXPECT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrixTranspose m 0"}));
}

TEST_F(EffectPredefinedTest, ConstantsTimeAndMaterialValues)
{
    TestEffectBuilder kBuilder;
    const uint32_t V = GpuEffectClass::VECTOR;
    const uint32_t F = GpuEffectType::FLOAT;
    kBuilder.Add(With(EffectNumeric("vSin", F, V, 1, 4), "TaylorSin"))
        .Add(With(EffectNumeric("vCos", F, V, 1, 4), "TaylorCos"))
        .Add(With(EffectNumeric("vTime", F, V, 1, 4), "time_sin_cos_tan"))
        .Add(With(EffectFloat("fCos", 0.0f), "cos_time"));
    m_pkEffect = kBuilder.Build();
    NiTriShape kShape;
    std::vector<Param*> kParams;
    PtrList<ShaderAttributeInfo> kAttributes;
    for (uint32_t i = 0; i < 4; i++)
    {
        Desc kDesc;
        uint32_t uiCounter = 0;
        ASSERT_TRUE(Param::ParseParameter(m_pkEffect, m_pkEffect->GetParameter(nullptr, i), uiCounter, kDesc));
        kParams.push_back(new Param());
        ASSERT_TRUE(kParams.back()->BuildParameter(kDesc, kAttributes));
        kParams.back()->ResolveHandle(m_pkEffect);
    }
    EXPECT_TRUE(kParams[0]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_TRUE(kParams[1]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    // The time values need the time-sync datum.
    EXPECT_FALSE(kParams[2]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    // The same parameter that failed above works as soon as the geometry carries this datum;
    // nothing has to be built or resolved again.
    kShape.AddExtraDataNamed(CQSID("SGE_UpdateTime"), new NiFloatExtraData(0.75f));
    EXPECT_TRUE(kParams[2]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_TRUE(kParams[3]->SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));

    float af[4];
    m_pkEffect->GetVector(m_pkEffect->GetParameterByName(nullptr, "vSin"), af);
    EXPECT_FLOAT_EQ(af[1], -0.161616161f);
    m_pkEffect->GetVector(m_pkEffect->GetParameterByName(nullptr, "vCos"), af);
    EXPECT_FLOAT_EQ(af[1], -0.0416666642f);
    m_pkEffect->GetVector(m_pkEffect->GetParameterByName(nullptr, "vTime"), af);
    // The vector holds the time, its sine, its cosine and its tangent in that order. The time is
    // passed on unchanged and compared as a float, while the computed parts get a tolerance.
    EXPECT_FLOAT_EQ(af[0], 0.75f);
    EXPECT_NEAR(af[1], std::sin(0.75), 1e-6);
    EXPECT_NEAR(af[3], std::tan(0.75), 1e-6);
    float f = 0.0f;
    // The scalar form sends only the one value, so it is read with GetFloat and not as a vector.
    m_pkEffect->GetFloat(m_pkEffect->GetParameterByName(nullptr, "fCos"), &f);
    EXPECT_NEAR(f, std::cos(0.75), 1e-6);
    for (Param* p : kParams)
        delete p;
}

TEST_F(EffectPredefinedTest, FileTexturesAreCreatedOnceForTwoDimensionalKindsOnly)
{
    // A real image is needed, because this test leaves the file hook alone and the texture is
    // created from the file.
    const std::string kImage = std::string(QUANDOR_TEST_DATA) + "/images/bmp24.bmp";
    TestEffectBuilder kBuilder;
    kBuilder.Add(With(EffectTexture("tFile"), nullptr, Annotations(EffectString("name", kImage.c_str()))))
        .Add(With(EffectTexture("tUntyped"), nullptr,
                  Annotations(EffectString("name", kImage.c_str()), EffectString("type", "2D"))));
    m_pkEffect = kBuilder.Build();
    Param akParams[2];
    PtrList<ShaderAttributeInfo> kAttributes;
    uint32_t uiCounter = 0;
    for (uint32_t i = 0; i < 2; i++)
    {
        Desc kDesc;
        ASSERT_TRUE(Param::ParseParameter(m_pkEffect, m_pkEffect->GetParameter(nullptr, i), uiCounter, kDesc));
        ASSERT_TRUE(akParams[i].BuildParameter(kDesc, kAttributes));
        akParams[i].ResolveHandle(m_pkEffect);
    }
    NiTriShape kShape;
    ASSERT_TRUE(akParams[0].SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    GpuBaseTexture* pkCreated = akParams[0].GetTexture();
    ASSERT_NE(pkCreated, nullptr);
    GpuBaseTexture* pkSet = nullptr;
    m_pkEffect->GetTexture(m_pkEffect->GetParameterByName(nullptr, "tFile"), &pkSet);
    EXPECT_EQ(pkSet, pkCreated);
    // A second set must reuse the texture made by the first; an equal pointer shows that the file
    // was not turned into a new one.
    ASSERT_TRUE(akParams[0].SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_EQ(akParams[0].GetTexture(), pkCreated);

    // Kind 0 ("2D" is no kind the annotation knows) makes no texture.
    EXPECT_EQ(akParams[1].GetTextureKind(), Desc::TEXTURE_NONE);
    // The file exists for this parameter too, so it is the missing kind alone that makes the call
    // fail.
    EXPECT_FALSE(akParams[1].SetParameterValue(nullptr, &kShape, m_pkEffect, nullptr, nullptr));
    EXPECT_EQ(akParams[1].GetTexture(), nullptr);
    m_pkEffect->Release();
    // Set to null because TearDown would otherwise release the same effect again.
    m_pkEffect = nullptr;
}

// ---------------------------------------------------------------------------
// Skin values.
class EffectSkinTest : public EffectParameterTest
{
protected:
    void TearDown() override
    {
        MessageHook = &DefaultMessage;
        s_kMessages.clear();
        // The scratch memory is static and not tied to one parameter, so deleting the parameters
        // in the base fixture does not free it.
        Param::FreeBoneScratch();
        EffectParameterTest::TearDown();
    }
    static int Record(const char* pcText, const char*, uint32_t)
    {
        s_kMessages.push_back(pcText);
        return 0;
    }
    // Static for the sake of the message hook, which is a plain function; emptied in TearDown so
    // that each test counts its own messages.
    static inline std::vector<std::string> s_kMessages;
};

TEST_F(EffectSkinTest, BoneArraysStayWithinTheParameterAndTheBoneBuffer)
{
    TestEffectBuilder kBuilder;
    kBuilder.Add(With(EffectNumeric("aBones", GpuEffectType::FLOAT, GpuEffectClass::MATRIX_ROWS, 4, 3, {}, 2),
                      "BoneMatrix3"))
        .Add(With(EffectNumeric("aBones4", GpuEffectType::FLOAT, GpuEffectClass::MATRIX_ROWS, 4, 4, {}, 2),
                  "SkinBoneMatrix4"));
    Load(kBuilder);
    ASSERT_NE(m_kParameters[0], nullptr);
    EXPECT_EQ(m_kParameters[0]->GetElementCount(), 2u);

    // Three bones of three rows in the skin's buffer; the partition names
    // four, one of them past the buffer.
    std::vector<float> kBuffer(3 * 12);
    // Numbers the floats from 1 to 36. A bone takes 3 rows of 4 floats, so bone b starts at 12 * b
    // + 1, and bone 2 holds 25 to 36.
    for (size_t i = 0; i < kBuffer.size(); i++)
        kBuffer[i] = float(i + 1);
    NiSkinInstance kSkin;
    kSkin.GetRendererScratch().m_pvBuffer = kBuffer.data();
    // This field and the next are both 3, for three bones of three rows each.
    kSkin.GetRendererScratch().m_uiCount = 3;
    kSkin.GetRendererScratch().m_uiValue = 3;
    NiSkinPartition::Partition kPartition;
    // The parameter has two elements, so only the first two entries are used: bones 2 and 0. The 7
    // lies past the buffer but is not reached until it is written to index 1 below.
    uint16_t ausBones[4] = {2, 0, 7, 1};
    kPartition.m_pusPaletteBones = ausBones;
    kPartition.m_usPaletteSize = 4;

    NiTriShape kShape;
    EXPECT_TRUE(m_kParameters[0]->SetParameterValue(nullptr, &kShape, m_pkEffect, &kSkin, &kPartition));
    ASSERT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrixTransposeArray aBones 2"}));
    // Bone 2's three rows, then (0, 0, 0, 1).
    const std::vector<float> kFirst(m_pkEffect->m_kLastArray.begin(), m_pkEffect->m_kLastArray.begin() + 16);
    EXPECT_EQ(kFirst, (std::vector<float>{25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 0, 0, 0, 1}));

    // A bone past the buffer is sent as the identity, not read.
    ausBones[1] = 7;
    m_pkEffect->m_kCalls.clear();
    EXPECT_TRUE(m_kParameters[0]->SetParameterValue(nullptr, &kShape, m_pkEffect, &kSkin, &kPartition));
    const std::vector<float> kSecond(m_pkEffect->m_kLastArray.begin() + 16, m_pkEffect->m_kLastArray.begin() + 32);
    EXPECT_EQ(kSecond, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    // Four rows asked of a buffer of three: the last bone is not read past.
    m_pkEffect->m_kCalls.clear();
    EXPECT_TRUE(m_kParameters[1]->SetParameterValue(nullptr, &kShape, m_pkEffect, &kSkin, &kPartition));
    ASSERT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"SetMatrixTransposeArray aBones4 2"}));
    const std::vector<float> kFour(m_pkEffect->m_kLastArray.begin(), m_pkEffect->m_kLastArray.begin() + 16);
    // Bone 2 ends with the 36th and last float of the buffer. A step of four rows would start it
    // at offset 32 and read up to 48, so the three stored rows are used and the fourth is filled
    // in as (0, 0, 0, 1).
    EXPECT_EQ(kFour, kFirst);
    // The buffer and the bone list belong to this test, so both pointers are taken back before the
    // skin and the partition are destroyed.
    kSkin.GetRendererScratch().m_pvBuffer = nullptr;
    kPartition.m_pusPaletteBones = nullptr;
}

TEST_F(EffectSkinTest, AMissingSkinWorldMatrixIsReportedOnceAndSkipped)
{
    MessageHook = &Record;
    TestEffectBuilder kBuilder;
    kBuilder.Add(With(EffectNumeric("mSkin", GpuEffectType::FLOAT, GpuEffectClass::MATRIX_ROWS, 4, 4), "SkinWorldViewProj"))
        .Add(With(EffectNumeric("mSkinWorld", GpuEffectType::FLOAT, GpuEffectClass::MATRIX_ROWS, 4, 4), "SkinWorld"));
    Load(kBuilder);
    // A new skin instance has no skin world matrix, which is the case this test is about.
    NiSkinInstance kSkin;
    NiTriShape kShape;
    // Three rounds over two parameters make six calls. They return true although nothing reaches
    // the effect, and share a single message, so a wrong shader does not flood the log on every
    // draw.
    for (int i = 0; i < 3; i++)
    {
        EXPECT_TRUE(m_kParameters[0]->SetParameterValue(nullptr, &kShape, m_pkEffect, &kSkin, nullptr));
        EXPECT_TRUE(m_kParameters[1]->SetParameterValue(nullptr, &kShape, m_pkEffect, &kSkin, nullptr));
    }
    EXPECT_TRUE(m_pkEffect->m_kCalls.empty());
    ASSERT_EQ(s_kMessages.size(), 1u);
    // Looks for a part of the text only, so the rest of the message may change freely.
    EXPECT_NE(s_kMessages[0].find("Possibly not skin shader"), std::string::npos);
}
} // namespace
