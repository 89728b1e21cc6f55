#include "library/foundation/CQSID.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "library/foundation/CQFormat.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQSIDBinding.h"
#include "library/foundation/CQString.h"
#include "platform/os/OSMemory.h"

namespace
{
// The table lives in zero-initialised storage, so ids made by other files'
// static initializers never meet an unconstructed table. Node 0 is built on
// first use.
//
// Nodes, text space and the hash index beside the trie fill one 2 MB page
// where the system gives huge pages: one fault instead of one per 4 KB page
// as texts arrive, and one TLB entry for every walk.
constexpr size_t TABLE_PAGE = size_t(1) << 21;
constexpr uint32_t HASH_SLOTS = 2 * SID_MAX_NODES;

struct alignas(TABLE_PAGE) TSIDTable
{
    TSIDNode aNodes[SID_MAX_NODES];
    char acTextSpace[SID_TEXT_SPACE];
    uint64_t auHashSlots[HASH_SLOTS];
    uint64_t auHashMoving[HASH_SLOTS / 4];  // the entries while the index doubles
};
static_assert(sizeof(TSIDTable) == TABLE_PAGE, "the id table fills one huge page");

TSIDTable s_Table;
constexpr TSIDNode (&s_aNodes)[SID_MAX_NODES] = s_Table.aNodes;
constexpr char (&s_acTextSpace)[SID_TEXT_SPACE] = s_Table.acTextSpace;
// Ids are made and looked up on more than one thread (data texts are read
// while the loader thread runs): Intern runs under the table lock, and the
// node count that readers test ids against is published atomically.
std::mutex s_TableLock;
std::atomic<uint32_t> s_uNodeCount;
uint32_t s_uTextUsed;
uint32_t s_uCreated;
uint32_t s_uLookups;
std::atomic<uint32_t> s_uCompares;
bool s_bLoggedFull;
bool s_bLoggedLong;

// Hash index over the stored texts, beside the trie, so that finding a known
// text takes one probe instead of a walk. The trie alone decides ids and
// order; the index only ever maps a stored text to the node the trie gave it.
// A slot holds the node (bits 0-15), the text's offset (16-32) and length
// (33-40), and the top 23 bits of the text's hash; 0 is an empty slot. A
// text's home slot is the top bits of its hash, so every slot also holds its
// home for any size of the index. The index uses a prefix of the slots that
// doubles as texts arrive, at most three quarters full: a small index leaves
// the cache to the trie and the texts. Twice as many slots as nodes hold the
// largest index.
constexpr uint64_t HASH_KEY_MASK = ~((uint64_t(1) << 33) - 1);
constexpr uint32_t HASH_FIRST_SLOTS = 1024;
constexpr uint32_t HASH_FIRST_SHIFT = 54;  // 64 - log2(HASH_FIRST_SLOTS)
static_assert(SID_TEXT_SPACE <= (1u << 17) && SID_MAX_LENGTH <= 255, "a slot holds the offset and the length");
static_assert(HASH_SLOTS <= (1u << 23) && (uint64_t(1) << (64 - HASH_FIRST_SHIFT)) == HASH_FIRST_SLOTS,
              "the hash bits kept in a slot hold its home");
constexpr uint64_t (&s_auHashSlots)[HASH_SLOTS] = s_Table.auHashSlots;
uint32_t s_uHashMask;   // slots in use - 1
uint32_t s_uHashShift;  // 64 - log2(slots in use)
uint32_t s_uIndexed;    // texts in the index

uint64_t Load64(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void Store64(uint8_t* p, uint64_t w)
{
    std::memcpy(p, &w, 8);
}

void Store32(uint8_t* p, uint32_t w)
{
    std::memcpy(p, &w, 4);
}

// Both halves of the 128-bit product folded together.
uint64_t MulFold(uint64_t a, uint64_t b)
{
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// Any fixed mix of the bytes: it places slots only, so it never changes an id.
// One wide multiply for each 16 bytes and one at the end keep the chain short.
uint64_t TextHash(const uint8_t* p, uint32_t n)
{
    constexpr uint64_t K0 = 0xA0761D6478BD642Full;
    constexpr uint64_t K1 = 0xE7037ED1A0B428DBull;
    uint64_t h = K0 ^ n;
    uint64_t a, b;
    if (n > 16)
    {
        const uint8_t* q = p;
        for (uint32_t m = n; m > 16; q += 16, m -= 16)
            h = MulFold(Load64(q) ^ K1, Load64(q + 8) ^ h);
        a = Load64(p + n - 16);
        b = Load64(p + n - 8);
    }
    else if (n >= 8)
    {
        a = Load64(p);
        b = Load64(p + n - 8);
    }
    else if (n >= 4)
    {
        a = Load32(p);
        b = Load32(p + n - 4);
    }
    else
    {
        a = uint64_t(p[0]) << 16 | uint64_t(p[n / 2]) << 8 | p[n - 1];
        b = 0;
    }
    return MulFold(a ^ K1 ^ n, b ^ h);
}

uint64_t HashKey(uint64_t uHash, uint32_t n)
{
    return (uHash & ~((uint64_t(1) << 41) - 1)) | uint64_t(n) << 33;
}

// Whether the n bytes (1..255) at a and b are equal: whole words, the last
// one overlapping the one before; nothing past either end is read.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    if (n >= 8)
    {
        uint64_t uDiff = Load64(a + n - 8) ^ Load64(b + n - 8);
        for (uint32_t q = 0; q + 8 < n; q += 8)
            uDiff |= Load64(a + q) ^ Load64(b + q);
        return uDiff == 0;
    }
    if (n >= 4)
        return ((Load32(a) ^ Load32(b)) | (Load32(a + n - 4) ^ Load32(b + n - 4))) == 0;
    return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

// Copies n bytes (1..255) between separate places in whole words, the last
// one overlapping the one before, as SameBytes reads them: a short copy
// costs a few moves where the library's copy pays its start-up.
void CopyBytes(uint8_t* d, const uint8_t* s, uint32_t n)
{
    if (n >= 8)
    {
        for (uint32_t q = 0; q + 8 < n; q += 8)
            Store64(d + q, Load64(s + q));
        Store64(d + n - 8, Load64(s + n - 8));
        return;
    }
    if (n >= 4)
    {
        const uint32_t uHead = Load32(s), uTail = Load32(s + n - 4);
        Store32(d, uHead);
        Store32(d + n - 4, uTail);
        return;
    }
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
}

// Node of the text, or 0 with *pEmpty the empty slot that ended the probe:
// the slot the text takes if it is added before the index changes.
uint16_t IndexFind(const uint8_t* t, uint32_t n, uint64_t uHash, uint32_t* pEmpty)
{
    const uint64_t uKey = HashKey(uHash, n);
    const uint32_t uMask = s_uHashMask;
    const uint8_t* pSpace = reinterpret_cast<const uint8_t*>(s_acTextSpace);
    for (uint32_t i = static_cast<uint32_t>(uHash >> s_uHashShift);; i = (i + 1) & uMask)
    {
        const uint64_t uSlot = s_auHashSlots[i];
        if (uSlot == 0)
        {
            *pEmpty = i;
            return 0;
        }
        if ((uSlot & HASH_KEY_MASK) == uKey && SameBytes(pSpace + ((uSlot >> 16) & 0x1FFFF), t, n))
            return static_cast<uint16_t>(uSlot);
    }
}

void IndexPut(uint64_t uSlot)
{
    uint32_t i = static_cast<uint32_t>(uSlot >> s_uHashShift);
    while (s_auHashSlots[i] != 0)
        i = (i + 1) & s_uHashMask;
    s_auHashSlots[i] = uSlot;
}

// Keeps the index at most three quarters full once one more text is added:
// doubles it, placing the entries again from the homes their slots hold, and
// says so. The entries wait in the moving area meanwhile, so the last
// doubling comes when half the slots but one are full (gathering writes one
// place past the entries).
bool IndexReserveOne()
{
    constexpr uint32_t MOVING = HASH_SLOTS / 4;
    const uint32_t uSlots = s_uHashMask + 1;
    const uint32_t uLimit = uSlots / 4 * 3 < MOVING - 1 ? uSlots / 4 * 3 : MOVING - 1;
    if (s_uIndexed + 1 <= uLimit || uSlots >= HASH_SLOTS)
        return false;
    // Gathered without a branch per slot: every slot is written to the next
    // place, which only a full one keeps.
    uint64_t* pMoving = s_Table.auHashMoving;
    uint32_t uEntries = 0;
    for (uint32_t i = 0; i < uSlots; ++i)
    {
        const uint64_t uSlot = s_auHashSlots[i];
        pMoving[uEntries] = uSlot;
        uEntries += uSlot != 0 ? 1 : 0;
    }
    std::memset(s_auHashSlots, 0, sizeof(uint64_t) * 2 * uSlots);
    s_uHashMask = 2 * uSlots - 1;
    --s_uHashShift;
    for (uint32_t k = 0; k < uEntries; ++k)
        IndexPut(pMoving[k]);
    return true;
}

// Enters the text in slot uEmpty, the empty slot where its probe ended.
void IndexAdd(uint16_t uNode, uint32_t n, uint64_t uHash, uint32_t uEmpty)
{
    s_auHashSlots[uEmpty] = HashKey(uHash, n) | uint64_t(s_aNodes[uNode].m_Text.m_uOffset) << 16 | uNode;
    ++s_uIndexed;
}

void EnsureTable()
{
    if (s_uNodeCount != 0)
        return;
    OSAdviseHugePages(&s_Table, sizeof(s_Table));
    std::memset(&s_aNodes[0], 0, sizeof(TSIDNode) * SID_FIRST_NODE);
    s_aNodes[0].m_uKind = SIDNODE_HIGH;
    s_aNodes[0].m_auChild[0] = 1;
    s_aNodes[1].m_uKind = SIDNODE_LOW;
    s_aNodes[1].m_auChild[0] = 2;
    s_aNodes[2].m_uKind = SIDNODE_END;
    s_acTextSpace[0] = 0;
    s_uTextUsed = 1;
    s_uNodeCount = SID_FIRST_NODE;
    s_uHashMask = HASH_FIRST_SLOTS - 1;
    s_uHashShift = HASH_FIRST_SHIFT;
}

bool EndsText(const TSIDNode& node)
{
    if (node.m_uKind == SIDNODE_END)
        return true;
    // A segment left by a split still points into a longer stored text.
    return node.m_uKind == SIDNODE_SEGMENT &&
           s_acTextSpace[node.m_Text.m_uOffset + node.m_Text.m_uLength] == 0;
}

// Nodes past the count are still zero: the table starts zeroed and nodes are
// never given back.
uint16_t NewNode(uint8_t uKind)
{
    uint16_t uIndex = static_cast<uint16_t>(s_uNodeCount++);
    s_aNodes[uIndex].m_uKind = uKind;
    return uIndex;
}

// Gives the node its own zero-terminated copy of the text.
void StoreText(uint16_t uNode, const uint8_t* pText, uint32_t uLength)
{
    TSIDText& text = s_aNodes[uNode].m_Text;
    text.m_uOffset = s_uTextUsed;
    text.m_uLength = static_cast<uint8_t>(uLength);
    text.m_uChecksum = CQSID::TextChecksum(pText, uLength);
    CopyBytes(reinterpret_cast<uint8_t*>(s_acTextSpace + s_uTextUsed), pText, uLength);
    s_acTextSpace[s_uTextUsed + uLength] = 0;
    s_uTextUsed += uLength + 1;
}

// Most nodes one addition takes: a prefix segment, a branch pair on the
// stored byte, a low-nibble node for the new byte and a branch pair on the
// terminating zero with its end node.
constexpr uint32_t MAX_ADDED_NODES = 7;

// Nodes an addition below a branch pair on byte c at position i needs, beyond
// the low-nibble node.
uint32_t RestNodes(uint8_t c, uint32_t i, uint32_t n)
{
    if (c == 0)
        return 1;
    return i + 1 == n ? 3 : 1;
}

// Adds byte c at position i of T below the kind-0 node uBranch, whose entry for
// c is missing, and the rest of T. Returns T's node.
uint16_t AddBranchEntry(uint16_t uBranch, uint8_t c, uint32_t i, const uint8_t* t, uint32_t n)
{
    uint16_t uLow = s_aNodes[uBranch].m_auChild[c >> 4];
    if (uLow == 0)
    {
        uLow = NewNode(SIDNODE_LOW);
        s_aNodes[uBranch].m_auChild[c >> 4] = uLow;
    }
    uint16_t uEnd;
    uint16_t uEntry;
    if (c == 0)
    {
        uEnd = uEntry = NewNode(SIDNODE_END);
    }
    else if (i + 1 == n)
    {
        uEntry = NewNode(SIDNODE_HIGH);
        uint16_t uZeroLow = NewNode(SIDNODE_LOW);
        uEnd = NewNode(SIDNODE_END);
        s_aNodes[uEntry].m_auChild[0] = uZeroLow;
        s_aNodes[uZeroLow].m_auChild[0] = uEnd;
    }
    else
    {
        uEnd = uEntry = NewNode(SIDNODE_SEGMENT);
        s_aNodes[uEnd].m_Text.m_uStart = static_cast<uint8_t>(i + 1);
    }
    s_aNodes[uLow].m_auChild[c & 15] = uEntry;
    StoreText(uEnd, t, n);
    return uEnd;
}

// First position from q on, below uEnd, where a and b differ, or uEnd; a and
// b agree before q, so whole words that start before q find the same
// position. Nothing at or past uEnd is read.
uint32_t FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t q, uint32_t uEnd)
{
    if (q >= uEnd)
        return q;
    if constexpr (std::endian::native == std::endian::little)
    {
        if (uEnd >= 8)
        {
            // Words from q, the last one ending at uEnd.
            for (; q + 8 < uEnd; q += 8)
            {
                const uint64_t x = Load64(a + q) ^ Load64(b + q);
                if (x != 0)
                    return q + static_cast<uint32_t>(std::countr_zero(x) >> 3);
            }
            const uint64_t x = Load64(a + uEnd - 8) ^ Load64(b + uEnd - 8);
            return x ? uEnd - 8 + static_cast<uint32_t>(std::countr_zero(x) >> 3) : uEnd;
        }
        if (uEnd >= 4)
        {
            // The first four bytes and the four that end at uEnd, overlapping
            // bytes being equal, make the uEnd bytes of one word.
            const uint32_t uShift = 8 * (uEnd - 4);
            const uint64_t x = (Load32(a) | uint64_t(Load32(a + uEnd - 4)) << uShift) ^
                               (Load32(b) | uint64_t(Load32(b + uEnd - 4)) << uShift);
            return x ? static_cast<uint32_t>(std::countr_zero(x) >> 3) : uEnd;
        }
    }
    while (q < uEnd && a[q] == b[q])
        ++q;
    return q;
}

// Walks the trie for T (n bytes, 1..255, no zero byte). Returns T's node, or 0
// when T is absent; then *pNeed holds the nodes its addition takes. With
// bCreate the caller has checked that the table holds them and the text.
uint16_t Walk(const uint8_t* t, uint32_t n, bool bCreate, uint32_t* pNeed)
{
    uint16_t uCur = 0;
    uint16_t* pLink = nullptr;  // the entry that leads to uCur
    uint32_t i = 0;
    for (;;)
    {
        TSIDNode& node = s_aNodes[uCur];
        if (node.m_uKind == SIDNODE_HIGH)
        {
            uint8_t c = i < n ? t[i] : 0;
            uint16_t uLow = node.m_auChild[c >> 4];
            uint16_t uNext = uLow ? s_aNodes[uLow].m_auChild[c & 15] : 0;
            if (uNext)
            {
                if (c == 0)
                    return uNext;
                pLink = &s_aNodes[uLow].m_auChild[c & 15];
                uCur = uNext;
                ++i;
                continue;
            }
            if (!bCreate)
            {
                *pNeed = (uLow ? 0 : 1) + RestNodes(c, i, n);
                return 0;
            }
            return AddBranchEntry(uCur, c, i, t, n);
        }

        // A segment: positions m_uStart .. m_uLength of its stored text.
        TSIDText& seg = node.m_Text;
        const uint8_t* st = reinterpret_cast<const uint8_t*>(s_acTextSpace + seg.m_uOffset);
        uint32_t q = FirstDifference(t, st, seg.m_uStart, seg.m_uLength < n ? seg.m_uLength : n);
        if (q == seg.m_uLength)
        {
            if (n == q)
            {
                if (EndsText(node))
                    return uCur;
                *pNeed = 0;
                if (!bCreate)
                    return 0;
                StoreText(uCur, t, n);
                return uCur;
            }
            if (seg.m_uNext)
            {
                pLink = &seg.m_uNext;
                uCur = seg.m_uNext;
                i = q;
                continue;
            }
            *pNeed = 1;
            if (!bCreate)
                return 0;
            uint16_t uRest = NewNode(SIDNODE_SEGMENT);
            s_aNodes[uRest].m_Text.m_uStart = static_cast<uint8_t>(q);
            StoreText(uRest, t, n);
            s_aNodes[uCur].m_Text.m_uNext = uRest;
            return uRest;
        }

        // Difference (or end of T) at q: split without moving the old node, so
        // its index, and every id that names it, stays valid.
        uint8_t b = st[q];
        uint8_t c = q < n ? t[q] : 0;
        bool bPrefix = q > seg.m_uStart;
        if (!bCreate)
        {
            uint32_t uNeed = (bPrefix ? 1 : 0) + 2;
            if (!(bPrefix && q == n))
                uNeed += ((c >> 4) != (b >> 4) ? 1 : 0) + RestNodes(c, q, n);
            *pNeed = uNeed;
            return 0;
        }
        uint16_t uPrefix = bPrefix ? NewNode(SIDNODE_SEGMENT) : 0;
        uint16_t uBranch = NewNode(SIDNODE_HIGH);
        uint16_t uLow = NewNode(SIDNODE_LOW);
        TSIDText& old = s_aNodes[uCur].m_Text;
        if (uPrefix)
        {
            TSIDText& pre = s_aNodes[uPrefix].m_Text;
            pre.m_uOffset = old.m_uOffset;
            pre.m_uLength = static_cast<uint8_t>(q);
            pre.m_uStart = old.m_uStart;
            pre.m_uNext = uBranch;
        }
        s_aNodes[uBranch].m_auChild[b >> 4] = uLow;
        s_aNodes[uLow].m_auChild[b & 15] = uCur;
        old.m_uStart = static_cast<uint8_t>(q + 1);
        *pLink = uPrefix ? uPrefix : uBranch;
        if (uPrefix && q == n)
        {
            StoreText(uPrefix, t, n);
            return uPrefix;
        }
        return AddBranchEntry(uBranch, c, q, t, n);
    }
}

// Node of the text, or 0 (absent and not created, or it cannot be added).
uint16_t Intern(const char* pText, size_t uLength, bool bCreate)
{
    if (uLength == 0)
        return 0;
    std::lock_guard<std::mutex> lock(s_TableLock);
    EnsureTable();
    ++s_uLookups;
    if (uLength > SID_MAX_LENGTH)
    {
        // The length field is 8 bits; such a text is refused, never cut.
        if (bCreate && !s_bLoggedLong)
        {
            s_bLoggedLong = true;
            LogPrintf("WARN", "CQSID: text of %d bytes is longer than %d, no id made: '%.40s...'\n",
                      static_cast<int>(uLength > 0x7FFFFFFF ? 0x7FFFFFFF : uLength),
                      static_cast<int>(SID_MAX_LENGTH), pText);
        }
        return 0;
    }
    const uint8_t* t = reinterpret_cast<const uint8_t*>(pText);
    uint32_t n = static_cast<uint32_t>(uLength);
    const uint64_t uHash = TextHash(t, n);
    uint32_t uEmpty = 0;
    uint16_t uNode = IndexFind(t, n, uHash, &uEmpty);
    if (uNode || !bCreate)
        return uNode;
    // Only a table close to its node limit needs the exact count of a walk.
    uint32_t uNeed = MAX_ADDED_NODES;
    if (s_uNodeCount + MAX_ADDED_NODES > SID_MAX_NODES)
        Walk(t, n, false, &uNeed);
    if (s_uNodeCount + uNeed > SID_MAX_NODES || s_uTextUsed + n + 1 > SID_TEXT_SPACE)
    {
        if (!s_bLoggedFull)
        {
            s_bLoggedFull = true;
            // The text is a range of a longer text, not terminated.
            LogPrintf("WARN", "CQSID: id table full (nodes %d/%d, text space %d/%d), no id made for '%.*s'\n",
                      static_cast<int>(s_uNodeCount), static_cast<int>(SID_MAX_NODES),
                      static_cast<int>(s_uTextUsed), static_cast<int>(SID_TEXT_SPACE), static_cast<int>(n), pText);
        }
        return 0;
    }
    if (IndexReserveOne())
        IndexFind(t, n, uHash, &uEmpty);  // the text's empty slot moved with the doubling
    uNode = Walk(t, n, true, &uNeed);
    IndexAdd(uNode, n, uHash, uEmpty);
    ++s_uCreated;
    return uNode;
}

// Length of [pBegin, pEnd) up to its first zero byte: stored texts are
// zero-terminated, so a zero inside a range ends the text.
size_t RangeLength(const char* pBegin, const char* pEnd)
{
    if (!pBegin)
        return 0;
    if (!pEnd)
        return std::strlen(pBegin);
    if (pEnd <= pBegin)
        return 0;
    const void* pZero = std::memchr(pBegin, 0, static_cast<size_t>(pEnd - pBegin));
    return static_cast<size_t>((pZero ? static_cast<const char*>(pZero) : pEnd) - pBegin);
}

// Decimal number from an optional sign and digits, saturated to 32 bits as the
// runtime library's atol (whose long is 32 bits there) does. bSkipSpace skips
// leading white space as atol does; pEnd bounds the text when given.
int32_t ParseDecimal(const char* p, const char* pEnd, bool bSkipSpace)
{
    auto more = [&]() { return pEnd ? p < pEnd : *p != 0; };
    if (bSkipSpace)
        while (more() && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;
    bool bNegative = false;
    if (more() && (*p == '+' || *p == '-'))
        bNegative = *p++ == '-';
    int64_t iValue = 0;
    while (more() && *p >= '0' && *p <= '9')
    {
        if (iValue <= 0x80000000LL)
            iValue = iValue * 10 + (*p - '0');
        ++p;
    }
    if (bNegative)
        return iValue >= 0x80000000LL ? INT32_MIN : static_cast<int32_t>(-iValue);
    return iValue > INT32_MAX ? INT32_MAX : static_cast<int32_t>(iValue);
}

uint32_t NumericId(int32_t iNumber)
{
    return SID_NUMERIC | (static_cast<uint32_t>(iNumber) & 0x7FFFFFFFu);
}

// Owns an id's property list in the exit list; clears the node's pointer when
// it destroys the list, so the node never points at a freed list.
class CQSIDPropertyOwner : public CQObject
{
public:
    explicit CQSIDPropertyOwner(uint16_t uNode) : m_uNode(uNode) {}
    ~CQSIDPropertyOwner() override
    {
        CQObject*& pList = s_aNodes[m_uNode].m_Text.m_pProperties;
        CQObject* pDoomed = pList;
        pList = nullptr;
        delete pDoomed;
    }

private:
    uint16_t m_uNode;
};
}  // namespace

CQSID::CQSID(const char* pszText, bool bCreate) : m_uId(0)
{
    if (!pszText || !pszText[0])
        return;
    if (pszText[0] == '#')
        ParseNumeric(bCreate, nullptr, this, pszText);
    else
        m_uId = Intern(pszText, std::strlen(pszText), bCreate);
}

CQSID CQSID::FromValue(uint32_t uId)
{
    CQSID sid;
    sid.m_uId = uId;
    return sid;
}

CQSID CQSID::FromNumber(int32_t iNumber)
{
    return FromValue(NumericId(iNumber));
}

uint16_t CQSID::InternRange(const char* pBegin, const char* pEnd, bool bCreate)
{
    return Intern(pBegin, RangeLength(pBegin, pEnd), bCreate);
}

void CQSID::ParseNumeric(bool bCreate, const char* pEnd, CQSID* pOut, const char* pszText)
{
    if (!pOut)
        return;
    pOut->m_uId = 0;
    if (!pszText || (pEnd && pEnd <= pszText))
        return;
    if ((!pEnd || pEnd - pszText >= 2) && pszText[1] == '#')
    {
        pOut->m_uId = InternRange(pszText + 1, pEnd, bCreate);
        return;
    }
    pOut->m_uId = NumericId(pEnd ? ParseDecimal(pszText + 1, pEnd, false)
                                 : ParseDecimal(pszText + 1, nullptr, true));
}

CQSIDLookup* CQSIDLookup::FromRange(bool bCreate, const char* pEnd, CQSIDLookup* pOut, const char* pszText)
{
    if (!pOut)
        return nullptr;
    if (pszText && (!pEnd || pEnd > pszText) && pszText[0] == '#')
        ParseNumeric(bCreate, pEnd, pOut, pszText);
    else
        pOut->m_uId = InternRange(pszText, pEnd, bCreate);
    return pOut;
}

TSIDNode* CQSID::GetNode() const
{
    if (m_uId == 0 || (m_uId & SID_NUMERIC))
        return nullptr;
    uint32_t uIndex = m_uId & 0xFFFF;
    if (uIndex < SID_FIRST_NODE || uIndex >= s_uNodeCount)
        return nullptr;
    TSIDNode* pNode = &s_aNodes[uIndex];
    return EndsText(*pNode) ? pNode : nullptr;
}

const char* CQSID::GetTextPointer() const
{
    TSIDNode* pNode = GetNode();
    return pNode ? s_acTextSpace + pNode->m_Text.m_uOffset : "";
}

CQString CQSID::GetText() const
{
    CQString text;
    if (m_uId & SID_NUMERIC)
        text.Format("#%d", GetNumber());
    else if (GetNode())
        text.Assign(GetTextPointer());
    return text;
}

char* CQSID::ToString(char* pszBuffer, size_t uBufferSize) const
{
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    if (m_uId == 0)
        FormatText(pszBuffer, uBufferSize, "NULL");
    else if (m_uId & SID_NUMERIC)
        FormatText(pszBuffer, uBufferSize, "#%d", GetNumber());
    else
        FormatText(pszBuffer, uBufferSize, "%s", GetTextPointer());
    return pszBuffer;
}

CQObject* CQSID::GetPropertiesObject(bool bCreate) const
{
    TSIDNode* pNode = GetNode();
    if (!pNode)
        return nullptr;
    CQObject*& pList = pNode->m_Text.m_pProperties;
    if (pList || !bCreate)
        return pList;
    CQObject* pNew = CreateObjectByName("CQVarList");
    if (!pNew)
        return nullptr;
    CQSIDPropertyOwner* pOwner = new CQSIDPropertyOwner(static_cast<uint16_t>(pNode - s_aNodes));
    if (!pOwner)
    {
        delete pNew;
        return nullptr;
    }
    // The id holds one reference, so holders' AddRef/Release pairs never
    // destroy the list under the node.
    pNew->AddRef();
    pList = pNew;
    RegisterExitObject(pOwner);
    return pList;
}

uint32_t CQSID::TextChecksum(const void* pText, size_t uLength)
{
    const uint8_t* p = static_cast<const uint8_t*>(pText);
    uint32_t uSum = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        if (uLength >= 4)
        {
            // Two words per load; the 1-3 bytes past the last whole word come
            // from the word that ends the text, shifted down: their 16-bit
            // word in the low half, a third byte above it.
            size_t i = 0;
            for (; i + 8 <= uLength; i += 8)
            {
                const uint64_t w = Load64(p + i);
                uSum += static_cast<uint32_t>(w) + static_cast<uint32_t>(w >> 32);
            }
            if (i + 4 <= uLength)
                uSum += Load32(p + i);
            const uint64_t uTail = uint64_t(Load32(p + uLength - 4)) >> (8 * (4 - (uLength & 3)));
            return uSum + static_cast<uint32_t>((uTail & 0xFFFF) + (uTail >> 16));
        }
    }
    size_t i = 0;
    for (; i + 4 <= uLength; i += 4)
    {
        if constexpr (std::endian::native == std::endian::little)
        {
            uint32_t uWord;
            std::memcpy(&uWord, p + i, 4);
            uSum += uWord;
        }
        else
        {
            uSum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
        }
    }
    size_t uRest = uLength - i;
    if (uRest >= 2)
    {
        uSum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8;
        i += 2;
        uRest -= 2;
    }
    if (uRest == 1)
        uSum += p[i];
    return uSum;
}

int CQSID::Compare(const CQSID& a, const CQSID& b)
{
    if (a.m_uId == b.m_uId)
        return 0;
    auto key = [](const CQSID& sid) -> uint32_t {
        if (sid.m_uId & SID_NUMERIC)
            return sid.m_uId;
        TSIDNode* pNode = sid.GetNode();
        return pNode ? pNode->m_Text.m_uChecksum : 0;
    };
    uint32_t uKeyA = key(a);
    uint32_t uKeyB = key(b);
    if (uKeyA != uKeyB)
        return uKeyA < uKeyB ? -1 : 1;
    ++s_uCompares;
    bool bNumA = a.IsNumeric();
    bool bNumB = b.IsNumeric();
    if (bNumA != bNumB)
        return bNumA ? -1 : 1;
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a.GetTextPointer());
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b.GetTextPointer());
    while (*pa && *pa == *pb)
    {
        ++pa;
        ++pb;
    }
    if (*pa == *pb)
        return 0;
    return *pa < *pb ? -1 : 1;
}

