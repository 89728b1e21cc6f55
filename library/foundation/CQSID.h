#pragma once
// String identifiers: every distinct text is stored once in a process-wide
// trie; an id is the index of the node that ends its text. Ids are
// process-local and never written to files; Compare orders them by contents.
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQString;
class CQVarList;

enum : uint8_t
{
    SIDNODE_HIGH = 0,       // branch on the high nibble of a byte
    SIDNODE_LOW = 1,        // branch on the low nibble
    SIDNODE_SEGMENT = 2,    // bytes shared by every text through the node
    SIDNODE_END = 3,        // text ending after a branch on its terminating zero
};

enum : uint32_t
{
    SID_MAX_NODES = 32768,
    SID_TEXT_SPACE = 131072,
    SID_MAX_LENGTH = 255,
    SID_NUMERIC = 0x80000000u,  // bit of numeric ids; the low 31 bits hold the number
    SID_FIRST_NODE = 3,         // nodes 0-2: root, its zero entry, the empty text
};

// Fields of a node that ends a text (or a segment that may end one).
struct TSIDText
{
    uint8_t m_uLength;       // length of the stored text
    uint8_t m_uStart;        // segments: position in the stored text where the segment starts
    uint16_t m_uNext;        // segments: node after the segment, 0 = none
    uint32_t m_uOffset;      // stored text in the text space
    uint32_t m_uClassIndex;  // class registered under the text, 0 = none
    uint32_t m_uChecksum;
    uint32_t m_uUseCount;    // raised by property objects for each variable they create
    CQObject* m_pProperties; // the id's CQVarList, null until asked for
};

struct TSIDNode
{
    uint8_t m_uKind;
    union
    {
        uint16_t m_auChild[16];  // kinds 0 and 1
        TSIDText m_Text;         // kinds 2 and 3
    };
};

class CQSID : public CQObject
{
    QCLASS_DECLARE(CQSID)

public:
    CQSID() : m_uId(0) {}
    // Null or empty text: the null id. "##x" interns "#x"; "#12" is the
    // numeric id 12. Other texts are looked up, and added when bCreate is set.
    CQSID(const char* pszText, bool bCreate = true);
    CQSID(const CQSID& other) : CQObject(), m_uId(other.m_uId) {}
    CQSID& operator=(const CQSID& other)
    {
        m_uId = other.m_uId;
        return *this;
    }

    static CQSID FromValue(uint32_t uId);
    static CQSID FromNumber(int32_t iNumber);

    void Assign(const CQSID& other) { m_uId = other.m_uId; }
    bool operator==(const CQSID& other) const { return m_uId == other.m_uId; }
    bool operator!=(const CQSID& other) const { return m_uId != other.m_uId; }

    uint32_t GetValue() const { return m_uId; }
    bool IsNull() const { return m_uId == 0; }
    bool IsNumeric() const { return (m_uId & SID_NUMERIC) != 0; }
    // The signed 31-bit number of a numeric id.
    int32_t GetNumber() const { return static_cast<int32_t>(m_uId << 1) >> 1; }

    // "#" and the number, a copy of the text, or an empty string for the null id.
    CQString GetText() const;
    // The stored text itself ("" for null and numeric ids).
    const char* GetTextPointer() const;
    // "NULL", "#%d" or the text.
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;

    // Null for the null id and numeric ids.
    TSIDNode* GetNode() const;
    // The id's property list; created on first request when bCreate is set
    // (then destroyed with the exit objects). Null for null and numeric ids.
    template <class T = CQVarList>
    T* GetProperties(bool bCreate) const
    {
        return static_cast<T*>(GetPropertiesObject(bCreate));
    }
    CQObject* GetPropertiesObject(bool bCreate) const;

    // Node index of the text [pBegin, pEnd) (zero-terminated when pEnd is
    // null); 0 for a null, empty or reversed range, or when the text is absent
    // and bCreate is not set, or cannot be added.
    static uint16_t InternRange(const char* pBegin, const char* pEnd, bool bCreate);
    // pszText points at '#'. "##..." interns the text from the second '#';
    // otherwise a numeric id from an optional sign and decimal digits.
    static void ParseNumeric(bool bCreate, const char* pEnd, CQSID* pOut, const char* pszText);

    // -1, 0 or 1: by checksum (0 for the null id, the raw value for numeric
    // ids), then by bytes; numeric ids first on equal keys.
    static int Compare(const CQSID& a, const CQSID& b);
    // 32-bit wrapping sum of little-endian words, then a 16-bit word, then a byte.
    static uint32_t TextChecksum(const void* pText, size_t uLength);

    using EnumCallback = bool (*)(uint16_t uNode, const char* pszText, void* pUser);
    // Every stored text in ascending byte order, until the callback returns false.
    static void EnumNodes(EnumCallback pfnCallback, void* pUser);
    static void PrintStatistics();

    // Table figures.
    static uint32_t GetNodeCount();
    static uint32_t GetTextSpaceUsed();
    static uint32_t GetCreatedCount();
    static uint32_t GetLookupCount();
    static uint32_t GetCompareCount();

protected:
    uint32_t m_uId;
};

// An id made for a lookup: never adds a text to the trie.
class CQSIDLookup : public CQSID
{
    QCLASS_DECLARE(CQSIDLookup)

public:
    CQSIDLookup() = default;
    CQSIDLookup(const char* pszText) : CQSID(pszText, false) {}
    CQSIDLookup(const CQSID& other) : CQSID(other) {}

    // An id for [pszText, pEnd) with the '#' forms of ParseNumeric; returns pOut.
    static CQSIDLookup* FromRange(bool bCreate, const char* pEnd, CQSIDLookup* pOut, const char* pszText);
};
