/*
 * Checks what the effect parser makes of source text: parameter descriptions and initial values,
 * techniques and passes, the numeric pass states, the remaining HLSL body and the messages for
 * faulty input. One group of tests shares a fixture that reads water.fx and its include from the
 * test files and parses them anew for each test. The others parse short inline sources that gather
 * declaration forms, state values or faults. Results are read partly through model handles and
 * partly from the parsed pass, shader and function records. The fault cases go through the
 * compiler creation call instead, which must fail and hand out no object.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectPreprocessor.h"
#include "platform/effect/GpuEffectStore.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/effect/EffectTestFiles.h"

namespace
{
// Float states are stored as the raw bits of the value in a 32-bit word, so expected words are
// built the same way. memcpy copies the bits without the aliasing problem of a pointer cast.
uint32_t Bits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, 4);
    return ui;
}

// water.fx parsed into a model (no shaders compiled).
class WaterModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The parser resolves #include through this object, so the file has to be registered
        // before the parse starts.
        kInclude.kFiles["common.fxh"] = ReadEffectFile("common.fxh");
        const std::string kSource = ReadEffectFile("water.fx");
        // An empty source ends the set-up here, so it cannot pass for a result of the parser.
        ASSERT_FALSE(kSource.empty());
        uint64_t uiHash = 0;
        ASSERT_TRUE(GpuEffectFromSource(kSource.data(), kSource.size(), nullptr, &kInclude, kModel, kHlsl, uiHash,
                                        kErrors))
            << kErrors;
    }

    // Uses EXPECT because gtest's fatal assertions work only in functions that return void. After
    // a failed lookup the test goes on with the description as it stands.
    GpuEffectParameterDesc Desc(GpuEffectHandle h)
    {
        GpuEffectParameterDesc k;
        EXPECT_EQ(kModel.GetParameterDesc(h, &k), GpuErr::OK);
        return k;
    }
    GpuEffectHandle Param(const char* pc) { return kModel.GetParameterByName(nullptr, pc); }
    // The "(none)" text turns a missing annotation, or one that is no string, into a readable
    // mismatch. It also keeps a null pointer from reaching the std::string constructor.
    std::string String(GpuEffectHandle hObject, const char* pcAnnotation)
    {
        const char* pc = nullptr;
        if (kModel.GetString(kModel.GetAnnotationByName(hObject, pcAnnotation), &pc) != GpuErr::OK || !pc)
            return "(none)";
        return pc;
    }
    // Kind, index and state together identify an entry, since the same state number can occur
    // under another kind or for another sampler. The pointer leads into the pass's own vector and
    // holds only while that vector is unchanged; null means no match.
    const GpuEffectState* Find(const GpuEffectPass& kPass, uint32_t uiKind, uint32_t uiIndex, uint32_t uiState)
    {
        for (const GpuEffectState& k : kPass.kStates)
            if (k.uiKind == uiKind && k.uiIndex == uiIndex && k.uiState == uiState)
                return &k;
        return nullptr;
    }
    struct StateCase
    {
        uint32_t uiKind;
        uint32_t uiIndex;
        uint32_t uiState;
        uint32_t uiValue;
    };
    // Each state is in the pass once with its one literal word.
    void ExpectStates(const GpuEffectPass& kPass, const std::vector<StateCase>& kCases)
    {
        for (const StateCase& k : kCases)
        {
            const GpuEffectState* p = Find(kPass, k.uiKind, k.uiIndex, k.uiState);
            // A fatal failure leaves only this helper. The remaining cases are skipped, but the
            // calling test carries on.
            ASSERT_NE(p, nullptr) << k.uiState;
            ASSERT_EQ(p->kWords.size(), 1u);
            EXPECT_EQ(p->kWords[0], k.uiValue) << k.uiState;
            // An entry carries either literal words or the name of a parameter, so a literal has
            // to leave the name empty.
            EXPECT_TRUE(p->kParameter.empty());
        }
    }

    TestEffectInclude kInclude;
    GpuEffectModel kModel;
    GpuEffectHlsl kHlsl;
    std::string kErrors;
};
} // namespace

TEST_F(WaterModel, ParametersHaveTheirDeclaredDescriptions)
{
    GpuEffectDesc kDesc;
    ASSERT_EQ(kModel.GetDesc(&kDesc), GpuErr::OK);
    // Matches the 13 rows of the table below; a parameter added to water.fx needs both this number
    // and a new row.
    EXPECT_EQ(kDesc.Parameters, 13u);
    EXPECT_EQ(kDesc.Techniques, 2u);

    // One expected description. A null semantic means that none is declared.
    struct Case
    {
        const char* pcName;
        const char* pcSemantic;
        uint32_t uiClass;
        uint32_t uiType;
        uint32_t uiRows;
        uint32_t uiColumns;
        uint32_t uiAnnotations;
    };
    namespace C = GpuEffectClass;
    namespace T = GpuEffectType;
    // Rows follow the declaration order in water.fx, because the loop also uses the row number as
    // the parameter index. Matrices count as column-major unless declared row_major, as RowMatrix
    // is. Vectors have one row, and textures and samplers have neither rows nor columns. Semantics
    // are expected in the spelling of the source, not in a normalised case.
    const Case akCases[] = {
        {"WorldViewProj", "WORLDVIEWPROJECTION", C::MATRIX_COLUMNS, T::FLOAT, 4, 4, 0},
        {"WorldViewProjIT", "WorldViewProjIT", C::MATRIX_COLUMNS, T::FLOAT, 4, 4, 0},
        {"WorldInv", "worldinverse", C::MATRIX_COLUMNS, T::FLOAT, 4, 4, 0},
        {"WorldT", "WorldTranspose", C::MATRIX_COLUMNS, T::FLOAT, 4, 4, 0},
        {"RowMatrix", nullptr, C::MATRIX_ROWS, T::FLOAT, 4, 4, 0},
        {"WaveHeight", nullptr, C::SCALAR, T::FLOAT, 1, 1, 3},
        {"WaterColor", nullptr, C::VECTOR, T::FLOAT, 1, 3, 1},
        {"WindDirection", "GLOBAL", C::VECTOR, T::FLOAT, 1, 2, 0},
        {"BaseMap", nullptr, C::OBJECT, T::TEXTURE, 0, 0, 2},
        {"NormalMapA", nullptr, C::OBJECT, T::TEXTURE, 0, 0, 0},
        {"NormalMapB", nullptr, C::OBJECT, T::TEXTURE, 0, 0, 0},
        {"BaseSampler", nullptr, C::OBJECT, T::SAMPLER2D, 0, 0, 0},
        {"NormalSamplerA", nullptr, C::OBJECT, T::SAMPLER2D, 0, 0, 0},
    };
    for (uint32_t ui = 0; ui < sizeof(akCases) / sizeof(akCases[0]); ++ui)
    {
        const Case& k = akCases[ui];
        // Declaration order is index order.
        ASSERT_EQ(kModel.GetParameter(nullptr, ui), Param(k.pcName)) << k.pcName;
        const GpuEffectParameterDesc kDesc = Desc(Param(k.pcName));
        EXPECT_STREQ(kDesc.Name, k.pcName);
        if (k.pcSemantic)
        {
            EXPECT_STREQ(kDesc.Semantic, k.pcSemantic) << k.pcName;
        }
        else
        {
            // A parameter without a semantic reports a null pointer, not an empty string.
            EXPECT_EQ(kDesc.Semantic, nullptr) << k.pcName;
        }
        EXPECT_EQ(kDesc.Class, k.uiClass) << k.pcName;
        EXPECT_EQ(kDesc.Type, k.uiType) << k.pcName;
        EXPECT_EQ(kDesc.Rows, k.uiRows) << k.pcName;
        EXPECT_EQ(kDesc.Columns, k.uiColumns) << k.pcName;
        EXPECT_EQ(kDesc.Elements, 0u) << k.pcName;
        EXPECT_EQ(kDesc.Annotations, k.uiAnnotations) << k.pcName;
    }
    // The valid indexes are 0 to 12, so 13 is the first one past the end and gives null.
    EXPECT_EQ(kModel.GetParameter(nullptr, 13), nullptr);
    // Semantics match without regard to case, names exactly.
    EXPECT_EQ(kModel.GetParameterBySemantic(nullptr, "WorldViewProjection"), Param("WorldViewProj"));
    EXPECT_EQ(kModel.GetParameterBySemantic(nullptr, "global"), Param("WindDirection"));
    EXPECT_EQ(Param("worldviewproj"), nullptr);
}

TEST_F(WaterModel, InitialValuesAndAnnotationsReadBack)
{
    // Starts at a value the effect does not use, so the result can only come from the getter.
    float f = -1.0f;
    ASSERT_EQ(kModel.GetFloat(Param("WaveHeight"), &f), GpuErr::OK);
    EXPECT_EQ(f, 0.25f);
    const GpuEffectHandle hWave = Param("WaveHeight");
    EXPECT_EQ(String(hWave, "uihelp"), "Height of the waves");
    float fMin = -1.0f;
    float fMax = -1.0f;
    // An annotation handle goes through the same getters as a parameter handle.
    EXPECT_EQ(kModel.GetFloat(kModel.GetAnnotationByName(hWave, "uimin"), &fMin), GpuErr::OK);
    EXPECT_EQ(kModel.GetFloat(kModel.GetAnnotationByName(hWave, "uimax"), &fMax), GpuErr::OK);
    EXPECT_EQ(fMin, 0.0f);
    EXPECT_EQ(fMax, 1.0f);
    // Annotations are parameters of their own, in declaration order.
    const GpuEffectParameterDesc kMin = Desc(kModel.GetAnnotation(hWave, 1));
    EXPECT_STREQ(kMin.Name, "uimin");
    EXPECT_EQ(kMin.Type, GpuEffectType::FLOAT);

    float afColor[4] = {};
    ASSERT_EQ(kModel.GetVector(Param("WaterColor"), afColor), GpuErr::OK);
    // The exact comparison holds only if the parser rounds the decimal text to the same float as
    // the C++ compiler does for 0.1f.
    EXPECT_EQ(afColor[0], 0.1f);
    EXPECT_EQ(afColor[1], 0.4f);
    EXPECT_EQ(afColor[2], 0.7f);
    // WaterColor has three components, so the getter fills the fourth with zero.
    EXPECT_EQ(afColor[3], 0.0f);
    EXPECT_EQ(String(Param("WaterColor"), "uiwidget"), "color");

    float afWind[4] = {};
    ASSERT_EQ(kModel.GetVector(Param("WindDirection"), afWind), GpuErr::OK);
    EXPECT_EQ(afWind[0], 1.0f);
    EXPECT_EQ(afWind[1], 0.5f);

    EXPECT_EQ(String(Param("BaseMap"), "type"), "2D");
    EXPECT_EQ(String(Param("BaseMap"), "name"), "water_base.dds");

    // Initialisers list rows; GetMatrix gives them back as rows whatever
    // the class, GetMatrixTranspose as columns.
    float afRows[16] = {};
    float afColumns[16] = {};
    ASSERT_EQ(kModel.GetMatrix(Param("RowMatrix"), afRows), GpuErr::OK);
    ASSERT_EQ(kModel.GetMatrixTranspose(Param("RowMatrix"), afColumns), GpuErr::OK);
    // RowMatrix holds 1 to 16 row by row. Row 1, column 2 is 7 and must appear at afRows[6] and at
    // afColumns[9].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(afRows[r * 4 + c], float(r * 4 + c + 1));
            EXPECT_EQ(afColumns[c * 4 + r], float(r * 4 + c + 1));
        }
}

TEST_F(WaterModel, TechniquesCarryShaderNamesAndImplementations)
{
    const GpuEffectHandle hHigh = kModel.GetTechnique(0);
    const GpuEffectHandle hLow = kModel.GetTechnique(1);
    // Lookup by name and by index must give the same handle, as the later calls mix both ways.
    EXPECT_EQ(kModel.GetTechniqueByName("WaterHigh"), hHigh);
    EXPECT_EQ(kModel.GetTechniqueByName("WaterLow"), hLow);
    GpuEffectTechniqueDesc kDesc;
    ASSERT_EQ(kModel.GetTechniqueDesc(hHigh, &kDesc), GpuErr::OK);
    EXPECT_STREQ(kDesc.Name, "WaterHigh");
    EXPECT_EQ(kDesc.Passes, 1u);
    EXPECT_EQ(kDesc.Annotations, 3u);
    EXPECT_EQ(String(hHigh, "shadername"), "water");
    EXPECT_EQ(String(hLow, "shadername"), "water");
    EXPECT_EQ(String(hHigh, "description"), "Water with waves");
    // Preset to -1 because 0 is a valid expected result here and would otherwise hide a getter
    // that wrote nothing.
    int32_t iHigh = -1;
    int32_t iLow = -1;
    EXPECT_EQ(kModel.GetInt(kModel.GetAnnotationByName(hHigh, "implementation"), &iHigh), GpuErr::OK);
    EXPECT_EQ(kModel.GetInt(kModel.GetAnnotationByName(hLow, "implementation"), &iLow), GpuErr::OK);
    EXPECT_EQ(iHigh, 0);
    EXPECT_EQ(iLow, 1);

    // Passes are looked up within their technique, so a pass name or index means something only
    // together with the technique handle.
    const GpuEffectHandle hPass = kModel.GetPass(hLow, 0);
    EXPECT_EQ(kModel.GetPassByName(hLow, "P0"), hPass);
    GpuEffectPassDesc kPass;
    ASSERT_EQ(kModel.GetPassDesc(hPass, &kPass), GpuErr::OK);
    EXPECT_STREQ(kPass.Name, "P0");
    EXPECT_EQ(kPass.Annotations, 1u);
    EXPECT_EQ(String(hPass, "mode"), "simple");
    // The model alone has no shader code.
    EXPECT_EQ(kPass.pVertexShaderFunction, nullptr);
}

TEST_F(WaterModel, PassStatesCarryDX9NumbersAndReferences)
{
    using S = GpuEffectState;
    // Reads the parsed records directly, because the handle functions used so far do not list the
    // states of a pass.
    const GpuEffectPass& kHigh = *kModel.Techniques()[0]->kPasses[0];
    // Names from the source must have become the numeric constants. Render states use index 0,
    // while the sampler state carries its sampler number, here 1. The fog colour is one packed
    // word with alpha on top: FF alpha, 10 red, 20 green, 30 blue.
    ExpectStates(kHigh, {
        {S::KIND_RENDER, 0, GpuRS::ALPHABLENDENABLE, 1},  {S::KIND_RENDER, 0, GpuRS::SRCBLEND, GpuBlend::SRCALPHA},
        {S::KIND_RENDER, 0, GpuRS::DESTBLEND, GpuBlend::INVSRCALPHA}, {S::KIND_RENDER, 0, GpuRS::CULLMODE, GpuCull::NONE},
        {S::KIND_RENDER, 0, GpuRS::ZWRITEENABLE, 0},       {S::KIND_SAMPLER, 1, GpuSamp::ADDRESSU, 2},
        {S::KIND_RENDER, 0, GpuRS::FOGCOLOR, 0xFF102030},
    });
    // A texture entry keeps the name of the parameter instead of a value, so the texture can be
    // set or changed after parsing.
    const GpuEffectState* pTexture = Find(kHigh, S::KIND_TEXTURE, 1, 0);
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(pTexture->kParameter, "NormalMapA");
    // Both numbers index the shader list below, so the mark for "no shader" has to be ruled out
    // first.
    ASSERT_NE(kHigh.uiVertexShader, S::NO_SHADER);
    ASSERT_NE(kHigh.uiPixelShader, S::NO_SHADER);
    const GpuEffectShader& kVertex = kModel.Shaders()[kHigh.uiVertexShader];
    EXPECT_EQ(kVertex.kProfile, "vs_2_0");
    EXPECT_EQ(kVertex.kEntry, "WaterVS");
    // Compile arguments are kept as source text, hence the string "2.0" and not a number.
    EXPECT_EQ(kVertex.kArguments, std::vector<std::string>{"2.0"});
    EXPECT_EQ(kModel.Shaders()[kHigh.uiPixelShader].kProfile, "ps_2_0");

    // "Sampler[0] = (BaseSampler)" brings the sampler's states and texture.
    const GpuEffectPass& kLow = *kModel.Techniques()[1]->kPasses[0];
    EXPECT_EQ(kLow.uiPixelShader, S::NO_SHADER);
    ASSERT_NE(kLow.uiVertexShader, S::NO_SHADER);
    EXPECT_NE(kLow.uiVertexShader, kHigh.uiVertexShader);   // other literal argument
    // The high technique's vertex and pixel shader plus the low technique's vertex shader make
    // three. A different argument needs a separate entry, since it leads to different code.
    EXPECT_EQ(kModel.Shaders().size(), 3u);
    // The sampler entries are not written out in the pass: they are copied from BaseSampler's own
    // state block and take index 0 from the assignment.
    ExpectStates(kLow, {
        {S::KIND_TEXTURE_STAGE, 0, GpuTSS::COLOROP, GpuTexOp::MODULATE},
        {S::KIND_TEXTURE_STAGE, 0, GpuTSS::COLORARG1, GpuTA::TEXTURE},
        {S::KIND_TEXTURE_STAGE, 0, GpuTSS::COLORARG2, GpuTA::DIFFUSE},
        {S::KIND_SAMPLER, 0, GpuSamp::MINFILTER, GpuTexFilter::LINEAR},
        {S::KIND_SAMPLER, 0, GpuSamp::MAGFILTER, GpuTexFilter::LINEAR},
        {S::KIND_SAMPLER, 0, GpuSamp::MIPFILTER, GpuTexFilter::POINT},
        {S::KIND_SAMPLER, 0, GpuSamp::ADDRESSU, 1},
        {S::KIND_SAMPLER, 0, GpuSamp::ADDRESSV, 3},
        {S::KIND_RENDER, 0, GpuRS::LIGHTING, 0},
    });
    // The texture is reached in two steps: the pass names the sampler, and the sampler names
    // BaseMap.
    const GpuEffectState* pBase = Find(kLow, S::KIND_TEXTURE, 0, 0);
    ASSERT_NE(pBase, nullptr);
    EXPECT_EQ(pBase->kParameter, "BaseMap");
}

TEST_F(WaterModel, HlslBodyKeepsFunctionsAndLinesAndDropsEffectSyntax)
{
    const std::string& kBody = kHlsl.kBody;
    // Parts that belong to effect syntax must be gone from the text meant for the HLSL compiler:
    // techniques, sampler blocks, semantics and annotations of parameters, and their initial
    // values.
    for (const char* pcGone : {"technique", "sampler_state", "texture BaseMap", "WORLDVIEWPROJECTION", "uihelp",
                               "= 0.25", "SrcAlpha", "Texture = <"})
        EXPECT_EQ(kBody.find(pcGone), std::string::npos) << pcGone;
    for (const char* pcKept : {"float4x4 WorldViewProj", "sampler2D BaseSampler", "VS_OUTPUT WaterVS(",
                               "float4 WaterPS(", "struct VS_OUTPUT", "row_major float4x4 RowMatrix"})
        EXPECT_NE(kBody.find(pcKept), std::string::npos) << pcKept;
    // Blanking keeps every line and column of the preprocessed text.
    std::string kText;
    // The source is preprocessed a second time with the same include object, which gives the text
    // as it was before blanking.
    GpuEffectSourceMap kMap;
    const std::string kSource = ReadEffectFile("water.fx");
    ASSERT_TRUE(GpuEffectPreprocessor().Run(kSource.data(), kSource.size(), "memory", nullptr, &kInclude, kText, kMap,
                                            kErrors));
    // Equal length has to be certain before the loop, which uses one index for both strings.
    ASSERT_EQ(kBody.size(), kText.size());
    // With equal sizes and only spaces put in, an offset in the body is the same offset in the
    // preprocessed text, which lets a position in one be used for the other. The fatal check stops
    // at the first differing byte instead of reporting each one after it.
    for (size_t u = 0; u < kText.size(); ++u)
        ASSERT_TRUE(kBody[u] == kText[u] || kBody[u] == ' ') << u;
    // Functions are recorded in source order, so the vertex shader comes first and the pixel
    // shader second.
    ASSERT_EQ(kHlsl.kFunctions.size(), 2u);
    const GpuEffectHlsl::Function& kVS = kHlsl.kFunctions[0];
    EXPECT_EQ(kVS.kName, "WaterVS");
    ASSERT_EQ(kVS.kParams.size(), 3u);
    EXPECT_EQ(kVS.kParams[0].kName, "Pos");
    EXPECT_FALSE(kVS.kParams[0].bUniform);
    EXPECT_EQ(kVS.kParams[2].kName, "fScale");
    // The uniform flag separates a parameter that gets its value from outside the vertex stream
    // from a per-vertex input such as Pos.
    EXPECT_TRUE(kVS.kParams[2].bUniform);
    EXPECT_EQ(kHlsl.kFunctions[1].kReturnSemantic, "COLOR0");
}

TEST(GpuEffectParser, DeclarationFormsAndQualifiers)
{
    // Gathers the less common ways to declare something: several names in one declaration,
    // template-style types, constant expressions, nested braces and an unnamed technique. The
    // function uses PI so that the static constant has a reader in the shader code.
    const std::string kSource =
        "static const float PI = 3.14159;\n"
        "shared float fShared : TIME <bool hidden = true;> = 1 + 2 * 3;\n"
        "uniform int aiValues[3] = {1, -2, 0x10};\n"
        "float4 v4 = float4(1, 2, 3, 4), v4b = 0.5;\n"
        "bool bOn = true;\n"
        "matrix<float, 2, 3> m23 = {1, 2, 3, 4, 5, 6};\n"
        "vector<int, 2> iv = {7, 8};\n"
        "string Name = \"a\" \"b\";\n"
        "textureCUBE tCube;\n"
        "struct Light { float3 dir; float power; };\n"
        "Light lights[2] = { {0, 0, 1, 2}, {1, 0, 0, 4} };\n"
        "float4x4 Bones[20] : SkinBoneMatrix3;\n"
        "float Dummy(float x) { return x * PI; }\n"
        "technique { pass { } }\n";
    GpuEffectModel kModel;
    GpuEffectHlsl kHlsl;
    uint64_t uiHash = 0;
    std::string kErrors;
    ASSERT_TRUE(GpuEffectFromSource(kSource.data(), kSource.size(), nullptr, nullptr, kModel, kHlsl, uiHash, kErrors))
        << kErrors;
    // Statics are not parameters.
    EXPECT_EQ(kModel.GetParameterByName(nullptr, "PI"), nullptr);
    // Unlike the initial value of a parameter, that of a static stays in the body, because the
    // model holds no value for it and Dummy needs the constant.
    EXPECT_NE(kHlsl.kBody.find("static const float PI = 3.14159;"), std::string::npos);

    GpuEffectParameterDesc kDesc;
    const GpuEffectHandle hShared = kModel.GetParameterByName(nullptr, "fShared");
    ASSERT_EQ(kModel.GetParameterDesc(hShared, &kDesc), GpuErr::OK);
    // Only the lowest bit is tested, so other flags on the parameter do not affect the check.
    EXPECT_EQ(kDesc.Flags & 1u, 1u);
    EXPECT_STREQ(kDesc.Semantic, "TIME");
    float f = 0.0f;
    EXPECT_EQ(kModel.GetFloat(hShared, &f), GpuErr::OK);
    // 1 + 2 * 3 has to follow operator precedence and give 7, not 9.
    EXPECT_EQ(f, 7.0f);
    // The search is case-sensitive: the name fShared may stay in the body, while the lower-case
    // keyword must be blanked.
    EXPECT_EQ(kHlsl.kBody.find("shared"), std::string::npos);

    const GpuEffectHandle hValues = kModel.GetParameterByName(nullptr, "aiValues");
    ASSERT_EQ(kModel.GetParameterDesc(hValues, &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Elements, 3u);
    EXPECT_EQ(kDesc.Bytes, 12u);
    // Covers a negative number and a hexadecimal one: 0x10 reads as 16.
    const int32_t aiExpected[3] = {1, -2, 16};
    for (uint32_t ui = 0; ui < 3; ++ui)
    {
        int32_t i = 0;
        EXPECT_EQ(kModel.GetInt(kModel.GetParameterElement(hValues, ui), &i), GpuErr::OK);
        EXPECT_EQ(i, aiExpected[ui]);
    }
    float afV[4] = {};
    // The constructor form float4(1, 2, 3, 4) must work as an initialiser just like a braced list,
    // also with a second name following in the same declaration.
    EXPECT_EQ(kModel.GetVector(kModel.GetParameterByName(nullptr, "v4"), afV), GpuErr::OK);
    EXPECT_EQ(afV[3], 4.0f);
    // A single value fills a whole vector.
    EXPECT_EQ(kModel.GetVector(kModel.GetParameterByName(nullptr, "v4b"), afV), GpuErr::OK);
    for (float fComponent : afV)
        EXPECT_EQ(fComponent, 0.5f);

    // The template form matrix<float, 2, 3> gives two rows and three columns. The six values fill
    // row by row, so row 0 ends with 3 and row 1 starts with 4; the fourth column is padding.
    ASSERT_EQ(kModel.GetParameterDesc(kModel.GetParameterByName(nullptr, "m23"), &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Rows, 2u);
    EXPECT_EQ(kDesc.Columns, 3u);
    float afM[16] = {};
    EXPECT_EQ(kModel.GetMatrix(kModel.GetParameterByName(nullptr, "m23"), afM), GpuErr::OK);
    EXPECT_EQ(afM[0 * 4 + 2], 3.0f);
    EXPECT_EQ(afM[1 * 4 + 0], 4.0f);
    EXPECT_EQ(afM[1 * 4 + 3], 0.0f);
    ASSERT_EQ(kModel.GetParameterDesc(kModel.GetParameterByName(nullptr, "iv"), &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Type, GpuEffectType::INT);
    EXPECT_EQ(kDesc.Columns, 2u);

    const char* pc = nullptr;
    EXPECT_EQ(kModel.GetString(kModel.GetParameterByName(nullptr, "Name"), &pc), GpuErr::OK);
    // Adjacent string literals are joined, as in C.
    EXPECT_STREQ(pc, "ab");
    ASSERT_EQ(kModel.GetParameterDesc(kModel.GetParameterByName(nullptr, "tCube"), &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Type, GpuEffectType::TEXTURECUBE);

    const GpuEffectHandle hLights = kModel.GetParameterByName(nullptr, "lights");
    ASSERT_EQ(kModel.GetParameterDesc(hLights, &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Class, GpuEffectClass::STRUCT);
    EXPECT_EQ(kDesc.Elements, 2u);
    EXPECT_EQ(kDesc.StructMembers, 2u);
    // Two elements of four floats each: 2 * 4 * 4 = 32 bytes.
    EXPECT_EQ(kDesc.Bytes, 32u);
    float fPower = 0.0f;
    // A path can chain an element index and a member. Element 1 is {1, 0, 0, 4}: dir takes the
    // first three values and power the 4.
    EXPECT_EQ(kModel.GetFloat(kModel.GetParameterByName(nullptr, "lights[1].power"), &fPower), GpuErr::OK);
    EXPECT_EQ(fPower, 4.0f);
    EXPECT_EQ(kModel.GetVector(kModel.GetParameterByName(nullptr, "lights[1].dir"), afV), GpuErr::OK);
    EXPECT_EQ(afV[0], 1.0f);
    EXPECT_EQ(afV[2], 0.0f);

    // The digit at the end belongs to the semantic and is matched with it; it is not split off as
    // an index.
    ASSERT_EQ(kModel.GetParameterDesc(kModel.GetParameterBySemantic(nullptr, "skinbonematrix3"), &kDesc),
              GpuErr::OK);
    EXPECT_STREQ(kDesc.Name, "Bones");
    EXPECT_EQ(kDesc.Elements, 20u);
    // An unnamed technique and pass.
    GpuEffectTechniqueDesc kTechnique;
    ASSERT_EQ(kModel.GetTechniqueDesc(kModel.GetTechnique(0), &kTechnique), GpuErr::OK);
    // A missing technique name gives an empty string, in contrast to a missing semantic, which
    // gives null.
    EXPECT_STREQ(kTechnique.Name, "");
    EXPECT_EQ(kTechnique.Passes, 1u);
}

TEST(GpuEffectParser, StateValuesOfEveryKind)
{
    // The checks below address the states by position, so the order of these assignments matters.
    // The last line holds two of them, which become entries 11 and 12.
    const std::string kSource =
        "float fRef = 0.5; float4x4 mWorld; float4 cDiffuse;\n"
        "technique T { pass P {\n"
        "  ColorWriteEnable = Red | Green | Alpha;\n"
        "  FogStart = 2.5;\n"
        "  AlphaRef = (fRef);\n"
        "  TextureFactor = {1.0, 0.0, 0.0, 1.0};\n"
        "  WorldTransform[2] = <mWorld>;\n"
        "  LightEnable[3] = true;\n"
        "  LightDiffuse[3] = {0.5, 0.25, 1, 1};\n"
        "  MaterialDiffuse = (cDiffuse);\n"
        "  MaterialPower = 8;\n"
        "  ColorArg1[2] = Texture | Complement;\n"
        "  ZEnable = UseW;\n"
        "  StencilFail = Zero; SrcBlend = Zero;\n"
        "} }\n";
    GpuEffectModel kModel;
    GpuEffectHlsl kHlsl;
    uint64_t uiHash = 0;
    std::string kErrors;
    ASSERT_TRUE(GpuEffectFromSource(kSource.data(), kSource.size(), nullptr, nullptr, kModel, kHlsl, uiHash, kErrors))
        << kErrors;
    const std::vector<GpuEffectState>& k = kModel.Techniques()[0]->kPasses[0]->kStates;
    // The fixed indexes below rely on there being 13 entries, so a different count must end the
    // test here.
    ASSERT_EQ(k.size(), 13u);
    using S = GpuEffectState;
    // The channel names are single bits joined by "|": 1 for red, 2 for green and 8 for alpha make
    // 11.
    EXPECT_EQ(k[0].kWords, std::vector<uint32_t>{1u | 2u | 8u});
    EXPECT_EQ(k[1].uiState, uint32_t(GpuRS::FOGSTART));
    // The flag tells a reader of the state that the word holds the bits of a float, which the word
    // alone cannot show.
    EXPECT_TRUE(k[1].bFloat);
    EXPECT_EQ(k[1].kWords, std::vector<uint32_t>{Bits(2.5f)});
    // A value in parentheses that names a parameter is stored as that name with no words, so the
    // number is not fixed at parse time.
    EXPECT_EQ(k[2].kParameter, "fRef");
    EXPECT_TRUE(k[2].kWords.empty());
    // A colour for a render state is packed into one word. {1, 0, 0, 1} lists red, green, blue,
    // alpha, while the word has alpha on top: FF alpha, FF red, 00 green, 00 blue.
    EXPECT_EQ(k[3].kWords, std::vector<uint32_t>{0xFFFF0000u});
    EXPECT_EQ(k[4].uiKind, S::KIND_TRANSFORM);
    // The index of a world transform is added to the state number itself, unlike the light and
    // stage indexes below, which go into uiIndex.
    EXPECT_EQ(k[4].uiState, uint32_t(GpuTS::WORLD) + 2);
    EXPECT_EQ(k[4].kParameter, "mWorld");
    EXPECT_EQ(k[5].uiKind, S::KIND_LIGHT_ENABLE);
    EXPECT_EQ(k[5].uiIndex, 3u);
    EXPECT_EQ(k[5].kWords, std::vector<uint32_t>{1u});
    EXPECT_EQ(k[6].uiKind, S::KIND_LIGHT);
    EXPECT_EQ(k[6].uiState, uint32_t(S::LIGHT_DIFFUSE));
    // A light colour stays as four separate float words, while TextureFactor above was packed into
    // one.
    EXPECT_EQ(k[6].kWords, (std::vector<uint32_t>{Bits(0.5f), Bits(0.25f), Bits(1.0f), Bits(1.0f)}));
    EXPECT_EQ(k[7].uiKind, S::KIND_MATERIAL);
    EXPECT_EQ(k[7].kParameter, "cDiffuse");
    // The source says 8 without a decimal point, yet the word must hold the bits of 8.0, as
    // material power is a float.
    EXPECT_EQ(k[8].kWords, std::vector<uint32_t>{Bits(8.0f)});
    EXPECT_EQ(k[9].uiIndex, 2u);
    // Flags can be combined here too: 2 for the texture argument and 0x10 for the complement give
    // 0x12.
    EXPECT_EQ(k[9].kWords, std::vector<uint32_t>{2u | 0x10u});
    EXPECT_EQ(k[10].kWords, std::vector<uint32_t>{2u});
    // The same name means what the state's own table says.
    EXPECT_EQ(k[11].kWords, std::vector<uint32_t>{uint32_t(GpuStencilOp::ZERO)});
    EXPECT_EQ(k[12].kWords, std::vector<uint32_t>{uint32_t(GpuBlend::ZERO)});
}

TEST(GpuEffectParser, FaultsGiveErrorTexts)
{
    TestEffectInclude kInclude;
    // This file includes itself, so the parse can only end through the limit on include depth.
    kInclude.kFiles["loop.fxh"] = "#include \"loop.fxh\"\n";
    kInclude.kFiles["states.fxh"] = "\n\ntechnique T { pass P { Bogus = 1; } }\n";
    // The expected text may be any part of the error output, so a case can check the position as
    // well or just the wording.
    struct Case
    {
        const char* pcSource;
        const char* pcError;
    };
    // Source that does not come from a named file is reported as "memory", and line numbers start
    // at 1. The index cases use the first value past the range: samplers and their textures end at
    // 15, texture stages at 7. The unclosed blocks and strings run into the end of the input,
    // which must give an error and not an endless read.
    const Case akCases[] = {
        {"technique T { pass P { ZEnabled = true; } }", "memory(1): error: unknown state 'ZEnabled'"},
        {"technique T\n{\n pass P { MinFilter[16] = Linear; } }", "memory(3): error: sampler index 16"},
        {"texture t; technique T { pass P { Texture[16] = <t>; } }", "sampler index 16"},
        {"technique T { pass P { ColorOp[8] = Modulate; } }", "texture stage index 8"},
        {"technique T { pass P { ZEnable[1] = true; } }", "takes no index"},
        {"technique T { pass P { ZEnable = true; }", "missing '}'"},
        {"technique T { pass P { CullMode = Sideways; } }", "unknown value 'Sideways'"},
        {"technique T { pass P { Texture[0] = <nothing>; } }", "unknown parameter 'nothing'"},
        {"float f; technique T { pass P { Texture[0] = <f>; } }", "'f' is not a texture"},
        {"technique T { pass P { VertexShader = compile vs_2_0 NoSuch(); } }", "entry point 'NoSuch' not found"},
        {"float4 f() : COLOR { return 1; }\ntechnique T { pass P { VertexShader = compile ps_2_0 f(); } }",
         "memory(2): error: profile 'ps_2_0' does not fit VertexShader"},
        {"sampler2D s = sampler_state { Bogus = 1; };", "unknown sampler state 'Bogus'"},
        {"sampler2D s = sampler_state { MinFilter = Linear; ", "missing '}' of sampler_state"},
        {"float f <string a = \"x\"; ", "missing '>' of annotations"},
        {"float4 v = {1, 2, 3, 4, 5};", "too many initial values for 'v'"},
        {"float f = PI;", "expected a constant value"},
        {"widget w;", "unknown type 'widget'"},
        {"float f; float f;", "'f' is declared twice"},
        {"float a[0];", "array size"},
        {"float f = \"text\";", "cannot take a string"},
        {"string s = \"unterminated;", "unterminated string"},
        {"#include \"loop.fxh\"", "nested too deeply"},
        {"#include \"missing.fxh\"", "cannot open include file 'missing.fxh'"},
        {"#include \"states.fxh\"", "states.fxh(3): error: unknown state 'Bogus'"},
    };
    for (const Case& k : akCases)
    {
        // Starts as null and must still be null after the failed call, so a caller has nothing to
        // release.
        GpuEffectCompiler* pCompiler = nullptr;
        std::string kErrors;
        // The checks in this loop are non-fatal, so one wrong message does not hide the cases
        // after it; the source is printed to tell which case failed.
        EXPECT_NE(GpuCreateEffectCompiler(k.pcSource, std::strlen(k.pcSource), nullptr, &kInclude, 0, &pCompiler,
                                          kErrors),
                  GpuErr::OK)
            << k.pcSource;
        EXPECT_EQ(pCompiler, nullptr);
        EXPECT_NE(kErrors.find(k.pcError), std::string::npos) << k.pcSource << "\n" << kErrors;
    }
}
