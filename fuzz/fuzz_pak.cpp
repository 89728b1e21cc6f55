// Feeds the input as a pak archive to the directory reader and, when it is
// accepted, opens, reads, seeks and searches every entry it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/CQPakContainer.h"

namespace
{
// The fuzzer's bytes as a read-only archive file, without a copy.
class FuzzArchive : public CQFile
{
public:
    FuzzArchive(const uint8_t* pData, size_t uSize)
        : CQFile("fuzz.pak"), m_pData(pData), m_uSize(uSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(uSize))
    {
    }

    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead) override
    {
        const uint32_t uLeft = m_uPos < m_uSize ? m_uSize - m_uPos : 0;
        const uint32_t n = uCount < uLeft ? uCount : uLeft;
        if (n)
            memcpy(pBuffer, m_pData + m_uPos, n);
        m_uPos += n;
        if (puRead)
            *puRead = n;
        return n == uCount;
    }
    bool Write(const void*, uint32_t, uint32_t* puWritten) override
    {
        if (puWritten)
            *puWritten = 0;
        return false;
    }
    bool SetEnd() override { return false; }
    uint32_t GetSize() override { return m_uSize; }
    uint32_t Tell() override { return m_uPos; }
    uint32_t Seek(int32_t iOffset, int iOrigin) override
    {
        int64_t iBase = iOrigin == QFILE_SEEK_CUR ? m_uPos : iOrigin == QFILE_SEEK_END ? m_uSize : 0;
        int64_t iTarget = iBase + iOffset;
        m_uPos = iTarget < 0 ? 0 : iTarget > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(iTarget);
        return m_uPos;
    }
    bool GetTime(TSystemTime*, int) override { return false; }
    bool SetTime(const TSystemTime*, int) override { return false; }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_ARCHIVE; }

private:
    const uint8_t* m_pData;
    uint32_t m_uSize;
    uint32_t m_uPos = 0;
};

// Bytes read from an entry are touched so that a read outside the input
// shows up under the sanitizer.
volatile uint8_t g_uSink;

void Walk(CQPakContainer& pak, TPakDirEntry* pEntry, const std::string& path, int iBudget[1])
{
    if (--iBudget[0] < 0)
        return;
    if (CQFile* pFile = pak.Open(path.c_str(), QFILE_READ, QFILE_SHARE_ALL))
    {
        uint8_t ab[512];
        uint32_t uRead = 0;
        while (pFile->Read(ab, sizeof(ab), &uRead) && uRead)
            g_uSink = static_cast<uint8_t>(g_uSink + ab[0] + ab[uRead - 1]);
        pFile->Seek(-3, QFILE_SEEK_END);
        pFile->Read(ab, 2, &uRead);
        TSystemTime time;
        pFile->GetTime(&time, QFILE_TIME_LAST_WRITE);
        delete pFile;
    }
    if (CQFileFind* pFind = pak.FindFirst((path.empty() ? std::string("*.*") : path + "/a*z").c_str()))
    {
        while (pFind->Next())
            g_uSink = static_cast<uint8_t>(g_uSink + pFind->GetName()[0]);
        delete pFind;
    }
    for (TPakDirEntry* pChild = pEntry->m_pFirstChild; pChild; pChild = pChild->m_pNextSibling)
    {
        const char* pszName = pChild->m_strName.GetText();
        if (!*pszName || strpbrk(pszName, "/\\"))
            continue;
        Walk(pak, pChild, path.empty() ? std::string(pszName) : path + "/" + pszName, iBudget);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CQPakContainer pak("FUZZ/", new FuzzArchive(pData, uSize));
    if (pak.IsValid())
    {
        int iBudget[1] = {2000};
        Walk(pak, pak.GetDirRoot(), "", iBudget);
    }
    return 0;
}

