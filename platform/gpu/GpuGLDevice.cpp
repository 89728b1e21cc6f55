/*
 * Implements the device interface on an OpenGL 3.3 core context made through SDL. Resources hold
 * GL names in shared GLName objects, and every object shares one GpuGLShared block with the
 * function table, a liveness flag and a queue of work. GL calls need the thread where the context
 * is current, so resource work from other threads is queued by GpuGLRunOrDefer and run later by
 * GpuGLRunPending. State setters mostly store values, and BindTargets brings the framebuffer up to
 * date before it is used. Images are kept top row first, so the window, whose rows run bottom up,
 * is turned over wherever it is touched.
 */
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuShaderBlob.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/GpuGLFormats.h"
#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuGLFixedFunction.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLProgramCache.h"
#include "platform/gpu/GpuGLShared.h"
#include "platform/gpu/GpuResourceRef.h"
#include "platform/gpu/GpuSurfaceChain.h"

namespace
{
using SharedPtr = std::shared_ptr<GpuGLShared>;

// A GL texture, renderbuffer or buffer name, made at its first use on the
// device's thread and deleted there with the last holder.
class GLName
{
public:
    enum Kind : uint8_t
    {
        TEXTURE,
        RENDERBUFFER,
        BUFFER
    };
    // A shorthand for the two image kinds; buffers go through the constructor that takes a Kind.
    GLName(const SharedPtr& spShared, bool bRenderbuffer) : GLName(spShared, bRenderbuffer ? RENDERBUFFER : TEXTURE) {}
    GLName(const SharedPtr& spShared, Kind eKind) : m_spShared(spShared), m_eKind(eKind) {}
    ~GLName()
    {
        // A name that was never made, or whose device is gone, needs no deletion, since the names
        // die with the context.
        if (m_uiName == 0 || !m_spShared->bAlive)
            return;
        if (!GpuGLOnDeviceThread(*m_spShared))
        {
            // The queued work captures the shared block and the bare name by value, because this
            // object no longer exists when it runs.
            GpuGLRunOrDefer(*m_spShared, [spShared = m_spShared, eKind = m_eKind, uiName = m_uiName]() {
                Delete(*spShared, eKind, uiName);
            });
            return;
        }
        Delete(*m_spShared, m_eKind, m_uiName);
    }
    GLName(const GLName&) = delete;
    GLName& operator=(const GLName&) = delete;
    // Made here on the device's thread; 0 elsewhere until then.
    GLuint Get()
    {
        // The name is made late so that an object can be built on any thread. Off the device's
        // thread an unmade name gives 0 and stays unmade, and a later call on the device's thread
        // makes it.
        if (m_uiName == 0 && m_spShared->bAlive && GpuGLOnDeviceThread(*m_spShared))
        {
            const GpuGLFunctions& gl = m_spShared->gl;
            if (m_eKind == RENDERBUFFER)
                gl.GenRenderbuffers(1, &m_uiName);
            else if (m_eKind == BUFFER)
                gl.GenBuffers(1, &m_uiName);
            else
                gl.GenTextures(1, &m_uiName);
        }
        return m_uiName;
    }
    bool IsRenderbuffer() const { return m_eKind == RENDERBUFFER; }

private:
    static void Delete(GpuGLShared& kShared, Kind eKind, GLuint uiName)
    {
        // Tested again because a queued deletion arrives here later than the destructor's own
        // test.
        if (!kShared.bAlive)
            return;
        // A deleted name may come back for another object the draw path's cache would take for this one.
        kShared.uiEpoch++;
        if (eKind == RENDERBUFFER)
            kShared.gl.DeleteRenderbuffers(1, &uiName);
        else if (eKind == BUFFER)
            kShared.gl.DeleteBuffers(1, &uiName);
        else
            kShared.gl.DeleteTextures(1, &uiName);
    }

    // Shared ownership keeps this block readable after the device is destroyed, so objects that
    // outlive the device can still see bAlive turned off.
    SharedPtr m_spShared;
    Kind m_eKind;
    GLuint m_uiName = 0;
};
using NamePtr = std::shared_ptr<GLName>;

// One level (of one face) of a GL texture, a renderbuffer, or bytes in
// system memory. Rows are kept top row first in every kind.
class GLSurface : public GpuSurface
{
public:
    // Without a name: bytes in system memory, or with bWindow the window's
    // own colour or depth buffer.
    GLSurface(const SharedPtr& spShared, const GpuSurfaceDesc& kDesc, const GpuGLFormat& kFormat, NamePtr spName,
              GLenum eTarget, GLint iLevel, bool bWindow = false)
        : m_spShared(spShared), m_kDesc(kDesc), m_kFormat(kFormat), m_spName(std::move(spName)),
          m_eTarget(eTarget), m_iLevel(iLevel), m_bWindow(bWindow)
    {
        // Pitch and row count are worked out once and describe the whole level; for
        // block-compressed formats a row is a row of blocks. A system-memory surface gets its
        // bytes here and keeps them, while the other kinds hold bytes just between lock and
        // unlock.
        GpuGLLevelLayout(kFormat, kDesc.Width, kDesc.Height, m_uiPitch, m_uiRows);
        if (IsSystemMemory())
            m_kBits.assign(size_t(m_uiPitch) * m_uiRows, 0);
    }
    uint32_t GetType() const override { return GpuRType::SURFACE; }
    const char* GetLabel() const override { return "glsurface"; }

    GpuResult GetDesc(GpuSurfaceDesc* pDesc) override
    {
        if (!pDesc)
            return GpuErr::INVALIDCALL;
        *pDesc = m_kDesc;
        return GpuErr::OK;
    }

    GpuResult LockRect(GpuLockedRect* pLocked, const GpuRect* pRect, uint32_t uiFlags) override
    {
        // A multisampled colour buffer can be read (its samples resolved), never written.
        const bool bReadSamples = IsRenderbuffer() && !IsDepth() && (uiFlags & GpuLock::READONLY);
        // One lock at a time, and none on depth surfaces. Multisampled colour passes for a
        // read-only lock alone, because ReadSamples can resolve samples but nothing here writes
        // them back.
        if (!pLocked || m_bLocked || (IsRenderbuffer() && !bReadSamples) || IsDepth())
            return GpuErr::INVALIDCALL;
        size_t uiOffset = 0;
        if (pRect)
        {
            // A rectangle must be non-empty and lie wholly inside the surface; it is refused here
            // and not clipped.
            if (pRect->left < 0 || pRect->top < 0 || pRect->right <= pRect->left || pRect->bottom <= pRect->top ||
                uint32_t(pRect->right) > m_kDesc.Width || uint32_t(pRect->bottom) > m_kDesc.Height)
                return GpuErr::INVALIDCALL;
            uint32_t uiPitch = 0, uiRows = 0;
            // The layout of an area as large as the rectangle's left and top is used as the
            // distance to its first byte: the bytes to skip in a row and the rows to skip above.
            // With 4 bytes per pixel, left 8 and top 2, that is 2 pitches plus 32 bytes.
            GpuGLLevelLayout(m_kFormat, uint32_t(pRect->left), uint32_t(pRect->top), uiPitch, uiRows);
            uiOffset = size_t(uiRows) * m_uiPitch + uiPitch;
        }
        // Uploads queued from other threads must reach GL before the read-back, or the lock would
        // show older contents. Off the device's thread this does nothing.
        GpuGLRunPending(*m_spShared);
        if (!IsSystemMemory())
        {
            // The zero fill is what the caller sees after a discard, and also off the device's
            // thread when no earlier write is waiting.
            m_kBits.assign(size_t(m_uiPitch) * m_uiRows, 0);
            if (!(uiFlags & GpuLock::DISCARD))
            {
                // On the device's thread GL is asked for the pixels. Elsewhere the one source is
                // the bytes of a write still in the queue, reached through the weak pointer, which
                // is empty once that upload has run.
                if (GpuGLOnDeviceThread(*m_spShared))
                    ReadBack();
                else if (std::shared_ptr<std::vector<uint8_t>> spWaiting = m_wpWaitingBits.lock())
                    m_kBits = *spWaiting;
            }
        }
        // Kept for UnlockRect, which decides from these flags whether the bytes go back to GL.
        m_uiLockFlags = uiFlags;
        pLocked->Pitch = int32_t(m_uiPitch);
        pLocked->pBits = m_kBits.data() + uiOffset;
        m_bLocked = true;
        return GpuErr::OK;
    }

    GpuResult UnlockRect() override
    {
        if (!m_bLocked)
            return GpuErr::INVALIDCALL;
        m_bLocked = false;
        if (!IsSystemMemory())
        {
            // A read-only lock sends nothing back. Any other lock sends the whole level, even when
            // a rectangle was asked for, which works because the bytes outside it were read back
            // first.
            if (!(m_uiLockFlags & GpuLock::READONLY))
            {
                if (GpuGLOnDeviceThread(*m_spShared) || m_bWindow)
                    Upload(0, 0, m_kDesc.Width, m_kDesc.Height, m_kBits.data(), m_uiPitch);
                else
                    UploadLater();
            }
            // The bytes of a GL surface are given back to the heap, so a pointer from LockRect is
            // dead after this call. System-memory surfaces keep theirs.
            m_kBits.clear();
            m_kBits.shrink_to_fit();
        }
        return GpuErr::OK;
    }

    bool IsRenderbuffer() const { return m_spName && m_spName->IsRenderbuffer(); }
    // The kind of a surface is not stored but follows from its name and window flag: a surface
    // that has neither is plain memory. Attach and the upload code rely on the others having a
    // name or being the window.
    bool IsSystemMemory() const { return !m_spName && !m_bWindow; }
    bool IsWindow() const { return m_bWindow; }
    bool IsDepth() const { return (m_kFormat.uiFlags & (GpuGLFormat::DEPTHSTENCIL | GpuGLFormat::DEPTHTEXTURE)) != 0; }
    bool HasStencil() const { return (m_kFormat.uiFlags & GpuGLFormat::HAS_STENCIL) != 0; }
    const GpuSurfaceDesc& Desc() const { return m_kDesc; }
    const GpuGLFormat& Format() const { return m_kFormat; }
    uint8_t* SystemBits() { return m_kBits.data(); }
    uint32_t Pitch() const { return m_uiPitch; }
    // The GL texture or renderbuffer; 0 in system memory and for the window.
    GLuint Name() const { return m_spName ? m_spName->Get() : 0; }

    // Attaches this surface to the bound framebuffer of that target.
    void Attach(GLenum eFramebuffer, GLenum eAttachment) const
    {
        const GpuGLFunctions& gl = m_spShared->gl;
        // The window's buffers belong to framebuffer 0 and cannot be attached; callers bind
        // framebuffer 0 for it instead.
        if (m_bWindow)
            return;
        if (IsRenderbuffer())
            gl.FramebufferRenderbuffer(eFramebuffer, eAttachment, GL_RENDERBUFFER, m_spName->Get());
        else
            gl.FramebufferTexture2D(eFramebuffer, eAttachment, m_eTarget, m_spName->Get(), m_iLevel);
    }
    GLenum ColorOrDepthAttachment() const
    {
        // Formats with stencil use the combined attachment point, so depth and stencil come from
        // the same image.
        if (!IsDepth())
            return GL_COLOR_ATTACHMENT0;
        return HasStencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    }

