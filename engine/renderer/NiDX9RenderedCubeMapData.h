#pragma once
// The renderer data of a rendered cube map: a render-target cube texture and
// one target buffer per face, all faces sharing face 0's depth surface.
#include "engine/renderer/NiDX9RenderedTextureData.h"

class NiDX9TextureSurfaceBuffer;
class NiRenderedCubeMap;

class NiDX9RenderedCubeMapData : public NiDX9RenderedTextureData
{
public:
    enum : uint32_t
    {
        FACE_COUNT = 6
    };

    // Null when no format of table 4 fits or the device refuses.
    static NiDX9RenderedCubeMapData* Create(NiRenderedCubeMap* pkCubeMap, NiDX9Renderer* pkRenderer);
    ~NiDX9RenderedCubeMapData() override;

    // The buffer of the current face (face 0 until the cube map tells another).
    NiDX9SurfaceBuffer* GetTargetBuffer() override;
    NiDX9SurfaceBuffer* GetFaceBuffer(uint32_t uiFace) const;
    void SetCurrentFace(uint32_t uiFace);

private:
    NiDX9RenderedCubeMapData(NiRenderedCubeMap* pkCubeMap, NiDX9Renderer* pkRenderer);

    NiDX9TextureSurfaceBuffer* m_apkFaces[FACE_COUNT] = {};
    uint32_t m_uiCurrentFace = 0;
};
