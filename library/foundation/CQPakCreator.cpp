/*
 * Builds a pak archive in one forward pass: file bytes go straight to the output as they are
 * added, while a tree of entries in memory records where they landed. The destructor appends that
 * tree as the directory and then goes back to fill in the header. The output's current position
 * links these steps, so nothing else may move it between construction and destruction, and the
 * output must outlive the creator.
 */
#include "library/foundation/CQPakCreator.h"

#include <cstring>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQPakContainer.h"

namespace
{
CQString WithSlashes(const char* pszText)
{
    if (!pszText)
        return CQString("");
    char* pCopy = StrDup(pszText);
    // Without memory for a copy the text is returned with its separators unchanged.
    if (!pCopy)
        return CQString(pszText);
    for (char* p = pCopy; *p; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    CQString str(pCopy);
    QFree(pCopy);
    return str;
}

void AddTrailingSlash(CQString& str)
{
    const int n = str.GetLength();
    // An empty folder stays empty and so keeps meaning the archive's root.
    if (n > 0 && str.GetText()[n - 1] != '/')
        str.Append("/");
}

void PutLE32(uint8_t* p, uint32_t uValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(uValue >> (8 * i));
}
} // namespace

CQPakCreator::CQPakCreator(CQFile* pOutput)
    : m_pOutput(pOutput), m_pRoot(new TPakDirEntry(nullptr, nullptr, QFILE_ATTRIBUTE_DIRECTORY))
{
    // Leaves room for the header, whose directory offset and entry count are not known until the
    // end.
    if (m_pOutput)
        m_pOutput->Seek(PAK_HEADER_SIZE, QFILE_SEEK_SET);
}

CQPakCreator::~CQPakCreator()
{
    if (m_pOutput && m_pRoot)
    {
        // Must be taken before the tree is written, since writing moves the position past the
        // directory.
        const uint32_t uDirectory = m_pOutput->Tell();
        const int nEntries = m_pRoot->Write(m_pOutput);
        // Zero-filled, so the bytes after the three fields go out as zeros.
        uint8_t abHeader[PAK_HEADER_SIZE] = {};
        PutLE32(abHeader, PAK_MAGIC);
        PutLE32(abHeader + 4, uDirectory);
        PutLE32(abHeader + 8, static_cast<uint32_t>(nEntries));
        m_pOutput->Seek(0, QFILE_SEEK_SET);
        m_pOutput->Write(abHeader, PAK_HEADER_SIZE);
    }
    delete m_pRoot;
}

bool CQPakCreator::AddFile(const char* pszPath, const char* pszFolder, CQFile* pFile)
{
    if (!m_pOutput || !m_pRoot || !pszPath)
        return false;
    const CQString strPath = WithSlashes(pszPath);
    CQString strFolder = WithSlashes(pszFolder);

    // Set only when the file is opened here, so the delete at the end leaves a file passed in by
    // the caller alone.
    CQFile* pOpened = nullptr;
    if (!pFile)
    {
        if (!g_Files)
            return false;
        pOpened = g_Files->Open(strPath.GetText(), QFILE_READ, QFILE_SHARE_ALL);
        if (!pOpened)
            return false;
        pFile = pOpened;
    }
    // The whole file is stored, wherever the caller had left its position.
    pFile->Seek(0, QFILE_SEEK_SET);

    AddTrailingSlash(strFolder);
    const CQString strEntry = CQString::Concat(strFolder, PathGetFileName(strPath.GetText()));
    bool bOk = false;
    TPakDirEntry* pEntry = m_pRoot->AddPath(strEntry.GetText());
    if (pEntry)
    {
        TSystemTime time = {};
        pEntry->m_uDateTime = pFile->GetTime(&time, QFILE_TIME_LAST_WRITE) ? PackDateTime(time) : 0;
        pEntry->m_uAttributes = pFile->GetAttributes();
        pEntry->m_uOffset = m_pOutput->Tell();
        // The entry may be a reused one; clearing the old size first means a failure below leaves
        // an empty file and not an old size at a new offset.
        pEntry->m_uSize = 0;
        const uint32_t uSize = pFile->GetSize();
        if (uSize == 0)
            bOk = true;
        // The data offset and its end must stay inside the u32 offsets.
        else if (static_cast<uint64_t>(pEntry->m_uOffset) + uSize <= 0xFFFFFFFFu)
        {
            void* pBuffer = QAlloc(uSize);
            if (pBuffer)
            {
                uint32_t uRead = 0;
                uint32_t uWritten = 0;
                if (pFile->Read(pBuffer, uSize, &uRead) && uRead == uSize &&
                    m_pOutput->Write(pBuffer, uSize, &uWritten) && uWritten == uSize)
                {
                    // Set only after all bytes are written, so the entry does not claim data that
                    // is missing.
                    pEntry->m_uSize = uSize;
                    bOk = true;
                }
                QFree(pBuffer);
            }
        }
    }
    delete pOpened;
    return bOk;
}

bool CQPakCreator::AddFolder(const char* pszSourceFolder, const char* pszFolder)
{
    if (!g_Files)
        return false;
    CQString strSource = WithSlashes(pszSourceFolder);
    CQString strFolder = WithSlashes(pszFolder);
    AddTrailingSlash(strSource);
    AddTrailingSlash(strFolder);

    bool bOk = true;
    CQFileFind* pFind = g_Files->FindFirst(CQString::ConcatText(strSource, "*.*").GetText());
    // A source folder that gives no search counts as nothing to add, not as a failure.
    if (!pFind)
        return true;
    while (pFind->Next())
    {
        const char* pszName = pFind->GetName();
        if (pszName[0] == '.')
            continue;
        // The &= still makes the call after an earlier failure, so one bad file does not stop the
        // rest. A sub-folder gets its entry only through the files added below it, so an empty one
        // leaves no trace in the archive.
        if (pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY)
            bOk &= AddFolder(pFind->GetPath(), CQString::ConcatText(strFolder, pszName).GetText());
        else
            bOk &= AddFile(pFind->GetPath(), strFolder.GetText());
    }
    delete pFind;
    return bOk;
}

QCLASS_REGISTER_ABSTRACT(CQPakCreator, CQObject)
