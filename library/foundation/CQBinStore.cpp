/*
 * Turns a property object into one block of memory and back. Writing walks the source depth first,
 * replaces class names, value names and texts by table indices, then appends the table and its
 * offset; the file is touched only once the block is complete. Reading starts from the offset at
 * the end, loads the table and goes through the records twice, first to check and then to store.
 * Both directions share the buffer, the position and the maps, so each starts with Reset and a
 * store handles one transfer at a time.
 */
#include "library/foundation/CQBinStore.h"

#include <cstring>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFileReplace.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
const uint8_t c_abMagic[4] = {
    static_cast<uint8_t>(QBINSTORE_MAGIC), static_cast<uint8_t>(QBINSTORE_MAGIC >> 8),
    static_cast<uint8_t>(QBINSTORE_MAGIC >> 16), static_cast<uint8_t>(QBINSTORE_MAGIC >> 24)};

// Empty texts and null ids are not stored.
bool IsStorableValue(const CQVariant& value)
{
    if (const str* pStr = str::DynamicCast(&value))
        return !pStr->m_Text.IsEmpty();
    if (const sid* pSid = sid::DynamicCast(&value))
        return !pSid->m_Sid.IsNull();
    return true;
}

// The next free index is above every index given out, so each of them fits the width. With 255 as
// the last index the next is 256, and the table already uses two bytes per index.
uint32_t IndexWidth(uint32_t uNextIndex)
{
    return uNextIndex <= 0xFFu ? 1 : uNextIndex <= 0xFFFFu ? 2 : 4;
}
} // namespace

// Compares the characters and not the string objects, so equal texts share one index. The table is
// also written in this order.
bool CQBinStore::TTextLess::operator()(const CQString& a, const CQString& b) const
{
    return std::strcmp(a.GetText(), b.GetText()) < 0;
}

CQBinStore::CQBinStore() = default;

CQBinStore::~CQBinStore()
{
    Reset();
}

// Clears only the working state of a transfer; the values the store holds as a tree stay.
void CQBinStore::Reset()
{
    QFree(m_pBuffer);
    m_pBuffer = nullptr;
    m_uLength = 0;
    m_uPosition = 0;
    m_uNextIndex = 1;
    m_bWriteFailed = false;
    // Kept entries would collide with the indices the next write gives out.
    m_StringToIndex.clear();
    m_IndexToString.clear();
}

// ---------------------------------------------------------------- writing

uint32_t CQBinStore::AddString(const CQString& text)
{
    const auto it = m_StringToIndex.find(text);
    if (it != m_StringToIndex.end())
        return it->second;
    uint32_t uIndex = m_uNextIndex;
    // The reader ends a level at a zero byte, and a record starts with the
    // low byte of its class index.
    if ((uIndex & 0xFFu) == 0)
        ++uIndex;
    // After 255 the candidate is 256, whose low byte is zero, so the text gets 257 and the next
    // free index becomes 258.
    m_StringToIndex.emplace(text, uIndex);
    m_uNextIndex = uIndex + 1;
    return uIndex;
}

// Failure is sticky: after one failed append each later one returns false without touching the
// buffer. Callers can therefore append several fields in a row and test only the final result.
bool CQBinStore::AppendBytes(uint32_t uCount, const void* pBytes)
{
    if (m_bWriteFailed)
        return false;
    if (uCount == 0)
        return true;
    // Compares against the room left, because the sum itself could wrap in 32 bits.
    if (uCount > 0xFFFFFFFFu - m_uPosition)
    {
        m_bWriteFailed = true;
        return false;
    }
    const uint32_t uNeeded = m_uPosition + uCount;
    if (uNeeded > m_uLength)
    {
        // Rounds up to whole blocks: 1025 bytes needed give 2048. The sum is done in 64 bits
        // because rounding up near 4 GB would overflow 32.
        const uint64_t uCapacity = (static_cast<uint64_t>(uNeeded) + QBINSTORE_BLOCK - 1) / QBINSTORE_BLOCK * QBINSTORE_BLOCK;
        uint8_t* pNew = uCapacity <= 0xFFFFFFFFu ? static_cast<uint8_t*>(QAlloc(static_cast<size_t>(uCapacity))) : nullptr;
        if (!pNew)
        {
            m_bWriteFailed = true;
            return false;
        }
        // On the first growth there is no old buffer to copy from.
        if (m_uPosition)
            std::memcpy(pNew, m_pBuffer, m_uPosition);
        // The old buffer is released only after its bytes are copied; when the allocation fails it
        // stays in place and Reset frees it.
        QFree(m_pBuffer);
        m_pBuffer = pNew;
        m_uLength = static_cast<uint32_t>(uCapacity);
    }
    std::memcpy(m_pBuffer + m_uPosition, pBytes, uCount);
    m_uPosition = uNeeded;
    return true;
}

