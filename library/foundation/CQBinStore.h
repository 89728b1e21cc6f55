#pragma once
// CQBinStore: writes the named values of a property object, recursively, into
// a compact binary file with a string table, and reads such a file back into
// a property object. The store is itself a tree, so a file can be read into a
// store as well.
//
// File: magic "BST0" (0x42535430, bytes 30 54 53 42), the record stream of
// the top level, the string-index width byte (1, 2 or 4), the table entries
// (index, text, zero byte) and the u32 offset of the width byte counted from
// the byte after the magic. All integers little-endian.
//
// A record: u32 class-name index, u32 name index, then the payload: a nested
// stream for a child object, a u32 text index for `str` and `sid` values,
// else a u32 byte count and the value's raw bytes. A level ends at a zero
// byte, so the writer never gives an index whose low byte is zero.
#include <cstdint>
#include <map>

#include "library/foundation/CQVarTree.h"

class CQFile;

enum : uint32_t
{
    QBINSTORE_MAGIC = 0x42535430u,
    // Nesting levels below the top level a file or a source may have.
    QBINSTORE_MAX_DEPTH = 64,
    // Buffer growth step.
    QBINSTORE_BLOCK = 1024,
};

class CQBinStore : public CQVarTree
{
    QCLASS_DECLARE(CQBinStore)

public:
    CQBinStore();
    CQBinStore(const CQBinStore&) = delete;
    CQBinStore& operator=(const CQBinStore&) = delete;
    ~CQBinStore() override;

    // The records of the source, the table and the offset, then the magic and
    // the buffer to the file. False when the source nests deeper than
    // QBINSTORE_MAX_DEPTH, memory runs short or a file write fails.
    bool Write(CQVarObject& source, CQFile& file);
    // Write into "<path>.tmp" through g_Files, renamed over the path once
    // every byte is written, so a failed save leaves the old file in place.
    bool SaveFile(CQVarObject& source, const char* pszPath);
    // Opens the path read-only through g_Files and reads it into the target.
    bool LoadFile(CQVarObject& target, const char* pszPath);
    // False for a malformed file; then the target is left untouched (the
    // whole file is checked before the first value is stored).
    bool ReadFile(CQFile& file, CQVarObject& target);

    // The index already given to the text, else the next free one.
    uint32_t AddString(const CQString& text);
    // False when memory runs short or the buffer would pass 4 GB.
    bool AppendBytes(uint32_t uCount, const void* pBytes);
    // The text at the u32 index at the read position; false when the index
    // is past the data or names no table entry.
    bool ReadStringRef(CQString& out);

private:
    struct TTextLess
    {
        bool operator()(const CQString& a, const CQString& b) const;
    };
    using TStringIndexMap =
        std::map<CQString, uint32_t, TTextLess, CQSTLAllocator<std::pair<const CQString, uint32_t>>>;
    using TIndexStringMap =
        std::map<uint32_t, CQString, std::less<uint32_t>, CQSTLAllocator<std::pair<const uint32_t, CQString>>>;

    bool WriteRecords(CQVarObject& source, uint32_t uDepth);
    bool WriteValueRecord(const CQSID& sidName, const CQVariant& value);
    bool AppendU32(uint32_t uValue);
    bool AppendTable();
    // A null target only checks the records.
    bool ReadRecords(CQVarObject* pTarget, uint32_t uDepth);
    bool ReadTable(uint32_t uTableStart, uint32_t uTableEnd);
    // The bounded reads: each checks the bytes left before m_uLength.
    bool ReadByte(uint8_t& uOut);
    bool ReadUInt(uint32_t uWidth, uint32_t& uOut);
    bool ReadU32(uint32_t& uOut) { return ReadUInt(4, uOut); }
    // A zero-terminated text; false when no zero byte comes before the end.
    bool ReadText(CQString& out);
    bool SkipBytes(uint32_t uCount, const uint8_t** ppBytes);
    // Forgets the buffer and both maps; next free index 1.
    void Reset();

    TStringIndexMap m_StringToIndex;
    TIndexStringMap m_IndexToString;
    uint32_t m_uNextIndex = 1;
    // Writing: the buffer's capacity. Reading: the data bytes before the table.
    uint32_t m_uLength = 0;
    // Writing: the bytes written so far. Reading: the read position.
    uint32_t m_uPosition = 0;
    uint8_t* m_pBuffer = nullptr;
    // Set by a failed append; the write is then refused.
    bool m_bWriteFailed = false;
};