    // Writes rows of client bytes into the GL level at (x, y).
    void Upload(uint32_t uiX, uint32_t uiY, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pBits,
                uint32_t uiPitch) const
    {
        if (m_bWindow)
        {
            UploadToWindow(uiX, uiY, uiWidth, uiHeight, pBits, uiPitch);
            return;
        }
        UploadLevel(*m_spShared, *m_spName, m_kFormat, m_eTarget, m_iLevel, uiX, uiY, uiWidth, uiHeight, pBits,
                    uiPitch);
    }

private:
    ~GLSurface() override = default;
    // Static, with everything passed in, so that a queued upload can run after its surface has
    // been destroyed.
    static void UploadLevel(GpuGLShared& kShared, GLName& kName, const GpuGLFormat& kFormat, GLenum eTarget,
                            GLint iLevel, uint32_t uiX, uint32_t uiY, uint32_t uiWidth, uint32_t uiHeight,
                            const uint8_t* pBits, uint32_t uiPitch)
    {
        const GpuGLFunctions& gl = kShared.gl;
        // The epoch tells the draw path that bindings it remembers may be stale. This function
        // binds a texture without the draw path knowing, so without the step a later draw could
        // sample the wrong one.
        kShared.uiEpoch++;
        gl.BindTexture(eTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, kName.Get());
        // Zero bytes per pixel marks a block-compressed format. GL takes its rows of blocks back
        // to back, so the byte count comes from the area's own layout and uiPitch is not used on
        // this path.
        if (kFormat.uiBytesPerPixel == 0)
        {
            uint32_t uiRowBytes = 0, uiRows = 0;
            GpuGLLevelLayout(kFormat, uiWidth, uiHeight, uiRowBytes, uiRows);
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.CompressedTexSubImage2D(eTarget, iLevel, GLint(uiX), GLint(uiY), GLsizei(uiWidth), GLsizei(uiHeight),
                                       kFormat.eInternal, GLsizei(uiRowBytes * uiRows), pBits);
        }
        else
        {
            // GL counts the row length in pixels, so a pitch of 256 bytes at 4 bytes per pixel
            // becomes 64. This is what lets a narrow rectangle be taken out of wider rows.
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(uiPitch / kFormat.uiBytesPerPixel));
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexSubImage2D(eTarget, iLevel, GLint(uiX), GLint(uiY), GLsizei(uiWidth), GLsizei(uiHeight),
                             kFormat.eFormat, kFormat.eType, pBits);
            // Unpack settings stay in the context, so the row length goes back to 0 for uploads
            // that expect tight rows.
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
    }
    // The whole level's bytes, sent from the device's thread; until then a
    // lock on this thread reads them back from here.
    void UploadLater()
    {
        // The bytes move into a shared vector owned by the queued work, while the surface keeps a
        // weak pointer to it. A new lock before the upload can so still read them, and they are
        // freed when the work is done.
        auto spBits = std::make_shared<std::vector<uint8_t>>(std::move(m_kBits));
        m_wpWaitingBits = spBits;
        // The format travels as a plain pointer, so the GpuGLFormat given to a surface must
        // outlive both the surface and its queued work.
        GpuGLRunOrDefer(*m_spShared, [spShared = m_spShared, spName = m_spName, pFormat = &m_kFormat,
                                      eTarget = m_eTarget, iLevel = m_iLevel, uiWidth = m_kDesc.Width,
                                      uiHeight = m_kDesc.Height, uiPitch = m_uiPitch, spBits]() {
            UploadLevel(*spShared, *spName, *pFormat, eTarget, iLevel, 0, 0, uiWidth, uiHeight, spBits->data(),
                        uiPitch);
        });
    }
    // Through a texture of our own rows, blitted upside down onto the window.
    void UploadToWindow(uint32_t uiX, uint32_t uiY, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pBits,
                        uint32_t uiPitch) const
    {
        const GpuGLFunctions& gl = m_spShared->gl;
        // The texture lives for this call alone: its GLName deletes it on the way out, after the
        // framebuffer has let go of it below.
        GLName kTemporary(m_spShared, false);
        m_spShared->uiEpoch++;
        gl.BindTexture(GL_TEXTURE_2D, kTemporary.Get());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(uiPitch / m_kFormat.uiBytesPerPixel));
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(m_kFormat.eInternal), GLsizei(uiWidth), GLsizei(uiHeight), 0,
                      m_kFormat.eFormat, m_kFormat.eType, pBits);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_spShared->uiReadFramebuffer);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, kTemporary.Get(), 0);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Blits are cut by the scissor, so it is off for the copy. The device keeps the scissor
        // test enabled at all other times, and whoever turns it off has to turn it on again.
        gl.Disable(GL_SCISSOR_TEST);
        // The destination edges are given from top to bottom, which turns the image over. In a
        // window 600 high, 20 rows at y 10 go from 590 down to 570, so the first row of the bytes
        // lands at the top.
        const GLint iTop = m_spShared->iWindowHeight - GLint(uiY);
        gl.BlitFramebuffer(0, 0, GLint(uiWidth), GLint(uiHeight), GLint(uiX), iTop, GLint(uiX + uiWidth),
                           iTop - GLint(uiHeight), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.Enable(GL_SCISSOR_TEST);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    GLenum BindTarget() const
    {
        return m_eTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    }
    void ReadBack()
    {
        const GpuGLFunctions& gl = m_spShared->gl;
        // Pack alignment 1 and row length 0 make GL write rows back to back, without padding at
        // the end of a row.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (m_kFormat.uiBytesPerPixel == 0)
        {
            // Compressed data cannot come from ReadPixels, so the level is fetched from the bound
            // texture, and the binding is announced through the epoch.
            m_spShared->uiEpoch++;
            gl.BindTexture(BindTarget(), m_spName->Get());
            gl.GetCompressedTexImage(m_eTarget, m_iLevel, m_kBits.data());
            return;
        }
        if (m_bWindow)
        {
            // The window's rows run bottom up: read them and turn them over.
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            gl.ReadBuffer(GL_BACK);
            // The surface's rows sit at the top of the window, and GL counts from the bottom. A
            // surface 480 high in a window 600 high starts at row 120.
            const GLint iBottom = m_spShared->iWindowHeight - GLint(m_kDesc.Height);
            gl.ReadPixels(0, iBottom, GLsizei(m_kDesc.Width), GLsizei(m_kDesc.Height), m_kFormat.eFormat,
                          m_kFormat.eType, m_kBits.data());
            // Rows are swapped in pairs from the outside in through one spare row, so no second
            // image is needed. With an odd number of rows the middle one stays where it is.
            std::vector<uint8_t> kRow(m_uiPitch);
            for (uint32_t uiTop = 0, uiLow = m_uiRows - 1; uiTop < uiLow; uiTop++, uiLow--)
            {
                uint8_t* pTop = m_kBits.data() + size_t(uiTop) * m_uiPitch;
                uint8_t* pLow = m_kBits.data() + size_t(uiLow) * m_uiPitch;
                memcpy(kRow.data(), pTop, m_uiPitch);
                memcpy(pTop, pLow, m_uiPitch);
                memcpy(pLow, kRow.data(), m_uiPitch);
            }
            return;
        }
        // GL refuses ReadPixels on a multisampled framebuffer, so the samples are resolved first.
        if (IsRenderbuffer())
        {
            ReadSamples();
            return;
        }
        // Through a framebuffer, so that cube faces and every format read alike.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_spShared->uiReadFramebuffer);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.ReadPixels(0, 0, GLsizei(m_kDesc.Width), GLsizei(m_kDesc.Height), m_kFormat.eFormat, m_kFormat.eType,
                      m_kBits.data());
        // The shared read framebuffer lets go of the texture, so that it does not stay tied to an
        // image that may be deleted.
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }

    // Resolves the samples into a single-sampled copy of the same format and reads that.
    void ReadSamples()
    {
        const GpuGLFunctions& gl = m_spShared->gl;
        const GLsizei iWidth = GLsizei(m_kDesc.Width), iHeight = GLsizei(m_kDesc.Height);
        m_spShared->uiEpoch++;
        GLName kResolved(m_spShared, true);
        gl.BindRenderbuffer(GL_RENDERBUFFER, kResolved.Get());
        gl.RenderbufferStorage(GL_RENDERBUFFER, m_kFormat.eInternal, iWidth, iHeight);
        // The shared read framebuffer holds the multisampled source, so the resolved copy needs a
        // framebuffer of its own for the blit.
        GLuint uiResolve = 0;
        gl.GenFramebuffers(1, &uiResolve);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_spShared->uiReadFramebuffer);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, uiResolve);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kResolved.Get());
        const GLenum eDraw = GL_COLOR_ATTACHMENT0;
        gl.DrawBuffers(1, &eDraw);
        gl.Disable(GL_SCISSOR_TEST);
        // Source and destination rectangles are equal, as GL demands when a blit resolves samples.
        gl.BlitFramebuffer(0, 0, iWidth, iHeight, 0, 0, iWidth, iHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.Enable(GL_SCISSOR_TEST);
        gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        // The copy turns from the blit's destination into the source of the read, and its read
        // buffer is chosen anew because that setting belongs to each framebuffer.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, uiResolve);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.ReadPixels(0, 0, iWidth, iHeight, m_kFormat.eFormat, m_kFormat.eType, m_kBits.data());
        // Both bindings move away before the temporary framebuffer is deleted, so neither is left
        // on it.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &uiResolve);
    }

    SharedPtr m_spShared;
    GpuSurfaceDesc m_kDesc;
    const GpuGLFormat& m_kFormat;
    NamePtr m_spName;
    // The texture target or cube face, or GL_RENDERBUFFER; 0 for system memory and for the window,
    // where nothing is attached.
    GLenum m_eTarget;
    GLint m_iLevel;
    uint32_t m_uiPitch = 0;
    uint32_t m_uiRows = 0;
    // The permanent contents of a system-memory surface, and for the other kinds the copy that a
    // lock hands out.
    std::vector<uint8_t> m_kBits;
    uint32_t m_uiLockFlags = 0;
    bool m_bLocked = false;
    bool m_bWindow = false;
    // Points at bytes that UploadLater has queued; it is empty when none are waiting, so it never
    // keeps them alive.
    std::weak_ptr<std::vector<uint8_t>> m_wpWaitingBits;
};

