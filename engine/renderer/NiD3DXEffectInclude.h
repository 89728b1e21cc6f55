#pragma once
// Resolves the include directives of an effect file against the effect's own
// folder, through the scene engine's file-open hook so that loose files and
// paks both serve. Names that would climb out of the folder are refused.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "platform/effect/GpuEffect.h"

class NiD3DXEffectInclude final : public GpuEffectInclude, public CQHeapObject
{
public:
    enum : uint32_t
    {
        // The longest folder + include name.
        MAX_PATH_LENGTH = 260,
        // The file-open hook's buffer size for effect sources.
        OPEN_BUFFER = 0x8000,
    };

    // "/" is appended to a folder that does not end in one; null or "" is
    // the current folder.
    explicit NiD3DXEffectInclude(const char* pcFolder);
    ~NiD3DXEffectInclude();
    NiD3DXEffectInclude(const NiD3DXEffectInclude&) = delete;
    NiD3DXEffectInclude& operator=(const NiD3DXEffectInclude&) = delete;

    GpuResult Open(uint32_t uiType, const char* pcName, const void* pvParentData, const void** ppvData,
                   uint32_t* puiBytes) override;
    GpuResult Close(const void* pvData) override;

    const char* GetFolder() const { return m_pcFolder; }

    // False for absolute names, drive letters and ".." parts.
    static bool IsNameInsideFolder(const char* pcName);
    // The whole content of a file opened through the file-open hook.
    static bool ReadFile(const char* pcPath, std::vector<uint8_t>& kBytes);

private:
    char* m_pcFolder = nullptr;
};
