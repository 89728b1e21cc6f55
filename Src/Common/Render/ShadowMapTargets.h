#pragma once
// The shadow map's two square targets: an R5G6B5 colour render target and a
// depth texture, DF16 when the device offers it as a depth texture, else
// D16. Sizes follow the "shadow_lod" setting.
#include <cstdint>

class GpuDevice;
class GpuSystem;
class GpuTexture;

// A new record: 1024 for lod 1, else 2048. A rebuild of the targets: 1024
// for lod 1, a 4 x 4 placeholder for lod 2 (off), else 2048.
int ShadowMapCreateSize(int iLod);
int ShadowMapRebuildSize(int iLod);
// DF16 when adapter 0's hardware device takes it as a depth-stencil texture
// on an X8R8G8B8 desktop, else D16.
uint32_t ChooseShadowDepthFormat(GpuSystem* pSystem);

struct TShadowTargetTextures
{
    GpuTexture* pColor = nullptr;   // owned references
    GpuTexture* pDepth = nullptr;
    void Release();
};
// Both textures of size x size, one level, default pool. False when the
// depth texture could not be made (the colour one, if made, is kept).
bool CreateShadowTargetTextures(GpuDevice* pDevice, uint32_t uDepthFormat, int iSize, TShadowTargetTextures& kOut);