// The bound texture's level count and the swizzle that shows its format's
// channels as the device's.
void SetLevelsAndSwizzle(const GpuGLFunctions& gl, GLenum eBind, uint32_t uiLevels, const GpuGLFormat& kFormat)
{
    // GL treats a texture as incomplete for mipmapped sampling when levels up to its maximum are
    // missing, and the default maximum lies far above a real chain. The highest level index is
    // therefore one less than the count.
    gl.TexParameteri(eBind, GL_TEXTURE_MAX_LEVEL, GLint(uiLevels - 1));
    if (kFormat.uiFlags & GpuGLFormat::LUMINANCE)
    {
        // Luminance is stored in the red channel, so red is shown in all three colours and alpha
        // reads as one.
        const GLint aiSwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        gl.TexParameteriv(eBind, GL_TEXTURE_SWIZZLE_RGBA, aiSwizzle);
    }
    else if (kFormat.uiFlags & GpuGLFormat::ALPHA_ONLY)
    {
        // Alpha alone is also stored in red: colour reads as zero and alpha comes from red.
        const GLint aiSwizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        gl.TexParameteriv(eBind, GL_TEXTURE_SWIZZLE_RGBA, aiSwizzle);
    }
    else if (kFormat.uiFormat == GpuFmt::X8R8G8B8 || kFormat.uiFormat == GpuFmt::X1R5G5B5)
    {
        // The X bits hold no meaning, so alpha is pinned to one whatever the pixels contain.
        gl.TexParameteri(eBind, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

// Allocates every level of every face of a GL texture; the surfaces (one
// reference each) keep the name alive. Off the device's thread the GL part
// waits for the device's thread.
bool BuildChain(GpuSurfaceChain& kChain, const SharedPtr& spShared, bool bCube, uint32_t uiWidth, uint32_t uiHeight,
                uint32_t uiLevels, uint32_t uiUsage, const GpuGLFormat& kFormat, uint32_t uiPool)
{
    kChain.SetLevels(uiLevels, uiWidth, uiHeight);
    // All levels and faces share this one name. It is deleted when the last surface, or the last
    // queued work that holds it, lets go.
    NamePtr spName = std::make_shared<GLName>(spShared, false);
    const GpuSurfaceDesc kTop{kFormat.uiFormat, GpuRType::SURFACE, uiUsage, uiPool, GpuMultisample::NONE, 0,
                              uiWidth, uiHeight};
    struct LevelSize
    {
        GLenum eTarget;
        GLint iLevel;
        uint32_t uiWidth, uiHeight;
    };
    // Targets and sizes are noted while the surfaces are made, so that the allocation below can
    // run later without touching a surface.
    std::vector<LevelSize> kSizes;
    auto fnLevel = [&](uint32_t uiFace, uint32_t uiLevel, const GpuSurfaceDesc& kDesc) -> GpuSurface* {
        const GLenum eTarget = bCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + uiFace : GL_TEXTURE_2D;
        kSizes.push_back({eTarget, GLint(uiLevel), kDesc.Width, kDesc.Height});
        return new GLSurface(spShared, kDesc, kFormat, spName, eTarget, GLint(uiLevel));
    };
    kChain.Fill(bCube ? 6 : 1, kTop, fnLevel);
    // The count is read back from the chain and used from here on, in place of the count that was
    // asked for.
    const uint32_t uiChainLevels = kChain.Levels();
    bool bAllocated = true;
    const bool bHere = GpuGLOnDeviceThread(*spShared);
    // The work gets a pointer to the local result if it runs within this call. Queued work
    // outlives this frame, so it gets null, and the function then returns true before GL has
    // allocated anything.
    GpuGLRunOrDefer(*spShared, [spShared, spName, bCube, uiChainLevels, pFormat = &kFormat,
                                kSizes = std::move(kSizes), pbAllocated = bHere ? &bAllocated : nullptr]() {
        const GpuGLFunctions& gl = spShared->gl;
        const GpuGLFormat& kFormat = *pFormat;
        // An error an earlier call left pending is not this chain's.
        for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; i++)
            ;
        const GLenum eBind = bCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        spShared->uiEpoch++;
        gl.BindTexture(eBind, spName->Get());
        SetLevelsAndSwizzle(gl, eBind, uiChainLevels, kFormat);
        std::vector<uint8_t> kZeros;
        for (const LevelSize& kSize : kSizes)
        {
            const GLsizei iW = GLsizei(kSize.uiWidth), iH = GLsizei(kSize.uiHeight);
            if (kFormat.uiBytesPerPixel == 0)
            {
                // Compressed levels are filled with zero blocks; the other formats are allocated
                // without data and their contents are undefined until written.
                uint32_t uiPitch = 0, uiRows = 0;
                GpuGLLevelLayout(kFormat, kSize.uiWidth, kSize.uiHeight, uiPitch, uiRows);
                kZeros.assign(size_t(uiPitch) * uiRows, 0);
                gl.CompressedTexImage2D(kSize.eTarget, kSize.iLevel, kFormat.eInternal, iW, iH, 0,
                                        GLsizei(kZeros.size()), kZeros.data());
            }
            else
                gl.TexImage2D(kSize.eTarget, kSize.iLevel, GLint(kFormat.eInternal), iW, iH, 0, kFormat.eFormat,
                              kFormat.eType, nullptr);
        }
        if (pbAllocated)
            *pbAllocated = gl.GetError() == GL_NO_ERROR;
    });
    return bAllocated;
}

class GLTexture : public GpuChainTexture<GpuTexture>
{
public:
    const char* GetLabel() const override { return "gltexture"; }
};

class GLCubeTexture : public GpuChainCubeTexture<GpuCubeTexture>
{
public:
    const char* GetLabel() const override { return "glcube"; }
};

// A GL 3D texture. A level is locked whole through bytes of its slices (top
// row first, as in every level), read back unless the lock discards and
// written back at the unlock unless it only reads.
class GLVolumeTexture : public GpuVolumeTexture
{
public:
    GLVolumeTexture(const SharedPtr& spShared, const GpuGLFormat& kFormat, const GpuVolumeDesc& kTop,
                    uint32_t uiLevels)
        : m_spShared(spShared), m_kFormat(kFormat), m_spName(std::make_shared<GLName>(spShared, false))
    {
        // Each level halves all three dimensions, none below 1: 16 x 4 x 1 is followed by 8 x 2 x
        // 1 and 4 x 1 x 1.
        GpuVolumeDesc kDesc = kTop;
        for (uint32_t i = 0; i < uiLevels; i++)
        {
            Level kLevel;
            kLevel.kDesc = kDesc;
            m_kLevels.push_back(std::move(kLevel));
            kDesc.Width = kDesc.Width > 1 ? kDesc.Width / 2 : 1;
            kDesc.Height = kDesc.Height > 1 ? kDesc.Height / 2 : 1;
            kDesc.Depth = kDesc.Depth > 1 ? kDesc.Depth / 2 : 1;
        }
    }
    uint32_t GetType() const override { return GpuRType::VOLUMETEXTURE; }
    const char* GetLabel() const override { return "glvolume"; }
    uint32_t GetLevelCount() override { return uint32_t(m_kLevels.size()); }
    GpuResult GetLevelDesc(uint32_t uiLevel, GpuVolumeDesc* pDesc) override
    {
        if (!pDesc || uiLevel >= m_kLevels.size())
            return GpuErr::INVALIDCALL;
        *pDesc = m_kLevels[uiLevel].kDesc;
        return GpuErr::OK;
    }
    GpuResult LockBox(uint32_t uiLevel, GpuLockedBox* pLocked, const void* pBox, uint32_t uiFlags) override
    {
        // Boxes are not supported: pBox must be null and the whole level is locked. Levels lock
        // independently, each at most once.
        if (!pLocked || pBox || uiLevel >= m_kLevels.size() || m_kLevels[uiLevel].bLocked)
            return GpuErr::INVALIDCALL;
        Level& kLevel = m_kLevels[uiLevel];
        uint32_t uiPitch = 0, uiRows = 0;
        GpuGLLevelLayout(m_kFormat, kLevel.kDesc.Width, kLevel.kDesc.Height, uiPitch, uiRows);
        // Zeros are what the caller reads after a discard or off the device's thread, where the
        // texture cannot be fetched.
        kLevel.kBits.assign(size_t(uiPitch) * uiRows * kLevel.kDesc.Depth, 0);
        // Queued writes to this texture must land before it is read below.
        GpuGLRunPending(*m_spShared);
        if (!(uiFlags & GpuLock::DISCARD) && GpuGLOnDeviceThread(*m_spShared))
        {
            const GpuGLFunctions& gl = m_spShared->gl;
            m_spShared->uiEpoch++;
            gl.BindTexture(GL_TEXTURE_3D, m_spName->Get());
            gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
            if (m_kFormat.uiBytesPerPixel == 0)
                gl.GetCompressedTexImage(GL_TEXTURE_3D, GLint(uiLevel), kLevel.kBits.data());
            else
                gl.GetTexImage(GL_TEXTURE_3D, GLint(uiLevel), m_kFormat.eFormat, m_kFormat.eType, kLevel.kBits.data());
        }
        kLevel.uiLockFlags = uiFlags;
        kLevel.bLocked = true;
        pLocked->RowPitch = int32_t(uiPitch);
        // Slices follow each other without a gap, so slice z starts at z times this value.
        pLocked->SlicePitch = int32_t(uiPitch * uiRows);
        pLocked->pBits = kLevel.kBits.data();
        return GpuErr::OK;
    }
    GpuResult UnlockBox(uint32_t uiLevel) override
    {
        if (uiLevel >= m_kLevels.size() || !m_kLevels[uiLevel].bLocked)
            return GpuErr::INVALIDCALL;
        Level& kLevel = m_kLevels[uiLevel];
        kLevel.bLocked = false;
        if (!(kLevel.uiLockFlags & GpuLock::READONLY))
        {
            // The bytes move into the queued work, which also holds the name, so the texture may
            // be released before the upload runs.
            auto spBits = std::make_shared<std::vector<uint8_t>>(std::move(kLevel.kBits));
            GpuGLRunOrDefer(*m_spShared, [spShared = m_spShared, spName = m_spName, pFormat = &m_kFormat,
                                          kDesc = kLevel.kDesc, uiLevel, spBits]() {
                const GpuGLFunctions& gl = spShared->gl;
                const GLsizei iW = GLsizei(kDesc.Width), iH = GLsizei(kDesc.Height), iD = GLsizei(kDesc.Depth);
                spShared->uiEpoch++;
                gl.BindTexture(GL_TEXTURE_3D, spName->Get());
                // The level's rows are tight, so the row length is reset and the alignment is 1.
                gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
                if (pFormat->uiBytesPerPixel == 0)
                    gl.CompressedTexSubImage3D(GL_TEXTURE_3D, GLint(uiLevel), 0, 0, 0, iW, iH, iD, pFormat->eInternal,
                                               GLsizei(spBits->size()), spBits->data());
                else
                    gl.TexSubImage3D(GL_TEXTURE_3D, GLint(uiLevel), 0, 0, 0, iW, iH, iD, pFormat->eFormat,
                                     pFormat->eType, spBits->data());
            });
        }
        // Runs for both kinds of lock, and leaves the vector empty whether or not its bytes were
        // moved out above. The pointer from LockBox is dead after this.
        kLevel.kBits.clear();
        kLevel.kBits.shrink_to_fit();
        return GpuErr::OK;
    }

    // Allocates every level; false when GL refuses (off the device's
    // thread this waits for the device's thread and passes).
    bool Allocate()
    {
        // The level sizes are copied so that the work does not depend on this object, which may be
        // gone when the queue runs.
        std::vector<GpuVolumeDesc> kDescs;
        for (const Level& kLevel : m_kLevels)
            kDescs.push_back(kLevel.kDesc);
        bool bAllocated = true;
        const bool bHere = GpuGLOnDeviceThread(*m_spShared);
        // The result pointer is null when the work is queued, since the local it names will no
        // longer exist. Off the device's thread a refusal by GL therefore goes unreported.
        GpuGLRunOrDefer(*m_spShared, [spShared = m_spShared, spName = m_spName, pFormat = &m_kFormat,
                                      kDescs = std::move(kDescs), pbAllocated = bHere ? &bAllocated : nullptr]() {
            const GpuGLFunctions& gl = spShared->gl;
            const GpuGLFormat& kFormat = *pFormat;
            spShared->uiEpoch++;
            gl.BindTexture(GL_TEXTURE_3D, spName->Get());
            SetLevelsAndSwizzle(gl, GL_TEXTURE_3D, uint32_t(kDescs.size()), kFormat);
            std::vector<uint8_t> kZeros;
            for (uint32_t i = 0; i < kDescs.size(); i++)
            {
                const GpuVolumeDesc& kDesc = kDescs[i];
                const GLsizei iW = GLsizei(kDesc.Width), iH = GLsizei(kDesc.Height), iD = GLsizei(kDesc.Depth);
                if (kFormat.uiBytesPerPixel == 0)
                {
                    uint32_t uiPitch = 0, uiRows = 0;
                    GpuGLLevelLayout(kFormat, kDesc.Width, kDesc.Height, uiPitch, uiRows);
                    kZeros.assign(size_t(uiPitch) * uiRows * kDesc.Depth, 0);
                    gl.CompressedTexImage3D(GL_TEXTURE_3D, GLint(i), kFormat.eInternal, iW, iH, iD, 0,
                                            GLsizei(kZeros.size()), kZeros.data());
                }
                else
                    gl.TexImage3D(GL_TEXTURE_3D, GLint(i), GLint(kFormat.eInternal), iW, iH, iD, 0, kFormat.eFormat,
                                  kFormat.eType, nullptr);
            }
            if (pbAllocated)
                *pbAllocated = gl.GetError() == GL_NO_ERROR;
        });
        return bAllocated;
    }
    GLuint Name() const { return m_spName->Get(); }

private:
    // One mip level with its own lock; the bytes exist while it is locked.
    struct Level
    {
        GpuVolumeDesc kDesc;
        std::vector<uint8_t> kBits;
        uint32_t uiLockFlags = 0;
        bool bLocked = false;
    };
    ~GLVolumeTexture() override = default;

    SharedPtr m_spShared;
    const GpuGLFormat& m_kFormat;
    NamePtr m_spName;
    std::vector<Level> m_kLevels;
};

// A vertex or index buffer in a GL buffer object. DISCARD orphans the store,
// NOOVERWRITE maps without waiting for draws still reading it. Off the
// device's thread a lock writes bytes of our own, which the device's thread
// sends at its next draw (what the buffer held before reads as zeros there).
class GLBuffer : public GpuBuffer
{
public:
    GLBuffer(const SharedPtr& spShared, const GpuBufferDesc& kDesc)
        : m_spShared(spShared), m_kDesc(kDesc), m_spName(std::make_shared<GLName>(spShared, GLName::BUFFER))
    {
        // The copy-write binding is no binding the draw path keeps track of:
        // no epoch, which would make the next draw renew its constant rings.
        GpuGLRunOrDefer(*spShared, [spShared, spName = m_spName, uiSize = kDesc.Size, eUsage = Usage()]() {
            const GpuGLFunctions& gl = spShared->gl;
            gl.BindBuffer(GL_COPY_WRITE_BUFFER, spName->Get());
            gl.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(uiSize), nullptr, eUsage);
        });
    }
    uint32_t GetType() const override { return m_kDesc.Type; }
    const char* GetLabel() const override { return "glbuffer"; }
    GpuResult GetDesc(GpuBufferDesc* pDesc) override
    {
        if (!pDesc)
            return GpuErr::INVALIDCALL;
        *pDesc = m_kDesc;
        return GpuErr::OK;
    }
    GpuResult Lock(uint32_t uiOffset, uint32_t uiSize, void** ppData, uint32_t uiFlags) override
    {
        if (!ppData || m_bLocked)
            return GpuErr::INVALIDCALL;
        // Offset 0 with size 0 means the whole buffer. A size of 0 at any other offset is refused
        // below.
        if (uiOffset == 0 && uiSize == 0)
            uiSize = m_kDesc.Size;
        // Subtracting the offset from the size, after checking the offset, keeps the sum from
        // wrapping. In a buffer of 100 bytes, 50 bytes at offset 60 fail because 50 is more than
        // 40.
        if (uiOffset > m_kDesc.Size || uiSize > m_kDesc.Size - uiOffset || uiSize == 0)
            return GpuErr::INVALIDCALL;
        if (!GpuGLOnDeviceThread(*m_spShared))
        {
            // Just the locked range is staged, and its offset is remembered for the upload at
            // Unlock. The size is not 0 at this point, so a filled staging vector later tells
            // Unlock which path the lock took.
            m_kStaging.assign(uiSize, 0);
            m_uiStagingOffset = uiOffset;
            m_uiLockFlags = uiFlags;
            *ppData = m_kStaging.data();
            m_bLocked = true;
            return GpuErr::OK;
        }
        // Earlier writes from other threads go in first, so that this lock sees them and they do
        // not overwrite it later.
        GpuGLRunPending(*m_spShared);
        const GpuGLFunctions& gl = m_spShared->gl;
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, m_spName->Get());
        // A lock without flags maps for reading and writing, and GL waits for draws that still use
        // the range.
        GLbitfield uiAccess = GL_MAP_WRITE_BIT | GL_MAP_READ_BIT;
        uint32_t uiSkip = 0;
        if (uiFlags & GpuLock::READONLY)
            uiAccess = GL_MAP_READ_BIT;
        else if (uiFlags & GpuLock::DISCARD)
        {
            // New storage of the same size lets draws in flight keep the old one, so the caller
            // need not wait for them. The range is then widened to the whole buffer, and uiSkip
            // carries the caller's offset to the returned pointer.
            gl.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(m_kDesc.Size), nullptr, Usage());
            uiAccess = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
            uiSkip = uiOffset;
            uiOffset = 0;
            uiSize = m_kDesc.Size;
        }
        else if (uiFlags & GpuLock::NOOVERWRITE)
            uiAccess = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        void* pData = gl.MapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(uiOffset), GLsizeiptr(uiSize), uiAccess);
        if (!pData)
            return GpuErr::INVALIDCALL;
        // A discard maps the whole new store; the caller's offset is applied here.
        *ppData = static_cast<uint8_t*>(pData) + uiSkip;
        m_bLocked = true;
        return GpuErr::OK;
    }
    GLuint GetName() const { return m_spName->Get(); }
    GpuResult Unlock() override
    {
        if (!m_bLocked)
            return GpuErr::INVALIDCALL;
        m_bLocked = false;
        // A filled staging vector means that the lock was taken off the device's thread, so
        // nothing is mapped in GL.
        if (!m_kStaging.empty())
        {
            if (!(m_uiLockFlags & GpuLock::READONLY))
                GpuGLRunOrDefer(*m_spShared, [spShared = m_spShared, spName = m_spName, uiSize = m_kDesc.Size,
                                              eUsage = Usage(), uiOffset = m_uiStagingOffset,
                                              bDiscard = (m_uiLockFlags & GpuLock::DISCARD) != 0,
                                              kBytes = std::move(m_kStaging)]() {
                    const GpuGLFunctions& gl = spShared->gl;
                    // A discard renews the whole store before the locked range is written, as it
                    // does on the device's thread, so the rest of the buffer has no defined
                    // contents afterwards.
                    gl.BindBuffer(GL_COPY_WRITE_BUFFER, spName->Get());
                    if (bDiscard)
                        gl.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(uiSize), nullptr, eUsage);
                    gl.BufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(uiOffset), GLsizeiptr(kBytes.size()),
                                     kBytes.data());
                });
            m_kStaging.clear();
            m_kStaging.shrink_to_fit();
            return GpuErr::OK;
        }
        // Other buffers may have used the copy-write binding since Lock, so it is set again before
        // unmapping.
        m_spShared->gl.BindBuffer(GL_COPY_WRITE_BUFFER, m_spName->Get());
        // GL reports false when the mapped contents were lost, and the caller gets that as a
        // failed unlock.
        return m_spShared->gl.UnmapBuffer(GL_COPY_WRITE_BUFFER) ? GpuErr::OK : GpuErr::INVALIDCALL;
    }

private:
    ~GLBuffer() override = default;
    // The usage hint follows the DYNAMIC flag and has to be the same each time the store is
    // renewed, which is why it is computed in one place.
    GLenum Usage() const { return (m_kDesc.Usage & GpuUsage::DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }

    SharedPtr m_spShared;
    GpuBufferDesc m_kDesc;
    NamePtr m_spName;
    std::vector<uint8_t> m_kStaging;
    uint32_t m_uiStagingOffset = 0;
    uint32_t m_uiLockFlags = 0;
    bool m_bLocked = false;
};

// Serials of shader objects of both stages: programs and varyings are kept
// by serial, so a vertex and a pixel shader must never share one.
std::atomic<uint64_t> s_uiShaderSerials{0};

// The GL shader object of a shader; made off the device's thread, it is
// compiled there at the next draw (0 when that fails).
struct GLShaderObject
{
    // Atomic because the device's thread may store the name while another thread reads it.
    std::atomic<GLuint> uiName{0};
};

// A compiled GLSL shader object of one stage; programs link them at draw time.
template <class Base>
class GLShader : public Base
{
public:
    // The serial comes from a counter raised before use, so the first shader gets 1 and no shader
    // has serial 0.
    GLShader(const SharedPtr& spShared, std::shared_ptr<GLShaderObject> spObject, const char* pcLabel,
             std::unique_ptr<GpuShaderBlob> spBlob)
        : m_spShared(spShared), m_spObject(std::move(spObject)), m_pcLabel(pcLabel), m_uiSerial(++s_uiShaderSerials),
          m_spBlob(std::move(spBlob))
    {
    }
    ~GLShader() override
    {
        if (!m_spShared->bAlive)
            return;
        // The work holds the shader object and not its name, because a compile may still be queued
        // and the name unknown. Queued work runs in order, so the compile comes first and its
        // result is deleted here.
        GpuGLRunOrDefer(*m_spShared, [spShared = m_spShared, spObject = m_spObject, uiSerial = m_uiSerial]() {
            if (!spShared->bAlive)
                return;
            // Programs linked from this serial are forgotten before the shader object itself is
            // deleted.
            if (spShared->pPrograms)
                spShared->pPrograms->Forget(uiSerial);
            if (spObject->uiName)
                spShared->gl.DeleteShader(spObject->uiName);
        });
    }
    const char* GetLabel() const override { return m_pcLabel; }
    GLuint GetName() const { return m_spObject->uiName; }
    // The blob pointer in the result is borrowed, so it is valid just as long as this shader.
    GpuGLShaderInfo Info() const { return GpuGLShaderInfo{m_uiSerial, m_spObject->uiName, m_spBlob.get()}; }

private:
    SharedPtr m_spShared;
    std::shared_ptr<GLShaderObject> m_spObject;
    const char* m_pcLabel;
    uint64_t m_uiSerial;
    std::unique_ptr<GpuShaderBlob> m_spBlob;
};

// A GL shader object compiled from the text; 0 when it does not compile.
GLuint CompileGLShader(const GpuGLFunctions& gl, GLenum eStage, const char* pcText, GLint iLength)
{
    // The length goes to GL explicitly, so the text needs no terminating zero. A shader object
    // that fails to compile is deleted here, and callers have nothing to release.
    const GLuint uiName = gl.CreateShader(eStage);
    if (uiName == 0)
        return 0;
    gl.ShaderSource(uiName, 1, &pcText, &iLength);
    gl.CompileShader(uiName);
    GLint iCompiled = 0;
    gl.GetShaderiv(uiName, GL_COMPILE_STATUS, &iCompiled);
    if (!iCompiled)
    {
        gl.DeleteShader(uiName);
        return 0;
    }
    return uiName;
}