namespace
{
TSIDBindingHook s_pfnSidBindingHook = nullptr;
}

void SetSIDBindingHook(TSIDBindingHook pfnHook)
{
    s_pfnSidBindingHook = pfnHook;
}

TSIDBindingHook GetSIDBindingHook()
{
    return s_pfnSidBindingHook;
}

void NotifySIDBindingChanged(const CQSID& sid)
{
    if (s_pfnSidBindingHook && !sid.IsNull())
        s_pfnSidBindingHook(sid);
}

void CQSID::EnumNodes(EnumCallback pfnCallback, void* pUser)
{
    if (!pfnCallback)
        return;
    EnsureTable();
    // Every node sits on the stack at most once.
    uint16_t* pStack = static_cast<uint16_t*>(QAlloc(sizeof(uint16_t) * s_uNodeCount));
    if (!pStack)
        return;
    uint32_t uTop = 0;
    pStack[uTop++] = 0;
    while (uTop > 0)
    {
        uint16_t uNode = pStack[--uTop];
        const TSIDNode& node = s_aNodes[uNode];
        if (node.m_uKind == SIDNODE_HIGH || node.m_uKind == SIDNODE_LOW)
        {
            for (int k = 15; k >= 0; --k)
                if (node.m_auChild[k])
                    pStack[uTop++] = node.m_auChild[k];
            continue;
        }
        if (EndsText(node) &&
            !pfnCallback(uNode, s_acTextSpace + node.m_Text.m_uOffset, pUser))
            break;
        if (node.m_uKind == SIDNODE_SEGMENT && node.m_Text.m_uNext)
            pStack[uTop++] = node.m_Text.m_uNext;
    }
    QFree(pStack);
}

