/*
 * Checks the stored byte form of a compiled shader: its text, constant block layout, samplers and
 * vertex attributes. One sample blob is written to bytes and read back, and the other tests damage
 * either the structure before writing or the bytes before reading. Writer and reader are each
 * expected to refuse bad input on their own. Byte positions are worked out by hand from the
 * sample, so changing a name or the text in it moves them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/GpuShaderBlob.h"

namespace
{
// Both constants must fit the 96-byte block: the flag takes bytes 84 to 87, inside the last
// 16-byte row. The tests that break one field rely on everything else here being valid.
GpuShaderBlob SampleBlob()
{
    GpuShaderBlob kBlob;
    kBlob.uiStage = GpuShaderBlob::STAGE_VERTEX;
    kBlob.kGlsl = "#version 330\nvoid main() {}\n";
    kBlob.kBlockName = "QVertexConstants";
    kBlob.uiBlockSize = 96;
    GpuShaderConstant kMatrix;
    kMatrix.kName = "mWVP";
    kMatrix.uiRegisterCount = 4;
    kMatrix.uiRows = 4;
    kMatrix.uiColumns = 4;
    kMatrix.uiClass = GpuShaderConstant::CLASS_MATRIX_COLUMNS;
    GpuShaderConstant kFlag;
    kFlag.kName = "bFog";
    kFlag.uiSet = GpuShaderConstant::SET_BOOL;
    kFlag.uiType = GpuShaderConstant::TYPE_BOOL;
    kFlag.uiRegister = 2;
    kFlag.uiRegisterCount = 1;
    kFlag.uiBytesPerRegister = 4;
    kFlag.uiOffset = 84;
    kBlob.kConstants = {kMatrix, kFlag};
    kBlob.kSamplers = {{"sBase", 3, GpuShaderSampler::KIND_CUBE}};
    kBlob.kAttributes = {{"POSITION", 0, 0}, {"TEXCOORD", 1, 2}};
    return kBlob;
}

std::vector<uint8_t> Stored(const GpuShaderBlob& kBlob)
{
    std::vector<uint8_t> kBytes;
    // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value.
    // After a failure the caller goes on with whatever bytes were written.
    EXPECT_TRUE(GpuShaderBlobWrite(kBlob, kBytes));
    return kBytes;
}

TEST(GpuShaderBlob, StoredFormReadsBack)
{
    const std::vector<uint8_t> kBytes = Stored(SampleBlob());
    // Hand-counted: header 20, text 4 + 28, block name 1 + 16, size 4,
    // constants 4 + (17 + 5) + (17 + 5), samplers 4 + 4 + 5, attributes
    // 4 + 3 + 8 + 3 + 8.
    EXPECT_EQ(kBytes.size(), 20u + 32 + 17 + 4 + 46 + 13 + 26);
    EXPECT_EQ(std::memcmp(kBytes.data(), "QSHB", 4), 0);
    GpuShaderBlob kRead;
    ASSERT_TRUE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
    EXPECT_EQ(kRead.kGlsl, SampleBlob().kGlsl);
    EXPECT_EQ(kRead.kBlockName, "QVertexConstants");
    EXPECT_EQ(kRead.uiBlockSize, 96u);
    ASSERT_EQ(kRead.kConstants.size(), 2u);
    const GpuShaderConstant* pFlag = kRead.FindConstant("bFog");
    // Stops the test on a null result, since the lines below read through the pointer.
    ASSERT_TRUE(pFlag);
    EXPECT_EQ(pFlag->uiSet, GpuShaderConstant::SET_BOOL);
    EXPECT_EQ(pFlag->uiRegister, 2u);
    EXPECT_EQ(pFlag->uiOffset, 84u);
    EXPECT_EQ(kRead.FindConstant("mWVP")->uiRegisterCount, 4u);
    EXPECT_EQ(kRead.FindConstant("none"), nullptr);
    ASSERT_EQ(kRead.kSamplers.size(), 1u);
    EXPECT_EQ(kRead.kSamplers[0].uiKind, GpuShaderSampler::KIND_CUBE);
    ASSERT_EQ(kRead.kAttributes.size(), 2u);
    EXPECT_EQ(kRead.kAttributes[1].kSemantic, "TEXCOORD");
    EXPECT_EQ(kRead.kAttributes[1].uiLocation, 2u);
    // Writing the read blob again must give the same bytes, which also covers the stored fields
    // not compared one by one above.
    EXPECT_EQ(Stored(kRead), kBytes);
}

TEST(GpuShaderBlob, EveryTruncationAndExtensionIsRefused)
{
    std::vector<uint8_t> kBytes = Stored(SampleBlob());
    // Tries each shorter length, from 0 to 157 of the 158 bytes. From 52 bytes on the text itself
    // is complete, yet a failed read must still leave the result without it.
    for (size_t u = 0; u < kBytes.size(); ++u)
    {
        GpuShaderBlob kRead;
        EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), u, kRead)) << u;
        EXPECT_TRUE(kRead.kGlsl.empty());
    }
    // One spare byte at the end is refused too: the reader must use up its input exactly.
    kBytes.push_back(0);
    GpuShaderBlob kRead;
    EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
}

TEST(GpuShaderBlob, FieldsOutsideTheirBoundsAreRefused)
{
    struct Case
    {
        const char* pcWhat;
        // Lambdas without captures convert to this plain function pointer. Each one breaks a field
        // of a fresh sample, so no row inherits the fault of another.
        void (*pfnBreak)(GpuShaderBlob&);
    };
    // Some of the sums: a matrix of four 16-byte registers at offset 48 ends at 112, past 96; 16
    // bytes for the flag at 84 end at 100; register 0xFFFE plus 4 passes 0xFFFF; 4 registers
    // cannot be split into 3 elements.
    const Case akCases[] = {
        {"constant past the block", [](GpuShaderBlob& k) { k.kConstants[0].uiOffset = 48; }},
        {"register count 0", [](GpuShaderBlob& k) { k.kConstants[0].uiRegisterCount = 0; }},
        {"bytes past a block row", [](GpuShaderBlob& k) { k.kConstants[1].uiBytesPerRegister = 16; }},
        {"registers past the set", [](GpuShaderBlob& k) { k.kConstants[0].uiRegister = 0xFFFE; }},
        {"unknown register set", [](GpuShaderBlob& k) { k.kConstants[1].uiSet = 3; }},
        {"registers not whole elements", [](GpuShaderBlob& k) { k.kConstants[0].uiElements = 3; }},
        {"unknown stage", [](GpuShaderBlob& k) { k.uiStage = 3; }},
        {"unknown sampler kind", [](GpuShaderBlob& k) { k.kSamplers[0].uiKind = 7; }},
        {"block too large", [](GpuShaderBlob& k) { k.uiBlockSize = GpuShaderBlob::MAX_BLOCK + 16; }},
    };
    for (const Case& k : akCases)
    {
        GpuShaderBlob kBlob = SampleBlob();
        k.pfnBreak(kBlob);
        std::vector<uint8_t> kBytes;
        EXPECT_FALSE(GpuShaderBlobWrite(kBlob, kBytes)) << k.pcWhat;
    }
    // The same faults written by hand are refused by the reader: the offset
    // of the matrix (after its name, set, type, register, count, component,
    // bytes, rows, columns and elements) is moved past the block.
    std::vector<uint8_t> kBytes = Stored(SampleBlob());
    // Header 20, text 32, block name 17, block size 4, constant count 4, the name mWVP with its
    // length byte 5, then 12 bytes of fields: the offset starts at byte 94.
    const size_t uMatrixOffset = GpuShaderBlob::HEADER + 32 + 17 + 4 + 4 + 5 + 12;
    kBytes[uMatrixOffset] = 48;
    GpuShaderBlob kRead;
    EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
}

TEST(GpuShaderBlob, HeaderAndCountsAreChecked)
{
    const std::vector<uint8_t> kGood = Stored(SampleBlob());
    GpuShaderBlob kRead;
    // Each check starts again from the good bytes, so that only one fault is present at a time.
    std::vector<uint8_t> kBytes = kGood;
    kBytes[4] = uint8_t(GpuShaderBlob::VERSION + 1); // another layer version
    EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
    kBytes = kGood;
    kBytes[0] = 'X';
    EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
    EXPECT_FALSE(GpuShaderBlobIsBlob(kBytes.data(), kBytes.size()));
    EXPECT_TRUE(GpuShaderBlobIsBlob(kGood.data(), kGood.size()));
    // A text length far past the input.
    kBytes = kGood;
    // The text length is the four bytes right after the header; this changes the last of them.
    kBytes[GpuShaderBlob::HEADER + 3] = 0x7F;
    EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
    // A constant count far past the input.
    kBytes = kGood;
    // Header, text, block name and block size end at byte 73, where the four-byte constant count
    // begins; this changes its third byte.
    kBytes[GpuShaderBlob::HEADER + 32 + 17 + 4 + 2] = 0x10;
    EXPECT_FALSE(GpuShaderBlobRead(kBytes.data(), kBytes.size(), kRead));
    // A null pointer is refused even when the size claims there are bytes to read.
    EXPECT_FALSE(GpuShaderBlobRead(nullptr, 10, kRead));
}
} // namespace
