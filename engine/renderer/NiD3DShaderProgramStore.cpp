/*
 * Finds shader program files on disk and keeps the name maps of programs in step with the
 * programs' lifetimes. The single store holds an ordered list of folder names, which
 * FindProgramFile walks when the name as given is not found. While the store exists, two callbacks
 * installed in NiD3DProgram let a program remove its own map entry and have its shader made again
 * by a creator.
 */
#include "engine/renderer/NiD3DShaderProgramStore.h"

#include <cstring>

#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DProgramCreator.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSystem.h"
#include "library/foundation/CQFormat.h"

NiD3DShaderProgramStore* NiD3DShaderProgramStore::ms_pkStore = nullptr;
NiD3DRendererBinding NiD3DShaderProgramStore::ms_kBinding;

namespace
{
constexpr uint32_t REPORT_FAILURE = 1;

// The caller owns the copy and frees it with NiContainerFree. Only separators change:
// "Data\Shaders" becomes "Data/Shaders", and a trailing slash stays, so "Data" and "Data/" count
// as different folders.
char* NormalisedCopy(const char* pcDirectory)
{
    char* pcCopy = NiStrDup(pcDirectory);
    for (char* pc = pcCopy; *pc; ++pc)
        if (*pc == '\\')
            *pc = '/';
    return pcCopy;
}

// Folds the ASCII letters A to Z only; other bytes must match exactly. The end test follows the
// comparison, so a zero in one text means that both have ended.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = char(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

// The entry goes only if it still points at this program; another program filed later under the
// same name keeps its place.
void ForgetProgram(NiD3DProgram* pkProgram, bool bPixel)
{
    NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore();
    if (!pkStore || !pkProgram->GetName())
        return;
    StringMap<NiD3DProgram*>& kMap = bPixel ? pkStore->GetPixelPrograms() : pkStore->GetVertexPrograms();
    NiD3DProgram* pkFiled = nullptr;
    if (kMap.GetAt(pkProgram->GetName(), pkFiled) && pkFiled == pkProgram)
        kMap.RemoveAt(pkProgram->GetName());
}

bool RecreateProgram(NiD3DProgramCreator* pkCreator, NiD3DProgram* pkProgram)
{
    if (auto* pkVertex = dynamic_cast<NiD3DVertexProgram*>(pkProgram))
        return pkCreator->RecreateVertexShader(pkVertex);
    if (auto* pkPixel = dynamic_cast<NiD3DPixelProgram*>(pkProgram))
        return pkCreator->RecreatePixelShader(pkPixel);
    return false;
}
} // namespace

NiD3DShaderProgramStore* NiD3DShaderProgramStore::Create()
{
    if (!ms_pkStore)
        ms_pkStore = new NiD3DShaderProgramStore();
    return ms_pkStore;
}

// The destructor clears ms_pkStore, so a later Create builds a new store with no folders in it.
void NiD3DShaderProgramStore::Destroy()
{
    delete ms_pkStore;
}

NiD3DShaderProgramStore::NiD3DShaderProgramStore()
{
    NiD3DProgram::ms_pfnForgetProgram = ForgetProgram;
    NiD3DProgram::ms_pfnRecreateProgram = RecreateProgram;
}

NiD3DShaderProgramStore::~NiD3DShaderProgramStore()
{
    m_kVertexPrograms.RemoveAll();
    m_kPixelPrograms.RemoveAll();
    RemoveAllDirectories();
    // The callbacks reach the store through ms_pkStore, so they are withdrawn together with it.
    if (ms_pkStore == this)
    {
        ms_pkStore = nullptr;
        NiD3DProgram::ms_pfnForgetProgram = nullptr;
        NiD3DProgram::ms_pfnRecreateProgram = nullptr;
    }
}

PtrList<char>::Node* NiD3DShaderProgramStore::FindDirectory(const char* pcNormalised) const
{
    for (auto* pkNode = m_kDirectories.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        if (EqualNoCase(pkNode->m_pElement, pcNormalised))
            return pkNode;
    return nullptr;
}

// The list owns the normalised copy until the folder is removed. Adding a listed folder again
// leaves it at its old place in the search order.
void NiD3DShaderProgramStore::AddDirectory(const char* pcDirectory)
{
    if (!pcDirectory || !pcDirectory[0])
        return;
    char* pcCopy = NormalisedCopy(pcDirectory);
    if (FindDirectory(pcCopy))
    {
        NiContainerFree(pcCopy);
        return;
    }
    // The folder added last is searched first.
    m_kDirectories.AddHead(pcCopy);
}

void NiD3DShaderProgramStore::RemoveDirectory(const char* pcDirectory)
{
    if (!pcDirectory || !pcDirectory[0])
        return;
    char* pcCopy = NormalisedCopy(pcDirectory);
    if (auto* pkNode = FindDirectory(pcCopy))
        NiContainerFree(m_kDirectories.RemoveNode(pkNode));
    NiContainerFree(pcCopy);
}

void NiD3DShaderProgramStore::RemoveAllDirectories()
{
    while (!m_kDirectories.IsEmpty())
        NiContainerFree(m_kDirectories.RemoveHead());
}

// Tries the name as given, which works without a store, and then each folder in list order. Each
// folder that fails is reported and the search goes on; pcPath is written only on success and must
// have room for MAX_PATH_LENGTH bytes.
bool NiD3DShaderProgramStore::FindProgramFile(const char* pcFileName, char* pcPath)
{
    if (!pcFileName || !pcPath)
        return false;
    const size_t uNameLength = std::strlen(pcFileName);
    if (uNameLength < MAX_PATH_LENGTH && FileExistsHook && FileExistsHook(pcFileName, 0))
    {
        std::memcpy(pcPath, pcFileName, uNameLength + 1);
        return true;
    }
    if (!ms_pkStore)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "No valid shader program factory\n");
        return false;
    }
    // Only the base name and extension are looked for in the folders.
    const char* pcBase = pcFileName;
    // The last separator or drive colon decides: "fx/water.vso" is searched for as "water.vso".
    for (const char* pc = pcFileName; *pc; ++pc)
        if (*pc == '/' || *pc == '\\' || *pc == ':')
            pcBase = pc + 1;
    for (auto* pkNode = ms_pkStore->m_kDirectories.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        const char* pcDirectory = pkNode->m_pElement;
        const size_t uLength = std::strlen(pcDirectory);
        // An empty folder must be skipped before the line below reads the character at uLength -
        // 1.
        if (uLength == 0)
        {
            NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid or no shader program directory\n");
            continue;
        }
        const bool bSeparated = pcDirectory[uLength - 1] == '/' || pcDirectory[uLength - 1] == '\\';
        char acCandidate[MAX_PATH_LENGTH];
        // The length excludes the terminator, so 259 characters just fit the 260 bytes and 260 are
        // refused.
        const int iNeeded =
            FormatText(acCandidate, sizeof(acCandidate), bSeparated ? "%s%s" : "%s/%s", pcDirectory, pcBase);
        // A path that does not fit is refused rather than cut short.
        if (iNeeded < 0 || size_t(iNeeded) >= sizeof(acCandidate))
        {
            NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr,
                                          "Shader program path too long for %s in directory %s\n", pcFileName,
                                          pcDirectory);
            continue;
        }
        if (FileExistsHook && FileExistsHook(acCandidate, 0))
        {
            std::memcpy(pcPath, acCandidate, size_t(iNeeded) + 1);
            return true;
        }
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Shader program file not found %s in directory %s\n",
                                      pcFileName, pcDirectory);
    }
    return false;
}