namespace
{
struct TTopUses
{
    uint16_t auNode[10];
    uint32_t auCount[10];
    int nCount;
};

bool CollectTopUses(uint16_t uNode, const char*, void* pUser)
{
    TTopUses& top = *static_cast<TTopUses*>(pUser);
    uint32_t uUses = s_aNodes[uNode].m_Text.m_uUseCount;
    if (uUses == 0)
        return true;
    // After every entry whose count is greater or equal.
    int iPos = 0;
    while (iPos < top.nCount && top.auCount[iPos] >= uUses)
        ++iPos;
    if (iPos >= 10)
        return true;
    int iLast = top.nCount < 10 ? top.nCount : 9;
    for (int k = iLast; k > iPos; --k)
    {
        top.auNode[k] = top.auNode[k - 1];
        top.auCount[k] = top.auCount[k - 1];
    }
    top.auNode[iPos] = uNode;
    top.auCount[iPos] = uUses;
    if (top.nCount < 10)
        ++top.nCount;
    return true;
}
}  // namespace

void CQSID::PrintStatistics()
{
    EnsureTable();
    DebugPrintf("CQSID: count %d, lookups %d, string compares:%d, sequence space: %d/%d, %d%%, "
                "tree nodes: %d/%d, mem used: %d/%d, %d%%\n",
                static_cast<int>(s_uCreated), static_cast<int>(s_uLookups), static_cast<int>(s_uCompares),
                static_cast<int>(s_uTextUsed), static_cast<int>(SID_TEXT_SPACE),
                static_cast<int>(s_uTextUsed * 100 / SID_TEXT_SPACE), static_cast<int>(s_uNodeCount),
                static_cast<int>(SID_MAX_NODES), static_cast<int>(s_uNodeCount * 36),
                static_cast<int>(SID_MAX_NODES * 36), static_cast<int>(s_uNodeCount * 100 / SID_MAX_NODES));
    TTopUses top = {};
    EnumNodes(CollectTopUses, &top);
    if (top.nCount == 0)
        return;
    DebugPrintf("Top 10 CQSIDs:\n");
    for (int k = 0; k < top.nCount; ++k)
        DebugPrintf("  '%s': %d\n", s_acTextSpace + s_aNodes[top.auNode[k]].m_Text.m_uOffset,
                    static_cast<int>(top.auCount[k]));
}

uint32_t CQSID::GetNodeCount()
{
    EnsureTable();
    return s_uNodeCount;
}

uint32_t CQSID::GetTextSpaceUsed()
{
    EnsureTable();
    return s_uTextUsed;
}

uint32_t CQSID::GetCreatedCount() { return s_uCreated; }
uint32_t CQSID::GetLookupCount() { return s_uLookups; }
uint32_t CQSID::GetCompareCount() { return s_uCompares; }

QCLASS_REGISTER(CQSID, CQObject)
QCLASS_REGISTER(CQSIDLookup, CQSID)
