// Drawing and the release of geometry, material, light, screen-object and
// skin data belong to the geometry, buffer and light code, which joins here.
// Until then nothing is drawn and nothing is held for those objects.
#include "engine/renderer/NiDX9Renderer.h"

void NiDX9Renderer::DrawShape(NiTriShape*) {}
void NiDX9Renderer::DrawTriStrips(NiTriStrips*) {}
void NiDX9Renderer::DrawParticles(NiParticles*) {}
void NiDX9Renderer::DrawParticlesScaled(NiParticles*) {}
void NiDX9Renderer::DrawLines(NiLines*) {}
void NiDX9Renderer::DrawScreenPolygon(NiScreenPolygon*) {}
void NiDX9Renderer::DrawScreenTexture(NiScreenTexture*) {}

void NiDX9Renderer::ReleaseGeometryData(NiGeometryData*) {}
void NiDX9Renderer::ReleaseMaterial(NiMaterialProperty*) {}
void NiDX9Renderer::ReleaseEffectData(NiDynamicEffect*) {}
void NiDX9Renderer::ReleaseScreenTextureData(NiScreenTexture*) {}
void NiDX9Renderer::ReleaseSkinPartitionData(NiSkinPartition*) {}
void NiDX9Renderer::ReleaseSkinInstanceData(NiSkinInstance*) {}
void NiDX9Renderer::ReleaseScreenPolygonData(NiScreenPolygon*) {}
