/*
 * Keeps the process-wide tables of shaders by name, shader libraries and global shader constants,
 * and connects the shader system to a renderer. Giving geometry a shader looks the name up in the
 * shader map first and then asks each library in turn, filing what a library returns. Lookups need
 * a renderer, which ShaderSystemAttachRenderer passes to an existing registry, so the registry has
 * to be created before the attach. The program folder calls go to the program store, which exists
 * only between attach and detach.
 */
#include "engine/renderer/NiD3DShaderRegistry.h"

#include "engine/renderer/NiD3DProgramCreator.h"
#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DStageUnit.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/ShaderLibraryBase.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQSID.h"
#include "platform/os/OSCritSection.h"
#include "platform/os/OSDebug.h"

NiD3DShaderRegistry* NiD3DShaderRegistry::ms_pkD3DRegistry = nullptr;
// Being static, the count carries over to a registry made later, so generated names are not
// reused.
uint32_t NiD3DShaderRegistry::ms_uiShaderNameCounter = 0;

namespace
{
// The lock in use until SetApplicationLock supplies another one.
OSCriticalSection s_kOwnApplicationLock;
OSCriticalSection* s_pkApplicationLock = &s_kOwnApplicationLock;

// The renderer and device state the shader system is attached to.
NiDX9Renderer* s_pkAttachedRenderer = nullptr;
NiDX9DeviceState* s_pkAttachedDeviceState = nullptr;

constexpr uint32_t REPORT_FAILURE = 1;
constexpr uint32_t REPORT_NOT_FOUND = 0x100;
} // namespace

NiShaderRegistry* NiD3DShaderRegistry::Create()
{
    if (!ms_pkD3DRegistry)
        ms_pkD3DRegistry = new NiD3DShaderRegistry();
    return GetRegistry();
}

// The destructor clears ms_pkD3DRegistry, so calling this twice is harmless and Create can build a
// new registry afterwards.
void NiD3DShaderRegistry::Destroy()
{
    delete ms_pkD3DRegistry;
}

NiD3DShaderRegistry::NiD3DShaderRegistry() = default;

NiD3DShaderRegistry::~NiD3DShaderRegistry()
{
    m_kShaders.RemoveAll();
    RemoveAllLibraries();
    // Each entry loses the reference its registration gave; constants that
    // other users still hold stay alive.
    while (auto* pkNode = m_kGlobalConstants.GetFirst())
    {
        // The value is read before RemoveAt, because the node goes with its entry.
        NiD3DShaderConstant* pkConstant = pkNode->m_Value;
        m_kGlobalConstants.RemoveAt(pkNode->m_Key);
        if (pkConstant->DecRefCount() == 0)
            delete pkConstant;
    }
    m_pkRenderer = nullptr;
    if (ms_pkD3DRegistry == this)
        ms_pkD3DRegistry = nullptr;
}

// ---------------------------------------------------------------------------
// Shaders

bool NiD3DShaderRegistry::SetupGeometryWithShader(NiGeometry* pkGeometry, NiD3DShaderInterface* pkShader)
{
    if (!pkShader)
        return false;
    // Shaders are filed by name, so one without a name is given the next number, starting with
    // "NiD3DShader0".
    if (!pkShader->GetName())
    {
        char acName[32];
        FormatText(acName, sizeof(acName), "NiD3DShader%d", int(ms_uiShaderNameCounter++));
        pkShader->SetName(acName);
    }
    // Absence is normal for a new shader, so it is not reported. If the name already belongs to a
    // different shader the call fails and the filed one stays.
    NiD3DShaderInterface* pkFound = RetrieveShader(pkShader->GetName(), pkShader->GetImplementation(), false);
    if (pkFound && pkFound != pkShader)
        return false;
    if (!pkFound)
    {
        if (m_pkRenderer)
            m_pkRenderer->RegisterD3DShader(pkShader);
        InsertShader(pkShader, pkShader->IsDefaultImplementation() ? 0 : pkShader->GetImplementation());
    }
    // The geometry goes through the lookup by name, which now finds the shader just filed. Without
    // a renderer that lookup returns null, so the call ends with false.
    return SetupGeometryByName(pkGeometry, pkShader->GetName(), 0);
}

