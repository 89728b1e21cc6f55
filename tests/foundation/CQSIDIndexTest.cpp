// Ids are node indices of the trie, so they follow from the order in which
// texts are first seen; the hash index beside the trie must never change them.
#include "library/foundation/CQSID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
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

namespace
{
// The trie's rules one byte at a time on strings, to predict the node every
// addition makes: model nodes are numbered in creation order like the table's.
class CTrieModel
{
public:
    // Model nodes 0 and 1 stand for the root and its low-nibble node for the
    // texts' first byte.
    CTrieModel() : m_nodes(2)
    {
        m_nodes[0].iKind = HIGH;
        m_nodes[1].iKind = LOW;
        m_nodes[0].aiChild[0] = -1;  // the root's other entries are not modelled
    }

    // The model node of T and whether it was added.
    int Intern(const std::string& t, bool* pbNew)
    {
        const size_t n = t.size();
        int iCur = 1;  // the walk starts below the root, at the first byte's low nibble
        int iLinkNode = 0, iLinkEntry = 0;  // the link to iCur: a child entry, or -1 for a segment's next
        size_t i = 0;
        *pbNew = false;
        for (;;)
        {
            TNode& node = m_nodes[iCur];
            if (node.iKind == LOW || node.iKind == HIGH)
            {
                const uint8_t c = i < n ? static_cast<uint8_t>(t[i]) : 0;
                int iLow = iCur;
                if (node.iKind == HIGH)
                {
                    iLow = node.aiChild[c >> 4];
                    if (iLow == 0)
                    {
                        iLow = Add(LOW);
                        m_nodes[iCur].aiChild[c >> 4] = iLow;
                    }
                }
                int& iEntry = m_nodes[iLow].aiChild[c & 15];
                if (iEntry != 0 && c == 0)
                    return iEntry;
                if (iEntry != 0)
                {
                    iLinkNode = iLow;
                    iLinkEntry = c & 15;
                    iCur = iEntry;
                    ++i;
                    continue;
                }
                *pbNew = true;
                int iEnd;
                if (c == 0)
                    iEnd = Add(END);
                else if (i + 1 == n)
                {
                    const int iBranch = Add(HIGH), iZeroLow = Add(LOW);
                    iEnd = Add(END);
                    m_nodes[iBranch].aiChild[0] = iZeroLow;
                    m_nodes[iZeroLow].aiChild[0] = iEnd;
                    m_nodes[iLow].aiChild[c & 15] = iBranch;
                    m_nodes[iEnd].text = t;
                    return iEnd;
                }
                else
                {
                    iEnd = Add(SEGMENT);
                    m_nodes[iEnd].uStart = i + 1;
                    m_nodes[iEnd].uLength = n;
                }
                m_nodes[iLow].aiChild[c & 15] = iEnd;
                m_nodes[iEnd].text = t;
                return iEnd;
            }
            if (node.iKind == END)
                return iCur;
            // A segment: bytes uStart .. uLength of its text.
            size_t q = node.uStart;
            while (q < node.uLength && q < n && t[q] == node.text[q])
                ++q;
            if (q == node.uLength)
            {
                if (n == q)
                {
                    if (node.text.size() != q)
                    {
                        node.text = t;
                        *pbNew = true;
                    }
                    return iCur;
                }
                if (node.iNext != 0)
                {
                    iLinkNode = iCur;
                    iLinkEntry = -1;
                    iCur = node.iNext;
                    i = q;
                    continue;
                }
                const int iRest = Add(SEGMENT);
                m_nodes[iRest].uStart = q;
                m_nodes[iRest].uLength = n;
                m_nodes[iRest].text = t;
                m_nodes[iCur].iNext = iRest;
                *pbNew = true;
                return iRest;
            }
            const bool bPrefix = q > node.uStart;
            const int iPrefix = bPrefix ? Add(SEGMENT) : 0;
            const int iBranch = Add(HIGH), iLow = Add(LOW);
            TNode& old = m_nodes[iCur];
            const uint8_t b = static_cast<uint8_t>(old.text[q]);
            if (bPrefix)
            {
                m_nodes[iPrefix].text = old.text;  // longer than q: ends no text yet
                m_nodes[iPrefix].uStart = old.uStart;
                m_nodes[iPrefix].uLength = q;
                m_nodes[iPrefix].iNext = iBranch;
            }
            m_nodes[iBranch].aiChild[b >> 4] = iLow;
            m_nodes[iLow].aiChild[b & 15] = iCur;
            m_nodes[iCur].uStart = q + 1;
            int& iLink = iLinkEntry < 0 ? m_nodes[iLinkNode].iNext : m_nodes[iLinkNode].aiChild[iLinkEntry];
            iLink = bPrefix ? iPrefix : iBranch;
            if (bPrefix && q == n)
            {
                m_nodes[iPrefix].text = t;
                *pbNew = true;
                return iPrefix;
            }
            iCur = iBranch;
            i = q;
        }
    }