bool CQBinStore::AppendU32(uint32_t uValue)
{
    const uint8_t ab[4] = {static_cast<uint8_t>(uValue), static_cast<uint8_t>(uValue >> 8),
                           static_cast<uint8_t>(uValue >> 16), static_cast<uint8_t>(uValue >> 24)};
    return AppendBytes(4, ab);
}

bool CQBinStore::WriteValueRecord(const CQSID& sidName, const CQVariant& value)
{
    // Class index first, then name index: the reader relies on this order and looks for the end of
    // a level in the first byte of the class index.
    AppendU32(AddString(value.GetClass()->m_pszName));
    AppendU32(AddString(sidName.GetText()));
    if (const str* pStr = str::DynamicCast(&value))
        return AppendU32(AddString(pStr->m_Text));
    if (const sid* pSid = sid::DynamicCast(&value))
        return AppendU32(AddString(pSid->m_Sid.GetText()));
    void* pData = nullptr;
    int iSize = 0;
    // A value without raw bytes (a pointer) is stored with none.
    if (!value.GetData(&pData, &iSize) || iSize < 0)
        iSize = 0;
    AppendU32(static_cast<uint32_t>(iSize));
    AppendBytes(static_cast<uint32_t>(iSize), pData);
    // GetData was given a null pointer, so a block it hands back belongs to this method.
    QFree(pData);
    return !m_bWriteFailed;
}

// Writes one level, each child stream directly after its own class and name indices, and closes it
// with a zero byte. A failure in a child sets the shared flag, which also stops the loops of the
// levels above.
bool CQBinStore::WriteRecords(CQVarObject& source, uint32_t uDepth)
{
    // Also ends sources whose children lead back to themselves.
    if (uDepth > QBINSTORE_MAX_DEPTH)
    {
        m_bWriteFailed = true;
        return false;
    }
    CQVarIterator* pChain = nullptr;
    source.CreateIterator(pChain);
    while (pChain && !m_bWriteFailed)
    {
        const CQSID sidName = pChain->GetName();
        const CQVariant* pValue = pChain->GetVarPtr();
        CQVarObjectPtr spChild = pChain->GetVarObject();
        // An entry with both a value and a child object gets two records of
        // the same name, so both read back.
        if (pValue && IsStorableValue(*pValue))
            WriteValueRecord(sidName, *pValue);
        if (spChild)
        {
            AppendU32(AddString(spChild->GetClass()->m_pszName));
            AppendU32(AddString(sidName.GetText()));
            WriteRecords(*spChild, uDepth + 1);
        }
        CQVarIterator::NextVisible(pChain);
    }
    // Also reached when a failed write ends the loop early, so the rest of the chain is released.
    CQVarIterator::FreeChain(pChain);
    const uint8_t uEnd = 0;
    AppendBytes(1, &uEnd);
    return !m_bWriteFailed;
}

// Runs after the last record, when the highest index is known and one width can serve the whole
// table.
bool CQBinStore::AppendTable()
{
    const uint32_t uWidth = IndexWidth(m_uNextIndex);
    const uint8_t uWidthByte = static_cast<uint8_t>(uWidth);
    AppendBytes(1, &uWidthByte);
    for (const auto& entry : m_StringToIndex)
    {
        const uint8_t ab[4] = {static_cast<uint8_t>(entry.second), static_cast<uint8_t>(entry.second >> 8),
                               static_cast<uint8_t>(entry.second >> 16), static_cast<uint8_t>(entry.second >> 24)};
        // Little-endian order lets the first uWidth bytes stand for the whole index. With width 1,
        // the text "abc" at index 5 becomes 05 61 62 63 00.
        AppendBytes(uWidth, ab);
        AppendBytes(static_cast<uint32_t>(entry.first.GetLength()) + 1, entry.first.GetText());
    }
    return !m_bWriteFailed;
}

bool CQBinStore::Write(CQVarObject& source, CQFile& file)
{
    Reset();
    bool bOk = WriteRecords(source, 0);
    // Taken before the table is appended, so it points at the width byte. The magic is not in the
    // buffer: 40 bytes of records give offset 40, which is byte 44 of the file.
    const uint32_t uTableOffset = m_uPosition;
    bOk = bOk && AppendTable() && AppendU32(uTableOffset);
    if (bOk)
    {
        uint32_t uWritten = 0;
        bOk = file.Write(c_abMagic, 4, &uWritten) && uWritten == 4;
        // A short write counts as a failure even when the call itself reports success.
        bOk = bOk && file.Write(m_pBuffer, m_uPosition, &uWritten) && uWritten == m_uPosition;
    }
    Reset();
    return bOk;
}

