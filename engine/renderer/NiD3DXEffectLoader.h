#pragma once
// The process-wide owner of the loaded effect files, keyed by their names,
// with the renderer and device the effects are bound to. Created on first
// use; effects are released when the device changes and made again on the
// next request.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "library/foundation/CQAllocator.h"

class GpuDevice;
class NiD3DXEffectFile;
class NiDX9Renderer;

class NiD3DXEffectLoader : public CQHeapObject
{
public:
    using FileMap = StringMap<NiD3DXEffectFile*>;

    // The loader, created when there is none.
    static NiD3DXEffectLoader* GetLoader();
    static NiD3DXEffectLoader* FindLoader() { return ms_pkLoader; }

    virtual NiD3DXEffectFile* Find(const char* pcName) const;
    // Starts the walk over the files; null when there are none.
    virtual NiD3DXEffectFile* GetFirst();
    virtual NiD3DXEffectFile* GetNext();
    // Filed under the file's own name (kept, not copied); a file without a
    // name is not stored.
    virtual void Add(NiD3DXEffectFile* pkFile);
    virtual void Remove(const char* pcName);
    // Releases every effect; the files themselves belong to the library.
    virtual ~NiD3DXEffectLoader();

    uint32_t GetCount() const { return m_kFiles.GetCount(); }
    void ReleaseAllEffects();

    // The loaded file of the name; a file without a device effect is loaded
    // again when a renderer is set. Null when it cannot be loaded.
    static NiD3DXEffectFile* GetEffectFile(const char* pcName);
    // Loads the named ".fx" file through its found path; with a device a
    // device effect, otherwise a compiler. rpkFile null: a new file.
    static bool LoadEffectFileByName(const char* pcName, NiD3DXEffectFile*& rpkFile);
    // The path of the named effect file (pcPath holds uiSize bytes).
    static bool FindEffectFilePath(const char* pcName, char* pcPath, uint32_t uiSize);

    static void SetEffectRenderer(NiDX9Renderer* pkRenderer);
    static NiDX9Renderer* GetEffectRenderer() { return ms_pkEffectRenderer; }
    static void SetEffectDevice(GpuDevice* pkDevice);
    static GpuDevice* GetEffectDevice() { return ms_pkEffectDevice; }
    // Device loss and reset, once per renderer stamp.
    static void HandleEffectsLost(uint32_t uiStamp);
    static void HandleEffectsReset(uint32_t uiStamp);
    // Deletes the loader, lets the device go and clears the renderer.
    static void ShutdownEffectLoader();

private:
    NiD3DXEffectLoader() = default;
    // Every device effect told of the loss or reset, once per stamp.
    void OnDevice(bool bReset, uint32_t uiStamp);

    FileMap m_kFiles{59, false};
    // Files loaded here by name and taken by no library; deleted with the
    // loader.
    PtrList<NiD3DXEffectFile> m_kOwnFiles;
    FileMap::Node* m_pkPosition = nullptr;
    uint32_t m_uiLostStamp = UINT32_MAX;
    uint32_t m_uiResetStamp = UINT32_MAX;

    static NiD3DXEffectLoader* ms_pkLoader;
    static NiDX9Renderer* ms_pkEffectRenderer;
    static GpuDevice* ms_pkEffectDevice;
    static char* ms_pcEffectDirectory;
};
