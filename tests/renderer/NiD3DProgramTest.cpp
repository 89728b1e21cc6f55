/*
 * Checks how shader programs take constants and keep their device objects. Plain programs write by
 * register into the renderer's constant cache, which tracks a dirty range for each register set;
 * compiled programs look constants up by name and set them through a constant table. Recording
 * objects log the table calls, so both the result and the exact calls can be compared. Other tests
 * cover reference counts when device objects are released, re-creation through a hook, copied
 * texts, predefined constant names and the conversion of texture transforms to matrices.
 */
#include "engine/renderer/NiD3DProgram.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/scene/NiTextureTransform.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuRecordingConstantTable.h"
#include "tests/renderer/ShaderFrameworkFixture.h"

namespace
{
using Cache = NiDX9ShaderConstantCache;
using Range = std::pair<uint32_t, uint32_t>;

// A constant entry filled in by one call. Plain programs go by its register; compiled ones go by
// its key, unless a variable name is set. The last argument is the predefined constant's ID, which
// decides whether a bone array is transposed.
struct Entry : NiD3DShaderConstantMapEntry
{
    Entry(uint32_t uiKind, uint32_t uiRegister, uint32_t uiCount, const char* pcKey = "k", uint32_t uiID = 0)
    {
        m_uiFlags = uiKind;
        m_uiShaderRegister = uiRegister;
        m_uiRegisterCount = uiCount;
        m_kKey = CQSID(pcKey);
        m_uiInternal = uiID;
    }
};

// 16 registers of distinct floats: register r holds r*4 .. r*4+3.
struct Ramp
{
    // 16 registers of 4 floats, enough for four 4x4 matrices.
    float af[64];
    Ramp()
    {
        for (int i = 0; i < 64; i++)
            af[i] = float(i);
    }
};

class NiD3DProgramTest : public ShaderFrameworkFixture
{
protected:
    void SetUp() override
    {
        ShaderFrameworkFixture::SetUp();
        // Both programs start without a creator or a shader, with just the renderer whose cache
        // they write to.
        m_spVertex = new NiD3DVertexProgram;
        m_spVertex->SetRenderer(m_spRenderer);
        m_spPixel = new NiD3DPixelProgram;
        m_spPixel->SetRenderer(m_spRenderer);
    }
    void TearDown() override
    {
        // Dropped before the base fixture takes down the renderer they were given.
        m_spVertex = nullptr;
        m_spPixel = nullptr;
        ShaderFrameworkFixture::TearDown();
    }
    RefPtr<NiD3DVertexProgram> m_spVertex;
    RefPtr<NiD3DPixelProgram> m_spPixel;
};

TEST_F(NiD3DProgramTest, EachKindLandsInItsRegistersWithItsRegisterSize)
{
    // Values other than 1 show that booleans are stored as given and not turned into 0 or 1.
    const int32_t aiBools[2] = {7, 9};
    Entry kBool(NiD3DConstantKind::BOOL, 3, 2);
    EXPECT_TRUE(m_spVertex->SetVertexConstant(&kBool, aiBools, 0));
    const int32_t* piBools = static_cast<const int32_t*>(Cache().GetValues(Cache::VERTEX_BOOL));
    // 4 bytes per boolean register.
    EXPECT_EQ(piBools[3], 7);
    EXPECT_EQ(piBools[4], 9);
    // A dirty range runs from the first changed register to one past the last: 3 plus 2 registers
    // gives (3, 5).
    EXPECT_EQ(Dirty(Cache::VERTEX_BOOL), Range(3, 5));

    const int32_t aiInts[4] = {1, 2, 3, 4};
    Entry kInt(NiD3DConstantKind::UINT, 5, 1);
    EXPECT_TRUE(m_spPixel->SetPixelConstant(&kInt, aiInts, 0));
    const int32_t* piInts = static_cast<const int32_t*>(Cache().GetValues(Cache::PIXEL_INT));
    // Integer registers hold four values each, so register 5 starts at index 20 and its last value
    // is at 23.
    EXPECT_EQ(piInts[5 * 4 + 3], 4);
    EXPECT_EQ(Dirty(Cache::PIXEL_INT), Range(5, 6));
    // The vertex set was not written. Its first bound of 16 lies above its end of 0, which marks
    // an empty range.
    EXPECT_EQ(Dirty(Cache::VERTEX_INT), Range(16, 0));

    // Null data is the entry's own; count 0 with register count 0 is one register.
    float afOwn[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    // The kind is a four-float point, so the one register written takes all of afOwn.
    Entry kFloat(NiD3DConstantKind::POINT4, 10, 0);
    kFloat.m_pvDataSource = afOwn;
    EXPECT_TRUE(m_spPixel->SetPixelConstant(&kFloat, nullptr, 0));
    EXPECT_EQ(FloatRegister(Cache::PIXEL_FLOAT, 10)[2], 2.5f);
    EXPECT_EQ(Dirty(Cache::PIXEL_FLOAT), Range(10, 11));
}

TEST_F(NiD3DProgramTest, MatrixCountsPickTheSingleOrTheElementPath)
{
    const Ramp kData;
    struct Case
    {
        uint32_t uiKind, uiCount;
        Range kDirty;
    };
    // A 4x4 with count 4 is one element; count 8 writes r..r+3 and r+4..r+7;
    // a 3x3 with count 7 writes 3 + 3 + 1 registers.
    const Case akCases[] = {{NiD3DConstantKind::MATRIX4, 4, {20, 24}},
                            {NiD3DConstantKind::MATRIX4, 8, {20, 28}},
                            {NiD3DConstantKind::MATRIX3, 7, {20, 27}}};
    for (const Case& k : akCases)
    {
        // Committing empties the dirty ranges, so each case sees only its own writes.
        Cache().Commit(State());
        // The entry says 4 registers in all three cases; the count passed to the call is what
        // decides how many are written.
        Entry kMatrix(k.uiKind, 20, 4);
        EXPECT_TRUE(m_spVertex->SetVertexConstant(&kMatrix, kData.af, k.uiCount));
        EXPECT_EQ(Dirty(Cache::VERTEX_FLOAT), k.kDirty) << k.uiCount;
        // Second float of each register. The source is read without gaps, four floats per register
        // for the 3x3 kind too: its second element starts at float 12, so register 23 holds 13
        // here. The last register of count 7 holds 25.
        for (uint32_t r = 0; r < k.uiCount; r++)
            EXPECT_EQ(FloatRegister(Cache::VERTEX_FLOAT, 20 + r)[1], float(4 * r + 1)) << r;
    }
}

TEST_F(NiD3DProgramTest, AWritePastTheCapacityIsRefusedAndLeavesTheRange)
{
    const Ramp kData;
    Entry kFirst(NiD3DConstantKind::POINT4, 2, 1);
    // Makes the range (2, 3), so that a refused write which still widened it would show.
    ASSERT_TRUE(m_spPixel->SetPixelConstant(&kFirst, kData.af, 0));
    // 32 pixel float registers: 30..33 does not fit.
    Entry kMatrix(NiD3DConstantKind::MATRIX4, 30, 4);
    // 30 plus 4 ends at 34, past the limit of 32, so the matrix is refused as a whole and
    // registers 30 and 31 are not marked.
    EXPECT_FALSE(m_spPixel->SetPixelConstant(&kMatrix, kData.af, 4));
    EXPECT_EQ(Dirty(Cache::PIXEL_FLOAT), Range(2, 3));
    // On the element path the first refused element ends it; those before stay.
    Entry kTwo(NiD3DConstantKind::MATRIX4, 24, 8);
    // The count of 12 makes three matrices, at registers 24, 28 and 32. The first two fit and the
    // third is refused, so the call answers false although 24 to 31 were written. The range is a
    // single span, so it now runs from 2 to 32 and takes in the untouched registers between.
    EXPECT_FALSE(m_spPixel->SetPixelConstant(&kTwo, kData.af, 12));
    EXPECT_EQ(Dirty(Cache::PIXEL_FLOAT), Range(2, 32));
}

TEST_F(NiD3DProgramTest, CachedArraysTakeMatricesOnlyAndSkipElementsPastTheEnd)
{
    const Ramp kData;
    Entry kVector(NiD3DConstantKind::POINT4, 0, 1);
    // A four-float vector is not a matrix kind, so the array call refuses it before any element is
    // looked at.
    EXPECT_FALSE(m_spPixel->SetPixelConstantArray(&kVector, kData.af, 2, 1, nullptr));

    // Elements 0 and 1 read source elements 2 and 0 (two registers each... of stride 4).
    const uint16_t ausIndices[2] = {2, 0};
    // 48 floats are three 4x4 matrices, so index 2 is the last valid one.
    float afSource[48];
    for (int i = 0; i < 48; i++)
        afSource[i] = float(100 + i);
    Entry kBones(NiD3DConstantKind::MATRIX4, 8, 4);
    EXPECT_TRUE(m_spVertex->SetVertexConstantArray(&kBones, afSource, 2, 4, ausIndices));
    // Source matrix 2 starts at float 32, which holds 132, and lands in registers 8 to 11. Index 0
    // then puts 100 at register 12.
    EXPECT_EQ(FloatRegister(Cache::VERTEX_FLOAT, 8)[0], 132.0f);
    EXPECT_EQ(FloatRegister(Cache::VERTEX_FLOAT, 12)[0], 100.0f);
    EXPECT_EQ(Dirty(Cache::VERTEX_FLOAT), Range(8, 16));

    // Pixel floats end at 32: element 1 (registers 32..35) is skipped.
    Cache().Commit(State());
    Entry kLate(NiD3DConstantKind::MATRIX4, 28, 4);
    // The skipped element does not make the call fail, unlike the single-constant call, which
    // answers false when an element does not fit.
    EXPECT_TRUE(m_spPixel->SetPixelConstantArray(&kLate, afSource, 2, 4, nullptr));
    EXPECT_EQ(Dirty(Cache::PIXEL_FLOAT), Range(28, 32));
}

class CompiledProgramTest : public NiD3DProgramTest
{
protected:
    void SetUp() override
    {
        NiD3DProgramTest::SetUp();
        // The table knows just these four names. It is reference counted, and the reference from
        // creation belongs to the fixture.
        m_pTable = new GpuRecordingConstantTable(Log(), {"k", "WorldView", "Bones", "Vecs"});
    }
    void TearDown() override
    {
        // Gives back the fixture's own reference. It goes before the base tear-down, because the
        // table writes to that fixture's log.
        if (m_pTable)
            m_pTable->Release();
        NiD3DProgramTest::TearDown();
    }
    GpuRecordingConstantTable* m_pTable = nullptr;
};

TEST_F(CompiledProgramTest, SingleConstantsGoByNameWithTheSetterOfTheirKind)
{
    RefPtr<NiD3DCompiledPixelProgram> spProgram = new NiD3DCompiledPixelProgram;
    const Ramp kData;
    Entry kByKey(NiD3DConstantKind::FLOAT, 0, 1, "k");
    // No table yet.
    EXPECT_FALSE(spProgram->SetPixelConstant(&kByKey, kData.af, 0));
    spProgram->SetConstantTable(m_pTable);
    // No device yet.
    EXPECT_FALSE(spProgram->SetPixelConstant(&kByKey, kData.af, 0));
    spProgram->SetRenderer(m_spRenderer);
    Log().Clear();

    struct Case
    {
        uint32_t uiKind;
        // When null, the entry's key "k" is used as the name.
        const char* pcVariable;
        bool bResult;
        const char* pcLine;
    };
    // The number at the end of each line is the first value sent, which is 0 in the ramp. Both
    // matrix kinds share one setter. A texture has no setter and "Missing" is not in the table, so
    // both answer false and log nothing.
    const Case akCases[] = {
        {NiD3DConstantKind::FLOAT, nullptr, true, "Table.SetFloat(k, 0)"},
        {NiD3DConstantKind::MATRIX4, "WorldView", true, "Table.SetMatrix(WorldView, 0)"},
        {NiD3DConstantKind::MATRIX3, "WorldView", true, "Table.SetMatrix(WorldView, 0)"},
        {NiD3DConstantKind::COLOR, nullptr, true, "Table.SetVector(k, 0)"},
        {NiD3DConstantKind::UINT, nullptr, true, "Table.SetInt(k, 0)"},
        {NiD3DConstantKind::BOOL, nullptr, true, "Table.SetBool(k, 0)"},
        {NiD3DConstantKind::TEXTURE, nullptr, false, nullptr},
        {NiD3DConstantKind::FLOAT, "Missing", false, nullptr},
    };
    for (const Case& k : akCases)
    {
        Log().Clear();
        Entry kEntry(k.uiKind, 0, 1, "k");
        kEntry.SetVariableName(k.pcVariable);
        EXPECT_EQ(spProgram->SetPixelConstant(&kEntry, kData.af, 0), k.bResult) << k.uiKind;
        const std::vector<std::string> kExpected = k.pcLine ? std::vector<std::string>{k.pcLine}
                                                            : std::vector<std::string>{};
        // Comparing the whole log also proves that no second setter was called.
        EXPECT_EQ(Log().GetLines(), kExpected);
    }
    // An error from the table has to come back as false even though the name was found.
    Log().FailCall("Table.SetFloat", GpuErr::INVALIDCALL);
    EXPECT_FALSE(spProgram->SetPixelConstant(&kByKey, kData.af, 0));
}

TEST_F(CompiledProgramTest, BoneArraysAreTransposedForVertexProgramsOnly)
{
    RefPtr<NiD3DCompiledVertexProgram> spVertex = new NiD3DCompiledVertexProgram;
    RefPtr<NiD3DCompiledPixelProgram> spPixel = new NiD3DCompiledPixelProgram;
    spVertex->SetRenderer(m_spRenderer);
    spPixel->SetRenderer(m_spRenderer);
    spVertex->SetConstantTable(m_pTable);
    spPixel->SetConstantTable(m_pTable);
    float afData[64] = {};
    // Matrix i starts with i + 1, so the first value in a logged line tells which matrix was sent.
    for (int i = 0; i < 4; i++)
        afData[16 * i] = float(i + 1);
    // Element 0 takes matrix 3 and element 1 takes matrix 1, so the logged first values are 4 and
    // 2.
    const uint16_t ausIndices[2] = {3, 1};

    struct Case
    {
        bool bVertex;
        uint32_t uiKind, uiID;
        const uint16_t* pusIndices;
        bool bResult;
        std::vector<std::string> kLines;
    };
    // Without indices the whole array goes in one call, and the number logged is its count. With
    // indices each element is set by its own handle, and the number is the matrix's first value.
    // IDs 37 and 40 are transposed for a vertex program, ID 5 is not, and a pixel program sends 37
    // and 38 as they are. For FLOAT_ARRAY the vertex program counts registers, 3 times 4 being 12,
    // while the pixel program passes the 3 elements.
    const std::vector<Case> kCases = {
        {true, NiD3DConstantKind::MATRIX4, 37, nullptr, true, {"Table.SetMatrixTransposeArray(Bones, 3)"}},
        {true, NiD3DConstantKind::MATRIX4, 40, ausIndices, true,
         {"Table.SetMatrixTranspose(Bones[0], 4)", "Table.SetMatrixTranspose(Bones[1], 2)"}},
        {true, NiD3DConstantKind::MATRIX4, 5, nullptr, true, {"Table.SetMatrixArray(Bones, 3)"}},
        {false, NiD3DConstantKind::MATRIX4, 37, nullptr, true, {"Table.SetMatrixArray(Bones, 3)"}},
        {false, NiD3DConstantKind::MATRIX4, 38, ausIndices, true,
         {"Table.SetMatrix(Bones[0], 4)", "Table.SetMatrix(Bones[1], 2)"}},
        {true, NiD3DConstantKind::FLOAT_ARRAY, 0, nullptr, true, {"Table.SetVectorArray(Bones, 12)"}},
        {false, NiD3DConstantKind::FLOAT_ARRAY, 0, nullptr, true, {"Table.SetVectorArray(Bones, 3)"}},
        {true, NiD3DConstantKind::ARRAY, 0, nullptr, true, {"Table.SetVectorArray(Bones, 0)"}},
        {false, NiD3DConstantKind::ARRAY, 0, nullptr, false, {}},
        {true, NiD3DConstantKind::POINT4, 0, nullptr, false, {}},
    };
    for (const Case& k : kCases)
    {
        Log().Clear();
        Entry kEntry(k.uiKind, 0, 4, "Bones", k.uiID);
        // Two elements with indices, to match the length of ausIndices; otherwise three of the
        // four matrices.
        const uint32_t uiCount = k.pusIndices ? 2 : 3;
        const bool bResult = k.bVertex ? spVertex->SetVertexConstantArray(&kEntry, afData, uiCount, 4, k.pusIndices)
                                       : spPixel->SetPixelConstantArray(&kEntry, afData, uiCount, 4, k.pusIndices);
        EXPECT_EQ(bResult, k.bResult) << k.uiKind << " " << k.uiID;
        EXPECT_EQ(Log().GetLines(), k.kLines) << k.uiKind << " " << k.uiID;
    }
    // An indexed array stops at the first failure.
    Log().Clear();
    Log().FailCall("Table.SetMatrixTranspose", GpuErr::INVALIDCALL);
    Entry kBones(NiD3DConstantKind::MATRIX4, 0, 4, "Bones", 37);
    EXPECT_FALSE(spVertex->SetVertexConstantArray(&kBones, afData, 2, 4, ausIndices));
    // The failing call is logged itself, so one line means that the second element was not tried.
    EXPECT_EQ(Log().GetLines().size(), 1u);
}

TEST_F(CompiledProgramTest, ReleasingDeviceObjectsDropsTheTableAndUnbindsTheShader)
{
    RefPtr<NiD3DCompiledVertexProgram> spProgram = new NiD3DCompiledVertexProgram;
    spProgram->SetRenderer(m_spRenderer);
    GpuVertexShader* pShader = nullptr;
    ASSERT_EQ(m_spRenderer->GetD3DDevice()->CreateVertexShader("x", 1, &pShader), GpuErr::OK);
    spProgram->SetVertexShader(pShader);
    // Binds the shader in the render state as well, so that the release has something to unbind.
    State().SetVertexShader(pShader);
    spProgram->SetConstantTable(m_pTable);
    RefPtr<NiD3DCompiledVertexProgram> spSharing = new NiD3DCompiledVertexProgram;
    spSharing->SetConstantTable(m_pTable);
    // One reference from the fixture and one from each of the two programs.
    EXPECT_EQ(m_pTable->GetRefCount(), 3u);

    // Only the program's own reference goes: the table stays for the others.
    spProgram->ReleaseDeviceObjects();
    EXPECT_EQ(spProgram->GetConstantTable(), nullptr);
    EXPECT_EQ(m_pTable->GetRefCount(), 2u);
    spSharing = nullptr;
    EXPECT_EQ(m_pTable->GetRefCount(), 1u);
    EXPECT_EQ(spProgram->GetVertexShader(), nullptr);
    // Were the shader left bound here, the render state would go on using it after its program had
    // let go.
    EXPECT_EQ(State().GetVertexShader(), nullptr);
    // Just the reference from CreateVertexShader is left, so neither the program nor the render
    // state holds one any more.
    EXPECT_EQ(pShader->GetRefCount(), 1u);
    pShader->Release();
    // Without a program store nothing makes it again.
    spProgram->RecreateDeviceObjects();
    EXPECT_EQ(spProgram->GetVertexShader(), nullptr);
}

TEST_F(NiD3DProgramTest, RecreatingAsksTheCreatorOnlyWhenTheShaderIsGone)
{
    // Static, because the hook is a plain function pointer: a lambda converts to one only when it
    // captures nothing, and a static can be used without a capture.
    static int s_iCalls;
    s_iCalls = 0;
    NiD3DProgram::ms_pfnRecreateProgram = [](NiD3DProgramCreator*, NiD3DProgram*) {
        s_iCalls++;
        return true;
    };
    m_spPixel->RecreateDeviceObjects();   // no creator
    // Not a real object. The address just has to differ from null, and the hook below it never
    // looks at it.
    m_spPixel->SetCreator(reinterpret_cast<NiD3DProgramCreator*>(uintptr_t(0x10)));
    m_spPixel->RecreateDeviceObjects();
    GpuPixelShader* pShader = nullptr;
    m_spRenderer->GetD3DDevice()->CreatePixelShader("p", 1, &pShader);
    m_spPixel->SetPixelShader(pShader);
    // The program keeps its own reference, so the shader lives on after this one is given back.
    pShader->Release();
    m_spPixel->RecreateDeviceObjects();
    // The hook is shared by all programs, so it is cleared to keep later tests from counting here.
    NiD3DProgram::ms_pfnRecreateProgram = nullptr;
    // Of the three calls, the first has no creator and the last still has its shader, so only the
    // middle one reaches the hook.
    EXPECT_EQ(s_iCalls, 1);
}

TEST(NiD3DProgramTexts, TextsAreCopiedAndEmptyTextsDropThem)
{
    RefPtr<NiD3DCompiledVertexProgram> spProgram = new NiD3DCompiledVertexProgram;
    char acName[] = "longer name";
    spProgram->SetName(acName);
    // Changing the source after the call shows that the program holds its own copy.
    acName[0] = 'X';
    EXPECT_STREQ(spProgram->GetName(), "longer name");
    const char* pcBuffer = spProgram->GetName();
    spProgram->SetName("short");
    // A pointer got from GetName earlier now reads the new text, so callers must not keep it
    // across SetName.
    EXPECT_EQ(spProgram->GetName(), pcBuffer);   // a long enough buffer is kept
    EXPECT_STREQ(spProgram->GetName(), "short");
    // An empty text leaves no name at all: the getter answers null and not "".
    spProgram->SetName("");
    EXPECT_EQ(spProgram->GetName(), nullptr);
    spProgram->SetEntryPoint("main");
    spProgram->SetTarget(nullptr);
    EXPECT_STREQ(spProgram->GetEntryPoint(), "main");
    EXPECT_EQ(spProgram->GetTarget(), nullptr);
    const uint8_t aucCode[3] = {1, 2, 3};
    spProgram->SetCode(3, aucCode);
    ASSERT_EQ(spProgram->GetCodeSize(), 3u);
    EXPECT_EQ(memcmp(spProgram->GetCode(), aucCode, 3), 0);
    // A size of 0 drops the kept code even though the pointer is valid.
    spProgram->SetCode(0, aucCode);
    EXPECT_EQ(spProgram->GetCode(), nullptr);
}

TEST(NiD3DPredefinedConstants, NamesSplitOnlyOnOneTrailingDigit)
{
    struct Case
    {
        const char* pcName;
        bool bFound;
        uint32_t uiID, uiIndex;
    };
    // Case is ignored, and some constants have two names: "invproj" and "InvProjection" both give
    // 2. "World_2" splits into ID 5 and index 2, but "lightposws_10" has two digits and "World_"
    // has none, so neither is found. "Invalid" is found with ID 0, so the ID alone cannot tell a
    // miss.
    const Case akCases[] = {
        {"lightposws_10", false, 0, 99},    {"LightPosWS_3", true, 73, 3}, {"InvProjection", true, 2, 99},
        {"invproj", true, 2, 99},           {"LIGHTPOSWS", true, 73, 99},  {"sin_time", true, 87, 99},
        {"time_sin_cos_tan", true, 90, 99}, {"FogColor", true, 91, 99},    {"Diffuse", true, 77, 99},
        {"TexTransformGlow", true, 57, 99}, {"InvTexTransformShaderTranspose", true, 72, 99},
        {"World_2", true, 5, 2},            {"World_", false, 0, 99},      {"Worl", false, 0, 99},
        {"Invalid", true, 0, 99},           {"SkinBoneMatrix4", true, 40, 99},
    };
    for (const Case& k : akCases)
    {
        // 99 must survive when the name has no index or is not found. The ID is compared only
        // after a hit, so its value after a miss is left open.
        uint32_t uiID = 1234, uiIndex = 99;
        EXPECT_EQ(NiD3DShaderConstantMap::FindPredefinedConstant(k.pcName, uiID, uiIndex), k.bFound) << k.pcName;
        if (k.bFound)
        {
            EXPECT_EQ(uiID, k.uiID) << k.pcName;
        }
        EXPECT_EQ(uiIndex, k.uiIndex) << k.pcName;
    }
}

TEST(NiD3DPredefinedConstants, TextureTransformMapsCoordinatesAsItsFirstTwoRows)
{
    GpuMatrix kMatrix;
    // No transform gives the identity, whatever the two flags say.
    NiD3DShaderConstantMap::TextureTransformToMatrix(nullptr, true, true, kMatrix);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(kMatrix.m[r][c], r == c ? 1.0f : 0.0f);

    // Scale 2 in u, 4 in v, then move by (0.25, 0.5): (u, v) -> (2u + 0.25, 4v + 0.5).
    TextureTransform kTransform;
    kTransform.SetScale(Point2(2.0f, 4.0f));
    kTransform.SetTranslate(Point2(0.25f, 0.5f));
    kTransform.UpdateMatrix();
    // The source keeps its translation in column 2 and multiplies a column vector. The result is
    // used with a row vector, so its translation sits in row 3, as the sums below read it.
    const Matrix3& kSource = kTransform.GetMatrix();
    NiD3DShaderConstantMap::TextureTransformToMatrix(&kTransform, false, false, kMatrix);
    // By the mapping above, (0.3, 0.7) becomes (0.85, 3.3).
    const float fU = 0.3f, fV = 0.7f;
    const float fMappedU = fU * kMatrix.m[0][0] + fV * kMatrix.m[1][0] + kMatrix.m[3][0];
    const float fMappedV = fU * kMatrix.m[0][1] + fV * kMatrix.m[1][1] + kMatrix.m[3][1];
    EXPECT_FLOAT_EQ(fMappedU, kSource.GetEntry(0, 0) * fU + kSource.GetEntry(0, 1) * fV + kSource.GetEntry(0, 2));
    EXPECT_FLOAT_EQ(fMappedV, kSource.GetEntry(1, 0) * fU + kSource.GetEntry(1, 1) * fV + kSource.GetEntry(1, 2));
    // These two stay 0, so the result is not a full 4x4 identity outside the mapped part, unlike
    // the matrix made without a transform.
    EXPECT_EQ(kMatrix.m[2][2], 0.0f);
    EXPECT_EQ(kMatrix.m[3][3], 0.0f);

    // The inverse maps the result back; transposing swaps the translation into column 3.
    GpuMatrix kInverse;
    NiD3DShaderConstantMap::TextureTransformToMatrix(&kTransform, true, true, kInverse);
    // Because of the transpose, rows and columns change places against the sums above: the u
    // result now reads row 0, with its translation in column 3.
    const float fBackU = fMappedU * kInverse.m[0][0] + fMappedV * kInverse.m[0][1] + kInverse.m[0][3];
    const float fBackV = fMappedU * kInverse.m[1][0] + fMappedV * kInverse.m[1][1] + kInverse.m[1][3];
    // The inverse goes through float rounding, so the match is near and not exact.
    EXPECT_NEAR(fBackU, fU, 1e-6);
    EXPECT_NEAR(fBackV, fV, 1e-6);
    EXPECT_EQ(kInverse.m[3][0], 0.0f);

    // Changed after its last update (as a decal moves its square): the
    // matrix maps as the transform now stands, here (u, v) -> (u + 0.5, v + 0.25).
    TextureTransform kMoved;
    kMoved.SetTranslate(Point2(0.5f, 0.25f));
    // UpdateMatrix was not called after the move, so the conversion has to bring the matrix up to
    // date itself. A stale one would give (0.3, 0.7) back instead of (0.8, 0.95).
    NiD3DShaderConstantMap::TextureTransformToMatrix(&kMoved, false, false, kMatrix);
    EXPECT_FLOAT_EQ(fU * kMatrix.m[0][0] + fV * kMatrix.m[1][0] + kMatrix.m[3][0], fU + 0.5f);
    EXPECT_FLOAT_EQ(fU * kMatrix.m[0][1] + fV * kMatrix.m[1][1] + kMatrix.m[3][1], fV + 0.25f);
}
}
