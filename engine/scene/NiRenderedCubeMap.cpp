/*
 * The object is allocated first because the renderer stores its data in it, and is deleted again
 * when that step fails.
 */
#include "engine/scene/NiRenderedCubeMap.h"

#include "engine/scene/NiRenderer.h"

NiRenderedCubeMap* NiRenderedCubeMap::Create(NiRenderer* pkRenderer)
{
    if (!pkRenderer)
        return nullptr;
    NiRenderedCubeMap* pkCube = new NiRenderedCubeMap;
    if (!pkRenderer->CreateRenderedCubeMapData(pkCube))
    {
        delete pkCube;
        return nullptr;
    }
    return pkCube;
}

NI_IMPLEMENT_CLASS(NiRenderedCubeMap, NiRenderedTexture)
