#pragma once
// "DATA/" made of files cut from a fuzz input (exact-size copies, read
// only), mounted once as the game's file system, with message boxes quiet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "platform/os/OSDebug.h"

class CInputFiles : public CQFileContainer
{
public:
    CInputFiles() : CQFileContainer("DATA/") {}

    // The one container, mounted on first use.
    static CInputFiles& Mounted()
    {
        static CInputFiles* s_pInput = nullptr;
        if (!s_pInput)
        {
            OSSetMessageBoxHook([](const char*, const char*, uint32_t) { return int(IDOK); });
            CQFiles* pFiles = new CQFiles;
            s_pInput = new CInputFiles;
            pFiles->AddContainer(s_pInput);
            g_Files = pFiles;
        }
        return *s_pInput;
    }

    // The bytes of a file under "DATA/" (its path without the prefix).
    std::vector<uint8_t>& File(const char* pszPath) { return m_Files[pszPath]; }

    // The part of the input up to the next zero byte becomes the file; the
    // cursor moves past the zero.
    void TakePart(const char* pszPath, const uint8_t*& rpData, const uint8_t* pEnd)
    {
        const uint8_t* pZero = static_cast<const uint8_t*>(memchr(rpData, 0, static_cast<size_t>(pEnd - rpData)));
        const uint8_t* pPartEnd = pZero ? pZero : pEnd;
        File(pszPath).assign(rpData, pPartEnd);
        rpData = pZero ? pZero + 1 : pEnd;
    }

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (uMode != QFILE_READ)
            return nullptr;
        auto it = m_Files.find(pszPath);
        if (it == m_Files.end())
            return nullptr;
        return new CQMemFile(pszPath, this, it->second.data(), static_cast<uint32_t>(it->second.size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

private:
    std::map<std::string, std::vector<uint8_t>> m_Files;
};
