/*
 * Keeps a file name, a platform name and pixel data for each of six cube faces, and reads image
 * files through a current face index. Loading a scene record reads six names and six link IDs,
 * then for an external texture reads each face from its file; LinkFromStream afterwards fills in
 * faces whose pixels are in the scene file. The record differs from the base texture's, so
 * loading, linking, saving and comparing call NiTexture directly and skip NiSourceTexture.
 */
#include "engine/scene/NiSourceCubeMap.h"

#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"

NiSourceCubeMap::~NiSourceCubeMap()
{
    for (uint32_t i = 0; i < FACE_COUNT; i++)
    {
        NiContainerFree(m_apcFaceFileName[i]);
        NiContainerFree(m_apcFacePlatformName[i]);
    }
}

NiObject* NiSourceCubeMap::CreateForStream()
{
    return new NiSourceCubeMap;
}

void NiSourceCubeMap::SetCurrentFace(uint32_t uiFace)
{
    // Ignoring bad values keeps m_uiCurrentFace below FACE_COUNT, which lets the load and destroy
    // methods index the face arrays without a check.
    if (uiFace < FACE_COUNT)
        m_uiCurrentFace = uiFace;
}

const char* NiSourceCubeMap::GetFaceFileName(uint32_t uiFace) const
{
    return uiFace < FACE_COUNT ? m_apcFaceFileName[uiFace] : nullptr;
}

const char* NiSourceCubeMap::GetFacePlatformFileName(uint32_t uiFace) const
{
    return uiFace < FACE_COUNT ? m_apcFacePlatformName[uiFace] : nullptr;
}

NiPixelData* NiSourceCubeMap::GetFacePixelData(uint32_t uiFace) const
{
    return uiFace < FACE_COUNT ? (NiPixelData*)m_aspFacePixelData[uiFace] : nullptr;
}

void NiSourceCubeMap::SetFaceFileName(uint32_t uiFace, const char* pcFileName)
{
    if (uiFace >= FACE_COUNT)
        return;
    NiContainerFree(m_apcFaceFileName[uiFace]);
    NiContainerFree(m_apcFacePlatformName[uiFace]);
    m_apcFaceFileName[uiFace] = pcFileName ? NiStrDup(pcFileName) : nullptr;
    m_apcFacePlatformName[uiFace] = pcFileName ? NiImageLoaderBase::GetPlatformFileName(pcFileName) : nullptr;
    // The base texture's names follow face 0, so they have to change together with it.
    if (uiFace == 0)
        SetFileName(pcFileName);
}

void NiSourceCubeMap::SetFacePixelData(uint32_t uiFace, NiPixelData* pkPixelData)
{
    if (uiFace < FACE_COUNT)
        m_aspFacePixelData[uiFace] = pkPixelData;
}

void NiSourceCubeMap::LoadPixelDataFromFile()
{
    const char* pcPath = m_apcFacePlatformName[m_uiCurrentFace];
    NiImageLoaderBase* pkLoader = NiImageLoaderBase::GetLoader();
    if (!pcPath || !pkLoader)
        return;
    // Unlike the base method, this reads even when pixels are already present, and hands them to
    // the loader as the target. If the read fails, the face and the base pixel data both stay as
    // they were.
    NiPixelDataPtr spRead = pkLoader->ReadImageFile(pcPath, m_aspFacePixelData[m_uiCurrentFace]);
    if (!spRead)
        return;
    m_aspFacePixelData[m_uiCurrentFace] = spRead;
    m_spPixelData = spRead;
}

void NiSourceCubeMap::DestroyAppPixelData()
{
    // The base pointer and the face slot can refer to the same pixels, so both references are
    // dropped. The other five faces keep theirs.
    m_spPixelData = nullptr;
    m_aspFacePixelData[m_uiCurrentFace] = nullptr;
}

bool NiSourceCubeMap::CreateRendererData()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // Having no renderer counts as success. The base version's release of pixel data after
    // creation is not done here.
    return !pkRenderer || pkRenderer->CreateSourceCubeMapData(this);
}

