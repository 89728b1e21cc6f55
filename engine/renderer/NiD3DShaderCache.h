#pragma once
// The compiled-shader cache: the shader profiles, depth-texture support and
// detail level the effects are compiled for, the folder (and per-profile
// subfolder) their compiled forms are kept in, the include-file check that
// empties a stale subfolder, the preprocessor macros that carry the choices
// into the effects, and the precompilation mode.
#include <cstddef>
#include <cstdint>

class GpuDevice;
class GpuSystem;
class NiDX9Renderer;
struct GpuCaps;

// What the cache needs of the application; none is installed in the
// precompilation mode and in tools.
class NiD3DShaderCacheHost
{
public:
    // False when the configuration has no such value.
    virtual bool GetConfigInt(const char* pcName, int32_t& iValue) = 0;
    virtual void SetAnisotropy(int32_t iAnisotropy) = 0;
    virtual bool IsNetworkGame() = 0;
    virtual bool IsDebuggerAttached() = 0;

protected:
    ~NiD3DShaderCacheHost() = default;
};

struct NiD3DShaderCacheState
{
    static constexpr size_t TEXT_SIZE = 32;   // 31 characters and the terminator
    static constexpr size_t PATH_SIZE = 260;

    char m_acVertexProfile[TEXT_SIZE] = "vs_2_0";
    char m_acPixelProfile[TEXT_SIZE] = "ps_2_0";
    char m_acDetail[TEXT_SIZE] = "0";
    char m_cAtiDigit = '0';
    NiDX9Renderer* m_pkRenderer = nullptr;
    bool m_bToolMode = false;
    bool m_bShader30 = false;
    char m_acOverrideFolder[PATH_SIZE] = "";
    // Read by the game's texture code.
    uint32_t m_uiDefaultTextureFilter = 3;   // anisotropic
    uint32_t m_uiMaxAnisotropy = 1;
    // The folder chosen by the last set-up (with its subfolder) and whether
    // it is the shipped one.
    char m_acCacheFolder[PATH_SIZE] = "";
    bool m_bShipped = false;
};

NiD3DShaderCacheState& GetShaderCacheState();
// Back to the start values (the host stays).
void ResetShaderCacheState();
void SetShaderCacheHost(NiD3DShaderCacheHost* pkHost);
NiD3DShaderCacheHost* GetShaderCacheHost();

// Chooses the profiles from the device's highest ones (null for none).
void DetectShaderProfiles(const char* pcVertexProfile, const char* pcPixelProfile, const GpuCaps& kCaps);
void DetectShaderProfiles(GpuDevice* pkDevice);
void ApplyAnisotropySetting(const GpuCaps& kCaps);
void DetectAtiDepthFormats(GpuSystem* pkSystem);
void SelectShaderDetail();
// FNV-1 over the bytes taken as signed characters: multiply, then XOR.
uint32_t HashProfileText(const char* pcText);
// The four choices' hashes summed in 64 bits.
uint64_t ProfileChecksum();

// The folder for this run (without subfolder) and whether it is the
// shipped, read-only one: pcFolder holds PATH_SIZE bytes.
void ChooseShaderCacheFolder(char* pcFolder, bool& bShipped);
// "V<vs>P<ps>A<ati>D<detail>/".
void AppendShaderCacheSubfolder(char* pcFolder, size_t uSize);
// Compares the checksum with "includes.chk" of the folder, rewrites it when
// it differs and then, unless shipped, deletes the folder's "*.cch" files.
// False when the stored value was stale.
bool CheckIncludeChecksum(const char* pcCacheFolder, uint64_t uiChecksum, bool bShipped);
// The checksum plus the packed last-write time of every "*.fxh" file of
// the folder.
uint64_t AddIncludeTimes(const char* pcSourceFolder, uint64_t uiChecksum);

// Makes every folder of the path that is missing; false when one cannot be made.
bool MakeShaderCacheFolders(const char* pcFolder);

// Null means the application's renderer. False when a folder cannot be made.
bool SetupShaderCache(NiDX9Renderer* pkRenderer);
// Compiles every configuration into the cache and ends the process with
// exit code -11.
[[noreturn]] void PrecompileShaderCaches(void* hInstance, bool bFull);
// The window the precompilation mode creates its renderer on (width,
// height); installed by the process entry. Without one the device gets none.
using NiD3DShaderCachePrecompileWindowFn = void* (*)(int iWidth, int iHeight);
void SetPrecompileWindowFactory(NiD3DShaderCachePrecompileWindowFn pfnFactory);

// Text helpers shared with the effect loader.
// A diagnostic line formatted into a bounded buffer (it goes nowhere).
void FormatShaderDiagnostic(char* pcBuffer, size_t uSize, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));
// The name without folder and extension, at most 255 characters.
void GetFileTitle(const char* pcPath, char* pcTitle, size_t uSize);
// Replaces an engine-allocated text by a copy; null or "" frees it.
void ReplaceOwnedText(char*& rpcText, const char* pcNew);
