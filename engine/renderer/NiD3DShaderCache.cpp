/*
 * Decides which compiled-shader cache folder fits the current device and whether its contents are
 * still current. Detection fills one process-wide state with profile texts, a detail level and a
 * depth-format digit; the folder name and the profile checksum are both derived from these, so
 * detection and SelectShaderDetail have to run before them. A second checksum step adds the write
 * times of the include files, and a mismatch with the stored value empties a writable cache. An
 * optional host supplies settings and the run mode.
 */
#include "engine/renderer/NiD3DShaderCache.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiContainers.h"
#include "library/foundation/CQDateTime.h"
#include "library/foundation/CQFiles.h"
#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectStore.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuSystem.h"

namespace
{
NiD3DShaderCacheState s_kState;
// Not owned, so the host must outlive its registration. Null is a valid state and selects the
// tools' cache folder.
NiD3DShaderCacheHost* s_pkHost = nullptr;

constexpr const char* INCLUDE_CHECK_FILE = "includes.chk";
constexpr const char* SHIPPED_FOLDER = "data/shaders/";
constexpr const char* SHIPPED_MARKER = "data/shaders/Vvs_2_0Pps_2_0A0D2/alphashadows.fx_1.0.cch";

void CopyText(char* pcTo, size_t uSize, const char* pcFrom)
{
    // Cuts text that is too long and terminates it in any case; null is copied as an empty text.
    snprintf(pcTo, uSize, "%s", pcFrom ? pcFrom : "");
}

bool StartsWith(const char* pcText, const char* pcStart)
{
    return strncmp(pcText, pcStart, strlen(pcStart)) == 0;
}

}

// Every folder of the path in turn, each one level as the file system makes
// them; levels above a mount point are not the file system's to make.
bool MakeShaderCacheFolders(const char* pcFolder)
{
    if (!g_Files || !pcFolder)
        return false;
    char acPart[NiD3DShaderCacheState::PATH_SIZE];
    const size_t uLength = strlen(pcFolder);
    // Refusing a path that doesn't fit keeps the loop in bounds: a prefix and its terminator take
    // at most as many bytes as the whole path and its own.
    if (uLength >= sizeof(acPart))
        return false;
    // Starting at 1 skips a leading slash. "LOCAL/Cache/Shaders/" yields "LOCAL/", "LOCAL/Cache/"
    // and then the full path.
    for (size_t i = 1; i < uLength; i++)
    {
        if (pcFolder[i] != '/')
            continue;
        memcpy(acPart, pcFolder, i + 1);
        acPart[i + 1] = 0;
        if (!g_Files->Exists(acPart))
            g_Files->MakeDir(acPart);
    }
    // Failures on the way are ignored; only whether the full folder exists or can be made decides
    // the result.
    return g_Files->Exists(pcFolder) || g_Files->MakeDir(pcFolder);
}

namespace
{
// The shipped cache counts only when its marker holds the effect layer's
// stored form; a stray file of that name does not make the data folder the
// cache.
bool ShippedMarkerPresent()
{
    if (!g_Files)
        return false;
    CQFile* pFile = g_Files->Open(SHIPPED_MARKER, QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile)
        return false;
    const uint32_t uiSize = pFile->GetSize();
    bool bStored = false;
    uint8_t aucHead[GpuEffectStore::HEADER] = {};
    uint32_t uiRead = 0;
    // The header is judged only if it was read in full, so a short or unreadable file counts as no
    // marker.
    if (uiSize >= sizeof(aucHead) && pFile->Read(aucHead, sizeof(aucHead), &uiRead) && uiRead == sizeof(aucHead))
        bStored = GpuEffectStoreIsStore(aucHead, sizeof(aucHead));
    delete pFile;
    return bStored;
}
}

NiD3DShaderCacheState& GetShaderCacheState()
{
    return s_kState;
}

void ResetShaderCacheState()
{
    // Tool mode and the override folder go back to their defaults too, while the host pointer
    // lives outside the state and stays set.
    s_kState = NiD3DShaderCacheState();
}

void SetShaderCacheHost(NiD3DShaderCacheHost* pkHost)
{
    s_pkHost = pkHost;
}

NiD3DShaderCacheHost* GetShaderCacheHost()
{
    return s_pkHost;
}