// The code is GLSL source text of uiSize bytes (a terminating zero is not
// needed), or a compiled program's blob; text that does not compile is
// refused. Compiled programs gain the device's own uniforms: the vertex stage
// moves its position by half a pixel and turns it over for texture targets,
// the pixel stage runs the alpha test on its first colour. Off the device's
// thread the text is compiled on the device's thread later, so it passes here.
template <class T>
GpuResult CreateGLShader(const SharedPtr& spShared, GLenum eStage, const char* pcLabel, const void* pCode,
                         uint32_t uiSize, T** ppShader)
{
    if (!ppShader)
        return GpuErr::INVALIDCALL;
    *ppShader = nullptr;
    // The upper limit exists because the length is handed to GL as a signed 32-bit number.
    if (!pCode || uiSize == 0 || uiSize > 0x7FFFFFFF)
        return GpuErr::INVALIDCALL;
    std::unique_ptr<GpuShaderBlob> spBlob;
    std::string kText;
    if (GpuShaderBlobIsBlob(pCode, uiSize))
    {
        spBlob = std::make_unique<GpuShaderBlob>();
        const uint32_t uiStage = eStage == GL_VERTEX_SHADER ? GpuShaderBlob::STAGE_VERTEX : GpuShaderBlob::STAGE_PIXEL;
        // A blob must parse, belong to the stage being created and contain GLSL text; a pixel blob
        // given to CreateVertexShader is refused.
        if (!GpuShaderBlobRead(pCode, uiSize, *spBlob) || spBlob->uiStage != uiStage || spBlob->kGlsl.empty())
            return GpuErr::INVALIDCALL;
        GpuGLPlainConstants(spBlob->kGlsl, spBlob->kBlockName);
        if (!GpuGLAddDeviceUniforms(spBlob->kGlsl, uiStage, kText))
            return GpuErr::INVALIDCALL;
        // The table stays for linking; the text is in the shader object.
        spBlob->kGlsl.clear();
        spBlob->kGlsl.shrink_to_fit();
    }
    else
        kText.assign(static_cast<const char*>(pCode), uiSize);
    auto spObject = std::make_shared<GLShaderObject>();
    if (!GpuGLOnDeviceThread(*spShared))
    {
        // The text moves into the work and the object is shared with the shader returned below.
        // Until the queue runs, and for good if the compile fails, the shader's name is 0.
        GpuGLRunOrDefer(*spShared, [spShared, spObject, eStage, kText = std::move(kText)]() {
            spObject->uiName = CompileGLShader(spShared->gl, eStage, kText.data(), GLint(kText.size()));
        });
    }
    else
    {
        // Older queued work runs first, so that GL sees calls in the order they were made.
        GpuGLRunPending(*spShared);
        spObject->uiName = CompileGLShader(spShared->gl, eStage, kText.data(), GLint(kText.size()));
        if (spObject->uiName == 0)
            return GpuErr::INVALIDCALL;
    }
    *ppShader = new GLShader<T>(spShared, std::move(spObject), pcLabel, std::move(spBlob));
    return GpuErr::OK;
}

class GLDeclaration : public GpuVertexDeclaration
{
public:
    std::vector<GpuVertexElement> m_kElements;
    const char* GetLabel() const override { return "gldecl"; }
    GpuResult GetDeclaration(GpuVertexElement* pElements, uint32_t* puiCount) override
    {
        if (!puiCount)
            return GpuErr::INVALIDCALL;
        // Serves the usual pair of calls: with null elements it gives the count, and with a buffer
        // the count passed in is the room available. The count is written even when the room is
        // too small, and it includes the end marker.
        const uint32_t uiRoom = *puiCount;
        *puiCount = uint32_t(m_kElements.size());
        if (!pElements)
            return GpuErr::OK;
        if (uiRoom < m_kElements.size())
            return GpuErr::INVALIDCALL;
        std::copy(m_kElements.begin(), m_kElements.end(), pElements);
        return GpuErr::OK;
    }
};

// An unchecked cast: every surface given to this device must come from this backend. Null passes
// through as null.
GLSurface* AsSurface(GpuSurface* pSurface) { return static_cast<GLSurface*>(pSurface); }

GpuResult MakeMultisampled(const SharedPtr& spShared, uint32_t uiWidth, uint32_t uiHeight, const GpuGLFormat& kFormat,
                           uint32_t uiUsage, uint32_t uiMultisample, uint32_t uiQuality, GpuSurface** ppSurface);

// The rectangle clipped to a surface; false when nothing is left.
bool ClipRect(const GpuRect* pRect, const GpuSurfaceDesc& kDesc, GpuRect& kOut)
{
    // A null rectangle means the whole surface. On 640 x 480 the rectangle (-5, 10, 50, 700)
    // becomes (0, 10, 50, 480), while one that starts at x 700 has its right edge cut to 640, ends
    // before it begins and gives false.
    kOut = pRect ? *pRect : GpuRect{0, 0, int32_t(kDesc.Width), int32_t(kDesc.Height)};
    kOut.left = std::max(kOut.left, 0);
    kOut.top = std::max(kOut.top, 0);
    kOut.right = std::min(kOut.right, int32_t(kDesc.Width));
    kOut.bottom = std::min(kOut.bottom, int32_t(kDesc.Height));
    return kOut.right > kOut.left && kOut.bottom > kOut.top;
}
}

namespace
{
// A window of the caller's in the presentation's mode: full screen in the
// display mode nearest the back-buffer size (the desktop itself when that
// is its size), or windowed again.
void ApplyWindowMode(SDL_Window* pWindow, const GpuPresentParams& kParams)
{
    const uint32_t uiFlags = SDL_GetWindowFlags(pWindow);
    if (kParams.Windowed)
    {
        // The desktop variant of SDL's full-screen flag contains this bit, so the one test catches
        // both kinds of full screen.
        if (uiFlags & SDL_WINDOW_FULLSCREEN)
            SDL_SetWindowFullscreen(pWindow, 0);
        return;
    }
    SDL_DisplayMode kDesktop, kWanted, kClosest;
    // SDL gives a negative index on failure, which falls back to display 0.
    const int iDisplay = std::max(SDL_GetWindowDisplayIndex(pWindow), 0);
    // Desktop full screen is the fallback for every case below: an unknown desktop mode, a size
    // equal to the desktop's, or no display mode that fits.
    Uint32 uiMode = SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_GetDesktopDisplayMode(iDisplay, &kDesktop) == 0 &&
        (int(kParams.BackBufferWidth) != kDesktop.w || int(kParams.BackBufferHeight) != kDesktop.h))
    {
        // Starting from the desktop's mode keeps its pixel format and refresh rate and changes the
        // size alone.
        kWanted = kDesktop;
        kWanted.w = int(kParams.BackBufferWidth);
        kWanted.h = int(kParams.BackBufferHeight);
        if (SDL_GetClosestDisplayMode(iDisplay, &kWanted, &kClosest) &&
            SDL_SetWindowDisplayMode(pWindow, &kClosest) == 0)
            uiMode = SDL_WINDOW_FULLSCREEN;
    }
    // Both flag bits are compared, so a window already in the wanted kind of full screen is not
    // switched again.
    if ((uiFlags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != uiMode)
        SDL_SetWindowFullscreen(pWindow, uiMode);
}
}

GpuGLDevice* GpuGLDevice::Create(void* pWindow, const GpuCaps& kCaps, bool bS3TC, const GpuPresentParams& kParams,
                                 uint32_t uiBehaviorFlags)
{
    GpuGLDevice* pDevice = new GpuGLDevice(kCaps, kParams, uiBehaviorFlags);
    // A device that opens halfway is released like any other, so the destructor has to cope with a
    // missing window, context or function table.
    if (!pDevice->Open(pWindow, bS3TC))
    {
        pDevice->Release();
        return nullptr;
    }
    return pDevice;
}

GpuGLDevice::GpuGLDevice(const GpuCaps& kCaps, const GpuPresentParams& kParams, uint32_t uiBehaviorFlags)
    : GpuBindingDevice(kCaps, kParams, uiBehaviorFlags), m_spShared(std::make_shared<GpuGLShared>())
{
    // This value marks a render state that was never set; ApplyWriteMasks reads it as everything
    // enabled.
    std::fill(std::begin(m_auiRenderStates), std::end(m_auiRenderStates), 0x7FFFFFFFu);
    // Stage and sampler states start as on a new device: stage 0 modulates
    // the texture with the diffuse colour, later stages are off.
    for (uint32_t i = 0; i < MAX_STAGES; i++)
    {
        uint32_t* auiStage = m_aauiStageStates[i];
        auiStage[GpuTSS::COLOROP] = i == 0 ? GpuTexOp::MODULATE : GpuTexOp::DISABLE;
        auiStage[GpuTSS::ALPHAOP] = i == 0 ? GpuTexOp::SELECTARG1 : GpuTexOp::DISABLE;
        auiStage[GpuTSS::COLORARG1] = auiStage[GpuTSS::ALPHAARG1] = GpuTA::TEXTURE;
        auiStage[GpuTSS::COLORARG2] = auiStage[GpuTSS::ALPHAARG2] = GpuTA::CURRENT;
        auiStage[GpuTSS::COLORARG0] = auiStage[GpuTSS::ALPHAARG0] = auiStage[GpuTSS::RESULTARG] = GpuTA::CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        auiStage[GpuTSS::TEXCOORDINDEX] = i;
        uint32_t* auiSampler = m_aauiSamplerStates[i];
        auiSampler[GpuSamp::ADDRESSU] = auiSampler[GpuSamp::ADDRESSV] = auiSampler[GpuSamp::ADDRESSW] = 1;
        auiSampler[GpuSamp::MAGFILTER] = auiSampler[GpuSamp::MINFILTER] = GpuTexFilter::POINT;
        auiSampler[GpuSamp::MAXANISOTROPY] = 1;
    }
}

bool GpuGLDevice::Open(void* pWindow, bool bS3TC)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // Remembered because the two cases differ for good: a window made here follows the back-buffer
    // size and is destroyed with the device, while a caller's window sets the size and is left
    // standing.
    m_bOwnWindow = pWindow == nullptr;
    if (m_bOwnWindow)
    {
        const int iWidth = int(m_kParams.BackBufferWidth ? m_kParams.BackBufferWidth : 800);
        const int iHeight = int(m_kParams.BackBufferHeight ? m_kParams.BackBufferHeight : 600);
        pWindow = SDL_CreateWindow("Quandor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, iWidth, iHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!pWindow)
            return false;
    }
    else if (!(SDL_GetWindowFlags(static_cast<SDL_Window*>(pWindow)) & SDL_WINDOW_OPENGL))
        return false;
    m_pWindow = pWindow;
    if (!m_bOwnWindow)
        ApplyWindowMode(static_cast<SDL_Window*>(m_pWindow), m_kParams);
    // These attributes apply to contexts created after them, so they must come before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    m_pContext = SDL_GL_CreateContext(static_cast<SDL_Window*>(m_pWindow));
    // The functions are loaded after the context exists and before any GL call. A failure leaves
    // the table incomplete, which the destructor tests for.
    if (!m_pContext || !m_spShared->gl.Load())
        return false;
    // From here on GpuGLOnDeviceThread can answer true; before this every check fails and work
    // would be queued.
    m_spShared->pContext = m_pContext;
    const GpuGLFunctions& gl = m_spShared->gl;
    m_spShared->bS3TC = bS3TC;
    gl.GenFramebuffers(1, &m_uiFramebuffer);
    gl.GenFramebuffers(1, &m_spShared->uiReadFramebuffer);
    gl.GenFramebuffers(1, &m_spShared->uiCopyFramebuffer);
    gl.GenVertexArrays(1, &m_uiVertexArray);
    // A core profile draws nothing without a bound vertex array object, so one is bound for the
    // device's life.
    gl.BindVertexArray(m_uiVertexArray);
    gl.GenSamplers(GLsizei(MAX_STAGES), m_auiSamplers);
    gl.GenBuffers(2, m_auiConstantBuffers);
    gl.GenBuffers(1, &m_uiUserVertices);
    gl.GenBuffers(1, &m_uiUserIndices);
    m_spPrograms = std::make_unique<GpuGLProgramCache>(gl);
    // Shaders reach the cache through this plain pointer to have their programs forgotten; the
    // destructor clears it before the context goes.
    m_spShared->pPrograms = m_spPrograms.get();
    m_spFixed = std::make_unique<GpuGLFixedFunction>();
    // Sets the rule that code in this device relies on: the scissor test is enabled except for
    // short stretches that turn it off and on again.
    gl.Enable(GL_SCISSOR_TEST);
    SDL_GL_SetSwapInterval(m_kParams.PresentationInterval == GpuPresentInterval::IMMEDIATE ? 0 : 1);
    int iWidth = 0, iHeight = 0;
    // The drawable size is in pixels and can differ from the window's size on high-density
    // displays. The height is stored because every turn from top-down to bottom-up rows needs it.
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_pWindow), &iWidth, &iHeight);
    m_spShared->iWindowHeight = iHeight;
    // The back buffer is the window's own: on a window of the caller's it
    // has the window's size whatever was asked.
    if (!m_bOwnWindow || m_kParams.BackBufferWidth == 0 || m_kParams.BackBufferHeight == 0)
    {
        m_kParams.BackBufferWidth = uint32_t(iWidth);
        m_kParams.BackBufferHeight = uint32_t(iHeight);
    }
    return CreateDefaultSurfaces();
}