    size_t Count() const { return m_nodes.size(); }

private:
    enum { HIGH, LOW, SEGMENT, END };
    struct TNode
    {
        int iKind = HIGH;
        int aiChild[16] = {};
        std::string text;  // segments and end nodes: the text they copy
        size_t uStart = 0, uLength = 0;
        int iNext = 0;
    };

    int Add(int iKind)
    {
        m_nodes.emplace_back();
        m_nodes.back().iKind = iKind;
        return static_cast<int>(m_nodes.size()) - 1;
    }

    std::vector<TNode> m_nodes;
};
}  // namespace

// Small groups of texts, each group under two bytes of its own so that its
// first text leaves one long segment: a text that parts from it at one
// position and one that ends there, for every position of texts up to 32
// bytes (every fourth past 12), in a random order. Each gets the node the
// model predicts, counted from the nodes the first text made.
TEST(CQSIDIndexTest, IdsMatchAModelOfTheTrie)
{
    // 0xFD begins no text elsewhere, so its subtree below the root is empty.
    const std::string stem = "abcdefghijklmnopqrstuvwxyz012345";
    std::vector<std::string> texts;
    int iGroup = 0;
    for (size_t uLen = 1; uLen <= stem.size(); ++uLen)
    {
        for (size_t q = 0; q < uLen; q += uLen <= 12 ? 1 : 4, ++iGroup)
        {
            const std::string group = std::string("\xfd") + static_cast<char>('!' + iGroup / 90) +
                                      static_cast<char>('!' + iGroup % 90);
            std::string other = stem.substr(0, uLen);
            other[q] = static_cast<char>(q % 2 ? '!' + q % 7 : 0x80 + q);
            texts.push_back(group + stem.substr(0, uLen));
            texts.push_back(group + other);
            texts.push_back(group + stem.substr(0, q));
        }
    }
    std::mt19937 rng(17);
    std::shuffle(texts.begin(), texts.end(), rng);
    texts.insert(texts.begin(), "\xfd");

    CTrieModel model;
    bool bNew = false;
    const uint32_t uBefore = CQSID::GetNodeCount();
    ASSERT_TRUE(CQSIDLookup(texts[0].c_str()).IsNull());
    const uint32_t uFirst = CQSID(texts[0].c_str()).GetValue();
    const int iFirst = model.Intern(texts[0], &bNew);
    // The root's low node for 0xF0-0xFF may be new to the table too: then the
    // first addition takes one node more.
    const uint32_t uMade = CQSID::GetNodeCount() - uBefore;
    ASSERT_TRUE(uMade == model.Count() - 2 || uMade == model.Count() - 1) << uMade;
    const uint32_t uBase = CQSID::GetNodeCount() - static_cast<uint32_t>(model.Count());
    ASSERT_EQ(uFirst, uBase + static_cast<uint32_t>(iFirst));
    for (const std::string& t : texts)
    {
        const int iNode = model.Intern(t, &bNew);
        const uint32_t uCreated = CQSID::GetCreatedCount();
        const CQSID sid(t.c_str());
        ASSERT_EQ(sid.GetValue(), uBase + static_cast<uint32_t>(iNode)) << t.substr(1);
        ASSERT_EQ(CQSID::GetNodeCount(), uBase + model.Count()) << t.substr(1);
        EXPECT_EQ(CQSID::GetCreatedCount(), uCreated + (bNew ? 1u : 0u)) << t.substr(1);
        EXPECT_EQ(sid.GetTextPointer(), t);
    }
    for (const std::string& t : texts)
        EXPECT_EQ(CQSIDLookup(t.c_str()).GetValue(), uBase + static_cast<uint32_t>(model.Intern(t, &bNew)));
}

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

// Sixteen thousand short texts that take about one node each: the index
// doubles up to its largest size on the way, and every text is still found
// under its own id after the last doubling. In a child process, so the other
// tests keep their table.
TEST(CQSIDIndexDeathTest, EveryTextIsFoundAfterTheIndexGrowsToItsLargestSize)
{
    EXPECT_EXIT(
        {
            std::vector<std::string> texts;
            for (int y = 1; y <= 64; ++y)
                for (int x = 1; x <= 255; ++x)
                    texts.push_back(std::string("\xfe") + static_cast<char>(0x40 + y) + static_cast<char>(x) + "q");
            std::vector<uint32_t> ids;
            for (const std::string& t : texts)
                ids.push_back(CQSID(t.c_str()).GetValue());
            bool bOk = CQSID::GetCreatedCount() > 16384;
            std::set<uint32_t> distinct;
            for (size_t i = 0; i < texts.size(); ++i)
            {
                bOk = bOk && ids[i] != 0 && CQSIDLookup(texts[i].c_str()).GetValue() == ids[i] &&
                      CQSID(texts[i].c_str()).GetValue() == ids[i] &&
                      CQSID::FromValue(ids[i]).GetTextPointer() == texts[i];
                distinct.insert(ids[i]);
            }
            bOk = bOk && distinct.size() == texts.size();
            std::fprintf(stderr, "created %u\n", static_cast<unsigned>(CQSID::GetCreatedCount()));
            std::exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "created");
}
