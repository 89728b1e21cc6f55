/*
 * Finds, compiles and keeps effect files, and ties them to one shared device. GetEffectFile
 * answers from the map or goes through LoadEffectFileByName, which finds a path, reads and
 * compiles the source and hands the result to the file's SetEffect. Without a device a compiler
 * object serves just long enough to parse the file; a later request with a renderer set loads the
 * device effect into the same file object. The renderer, device, directory and loader are static,
 * and effects are released before the device they were made on.
 */
#include "engine/renderer/NiD3DXEffectLoader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectInclude.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiSystem.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuDevice.h"

NiD3DXEffectLoader* NiD3DXEffectLoader::ms_pkLoader = nullptr;
NiDX9Renderer* NiD3DXEffectLoader::ms_pkEffectRenderer = nullptr;
GpuDevice* NiD3DXEffectLoader::ms_pkEffectDevice = nullptr;
char* NiD3DXEffectLoader::ms_pcEffectDirectory = nullptr;

namespace
{
enum : uint32_t
{
    REPORT_FAILURE = 1,
};

// pcExtension must be lower case and include the dot, as just the name is lowered. "Skin.FX"
// matches ".fx"; "skin.fx.bak" does not, because the last dot counts.
bool HasExtension(const char* pcName, const char* pcExtension)
{
    const char* pcDot = strrchr(pcName, '.');
    if (!pcDot || strlen(pcDot) != strlen(pcExtension))
        return false;
    for (size_t i = 0; pcDot[i]; i++)
    {
        const char c = (pcDot[i] >= 'A' && pcDot[i] <= 'Z') ? char(pcDot[i] - 'A' + 'a') : pcDot[i];
        if (c != pcExtension[i])
            return false;
    }
    return true;
}

// Refuses rather than truncates; a text of uiSize - 1 characters is the longest that fits with its
// terminator.
bool CopyBounded(char* pcOut, uint32_t uiSize, const char* pcText)
{
    const size_t uLength = strlen(pcText);
    if (uLength >= uiSize)
        return false;
    memcpy(pcOut, pcText, uLength + 1);
    return true;
}
} // namespace

NiD3DXEffectLoader* NiD3DXEffectLoader::GetLoader()
{
    if (!ms_pkLoader)
        ms_pkLoader = new NiD3DXEffectLoader();
    return ms_pkLoader;
}

NiD3DXEffectLoader::~NiD3DXEffectLoader()
{
    ReleaseAllEffects();
    m_kFiles.RemoveAll();
    m_pkPosition = nullptr;
    // Cleared before the own files are deleted: their destructors ask FindLoader and, finding
    // none, leave this half-destroyed loader alone.
    if (ms_pkLoader == this)
        ms_pkLoader = nullptr;
    // Files no library took are the loader's own.
    while (NiD3DXEffectFile* pkFile = m_kOwnFiles.RemoveHead())
        delete pkFile;
}

NiD3DXEffectFile* NiD3DXEffectLoader::Find(const char* pcName) const
{
    NiD3DXEffectFile* pkFile = nullptr;
    m_kFiles.GetAt(pcName, pkFile);
    return pkFile;
}

NiD3DXEffectFile* NiD3DXEffectLoader::GetFirst()
{
    m_pkPosition = m_kFiles.GetFirst();
    return m_pkPosition ? m_pkPosition->m_Value : nullptr;
}

NiD3DXEffectFile* NiD3DXEffectLoader::GetNext()
{
    // Also ends the walk when Remove took out the file the walk stood on.
    if (!m_pkPosition)
        return nullptr;
    m_pkPosition = m_kFiles.GetNext(m_pkPosition);
    return m_pkPosition ? m_pkPosition->m_Value : nullptr;
}

void NiD3DXEffectLoader::Add(NiD3DXEffectFile* pkFile)
{
    if (pkFile && pkFile->GetName() && pkFile->GetName()[0])
        m_kFiles.SetAt(pkFile->GetName(), pkFile);
}

void NiD3DXEffectLoader::Remove(const char* pcName)
{
    NiD3DXEffectFile* pkFile = Find(pcName);
    if (!pkFile)
        return;
    // The walk must not keep a node that is about to be removed.
    if (m_pkPosition && m_pkPosition->m_Value == pkFile)
        m_pkPosition = nullptr;
    m_kFiles.RemoveAt(pcName);
    // Off the own list as well: when the removal comes from ~NiD3DXEffectFile, the loader's
    // destructor would otherwise delete the file a second time.
    m_kOwnFiles.Remove(pkFile);
}