GpuGLDevice::~GpuGLDevice()
{
    // The context is made current first, so that the queued work and the deletions below run
    // directly and are not queued again.
    if (m_pContext)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow), m_pContext);
    GpuGLRunPending(*m_spShared);
    // Bound objects are released while the shared block is still alive, so their GL names are
    // deleted with proper calls.
    ReleaseBindings();
    GpuRebind<GpuSurface>(m_pWindowColor, nullptr);
    GpuRebind<GpuSurface>(m_pWindowDepthStandIn, nullptr);
    if (m_pContext)
    {
        const GpuGLFunctions& gl = m_spShared->gl;
        // The program users go while the context still exists. The shared pointer to the cache is
        // cleared because shaders held elsewhere can be destroyed later.
        m_spFixed.reset();
        if (m_spPrograms)
            m_spPrograms->Clear();
        m_spShared->pPrograms = nullptr;
        // When loading failed, the function pointers may be null, and there is nothing to delete
        // then.
        if (gl.DeleteFramebuffers)
        {
            gl.DeleteSamplers(GLsizei(MAX_STAGES), m_auiSamplers);
            gl.DeleteBuffers(2, m_auiConstantBuffers);
            gl.DeleteBuffers(1, &m_uiUserVertices);
            gl.DeleteBuffers(1, &m_uiUserIndices);
            gl.DeleteFramebuffers(1, &m_uiFramebuffer);
            gl.DeleteFramebuffers(1, &m_spShared->uiReadFramebuffer);
            gl.DeleteFramebuffers(1, &m_spShared->uiCopyFramebuffer);
            gl.DeleteVertexArrays(1, &m_uiVertexArray);
        }
        // Turned off before the context is deleted: objects that outlive the device then skip
        // their GL deletions. It is set again below for a device that never got a context.
        m_spShared->bAlive = false;
        SDL_GL_DeleteContext(m_pContext);
    }
    m_spShared->bAlive = false;
    {
        // What objects still queue after this deletes nothing.
        std::lock_guard<std::mutex> kLock(m_spShared->kPendingMutex);
        m_spShared->kPending.clear();
        m_spShared->bHasPending.store(false);
    }
    if (m_bOwnWindow && m_pWindow)
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_pWindow));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The back buffer and its depth are the window's own buffers: frames are
// drawn straight into them and presenting only swaps. Multisampled, they are
// renderbuffers drawn like any target, resolved onto the window by Present.
bool GpuGLDevice::CreateDefaultSurfaces()
{
    const GpuGLFormat* pColor = GpuGLFindFormat(m_kParams.BackBufferFormat);
    const GpuGLFormat* pDepth = GpuGLFindFormat(m_kParams.AutoDepthStencilFormat);
    // The colour format must be one that can be drawn to, and a depth format is required only when
    // automatic depth was asked for.
    if (!pColor || !(pColor->uiFlags & GpuGLFormat::RENDERTARGET) ||
        (m_kParams.EnableAutoDepthStencil && (!pDepth || !(pDepth->uiFlags & GpuGLFormat::DEPTHSTENCIL))))
        return false;
    GpuSurfaceDesc kDesc;
    kDesc.Format = m_kParams.BackBufferFormat;
    kDesc.Type = GpuRType::SURFACE;
    kDesc.Usage = GpuUsage::RENDERTARGET;
    kDesc.Pool = GpuPool::DEFAULT;
    kDesc.Width = m_kParams.BackBufferWidth;
    kDesc.Height = m_kParams.BackBufferHeight;
    // Neither a name nor a GL object is made here: the surface merely stands for the window's own
    // colour buffer.
    GpuSurface* pWindowColor = new GLSurface(m_spShared, kDesc, *pColor, nullptr, 0, 0, true);
    GpuSurface* pBackBuffer = pWindowColor;
    GpuSurface* pAutoDepth = nullptr;
    if (m_kParams.MultiSampleType != GpuMultisample::NONE)
    {
        // With multisampling the window surface is kept aside as the destination of Present, and
        // the back buffer becomes a separate renderbuffer. A null m_pWindowColor tells Present
        // that no resolve is needed.
        m_pWindowColor = pWindowColor;
        // Samples cannot be locked.
        if (m_kParams.Flags & GpuPresentFlag::LOCKABLE_BACKBUFFER)
            return false;
        pBackBuffer = nullptr;
        const uint32_t uiType = m_kParams.MultiSampleType, uiQuality = m_kParams.MultiSampleQuality;
        if (GpuFailed(MakeMultisampled(m_spShared, kDesc.Width, kDesc.Height, *pColor, GpuUsage::RENDERTARGET,
                                       uiType, uiQuality, &pBackBuffer)) ||
            (m_kParams.EnableAutoDepthStencil &&
             GpuFailed(MakeMultisampled(m_spShared, kDesc.Width, kDesc.Height, *pDepth, GpuUsage::DEPTHSTENCIL,
                                        uiType, uiQuality, &pAutoDepth))))
        {
            // The colour surface may exist although the depth surface failed, so it is released
            // here. The window surface stays in its member and goes with ReleaseDefaultSurfaces or
            // the destructor.
            if (pBackBuffer)
                pBackBuffer->Release();
            return false;
        }
    }
    else if (m_kParams.EnableAutoDepthStencil)
    {
        kDesc.Format = m_kParams.AutoDepthStencilFormat;
        kDesc.Usage = GpuUsage::DEPTHSTENCIL;
        pAutoDepth = new GLSurface(m_spShared, kDesc, *pDepth, nullptr, 0, 0, true);
    }
    AdoptDefaultSurfaces(pBackBuffer, pAutoDepth);
    m_bTargetsDirty = true;
    // As after SetRenderTarget: the viewport covers the new back buffer.
    m_kViewport = GpuViewport();
    m_kViewport.Width = kDesc.Width;
    m_kViewport.Height = kDesc.Height;
    return true;
}

bool GpuGLDevice::TargetIsWindow() const
{
    return m_apTargets[0] && AsSurface(m_apTargets[0])->IsWindow();
}

int32_t GpuGLDevice::TargetY(int32_t iY, int32_t iHeight) const
{
    // GL counts window rows from the bottom, so the lower edge of the area is wanted: in a window
    // 600 high, 100 rows from y 10 start at 490. Texture targets hold their rows top first and
    // need no change.
    return TargetIsWindow() ? m_spShared->iWindowHeight - iY - iHeight : iY;
}

void GpuGLDevice::ApplyViewport()
{
    // Nothing else sets the GL viewport: what was sent last is what GL has.
    const AppliedViewport kWanted{int32_t(m_kViewport.X), TargetY(int32_t(m_kViewport.Y), int32_t(m_kViewport.Height)),
                                  int32_t(m_kViewport.Width), int32_t(m_kViewport.Height), m_kViewport.MinZ,
                                  m_kViewport.MaxZ};
    // The comparison is made after TargetY, so the same viewport is sent again when the target
    // changes between window and texture and its y changes with it.
    if (m_bViewportApplied && kWanted == m_kAppliedViewport)
        return;
    const GpuGLFunctions& gl = m_spShared->gl;
    gl.Viewport(kWanted.iX, kWanted.iY, kWanted.iWidth, kWanted.iHeight);
    gl.DepthRange(kWanted.fMinZ, kWanted.fMaxZ);
    m_kAppliedViewport = kWanted;
    m_bViewportApplied = true;
}

void GpuGLDevice::ReleaseDefaultSurfaces()
{
    GpuRebind<GpuSurface>(m_pWindowColor, nullptr);
    GpuRebind<GpuSurface>(m_pWindowDepthStandIn, nullptr);
    ReleaseTargets();
    m_bTargetsDirty = true;
}

void GpuGLDevice::BindTargets()
{
    // Points GL's draw framebuffer at the current targets. The window uses framebuffer 0;
    // everything else shares one framebuffer whose attachments are renewed when m_bTargetsDirty
    // says so. Code that changes a target or the draw framebuffer must set that flag, or draws go
    // to the old attachments.
    const GpuGLFunctions& gl = m_spShared->gl;
    SyncDrawShadow();
    const uint32_t uiFramebuffer = TargetIsWindow() ? 0 : m_uiFramebuffer;
    if (m_uiBoundFramebuffer != uiFramebuffer)
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, uiFramebuffer);
    m_uiBoundFramebuffer = uiFramebuffer;
    // The window needs no attachments, but the viewport is applied again because its y depends on
    // the kind of target.
    if (TargetIsWindow())
    {
        if (m_bTargetsDirty)
            ApplyViewport();
        m_bTargetsDirty = false;
        return;
    }
    if (!m_bTargetsDirty)
        return;
    ApplyViewport();
    GLenum aeBuffers[MAX_TARGETS];
    // Every slot is written, empty ones too, since an attachment left from earlier targets would
    // otherwise stay in the framebuffer.
    for (uint32_t i = 0; i < MAX_TARGETS; i++)
    {
        aeBuffers[i] = m_apTargets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (m_apTargets[i])
            AsSurface(m_apTargets[i])->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
        else
            gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
    }
    gl.DrawBuffers(GLsizei(MAX_TARGETS), aeBuffers);
    // Depth and stencil are both detached first. A new depth buffer without stencil would
    // otherwise leave the old stencil image attached beside it.
    gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // A framebuffer of multisampled colour cannot take a depth buffer of one
    // sample: such a target draws without depth.
    GLSurface* pDepth = AsSurface(m_pDepth);
    // The window's depth buffer cannot be attached to this framebuffer, so a renderbuffer of the
    // same size and format takes its place. Its contents are separate from the window's depth.
    if (pDepth && pDepth->IsWindow())
        pDepth = m_apTargets[0] && AsSurface(m_apTargets[0])->Desc().MultiSampleType == GpuMultisample::NONE
                     ? AsSurface(WindowDepthStandIn(m_pDepth))
                     : nullptr;
    if (pDepth)
        pDepth->Attach(GL_DRAW_FRAMEBUFFER, pDepth->ColorOrDepthAttachment());
    m_bTargetsDirty = false;
}

GpuSurface* GpuGLDevice::WindowDepthStandIn(GpuSurface* pWindowDepth)
{
    const GpuSurfaceDesc& kWanted = AsSurface(pWindowDepth)->Desc();
    if (m_pWindowDepthStandIn)
    {
        const GpuSurfaceDesc& kHave = AsSurface(m_pWindowDepthStandIn)->Desc();
        if (kHave.Width == kWanted.Width && kHave.Height == kWanted.Height && kHave.Format == kWanted.Format)
            return m_pWindowDepthStandIn;
        GpuRebind<GpuSurface>(m_pWindowDepthStandIn, nullptr);
    }
    GpuSurface* pMade = nullptr;
    if (GpuFailed(CreateDepthStencilSurface(kWanted.Width, kWanted.Height, kWanted.Format, GpuMultisample::NONE, 0,
                                            false, &pMade)))
        return nullptr;
    m_pWindowDepthStandIn = pMade;
    return m_pWindowDepthStandIn;
}

void GpuGLDevice::ApplyWriteMasks()
{
    const GpuGLFunctions& gl = m_spShared->gl;
    // Bits 1, 2, 4 and 8 allow red, green, blue and alpha, so 7 writes colour and leaves alpha
    // alone. A state that was never set allows all four.
    const uint32_t uiColor = m_auiRenderStates[GpuRS::COLORWRITEENABLE];
    if (uiColor == 0x7FFFFFFF)
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    else
        gl.ColorMask(uiColor & 1 ? GL_TRUE : GL_FALSE, uiColor & 2 ? GL_TRUE : GL_FALSE,
                     uiColor & 4 ? GL_TRUE : GL_FALSE, uiColor & 8 ? GL_TRUE : GL_FALSE);
    // Depth writes are off for the value 0 alone, so the never-set mark counts as on.
    gl.DepthMask(m_auiRenderStates[GpuRS::ZWRITEENABLE] == 0 ? GL_FALSE : GL_TRUE);
    const uint32_t uiStencil = m_auiRenderStates[GpuRS::STENCILWRITEMASK];
    gl.StencilMask(uiStencil == 0x7FFFFFFF ? 0xFFFFFFFFu : uiStencil);
}

void GpuGLDevice::Finish()
{
    m_spShared->gl.Finish();
}

GpuResult GpuGLDevice::Reset(GpuPresentParams* pParams)
{
    m_spShared->uiEpoch++;
    if (!pParams)
        return GpuErr::INVALIDCALL;
    if (m_hrLevel == GpuErr::DEVICELOST)
        return GpuErr::DEVICELOST;
    if (m_bInScene)
        return GpuErr::INVALIDCALL;
    // Works on a copy, so the caller's parameters change only when the reset succeeds, and then
    // show the sizes really used.
    GpuPresentParams kParams = *pParams;
    if (!m_bOwnWindow)
        ApplyWindowMode(static_cast<SDL_Window*>(m_pWindow), kParams);
    // The window mode was applied just above, so this size is the one after any switch to or from
    // full screen. A size of 0 takes the window's size too.
    if (!m_bOwnWindow || kParams.BackBufferWidth == 0 || kParams.BackBufferHeight == 0)
    {
        int iWidth = 0, iHeight = 0;
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_pWindow), &iWidth, &iHeight);
        kParams.BackBufferWidth = uint32_t(iWidth);
        kParams.BackBufferHeight = uint32_t(iHeight);
    }
    if (kParams.BackBufferCount == 0)
        kParams.BackBufferCount = 1;
    if (m_bOwnWindow)
        SDL_SetWindowSize(static_cast<SDL_Window*>(m_pWindow), int(kParams.BackBufferWidth),
                          int(kParams.BackBufferHeight));
    // Measured again because the window may have been resized; flipped coordinates would be off by
    // the difference if the old height were kept.
    int iWindowWidth = 0, iWindowHeight = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_pWindow), &iWindowWidth, &iWindowHeight);
    m_spShared->iWindowHeight = iWindowHeight;
    // The old surfaces go before the parameters are replaced and new ones are made from them.
    // After a failure the device stays in this released state and m_hrLevel is left unchanged.
    ReleaseDefaultSurfaces();
    m_kParams = kParams;
    if (!CreateDefaultSurfaces())
        return GpuErr::INVALIDCALL;
    SDL_GL_SetSwapInterval(kParams.PresentationInterval == GpuPresentInterval::IMMEDIATE ? 0 : 1);
    *pParams = kParams;
    m_hrLevel = GpuErr::OK;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::GetDeviceCaps(GpuCaps* pCaps)
{
    if (!pCaps)
        return GpuErr::INVALIDCALL;
    *pCaps = m_kCaps;
    return GpuErr::OK;
}

uint32_t GpuGLDevice::GetAvailableTextureMem()
{
    // A fixed figure of 512 MiB, which does not shrink as textures are created.
    return 512u << 20;
}

GpuResult GpuGLDevice::SetSoftwareVertexProcessing(bool bSoftware)
{
    m_bSoftwareVertexProcessing = bSoftware;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::BeginScene()
{
    GpuGLRunPending(*m_spShared);
    if (m_bInScene)
        return GpuErr::INVALIDCALL;
    m_bInScene = true;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::EndScene()
{
    if (!m_bInScene)
        return GpuErr::INVALIDCALL;
    m_bInScene = false;
    return GpuErr::OK;
}

// The rectangles and the window argument are ignored: the whole frame goes to the device's own
// window.
GpuResult GpuGLDevice::Present(const GpuRect*, const GpuRect*, void*)
{
    if (m_hrLevel != GpuErr::OK)
        return GpuErr::DEVICELOST;
    if (!m_pBackBuffer)
        return GpuErr::INVALIDCALL;
    // With multisampling the drawn image sits in a renderbuffer, and StretchRect resolves it onto
    // the window before the swap.
    if (m_pWindowColor)
        StretchRect(m_pBackBuffer, nullptr, m_pWindowColor, nullptr, GpuTexFilter::POINT);
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_pWindow));
    return GpuErr::OK;
}

