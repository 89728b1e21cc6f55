/*
 * Keeps a parsed effect apart from the effect object behind it. SetEffect takes a reference,
 * parses parameters and then techniques the first time, and looks their handles up in the device
 * effect. ReleaseEffect drops the effect and clears the handles but leaves the parsed lists
 * standing, so a later SetEffect skips the parse and resolves by name again. m_bParsed and
 * m_bHasDeviceEffect record which of these steps are done. The destructor has to leave the loader
 * while the name is still allocated.
 */
#include "engine/renderer/NiD3DXEffectFile.h"

#include <cstring>

#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "platform/effect/GpuEffect.h"

NiD3DXEffectFile::NiD3DXEffectFile() : m_pkTechniqueSets(new NiD3DXTechniqueSetMap()) {}

NiD3DXEffectFile::~NiD3DXEffectFile()
{
    if (NiD3DXEffectLoader* pkLoader = NiD3DXEffectLoader::FindLoader())
    {
        // The loader's map keeps the name pointer as its key, so the entry goes before the name is
        // freed. The comparison with this leaves alone a different file that has since been stored
        // under the same name.
        if (m_pcName && pkLoader->Find(m_pcName) == this)
            pkLoader->Remove(m_pcName);
    }
    ReleaseEffect();
    NiContainerFree(m_pcName);
    m_pcName = nullptr;
    NiContainerFree(m_pcSourcePath);
    // Techniques hold parameter pointers: the sets go first.
    m_pkTechniqueSets->RemoveAll();
    while (NiD3DXEffectParameter* pkParameter = m_kParameters.RemoveHead())
        delete pkParameter;
    // DecRefCount gives back the list's reference taken in BuildParameter; an attribute referenced
    // elsewhere outlives the file.
    while (ShaderAttributeInfo* pkAttribute = m_kAttributes.RemoveHead())
        pkAttribute->DecRefCount();
    m_pkAttributePosition = nullptr;
    delete m_pkTechniqueSets;
}

// Lowering comes before the search, so "Skin.FX" is found like "skin.fx". The cut keeps three
// characters from the dot on: "skin.fxh" becomes "skin.fx". The caller frees the result with
// NiContainerFree.
char* NiD3DXEffectFile::MakeName(const char* pcFileName)
{
    if (!pcFileName)
        return nullptr;
    char* pcName = NiStrDup(pcFileName);
    for (char* pc = pcName; *pc; ++pc)
    {
        if (*pc >= 'A' && *pc <= 'Z')
            *pc = char(*pc - 'A' + 'a');
    }
    if (char* pcFx = strstr(pcName, ".fx"))
        pcFx[3] = 0;
    return pcName;
}

// The old name is freed before the text is read, so the text must not be this file's own name.
// Name a file before it is added to the loader, since the map's key is the pointer freed here.
void NiD3DXEffectFile::SetName(const char* pcFileName)
{
    NiContainerFree(m_pcName);
    m_pcName = MakeName(pcFileName);
}

bool NiD3DXEffectFile::SetEffect(GpuEffectBase* pkEffect, GpuDevice* pkDevice)
{
    if (pkEffect == m_pkEffect)
        return false;
    ReleaseEffect();
    if (!pkEffect)
        return false;
    // This reference is separate from the caller's, who still releases its own, as
    // LoadEffectFileByName does.
    pkEffect->AddRef();
    m_pkEffect = pkEffect;
    if (!Parse())
        return false;
    if (!pkDevice)
        return true;
    // Set before ResolveHandles, which refuses to run without the flag.
    m_bHasDeviceEffect = true;
    return ResolveHandles();
}

bool NiD3DXEffectFile::Parse()
{
    if (m_bParsed)
        return true;
    if (!m_pkEffect || !ParseParameters() || !ParseTechniques())
        return false;
    // Has to wait for the techniques: a parameter that is still unused after the last one was
    // added goes.
    DropUnusedParameters();
    m_bParsed = true;
    return true;
}

bool NiD3DXEffectFile::ParseParameters()
{
    GpuEffectDesc kEffectDesc;
    if (m_pkEffect->GetDesc(&kEffectDesc) != GpuErr::OK)
        return false;
    // Unindexed shader textures are numbered from 0 for the file; the count runs through the loop
    // by reference.
    m_uiShaderMapCounter = 0;
    for (uint32_t i = 0; i < kEffectDesc.Parameters; i++)
    {
        GpuEffectHandle hParameter = m_pkEffect->GetParameter(nullptr, i);
        NiD3DXParameterDesc kDesc;
        if (!NiD3DXEffectParameter::ParseParameter(m_pkEffect, hParameter, m_uiShaderMapCounter, kDesc))
            continue;
        auto* pkParameter = new NiD3DXEffectParameter();
        if (!pkParameter->BuildParameter(kDesc, m_kAttributes))
        {
            delete pkParameter;
            continue;
        }
        pkParameter->ResolveHandle(m_pkEffect);
        // AddHead leaves the list in the reverse of the effect's order.
        m_kParameters.AddHead(pkParameter);
    }
    return true;
}

