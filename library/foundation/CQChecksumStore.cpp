/*
 * Reduces a stream of values to a sum and a count and keeps none of them, so reading a value back
 * fails. SetVar asks for the size, fetches the bytes, adds them xored with the running count and
 * only then advances the count.
 */
#include "library/foundation/CQChecksumStore.h"

#include <cstring>

#include "library/foundation/CQLog.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Values up to this size (every scalar and vector variant) are summed
// without an allocation.
constexpr int CHECKSUM_SCRATCH_SIZE = 32;
} // namespace

bool CQChecksumStore::GetVar(CQSID, CQVariant&)
{
    return false;
}

bool CQChecksumStore::SetVar(CQSID sidName, const CQVariant& in)
{
    int iSize = 0;
    if (!in.GetData(nullptr, &iSize) || iSize < 0)
        return false;
    // A local scratch buffer rather than a shared one: stores on different
    // threads do not disturb each other.
    alignas(8) uint8_t abScratch[CHECKSUM_SCRATCH_SIZE];
    // With a null pointer GetData supplies the block itself, and this method frees it on success
    // and on failure.
    void* pBytes = iSize <= CHECKSUM_SCRATCH_SIZE ? abScratch : nullptr;
    if (iSize > 0 && !in.GetData(&pBytes, &iSize))
    {
        if (pBytes != abScratch)
            QFree(pBytes);
        return false;
    }
    const uint8_t* pb = static_cast<const uint8_t*>(pBytes);
    // The count before this value makes the order matter. The 4-byte values 5 and 6 add (0^5) +
    // (1^6) = 12, but in the other order (0^6) + (1^5) = 10.
    const uint32_t k = m_uCount;
    if (iSize == 1)
    {
        m_uSum += (k & 0xFFu) ^ pb[0];
    }
    else if (iSize == 2)
    {
        const uint32_t uWord = static_cast<uint32_t>(pb[0]) | (static_cast<uint32_t>(pb[1]) << 8);
        m_uSum += (k & 0xFFFFu) ^ uWord;
    }
    else if (iSize == 4)
    {
        const uint32_t uWord = static_cast<uint32_t>(pb[0]) | (static_cast<uint32_t>(pb[1]) << 8) |
                               (static_cast<uint32_t>(pb[2]) << 16) | (static_cast<uint32_t>(pb[3]) << 24);
        m_uSum += k ^ uWord;
    }
    else
    {
        for (int i = 0; i < iSize; ++i)
            m_uSum += (k & 0xFFu) ^ pb[i];
    }
    if (pBytes != abScratch)
        QFree(pBytes);
    ++m_uCount;
    if (!m_strLogChannel.IsEmpty())
        LogPrintf(m_strLogChannel.GetText(), "%s: %s\r\n", sidName.GetText().GetText(), in.ToValueText().GetText());
    return true;
}

CQVarObjectPtr CQChecksumStore::GetChild(CQSID, bool)
{
    return CQVarObjectPtr(this);
}

void CQChecksumStore::SetLog(const char* pszChannel)
{
    m_strLogChannel = pszChannel ? pszChannel : "";
}

QCLASS_REGISTER(CQChecksumStore, CQVarObject)