// Maps the device's profile names to the ones the cache is built for. Level 2 names are kept as
// they are, levels 3 and 4 fall back to extended level 2 profiles, and anything else leaves an
// empty text. "vs_3_0" becomes "vs_2_a" and sets the 3.0 flag.
void DetectShaderProfiles(const char* pcVertexProfile, const char* pcPixelProfile, const GpuCaps& kCaps)
{
    NiD3DShaderCacheState& kState = s_kState;
    const char* pcVertex = "";
    if (pcVertexProfile && StartsWith(pcVertexProfile, "vs_"))
    {
        const char c = pcVertexProfile[3];
        if (c == '2')
        {
            pcVertex = pcVertexProfile;
            kState.m_bShader30 = false;
        }
        else if (c == '3' || c == '4')
        {
            pcVertex = "vs_2_a";
            kState.m_bShader30 = true;
        }
        else
        {
            kState.m_bShader30 = false;
        }
    }
    CopyText(kState.m_acVertexProfile, sizeof(kState.m_acVertexProfile), pcVertex);

    // The pixel profile is judged second and can only clear the 3.0 flag: "vs_3_0" with "ps_2_0"
    // ends with false, while "ps_3_0" leaves what the vertex profile decided.
    const char* pcPixel = "";
    if (pcPixelProfile && StartsWith(pcPixelProfile, "ps_"))
    {
        const char c = pcPixelProfile[3];
        if (c == '2')
        {
            pcPixel = pcPixelProfile;
            kState.m_bShader30 = false;
        }
        else if (c == '3' || c == '4')
        {
            constexpr uint32_t uiAll = GpuPS20Caps::ARBITRARYSWIZZLE | GpuPS20Caps::GRADIENTINSTRUCTIONS |
                                       GpuPS20Caps::PREDICATION | GpuPS20Caps::NODEPENDENTREADLIMIT;
            // "ps_2_a" needs all four capability bits and some static flow control; if one is
            // lacking, "ps_2_b" is chosen.
            const bool bFull = (kCaps.PS20Caps.Caps & uiAll) == uiAll && kCaps.PS20Caps.StaticFlowControlDepth > 0;
            pcPixel = bFull ? "ps_2_a" : "ps_2_b";
        }
        else
        {
            kState.m_bShader30 = false;
        }
    }
    CopyText(kState.m_acPixelProfile, sizeof(kState.m_acPixelProfile), pcPixel);
}

void DetectShaderProfiles(GpuDevice* pkDevice)
{
    // In tool mode the profiles already in the state are kept and the device is not asked.
    if (s_kState.m_bToolMode || !pkDevice)
        return;
    GpuCaps kCaps;
    pkDevice->GetDeviceCaps(&kCaps);
    DetectShaderProfiles(GpuGetVertexShaderProfile(pkDevice), GpuGetPixelShaderProfile(pkDevice), kCaps);
}

void ApplyAnisotropySetting(const GpuCaps& kCaps)
{
    int32_t iValue = 4;
    // The default is set again when the setting can't be read, so that nothing the failed call may
    // have written is used.
    if (s_pkHost && !s_pkHost->GetConfigInt("anisotropy", iValue))
        iValue = 4;
    // The setting works as a switch: from 1 up, the host gets the device's maximum and not the
    // configured number. A setting of 4 on a device that allows 16 gives 16.
    if (kCaps.RasterCaps != 0 && iValue >= 1)
    {
        if (s_pkHost)
        {
            s_pkHost->SetAnisotropy(int32_t(kCaps.MaxAnisotropy));
            s_kState.m_uiMaxAnisotropy = kCaps.MaxAnisotropy;
        }
        return;
    }
    s_kState.m_uiDefaultTextureFilter = 2;   // linear
    s_kState.m_uiMaxAnisotropy = 1;
}

void DetectAtiDepthFormats(GpuSystem* pkSystem)
{
    if (s_kState.m_bToolMode || !pkSystem)
        return;
    auto fnSupported = [pkSystem](uint32_t uiFormat) {
        return !GpuFailed(pkSystem->CheckDeviceFormat(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL,
                                                      GpuRType::TEXTURE, uiFormat));
    };
    // DF24 is tried before DF16, so a device with both gets '1'. With neither, the digit keeps its
    // earlier value.
    if (fnSupported(GpuFourCC('D', 'F', '2', '4')))
        s_kState.m_cAtiDigit = '1';
    else if (fnSupported(GpuFourCC('D', 'F', '1', '6')))
        s_kState.m_cAtiDigit = '2';
}

// Raises the detail level for weaker profiles and never lowers it, except that a profile missing
// or below level 2 forces "3" whatever was set.
void SelectShaderDetail()
{
    NiD3DShaderCacheState& kState = s_kState;
    const char* pcPixel = kState.m_acPixelProfile;
    const char* pcVertex = kState.m_acVertexProfile;
    // A text shorter than the profile form reads its terminator, which
    // counts as below every digit and letter.
    if (!StartsWith(pcPixel, "ps_") || !StartsWith(pcVertex, "vs_") || pcPixel[3] < '2' || pcVertex[3] < '2')
    {
        CopyText(kState.m_acDetail, sizeof(kState.m_acDetail), "3");
        return;
    }
    // The sixth character tells a plain profile from an extended one: "ps_2_0" has '0' there,
    // which is below 'a', and "ps_2_b" passes. One plain profile is enough to raise an empty
    // detail, "0" or "1" to "2"; "3" stays.
    const bool bSixthLow = (pcPixel[4] == 0 || pcPixel[5] < 'a') || (pcVertex[4] == 0 || pcVertex[5] < 'a');
    if (bSixthLow && kState.m_acDetail[0] < '2')
        CopyText(kState.m_acDetail, sizeof(kState.m_acDetail), "2");
}

