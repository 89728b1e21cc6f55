#include "engine/scene/NiTexture.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTextureRendererData.h"

NiTexture* NiTexture::ms_pkHead = nullptr;

CritSection& NiTexture::GetListLock()
{
    static CritSection* s_pkLock = new CritSection;
    return *s_pkLock;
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
    if (pkData == m_pkRendererData)
        return;
    delete m_pkRendererData;
    m_pkRendererData = pkData;
}

void NiTexture::AddToList()
{
    CritSectionLock kLock(GetListLock());
    m_pkPrev = nullptr;
    m_pkNext = ms_pkHead;
    if (ms_pkHead)
        ms_pkHead->m_pkPrev = this;
    ms_pkHead = this;
}

void NiTexture::RemoveFromList()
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

NiObject* NiTexture::CreateClone(NiCloneContext& kContext)
{
    kContext.m_CloneMap.SetAt(this, this);
    return this;
}

void NiTexture::AppendDebugLines(DebugLineList& kLines) const
{
    NiObjectNET::AppendDebugLines(kLines);
    kLines.Add(DebugTextClassHeader("NiTexture"));
}

bool NiWalkTextureSearchPath(NiSceneStream& kStream, const char* pcName, NiTextureCandidateFn pfnAccept,
                             void* pvContext, char* pcOut)
{
    if (!pcName || !pcOut)
        return false;
    SceneSearchPath& kPath = kStream.GetSearchPath();
    SceneFileRecord* pkRecord = kPath.GetRecord();
    if (!pkRecord || std::strlen(pcName) >= SCENE_MAX_PATH)
        return false;
    std::strcpy(pkRecord->m_acFilePath, pcName);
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
