#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/scene/NiSceneStream.h"
#include "tests/scene/NiSceneWriter.h"

namespace
{
constexpr uint32_t V10_4_0_1 = NiStreamVersion(10, 4, 0, 1);

std::vector<TestRecord> TwoNodes()
{
    std::vector<TestRecord> k(2);
    k[0].m_kName = "root";
    k[0].m_kValues = {1, 2, 3, 4, 5, 6, 7, 8};
    k[0].m_kChildren = {1};
    k[1].m_pcClass = "TestLeaf";
    k[1].m_fValue = 0.5f;
    return k;
}

std::vector<uint8_t> FileWithGroups(const std::vector<uint32_t>& kSizes)
{
    NiSceneWriter kWriter(V10_4_0_1);
    NiSceneWriter::Options kOptions;
    kOptions.m_kGroupSizes = kSizes;
    kWriter.Scene(TwoNodes(), {0}, kOptions);
    return kWriter.GetBytes();
}

// Bytes that follow the group table of a file with two groups.
size_t BytesAfterGroupTable()
{
    const uint8_t aucMark[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0x5A, 0x5A, 0x5A, 0x5A};
    const std::vector<uint8_t> kFile = FileWithGroups({0xA5A5A5A5u, 0x5A5A5A5Au});
    auto it = std::search(kFile.begin(), kFile.end(), aucMark, aucMark + 8);
    EXPECT_NE(it, kFile.end());
    return static_cast<size_t>(kFile.end() - (it + 8));
}

class ReviewSceneStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterTestSceneClasses();
        m_uiLiveBefore = LiveObjectCount;
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
        UnregisterTestSceneClasses();
    }

    uint32_t m_uiLiveBefore = 0;
};
} // namespace

// Each group alone fits the file, but their blocks are allocated up front: a
// table of groups that each claim the whole rest of the file would make a
// small file allocate its size many times over.
TEST_F(ReviewSceneStreamTest, GroupsTogetherLargerThanTheRestOfTheFileAreRefused)
{
    const uint32_t uiRest = static_cast<uint32_t>(BytesAfterGroupTable());
    ASSERT_GT(uiRest, 8u);

    const struct
    {
        const char* pcWhat;
        std::vector<uint32_t> kSizes;
        bool bLoads;
    } akCases[] = {
        {"two groups that share the rest exactly", {uiRest / 2, uiRest - uiRest / 2}, true},
        {"one group of the whole rest", {uiRest}, true},
        {"two groups of the whole rest each", {uiRest, uiRest}, false},
        {"three groups one byte too many", {uiRest / 3, uiRest / 3, uiRest - 2 * (uiRest / 3) + 1}, false},
    };
    for (const auto& kCase : akCases)
    {
        SCOPED_TRACE(kCase.pcWhat);
        const std::vector<uint8_t> kFile = FileWithGroups(kCase.kSizes);
        NiSceneStream kStream;
        EXPECT_EQ(kStream.LoadFromMemory(kFile.data(), kFile.size()), kCase.bLoads);
        if (kCase.bLoads)
            EXPECT_EQ(kStream.GetTopObjectCount(), 1u);
        else
            EXPECT_EQ(kStream.GetErrorCode(), static_cast<uint32_t>(NiSceneStream::ERROR_BAD_DATA));
    }
}

// Both tables grew by one entry per record read, copying the whole table each
// time: a file of a few megabytes kept the loader busy for minutes.
TEST_F(ReviewSceneStreamTest, LongGroupAndTopObjectTablesLoad)
{
    const uint32_t uiCount = 150000;
    NiSceneWriter kWriter(V10_4_0_1);
    NiSceneWriter::Options kOptions;
    kOptions.m_kGroupSizes.assign(uiCount, 0);
    kWriter.Scene(TwoNodes(), std::vector<int32_t>(uiCount, -1), kOptions);
    const std::vector<uint8_t>& kFile = kWriter.GetBytes();

    // Growing the tables one entry at a time made this load take minutes.
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
    EXPECT_EQ(kStream.GetTopObjectCount(), uiCount);
}