// A 32-bit FNV-1 hash, which multiplies before the exclusive-or. Null and empty text both give the
// starting value.
uint32_t HashProfileText(const char* pcText)
{
    uint32_t h = 0x811C9DC5u;
    for (const char* p = pcText; p && *p; p++)
    {
        h *= 16777619u;
        // The character is sign-extended, so one from 0x80 up also flips the upper 24 bits. Plain
        // ASCII is unaffected.
        h ^= uint32_t(int32_t(int8_t(*p)));
    }
    return h;
}

uint64_t ProfileChecksum()
{
    const char acAti[2] = {s_kState.m_cAtiDigit, 0};
    // The first hash is widened so that the sum of the four carries past 32 bits instead of
    // wrapping. As a plain sum, it doesn't depend on the order of the texts.
    return uint64_t(HashProfileText(s_kState.m_acVertexProfile)) + HashProfileText(s_kState.m_acPixelProfile) +
           HashProfileText(s_kState.m_acDetail) + HashProfileText(acAti);
}

// Each later choice overwrites the earlier one: a network game replaces the tool, debugger or
// normal folder, a shipped cache is considered only outside network games, and an override folder
// beats them all. The buffer must hold PATH_SIZE bytes.
void ChooseShaderCacheFolder(char* pcFolder, bool& bShipped)
{
    const size_t uSize = NiD3DShaderCacheState::PATH_SIZE;
    bShipped = false;
    if (!s_pkHost)
        CopyText(pcFolder, uSize, "LOCAL/Cache/Shaders_Tools/");
    else if (s_pkHost->IsDebuggerAttached())
        CopyText(pcFolder, uSize, "LOCAL/Cache/Shaders_vTune/");
    else
        CopyText(pcFolder, uSize, "LOCAL/Cache/Shaders/");
    if (s_pkHost && s_pkHost->IsNetworkGame())
    {
        CopyText(pcFolder, uSize, "LOCAL/Cache/Shaders_Net/");
    }
    else if (ShippedMarkerPresent())
    {
        CopyText(pcFolder, uSize, SHIPPED_FOLDER);
        bShipped = true;
    }
    if (s_kState.m_acOverrideFolder[0])
        CopyText(pcFolder, uSize, s_kState.m_acOverrideFolder);
}

void AppendShaderCacheSubfolder(char* pcFolder, size_t uSize)
{
    // The size is that of the whole buffer, of which the folder already uses a part. Profiles
    // "vs_2_0" and "ps_2_0", digit '0' and detail "2" append "Vvs_2_0Pps_2_0A0D2/", the form seen
    // in the shipped marker's path.
    const size_t uLength = strlen(pcFolder);
    if (uLength < uSize)
        snprintf(pcFolder + uLength, uSize - uLength, "V%sP%sA%cD%s/", s_kState.m_acVertexProfile,
                 s_kState.m_acPixelProfile, s_kState.m_cAtiDigit, s_kState.m_acDetail);
}

// Adds the write time of each .fxh file to the checksum, so touching an include changes it. Adding
// makes the order in which the files are found irrelevant. The folder must end in a slash, because
// the pattern is simply appended.
uint64_t AddIncludeTimes(const char* pcSourceFolder, uint64_t uiChecksum)
{
    if (!g_Files || !pcSourceFolder)
        return uiChecksum;
    char acPattern[NiD3DShaderCacheState::PATH_SIZE];
    if (snprintf(acPattern, sizeof(acPattern), "%s*.fxh", pcSourceFolder) >= int(sizeof(acPattern)))
        return uiChecksum;
    CQFileFind* pFind = g_Files->FindFirst(acPattern);
    if (!pFind)
        return uiChecksum;
    while (pFind->Next())
        uiChecksum += PackDateTime(pFind->GetLastWriteTime());
    delete pFind;
    return uiChecksum;
}

