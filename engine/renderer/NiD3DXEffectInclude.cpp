/*
 * Feeds included sources to the effect compiler. Open joins the folder fixed at construction with
 * the requested name, reads the file through ReadFile and hands out an engine-allocated copy,
 * which Close frees. The parent data is not looked at, so an include inside an included file is
 * also resolved against the effect's folder.
 */
#include "engine/renderer/NiD3DXEffectInclude.h"

#include <cstring>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSystem.h"
#include "library/foundation/CQFile.h"

namespace
{
// Effect sources and textures larger than this are not read.
constexpr size_t MAX_FILE_BYTES = 256u << 20;
} // namespace

NiD3DXEffectInclude::NiD3DXEffectInclude(const char* pcFolder)
{
    const size_t uLength = pcFolder ? strlen(pcFolder) : 0;
    const bool bSlash = uLength == 0 || pcFolder[uLength - 1] == '/';
    // Room for a slash and the terminator: "shaders" takes 7 + 2 bytes and becomes "shaders/". An
    // empty folder stays empty, since a lone slash would mean the root.
    m_pcFolder = static_cast<char*>(NiContainerAlloc(uLength + 2));
    if (uLength)
        memcpy(m_pcFolder, pcFolder, uLength);
    m_pcFolder[uLength] = 0;
    if (!bSlash)
    {
        m_pcFolder[uLength] = '/';
        m_pcFolder[uLength + 1] = 0;
    }
}

NiD3DXEffectInclude::~NiD3DXEffectInclude() { NiContainerFree(m_pcFolder); }

bool NiD3DXEffectInclude::IsNameInsideFolder(const char* pcName)
{
    return PathStaysInside(pcName);
}

// Reads chunks until one comes back empty. The limit is tested before the append, and a failure
// leaves kBytes empty; an empty file is a success with no bytes.
bool NiD3DXEffectInclude::ReadFile(const char* pcPath, std::vector<uint8_t>& kBytes)
{
    kBytes.clear();
    if (!pcPath || !FileOpenHook)
        return false;
    SceneBinaryStream* pkStream = FileOpenHook(pcPath, SceneFileStream::MODE_READ, OPEN_BUFFER);
    if (!pkStream)
        return false;
    bool bGood = pkStream->IsGood();
    uint8_t aucChunk[16384];
    while (bGood)
    {
        const uint32_t uiRead = pkStream->Read(aucChunk, sizeof(aucChunk));
        if (uiRead == 0)
            break;
        if (kBytes.size() + uiRead > MAX_FILE_BYTES)
            bGood = false;
        else
            kBytes.insert(kBytes.end(), aucChunk, aucChunk + uiRead);
    }
    delete pkStream;
    if (!bGood)
        kBytes.clear();
    return bGood;
}

GpuResult NiD3DXEffectInclude::Open(uint32_t, const char* pcName, const void*, const void** ppvData,
                                    uint32_t* puiBytes)
{
    if (!ppvData || !puiBytes || !IsNameInsideFolder(pcName))
        return GpuErr::FAIL;
    char acPath[MAX_PATH_LENGTH];
    const size_t uFolder = strlen(m_pcFolder);
    const size_t uName = strlen(pcName);
    // With >= the terminator still fits: folder and name together may have 259 characters.
    if (uFolder + uName >= sizeof(acPath))
        return GpuErr::FAIL;
    memcpy(acPath, m_pcFolder, uFolder);
    memcpy(acPath + uFolder, pcName, uName + 1);
    std::vector<uint8_t> kBytes;
    if (!ReadFile(acPath, kBytes))
        return GpuErr::FAIL;
    // The extra byte gives an empty file a real block too, and ends the text with a zero that
    // puiBytes does not count.
    uint8_t* pucData = static_cast<uint8_t*>(NiContainerAlloc(kBytes.size() + 1));
    if (!kBytes.empty())
        memcpy(pucData, kBytes.data(), kBytes.size());
    pucData[kBytes.size()] = 0;
    *ppvData = pucData;
    *puiBytes = uint32_t(kBytes.size());
    return GpuErr::OK;
}

GpuResult NiD3DXEffectInclude::Close(const void* pvData)
{
    NiContainerFree(const_cast<void*>(pvData));
    return GpuErr::OK;
}