namespace
{
// Carries the store and the source through the single untyped context pointer of the write
// callback.
struct TSaveJob
{
    CQBinStore* pStore;
    CQVarObject* pSource;
};

bool WriteStore(CQFile& file, void* pContext)
{
    TSaveJob* pJob = static_cast<TSaveJob*>(pContext);
    return pJob->pStore->Write(*pJob->pSource, file);
}
}

bool CQBinStore::SaveFile(CQVarObject& source, const char* pszPath)
{
    TSaveJob job{this, &source};
    return WriteFileReplacing(pszPath, &WriteStore, &job);
}

// ---------------------------------------------------------------- reading

bool CQBinStore::ReadByte(uint8_t& uOut)
{
    if (m_uPosition >= m_uLength)
        return false;
    uOut = m_pBuffer[m_uPosition++];
    return true;
}

// Leaves the position unchanged on failure. The bytes 34 12 read with width 2 give 0x1234.
bool CQBinStore::ReadUInt(uint32_t uWidth, uint32_t& uOut)
{
    // Subtracting cannot wrap, because each read keeps the position at or below m_uLength; adding
    // the width to the position could.
    if (uWidth > m_uLength - m_uPosition)
        return false;
    uint32_t uValue = 0;
    for (uint32_t i = 0; i < uWidth; ++i)
        uValue |= static_cast<uint32_t>(m_pBuffer[m_uPosition + i]) << (8 * i);
    m_uPosition += uWidth;
    uOut = uValue;
    return true;
}

bool CQBinStore::ReadText(CQString& out)
{
    const uint8_t* pStart = m_pBuffer + m_uPosition;
    const void* pZero = std::memchr(pStart, 0, m_uLength - m_uPosition);
    if (!pZero)
        return false;
    const uint32_t uLength = static_cast<uint32_t>(static_cast<const uint8_t*>(pZero) - pStart);
    out = CQString::FromBuffer(reinterpret_cast<const char*>(pStart), static_cast<int>(uLength));
    // Steps over the text and its zero byte, to the index of the next table entry.
    m_uPosition += uLength + 1;
    return true;
}

// Hands out a pointer into the buffer and no copy, so it is valid only until Reset frees the
// buffer.
bool CQBinStore::SkipBytes(uint32_t uCount, const uint8_t** ppBytes)
{
    if (uCount > m_uLength - m_uPosition)
        return false;
    *ppBytes = m_pBuffer + m_uPosition;
    m_uPosition += uCount;
    return true;
}

bool CQBinStore::ReadStringRef(CQString& out)
{
    uint32_t uIndex = 0;
    if (!ReadU32(uIndex))
        return false;
    const auto it = m_IndexToString.find(uIndex);
    if (it == m_IndexToString.end())
        return false;
    out = it->second;
    return true;
}

// Narrows m_uLength to the end of the table, so that no text can run on into the offset field. The
// caller sets the length again before it reads records.
bool CQBinStore::ReadTable(uint32_t uTableStart, uint32_t uTableEnd)
{
    m_uPosition = uTableStart;
    m_uLength = uTableEnd;
    uint8_t uWidth = 0;
    if (!ReadByte(uWidth) || (uWidth != 1 && uWidth != 2 && uWidth != 4))
        return false;
    while (m_uPosition < m_uLength)
    {
        uint32_t uIndex = 0;
        CQString text;
        if (!ReadUInt(uWidth, uIndex) || !ReadText(text))
            return false;
        // If an index occurs twice, the later text replaces the earlier one.
        m_IndexToString[uIndex] = text;
    }
    return true;
}