GpuResult GpuGLDevice::Clear(uint32_t uiRectCount, const GpuRect* pRects, uint32_t uiFlags, uint32_t uiColor, float fZ,
                             uint32_t uiStencil)
{
    GpuGLRunPending(*m_spShared);
    // The scissor and write masks change here; bindings are kept track of by BindTargets.
    m_bRenderStatesValid = false;
    if (uiRectCount && !pRects)
        return GpuErr::INVALIDCALL;
    GLSurface* pTarget = AsSurface(m_apTargets[0]);
    GLSurface* pDepth = AsSurface(m_pDepth);
    if (!pTarget)
        return GpuErr::INVALIDCALL;
    if ((uiFlags & (GpuClear::ZBUFFER | GpuClear::STENCIL)) && !pDepth)
        return GpuErr::INVALIDCALL;
    if ((uiFlags & GpuClear::STENCIL) && !pDepth->HasStencil())
        return GpuErr::INVALIDCALL;
    const GpuGLFunctions& gl = m_spShared->gl;
    // GL clears the framebuffer that is bound, so the targets have to be in place first.
    BindTargets();
    GLbitfield uiMask = 0;
    if (uiFlags & GpuClear::TARGET)
        uiMask |= GL_COLOR_BUFFER_BIT;
    if (uiFlags & GpuClear::ZBUFFER)
        uiMask |= GL_DEPTH_BUFFER_BIT;
    if (uiFlags & GpuClear::STENCIL)
        uiMask |= GL_STENCIL_BUFFER_BIT;
    // Only clears set the clear values.
    if (!m_bClearValuesSet || uiColor != m_uiClearColor)
        gl.ClearColor(float((uiColor >> 16) & 0xFF) / 255.0f, float((uiColor >> 8) & 0xFF) / 255.0f,
                      float(uiColor & 0xFF) / 255.0f, float(uiColor >> 24) / 255.0f);
    if (!m_bClearValuesSet || fZ != m_fClearDepth)
        gl.ClearDepth(fZ);
    if (!m_bClearValuesSet || uiStencil != m_uiClearStencil)
        gl.ClearStencil(GLint(uiStencil));
    // The values GL now holds are remembered, so repeated clears with the same colour, depth and
    // stencil skip those calls. The colour is packed as ARGB: 0x80FF0000 is full red with an alpha
    // of 128/255.
    m_bClearValuesSet = true;
    m_uiClearColor = uiColor;
    m_fClearDepth = fZ;
    m_uiClearStencil = uiStencil;
    // GL clears obey the write masks, so all of them are opened here. The masks of the render
    // states are put back by ApplyWriteMasks at the end.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.StencilMask(0xFFFFFFFFu);
    // A clear covers the viewport, cut down to each rectangle.
    const GpuRect kViewport{int32_t(m_kViewport.X), int32_t(m_kViewport.Y),
                            int32_t(m_kViewport.X + m_kViewport.Width), int32_t(m_kViewport.Y + m_kViewport.Height)};
    // Without rectangles the loop runs once over the viewport.
    const uint32_t uiCount = uiRectCount ? uiRectCount : 1;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        GpuRect kRect = kViewport;
        if (uiRectCount)
        {
            kRect.left = std::max(kRect.left, pRects[i].left);
            kRect.top = std::max(kRect.top, pRects[i].top);
            kRect.right = std::min(kRect.right, pRects[i].right);
            kRect.bottom = std::min(kRect.bottom, pRects[i].bottom);
        }
        // Parts outside the target are cut off, and a rectangle with nothing left is skipped
        // without an error.
        GpuRect kClipped;
        if (!ClipRect(&kRect, pTarget->Desc(), kClipped))
            continue;
        // A clear of the whole target goes without the scissor, so that the
        // driver can take its fast path.
        const bool bWhole = kClipped.left == 0 && kClipped.top == 0 &&
                            uint32_t(kClipped.right) == pTarget->Desc().Width &&
                            uint32_t(kClipped.bottom) == pTarget->Desc().Height;
        if (bWhole)
            gl.Disable(GL_SCISSOR_TEST);
        else
            gl.Scissor(kClipped.left, TargetY(kClipped.top, kClipped.bottom - kClipped.top),
                       kClipped.right - kClipped.left, kClipped.bottom - kClipped.top);
        gl.Clear(uiMask);
        if (bWhole)
            gl.Enable(GL_SCISSOR_TEST);
    }
    // Every path that opened the masks has to end here, or later draws would write channels that
    // the render states forbid.
    ApplyWriteMasks();
    return GpuErr::OK;
}

GpuResult GpuGLDevice::GetBackBuffer(uint32_t uiSwapChain, uint32_t uiIndex, GpuSurface** ppSurface)
{
    return GiveBackBuffer(uiSwapChain, uiIndex, ppSurface);
}

GpuResult GpuGLDevice::GetRenderTarget(uint32_t uiIndex, GpuSurface** ppSurface)
{
    if (!ppSurface || uiIndex >= MAX_TARGETS)
        return GpuErr::INVALIDCALL;
    return GiveBound(m_apTargets[uiIndex], ppSurface);
}

GpuResult GpuGLDevice::SetRenderTarget(uint32_t uiIndex, GpuSurface* pSurface)
{
    if (uiIndex >= MAX_TARGETS || (uiIndex == 0 && !pSurface))
        return GpuErr::INVALIDCALL;
    // The window's buffer cannot share a framebuffer with textures.
    const bool bWindow = pSurface && AsSurface(pSurface)->IsWindow();
    // The window must be the sole target: it is refused in slots 1 to 3, other slots are refused
    // while it sits in slot 0, and it is refused for slot 0 while another slot is in use.
    if (pSurface && ((uiIndex > 0 && (bWindow || TargetIsWindow())) ||
                     (uiIndex == 0 && bWindow && (m_apTargets[1] || m_apTargets[2] || m_apTargets[3]))))
        return GpuErr::INVALIDCALL;
    if (pSurface && (AsSurface(pSurface)->IsDepth() || AsSurface(pSurface)->IsSystemMemory() ||
                     !(AsSurface(pSurface)->Desc().Usage & GpuUsage::RENDERTARGET)))
        return GpuErr::INVALIDCALL;
    // The new target is bound before SetViewport is called, because the viewport's y is turned
    // over or not depending on what slot 0 holds.
    GpuRebind(m_apTargets[uiIndex], pSurface);
    m_bTargetsDirty = true;
    if (uiIndex == 0)
    {
        // As on the original interface: target 0 resets the viewport to its size.
        const GpuSurfaceDesc& kDesc = AsSurface(pSurface)->Desc();
        GpuViewport kViewport;
        kViewport.Width = kDesc.Width;
        kViewport.Height = kDesc.Height;
        SetViewport(&kViewport);
    }
    return GpuErr::OK;
}

GpuResult GpuGLDevice::GetDepthStencilSurface(GpuSurface** ppSurface)
{
    return ppSurface ? GiveBound(m_pDepth, ppSurface) : GpuErr::INVALIDCALL;
}

GpuResult GpuGLDevice::SetDepthStencilSurface(GpuSurface* pSurface)
{
    if (pSurface && !AsSurface(pSurface)->IsDepth())
        return GpuErr::INVALIDCALL;
    // Null is allowed and unbinds depth. The attachment itself changes at the next BindTargets.
    GpuRebind(m_pDepth, pSurface);
    m_bTargetsDirty = true;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::StretchRect(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                                   const GpuRect* pDestRect, uint32_t uiFilter)
{
    GpuGLRunPending(*m_spShared);
    // Framebuffer bindings change below outside BindTargets, so the draw path is told to distrust
    // what it remembers.
    m_spShared->uiEpoch++;
    GLSurface* pFrom = AsSurface(pSource);
    GLSurface* pTo = AsSurface(pDest);
    // Both surfaces must live in GL and be of the same kind, since a blit cannot turn depth into
    // colour or back.
    if (!pFrom || !pTo || pFrom->IsSystemMemory() || pTo->IsSystemMemory() || pFrom->IsDepth() != pTo->IsDepth())
        return GpuErr::INVALIDCALL;
    GpuRect kFrom, kTo;
    if (!ClipRect(pSourceRect, pFrom->Desc(), kFrom) || !ClipRect(pDestRect, pTo->Desc(), kTo))
        return GpuErr::INVALIDCALL;
    const GpuGLFunctions& gl = m_spShared->gl;
    const GLint iWindow = m_spShared->iWindowHeight;
    // Rows of the window run bottom up: its edges are turned over.
    const GLint iFromTop = pFrom->IsWindow() ? iWindow - kFrom.top : kFrom.top;
    const GLint iFromBottom = pFrom->IsWindow() ? iWindow - kFrom.bottom : kFrom.bottom;
    // Reversed edges make GL turn the image over. In a window 600 high, rows 0 to 100 become the
    // edges 600 and 500, while a texture keeps 0 and 100, so a copy between the two comes out
    // upright.
    const GLint iToTop = pTo->IsWindow() ? iWindow - kTo.top : kTo.top;
    const GLint iToBottom = pTo->IsWindow() ? iWindow - kTo.bottom : kTo.bottom;
    // Source and destination use two separate framebuffers, so both images can stay attached
    // during the blit.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, pFrom->IsWindow() ? 0 : m_spShared->uiReadFramebuffer);
    pFrom->Attach(GL_READ_FRAMEBUFFER, pFrom->ColorOrDepthAttachment());
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, pTo->IsWindow() ? 0 : m_spShared->uiCopyFramebuffer);
    pTo->Attach(GL_DRAW_FRAMEBUFFER, pTo->ColorOrDepthAttachment());
    if (!pFrom->IsDepth())
    {
        gl.ReadBuffer(pFrom->IsWindow() ? GL_BACK : GL_COLOR_ATTACHMENT0);
        const GLenum eDraw = pTo->IsWindow() ? GL_BACK : GL_COLOR_ATTACHMENT0;
        gl.DrawBuffers(1, &eDraw);
    }
    gl.Disable(GL_SCISSOR_TEST);
    // For depth surfaces the mask names depth alone; stencil values are not copied.
    const GLbitfield uiMask = pFrom->IsDepth() ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    // GL accepts only nearest filtering for depth, so a request for linear is dropped there.
    const GLenum eFilter = uiFilter == GpuTexFilter::LINEAR && !pFrom->IsDepth() ? GL_LINEAR : GL_NEAREST;
    const bool bSameSize = kFrom.right - kFrom.left == kTo.right - kTo.left &&
                           kFrom.bottom - kFrom.top == kTo.bottom - kTo.top;
    if (pFrom->Desc().MultiSampleType != GpuMultisample::NONE &&
        (!bSameSize || pTo->IsWindow() || pFrom->Format().eInternal != pTo->Format().eInternal))
    {
        // GL resolves samples only between equal rectangles of one format and
        // orientation: resolve into a single-sampled copy first, then stretch that.
        const GLint iWidth = kFrom.right - kFrom.left, iHeight = kFrom.bottom - kFrom.top;
        // The copy has the size of the source rectangle, so the resolve runs between equal
        // rectangles, with the result placed at (0, 0).
        GLName kResolved(m_spShared, true);
        gl.BindRenderbuffer(GL_RENDERBUFFER, kResolved.Get());
        gl.RenderbufferStorage(GL_RENDERBUFFER, pFrom->Format().eInternal, iWidth, iHeight);
        GLuint uiResolve = 0;
        gl.GenFramebuffers(1, &uiResolve);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, uiResolve);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, pFrom->ColorOrDepthAttachment(), GL_RENDERBUFFER,
                                   kResolved.Get());
        // The source edges need no turning over here, because a multisampled surface is a
        // renderbuffer and not the window.
        gl.BlitFramebuffer(kFrom.left, kFrom.top, kFrom.right, kFrom.bottom, 0, 0, iWidth, iHeight, uiMask,
                           GL_NEAREST);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, uiResolve);
        if (!pFrom->IsDepth())
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        // The destination was attached to the copy framebuffer earlier and is still there, so
        // binding it again is enough.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, pTo->IsWindow() ? 0 : m_spShared->uiCopyFramebuffer);
        gl.BlitFramebuffer(0, 0, iWidth, iHeight, kTo.left, iToTop, kTo.right, iToBottom, uiMask, eFilter);
        gl.DeleteFramebuffers(1, &uiResolve);
    }
    else
        gl.BlitFramebuffer(kFrom.left, iFromTop, kFrom.right, iFromBottom, kTo.left, iToTop, kTo.right, iToBottom,
                           uiMask, eFilter);
    gl.Enable(GL_SCISSOR_TEST);
    // The draw framebuffer is no longer the one set for the targets, so the next BindTargets goes
    // through its full setup.
    m_bTargetsDirty = true;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetViewport(const GpuViewport* pViewport)
{
    if (!pViewport)
        return GpuErr::INVALIDCALL;
    m_kViewport = *pViewport;
    // Sent to GL at once and not at the next draw; ApplyViewport drops the call when nothing
    // changed.
    ApplyViewport();
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetTransform(uint32_t uiState, const GpuMatrix* pMatrix)
{
    if (!pMatrix)
        return GpuErr::INVALIDCALL;
    // Set bits: 0 view, 1 projection, 2-5 the world matrices, 6-13 the texture transforms.
    if (uiState == GpuTS::VIEW || uiState == GpuTS::PROJECTION)
    {
        // VIEW and PROJECTION are taken to be neighbouring numbers, so the difference serves as
        // both index and bit.
        m_akTransforms[uiState - GpuTS::VIEW] = *pMatrix;
        m_uiTransformsSet |= 1u << (uiState - GpuTS::VIEW);
    }
    else if (uiState >= GpuTS::WORLD && uiState < GpuTS::WORLD + 4)
    {
        m_akWorld[uiState - GpuTS::WORLD] = *pMatrix;
        // The first world matrix is also kept beside view and projection, so both copies must be
        // written together.
        if (uiState == GpuTS::WORLD)
            m_akTransforms[2] = *pMatrix;
        m_uiTransformsSet |= 1u << (2 + uiState - GpuTS::WORLD);
    }
    else if (uiState >= GpuTS::TEXTURE0 && uiState < GpuTS::TEXTURE0 + 8)
    {
        m_akTextureTransforms[uiState - GpuTS::TEXTURE0] = *pMatrix;
        // The texture transform of stage 3 sets bit 9. Transform states outside the three groups
        // are accepted and ignored.
        m_uiTransformsSet |= 1u << (6 + uiState - GpuTS::TEXTURE0);
    }
    return GpuErr::OK;
}

namespace
{
// A texture or cube texture with every level allocated.
template <class Texture, class Interface>
GpuResult MakeTexture(const SharedPtr& spShared, bool bCube, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels,
                      uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool, Interface** ppTexture)
{
    if (!ppTexture || uiWidth == 0 || uiHeight == 0)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    // This check comes before GpuGLFindFormat is dereferenced below, so a format that cannot be
    // used ends here.
    if (!GpuGLFormatUsable(uiFormat, uiUsage, bCube ? GpuRType::CUBETEXTURE : GpuRType::TEXTURE, spShared->bS3TC))
        return GpuErr::INVALIDCALL;
    // Textures that are drawn to must live in the default pool.
    if ((uiUsage & (GpuUsage::RENDERTARGET | GpuUsage::DEPTHSTENCIL)) && uiPool != GpuPool::DEFAULT)
        return GpuErr::INVALIDCALL;
    Texture* pTexture = new Texture;
    if (!BuildChain(pTexture->m_kChain, spShared, bCube, uiWidth, uiHeight, uiLevels, uiUsage,
                    *GpuGLFindFormat(uiFormat), uiPool))
    {
        // The new texture carries one reference, which passes to the caller on success and is
        // dropped here on failure, taking the surfaces and the GL name with it.
        pTexture->Release();
        return GpuErr::OUTOFVIDEOMEMORY;
    }
    *ppTexture = pTexture;
    return GpuErr::OK;
}
}

GpuResult GpuGLDevice::CreateTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels, uint32_t uiUsage,
                                     uint32_t uiFormat, uint32_t uiPool, GpuTexture** ppTexture)
{
    return MakeTexture<GLTexture>(m_spShared, false, uiWidth, uiHeight, uiLevels, uiUsage, uiFormat, uiPool,
                                  ppTexture);
}

