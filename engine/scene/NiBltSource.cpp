/*
 * Manages an image for blits that comes either from a named file or from linked pixel data,
 * together with the renderer data made for it. Loading runs in two steps: LoadFromStream reads the
 * name or the link, and LinkFromStream attaches the pixels and then asks the renderer for its
 * data. Construction and destruction enter and remove the object in a global list guarded by one
 * lock.
 */
#include "engine/scene/NiBltSource.h"

#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiRendererData.h"
#include "engine/scene/NiObjectList.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexture.h"

NiBltSource* NiBltSource::ms_pkHead = nullptr;

CritSection& NiBltSource::GetListLock()
{
    // Allocated once and never deleted, so the lock still exists for blit sources destroyed during
    // program shutdown.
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
    // The lock covers the head and the neighbours' links, which both change here; the newest
    // source becomes the head.
    CritSectionLock kLock(GetListLock());
    NiListAddHead(ms_pkHead, this, &NiBltSource::m_pkPrev, &NiBltSource::m_pkNext);
}

void NiBltSource::RemoveFromList()
{
    CritSectionLock kLock(GetListLock());
    NiListRemove(ms_pkHead, this, &NiBltSource::m_pkPrev, &NiBltSource::m_pkNext);
}

void NiBltSource::SetRendererData(NiRendererData* pkData)
{
    // Without this test, setting the same data again would delete it and keep a dangling pointer.
    if (pkData == m_pkRendererData)
        return;
    delete m_pkRendererData;
    m_pkRendererData = pkData;
}

uint32_t NiBltSource::GetWidth() const
{
    return NiImageWidth(m_pkRendererData, m_spPixelData);
}

uint32_t NiBltSource::GetHeight() const
{
    return NiImageHeight(m_pkRendererData, m_spPixelData);
}

NiObject* NiBltSource::CreateClone(NiCloneContext& kContext)
{
    // Mapping the object to itself lets lookups in the clone map find the shared source.
    kContext.m_CloneMap.SetAt(this, this);
    return this;
}

void NiBltSource::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    uint8_t ucExternal = 0;
    kStream.ReadU8(ucExternal);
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
                // The name was not found as a file, so the platform name itself becomes the path.
                // Ownership moves to the member, and the local pointer is cleared so that the free
                // below does not release it.
                m_pcFilePath = pcPlatform;
                pcPlatform = nullptr;
            }
            NiContainerFree(pcPlatform);
        }
    }
    // The link form mirrors SaveToStream: none after a file name, otherwise a byte that tells
    // whether a link follows.
    NiReadPixelLink(kStream, ucExternal ? NiPixelLinkForm::NONE : NiPixelLinkForm::IF_BYTE);
}

void NiBltSource::LinkFromStream(NiSceneStream& kStream)
{
    NiObject::LinkFromStream(kStream);
    if (kStream.GetNextLinkCount() != 0)
        m_spPixelData = DynamicCast<NiPixelData>(kStream.GetNextLinkedObject());
    // Comes after the pixel link, so the renderer sees the embedded pixels.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->CreateBltSourceData(this);
}

bool NiBltSource::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiObject::RegisterForSave(kStream))
        return false;
    // Must match SaveToStream, which writes the pixel link only when there is no file name.
    if (!m_pcFileName && m_spPixelData)
        m_spPixelData->RegisterForSave(kStream);
    return true;
}

void NiBltSource::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    // A file name wins over pixels in memory; the resolved path is not saved and is searched again
    // on load.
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