bool NiD3DShaderRegistry::SetupGeometryByName(NiGeometry* pkGeometry, const char* pcName, uint32_t)
{
    OSLock kLock(GetApplicationLock());
    // Geometry always gets implementation 0 of a name.
    NiD3DShaderInterface* pkShader = RetrieveShader(pcName, 0, true);
    if (!pkShader)
    {
        ReportError(REPORT_NOT_FOUND, this, "Cannot find shader %s, Implementation %d\n", pcName ? pcName : "", 0);
        return false;
    }
    pkShader->SetDefaultImplementation(true);
    // This runs for each geometry set up with the shader, so an Initialize override has to bear
    // repeated calls.
    pkShader->Initialize(m_pkRenderer);
    // A failure here is only reported: the geometry still gets the shader and the call returns
    // true. False means that no shader of the name was found.
    if (!pkShader->SetupGeometry(pkGeometry))
        ReportError(REPORT_FAILURE, this, "SetupGeometry on %s failed\n", pkShader->GetName());
    // SetupGeometry may have assigned the shader already; the test avoids doing it again.
    if (pkGeometry && pkGeometry->GetShader() != pkShader)
        pkGeometry->SetShader(pkShader);
    return true;
}

bool NiD3DShaderRegistry::ReleaseGeometryShader(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return false;
    pkGeometry->SetShader(nullptr);
    return true;
}

// Looks in the shader map, then in the libraries, where the first to return a shader wins. A filed
// name is returned whatever implementation is asked for: once a name is filed, asking for
// implementation 2 gives the same shader as 0. Null means no renderer, no name or no match, and
// bReport controls only the message for the last case.
NiD3DShaderInterface* NiD3DShaderRegistry::RetrieveShader(const char* pcName, uint32_t uiImplementation, bool bReport)
{
    if (!m_pkRenderer)
    {
        OSDebugOutput("Attempting to RetrieveShader w/out a valid renderer!\n");
        return nullptr;
    }
    if (!pcName || !pcName[0])
    {
        ReportError(REPORT_FAILURE, this, "Attempting to RetrieveShader w/out a valid name!\n");
        return nullptr;
    }
    if (NiD3DShaderInterface* pkShader = FindD3DShader(pcName))
        return pkShader;
    // The walk uses the registry's one library cursor, so a library's GetShader must not start
    // another walk.
    for (ShaderLibraryBase* pkLibrary = GetFirstLibrary(); pkLibrary; pkLibrary = GetNextLibrary())
    {
        // Libraries build Direct3D shaders only.
        auto* pkShader = static_cast<NiD3DShaderInterface*>(pkLibrary->GetShader(pcName, uiImplementation));
        if (pkShader)
        {
            // Filing the shader makes later requests for this name end at the map without asking
            // the libraries again.
            InsertShader(pkShader, uiImplementation);
            m_pkRenderer->RegisterD3DShader(pkShader);
            pkShader->BindRenderer(m_pkRenderer);
            return pkShader;
        }
    }
    if (bReport)
        ReportError(REPORT_FAILURE, this, "Failed to find shader %s, Implementation %d\n", pcName,
                    int(uiImplementation));
    return nullptr;
}

// The name alone is the key, so a second shader with the same name takes over the entry. Shaders
// without a name are left out.
void NiD3DShaderRegistry::InsertShader(NiD3DShaderInterface* pkShader, uint32_t)
{
    if (pkShader && pkShader->GetName())
        m_kShaders.SetAt(pkShader->GetName(), pkShader);
}

NiShader* NiD3DShaderRegistry::FindShader(const char* pcName, uint32_t)
{
    return FindD3DShader(pcName);
}

NiD3DShaderInterface* NiD3DShaderRegistry::FindD3DShader(const char* pcName) const
{
    NiD3DShaderInterface* pkShader = nullptr;
    m_kShaders.GetAt(pcName, pkShader);
    return pkShader;
}

bool NiD3DShaderRegistry::RemoveShader(const char* pcName, uint32_t)
{
    return m_kShaders.RemoveAt(pcName);
}

void NiD3DShaderRegistry::RemoveAllShaders()
{
    m_kShaders.RemoveAll();
}

