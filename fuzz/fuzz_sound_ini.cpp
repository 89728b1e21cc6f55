// Feeds the input to the sound-directory tree as the "sound.ini" of every
// folder: builds a small tree, then asks each node for its distances, its
// volume, a permission and a file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Common/SoundDir.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"

namespace
{
// "data/": every "sound.ini" reads the fuzzer's bytes; folders are empty.
class FuzzSoundFolders : public CQFileContainer
{
public:
    FuzzSoundFolders() : CQFileContainer("data/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        const size_t uLength = std::strlen(pszPath);
        if (uMode != QFILE_READ || uLength < 9 || std::strcmp(pszPath + uLength - 9, "sound.ini") != 0)
            return nullptr;
        return new CQMemFile("sound.ini", this, const_cast<uint8_t*>(m_pData), m_uSize, false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    const uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static FuzzSoundFolders* s_pFolders = nullptr;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pFolders = new FuzzSoundFolders;
        s_pFiles->AddContainer(s_pFolders);
        g_Files = s_pFiles;
    }
    if (uSize > 1 << 16)
        return 0;
    s_pFolders->m_pData = pData;
    s_pFolders->m_uSize = static_cast<uint32_t>(uSize);

    CSoundDir::DestroyRoots();
    for (const char* pszPath : {"data/sounds/units/a.wav", "data/speech/units/b", "data/sounds"})
    {
        CSoundDir* pDir = CSoundDir::Find(pszPath);
        if (!pDir)
            continue;
        (void)pDir->GetMinDist();
        (void)pDir->GetMaxDist();
        (void)pDir->GetVolume();
        if (pDir->CanPlay())
            pDir->AddPlaying(1);
        (void)pDir->PickFile();
    }
    CSoundDir::DestroyRoots();
    return 0;
}
