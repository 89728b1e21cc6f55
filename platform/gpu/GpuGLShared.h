#pragma once
// What the GL backend's sources share: the state a device and the objects it
// made hold in common, and the GL names behind those objects. Only the GL
// backend's sources include this header.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/gpu/GpuGLFunctions.h"

class GpuBaseTexture;
class GpuBuffer;
class GpuResource;
class GpuVertexDeclaration;
class GpuGLProgramCache;
struct GpuShaderBlob;
struct GpuVertexElement;

// The entry points, and whether the context still exists (objects outliving
// their device delete nothing).
struct GpuGLShared
{
    GpuGLFunctions gl;
    bool bAlive = true;
    bool bS3TC = false;
    GLuint uiReadFramebuffer = 0;
    GLuint uiCopyFramebuffer = 0;
    // Height of the window's own framebuffer, whose rows run bottom up.
    GLint iWindowHeight = 0;
    // Bumped by whatever changes GL bindings or states behind the draw path's
    // back (uploads, copies, clears, deletions); the draw path then forgets
    // what it last set.
    uint32_t uiEpoch = 0;
    // Linked programs; shaders leaving drop the programs they are part of.
    GpuGLProgramCache* pPrograms = nullptr;
    // The device's context: GL is called only on the thread where it is current.
    void* pContext = nullptr;
    // GL work of objects made, written or released on another thread (a
    // loading thread has no context), run in order on the device's thread.
    std::mutex kPendingMutex;
    std::vector<std::function<void()>> kPending;
    std::atomic<bool> bHasPending{false};
    bool bRunningPending = false;
};

// Whether the device's context is current on the calling thread.
bool GpuGLOnDeviceThread(const GpuGLShared& kShared);
// Runs fnWork now on the device's thread (after the work still pending), or
// queues it for the device's thread.
void GpuGLRunOrDefer(GpuGLShared& kShared, std::function<void()> fnWork);
// On the device's thread: runs the queued work in order; elsewhere nothing.
void GpuGLRunPending(GpuGLShared& kShared);

// A vertex or pixel shader of the GL device: a serial number never reused,
// its GL shader object and, for compiled programs, their table (null for
// GLSL text).
struct GpuGLShaderInfo
{
    uint64_t uiSerial = 0;
    GLuint uiObject = 0;
    const GpuShaderBlob* pBlob = nullptr;
    // A fixed-function pixel half samples the units of its stages 0 to n-1.
    uint16_t uiFixedUnits = 0;
};

// False for null and for objects of another backend.
bool GpuGLShaderInfoOf(const GpuResource* pShader, GpuGLShaderInfo& kInfo);
// The GL buffer object of a vertex or index buffer; 0 for other objects.
GLuint GpuGLBufferName(GpuBuffer* pBuffer);
// The GL texture and its bind target (2D or cube); false for other objects.
bool GpuGLTextureName(GpuBaseTexture* pTexture, GLuint& uiName, GLenum& eTarget);
// The elements of a declaration, the end marker last; null for other objects.
const std::vector<GpuVertexElement>* GpuGLDeclarationElements(GpuVertexDeclaration* pDecl);