GpuResult GpuGLDevice::CreateCubeTexture(uint32_t uiEdge, uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat,
                                         uint32_t uiPool, GpuCubeTexture** ppTexture)
{
    return MakeTexture<GLCubeTexture>(m_spShared, true, uiEdge, uiEdge, uiLevels, uiUsage, uiFormat, uiPool,
                                      ppTexture);
}

GpuResult GpuGLDevice::CreateVolumeTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, uint32_t uiLevels,
                                           uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool,
                                           GpuVolumeTexture** ppTexture)
{
    if (!ppTexture || uiWidth == 0 || uiHeight == 0 || uiDepth == 0)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    if (!GpuGLFormatUsable(uiFormat, uiUsage, GpuRType::VOLUMETEXTURE, m_spShared->bS3TC) ||
        (uiUsage & (GpuUsage::RENDERTARGET | GpuUsage::DEPTHSTENCIL)))
        return GpuErr::INVALIDCALL;
    const uint32_t uiFull = GpuFullMipChain(uiWidth, uiHeight, uiDepth);
    const GpuVolumeDesc kTop{uiFormat, GpuRType::VOLUME, uiUsage, uiPool, uiWidth, uiHeight, uiDepth};
    // A level count of 0 or one above the full chain means the full chain: 16 x 16 x 4 has 5
    // levels, so 0 and 9 both give 5.
    GLVolumeTexture* pTexture = new GLVolumeTexture(m_spShared, *GpuGLFindFormat(uiFormat), kTop,
                                                    uiLevels == 0 || uiLevels > uiFull ? uiFull : uiLevels);
    if (!pTexture->Allocate())
    {
        pTexture->Release();
        return GpuErr::OUTOFVIDEOMEMORY;
    }
    *ppTexture = pTexture;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::CreateVertexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFVF, uint32_t uiPool,
                                          GpuBuffer** ppBuffer)
{
    if (!ppBuffer || uiLength == 0)
        return GpuErr::INVALIDCALL;
    const GpuBufferDesc kDesc{GpuFmt::VERTEXDATA, GpuRType::VERTEXBUFFER, uiUsage, uiPool, uiLength, uiFVF};
    *ppBuffer = new GLBuffer(m_spShared, kDesc);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::CreateIndexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool,
                                         GpuBuffer** ppBuffer)
{
    // Index buffers come in 16 and 32 bits, and other formats are refused before an object is
    // made.
    if (!ppBuffer || uiLength == 0 || (uiFormat != GpuFmt::INDEX16 && uiFormat != GpuFmt::INDEX32))
        return GpuErr::INVALIDCALL;
    const GpuBufferDesc kDesc{uiFormat, GpuRType::INDEXBUFFER, uiUsage, uiPool, uiLength, 0};
    *ppBuffer = new GLBuffer(m_spShared, kDesc);
    return GpuErr::OK;
}

namespace
{
// A multisampled colour or depth surface: a renderbuffer with the samples of
// the type and quality, which StretchRect, Present and read-back resolve.
GpuResult MakeMultisampled(const SharedPtr& spShared, uint32_t uiWidth, uint32_t uiHeight, const GpuGLFormat& kFormat,
                           uint32_t uiUsage, uint32_t uiMultisample, uint32_t uiQuality, GpuSurface** ppSurface)
{
    const GpuGLFunctions& gl = spShared->gl;
    // The type and quality are matched against the sample counts GL offers for the format; a
    // result of 0 or less means that no count fits.
    const int32_t iSamples = GpuGLSamplesFor(GpuGLSampleCounts(gl, kFormat), uiMultisample, uiQuality);
    if (iSamples <= 0)
        return GpuErr::INVALIDCALL;
    NamePtr spName = std::make_shared<GLName>(spShared, true);
    gl.BindRenderbuffer(GL_RENDERBUFFER, spName->Get());
    gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(iSamples), kFormat.eInternal, GLsizei(uiWidth),
                                      GLsizei(uiHeight));
    // The storage is tested before the surface is made, so a failure leaves *ppSurface as the
    // caller set it. The callers here set it to null beforehand.
    if (gl.GetError() != GL_NO_ERROR)
        return GpuErr::OUTOFVIDEOMEMORY;
    const GpuSurfaceDesc kDesc{kFormat.uiFormat, GpuRType::SURFACE, uiUsage, GpuPool::DEFAULT, uiMultisample,
                               uiQuality, uiWidth, uiHeight};
    *ppSurface = new GLSurface(spShared, kDesc, kFormat, spName, GL_RENDERBUFFER, 0);
    return GpuErr::OK;
}
} // namespace

