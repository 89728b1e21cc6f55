// Ids are node indices of the trie, so they follow from the order in which
// texts are first seen; the hash index beside the trie must never change them.
#include "library/foundation/CQSID.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct TStep
{
    const char* pszText;
    uint32_t uIdAfterFirst;  // expected id, counted from the first step's id
    uint32_t uNodesAdded;
    bool bNew;
};
}  // namespace

// Worked by hand from the trie's rules. The texts start with byte 0xFB, which
// no UTF-8 text holds, so the root's entry for it is new; the first step adds
// a segment for the rest of its text (below the root's low-nibble node for F,
// made too unless another text starts with 0xF0-0xFF).
TEST(CQSIDIndexTest, IdsFollowTheTrieNodesInCreationOrder)
{
    ASSERT_TRUE(CQSIDLookup("\xfb" "ab").IsNull());
    const uint32_t uFirstCreated = CQSID::GetCreatedCount();
    const uint32_t uBase = CQSID("\xfb" "ab").GetValue();
    ASSERT_EQ(CQSID::GetNodeCount(), uBase + 1);
    EXPECT_EQ(CQSID::GetCreatedCount(), uFirstCreated + 1);
    const TStep steps[] = {
        // Split at 'c': prefix segment "\xfb" "a", branch pair on 'b' (the
        // low node serves 'c' too), branch pair on the zero, end node.
        {"\xfb" "ac", 6, 6, true},
        // Ends where the prefix segment ends: the prefix becomes its node.
        {"\xfb" "a", 1, 0, true},
        // Goes on after the old segment "ab": a segment of its own follows.
        {"\xfb" "abxyz", 7, 1, true},
        {"\xfb" "ab", 0, 0, false},
    };
    uint32_t uNodes = uBase + 1;
    for (const TStep& s : steps) {
        const std::string name = s.pszText + 1;
        EXPECT_EQ(CQSIDLookup(s.pszText).IsNull(), s.bNew) << name;
        const uint32_t uCreated = CQSID::GetCreatedCount();
        CQSID sid(s.pszText);
        uNodes += s.uNodesAdded;
        EXPECT_EQ(sid.GetValue(), uBase + s.uIdAfterFirst) << name;
        EXPECT_EQ(CQSID::GetNodeCount(), uNodes) << name;
        EXPECT_EQ(CQSID::GetCreatedCount(), uCreated + (s.bNew ? 1u : 0u)) << name;
        EXPECT_STREQ(sid.GetTextPointer(), s.pszText);
    }
    for (const TStep& s : steps)
        EXPECT_EQ(CQSIDLookup(s.pszText).GetValue(), uBase + s.uIdAfterFirst) << s.pszText + 1;
}

// Many texts that agree on long stretches and differ in one byte or in their
// length: each must come back as its own id, found with and without create.
TEST(CQSIDIndexTest, NearlyEqualTextsEachFindTheirOwnId)
{
    std::vector<std::string> texts;
    std::string base = "sidx_";
    for (int iLen = 1; iLen <= 40; ++iLen) {
        base += static_cast<char>('a' + iLen % 26);
        texts.push_back(base);
        std::string other = base;
        other.back() = '#';
        texts.push_back(other);
    }
    std::vector<uint32_t> ids;
    for (const std::string& t : texts)
        ids.push_back(CQSID(t.c_str()).GetValue());
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_NE(ids[i], 0u) << texts[i];
        for (size_t j = 0; j < i; ++j)
            ASSERT_NE(ids[i], ids[j]) << texts[i] << " / " << texts[j];
        const uint32_t uLookups = CQSID::GetLookupCount();
        EXPECT_EQ(CQSIDLookup(texts[i].c_str()).GetValue(), ids[i]);
        EXPECT_EQ(CQSID(texts[i].c_str()).GetValue(), ids[i]);
        EXPECT_EQ(CQSID::GetLookupCount(), uLookups + 2);
        EXPECT_EQ(CQSID::FromValue(ids[i]).GetTextPointer(), texts[i]);
    }
    // A stored text's own prefix that was never interned stays absent.
    EXPECT_FALSE(CQSIDLookup("sidx_bcdefghij").IsNull());
    EXPECT_TRUE(CQSIDLookup("sidx_bcdefghi#k").IsNull());
    EXPECT_TRUE(CQSIDLookup("sidx_").IsNull());
}