// Brings back the shaders that are not initialized and leaves the others alone. The renderer is
// bound before HandleDeviceReset, so that the handler can reach the device.
void NiD3DShaderRegistry::RestoreShaders()
{
    if (!m_pkRenderer)
        return;
    for (auto* pkNode = m_kShaders.GetFirst(); pkNode; pkNode = m_kShaders.GetNext(pkNode))
    {
        NiD3DShaderInterface* pkShader = pkNode->m_Value;
        if (!pkShader || pkShader->IsInitialized())
            continue;
        pkShader->BindRenderer(m_pkRenderer);
        pkShader->HandleDeviceReset();
        m_pkRenderer->RegisterD3DShader(pkShader);
    }
}

// Empties the renderer's own list; the shaders stay in this registry's map and can still be found
// by name.
void NiD3DShaderRegistry::ClearRendererShaderList()
{
    if (m_pkRenderer)
        m_pkRenderer->PurgeAllD3DShaders();
}

// ---------------------------------------------------------------------------
// Libraries

void NiD3DShaderRegistry::InsertLibrary(ShaderLibraryBase* pkLibrary)
{
    if (!pkLibrary || !pkLibrary->GetName())
        return;
    // The new reference comes before the old one is dropped, so inserting a library again under
    // its own name cannot destroy it.
    pkLibrary->IncRefCount();
    ShaderLibraryBase* pkOld = nullptr;
    if (m_kLibraries.GetAt(pkLibrary->GetName(), pkOld))
    {
        // The old key is the old library's own text: the entry goes first.
        m_kLibraries.RemoveAt(pkLibrary->GetName());
        pkOld->DecRefCount();
    }
    m_kLibraries.SetAt(pkLibrary->GetName(), pkLibrary);
}

ShaderLibraryBase* NiD3DShaderRegistry::FindLibrary(const char* pcName)
{
    ShaderLibraryBase* pkLibrary = nullptr;
    m_kLibraries.GetAt(pcName, pkLibrary);
    return pkLibrary;
}

void NiD3DShaderRegistry::RemoveLibrary(const char* pcName)
{
    ShaderLibraryBase* pkLibrary = FindLibrary(pcName);
    // A count of 1 means that only the registry holds the library. While anyone else does, the
    // call leaves it registered.
    if (!pkLibrary || pkLibrary->GetRefCount() != 1)
        return;
    // The cursor must not stay on a node about to go; with a null cursor GetNextLibrary ends a
    // running walk.
    if (m_pkLibraryPosition && m_pkLibraryPosition->m_Value == pkLibrary)
        m_pkLibraryPosition = nullptr;
    m_kLibraries.RemoveAt(pkLibrary->GetName());
    pkLibrary->DecRefCount();
}

// Unlike RemoveLibrary this drops the registry's reference even when others hold the library. Each
// entry goes before its reference, since the key is the library's own text.
void NiD3DShaderRegistry::RemoveAllLibraries()
{
    m_pkLibraryPosition = nullptr;
    while (auto* pkNode = m_kLibraries.GetFirst())
    {
        ShaderLibraryBase* pkLibrary = pkNode->m_Value;
        m_kLibraries.RemoveAt(pkNode->m_Key);
        pkLibrary->DecRefCount();
    }
}

// Starts the walk that GetNextLibrary continues. The position is kept in the registry, so only one
// walk can run at a time.
ShaderLibraryBase* NiD3DShaderRegistry::GetFirstLibrary()
{
    m_pkLibraryPosition = m_kLibraries.GetFirst();
    return m_pkLibraryPosition ? m_pkLibraryPosition->m_Value : nullptr;
}

ShaderLibraryBase* NiD3DShaderRegistry::GetNextLibrary()
{
    if (!m_pkLibraryPosition)
        return nullptr;
    m_pkLibraryPosition = m_kLibraries.GetNext(m_pkLibraryPosition);
    return m_pkLibraryPosition ? m_pkLibraryPosition->m_Value : nullptr;
}

// Passes a change of renderer on to each registered library; null detaches them. Setting the same
// renderer again does nothing.
void NiD3DShaderRegistry::SetRenderer(NiDX9Renderer* pkRenderer)
{
    if (pkRenderer == m_pkRenderer)
        return;
    m_pkRenderer = pkRenderer;
    for (auto* pkNode = m_kLibraries.GetFirst(); pkNode; pkNode = m_kLibraries.GetNext(pkNode))
        pkNode->m_Value->SetRenderer(pkRenderer);
}