void NiD3DXEffectLoader::ReleaseAllEffects()
{
    for (FileMap::Node* pkNode = m_kFiles.GetFirst(); pkNode; pkNode = m_kFiles.GetNext(pkNode))
        pkNode->m_Value->ReleaseEffect();
}

NiD3DXEffectFile* NiD3DXEffectLoader::GetEffectFile(const char* pcName)
{
    NiD3DXEffectLoader* pkLoader = GetLoader();
    if (!pcName || !pcName[0])
        return nullptr;
    if (NiD3DXEffectFile* pkFile = pkLoader->Find(pcName))
    {
        // With no renderer set, the parsed file is returned as it is.
        if (pkFile->HasDeviceEffect() || !ms_pkEffectRenderer)
            return pkFile;
        // A failed compile sets pkFile to null, so the caller gets null while the file stays in
        // the map for another attempt.
        LoadEffectFileByName(pcName, pkFile);
        return pkFile;
    }
    NiD3DXEffectFile* pkFile = nullptr;
    if (!LoadEffectFileByName(pcName, pkFile) || !pkFile)
        return nullptr;
    pkFile->SetState(NiD3DXEffectFile::STATE_LOADED);
    // The compiler has done its work once the file is parsed. Parameters and techniques stay,
    // without handles, until a device effect arrives.
    if (!pkFile->HasDeviceEffect())
        pkFile->ReleaseEffect();
    pkLoader->Add(pkFile);
    pkLoader->m_kOwnFiles.AddTail(pkFile);
    return pkFile;
}

bool NiD3DXEffectLoader::LoadEffectFileByName(const char* pcName, NiD3DXEffectFile*& rpkFile)
{
    if (!pcName || !pcName[0])
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Missing D3D Effect file name\n");
        return false;
    }
    if (!HasExtension(pcName, ".fx"))
    {
        rpkFile = nullptr;
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid D3D Effect file %s\n", pcName);
        return false;
    }
    char acPath[NiD3DXEffectInclude::MAX_PATH_LENGTH];
    // A file loaded before from a known path is loaded from there again.
    const char* pcKnown = rpkFile ? rpkFile->GetSourcePath() : nullptr;
    // The empty branch keeps the path just copied into acPath. The search runs when there is no
    // known path, or its file is gone.
    if (pcKnown && FileExistsHook(pcKnown, 0) && CopyBounded(acPath, sizeof(acPath), pcKnown))
    {
    }
    else if (!FindEffectFilePath(pcName, acPath, sizeof(acPath)))
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to find D3D Effect file %s\n", pcName);
        return false;
    }

    std::vector<uint8_t> kBytes;
    GpuEffectBase* pkEffect = nullptr;
    std::string kErrors;
    if (NiD3DXEffectInclude::ReadFile(acPath, kBytes))
    {
        NiD3DXEffectInclude* pkInclude = NiD3DXEffectShaderLib::CreateIncludeFor(acPath);
        // A reload compiles with the macros stored in the file; a new file has none yet.
        const GpuEffectMacro* pkMacros = rpkFile ? rpkFile->GetSourceMacros() : nullptr;
        NiD3DXEffectShaderLib::CountSourceCompile();
        if (ms_pkEffectDevice)
        {
            GpuEffect* pkDeviceEffect = nullptr;
            if (!GpuFailed(GpuCreateEffect(ms_pkEffectDevice, kBytes.data(), kBytes.size(), pkMacros, pkInclude, 0,
                                           &pkDeviceEffect, kErrors)))
                pkEffect = pkDeviceEffect;
        }
        else
        {
            GpuEffectCompiler* pkCompiler = nullptr;
            if (!GpuFailed(GpuCreateEffectCompiler(kBytes.data(), kBytes.size(), pkMacros, pkInclude, 0,
                                                   &pkCompiler, kErrors)))
                pkEffect = pkCompiler;
        }
        delete pkInclude;
    }
    else
        kErrors = "cannot read the file";
    if (!pkEffect)
    {
        rpkFile = nullptr;
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to compile D3D Effect using Temp Device:\n %s\n",
                                      kErrors.c_str());
        return false;
    }
    if (!rpkFile)
    {
        rpkFile = new NiD3DXEffectFile();
        rpkFile->SetName(pcName);
        rpkFile->SetSource(acPath, nullptr);
    }
    // For a file parsed earlier this swaps the effect and resolves the handles again.
    rpkFile->SetEffect(pkEffect, ms_pkEffectDevice);
    // Drops the creation reference; the file took its own in SetEffect.
    pkEffect->Release();
    return true;
}