void NiSourceCubeMap::LoadFromStream(NiSceneStream& kStream)
{
    NiTexture::LoadFromStream(kStream);
    uint8_t ucExternal = 0;
    kStream.ReadU8(ucExternal);
    for (uint32_t i = 0; i < FACE_COUNT; i++)
    {
        char* pcName = nullptr;
        kStream.ReadString(pcName);
        NiContainerFree(m_apcFaceFileName[i]);
        NiContainerFree(m_apcFacePlatformName[i]);
        // The face takes over the string that ReadString returned, without a copy, and the
        // destructor frees it.
        m_apcFaceFileName[i] = pcName;
        m_apcFacePlatformName[i] = pcName ? NiImageLoaderBase::GetPlatformFileName(pcName) : nullptr;
    }
    for (uint32_t i = 0; i < FACE_COUNT; i++)
        kStream.ReadLinkID();
    // Tells the link pass how many IDs this record holds; LinkFromStream gets the number back from
    // GetNextLinkCount.
    kStream.PushLinkCount(FACE_COUNT);
    if (ucExternal && !kStream.GetReader().HasFailed())
    {
        for (uint32_t i = 0; i < FACE_COUNT; i++)
        {
            char acPath[SCENE_MAX_PATH];
            // A file found on the search path replaces only the platform name. The face's own file
            // name stays as read, and that is the one SaveToStream writes.
            if (NiFindTextureFile(kStream, m_apcFacePlatformName[i], acPath))
            {
                NiContainerFree(m_apcFacePlatformName[i]);
                m_apcFacePlatformName[i] = NiStrDup(acPath);
            }
            // LoadPixelDataFromFile works on the current face, so the index is moved along and
            // ends at 5. If faces 0 to 4 load and face 5 fails, the base pixel data is that of
            // face 4.
            m_uiCurrentFace = i;
            LoadPixelDataFromFile();
        }
    }
    LoadPrefWords(kStream);
    uint8_t ucReleasable = 1;
    kStream.ReadU8(ucReleasable);
    m_bReleasable = ucReleasable != 0;
    if (!m_pcFileName && m_apcFaceFileName[0])
    {
        // These are separate copies because the base destructor frees its names and this class
        // frees the face names.
        m_pcFileName = NiStrDup(m_apcFaceFileName[0]);
        NiContainerFree(m_pcPlatformFileName);
        m_pcPlatformFileName = m_apcFacePlatformName[0] ? NiStrDup(m_apcFacePlatformName[0]) : nullptr;
    }
}

void NiSourceCubeMap::LinkFromStream(NiSceneStream& kStream)
{
    NiTexture::LinkFromStream(kStream);
    // The loop runs over the recorded count, not FACE_COUNT. With a count of 8, links 6 and 7 are
    // still taken from the stream and then dropped, so the links that follow stay in step.
    const uint32_t uiLinks = kStream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiLinks; i++)
    {
        // Faces read from their files keep their pixels when the file has no link.
        if (NiPixelData* pkPixels = DynamicCast<NiPixelData>(kStream.GetNextLinkedObject()))
        {
            if (i < FACE_COUNT)
                m_aspFacePixelData[i] = pkPixels;
        }
    }
}

bool NiSourceCubeMap::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiSourceTexture::RegisterForSave(kStream))
        return false;
    for (const NiPixelDataPtr& spFace : m_aspFacePixelData)
    {
        if (spFace)
            spFace->RegisterForSave(kStream);
    }
    return true;
}

void NiSourceCubeMap::SaveToStream(NiSceneStream& kStream)
{
    NiTexture::SaveToStream(kStream);
    // Face 0 alone decides the external flag: 1 when it has no pixels, which makes the loader read
    // the face files. The names and links after it are written either way, in the order
    // LoadFromStream expects.
    kStream.WriteU8(m_aspFacePixelData[0] ? 0 : 1);
    for (const char* pcName : m_apcFaceFileName)
        kStream.WriteString(pcName);
    for (const NiPixelDataPtr& spFace : m_aspFacePixelData)
        kStream.SaveLinkID(spFace);
    SavePrefWords(kStream);
    kStream.WriteU8(m_bReleasable ? 1 : 0);
}

bool NiSourceCubeMap::IsEqual(const NiObject* pkOther) const
{
    if (!NiTexture::IsEqual(pkOther))
        return false;
    const NiSourceCubeMap* pkCube = static_cast<const NiSourceCubeMap*>(pkOther);
    for (uint32_t i = 0; i < FACE_COUNT; i++)
    {
        if (!NiTextTextsEqual(m_apcFaceFileName[i], pkCube->m_apcFaceFileName[i]))
            return false;
        const NiPixelData* pkA = m_aspFacePixelData[i];
        const NiPixelData* pkB = pkCube->m_aspFacePixelData[i];
        // The first test rejects a face that has pixels on one side only, so when pkA is set, pkB
        // is set as well.
        if ((pkA == nullptr) != (pkB == nullptr) || (pkA && !pkA->IsEqual(pkB)))
            return false;
    }
    return PrefWordsEqual(*pkCube) && m_bReleasable == pkCube->m_bReleasable;
}

NI_IMPLEMENT_CLASS(NiSourceCubeMap, NiSourceTexture)
NI_REGISTER_LOADER_FN("NiSourceCubeMap", NiSourceCubeMap::CreateForStream)
