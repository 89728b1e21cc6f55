// Feeds the input to the sound-directory tree as the "sound.ini" of every
// folder: builds a small tree, then asks each node for its distances, its
// volume, a permission and a file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Common/Audio/SoundDir.h"
#include "fuzz/MemoryInput.h"

namespace
{
// "data/": every "sound.ini" reads the fuzzer's bytes; folders are empty.
class FuzzSoundFolders : public MemoryInputContainer
{
public:
    FuzzSoundFolders() : MemoryInputContainer("data/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        const size_t uLength = std::strlen(pszPath);
        if (uMode != QFILE_READ || uLength < 9 || std::strcmp(pszPath + uLength - 9, "sound.ini") != 0)
            return nullptr;
        return OpenInput("sound.ini");
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static MemoryInputContainer& s_kFolders = InstallMemoryInput(new FuzzSoundFolders);
    if (uSize > 1 << 16)
        return 0;
    s_kFolders.SetInput(pData, uSize);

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