// ---------------------------------------------------------------------------
// Program folders

const char* NiD3DShaderRegistry::GetFirstProgramDirectory(DirectoryNode*& rpkPosition)
{
    NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore();
    rpkPosition = pkStore ? pkStore->GetDirectories().GetHeadNode() : nullptr;
    return GetNextProgramDirectory(rpkPosition);
}

// Returns the folder at the position and moves the position on. With folders A and B, the first
// call returns A and leaves the position at B, the next returns B and leaves it null, and the one
// after returns null. A loop must therefore test the returned text, not the position. The text
// belongs to the store, and the folder at the position must not be removed during the walk.
const char* NiD3DShaderRegistry::GetNextProgramDirectory(DirectoryNode*& rpkPosition)
{
    if (!rpkPosition || !NiD3DShaderProgramStore::GetStore())
        return nullptr;
    const char* pcDirectory = rpkPosition->m_pElement;
    rpkPosition = rpkPosition->m_pNext;
    return pcDirectory;
}

// Without a store nothing is kept, so folders have to be added after the renderer is attached, and
// again after each detach.
void NiD3DShaderRegistry::AddProgramDirectory(const char* pcDirectory)
{
    if (NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore())
        pkStore->AddDirectory(pcDirectory);
}

void NiD3DShaderRegistry::RemoveProgramDirectory(const char* pcDirectory)
{
    if (NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore())
        pkStore->RemoveDirectory(pcDirectory);
}

void NiD3DShaderRegistry::RemoveAllProgramDirectories()
{
    if (NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore())
        pkStore->RemoveAllDirectories();
}

// ---------------------------------------------------------------------------
// Global constants

NiD3DShaderConstant* NiD3DShaderRegistry::FindConstant(const CQSID& kName) const
{
    NiD3DShaderConstant* pkConstant = nullptr;
    m_kGlobalConstants.GetAt(kName.GetValue(), pkConstant);
    return pkConstant;
}

const NiD3DShaderConstant* NiD3DShaderRegistry::FindGlobalConstant(const CQSID& kName) const
{
    return FindConstant(kName);
}

// Adds one reference to the named constant and creates it when there is none. For an existing
// constant the value type must match, and the size and data passed in are ignored: the current
// value stays.
bool NiD3DShaderRegistry::AddConstantRef(uint32_t uiValueType, uint32_t uiDataSize, const void* pvData,
                                         const CQSID& kName)
{
    if (NiD3DShaderConstant* pkConstant = FindConstant(kName))
    {
        if (pkConstant->GetValueType() != uiValueType)
            return false;
        pkConstant->IncRefCount();
        return true;
    }
    auto* pkConstant = new NiD3DShaderConstant(kName, uiValueType);
    // No reference has been taken yet, so a constant that refuses its data is deleted directly and
    // never enters the map.
    if (!pkConstant->SetData(uiDataSize, pvData))
    {
        delete pkConstant;
        return false;
    }
    pkConstant->IncRefCount();
    m_kGlobalConstants.SetAt(kName.GetValue(), pkConstant);
    return true;
}

bool NiD3DShaderRegistry::ReleaseConstantRef(const CQSID& kName)
{
    NiD3DShaderConstant* pkConstant = FindConstant(kName);
    if (!pkConstant)
        return false;
    // The last reference takes the map entry with it, before the constant is deleted. After two
    // AddConstantRef calls, the first release leaves a count of 1 and the entry in place; the
    // second removes and deletes it.
    if (pkConstant->GetRefCount() == 1)
        m_kGlobalConstants.RemoveAt(kName.GetValue());
    if (pkConstant->DecRefCount() == 0)
        delete pkConstant;
    return true;
}

bool NiD3DShaderRegistry::AddGlobalConstantRef(uint32_t uiValueType, uint32_t uiDataSize, const void* pvData,
                                               const CQSID& kName)
{
    return ms_pkD3DRegistry && ms_pkD3DRegistry->AddConstantRef(uiValueType, uiDataSize, pvData, kName);
}

// Changes a constant that is already registered and does not create one; an unknown name gives
// false.
bool NiD3DShaderRegistry::SetGlobalConstant(uint32_t uiDataSize, const void* pvData, const CQSID& kName)
{
    if (!ms_pkD3DRegistry)
        return false;
    NiD3DShaderConstant* pkConstant = ms_pkD3DRegistry->FindConstant(kName);
    return pkConstant && pkConstant->SetData(uiDataSize, pvData);
}