// Reads records until the zero byte that ends the level, and calls itself for child objects.
// Running out of data before that byte is an error, so a cut-off stream is refused.
bool CQBinStore::ReadRecords(CQVarObject* pTarget, uint32_t uDepth)
{
    if (uDepth > QBINSTORE_MAX_DEPTH)
        return false;
    for (;;)
    {
        if (m_uPosition >= m_uLength)
            return false;
        // Looks at the byte without consuming it, since it may be the first of a class index.
        // Index 257 is stored as 01 01 00 00 and so is not taken for an end.
        if (m_pBuffer[m_uPosition] == 0)
        {
            ++m_uPosition;
            return true;
        }
        CQString strClass, strName;
        if (!ReadStringRef(strClass) || !ReadStringRef(strName))
            return false;
        const TClassRecord* pRecord = FindClassByName(strClass.GetText());
        if (!pRecord)
            return false;
        const CQSID sidName = pTarget ? CQSID(strName.GetText(), true) : CQSID();

        // Child objects of any property-object class are nested streams; no
        // object of the named class is made.
        if (IsClassDerivedFrom(pRecord, &CQVarObject::s_ClassRecord))
        {
            CQVarObjectPtr spChild = pTarget ? pTarget->GetChild(sidName, true) : CQVarObjectPtr();
            // Without a child the stream is still read, and its values dropped.
            if (!ReadRecords(spChild.Get(), uDepth + 1))
                return false;
            continue;
        }
        // Only variant classes are created from a file.
        if (!IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord) || !pRecord->m_pfnFactory)
            return false;

        const bool bText = IsClassDerivedFrom(pRecord, &str::s_ClassRecord);
        const bool bId = !bText && IsClassDerivedFrom(pRecord, &sid::s_ClassRecord);
        CQString strValue;
        const uint8_t* pBytes = nullptr;
        // Limited to 0x7FFFFFFF below because SetData takes the size as an int.
        uint32_t uCount = 0;
        if (bText || bId)
        {
            if (!ReadStringRef(strValue))
                return false;
        }
        else if (!ReadU32(uCount) || !SkipBytes(uCount, &pBytes) || uCount > 0x7FFFFFFFu)
        {
            return false;
        }
        // When only checking, a record is done once its class is known and its payload lies within
        // the data; no value is created.
        if (!pTarget)
            continue;

        CQObject* pObject = pRecord->m_pfnFactory();
        CQVariant* pValue = CastToVariant(pObject);
        if (!pValue)
        {
            // The cast gave no variant to delete through, so the object is released by its
            // original pointer.
            delete pObject;
            return false;
        }
        if (bText)
            static_cast<str*>(pValue)->m_Text = strValue;
        else if (bId)
            static_cast<sid*>(pValue)->m_Sid = CQSID(strValue.GetText(), true);
        else
            pValue->SetData(pBytes, static_cast<int>(uCount));
        pTarget->SetVar(sidName, *pValue);
        delete pValue;
    }
}

bool CQBinStore::ReadFile(CQFile& file, CQVarObject& target)
{
    Reset();
    const uint32_t uSize = file.GetSize();
    // Four bytes of magic and four of offset are the minimum; this also keeps the subtractions
    // below from wrapping.
    if (uSize < 8)
        return false;
    uint8_t abMagic[4];
    uint32_t uRead = 0;
    // The magic is not compared: the checks below refuse what is no store.
    if (!file.Read(abMagic, 4, &uRead) || uRead != 4)
        return false;
    const uint32_t uDataSize = uSize - 4;
    m_pBuffer = static_cast<uint8_t*>(QAlloc(uDataSize));
    bool bOk = m_pBuffer && file.Read(m_pBuffer, uDataSize, &uRead) && uRead == uDataSize;
    if (bOk)
    {
        m_uLength = uDataSize;
        // The offset is the last field: in a file of 100 bytes the data is 96 long and the offset
        // sits at 92.
        m_uPosition = uDataSize - 4;
        uint32_t uTableOffset = 0;
        ReadU32(uTableOffset);
        // The width byte lies between the records and the offset field.
        bOk = uTableOffset < uDataSize - 4 && ReadTable(uTableOffset, uDataSize - 4);
        if (bOk)
        {
            // Checked whole first, so that a malformed file stores nothing.
            m_uLength = uTableOffset;
            // The records end where the table starts, so no record can read into it. The loaded
            // table serves both passes and only the position goes back to 0.
            m_uPosition = 0;
            bOk = ReadRecords(nullptr, 0);
            m_uPosition = 0;
            bOk = bOk && ReadRecords(&target, 0);
        }
    }
    Reset();
    return bOk;
}

bool CQBinStore::LoadFile(CQVarObject& target, const char* pszPath)
{
    if (!g_Files || !pszPath)
        return false;
    CQFile* pFile = g_Files->Open(pszPath, QFILE_READ, 0);
    if (!pFile)
        return false;
    const bool bOk = ReadFile(*pFile, target);
    // The opened file belongs to this method and is deleted whether or not the read succeeded.
    delete pFile;
    return bOk;
}

QCLASS_REGISTER(CQBinStore, CQVarTree)