// Returns true if the cache may be used as it is. On a mismatch a writable cache gets the new
// checksum and loses its .cch files, so the next call with the same checksum returns true. A
// checksum of 0 means there is nothing to compare.
bool CheckIncludeChecksum(const char* pcCacheFolder, uint64_t uiChecksum, bool bShipped)
{
    if (uiChecksum == 0 || !g_Files)
        return true;
    char acPath[NiD3DShaderCacheState::PATH_SIZE];
    if (snprintf(acPath, sizeof(acPath), "%s%s", pcCacheFolder, INCLUDE_CHECK_FILE) >= int(sizeof(acPath)))
        return true;
    // Zero stands for "nothing stored". The checksum is known not to be 0 here, so a missing or
    // short file always counts as a mismatch.
    uint64_t uiStored = 0;
    // Nothing is written into the shipped folder: it is read only.
    CQFile* pFile = bShipped ? g_Files->Open(acPath, QFILE_READ, QFILE_SHARE_ALL)
                             : g_Files->Open(acPath, QFILE_OPEN_ALWAYS, QFILE_SHARE_ALL);
    if (pFile)
    {
        uint8_t aucStored[8] = {};
        uint32_t uiRead = 0;
        if (pFile->Read(aucStored, sizeof(aucStored), &uiRead) && uiRead == sizeof(aucStored))
        {
            // The eight bytes are stored lowest first, independent of the machine: 34 12 followed
            // by zeros reads as 0x1234.
            for (int i = 7; i >= 0; i--)
                uiStored = uiStored << 8 | aucStored[i];
        }
        if (uiStored != uiChecksum && !bShipped)
        {
            uint8_t aucNew[8];
            for (int i = 0; i < 8; i++)
                aucNew[i] = uint8_t(uiChecksum >> (8 * i));
            // Reading has moved the file position, so it goes back to the start to overwrite the
            // old value and not append to it.
            pFile->Seek(0, QFILE_SEEK_SET);
            pFile->Write(aucNew, sizeof(aucNew));
        }
        delete pFile;
    }
    if (uiStored == uiChecksum)
        return true;
    // The shipped cache is only reported as out of date; its files stay.
    if (bShipped)
        return false;
    char acPattern[NiD3DShaderCacheState::PATH_SIZE];
    if (snprintf(acPattern, sizeof(acPattern), "%s*.cch", pcCacheFolder) >= int(sizeof(acPattern)))
        return false;
    if (CQFileFind* pFind = g_Files->FindFirst(acPattern))
    {
        // Collected first: the search should not see its own deletions.
        std::vector<std::string> kPaths;
        while (pFind->Next())
            kPaths.emplace_back(pFind->GetPath());
        delete pFind;
        for (const std::string& kPath : kPaths)
            g_Files->Delete(kPath.c_str());
    }
    return false;
}

void FormatShaderDiagnostic(char* pcBuffer, size_t uSize, const char* pcFormat, ...)
{
    if (!pcBuffer || uSize == 0)
        return;
    va_list kArgs;
    va_start(kArgs, pcFormat);
    // Text that is too long is cut to the buffer and still terminated.
    vsnprintf(pcBuffer, uSize, pcFormat, kArgs);
    va_end(kArgs);
}

// Extracts the file name without folder and last extension: "data/shaders/alphashadows.fx" gives
// "alphashadows", but "alphashadows.fx_1.0.cch" gives "alphashadows.fx_1.0".
void GetFileTitle(const char* pcPath, char* pcTitle, size_t uSize)
{
    if (!pcTitle || uSize == 0)
        return;
    pcTitle[0] = 0;
    if (!pcPath)
        return;
    const char* pcName = pcPath;
    for (const char* p = pcPath; *p; p++)
    {
        if (*p == '/' || *p == '\\')
            pcName = p + 1;
    }
    // The search begins at the name, so a dot in a folder name can't cut the title.
    const char* pcDot = strrchr(pcName, '.');
    size_t uLength = pcDot ? size_t(pcDot - pcName) : strlen(pcName);
    if (uLength > 255)
        uLength = 255;
    if (uLength >= uSize)
        uLength = uSize - 1;
    memcpy(pcTitle, pcName, uLength);
    pcTitle[uLength] = 0;
}

// The text must be null or come from the container allocator, as it is freed here. The new text
// must not point into the old one, which is overwritten or freed before the copy is complete. Null
// or empty new text leaves a null pointer.
void ReplaceOwnedText(char*& rpcText, const char* pcNew)
{
    if (!pcNew || !pcNew[0])
    {
        NiContainerFree(rpcText);
        rpcText = nullptr;
        return;
    }
    // The old text's length is the only known lower bound of its block, so the block is reused
    // only for text no longer than that. After "abcdef" is replaced by "ab", setting "abc"
    // allocates again.
    if (rpcText && strlen(rpcText) >= strlen(pcNew))
    {
        strcpy(rpcText, pcNew);
        return;
    }
    NiContainerFree(rpcText);
    rpcText = NiStrDup(pcNew);
}
