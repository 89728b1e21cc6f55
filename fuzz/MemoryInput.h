#pragma once
// The fuzzer's bytes as one file of the virtual file system: "mem/in" opens
// a memory file over them (read only, never freed by the file).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"

class MemoryInputContainer : public CQFileContainer
{
public:
    explicit MemoryInputContainer(const char* pszPrefix = "mem/") : CQFileContainer(pszPrefix) {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (strcmp(pszPath, "in") != 0 || uMode != QFILE_READ)
            return nullptr;
        return OpenInput("in");
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    void SetInput(const uint8_t* pData, size_t uSize)
    {
        m_pData = pData;
        m_uSize = static_cast<uint32_t>(uSize);
    }

    const uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;

protected:
    CQFile* OpenInput(const char* pszName)
    {
        return new CQMemFile(pszName, this, const_cast<uint8_t*>(m_pData), m_uSize, false);
    }
};

// The run's file system, made on the first call: the container pInput (a
// MemoryInputContainer when null) and pExtra if given. Returns the input.
inline MemoryInputContainer& InstallMemoryInput(MemoryInputContainer* pInput = nullptr,
                                                CQFileContainer* pExtra = nullptr)
{
    static MemoryInputContainer* s_pInput = nullptr;
    if (!s_pInput)
    {
        auto* pFiles = new CQFiles;
        s_pInput = pInput ? pInput : new MemoryInputContainer;
        pFiles->AddContainer(s_pInput);
        if (pExtra)
            pFiles->AddContainer(pExtra);
        g_Files = pFiles;
    }
    return *s_pInput;
}
