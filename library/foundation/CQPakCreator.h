#pragma once
// Writes a folder tree into a pak archive: the files' bytes as they are added,
// then, when the creator is destroyed, the directory and the header.
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQFile;
struct TPakDirEntry;

class CQPakCreator : public CQObject
{
    QCLASS_DECLARE(CQPakCreator)
public:
    // The output is not owned; it is positioned past the header at once.
    explicit CQPakCreator(CQFile* pOutput);
    // Finishes the archive: the directory at the output's position, then the
    // header over the first bytes.
    ~CQPakCreator() override;
    CQPakCreator(const CQPakCreator&) = delete;
    CQPakCreator& operator=(const CQPakCreator&) = delete;

    // Stores the file as folder + its lower-cased name (folders keep their
    // case). Without a file the path is opened read-only through g_Files. A
    // path added again reuses its entry (the older bytes stay unreferenced).
    // False when the file does not open, its bytes cannot be read or
    // written, or the directory format cannot hold the entry; the entry then
    // keeps size 0.
    bool AddFile(const char* pszPath, const char* pszFolder, CQFile* pFile = nullptr);
    // Every entry of the source folder whose name does not begin with '.':
    // files under the folder, sub-folders recursively under folder + name.
    // False when any file could not be added.
    bool AddFolder(const char* pszSourceFolder, const char* pszFolder);
    bool IsValid() const { return m_pOutput != nullptr; }

private:
    CQFile* m_pOutput;       // not owned
    TPakDirEntry* m_pRoot;   // owned
};