bool NiD3DXEffectFile::ParseTechniques()
{
    GpuEffectDesc kEffectDesc;
    if (m_pkEffect->GetDesc(&kEffectDesc) != GpuErr::OK)
        return false;
    for (uint32_t i = 0; i < kEffectDesc.Techniques; i++)
    {
        const NiD3DXTechniqueDesc* pkDesc = ParseTechnique(m_pkEffect, m_pkEffect->GetTechnique(i));
        if (!pkDesc)
            continue;
        NiD3DXEffectTechniquePtr spTechnique = new NiD3DXEffectTechnique();
        spTechnique->InitFromDesc(*pkDesc);
        spTechnique->SetFile(this);
        AddTechnique(*m_pkTechniqueSets, m_kParameters, m_pkEffect, spTechnique);
    }
    return true;
}

// The attribute of a dropped parameter stays in m_kAttributes.
void NiD3DXEffectFile::DropUnusedParameters()
{
    for (ParameterList::Node* pkNode = m_kParameters.GetHeadNode(); pkNode;)
    {
        // Read before RemoveNode can take the node away.
        ParameterList::Node* pkNext = pkNode->m_pNext;
        if (!pkNode->m_pElement->IsUsed())
            delete m_kParameters.RemoveNode(pkNode);
        pkNode = pkNext;
    }
}

bool NiD3DXEffectFile::ResolveHandles()
{
    if (!m_bHasDeviceEffect || !m_pkEffect)
        return false;
    GpuEffect* pkEffect = m_pkEffect->QueryEffect();
    if (!pkEffect)
        return false;
    for (ParameterList::Node* pkNode = m_kParameters.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        pkNode->m_pElement->ResolveHandle(pkEffect);
    m_pkTechniqueSets->ForEachTechnique([pkEffect](NiD3DXEffectTechnique* pkTechnique) {
        pkTechnique->ResolveHandle(pkEffect);
    });
    // Balances the reference QueryEffect returned.
    pkEffect->Release();
    return true;
}

void NiD3DXEffectFile::ReleaseEffect()
{
    if (!m_pkEffect)
        return;
    if (m_bHasDeviceEffect)
    {
        if (GpuEffect* pkEffect = m_pkEffect->QueryEffect())
        {
            pkEffect->SetStateManager(nullptr);
            pkEffect->Release();
        }
    }
    m_pkEffect->Release();
    m_pkEffect = nullptr;
    m_bHasDeviceEffect = false;
    // The effect is gone before the shaders hear of it, so that their call
    // back into this file finds nothing left to release.
    m_pkTechniqueSets->ForEachTechnique([](NiD3DXEffectTechnique* pkTechnique) {
        pkTechnique->ClearHandle();
        if (NiD3DXEffectShader* pkShader = pkTechnique->GetExistingShader())
            pkShader->HandleDeviceLost();
    });
    for (ParameterList::Node* pkNode = m_kParameters.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        pkNode->m_pElement->ReleaseTexture();
        pkNode->m_pElement->ClearHandle();
    }
}

NiD3DXEffectTechnique* NiD3DXEffectFile::FirstTechnique() { return m_pkTechniqueSets->FirstTechnique(); }

NiD3DXEffectTechnique* NiD3DXEffectFile::NextTechnique() { return m_pkTechniqueSets->NextTechnique(); }

void NiD3DXEffectFile::SetSource(const char* pcPath, const GpuEffectMacro* pkMacros)
{
    NiContainerFree(m_pcSourcePath);
    m_pcSourcePath = pcPath ? NiStrDup(pcPath) : nullptr;
    m_pkSourceMacros = pkMacros;
}

// Unlike ReleaseEffect this keeps the effect, its handles and the shaders' state; the effect
// object itself is told to let go of its device resources or to restore them.
void NiD3DXEffectFile::OnDevice(bool bReset)
{
    if (!m_bHasDeviceEffect || !m_pkEffect)
        return;
    if (GpuEffect* pkEffect = m_pkEffect->QueryEffect())
    {
        if (bReset)
            pkEffect->OnResetDevice();
        else
            pkEffect->OnLostDevice();
        pkEffect->Release();
    }
}
