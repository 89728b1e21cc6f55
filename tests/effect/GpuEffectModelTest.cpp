/*
 * Checks how a parsed effect model reads and writes parameter values: which conversions it makes,
 * which calls it refuses and how it pads or counts what it stores. The fixture parses the same
 * short effect source into a new model for each test, so writes in one test cannot reach another.
 * The tests look parameters up by name, write through the handles and read back, in places as raw
 * bytes to see the stored form. Texture ownership is checked on a second model in an inner scope,
 * so that its destruction shows in the reference count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectStore.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// The expected numbers in the tests come from these initialisers. A flat list is dealt out in
// declaration order: in st, a takes 1 and b takes 2 and 3.
const char* const s_pcValues =
    "bool b = true;\n"
    "int i = 7;\n"
    "float f = 2.5;\n"
    "float4 v = {1, 2, 3, 4};\n"
    "int3 iv = {1, 2, 3};\n"
    "float3x3 m3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};\n"
    "float4 arr[3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};\n"
    "float4x3 bones[2];\n"
    "string s = \"hello\";\n"
    "texture tex;\n"
    "struct S { float a; float2 b; };\n"
    "S st = {1, 2, 3};\n"
    "float annotated < float lo = 0.5; > = 1;\n"
    "technique T < int n = 3; > { pass P < string k = \"p\"; > { } }\n";

class ModelValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GpuEffectHlsl kHlsl;
        uint64_t uiHash = 0;
        std::string kErrors;
        // A fatal failure here makes gtest skip the test body, so no test runs on a half-filled
        // model.
        ASSERT_TRUE(GpuEffectFromSource(s_pcValues, std::strlen(s_pcValues), nullptr, nullptr, kModel, kHlsl, uiHash,
                                        kErrors))
            << kErrors;
    }
    // The null parent makes this a search from the top level. Paths such as "arr[2]" and "st.b"
    // work too, and a path that leads nowhere gives null.
    GpuEffectHandle P(const char* pc) { return kModel.GetParameterByName(nullptr, pc); }

    GpuEffectModel kModel;
};

// Supplies just the two overrides needed to create a texture object, so reference counting can be
// tested without a device.
class FakeTexture final : public GpuBaseTexture
{
public:
    uint32_t GetType() const override { return GpuRType::TEXTURE; }
    uint32_t GetLevelCount() override { return 1; }
};
} // namespace

TEST_F(ModelValues, ScalarsConvertBetweenBoolIntAndFloat)
{
    float f = 0.0f;
    int32_t i = 0;
    bool b = false;
    // A getter converts from the declared type to the requested one, a setter the other way.
    // Fractions are cut toward zero: 2.5 reads as 2, and -3.75 written to an int is kept as -3.
    EXPECT_EQ(kModel.GetFloat(P("i"), &f), GpuErr::OK);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(kModel.GetInt(P("f"), &i), GpuErr::OK);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(kModel.GetBool(P("i"), &b), GpuErr::OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(kModel.GetInt(P("b"), &i), GpuErr::OK);
    EXPECT_EQ(i, 1);

    EXPECT_EQ(kModel.SetFloat(P("b"), 0.0f), GpuErr::OK);
    EXPECT_EQ(kModel.GetBool(P("b"), &b), GpuErr::OK);
    EXPECT_FALSE(b);
    EXPECT_EQ(kModel.SetInt(P("b"), 5), GpuErr::OK);
    // The raw word is read because GetBool would report true for a stored 5 as well as for a
    // stored 1.
    uint32_t uiStored = 0;
    EXPECT_EQ(kModel.GetValue(P("b"), &uiStored, 4), GpuErr::OK);
    EXPECT_EQ(uiStored, 1u);   // a BOOL holds 0 or 1
    EXPECT_EQ(kModel.SetFloat(P("i"), -3.75f), GpuErr::OK);
    EXPECT_EQ(kModel.GetInt(P("i"), &i), GpuErr::OK);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(kModel.SetInt(P("f"), 9), GpuErr::OK);
    EXPECT_EQ(kModel.GetFloat(P("f"), &f), GpuErr::OK);
    EXPECT_EQ(f, 9.0f);
    // 1e20 does not fit in 32 bits, and a plain C++ cast of it would be undefined, so the setter
    // has to clamp to the largest int.
    EXPECT_EQ(kModel.SetFloat(P("i"), 1e20f), GpuErr::OK);
    EXPECT_EQ(kModel.GetInt(P("i"), &i), GpuErr::OK);
    EXPECT_EQ(i, INT32_MAX);
}

TEST_F(ModelValues, WrongShapesAreRefusedAndLeaveOutputs)
{
    // 42 is the initial value of no parameter here, so a refused getter that still wrote its
    // output would be noticed.
    float f = 42.0f;
    EXPECT_EQ(kModel.GetFloat(P("v"), &f), GpuErr::INVALIDCALL);
    EXPECT_EQ(f, 42.0f);
    float af[16] = {};
    EXPECT_EQ(kModel.GetMatrix(P("v"), af), GpuErr::INVALIDCALL);
    EXPECT_EQ(kModel.GetVector(P("arr"), af), GpuErr::INVALIDCALL);
    EXPECT_EQ(kModel.GetVector(P("m3"), af), GpuErr::INVALIDCALL);
    const char* pc = nullptr;
    EXPECT_EQ(kModel.GetString(P("f"), &pc), GpuErr::INVALIDCALL);
    GpuBaseTexture* pTexture = nullptr;
    EXPECT_EQ(kModel.GetTexture(P("s"), &pTexture), GpuErr::INVALIDCALL);
    EXPECT_EQ(kModel.SetTexture(P("f"), nullptr), GpuErr::INVALIDCALL);
    uint8_t ac[12] = {};
    // v occupies 16 bytes. A 12-byte buffer is refused outright rather than filled with the first
    // three components.
    EXPECT_EQ(kModel.GetValue(P("v"), ac, 12), GpuErr::INVALIDCALL);
    // A pointer that is no handle of this model.
    const int iOther = 0;
    GpuEffectParameterDesc kDesc;
    EXPECT_EQ(kModel.GetParameterDesc(&iOther, &kDesc), GpuErr::INVALIDCALL);
    EXPECT_EQ(kModel.SetFloat(&iOther, 1.0f), GpuErr::INVALIDCALL);
    // Annotations read, never write.
    const GpuEffectHandle hLow = kModel.GetAnnotationByName(P("annotated"), "lo");
    EXPECT_EQ(kModel.GetFloat(hLow, &f), GpuErr::OK);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(kModel.SetFloat(hLow, 2.0f), GpuErr::INVALIDCALL);
}

TEST_F(ModelValues, VectorsAndMatricesFillAndPad)
{
    // The array starts uninitialised, so the zeros expected after the last component have to be
    // written by the getter.
    float af[16];
    EXPECT_EQ(kModel.GetVector(P("iv"), af), GpuErr::OK);
    EXPECT_EQ(af[0], 1.0f);
    EXPECT_EQ(af[2], 3.0f);
    EXPECT_EQ(af[3], 0.0f);
    EXPECT_EQ(kModel.GetVector(P("f"), af), GpuErr::OK);
    EXPECT_EQ(af[0], 2.5f);
    EXPECT_EQ(af[1], 0.0f);
    // Three of the four floats land in the int3, each cut toward zero: 4.9 becomes 4. The fourth,
    // 7.0, has no component to go to.
    const float afSet[4] = {4.9f, -1.0f, 0.0f, 7.0f};
    EXPECT_EQ(kModel.SetVector(P("iv"), afSet), GpuErr::OK);
    int32_t aiStored[3] = {};
    EXPECT_EQ(kModel.GetValue(P("iv"), aiStored, 12), GpuErr::OK);
    EXPECT_EQ(aiStored[0], 4);
    EXPECT_EQ(aiStored[1], -1);
    EXPECT_EQ(aiStored[2], 0);

    // 3x3 as a 4x4 with zeros outside.
    EXPECT_EQ(kModel.GetMatrix(P("m3"), af), GpuErr::OK);
    const float afRows[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 0};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(af[k], afRows[k]) << k;
    EXPECT_EQ(kModel.GetMatrixTranspose(P("m3"), af), GpuErr::OK);
    const float afColumns[16] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 0, 0, 0, 0};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(af[k], afColumns[k]) << k;

    float afIn[16];
    for (int k = 0; k < 16; ++k)
        afIn[k] = float(10 + k);
    // Row r, column c now comes from afIn[c * 4 + r]: row 0, column 1 takes afIn[4], which is 14.
    // The plain SetMatrix further down puts afIn[1] there instead.
    EXPECT_EQ(kModel.SetMatrixTranspose(P("m3"), afIn), GpuErr::OK);
    EXPECT_EQ(kModel.GetMatrix(P("m3"), af), GpuErr::OK);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(af[r * 4 + c], afIn[c * 4 + r]);
    EXPECT_EQ(kModel.SetMatrix(P("m3"), afIn), GpuErr::OK);
    EXPECT_EQ(kModel.GetMatrix(P("m3"), af), GpuErr::OK);
    EXPECT_EQ(af[1 * 4 + 2], afIn[1 * 4 + 2]);
}

TEST_F(ModelValues, ArraysByElementAndInBulk)
{
    const GpuEffectHandle hArr = P("arr");
    EXPECT_EQ(kModel.GetParameterElement(hArr, 3), nullptr);
    // Handles are compared as pointers, so the path and the index must lead to the same element
    // object, not to equal copies.
    EXPECT_EQ(P("arr[2]"), kModel.GetParameterElement(hArr, 2));
    EXPECT_EQ(kModel.GetParameter(hArr, 1), kModel.GetParameterElement(hArr, 1));
    float af[16];
    EXPECT_EQ(kModel.GetVector(kModel.GetParameterElement(hArr, 1), af), GpuErr::OK);
    EXPECT_EQ(af[0], 5.0f);
    EXPECT_EQ(af[3], 8.0f);
    GpuEffectParameterDesc kDesc;
    EXPECT_EQ(kModel.GetParameterDesc(kModel.GetParameterElement(hArr, 1), &kDesc), GpuErr::OK);
    // An element describes itself as a plain float4: no elements of its own, and 4 floats of 4
    // bytes make 16.
    EXPECT_EQ(kDesc.Elements, 0u);
    EXPECT_EQ(kDesc.Bytes, 16u);

    // The count may be smaller than the array. Element 1 receives -5 to -8 while element 2 keeps
    // its initial 9 to 12; a count above 3 is refused.
    const float afTwo[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    EXPECT_EQ(kModel.SetVectorArray(hArr, afTwo, 2), GpuErr::OK);
    EXPECT_EQ(kModel.GetVector(kModel.GetParameterElement(hArr, 1), af), GpuErr::OK);
    EXPECT_EQ(af[0], -5.0f);
    EXPECT_EQ(kModel.GetVector(kModel.GetParameterElement(hArr, 2), af), GpuErr::OK);
    EXPECT_EQ(af[0], 9.0f);   // untouched
    float afFour[16] = {};
    EXPECT_EQ(kModel.SetVectorArray(hArr, afFour, 4), GpuErr::INVALIDCALL);

    // Two 4x3 matrices from transposed 4x4s: element k, row r, column c is
    // input [16 k + 4 c + r].
    float afBones[32];
    // Each input equals its own index, so the expected value is the index formula itself. For
    // element 1, row 2, column 1 that is 16 + 4 + 2 = 22.
    for (int k = 0; k < 32; ++k)
        afBones[k] = float(k);
    EXPECT_EQ(kModel.SetMatrixTransposeArray(P("bones"), afBones, 2), GpuErr::OK);
    EXPECT_EQ(kModel.GetMatrix(kModel.GetParameterElement(P("bones"), 1), af), GpuErr::OK);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(af[r * 4 + c], float(16 + 4 * c + r)) << r << c;
    EXPECT_EQ(af[3], 0.0f);
    EXPECT_EQ(kModel.SetMatrixTransposeArray(P("bones"), afBones, 3), GpuErr::INVALIDCALL);
    EXPECT_EQ(kModel.SetMatrix(P("bones"), afBones), GpuErr::INVALIDCALL);
}

TEST_F(ModelValues, StructsStringsAndTextures)
{
    float af[4];
    EXPECT_EQ(kModel.GetVector(P("st.b"), af), GpuErr::OK);
    EXPECT_EQ(af[0], 2.0f);
    EXPECT_EQ(af[1], 3.0f);
    GpuEffectParameterDesc kDesc;
    EXPECT_EQ(kModel.GetParameterDesc(P("st"), &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.StructMembers, 2u);
    // Members are packed without padding: one float and one float2 give 3 * 4 = 12 bytes.
    EXPECT_EQ(kDesc.Bytes, 12u);
    EXPECT_EQ(kModel.GetParameter(P("st"), 0), P("st.a"));
    EXPECT_EQ(P("st.c"), nullptr);
    EXPECT_EQ(P("f.a"), nullptr);

    const char* pc = nullptr;
    EXPECT_EQ(kModel.GetString(P("s"), &pc), GpuErr::OK);
    EXPECT_STREQ(pc, "hello");

    // The count starts at the test's own reference. The inner model adds one and gives it back
    // when the scope ends, and the final Release drops the last.
    FakeTexture* pTexture = new FakeTexture;
    {
        GpuEffectModel kOther;
        GpuEffectHlsl kHlsl;
        uint64_t uiHash = 0;
        std::string kErrors;
        ASSERT_TRUE(GpuEffectFromSource(s_pcValues, std::strlen(s_pcValues), nullptr, nullptr, kOther, kHlsl, uiHash,
                                        kErrors));
        const GpuEffectHandle hTex = kOther.GetParameterByName(nullptr, "tex");
        // Preset to a real pointer, so the null expected next proves that the getter wrote its
        // output for an unset texture.
        GpuBaseTexture* pRead = pTexture;
        EXPECT_EQ(kOther.GetTexture(hTex, &pRead), GpuErr::OK);
        EXPECT_EQ(pRead, nullptr);
        EXPECT_EQ(kOther.SetTexture(hTex, pTexture), GpuErr::OK);
        EXPECT_EQ(pTexture->GetRefCount(), 2u);
        EXPECT_EQ(kOther.GetTexture(hTex, &pRead), GpuErr::OK);
        EXPECT_EQ(pRead, pTexture);
        EXPECT_EQ(pTexture->GetRefCount(), 2u);   // no reference for the getter
        // Setting the texture that is already held must leave the count as it was, with no
        // reference gained or lost.
        EXPECT_EQ(kOther.SetTexture(hTex, pTexture), GpuErr::OK);
        EXPECT_EQ(pTexture->GetRefCount(), 2u);
        void* pv = nullptr;
        EXPECT_EQ(kOther.GetValue(hTex, &pv, sizeof(pv)), GpuErr::OK);
        EXPECT_EQ(pv, pTexture);
    }
    // The model let go of its reference.
    EXPECT_EQ(pTexture->GetRefCount(), 1u);
    pTexture->Release();
}

TEST_F(ModelValues, AnnotationsOfTechniquesAndPassesAndRevisions)
{
    const GpuEffectHandle hTechnique = kModel.GetTechnique(0);
    int32_t i = 0;
    EXPECT_EQ(kModel.GetInt(kModel.GetAnnotationByName(hTechnique, "n"), &i), GpuErr::OK);
    EXPECT_EQ(i, 3);
    const char* pc = nullptr;
    EXPECT_EQ(kModel.GetString(kModel.GetAnnotation(kModel.GetPass(hTechnique, 0), 0), &pc), GpuErr::OK);
    EXPECT_STREQ(pc, "p");
    EXPECT_EQ(kModel.GetAnnotation(hTechnique, 1), nullptr);

    // These references are taken before the write and used after it, so a write must not move the
    // parameter records.
    const GpuEffectParam& kArr = *kModel.Param(P("arr"));
    const GpuEffectParam& kF = *kModel.Param(P("f"));
    const uint64_t uiBefore = kModel.Revision();
    // A float4 element refuses a scalar. The refused call must leave the revision alone, or an
    // unchanged value would look changed.
    EXPECT_EQ(kModel.SetFloat(kModel.GetParameterElement(P("arr"), 0), 1.0f), GpuErr::INVALIDCALL);
    EXPECT_EQ(kModel.Revision(), uiBefore);
    const float af[4] = {1, 1, 1, 1};
    EXPECT_EQ(kModel.SetVector(kModel.GetParameterElement(P("arr"), 0), af), GpuErr::OK);
    // Writing an element counts as a change of its top-level parameter.
    EXPECT_GT(kModel.Revision(), uiBefore);
    EXPECT_EQ(kModel.Revision(kArr), kModel.Revision());
    EXPECT_LT(kModel.Revision(kF), kModel.Revision(kArr));
}
