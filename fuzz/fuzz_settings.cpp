// Feeds the input to the settings store as its Settings.ini: loads it, reads
// a section, applies it and saves the store again (into a file that is
// thrown away).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Common/Settings/Settings.h"
#include "fuzz/MemoryInput.h"

namespace
{
// Takes the saves: every write opens a fresh memory file, renames succeed.
class FuzzSettingsOutput : public CQFileContainer
{
public:
    FuzzSettingsOutput() : CQFileContainer("out/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (uMode & QFILE_READ)
            return nullptr;
        return new CQMemFile(pszPath, this);
    }
    bool Delete(const char*) override { return true; }
    bool Rename(const char*, const char*) override { return true; }
    bool MakeDir(const char*) override { return true; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FuzzSettingsOutput s_kOutput;
    MemoryInputContainer& kInput = InstallMemoryInput(nullptr, &s_kOutput);
    if (uSize > 1 << 16)
        return 0;
    kInput.SetInput(pData, uSize);

    CSettings settings;
    settings.Load("mem/in");
    int aiRect[4] = {};
    (void)settings.GetLRect(CQSID("rect_windowed", true), aiRect);
    if (CQVarObjectPtr spVideo = settings.GetChild(CQSID("video", true), false))
        (void)spVideo->GetIntDefault(CQSID("vsync", true), 0);
    settings.Apply();
    // A missing file adds nothing and gives the store a place to save to.
    settings.Load("out/Settings.ini");
    (void)settings.Save();
    return 0;
}