GpuResult GpuGLDevice::CreateRenderTarget(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                          uint32_t uiMultisample, uint32_t uiQuality, bool, GpuSurface** ppSurface)
{
    if (!ppSurface || uiWidth == 0 || uiHeight == 0)
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    if (!GpuGLFormatUsable(uiFormat, GpuUsage::RENDERTARGET, GpuRType::SURFACE, false))
        return GpuErr::INVALIDCALL;
    const GpuGLFormat& kFormat = *GpuGLFindFormat(uiFormat);
    if (uiMultisample != GpuMultisample::NONE)
        return MakeMultisampled(m_spShared, uiWidth, uiHeight, kFormat, GpuUsage::RENDERTARGET, uiMultisample,
                                uiQuality, ppSurface);
    const GpuGLFunctions& gl = m_spShared->gl;
    // A single-sampled target is a texture and not a renderbuffer, so it can be locked and updated
    // like a texture level.
    NamePtr spName = std::make_shared<GLName>(m_spShared, false);
    m_spShared->uiEpoch++;
    gl.BindTexture(GL_TEXTURE_2D, spName->Get());
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(kFormat.eInternal), GLsizei(uiWidth), GLsizei(uiHeight), 0,
                  kFormat.eFormat, kFormat.eType, nullptr);
    if (gl.GetError() != GL_NO_ERROR)
        return GpuErr::OUTOFVIDEOMEMORY;
    const GpuSurfaceDesc kDesc{uiFormat, GpuRType::SURFACE, GpuUsage::RENDERTARGET, GpuPool::DEFAULT,
                               GpuMultisample::NONE, 0, uiWidth, uiHeight};
    *ppSurface = new GLSurface(m_spShared, kDesc, kFormat, spName, GL_TEXTURE_2D, 0);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::CreateDepthStencilSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                 uint32_t uiMultisample, uint32_t uiQuality, bool,
                                                 GpuSurface** ppSurface)
{
    if (!ppSurface || uiWidth == 0 || uiHeight == 0)
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    const GpuGLFormat* pFormat = GpuGLFindFormat(uiFormat);
    if (!pFormat || !(pFormat->uiFlags & GpuGLFormat::DEPTHSTENCIL))
        return GpuErr::INVALIDCALL;
    if (uiMultisample != GpuMultisample::NONE)
        return MakeMultisampled(m_spShared, uiWidth, uiHeight, *pFormat, GpuUsage::DEPTHSTENCIL, uiMultisample,
                                uiQuality, ppSurface);
    const GpuGLFunctions& gl = m_spShared->gl;
    // Depth made here is a renderbuffer: it can be drawn to and blitted, but LockRect refuses it.
    NamePtr spName = std::make_shared<GLName>(m_spShared, true);
    gl.BindRenderbuffer(GL_RENDERBUFFER, spName->Get());
    gl.RenderbufferStorage(GL_RENDERBUFFER, pFormat->eInternal, GLsizei(uiWidth), GLsizei(uiHeight));
    if (gl.GetError() != GL_NO_ERROR)
        return GpuErr::OUTOFVIDEOMEMORY;
    const GpuSurfaceDesc kDesc{uiFormat, GpuRType::SURFACE, GpuUsage::DEPTHSTENCIL, GpuPool::DEFAULT,
                               GpuMultisample::NONE, 0, uiWidth, uiHeight};
    *ppSurface = new GLSurface(m_spShared, kDesc, *pFormat, spName, GL_RENDERBUFFER, 0);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::CreateVertexDeclaration(const GpuVertexElement* pElements, GpuVertexDeclaration** ppDecl)
{
    if (!pElements || !ppDecl)
        return GpuErr::INVALIDCALL;
    GLDeclaration* pDecl = new GLDeclaration;
    // The list ends with the end marker; 64 elements is more than any stream layout needs.
    for (uint32_t i = 0;; i++)
    {
        // The limit is tested before the element is read, so a list without an end marker is read
        // for 64 entries and no further.
        if (i == 64)
        {
            pDecl->Release();
            return GpuErr::INVALIDCALL;
        }
        // The end marker is stored as well, so GetDeclaration gives back a list that is complete
        // in itself.
        pDecl->m_kElements.push_back(pElements[i]);
        if (pElements[i].Stream == 0xFF)
            break;
    }
    *ppDecl = pDecl;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::CreateVertexShader(const void* pCode, uint32_t uiSize, GpuVertexShader** ppShader)
{
    return CreateGLShader(m_spShared, GL_VERTEX_SHADER, "glvs", pCode, uiSize, ppShader);
}

GpuResult GpuGLDevice::CreatePixelShader(const void* pCode, uint32_t uiSize, GpuPixelShader** ppShader)
{
    return CreateGLShader(m_spShared, GL_FRAGMENT_SHADER, "glps", pCode, uiSize, ppShader);
}

uint32_t GpuGLDevice::GetShaderObject(const GpuResource* pShader)
{
    if (!pShader)
        return 0;
    // The label serves as the type tag for the cast below, so the strings must match those given
    // in CreateVertexShader and CreatePixelShader.
    const char* pcLabel = pShader->GetLabel();
    if (strcmp(pcLabel, "glvs") == 0)
        return static_cast<const GLShader<GpuVertexShader>*>(pShader)->GetName();
    if (strcmp(pcLabel, "glps") == 0)
        return static_cast<const GLShader<GpuPixelShader>*>(pShader)->GetName();
    return 0;
}

GpuResult GpuGLDevice::CreateOffscreenPlainSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                   uint32_t uiPool, GpuSurface** ppSurface)
{
    if (!ppSurface || uiWidth == 0 || uiHeight == 0 || (uiPool != GpuPool::SYSTEMMEM && uiPool != GpuPool::SCRATCH))
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    const GpuGLFormat* pFormat = GpuGLFindFormat(uiFormat);
    if (!pFormat || (pFormat->uiFlags & (GpuGLFormat::DEPTHSTENCIL | GpuGLFormat::DEPTHTEXTURE)))
        return GpuErr::INVALIDCALL;
    // Usage 0 and no GL name: the surface is made of plain bytes, which UpdateSurface can send to
    // a texture.
    const GpuSurfaceDesc kDesc{uiFormat, GpuRType::SURFACE, 0, uiPool, GpuMultisample::NONE, 0, uiWidth, uiHeight};
    *ppSurface = new GLSurface(m_spShared, kDesc, *pFormat, nullptr, 0, 0);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::UpdateSurface(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                                     const int32_t* piDestPoint)
{
    GpuGLRunPending(*m_spShared);
    GLSurface* pFrom = AsSurface(pSource);
    GLSurface* pTo = AsSurface(pDest);
    // Bytes go from system memory to a texture level or the window in the same format. Nothing is
    // converted, and block-compressed formats are refused because the offsets below count single
    // pixels.
    if (!pFrom || !pTo || !pFrom->IsSystemMemory() || pTo->IsSystemMemory() || pTo->IsRenderbuffer() ||
        pFrom->Desc().Format != pTo->Desc().Format || pFrom->Format().uiBytesPerPixel == 0)
        return GpuErr::INVALIDCALL;
    GpuRect kFrom;
    if (!ClipRect(pSourceRect, pFrom->Desc(), kFrom))
        return GpuErr::INVALIDCALL;
    // ClipRect would shrink a rectangle that sticks out; comparing it with the original turns that
    // into a refusal.
    if (pSourceRect && (kFrom.left != pSourceRect->left || kFrom.top != pSourceRect->top ||
                        kFrom.right != pSourceRect->right || kFrom.bottom != pSourceRect->bottom))
        return GpuErr::INVALIDCALL;
    const int32_t iX = piDestPoint ? piDestPoint[0] : 0;
    const int32_t iY = piDestPoint ? piDestPoint[1] : 0;
    const int32_t iWidth = kFrom.right - kFrom.left, iHeight = kFrom.bottom - kFrom.top;
    if (iX < 0 || iY < 0 || uint32_t(iX + iWidth) > pTo->Desc().Width || uint32_t(iY + iHeight) > pTo->Desc().Height)
        return GpuErr::INVALIDCALL;
    // The first byte of the rectangle: with top 2, left 8, a pitch of 256 and 4 bytes per pixel it
    // is 2 * 256 + 32 = 544. The full source pitch goes along so that each row steps over the rest
    // of the wider image.
    const uint8_t* pBits = pFrom->SystemBits() + size_t(kFrom.top) * pFrom->Pitch() +
                           size_t(kFrom.left) * pFrom->Format().uiBytesPerPixel;
    pTo->Upload(uint32_t(iX), uint32_t(iY), uint32_t(iWidth), uint32_t(iHeight), pBits, pFrom->Pitch());
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetRenderState(uint32_t uiState, uint32_t uiValue)
{
    if (uiState >= GpuRS::COUNT)
        return GpuErr::INVALIDCALL;
    // The version rises on a real change alone, so setting the same value again does not make the
    // states look new. The value is stored here and nothing is sent to GL.
    if (m_auiRenderStates[uiState] != uiValue)
        m_uiRenderStateVersion++;
    m_auiRenderStates[uiState] = uiValue;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetTextureStageState(uint32_t uiStage, uint32_t uiState, uint32_t uiValue)
{
    if (uiStage >= MAX_STAGES || uiState >= GpuTSS::COUNT)
        return GpuErr::INVALIDCALL;
    m_aauiStageStates[uiStage][uiState] = uiValue;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetSamplerState(uint32_t uiSampler, uint32_t uiState, uint32_t uiValue)
{
    if (uiSampler >= MAX_STAGES || uiState > GpuSamp::DMAPOFFSET)
        return GpuErr::INVALIDCALL;
    // Each sampler has its own dirty bit, set when a value really changes.
    if (m_aauiSamplerStates[uiSampler][uiState] != uiValue)
        m_uiSamplersDirty |= 1u << uiSampler;
    m_aauiSamplerStates[uiSampler][uiState] = uiValue;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
{
    return BindTexture(uiStage, pTexture);
}

GpuResult GpuGLDevice::SetMaterial(const GpuMaterial* pMaterial)
{
    if (!pMaterial)
        return GpuErr::INVALIDCALL;
    m_kMaterial = *pMaterial;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetLight(uint32_t uiIndex, const GpuLight* pLight)
{
    if (!pLight)
        return GpuErr::INVALIDCALL;
    // Setting a known light replaces its values and keeps its enabled flag. A new light starts
    // disabled.
    for (LightSlot& kSlot : m_kLights)
        if (kSlot.uiIndex == uiIndex)
        {
            kSlot.kLight = *pLight;
            return GpuErr::OK;
        }
    m_kLights.push_back(LightSlot{uiIndex, false, *pLight});
    // The list stays sorted by index, whatever order the lights were set in.
    std::sort(m_kLights.begin(), m_kLights.end(),
              [](const LightSlot& a, const LightSlot& b) { return a.uiIndex < b.uiIndex; });
    return GpuErr::OK;
}

GpuResult GpuGLDevice::LightEnable(uint32_t uiIndex, bool bEnable)
{
    for (LightSlot& kSlot : m_kLights)
        if (kSlot.uiIndex == uiIndex)
        {
            kSlot.bEnabled = bEnable;
            return GpuErr::OK;
        }
    // A light enabled before it was set is white and shines along +z.
    GpuLight kDefault;
    kDefault.Type = GpuLightType::DIRECTIONAL;
    kDefault.Diffuse = GpuColorValue{1.0f, 1.0f, 1.0f, 0.0f};
    kDefault.Direction = GpuVector3{0.0f, 0.0f, 1.0f};
    SetLight(uiIndex, &kDefault);
    // The light is in the list now, so this second call finds it and goes no deeper.
    return LightEnable(uiIndex, bEnable);
}

GpuResult GpuGLDevice::SetFVF(uint32_t uiFVF)
{
    m_uiFVF = uiFVF;
    // A vertex format code and a declaration exclude each other: setting the code drops the
    // declaration.
    GpuRebind<GpuVertexDeclaration>(m_pDecl, nullptr);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetVertexDeclaration(GpuVertexDeclaration* pDecl)
{
    GpuRebind(m_pDecl, pDecl);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetVertexShader(GpuVertexShader* pShader)
{
    GpuRebind(m_pVertexShader, pShader);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetPixelShader(GpuPixelShader* pShader)
{
    GpuRebind(m_pPixelShader, pShader);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count)
{
    // The count is compared with the room left after the start, so a huge count cannot wrap past
    // the check. A start equal to the array's size passes with a count of 0.
    if (!pData || uiStart > SHADER_CONSTANTS || uiVector4Count > SHADER_CONSTANTS - uiStart)
        return GpuErr::INVALIDCALL;
    memcpy(m_afVertexConstants[uiStart], pData, size_t(uiVector4Count) * 4 * sizeof(float));
    // Slot 0 counts changes for the vertex stage and slot 1 for the pixel stage. The float,
    // integer and boolean setters of a stage share its counter.
    m_auiConstantVersions[0]++;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count)
{
    if (!pData || uiStart > SHADER_CONSTANTS || uiVector4Count > SHADER_CONSTANTS - uiStart)
        return GpuErr::INVALIDCALL;
    memcpy(m_afPixelConstants[uiStart], pData, size_t(uiVector4Count) * 4 * sizeof(float));
    m_auiConstantVersions[1]++;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetStreamSource(uint32_t uiStream, GpuBuffer* pBuffer, uint32_t uiOffset, uint32_t uiStride)
{
    const GpuResult hr = BindStream(uiStream, pBuffer);
    // Offset and stride are stored after BindStream has accepted the stream number, so a refused
    // number does not index the arrays.
    if (hr == GpuErr::OK)
    {
        m_auiStreamOffsets[uiStream] = uiOffset;
        m_auiStreamStrides[uiStream] = uiStride;
    }
    return hr;
}

GpuResult GpuGLDevice::SetIndices(GpuBuffer* pBuffer)
{
    GpuRebind(m_pIndices, pBuffer);
    return GpuErr::OK;
}

namespace
{
template <class T, size_t N>
GpuResult StoreRegisters(T (&aRegisters)[N], uint32_t uiStart, const int32_t* pData, uint32_t uiCount)
{
    // The register width comes from the array's type: four ints for integer constants and one for
    // booleans. One function so serves both, with the bounds counted in registers.
    constexpr size_t uPerRegister = sizeof(aRegisters[0]) / sizeof(int32_t);
    if (!pData || uiStart > N || uiCount > N - uiStart)
        return GpuErr::INVALIDCALL;
    memcpy(&aRegisters[uiStart], pData, size_t(uiCount) * uPerRegister * sizeof(int32_t));
    return GpuErr::OK;
}
} // namespace

GpuResult GpuGLDevice::SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count)
{
    m_auiConstantVersions[0]++;
    return StoreRegisters(m_aaiVertexConstantsI, uiStart, pData, uiVector4Count);
}

GpuResult GpuGLDevice::SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count)
{
    m_auiConstantVersions[1]++;
    return StoreRegisters(m_aaiPixelConstantsI, uiStart, pData, uiVector4Count);
}

GpuResult GpuGLDevice::SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount)
{
    m_auiConstantVersions[0]++;
    return StoreRegisters(m_aiVertexConstantsB, uiStart, pData, uiCount);
}

GpuResult GpuGLDevice::SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount)
{
    m_auiConstantVersions[1]++;
    return StoreRegisters(m_aiPixelConstantsB, uiStart, pData, uiCount);
}

GpuResult GpuGLDevice::SetScissorRect(const GpuRect* pRect)
{
    if (!pRect)
        return GpuErr::INVALIDCALL;
    m_kScissor = *pRect;
    // Until this is set no rectangle has been given, and m_kScissor holds nothing the caller
    // chose.
    m_bScissorSet = true;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::SetClipPlane(uint32_t uiIndex, const float* pfPlane)
{
    if (uiIndex >= CLIP_PLANES || !pfPlane)
        return GpuErr::INVALIDCALL;
    memcpy(m_aafClipPlanes[uiIndex], pfPlane, sizeof(m_aafClipPlanes[uiIndex]));
    // Clip planes share the render states' version, so a new plane counts as a state change.
    m_uiRenderStateVersion++;
    return GpuErr::OK;
}

GpuResult GpuGLDevice::GetClipPlane(uint32_t uiIndex, float* pfPlane)
{
    if (uiIndex >= CLIP_PLANES || !pfPlane)
        return GpuErr::INVALIDCALL;
    memcpy(pfPlane, m_aafClipPlanes[uiIndex], sizeof(m_aafClipPlanes[uiIndex]));
    return GpuErr::OK;
}

const GpuGLProgram* GpuGLDevice::MixedProgram(const GpuGLFixedState& kState)
{
    // Builds a program when the caller has set a shader for one stage only; the fixed function
    // supplies the other half. The vertex shader decides which half is missing, so this is not
    // meant for a pair of shaders.
    const bool bVertexShader = m_pVertexShader != nullptr;
    GpuGLShaderInfo kShader, kHalf;
    const GpuResource* pShader = bVertexShader ? static_cast<GpuResource*>(m_pVertexShader) : m_pPixelShader;
    if (!m_spFixed || !GpuGLShaderInfoOf(pShader, kShader))
        return nullptr;
    // The fixed half is chosen by the state and by the shader it has to fit, and brings its own
    // serial, by which the program is kept.
    kHalf.uiObject = m_spFixed->Half(kState, !bVertexShader, kShader.uiSerial, kShader.uiObject, &kHalf.uiSerial);
    if (kHalf.uiObject == 0)
        return nullptr;
    if (bVertexShader)
        kHalf.uiFixedUnits = GpuGLFixedState::STAGES;
    // The cache takes the vertex half first, so the two halves change places depending on which
    // one is fixed.
    const GpuGLProgram* pProgram = bVertexShader ? m_spPrograms->Get(kShader, kHalf) : m_spPrograms->Get(kHalf, kShader);
    if (!pProgram)
        return nullptr;
    // GL's plain uniform calls write to the program in use, so it is made current before the fixed
    // half's values are uploaded.
    UseProgram(pProgram->uiName);
    m_spFixed->UploadHalf(pProgram->uiSerial, pProgram->uiName, kState);
    return pProgram;
}

size_t GpuGLDevice::GetProgramCount() const
{
    return m_spPrograms ? m_spPrograms->Count() : 0;
}

GpuResult GpuGLDevice::GetRenderState(uint32_t uiState, uint32_t* puiValue)
{
    if (uiState >= GpuRS::COUNT || !puiValue)
        return GpuErr::INVALIDCALL;
    *puiValue = m_auiRenderStates[uiState];
    return GpuErr::OK;
}

GpuResult GpuGLDevice::GetTextureStageState(uint32_t uiStage, uint32_t uiState, uint32_t* puiValue)
{
    if (uiStage >= MAX_STAGES || uiState >= GpuTSS::COUNT || !puiValue)
        return GpuErr::INVALIDCALL;
    *puiValue = m_aauiStageStates[uiStage][uiState];
    return GpuErr::OK;
}

GpuResult GpuGLDevice::GetSamplerState(uint32_t uiSampler, uint32_t uiState, uint32_t* puiValue)
{
    if (uiSampler >= MAX_STAGES || uiState > GpuSamp::DMAPOFFSET || !puiValue)
        return GpuErr::INVALIDCALL;
    *puiValue = m_aauiSamplerStates[uiSampler][uiState];
    return GpuErr::OK;
}

GpuResult GpuGLDevice::ValidateShaders(GpuVertexShader* pVertex, GpuPixelShader* pPixel)
{
    if (!pVertex && !pPixel)
        return GpuErr::OK;
    // A shader of one stage never draws beside the fixed function's other stage here.
    // Off the device's thread nothing can be linked: a pair of this
    // backend's shaders passes and links at its first draw.
    if (!GpuGLOnDeviceThread(*m_spShared))
    {
        auto fnLabelled = [](const GpuResource* pShader, const char* pcLabel) {
            return pShader && strcmp(pShader->GetLabel(), pcLabel) == 0;
        };
        // Labels are all that can be compared without the context, so an OK here means the right
        // kinds of shader and not a successful link.
        return fnLabelled(pVertex, "glvs") && fnLabelled(pPixel, "glps") ? GpuErr::OK : GpuErr::INVALIDCALL;
    }
    GpuGLRunPending(*m_spShared);
    GpuGLShaderInfo kVertex, kPixel;
    if (!GpuGLShaderInfoOf(pVertex, kVertex) || !GpuGLShaderInfoOf(pPixel, kPixel) || !m_spPrograms)
        return GpuErr::INVALIDCALL;
    // Asking the cache does the linking, so the result stands for the real program.
    return m_spPrograms->Get(kVertex, kPixel) ? GpuErr::OK : GpuErr::INVALIDCALL;
}

bool GpuGLShaderInfoOf(const GpuResource* pShader, GpuGLShaderInfo& kInfo)
{
    if (!pShader)
        return false;
    // The label identifies the class before the cast. For a null or foreign shader the function
    // gives false and leaves kInfo untouched.
    const char* pcLabel = pShader->GetLabel();
    if (strcmp(pcLabel, "glvs") == 0)
        kInfo = static_cast<const GLShader<GpuVertexShader>*>(pShader)->Info();
    else if (strcmp(pcLabel, "glps") == 0)
        kInfo = static_cast<const GLShader<GpuPixelShader>*>(pShader)->Info();
    else
        return false;
    return true;
}

GLuint GpuGLBufferName(GpuBuffer* pBuffer)
{
    // Buffers that this backend did not make give 0, as does one whose name has not been made yet
    // off the device's thread.
    if (!pBuffer || strcmp(pBuffer->GetLabel(), "glbuffer") != 0)
        return 0;
    return static_cast<GLBuffer*>(pBuffer)->GetName();
}

bool GpuGLTextureName(GpuBaseTexture* pTexture, GLuint& uiName, GLenum& eTarget)
{
    if (!pTexture)
        return false;
    const char* pcLabel = pTexture->GetLabel();
    GpuSurface* pTop = nullptr;
    if (strcmp(pcLabel, "gltexture") == 0)
    {
        // All surfaces of a chain share one GL name, so the top level of the first face speaks for
        // the whole texture.
        pTop = static_cast<GLTexture*>(pTexture)->m_kChain.At(0, 0);
        eTarget = GL_TEXTURE_2D;
    }
    else if (strcmp(pcLabel, "glcube") == 0)
    {
        pTop = static_cast<GLCubeTexture*>(pTexture)->m_kChain.At(0, 0);
        eTarget = GL_TEXTURE_CUBE_MAP;
    }
    else if (strcmp(pcLabel, "glvolume") == 0)
    {
        // A volume texture has no surface chain and holds its name directly.
        eTarget = GL_TEXTURE_3D;
        uiName = static_cast<GLVolumeTexture*>(pTexture)->Name();
        return uiName != 0;
    }
    if (!pTop)
        return false;
    uiName = AsSurface(pTop)->Name();
    return uiName != 0;
}

const std::vector<GpuVertexElement>* GpuGLDeclarationElements(GpuVertexDeclaration* pDecl)
{
    // The returned list belongs to the declaration and ends with its marker; it lives no longer
    // than the declaration.
    if (!pDecl || strcmp(pDecl->GetLabel(), "gldecl") != 0)
        return nullptr;
    return &static_cast<GLDeclaration*>(pDecl)->m_kElements;
}

bool GpuGLOnDeviceThread(const GpuGLShared& kShared)
{
    // SDL keeps the current context for each thread, so the device's thread is simply the one
    // where this context is current. Without a context the answer is false.
    return kShared.pContext && SDL_GL_GetCurrentContext() == kShared.pContext;
}

void GpuGLRunOrDefer(GpuGLShared& kShared, std::function<void()> fnWork)
{
    if (GpuGLOnDeviceThread(kShared))
    {
        // Older queued work goes first, so work given directly does not overtake it. Called from
        // inside queued work, GpuGLRunPending returns at once and the new work runs in place.
        GpuGLRunPending(kShared);
        fnWork();
        return;
    }
    std::lock_guard<std::mutex> kLock(kShared.kPendingMutex);
    kShared.kPending.push_back(std::move(fnWork));
    // The flag is stored after the push and under the lock, so a thread that sees it set will find
    // the entry.
    kShared.bHasPending.store(true, std::memory_order_release);
}

void GpuGLRunPending(GpuGLShared& kShared)
{
    // The flag is read without the lock, which keeps the frequent calls with an empty queue cheap.
    // The running mark stops queued work that calls back into this function from starting a second
    // round.
    if (!kShared.bHasPending.load(std::memory_order_acquire) || kShared.bRunningPending ||
        !GpuGLOnDeviceThread(kShared))
        return;
    kShared.bRunningPending = true;
    // Work queued while this runs waits for the next call, in its order.
    std::vector<std::function<void()>> kWork;
    {
        // The queue is swapped out under the lock and run after it is released, so other threads
        // can queue meanwhile and the work itself may take the mutex.
        std::lock_guard<std::mutex> kLock(kShared.kPendingMutex);
        kWork.swap(kShared.kPending);
        kShared.bHasPending.store(false, std::memory_order_relaxed);
    }
    for (std::function<void()>& fnWork : kWork)
    {
        fnWork();
        // Dropping each entry right after it ran frees its captured bytes and names in order, on
        // this thread. It also empties a surface's weak pointer to bytes that have now been
        // uploaded.
        fnWork = nullptr;
    }
    kShared.bRunningPending = false;
}
