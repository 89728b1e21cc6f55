/*
 * Keeps each texture on one global doubly linked list from construction to destruction, and owns
 * the renderer data attached to it. Both list changes take the same lock, so a walker holding it
 * sees stable links. The free functions serve image loading: they pick an image size, read a
 * record's optional pixel link, and try search-path candidates until a callback accepts one.
 */
#include "engine/scene/NiTexture.h"

#include <cstring>

#include "engine/scene/NiObjectList.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTextureRendererData.h"

NiTexture* NiTexture::ms_pkHead = nullptr;

CritSection& NiTexture::GetListLock()
{
    // Created on the first call and never deleted, so textures destroyed during static destruction
    // can still lock it.
    static CritSection* s_pkLock = new CritSection;
    return *s_pkLock;
}

NiTexture* NiTexture::UsableInPlaceOf(NiObject* pkObject)
{
    NiTexture* pkTexture = DynamicCast<NiTexture>(pkObject);
    if (!pkTexture)
        return nullptr;
    // A texture with no renderer data yet counts as usable; only data marked as a replacement
    // rules it out.
    NiTextureRendererData* pkData = pkTexture->GetRendererData();
    return !pkData || !pkData->IsReplacement() ? pkTexture : nullptr;
}

NiTexture::NiTexture()
{
    AddToList();
}

NiTexture::~NiTexture()
{
    delete m_pkRendererData;
    m_pkRendererData = nullptr;
    RemoveFromList();
}

void NiTexture::SetRendererData(NiTextureRendererData* pkData)
{
    // Setting the same pointer again must do nothing, or the delete below would free the data
    // being kept.
    if (pkData == m_pkRendererData)
        return;
    delete m_pkRendererData;
    m_pkRendererData = pkData;
}

void NiTexture::AddToList()
{
    CritSectionLock kLock(GetListLock());
    NiListAddHead(ms_pkHead, this, &NiTexture::m_pkPrev, &NiTexture::m_pkNext);
}

void NiTexture::RemoveFromList()
{
    CritSectionLock kLock(GetListLock());
    NiListRemove(ms_pkHead, this, &NiTexture::m_pkPrev, &NiTexture::m_pkNext);
}

NiObject* NiTexture::CreateClone(NiCloneContext& kContext)
{
    // Mapping the texture to itself lets lookups in the clone map resolve to the shared object.
    kContext.m_CloneMap.SetAt(this, this);
    return this;
}

void NiTexture::AppendDebugLines(DebugLineList& kLines) const
{
    NiObjectNET::AppendDebugLines(kLines);
    kLines.Add(DebugTextClassHeader("NiTexture"));
}

uint32_t NiImageWidth(const NiRendererData* pkData, const NiPixelData* pkPixels)
{
    // Renderer data wins even if it reports 0; the pixels are not consulted then.
    if (pkData)
        return pkData->GetWidth();
    return pkPixels ? pkPixels->GetWidth(0) : 0;
}

uint32_t NiImageHeight(const NiRendererData* pkData, const NiPixelData* pkPixels)
{
    if (pkData)
        return pkData->GetHeight();
    return pkPixels ? pkPixels->GetHeight(0) : 0;
}

void NiReadPixelLink(NiSceneStream& kStream, NiPixelLinkForm eForm)
{
    bool bLink = eForm == NiPixelLinkForm::ALWAYS;
    if (eForm == NiPixelLinkForm::IF_BYTE)
    {
        uint8_t ucHasPixels = 0;
        kStream.ReadU8(ucHasPixels);
        bLink = ucHasPixels != 0;
    }
    if (bLink)
        kStream.ReadLinkID();
    // A count is pushed even without a link, so the link pass can take one per record.
    kStream.PushLinkCount(bLink ? 1 : 0);
}

bool NiWalkTextureSearchPath(NiSceneStream& kStream, const char* pcName, NiTextureCandidateFn pfnAccept,
                             void* pvContext, char* pcOut)
{
    if (!pcName || !pcOut)
        return false;
    SceneSearchPath& kPath = kStream.GetSearchPath();
    SceneFileRecord* pkRecord = kPath.GetRecord();
    // At most 259 characters fit with the terminator.
    if (!pkRecord || std::strlen(pcName) >= SCENE_MAX_PATH)
        return false;
    std::strcpy(pkRecord->m_acFilePath, pcName);
    // The path object keeps its position between searches, so each must restart at the first
    // candidate.
    kPath.Reset();
    char acCandidate[SCENE_MAX_PATH];
    while (kPath.NextPath(acCandidate))
    {
        if (pfnAccept(acCandidate, pvContext))
        {
            std::strcpy(pcOut, acCandidate);
            return true;
        }
    }
    return false;
}

bool NiFindTextureFile(NiSceneStream& kStream, const char* pcName, char* pcOut)
{
    return NiWalkTextureSearchPath(
        kStream, pcName, [](const char* pcCandidate, void*) { return FileExistsHook && FileExistsHook(pcCandidate, 0); },
        nullptr, pcOut);
}

NI_IMPLEMENT_CLASS(NiTexture, NiObjectNET)
