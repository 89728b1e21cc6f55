// Drawing and the release of geometry, material, screen-object and skin data
// belong to the geometry and buffer code, which joins here. Until then
// nothing is drawn and nothing is held for those objects. Lights keep a
// record in the light manager.
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiLight.h"

void NiDX9Renderer::DrawShape(NiTriShape*) {}
void NiDX9Renderer::DrawTriStrips(NiTriStrips*) {}
void NiDX9Renderer::DrawParticles(NiParticles*) {}
void NiDX9Renderer::DrawParticlesScaled(NiParticles*) {}
void NiDX9Renderer::DrawLines(NiLines*) {}
void NiDX9Renderer::DrawScreenPolygon(NiScreenPolygon*) {}
void NiDX9Renderer::DrawScreenTexture(NiScreenTexture*) {}

void NiDX9Renderer::ReleaseGeometryData(NiGeometryData*) {}
void NiDX9Renderer::ReleaseMaterial(NiMaterialProperty*) {}
void NiDX9Renderer::ReleaseEffectData(NiDynamicEffect* pkEffect)
{
    if (NiLight* pkLight = DynamicCast<NiLight>(pkEffect); pkLight && m_pkLightManager)
        m_pkLightManager->ReleaseLight(pkLight);
}
void NiDX9Renderer::ReleaseScreenTextureData(NiScreenTexture*) {}
void NiDX9Renderer::ReleaseSkinPartitionData(NiSkinPartition*) {}
void NiDX9Renderer::ReleaseSkinInstanceData(NiSkinInstance*) {}
void NiDX9Renderer::ReleaseScreenPolygonData(NiScreenPolygon*) {}
