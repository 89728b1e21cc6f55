/*
 * Reads a file whole into a string, with its size checked against uMax before the buffer is
 * allocated.
 */
#include "Src/Common/Data/ReadCappedFile.h"

#include "library/foundation/CQFiles.h"

bool ReadCappedFile(const char* pszPath, uint32_t uMax, std::string& out)
{
    out.clear();
    CQFile* pFile = g_Files ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL) : nullptr;
    if (!pFile)
        return false;
    const uint32_t uSize = pFile->GetSize();
    bool bRead = uSize <= uMax;
    // An empty file is a success with out empty.
    if (bRead && uSize > 0) {
        out.resize(uSize);
        uint32_t uRead = 0;
        bRead = pFile->Read(out.data(), uSize, &uRead) && uRead == uSize;
    }
    // A short or failed read may have left part of the data in out.
    if (!bRead)
        out.clear();
    delete pFile;
    return bRead;
}
