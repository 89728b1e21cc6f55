#pragma once
// Objects a graphics device creates. Each carries its own reference count:
// AddRef when a pointer is stored, Release when it is replaced or dropped;
// the last Release destroys it. A device holds a reference on everything
// bound to it (textures, buffers, shaders, declarations, targets).
#include <cstdint>

#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuTypes.h"

class GpuResource
{
public:
    GpuResource() = default;
    GpuResource(const GpuResource&) = delete;
    GpuResource& operator=(const GpuResource&) = delete;

    uint32_t AddRef() { return ++m_uiRefCount; }
    uint32_t Release()
    {
        uint32_t uiCount = --m_uiRefCount;
        if (uiCount == 0)
            delete this;
        return uiCount;
    }
    uint32_t GetRefCount() const { return m_uiRefCount; }

    // GpuRType value (0 for objects that are not resources of a type).
    virtual uint32_t GetType() const = 0;
    // A short name for logs and debuggers ("tex#3").
    virtual const char* GetLabel() const { return "object"; }

protected:
    virtual ~GpuResource() = default;

private:
    uint32_t m_uiRefCount = 1;   // the creator's reference
};

class GpuSurface : public GpuResource
{
public:
    virtual GpuResult GetDesc(GpuSurfaceDesc* pDesc) = 0;
    // A null rect locks the whole surface.
    virtual GpuResult LockRect(GpuLockedRect* pLocked, const GpuRect* pRect, uint32_t uiFlags) = 0;
    virtual GpuResult UnlockRect() = 0;
};

class GpuBaseTexture : public GpuResource
{
public:
    virtual uint32_t GetLevelCount() = 0;
};

class GpuTexture : public GpuBaseTexture
{
public:
    virtual GpuResult GetLevelDesc(uint32_t uiLevel, GpuSurfaceDesc* pDesc) = 0;
    // The surface comes with a reference for the caller.
    virtual GpuResult GetSurfaceLevel(uint32_t uiLevel, GpuSurface** ppSurface) = 0;
    virtual GpuResult LockRect(uint32_t uiLevel, GpuLockedRect* pLocked, const GpuRect* pRect, uint32_t uiFlags) = 0;
    virtual GpuResult UnlockRect(uint32_t uiLevel) = 0;
};

class GpuCubeTexture : public GpuBaseTexture
{
public:
    virtual GpuResult GetLevelDesc(uint32_t uiLevel, GpuSurfaceDesc* pDesc) = 0;
    // Faces 0-5: +x, -x, +y, -y, +z, -z.
    virtual GpuResult GetCubeMapSurface(uint32_t uiFace, uint32_t uiLevel, GpuSurface** ppSurface) = 0;
    virtual GpuResult LockRect(uint32_t uiFace, uint32_t uiLevel, GpuLockedRect* pLocked, const GpuRect* pRect,
                               uint32_t uiFlags) = 0;
    virtual GpuResult UnlockRect(uint32_t uiFace, uint32_t uiLevel) = 0;
};

class GpuVolumeTexture : public GpuBaseTexture
{
public:
    virtual GpuResult GetLevelDesc(uint32_t uiLevel, GpuVolumeDesc* pDesc) = 0;
    // A null box locks the whole level.
    virtual GpuResult LockBox(uint32_t /*uiLevel*/, GpuLockedBox* /*pLocked*/, const void* /*pBox*/,
                              uint32_t /*uiFlags*/)
    {
        return GpuErr::NOTAVAILABLE;
    }
    virtual GpuResult UnlockBox(uint32_t /*uiLevel*/) { return GpuErr::NOTAVAILABLE; }
};

// Vertex and index buffers.
class GpuBuffer : public GpuResource
{
public:
    virtual GpuResult GetDesc(GpuBufferDesc* pDesc) = 0;
    // uiSize 0 with uiOffset 0 locks the whole buffer.
    virtual GpuResult Lock(uint32_t uiOffset, uint32_t uiSize, void** ppData, uint32_t uiFlags) = 0;
    virtual GpuResult Unlock() = 0;
};

class GpuVertexDeclaration : public GpuResource
{
public:
    uint32_t GetType() const override { return 0; }
    // Copies the elements, end marker included, into a list of room for
    // *puiCount; *puiCount receives the number of elements.
    virtual GpuResult GetDeclaration(GpuVertexElement* pElements, uint32_t* puiCount) = 0;
};

class GpuVertexShader : public GpuResource
{
public:
    uint32_t GetType() const override { return 0; }
};

class GpuPixelShader : public GpuResource
{
public:
    uint32_t GetType() const override { return 0; }
};
