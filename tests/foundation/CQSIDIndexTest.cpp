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

// Equal-length texts whose index hashes agree in every bit the index keeps
// (tools/sid_hash_collisions.py): each one's slot holds the other's key, so
// only the bytes tell them apart, at every length the compare treats alike.
TEST(CQSIDIndexTest, TextsWithTheSameIndexKeyAreToldApartByTheirBytes)
{
    struct TPair
    {
        const char* pszA;
        const char* pszB;
    };
    const TPair pairs[] = {
    {"\x08\xd6\xfa", "\x30\x01\x01"},
    {"\x48\x01\x08\x3d\x62", "\x48\x01\x0c\x59\x62"},
    {"\x01\x50\x41\x61\x62\x63\x64", "\x05\x01\x81\x61\x62\x63\x64"},
    {"\x48\x01\x5f\x02\x62\xba\x64\x65\x66\x67\x68\x69\x6a\x6b", "\x48\x01\x5f\x11\x62\x6b\x64\x65\x66\x67\x68\x69\x6a\x6b"},
    {"\x48\x71\x5f\x61\x62\x63\x64\x65\x66\x01\x68\x04\x6a\x07", "\x48\x71\x5f\x61\x62\x63\x64\x65\x66\x01\x68\x0d\x6a\x6b"},
    {"\x48\x71\x01\x61\x0a\x63\xa5\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x6f\x70\x71\x72", "\x48\x71\x01\x61\x0f\x63\xfa\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x6f\x70\x71\x72"},
    {"\x48\x71\x5f\x61\x62\x63\x64\x65\x01\x67\x07\x69\x4d\x6b\x6c\x6d\x6e\x6f\x70\x71\x72", "\x48\x71\x5f\x61\x62\x63\x64\x65\x01\x67\x13\x69\x0b\x6b\x6c\x6d\x6e\x6f\x70\x71\x72"},
    {"\x48\x71\x5f\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x01\x70\x06\x72\xe9\x74\x75\x76\x77\x78\x79\x7a\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39", "\x48\x71\x5f\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x01\x70\x18\x72\xe0\x74\x75\x76\x77\x78\x79\x7a\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39"},
    };
    for (const TPair& pair : pairs) {
        const std::string a = pair.pszA, b = pair.pszB;
        ASSERT_EQ(a.size(), b.size());
        ASSERT_TRUE(CQSIDLookup(pair.pszA).IsNull()) << a.size();
        const CQSID sidA(pair.pszA);
        ASSERT_FALSE(sidA.IsNull()) << a.size();
        // b is absent though its key is held.
        EXPECT_TRUE(CQSIDLookup(pair.pszB).IsNull()) << a.size();
        const uint32_t uCreated = CQSID::GetCreatedCount();
        const CQSID sidB(pair.pszB);
        ASSERT_FALSE(sidB.IsNull()) << a.size();
        EXPECT_EQ(CQSID::GetCreatedCount(), uCreated + 1);
        EXPECT_NE(sidA, sidB) << a.size();
        EXPECT_EQ(CQSIDLookup(pair.pszA), sidA) << a.size();
        EXPECT_EQ(CQSIDLookup(pair.pszB), sidB) << a.size();
        EXPECT_EQ(CQSID(pair.pszA), sidA) << a.size();
        EXPECT_EQ(sidA.GetTextPointer(), a);
        EXPECT_EQ(sidB.GetTextPointer(), b);
    }
}
