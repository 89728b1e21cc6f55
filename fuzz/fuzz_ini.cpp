// Feeds the input, through an in-memory file of the virtual file system, to
// the ini reader (then iterates, follows object references and saves it)
// and to the tab-separated table reader (then iterates every row).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQVariant.h"

namespace
{
// A file over a byte string: reads from it, writes append to it.
class MemoryFile : public CQFile
{
public:
    explicit MemoryFile(std::string* pData) : CQFile("fuzz"), m_pData(pData) {}

    // A short read still copies what is left and moves on, but returns false. With 10 bytes,
    // position 8 and 4 requested, it copies 2, reports 2 and fails. A position past the end leaves
    // nothing to copy.
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead) override
    {
        const size_t uLeft = m_uPos < m_pData->size() ? m_pData->size() - m_uPos : 0;
        const uint32_t n = uCount < uLeft ? uCount : static_cast<uint32_t>(uLeft);
        if (n)
            memcpy(pBuffer, m_pData->data() + m_uPos, n);
        m_uPos += n;
        if (puRead)
            *puRead = n;
        return n == uCount;
    }
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten) override
    {
        // Cutting the string at the position makes the append land there, so whatever stood behind
        // it is lost: writing "XY" at 2 into "abcdef" leaves "abXY". If the position is past the
        // end, the gap is filled with zero bytes.
        m_pData->resize(m_uPos);
        m_pData->append(static_cast<const char*>(pBuffer), uCount);
        m_uPos += uCount;
        if (puWritten)
            *puWritten = uCount;
        return true;
    }
    bool SetEnd() override
    {
        m_pData->resize(m_uPos);
        return true;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_pData->size()); }
    uint32_t Tell() override { return m_uPos; }
    uint32_t Seek(int32_t iOffset, int iOrigin) override
    {
        // The sum is made in 64 bits so that it can't overflow, then clamped to 0 through
        // 0x7FFFFFFF: from position 3, an offset of -5 gives 0. Positions past the end are
        // allowed.
        int64_t iBase = iOrigin == QFILE_SEEK_CUR ? m_uPos : iOrigin == QFILE_SEEK_END ? static_cast<int64_t>(m_pData->size()) : 0;
        int64_t iTarget = iBase + iOffset;
        m_uPos = iTarget < 0 ? 0 : iTarget > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(iTarget);
        return m_uPos;
    }
    bool GetTime(TSystemTime*, int) override { return false; }
    bool SetTime(const TSystemTime*, int) override { return false; }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_NORMAL; }

private:
    // Not owned: it points at the container's m_In or m_Out, so the container must outlive the
    // file, and files opened on the same name share the bytes.
    std::string* m_pData;
    uint32_t m_uPos = 0;
};

// Serves "in" (the fuzzer's bytes) and "out" (what a save writes).
class MemoryContainer : public CQFileContainer
{
public:
    MemoryContainer() : CQFileContainer("mem/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (strcmp(pszPath, "in") == 0)
            return new MemoryFile(&m_In);
        if (strcmp(pszPath, "out") == 0)
        {
            // Without this flag the old contents stay, and the new file starts at position 0 over
            // them.
            if (uMode & QFILE_CREATE_ALWAYS)
                m_Out.clear();
            return new MemoryFile(&m_Out);
        }
        return nullptr;
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    std::string m_In;
    std::string m_Out;
};

// Visits the entries depth first, turning each value into text. Children are entered down to depth
// 80, which bounds the recursion however deep the input nests. An entry with no child object, or
// one at that limit, is looked up by name through GetObject instead.
void Walk(CQVarObject& object, int iDepth)
{
    CQVarIterator* pChain = nullptr;
    object.CreateIterator(pChain);
    while (pChain)
    {
        if (const CQVariant* pValue = pChain->GetVarPtr())
            (void)pValue->ToValueText();
        CQVarObjectPtr child = pChain->GetVarObject();
        if (child && iDepth < 80)
            Walk(*child, iDepth + 1);
        else if (!pChain->GetName().IsNull())
            object.GetObject(pChain->GetName(), false);
        // Takes the iterator by reference and replaces it; the loop ends when it becomes null.
        CQVarIterator::NextVisible(pChain);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MemoryContainer* s_pContainer = nullptr;
    // Built on the first input and kept for the whole process, because g_Files goes on pointing at
    // it.
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pContainer = new MemoryContainer;
        s_pFiles->AddContainer(s_pContainer);
        g_Files = s_pFiles;
    }
    s_pContainer->m_In.assign(reinterpret_cast<const char*>(pData), uSize);

    {
        CQVarObjectPtr ini(CQIni::CreateFromFile("mem/in", false));
        Walk(*ini, 0);
        // A save of what was read, and a second reading of that save.
        CQVarObjectPtr copy(CQIni::Create("mem/out"));
        // Auto-save is turned off before parsing, leaving the write to the explicit Save below.
        static_cast<CQIni*>(copy.Get())->SetAutoSave(false);
        std::string text(s_pContainer->m_In);
        // A C string carries no length, so the parser gets the input only up to its first zero
        // byte, while the file readings are served all of it.
        static_cast<CQIni*>(copy.Get())->ParseText(text.c_str());
        static_cast<CQIni*>(copy.Get())->Save();
        CQVarObjectPtr again(CQIni::CreateFromFile("mem/out", false));
        Walk(*again, 0);
    }
    {
        // The table is read from the same bytes in a scope of its own, after the ini objects'
        // pointers are gone.
        CQVarObjectPtr table(CQTSV::CreateFromFile("mem/in", nullptr, nullptr));
        Walk(*table, 0);
    }
    return 0;
}