bool NiD3DShaderRegistry::ReleaseGlobalConstantRef(const CQSID& kName)
{
    return ms_pkD3DRegistry && ms_pkD3DRegistry->ReleaseConstantRef(kName);
}

// Hands out the constant's own data pointer, so it must not be used after the constant is
// released. On false both outputs keep their old values.
bool NiD3DShaderRegistry::GetGlobalConstant(uint32_t& ruiDataSize, const void*& rpvData, const CQSID& kName)
{
    const NiD3DShaderConstant* pkConstant = ms_pkD3DRegistry ? ms_pkD3DRegistry->FindConstant(kName) : nullptr;
    if (!pkConstant)
        return false;
    ruiDataSize = pkConstant->GetDataSize();
    rpvData = pkConstant->GetData();
    return true;
}

// ---------------------------------------------------------------------------
// Modules

bool NiD3DShaderRegistry::LoadShaderLibraryModule(const char* pcPath, uint32_t, uint32_t, uint32_t, uint32_t,
                                                  ShaderLibraryBase*& rpkLibrary)
{
    // Cleared before the first return, so a caller that ignores the result finds null rather than
    // an old pointer.
    rpkLibrary = nullptr;
    if (!ms_pkD3DRegistry)
        return false;
    ReportError(REPORT_FAILURE, ms_pkD3DRegistry, "Failed to load library from %s\n", pcPath ? pcPath : "");
    return false;
}

int NiD3DShaderRegistry::RunShaderParserModule(const char* pcPath, uint32_t, uint32_t, uint32_t)
{
    if (!ms_pkD3DRegistry)
        return 0;
    ReportError(REPORT_FAILURE, ms_pkD3DRegistry, "LoadLibrary failed on %s\n", pcPath ? pcPath : "");
    return 0;
}

OSCriticalSection& NiD3DShaderRegistry::GetApplicationLock()
{
    return *s_pkApplicationLock;
}

// Null goes back to the registry's own lock. The lock is kept by address and must outlive its use
// here, and it must not be exchanged while a thread holds the old one, or two threads could enter
// together.
void NiD3DShaderRegistry::SetApplicationLock(OSCriticalSection* pkLock)
{
    s_pkApplicationLock = pkLock ? pkLock : &s_kOwnApplicationLock;
}

// ---------------------------------------------------------------------------
// Renderer attach and detach

void ShaderSystemAttachRenderer(NiDX9Renderer* pkRenderer)
{
    NiD3DShaderPass::SetRenderer(pkRenderer);
    NiD3DStageUnit::SetRenderer(pkRenderer);
    NiD3DShaderProgramStore::SetRenderer(pkRenderer);
    SetProgramCreatorRenderer(pkRenderer);
    s_pkAttachedRenderer = pkRenderer;
    // The device state belongs to the renderer, and its defaults are set before the registry
    // learns of the renderer.
    s_pkAttachedDeviceState = pkRenderer ? pkRenderer->GetDeviceState() : nullptr;
    if (s_pkAttachedDeviceState)
        s_pkAttachedDeviceState->InitializeDefaults();
    // Only a registry that already exists is given the renderer; until it has one, RetrieveShader
    // returns null.
    if (NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry())
        pkRegistry->SetRenderer(pkRenderer);
    NiD3DShaderProgramStore::Create();
}

void ShaderSystemDetachRenderer()
{
    if (NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry())
    {
        // The shader map is emptied first, while the renderer and the bindings are still in place.
        pkRegistry->RemoveAllShaders();
        pkRegistry->SetRenderer(nullptr);
    }
    NiD3DShaderPass::SetRenderer(nullptr);
    NiD3DStageUnit::SetRenderer(nullptr);
    NiD3DShaderProgramStore::SetRenderer(nullptr);
    SetProgramCreatorRenderer(nullptr);
    // Deleting the store also withdraws the program callbacks and frees the folder list; the next
    // attach starts with an empty one.
    NiD3DShaderProgramStore::Destroy();
    s_pkAttachedRenderer = nullptr;
    s_pkAttachedDeviceState = nullptr;
}
