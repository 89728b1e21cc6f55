#pragma once
// The one shadow map of the program: an orthographic shadow camera with a
// colour render target and a depth texture (ShadowMapTargets.h), null while
// shadows are off. A record whose depth texture could not be made stays
// with its enabled flag clear, and every shadow operation then does nothing.
#include <cstdint>

#include "Src/Common/Render/ShadowAccumulator.h"
#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/renderer/NiDX9RenderedTexture.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"

class BaseMap;
class NiDX9Renderer;

struct TShadowMap
{
    RefPtr<NiCamera> spShadowCamera;
    RefPtr<NiCamera> spViewCamera;
    uint8_t ucFocusCulling = 1;
    int32_t iLod = 0;
    uint8_t ucEnabled = 0;
    RefPtr<NiDX9Renderer> spRenderer;
    RefPtr<NiDX9RenderedTexture> spColorTarget;
    RefPtr<NiDX9Direct3DTexture> spDepthTexture;
    Point3 kLightDirection{0.0f, -1.0f, 0.0f};
    // The shadow pass's sorter.
    RefPtr<CShadowAccumulator> pAccumulator;
    BaseMap* pMap = nullptr;   // not owned
};

// Builds a record and its targets (1024 texels for lod 1, else 2048). Null
// without a renderer or when the colour target cannot be wrapped.
TShadowMap* CreateShadowMap(int iLod, BaseMap* pMap, NiDX9Renderer* pRenderer);
// Releases the record's references in order (accumulator, camera, depth
// texture, colour target, renderer, view camera) and frees it.
void DestroyShadowMap(TShadowMap* pShadowMap);
// The program's record (null while shadows are off).
TShadowMap*& CurrentShadowMap();
// The depth texture of the current record while it is enabled, else null.
NiTexture* GetShadowDepthTexture();
