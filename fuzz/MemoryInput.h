#pragma once
// The fuzzer's bytes as one file of the virtual file system: "mem/in" opens
// a memory file over them (read only, never freed by the file).
#include <cstdint>
#include <cstring>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"

class MemoryInputContainer : public CQFileContainer
{
public:
    MemoryInputContainer() : CQFileContainer("mem/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (strcmp(pszPath, "in") != 0 || uMode != QFILE_READ)
            return nullptr;
        return new CQMemFile("in", this, const_cast<uint8_t*>(m_pData), m_uSize, false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    const uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;
};
