#include "engine/scene/NiBltSource.h"

#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiRendererData.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexture.h"

NiBltSource* NiBltSource::ms_pkHead = nullptr;

CritSection& NiBltSource::GetListLock()
{
    static CritSection* s_pkLock = new CritSection;
    return *s_pkLock;
}

NiBltSource::NiBltSource()
{
    AddToList();
}

NiBltSource::~NiBltSource()
{
    NiContainerFree(m_pcFileName);
    NiContainerFree(m_pcFilePath);
    delete m_pkRendererData;
    RemoveFromList();
}

NiObject* NiBltSource::CreateForStream()
{
    return new NiBltSource;
}

void NiBltSource::AddToList()
{
    CritSectionLock kLock(GetListLock());
    m_pkPrev = nullptr;
    m_pkNext = ms_pkHead;
    if (ms_pkHead)
        ms_pkHead->m_pkPrev = this;
    ms_pkHead = this;
}

void NiBltSource::RemoveFromList()
{
    CritSectionLock kLock(GetListLock());
    if (m_pkPrev)
        m_pkPrev->m_pkNext = m_pkNext;
    else if (ms_pkHead == this)
        ms_pkHead = m_pkNext;
    if (m_pkNext)
        m_pkNext->m_pkPrev = m_pkPrev;
    m_pkPrev = m_pkNext = nullptr;
}

void NiBltSource::SetRendererData(NiRendererData* pkData)
{
    if (pkData == m_pkRendererData)
        return;
    delete m_pkRendererData;
    m_pkRendererData = pkData;
}

uint32_t NiBltSource::GetWidth() const
{
    if (m_pkRendererData)
        return m_pkRendererData->GetWidth();
    return m_spPixelData ? m_spPixelData->GetWidth(0) : 0;
}

uint32_t NiBltSource::GetHeight() const
{
    if (m_pkRendererData)
        return m_pkRendererData->GetHeight();
    return m_spPixelData ? m_spPixelData->GetHeight(0) : 0;
}

NiObject* NiBltSource::CreateClone(NiCloneContext& kContext)
{
    kContext.m_CloneMap.SetAt(this, this);
    return this;
}

void NiBltSource::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    uint8_t ucExternal = 0;
    kStream.ReadU8(ucExternal);
    bool bLink = false;
    if (ucExternal)
    {
        kStream.ReadString(m_pcFileName);
        if (m_pcFileName)
        {
            char* pcPlatform = NiImageLoaderBase::GetPlatformFileName(m_pcFileName);
            char acPath[SCENE_MAX_PATH];
            if (NiFindTextureFile(kStream, pcPlatform, acPath))
                m_pcFilePath = NiStrDup(acPath);
            else
            {
                m_pcFilePath = pcPlatform;
                pcPlatform = nullptr;
            }
            NiContainerFree(pcPlatform);
        }
    }
    else
    {
        uint8_t ucHasPixels = 0;
        kStream.ReadU8(ucHasPixels);
        bLink = ucHasPixels != 0;
        if (bLink)
            kStream.ReadLinkID();
    }
    kStream.PushLinkCount(bLink ? 1 : 0);
}

void NiBltSource::LinkFromStream(NiSceneStream& kStream)
{
    NiObject::LinkFromStream(kStream);
    if (kStream.GetNextLinkCount() != 0)
        m_spPixelData = DynamicCast<NiPixelData>(kStream.GetNextLinkedObject());
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->CreateBltSourceData(this);
}

bool NiBltSource::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiObject::RegisterForSave(kStream))
        return false;
    if (!m_pcFileName && m_spPixelData)
        m_spPixelData->RegisterForSave(kStream);
    return true;
}

void NiBltSource::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    if (m_pcFileName)
    {
        kStream.WriteU8(1);
        kStream.WriteString(m_pcFileName);
        return;
    }
    kStream.WriteU8(0);
    kStream.WriteU8(m_spPixelData ? 1 : 0);
    if (m_spPixelData)
        kStream.SaveLinkID(m_spPixelData);
}

NI_IMPLEMENT_CLASS(NiBltSource, NiObject)
NI_REGISTER_LOADER_FN("NiBltSource", NiBltSource::CreateForStream)
