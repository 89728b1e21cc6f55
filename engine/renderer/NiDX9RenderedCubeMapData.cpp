/*
 * Builds a render-target cube texture with a surface buffer for each face and hands out the
 * selected face's buffer as the target. Create makes the texture first, then the data object, then
 * the faces in order. SetCurrentFace steers what GetTargetBuffer returns, and the destructor gives
 * up the faces before the base part lets go of the texture.
 */
#include "engine/renderer/NiDX9RenderedCubeMapData.h"

#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "platform/gpu/GpuDevice.h"

NiDX9RenderedCubeMapData::NiDX9RenderedCubeMapData(NiRenderedCubeMap* pkCubeMap, NiDX9Renderer* pkRenderer)
    : NiDX9RenderedTextureData(pkCubeMap, pkRenderer)
{
}

NiDX9RenderedCubeMapData::~NiDX9RenderedCubeMapData()
{
    NiDX9Renderer* pkRenderer = DX9Renderer();
    for (NiDX9TextureSurfaceBuffer*& pkFace : m_apkFaces)
    {
        // Has to run while the buffer still exists; without a renderer the faces are just deleted.
        if (pkRenderer)
            pkRenderer->ReleaseTargetBuffer(pkFace);
        delete pkFace;
        pkFace = nullptr;
    }
    // The base part releases the cube texture and leaves the renderer's list.
}

NiDX9SurfaceBuffer* NiDX9RenderedCubeMapData::GetTargetBuffer()
{
    return m_apkFaces[m_uiCurrentFace];
}

NiDX9SurfaceBuffer* NiDX9RenderedCubeMapData::GetFaceBuffer(uint32_t uiFace) const
{
    return uiFace < FACE_COUNT ? m_apkFaces[uiFace] : nullptr;
}

void NiDX9RenderedCubeMapData::SetCurrentFace(uint32_t uiFace)
{
    // Ignoring a bad index keeps m_uiCurrentFace below FACE_COUNT, which GetTargetBuffer relies on
    // when it indexes unchecked.
    if (uiFace < FACE_COUNT)
        m_uiCurrentFace = uiFace;
}

NiDX9RenderedCubeMapData* NiDX9RenderedCubeMapData::Create(NiRenderedCubeMap* pkCubeMap, NiDX9Renderer* pkRenderer)
{
    const int32_t iEntry = pkRenderer->ChooseRenderTargetFormat(3, pkCubeMap->GetPrefs());
    GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
    // A negative entry means no format was found, so it must be caught before the cast to unsigned
    // below.
    if (iEntry < 0 || !pkDevice)
        return nullptr;
    GpuCubeTexture* pkCube = nullptr;
    if (GpuFailed(pkDevice->CreateCubeTexture(pkCubeMap->GetWidth(), 1, GpuUsage::RENDERTARGET,
                                              pkRenderer->GetTextureFormat(3, uint32_t(iEntry))->m_eD3DFormat,
                                              GpuPool::DEFAULT, &pkCube)))
        return nullptr;
    NiDX9RenderedCubeMapData* pkData = new NiDX9RenderedCubeMapData(pkCubeMap, pkRenderer);
    pkData->m_pkD3DTexture = pkCube;
    for (uint32_t uiFace = 0; uiFace < FACE_COUNT; uiFace++)
    {
        // Face 0 gets null and is made first, so that the other five can be given its buffer.
        pkData->m_apkFaces[uiFace] =
            NiDX9TextureSurfaceBuffer::CreateCubeFace(pkCube, uiFace, uiFace ? pkData->m_apkFaces[0] : nullptr, pkDevice);
        if (!pkData->m_apkFaces[uiFace])
        {
            // The base destructor releases m_pkD3DTexture, so the field is cleared before the
            // delete to keep the texture from being released twice.
            pkData->m_pkRenderer = nullptr;
            pkCube->Release();
            pkData->m_pkD3DTexture = nullptr;
            delete pkData;
            return nullptr;
        }
    }
    pkData->m_kPixelLayout = pkData->m_apkFaces[0]->GetPixelLayout()->m_kLayout;
    pkData->m_eD3DFormat = pkData->m_apkFaces[0]->GetPixelLayout()->m_eD3DFormat;
    return pkData;
}