// Tries the name as a path first, then its last component in the effect directory: "old/skin.fx"
// with the directory "fx" gives "fx/skin.fx".
bool NiD3DXEffectLoader::FindEffectFilePath(const char* pcName, char* pcPath, uint32_t uiSize)
{
    if (!pcName || !pcPath || uiSize == 0)
        return false;
    if (FileExistsHook(pcName, 0))
        return CopyBounded(pcPath, uiSize, pcName);
    if (!ms_pkLoader)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "No valid D3D Effect factory\n");
        return false;
    }
    if (!ms_pcEffectDirectory || !ms_pcEffectDirectory[0])
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid or no D3D Effect directory\n");
        return false;
    }
    const char* pcSlash = strrchr(pcName, '/');
    const char* pcBackslash = strrchr(pcName, '\\');
    const char* pcFile = pcSlash > pcBackslash ? pcSlash + 1 : pcBackslash ? pcBackslash + 1 : pcName;
    const size_t uDirectory = strlen(ms_pcEffectDirectory);
    // The directory is known to be non-empty here, so uDirectory - 1 does not wrap.
    const char cLast = ms_pcEffectDirectory[uDirectory - 1];
    const int iWritten = (cLast == '/' || cLast == '\\')
                           ? snprintf(pcPath, uiSize, "%s%s", ms_pcEffectDirectory, pcFile)
                           : snprintf(pcPath, uiSize, "%s/%s", ms_pcEffectDirectory, pcFile);
    // snprintf returns the length it wanted to write, so uiSize or more means the path was cut.
    if (iWritten > 0 && uint32_t(iWritten) < uiSize && FileExistsHook(pcPath, 0))
        return true;
    NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "D3D Effect file not found %s\n", pcName);
    return false;
}

void NiD3DXEffectLoader::SetEffectRenderer(NiDX9Renderer* pkRenderer)
{
    if (pkRenderer == ms_pkEffectRenderer)
        return;
    if (pkRenderer)
        SetEffectDevice(pkRenderer->GetD3DDevice());
    else
    {
        // Effects first, while the device they were created on is still held.
        if (ms_pkLoader)
            ms_pkLoader->ReleaseAllEffects();
        if (ms_pkEffectDevice)
            ms_pkEffectDevice->Release();
        ms_pkEffectDevice = nullptr;
    }
    ms_pkEffectRenderer = pkRenderer;
}

void NiD3DXEffectLoader::SetEffectDevice(GpuDevice* pkDevice)
{
    if (pkDevice == ms_pkEffectDevice)
        return;
    // Effects of the old device go before it does.
    if (ms_pkLoader)
        ms_pkLoader->ReleaseAllEffects();
    if (ms_pkEffectDevice)
        ms_pkEffectDevice->Release();
    // The loader takes its own device reference, given back when the device is replaced or the
    // renderer cleared.
    ms_pkEffectDevice = pkDevice;
    if (pkDevice)
        pkDevice->AddRef();
}

void NiD3DXEffectLoader::OnDevice(bool bReset, uint32_t uiStamp)
{
    // Loss and reset have separate stamps, so one number can pass once for each. Both start at
    // UINT32_MAX, so a first call with that value would be skipped.
    uint32_t& ruiStamp = bReset ? m_uiResetStamp : m_uiLostStamp;
    if (ruiStamp == uiStamp)
        return;
    for (FileMap::Node* pkNode = m_kFiles.GetFirst(); pkNode; pkNode = m_kFiles.GetNext(pkNode))
        pkNode->m_Value->OnDevice(bReset);
    ruiStamp = uiStamp;
}

void NiD3DXEffectLoader::HandleEffectsLost(uint32_t uiStamp)
{
    if (ms_pkLoader)
        ms_pkLoader->OnDevice(false, uiStamp);
}

void NiD3DXEffectLoader::HandleEffectsReset(uint32_t uiStamp)
{
    if (ms_pkLoader)
        ms_pkLoader->OnDevice(true, uiStamp);
}

void NiD3DXEffectLoader::ShutdownEffectLoader()
{
    // The loader goes first: its destructor releases the effects while the device reference below
    // is still held.
    delete ms_pkLoader;
    ms_pkLoader = nullptr;
    if (ms_pkEffectRenderer)
    {
        if (ms_pkEffectDevice)
            ms_pkEffectDevice->Release();
        ms_pkEffectDevice = nullptr;
        ms_pkEffectRenderer = nullptr;
    }
    NiContainerFree(ms_pcEffectDirectory);
    ms_pcEffectDirectory = nullptr;
}
