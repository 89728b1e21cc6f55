/*
 * Plays a graphics device in memory and writes the calls made on it as text into a log, without
 * drawing anything. Creation calls hand out resources with a numbered label, and textures,
 * surfaces and buffers have real storage that can be locked; log lines name objects by that label.
 * A typical call logs its arguments, checks them, asks the log for a scripted failure under its
 * own name, and then changes state. Default-pool resources share a counter with the device, and
 * Reset succeeds only when that counter is zero and the device's own surfaces are not held
 * elsewhere.
 */
#include "platform/gpu/GpuRecordingDevice.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuResourceRef.h"
#include "platform/gpu/GpuRecordingSystem.h"
#include "platform/gpu/GpuSurfaceChain.h"

namespace
{
// Counts across the whole process, whichever device made the objects; the surfaces inside textures
// and the devices' own surfaces are included.
uint32_t LiveResources = 0;
// Shared by the different kinds, so a texture and a buffer do not get the same number, and a Reset
// does not restart it.
uint32_t NextResourceNumber = 1;

// Lets a null argument be logged as a word, since the %s formats below need a real string.
const char* Label(const GpuResource* pResource) { return pResource ? pResource->GetLabel() : "null"; }

// The label and the live count of every object this backend creates.
template <class Base>
class Recorded : public Base
{
public:
    // The number is taken while the base is built, so a texture is numbered before the level
    // surfaces its constructor body creates: tex#5 with two levels is followed by surf#6 and
    // surf#7.
    explicit Recorded(const char* pcKind)
    {
        snprintf(m_acLabel, sizeof(m_acLabel), "%s#%u", pcKind, NextResourceNumber++);
        LiveResources++;
    }
    ~Recorded() override { LiveResources--; }
    const char* GetLabel() const override { return m_acLabel; }

private:
    char m_acLabel[24];
};

// Counts a default-pool object among the device's live ones while it exists;
// a reset is refused while any is left.
class DefaultPoolMark
{
public:
    // Keeps the counter for the default pool alone. A null m_spCount means the object is not
    // counted, and the destructor makes the same test, which keeps additions and subtractions
    // paired.
    DefaultPoolMark(const std::shared_ptr<uint32_t>& spCount, uint32_t uiPool)
        : m_spCount(uiPool == GpuPool::DEFAULT ? spCount : nullptr)
    {
        if (m_spCount)
            ++*m_spCount;
    }
    ~DefaultPoolMark()
    {
        if (m_spCount)
            --*m_spCount;
    }
    // A copy would subtract a second time for a single addition.
    DefaultPoolMark(const DefaultPoolMark&) = delete;
    DefaultPoolMark& operator=(const DefaultPoolMark&) = delete;

private:
    // Shared ownership keeps the counter valid for a resource that is released after the device
    // has gone.
    std::shared_ptr<uint32_t> m_spCount;
};

// Bytes of one row and the number of rows of a level.
void LevelLayout(uint32_t uiFormat, uint32_t uiWidth, uint32_t uiHeight, uint32_t& uiPitch, uint32_t& uiRows)
{
    uint32_t uiBlock = GpuFormatBlockBytes(uiFormat);
    // Compressed formats store blocks of 4x4 texels, so both sides round up to whole blocks: a
    // 10x10 level with 8-byte blocks has 3 blocks in a row, a pitch of 24 bytes, and 3 rows.
    if (uiBlock)
    {
        uiPitch = (uiWidth + 3) / 4 * uiBlock;
        uiRows = (uiHeight + 3) / 4;
        return;
    }
    int32_t iBits = GpuFormatBits(uiFormat);
    // Bits round up to whole bytes, so 10 texels of 32 bits take 40 bytes. When no positive bit
    // count is reported, one byte per texel is used.
    uiPitch = iBits > 0 ? (uiWidth * uint32_t(iBits) + 7) / 8 : uiWidth;
    uiRows = uiHeight;
}

// A surface with its own zero-filled pixels and at most one lock at a time. It keeps a plain
// reference to the log, so the log must still exist whenever a logging method is called on it.
class RecSurface : public Recorded<GpuSurface>
{
public:
    // spDefaultCount is null for the device's own surfaces and texture levels.
    RecSurface(GpuRecordingLog& kLog, const GpuSurfaceDesc& kDesc,
               const std::shared_ptr<uint32_t>& spDefaultCount = nullptr)
        : Recorded("surf"), m_kLog(kLog), m_kDesc(kDesc), m_kMark(spDefaultCount, kDesc.Pool)
    {
        // Pitch and row count must be known before the storage is sized; LockRect uses the same
        // pitch later.
        LevelLayout(kDesc.Format, kDesc.Width, kDesc.Height, m_uiPitch, m_uiRows);
        m_kBits.assign(size_t(m_uiPitch) * m_uiRows, 0);
    }
    uint32_t GetType() const override { return GpuRType::SURFACE; }
    GpuResult GetDesc(GpuSurfaceDesc* pDesc) override
    {
        m_kLog.Add("%s.GetDesc()", GetLabel());
        if (!pDesc)
            return GpuErr::INVALIDCALL;
        // Taken after the null check, so a call with a null pointer uses up no scripted failure.
        // On failure the caller's structure is left as it was.
        GpuResult hr = m_kLog.TakeFailure("GetDesc");
        if (!GpuFailed(hr))
            *pDesc = m_kDesc;
        return hr;
    }
    GpuResult LockRect(GpuLockedRect* pLocked, const GpuRect* pRect, uint32_t uiFlags) override
    {
        m_kLog.Add("%s.LockRect(0x%X)", GetLabel(), uiFlags);
        // A second lock without an unlock in between is refused here, before a scripted failure is
        // taken.
        if (!pLocked || m_bLocked)
            return GpuErr::INVALIDCALL;
        GpuResult hr = m_kLog.TakeFailure("LockRect");
        if (GpuFailed(hr))
            return hr;
        size_t uiOffset = 0;
        if (pRect)
        {
            // The rectangle must be non-empty and lie inside the surface. This check comes after
            // the failure was taken, so a bad rectangle can be masked by a scripted result.
            if (pRect->left < 0 || pRect->top < 0 || pRect->right <= pRect->left || pRect->bottom <= pRect->top ||
                uint32_t(pRect->right) > m_kDesc.Width || uint32_t(pRect->bottom) > m_kDesc.Height)
                return GpuErr::INVALIDCALL;
            uint32_t uiPitch = 0, uiRows = 0;
            // Measuring a level as wide as left and as high as top gives the bytes before the
            // rectangle and the rows above it. With 32-bit texels, left 2 and top 3 give 8 bytes
            // and 3 rows, so the lock starts 3 pitches plus 8 bytes into the storage.
            LevelLayout(m_kDesc.Format, uint32_t(pRect->left), uint32_t(pRect->top), uiPitch, uiRows);
            uiOffset = size_t(uiRows) * m_uiPitch + uiPitch;
        }
        // The pitch is that of the full surface even for a partial lock, so a caller steps from
        // row to row with it.
        pLocked->Pitch = int32_t(m_uiPitch);
        pLocked->pBits = m_kBits.data() + uiOffset;
        m_bLocked = true;
        return GpuErr::OK;
    }
    GpuResult UnlockRect() override
    {
        m_kLog.Add("%s.UnlockRect()", GetLabel());
        // An unlock must follow a successful LockRect; no scripted failure is asked for here.
        if (!m_bLocked)
            return GpuErr::INVALIDCALL;
        m_bLocked = false;
        return GpuErr::OK;
    }

private:
    GpuRecordingLog& m_kLog;
    GpuSurfaceDesc m_kDesc;
    DefaultPoolMark m_kMark;
    uint32_t m_uiPitch = 0;
    uint32_t m_uiRows = 0;
    std::vector<uint8_t> m_kBits;
    bool m_bLocked = false;
};

// Fills a chain with the levels (and faces) of a texture.
void BuildChain(GpuSurfaceChain& kChain, GpuRecordingLog& kLog, uint32_t uiFaces, uint32_t uiWidth,
                uint32_t uiHeight, uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool)
{
    kChain.SetLevels(uiLevels, uiWidth, uiHeight);
    const GpuSurfaceDesc kTop{uiFormat, GpuRType::SURFACE, uiUsage, uiPool, GpuMultisample::NONE, 0, uiWidth, uiHeight};
    // The level surfaces are made without the default-pool counter. The texture's own mark counts
    // it once, however many levels and faces it has, so releasing the texture clears its whole
    // share.
    kChain.Fill(uiFaces, kTop, [&kLog](uint32_t, uint32_t, const GpuSurfaceDesc& kDesc) -> GpuSurface* {
        return new RecSurface(kLog, kDesc);
    });
}

// The levels live in the chain inherited from the base, while m_kMark makes the texture a single
// default-pool object.
class RecTexture : public GpuChainTexture<Recorded<GpuTexture>>
{
public:
    RecTexture(GpuRecordingLog& kLog, const std::shared_ptr<uint32_t>& spDefaultCount, uint32_t uiWidth,
               uint32_t uiHeight, uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool)
        : GpuChainTexture("tex"), m_kMark(spDefaultCount, uiPool)
    {
        BuildChain(m_kChain, kLog, 1, uiWidth, uiHeight, uiLevels, uiUsage, uiFormat, uiPool);
    }

private:
    DefaultPoolMark m_kMark;
};

class RecCubeTexture : public GpuChainCubeTexture<Recorded<GpuCubeTexture>>
{
public:
    RecCubeTexture(GpuRecordingLog& kLog, const std::shared_ptr<uint32_t>& spDefaultCount, uint32_t uiEdge,
                   uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool)
        : GpuChainCubeTexture("cube"), m_kMark(spDefaultCount, uiPool)
    {
        // Six faces, with the edge serving as both width and height.
        BuildChain(m_kChain, kLog, 6, uiEdge, uiEdge, uiLevels, uiUsage, uiFormat, uiPool);
    }

private:
    DefaultPoolMark m_kMark;
};

// A volume texture: each level its slices one after the other, locked whole.
class RecVolumeTexture : public Recorded<GpuVolumeTexture>
{
public:
    RecVolumeTexture(GpuRecordingLog& kLog, const std::shared_ptr<uint32_t>& spDefaultCount, uint32_t uiWidth,
                     uint32_t uiHeight, uint32_t uiDepth, uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat,
                     uint32_t uiPool)
        : Recorded("vol"), m_kLog(kLog), m_kMark(spDefaultCount, uiPool)
    {
        // A level count of 0 asks for the full chain. It is resolved here because a volume keeps
        // its own level list and does not use GpuSurfaceChain.
        if (uiLevels == 0)
            uiLevels = GpuFullMipChain(uiWidth, uiHeight, uiDepth);
        GpuVolumeDesc kDesc{uiFormat, GpuRType::VOLUME, uiUsage, uiPool, uiWidth, uiHeight, uiDepth};
        for (uint32_t i = 0; i < uiLevels; i++)
        {
            Level kLevel;
            kLevel.kDesc = kDesc;
            LevelLayout(uiFormat, kDesc.Width, kDesc.Height, kLevel.uiRowPitch, kLevel.uiRows);
            // Slices lie back to back, so the storage is one slice's bytes times the depth of this
            // level.
            kLevel.kBits.assign(size_t(kLevel.uiRowPitch) * kLevel.uiRows * kDesc.Depth, 0);
            m_kLevels.push_back(std::move(kLevel));
            // The sides halve separately and stop at 1: 8x4x2 is followed by 4x2x1, 2x1x1 and
            // 1x1x1. A level count beyond that adds further 1x1x1 levels.
            kDesc.Width = kDesc.Width > 1 ? kDesc.Width / 2 : 1;
            kDesc.Height = kDesc.Height > 1 ? kDesc.Height / 2 : 1;
            kDesc.Depth = kDesc.Depth > 1 ? kDesc.Depth / 2 : 1;
        }
    }
    uint32_t GetType() const override { return GpuRType::VOLUMETEXTURE; }
    uint32_t GetLevelCount() override { return uint32_t(m_kLevels.size()); }
    GpuResult GetLevelDesc(uint32_t uiLevel, GpuVolumeDesc* pDesc) override
    {
        m_kLog.Add("%s.GetLevelDesc(%u)", GetLabel(), uiLevel);
        if (!pDesc || uiLevel >= m_kLevels.size())
            return GpuErr::INVALIDCALL;
        *pDesc = m_kLevels[uiLevel].kDesc;
        return GpuErr::OK;
    }
    GpuResult LockBox(uint32_t uiLevel, GpuLockedBox* pLocked, const void* pBox, uint32_t uiFlags) override
    {
        m_kLog.Add("%s.LockBox(%u, 0x%X)", GetLabel(), uiLevel, uiFlags);
        // A level is locked whole, so a box is refused. The lock flag belongs to the level, and
        // different levels may be locked at the same time.
        if (!pLocked || pBox || uiLevel >= m_kLevels.size() || m_kLevels[uiLevel].bLocked)
            return GpuErr::INVALIDCALL;
        GpuResult hr = m_kLog.TakeFailure("LockBox");
        if (GpuFailed(hr))
            return hr;
        Level& kLevel = m_kLevels[uiLevel];
        pLocked->RowPitch = int32_t(kLevel.uiRowPitch);
        pLocked->SlicePitch = int32_t(kLevel.uiRowPitch * kLevel.uiRows);
        // The pointer stays good during the lock because the level list is not changed after
        // construction.
        pLocked->pBits = kLevel.kBits.data();
        kLevel.bLocked = true;
        return GpuErr::OK;
    }
    GpuResult UnlockBox(uint32_t uiLevel) override
    {
        m_kLog.Add("%s.UnlockBox(%u)", GetLabel(), uiLevel);
        if (uiLevel >= m_kLevels.size() || !m_kLevels[uiLevel].bLocked)
            return GpuErr::INVALIDCALL;
        m_kLevels[uiLevel].bLocked = false;
        return GpuErr::OK;
    }

private:
    struct Level
    {
        GpuVolumeDesc kDesc;
        uint32_t uiRowPitch = 0;
        uint32_t uiRows = 0;
        std::vector<uint8_t> kBits;
        bool bLocked = false;
    };
    GpuRecordingLog& m_kLog;
    DefaultPoolMark m_kMark;
    std::vector<Level> m_kLevels;
};

// Serves as both vertex and index buffer: the description's Type tells them apart and pcKind gives
// the label.
class RecBuffer : public Recorded<GpuBuffer>
{
public:
    RecBuffer(GpuRecordingLog& kLog, const std::shared_ptr<uint32_t>& spDefaultCount, const char* pcKind,
              const GpuBufferDesc& kDesc)
        : Recorded(pcKind), m_kLog(kLog), m_kDesc(kDesc), m_kMark(spDefaultCount, kDesc.Pool), m_kBytes(kDesc.Size, 0)
    {
    }
    uint32_t GetType() const override { return m_kDesc.Type; }
    // Leaves no line in the log, unlike GetDesc of a surface.
    GpuResult GetDesc(GpuBufferDesc* pDesc) override
    {
        if (!pDesc)
            return GpuErr::INVALIDCALL;
        *pDesc = m_kDesc;
        return GpuErr::OK;
    }
    GpuResult Lock(uint32_t uiOffset, uint32_t uiSize, void** ppData, uint32_t uiFlags) override
    {
        m_kLog.Add("%s.Lock(%u, %u, 0x%X)", GetLabel(), uiOffset, uiSize, uiFlags);
        // Comparing the size with what remains after the offset avoids a sum that could wrap:
        // offset 8 plus size 0xFFFFFFFC would come to 4 and look valid. A size of 0 passes and
        // still locks the buffer, giving the pointer at the offset.
        if (!ppData || m_bLocked || uiOffset > m_kDesc.Size || uiSize > m_kDesc.Size - uiOffset)
            return GpuErr::INVALIDCALL;
        GpuResult hr = m_kLog.TakeFailure("Lock");
        if (GpuFailed(hr))
            return hr;
        *ppData = m_kBytes.data() + uiOffset;
        m_bLocked = true;
        return GpuErr::OK;
    }
    GpuResult Unlock() override
    {
        m_kLog.Add("%s.Unlock()", GetLabel());
        // An Unlock without a lock returns here and takes no scripted failure.
        if (!m_bLocked)
            return GpuErr::INVALIDCALL;
        // A scripted failure still leaves the buffer unlocked.
        m_bLocked = false;
        return m_kLog.TakeFailure("Unlock");
    }

private:
    GpuRecordingLog& m_kLog;
    GpuBufferDesc m_kDesc;
    DefaultPoolMark m_kMark;
    std::vector<uint8_t> m_kBytes;
    bool m_bLocked = false;
};

class RecDeclaration : public Recorded<GpuVertexDeclaration>
{
public:
    // uiCount includes the end marker, which is stored with the elements and so is part of the
    // count GetDeclaration reports.
    RecDeclaration(const GpuVertexElement* pElements, uint32_t uiCount)
        : Recorded("decl"), m_kElements(pElements, pElements + uiCount)
    {
    }
    GpuResult GetDeclaration(GpuVertexElement* pElements, uint32_t* puiCount) override
    {
        if (!puiCount)
            return GpuErr::INVALIDCALL;
        uint32_t uiCount = uint32_t(m_kElements.size());
        // With null elements the call just reports the count, so a caller can size an array and
        // call again. For 3 stored elements, a given count of 2 is refused and left unchanged,
        // while 3 or more is filled and set to 3.
        if (pElements)
        {
            if (*puiCount < uiCount)
                return GpuErr::INVALIDCALL;
            memcpy(pElements, m_kElements.data(), uiCount * sizeof(GpuVertexElement));
        }
        *puiCount = uiCount;
        return GpuErr::OK;
    }

private:
    std::vector<GpuVertexElement> m_kElements;
};

template <class Base>
class RecShader : public Recorded<Base>
{
public:
    // Copies the code bytes, so the caller may free its buffer once the shader exists.
    RecShader(const char* pcKind, const void* pCode, uint32_t uiSize)
        : Recorded<Base>(pcKind),
          m_kCode(static_cast<const uint8_t*>(pCode), static_cast<const uint8_t*>(pCode) + uiSize)
    {
    }

private:
    std::vector<uint8_t> m_kCode;
};

template <class T>
GpuResult CreateShader(GpuRecordingLog& kLog, const char* pcCall, const char* pcKind, const void* pCode,
                       uint32_t uiSize, T** ppShader)
{
    // pcCall is both the text of the log line and the name under which a scripted failure is
    // looked up.
    kLog.Add("%s(%u)", pcCall, uiSize);
    // Null code passes only with a size of 0, which makes a shader with no bytes. The output is
    // cleared after this check, so bad arguments leave it alone and a scripted failure leaves null
    // in it.
    if (!ppShader || (!pCode && uiSize))
        return GpuErr::INVALIDCALL;
    *ppShader = nullptr;
    GpuResult hr = kLog.TakeFailure(pcCall);
    if (GpuFailed(hr))
        return hr;
    *ppShader = new RecShader<T>(pcKind, pCode, uiSize);
    return GpuErr::OK;
}

// Declarations longer than this are refused as unterminated.
constexpr uint32_t MAX_DECL_ELEMENTS = 65;
}

// Without a system the device writes into its own log. The 256 render states start at 0x7FFFFFFF,
// the value that marks a state as unknown.
GpuRecordingDevice::GpuRecordingDevice(GpuRecordingSystem* pSystem, const GpuCaps& kCaps,
                                       const GpuPresentParams& kParams, uint32_t uiBehaviorFlags)
    : GpuBindingDevice(kCaps, kParams, uiBehaviorFlags), m_pSystem(pSystem),
      m_pLog(pSystem ? &pSystem->GetLog() : &m_kOwnLog), m_spDefaultResources(std::make_shared<uint32_t>(0)),
      m_kRenderStates(256, 0x7FFFFFFF)
{
    // Keeps the system, and with it the log that m_pLog points to, alive until the destructor
    // drops it.
    GpuHold(m_pSystem);
    CreateDefaultSurfaces();
}

GpuRecordingDevice::~GpuRecordingDevice()
{
    // Bindings go first because the log may belong to the system, which the drop that follows
    // could destroy.
    ReleaseBindings();
    GpuDrop(m_pSystem);
}

void GpuRecordingDevice::CreateDefaultSurfaces()
{
    GpuSurfaceDesc kDesc;
    kDesc.Format = m_kParams.BackBufferFormat;
    kDesc.Type = GpuRType::SURFACE;
    kDesc.Usage = GpuUsage::RENDERTARGET;
    kDesc.MultiSampleType = m_kParams.MultiSampleType;
    kDesc.MultiSampleQuality = m_kParams.MultiSampleQuality;
    kDesc.Width = m_kParams.BackBufferWidth;
    kDesc.Height = m_kParams.BackBufferHeight;
    // Made without the shared counter: the device holds this surface itself, so counting it would
    // block every reset. ReadyForReset looks at its reference count instead.
    GpuSurface* pBackBuffer = new RecSurface(*m_pLog, kDesc);
    GpuSurface* pAutoDepth = nullptr;
    if (m_kParams.EnableAutoDepthStencil)
    {
        // Size and multisampling carry over from the back buffer description; just format and
        // usage change.
        kDesc.Format = m_kParams.AutoDepthStencilFormat;
        kDesc.Usage = GpuUsage::DEPTHSTENCIL;
        pAutoDepth = new RecSurface(*m_pLog, kDesc);
    }
    // pAutoDepth is null here when no automatic depth surface was asked for.
    AdoptDefaultSurfaces(pBackBuffer, pAutoDepth);
}

bool GpuRecordingDevice::ReadyForReset() const
{
    // A default-pool resource kept alive by nothing but a binding still blocks the reset, because
    // Reset releases the bindings after this check.
    if (*m_spDefaultResources != 0)
        return false;
    // The device's own surfaces may be held only by the device and its bindings.
    uint32_t uiBackRefs = 1, uiDepthRefs = 1;
    // One reference is the device's own and one more is allowed for each slot that holds the back
    // buffer. Bound in a single slot it may have 2; a further reference kept by a caller makes 3
    // and the reset is refused.
    for (GpuSurface* pTarget : m_apTargets)
        uiBackRefs += pTarget == m_pBackBuffer;
    // The same reckoning for depth: 1 reference, or 2 while the automatic surface is the bound
    // one.
    uiDepthRefs += m_pAutoDepth && m_pDepth == m_pAutoDepth;
    return m_pBackBuffer->GetRefCount() <= uiBackRefs && (!m_pAutoDepth || m_pAutoDepth->GetRefCount() <= uiDepthRefs);
}

uint32_t GpuRecordingDevice::LiveDefaultPoolResources() const { return *m_spDefaultResources; }

uint32_t GpuRecordingDevice::GetRenderStateValue(uint32_t uiState) const
{
    // A state past the table reads as unknown here, whereas GetRenderState returns an error for
    // it.
    return uiState < m_kRenderStates.size() ? m_kRenderStates[uiState] : 0x7FFFFFFF;
}

// Leaves no log line. A state not set since creation or the last successful Reset reads as
// 0x7FFFFFFF.
GpuResult GpuRecordingDevice::GetRenderState(uint32_t uiState, uint32_t* puiValue)
{
    if (uiState >= m_kRenderStates.size() || !puiValue)
        return GpuErr::INVALIDCALL;
    *puiValue = m_kRenderStates[uiState];
    return GpuErr::OK;
}

// The pointer is lent without an added reference. A stage out of range gives null, just like an
// empty one.
GpuBaseTexture* GpuRecordingDevice::GetBoundTexture(uint32_t uiStage) const
{
    return uiStage < MAX_STAGES ? m_apTextures[uiStage] : nullptr;
}

uint32_t GpuRecordingDevice::LiveResourceCount() { return LiveResources; }

GpuResult GpuRecordingDevice::TestCooperativeLevel()
{
    m_pLog->Add("TestCooperativeLevel()");
    // Reports the level that Reset updates and Present checks; asking does not change it.
    return m_hrLevel;
}

GpuResult GpuRecordingDevice::Reset(GpuPresentParams* pParams)
{
    m_pLog->Add("Reset(%u, %u, %u, %d)", pParams ? pParams->BackBufferWidth : 0,
                pParams ? pParams->BackBufferHeight : 0, pParams ? pParams->BackBufferFormat : 0,
                pParams ? int(pParams->Windowed) : 0);
    if (!pParams)
        return GpuErr::INVALIDCALL;
    // While the device is lost, the call is turned down without taking a scripted failure or
    // changing the level.
    if (m_hrLevel == GpuErr::DEVICELOST)
        return GpuErr::DEVICELOST;
    GpuResult hr = m_pLog->TakeFailure("Reset");
    // Readiness is checked when no failure was scripted; leftover resources turn into INVALIDCALL.
    if (!GpuFailed(hr) && !ReadyForReset())
        hr = GpuErr::INVALIDCALL;
    if (GpuFailed(hr))
    {
        // A failed reset keeps the bindings, parameters and render states, but Present fails from
        // now on. This level, unlike DEVICELOST, lets a later Reset through, so the caller can
        // release what is left and try again.
        m_hrLevel = GpuErr::DEVICENOTRESET;
        return hr;
    }
    // A reset starts the device afresh: nothing bound, every state unknown.
    ReleaseBindings();
    m_kRenderStates.assign(m_kRenderStates.size(), 0x7FFFFFFF);
    // The count is corrected in the caller's structure, so the caller sees the value the device
    // keeps.
    if (pParams->BackBufferCount == 0)
        pParams->BackBufferCount = 1;
    m_kParams = *pParams;
    // Must follow the assignment to m_kParams, from which the new surfaces take their size and
    // formats.
    CreateDefaultSurfaces();
    m_hrLevel = GpuErr::OK;
    // A scene left open before the reset is forgotten, so BeginScene is accepted straight away.
    m_bInScene = false;
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::GetDeviceCaps(GpuCaps* pCaps)
{
    m_pLog->Add("GetDeviceCaps()");
    if (!pCaps)
        return GpuErr::INVALIDCALL;
    GpuResult hr = m_pLog->TakeFailure("GetDeviceCaps");
    // The caller's structure is written on success alone.
    if (!GpuFailed(hr))
        *pCaps = m_kCaps;
    return hr;
}

uint32_t GpuRecordingDevice::GetAvailableTextureMem()
{
    m_pLog->Add("GetAvailableTextureMem()");
    // A fixed 268435456 bytes (256 MiB), whatever has been created so far.
    return 256u << 20;
}

GpuResult GpuRecordingDevice::EvictManagedResources()
{
    m_pLog->Add("EvictManagedResources()");
    return m_pLog->TakeFailure("EvictManagedResources");
}

GpuResult GpuRecordingDevice::SetSoftwareVertexProcessing(bool bSoftware)
{
    m_pLog->Add("SetSoftwareVertexProcessing(%d)", int(bSoftware));
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::BeginScene()
{
    m_pLog->Add("BeginScene()");
    if (m_bInScene)
        return GpuErr::INVALIDCALL;
    GpuResult hr = m_pLog->TakeFailure("BeginScene");
    // A scripted failure leaves the scene closed, so an EndScene after it is refused.
    if (!GpuFailed(hr))
        m_bInScene = true;
    return hr;
}

GpuResult GpuRecordingDevice::EndScene()
{
    m_pLog->Add("EndScene()");
    if (!m_bInScene)
        return GpuErr::INVALIDCALL;
    // Closed before the failure is taken, so the next BeginScene is accepted even when this call
    // reports an error.
    m_bInScene = false;
    return m_pLog->TakeFailure("EndScene");
}

GpuResult GpuRecordingDevice::Present(const GpuRect*, const GpuRect*, void*)
{
    m_pLog->Add("Present()");
    // DEVICENOTRESET is reported as DEVICELOST too; TestCooperativeLevel tells the two apart. A
    // scripted failure is taken only at level OK and does not change the level.
    if (m_hrLevel != GpuErr::OK)
        return GpuErr::DEVICELOST;
    return m_pLog->TakeFailure("Present");
}

GpuResult GpuRecordingDevice::Clear(uint32_t uiRectCount, const GpuRect*, uint32_t uiFlags, uint32_t uiColor,
                                    float fZ, uint32_t uiStencil)
{
    // The rectangles are not read, just their number is logged, and the pixels stored in the bound
    // surfaces stay as they are.
    m_pLog->Add("Clear(%u, 0x%X, 0x%08X, %g, %u)", uiRectCount, uiFlags, uiColor, double(fZ), uiStencil);
    return m_pLog->TakeFailure("Clear");
}

GpuResult GpuRecordingDevice::GetBackBuffer(uint32_t uiSwapChain, uint32_t uiIndex, GpuSurface** ppSurface)
{
    m_pLog->Add("GetBackBuffer(%u, %u)", uiSwapChain, uiIndex);
    // Takes no scripted failure; the result is whatever GiveBackBuffer returns.
    return GiveBackBuffer(uiSwapChain, uiIndex, ppSurface);
}

GpuResult GpuRecordingDevice::GetRenderTarget(uint32_t uiIndex, GpuSurface** ppSurface)
{
    m_pLog->Add("GetRenderTarget(%u)", uiIndex);
    // Arguments are checked before the output is cleared, so a bad index leaves the caller's
    // pointer unchanged.
    if (!ppSurface || uiIndex >= MAX_TARGETS)
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    GpuResult hr = m_pLog->TakeFailure("GetRenderTarget");
    if (GpuFailed(hr))
        return hr;
    return GiveBound(m_apTargets[uiIndex], ppSurface);
}

GpuResult GpuRecordingDevice::SetRenderTarget(uint32_t uiIndex, GpuSurface* pSurface)
{
    m_pLog->Add("SetRenderTarget(%u, %s)", uiIndex, Label(pSurface));
    // Slot 0 must have a surface, while the other slots can be emptied with null.
    if (uiIndex >= MAX_TARGETS || (uiIndex == 0 && !pSurface))
        return GpuErr::INVALIDCALL;
    GpuResult hr = m_pLog->TakeFailure("SetRenderTarget");
    // On a scripted failure the earlier target stays bound.
    if (!GpuFailed(hr))
        GpuRebind(m_apTargets[uiIndex], pSurface);
    return hr;
}

GpuResult GpuRecordingDevice::GetDepthStencilSurface(GpuSurface** ppSurface)
{
    m_pLog->Add("GetDepthStencilSurface()");
    // Has no scripted failure, unlike GetRenderTarget.
    return ppSurface ? GiveBound(m_pDepth, ppSurface) : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetDepthStencilSurface(GpuSurface* pSurface)
{
    m_pLog->Add("SetDepthStencilSurface(%s)", Label(pSurface));
    GpuResult hr = m_pLog->TakeFailure("SetDepthStencilSurface");
    // Null is accepted and leaves no depth surface bound; after a failure the former one stays.
    if (!GpuFailed(hr))
        GpuRebind(m_pDepth, pSurface);
    return hr;
}

GpuResult GpuRecordingDevice::StretchRect(GpuSurface* pSource, const GpuRect*, GpuSurface* pDest, const GpuRect*,
                                          uint32_t uiFilter)
{
    // The rectangles are left out of the line and no pixels are copied, so the destination keeps
    // its content.
    m_pLog->Add("StretchRect(%s, %s, %u)", Label(pSource), Label(pDest), uiFilter);
    if (!pSource || !pDest)
        return GpuErr::INVALIDCALL;
    return m_pLog->TakeFailure("StretchRect");
}

GpuResult GpuRecordingDevice::SetViewport(const GpuViewport* pViewport)
{
    // Checked before logging because the line reads the structure; a null viewport therefore
    // leaves no trace in the log.
    if (!pViewport)
        return GpuErr::INVALIDCALL;
    m_pLog->Add("SetViewport(%u, %u, %u, %u, %g, %g)", pViewport->X, pViewport->Y, pViewport->Width,
                pViewport->Height, double(pViewport->MinZ), double(pViewport->MaxZ));
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetTransform(uint32_t uiState, const GpuMatrix* pMatrix)
{
    if (!pMatrix)
        return GpuErr::INVALIDCALL;
    const float(&m)[4][4] = pMatrix->m;
    // The matrix goes out row by row, with commas between the rows. It is not stored, so the log
    // is the one place to read it from.
    m_pLog->Add("SetTransform(%u, %g %g %g %g, %g %g %g %g, %g %g %g %g, %g %g %g %g)", uiState, double(m[0][0]),
                double(m[0][1]), double(m[0][2]), double(m[0][3]), double(m[1][0]), double(m[1][1]), double(m[1][2]),
                double(m[1][3]), double(m[2][0]), double(m[2][1]), double(m[2][2]), double(m[2][3]),
                double(m[3][0]), double(m[3][1]), double(m[3][2]), double(m[3][3]));
    return GpuErr::OK;
}

// The texture, buffer and surface creation calls below share this order: log, check the arguments,
// clear the output, take a failure, create. Bad arguments thus leave the output pointer untouched
// and take no failure, whereas a scripted failure sets it to null.
GpuResult GpuRecordingDevice::CreateTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels,
                                            uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool,
                                            GpuTexture** ppTexture)
{
    m_pLog->Add("CreateTexture(%u, %u, %u, 0x%X, %u, %u)", uiWidth, uiHeight, uiLevels, uiUsage, uiFormat, uiPool);
    if (!ppTexture || uiWidth == 0 || uiHeight == 0)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateTexture");
    if (GpuFailed(hr))
        return hr;
    *ppTexture = new RecTexture(*m_pLog, m_spDefaultResources, uiWidth, uiHeight, uiLevels, uiUsage, uiFormat, uiPool);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateCubeTexture(uint32_t uiEdge, uint32_t uiLevels, uint32_t uiUsage,
                                                uint32_t uiFormat, uint32_t uiPool, GpuCubeTexture** ppTexture)
{
    m_pLog->Add("CreateCubeTexture(%u, %u, 0x%X, %u, %u)", uiEdge, uiLevels, uiUsage, uiFormat, uiPool);
    if (!ppTexture || uiEdge == 0)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateCubeTexture");
    if (GpuFailed(hr))
        return hr;
    *ppTexture = new RecCubeTexture(*m_pLog, m_spDefaultResources, uiEdge, uiLevels, uiUsage, uiFormat, uiPool);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateVolumeTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth,
                                                  uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat,
                                                  uint32_t uiPool, GpuVolumeTexture** ppTexture)
{
    m_pLog->Add("CreateVolumeTexture(%u, %u, %u, %u, 0x%X, %u, %u)", uiWidth, uiHeight, uiDepth, uiLevels, uiUsage,
                uiFormat, uiPool);
    // A depth of 0 is refused along with the other sides, as it would give the top level no
    // storage.
    if (!ppTexture || uiWidth == 0 || uiHeight == 0 || uiDepth == 0)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateVolumeTexture");
    if (GpuFailed(hr))
        return hr;
    *ppTexture = new RecVolumeTexture(*m_pLog, m_spDefaultResources, uiWidth, uiHeight, uiDepth, uiLevels, uiUsage,
                                      uiFormat, uiPool);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateVertexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFVF,
                                                 uint32_t uiPool, GpuBuffer** ppBuffer)
{
    m_pLog->Add("CreateVertexBuffer(%u, 0x%X, 0x%X, %u)", uiLength, uiUsage, uiFVF, uiPool);
    if (!ppBuffer || uiLength == 0)
        return GpuErr::INVALIDCALL;
    *ppBuffer = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateVertexBuffer");
    if (GpuFailed(hr))
        return hr;
    // The pool given here decides whether the buffer counts against a reset.
    GpuBufferDesc kDesc{GpuFmt::VERTEXDATA, GpuRType::VERTEXBUFFER, uiUsage, uiPool, uiLength, uiFVF};
    *ppBuffer = new RecBuffer(*m_pLog, m_spDefaultResources, "vb", kDesc);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateIndexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFormat,
                                                uint32_t uiPool, GpuBuffer** ppBuffer)
{
    m_pLog->Add("CreateIndexBuffer(%u, 0x%X, %u, %u)", uiLength, uiUsage, uiFormat, uiPool);
    // The format is checked with the other arguments, so anything but 16-bit or 32-bit indices is
    // refused before a scripted failure is taken.
    if (!ppBuffer || uiLength == 0 || (uiFormat != GpuFmt::INDEX16 && uiFormat != GpuFmt::INDEX32))
        return GpuErr::INVALIDCALL;
    *ppBuffer = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateIndexBuffer");
    if (GpuFailed(hr))
        return hr;
    // The last field holds the vertex format code, which an index buffer does not have.
    GpuBufferDesc kDesc{uiFormat, GpuRType::INDEXBUFFER, uiUsage, uiPool, uiLength, 0};
    *ppBuffer = new RecBuffer(*m_pLog, m_spDefaultResources, "ib", kDesc);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateRenderTarget(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                 uint32_t uiMultisample, uint32_t uiQuality, bool bLockable,
                                                 GpuSurface** ppSurface)
{
    m_pLog->Add("CreateRenderTarget(%u, %u, %u, %u, %u, %d)", uiWidth, uiHeight, uiFormat, uiMultisample, uiQuality,
                int(bLockable));
    if (!ppSurface || uiWidth == 0 || uiHeight == 0)
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateRenderTarget");
    if (GpuFailed(hr))
        return hr;
    // The caller has no say in the pool: a render target goes into the default pool and blocks
    // Reset until it is released. bLockable is logged and has no other effect.
    GpuSurfaceDesc kDesc{uiFormat, GpuRType::SURFACE, GpuUsage::RENDERTARGET, GpuPool::DEFAULT, uiMultisample,
                         uiQuality, uiWidth, uiHeight};
    *ppSurface = new RecSurface(*m_pLog, kDesc, m_spDefaultResources);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateDepthStencilSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                        uint32_t uiMultisample, uint32_t uiQuality, bool bDiscard,
                                                        GpuSurface** ppSurface)
{
    m_pLog->Add("CreateDepthStencilSurface(%u, %u, %u, %u, %u, %d)", uiWidth, uiHeight, uiFormat, uiMultisample,
                uiQuality, int(bDiscard));
    if (!ppSurface || uiWidth == 0 || uiHeight == 0)
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateDepthStencilSurface");
    if (GpuFailed(hr))
        return hr;
    // Counts against a reset like a render target. bDiscard goes into the log line and nowhere
    // else.
    GpuSurfaceDesc kDesc{uiFormat, GpuRType::SURFACE, GpuUsage::DEPTHSTENCIL, GpuPool::DEFAULT, uiMultisample,
                         uiQuality, uiWidth, uiHeight};
    *ppSurface = new RecSurface(*m_pLog, kDesc, m_spDefaultResources);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateOffscreenPlainSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                          uint32_t uiPool, GpuSurface** ppSurface)
{
    m_pLog->Add("CreateOffscreenPlainSurface(%u, %u, %u, %u)", uiWidth, uiHeight, uiFormat, uiPool);
    // The default pool is refused, so these surfaces do not stand in the way of a reset and are
    // built below without the counter.
    if (!ppSurface || uiWidth == 0 || uiHeight == 0 || (uiPool != GpuPool::SYSTEMMEM && uiPool != GpuPool::SCRATCH))
        return GpuErr::INVALIDCALL;
    *ppSurface = nullptr;
    GpuResult hr = m_pLog->TakeFailure("CreateOffscreenPlainSurface");
    if (GpuFailed(hr))
        return hr;
    GpuSurfaceDesc kDesc{uiFormat, GpuRType::SURFACE, 0, uiPool, GpuMultisample::NONE, 0, uiWidth, uiHeight};
    *ppSurface = new RecSurface(*m_pLog, kDesc);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::UpdateSurface(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                                            const int32_t* piDestPoint)
{
    // A missing rectangle or point is logged as zeros, so the line does not tell it from one given
    // as zeros.
    const GpuRect kRect = pSourceRect ? *pSourceRect : GpuRect{};
    m_pLog->Add("UpdateSurface(%s, %d %d %d %d, %s, %d %d)", Label(pSource), kRect.left, kRect.top, kRect.right,
                kRect.bottom, Label(pDest), piDestPoint ? piDestPoint[0] : 0, piDestPoint ? piDestPoint[1] : 0);
    if (!pSource || !pDest)
        return GpuErr::INVALIDCALL;
    // No pixels are copied; a successful call leaves the destination's storage as it was.
    return m_pLog->TakeFailure("UpdateSurface");
}

GpuResult GpuRecordingDevice::CreateVertexDeclaration(const GpuVertexElement* pElements,
                                                      GpuVertexDeclaration** ppDecl)
{
    // Null is refused before logging, since the count in the log line comes from walking the
    // elements.
    if (!ppDecl || !pElements)
        return GpuErr::INVALIDCALL;
    *ppDecl = nullptr;
    uint32_t uiCount = 0;
    // The limit is tested first, so nothing past index 64 is read. The end marker has stream 0xFF
    // and is not counted: two elements and the marker are logged as 2, but stored as 3.
    while (uiCount < MAX_DECL_ELEMENTS && pElements[uiCount].Stream != 0xFF)
        uiCount++;
    m_pLog->Add("CreateVertexDeclaration(%u)", uiCount);
    // Reaching the limit means none of the first 65 entries was a marker; 64 elements followed by
    // one still pass.
    if (uiCount == MAX_DECL_ELEMENTS)
        return GpuErr::INVALIDCALL;
    GpuResult hr = m_pLog->TakeFailure("CreateVertexDeclaration");
    if (GpuFailed(hr))
        return hr;
    *ppDecl = new RecDeclaration(pElements, uiCount + 1);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::CreateVertexShader(const void* pCode, uint32_t uiSize, GpuVertexShader** ppShader)
{
    // The shader type is deduced from ppShader, and "vs" becomes the start of the label.
    return CreateShader(*m_pLog, "CreateVertexShader", "vs", pCode, uiSize, ppShader);
}

GpuResult GpuRecordingDevice::CreatePixelShader(const void* pCode, uint32_t uiSize, GpuPixelShader** ppShader)
{
    return CreateShader(*m_pLog, "CreatePixelShader", "ps", pCode, uiSize, ppShader);
}

GpuResult GpuRecordingDevice::SetRenderState(uint32_t uiState, uint32_t uiValue)
{
    m_pLog->Add("SetRenderState(%u, %u)", uiState, uiValue);
    // A state past the table has been logged by now but is not stored. This call takes no scripted
    // failure.
    if (uiState >= m_kRenderStates.size())
        return GpuErr::INVALIDCALL;
    m_kRenderStates[uiState] = uiValue;
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetClipPlane(uint32_t uiIndex, const float* pfPlane)
{
    if (!pfPlane)
        return GpuErr::INVALIDCALL;
    m_pLog->Add("SetClipPlane(%u, %g %g %g %g)", uiIndex, double(pfPlane[0]), double(pfPlane[1]), double(pfPlane[2]),
                double(pfPlane[3]));
    // Checked after logging, so a bad index shows up in the log, whereas a null plane returned
    // before the line was written.
    if (uiIndex >= 6)
        return GpuErr::INVALIDCALL;
    for (int i = 0; i < 4; i++)
        m_aafClipPlanes[uiIndex][i] = pfPlane[i];
    return GpuErr::OK;
}

// Gives back what SetClipPlane stored and leaves no line in the log.
GpuResult GpuRecordingDevice::GetClipPlane(uint32_t uiIndex, float* pfPlane)
{
    if (uiIndex >= 6 || !pfPlane)
        return GpuErr::INVALIDCALL;
    for (int i = 0; i < 4; i++)
        pfPlane[i] = m_aafClipPlanes[uiIndex][i];
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetTextureStageState(uint32_t uiStage, uint32_t uiState, uint32_t uiValue)
{
    m_pLog->Add("SetTextureStageState(%u, %u, %u)", uiStage, uiState, uiValue);
    // Just the stage is checked; the value is not stored and can be found in the log alone.
    return uiStage < MAX_STAGES ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetSamplerState(uint32_t uiSampler, uint32_t uiState, uint32_t uiValue)
{
    m_pLog->Add("SetSamplerState(%u, %u, %u)", uiSampler, uiState, uiValue);
    // Samplers share the limit of the texture stages, and their values are not stored either.
    return uiSampler < MAX_STAGES ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
{
    m_pLog->Add("SetTexture(%u, %s)", uiStage, Label(pTexture));
    // The line is written before BindTexture gives its result, so it is there whatever that result
    // is.
    return BindTexture(uiStage, pTexture);
}

GpuResult GpuRecordingDevice::SetMaterial(const GpuMaterial* pMaterial)
{
    if (!pMaterial)
        return GpuErr::INVALIDCALL;
    const GpuMaterial& k = *pMaterial;
    // The order is diffuse, ambient, specular, emissive, power; SetLight puts specular before
    // ambient.
    m_pLog->Add("SetMaterial(%g %g %g %g, %g %g %g %g, %g %g %g %g, %g %g %g %g, %g)", double(k.Diffuse.r),
                double(k.Diffuse.g), double(k.Diffuse.b), double(k.Diffuse.a), double(k.Ambient.r),
                double(k.Ambient.g), double(k.Ambient.b), double(k.Ambient.a), double(k.Specular.r),
                double(k.Specular.g), double(k.Specular.b), double(k.Specular.a), double(k.Emissive.r),
                double(k.Emissive.g), double(k.Emissive.b), double(k.Emissive.a), double(k.Power));
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::LightEnable(uint32_t uiIndex, bool bEnable)
{
    m_pLog->Add("LightEnable(%u, %d)", uiIndex, int(bEnable));
    // No light state is kept, and the index is not checked against a limit.
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetLight(uint32_t uiIndex, const GpuLight* pLight)
{
    if (!pLight)
        return GpuErr::INVALIDCALL;
    const GpuLight& k = *pLight;
    // After the type come red, green and blue of diffuse, specular and ambient, then position,
    // direction, the three attenuation factors, and last theta, phi and falloff. Text compared
    // with this line has to keep that order.
    m_pLog->Add("SetLight(%u, %u, %g %g %g, %g %g %g, %g %g %g, %g %g %g, %g %g %g, %g %g %g, %g %g %g)", uiIndex,
                k.Type, double(k.Diffuse.r), double(k.Diffuse.g), double(k.Diffuse.b), double(k.Specular.r),
                double(k.Specular.g), double(k.Specular.b), double(k.Ambient.r), double(k.Ambient.g),
                double(k.Ambient.b), double(k.Position.x), double(k.Position.y), double(k.Position.z),
                double(k.Direction.x), double(k.Direction.y), double(k.Direction.z), double(k.Attenuation0),
                double(k.Attenuation1), double(k.Attenuation2), double(k.Theta), double(k.Phi),
                double(k.Falloff));
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetFVF(uint32_t uiFVF)
{
    m_pLog->Add("SetFVF(0x%X)", uiFVF);
    // A vertex format code takes the place of a declaration, so the bound one is let go. The
    // template argument is spelled out because nullptr has no pointer type to deduce it from. The
    // code itself is logged, not stored.
    GpuRebind<GpuVertexDeclaration>(m_pDecl, nullptr);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetVertexDeclaration(GpuVertexDeclaration* pDecl)
{
    m_pLog->Add("SetVertexDeclaration(%s)", Label(pDecl));
    // Null is accepted and leaves no declaration bound.
    GpuRebind(m_pDecl, pDecl);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetVertexShader(GpuVertexShader* pShader)
{
    m_pLog->Add("SetVertexShader(%s)", Label(pShader));
    // Null unbinds the shader; the call has no scripted failure.
    GpuRebind(m_pVertexShader, pShader);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetPixelShader(GpuPixelShader* pShader)
{
    m_pLog->Add("SetPixelShader(%s)", Label(pShader));
    GpuRebind(m_pPixelShader, pShader);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetVertexShaderConstantF(uint32_t uiStart, const float* pData,
                                                       uint32_t uiVector4Count)
{
    m_pLog->Add("SetVertexShaderConstantF(%u, %u)", uiStart, uiVector4Count);
    // Null data passes only with a count of 0. The line holds the start and count but not the
    // values, and nothing is stored; the other constant setters below work the same way.
    return pData || !uiVector4Count ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count)
{
    m_pLog->Add("SetPixelShaderConstantF(%u, %u)", uiStart, uiVector4Count);
    return pData || !uiVector4Count ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData,
                                                       uint32_t uiVector4Count)
{
    m_pLog->Add("SetVertexShaderConstantI(%u, %u)", uiStart, uiVector4Count);
    return pData || !uiVector4Count ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count)
{
    m_pLog->Add("SetPixelShaderConstantI(%u, %u)", uiStart, uiVector4Count);
    return pData || !uiVector4Count ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount)
{
    m_pLog->Add("SetVertexShaderConstantB(%u, %u)", uiStart, uiCount);
    return pData || !uiCount ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount)
{
    m_pLog->Add("SetPixelShaderConstantB(%u, %u)", uiStart, uiCount);
    return pData || !uiCount ? GpuErr::OK : GpuErr::INVALIDCALL;
}

GpuResult GpuRecordingDevice::SetStreamSourceFreq(uint32_t uiStream, uint32_t uiFrequency)
{
    m_pLog->Add("SetStreamSourceFreq(%u, %u)", uiStream, uiFrequency);
    // The frequency is logged and not kept with the stream.
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::SetStreamSource(uint32_t uiStream, GpuBuffer* pBuffer, uint32_t uiOffset,
                                              uint32_t uiStride)
{
    m_pLog->Add("SetStreamSource(%u, %s, %u, %u)", uiStream, Label(pBuffer), uiOffset, uiStride);
    // Offset and stride are not passed on to the binding, so they can be read from the log line
    // alone.
    return BindStream(uiStream, pBuffer);
}

GpuResult GpuRecordingDevice::SetIndices(GpuBuffer* pBuffer)
{
    m_pLog->Add("SetIndices(%s)", Label(pBuffer));
    // Null is accepted and leaves no index buffer bound.
    GpuRebind(m_pIndices, pBuffer);
    return GpuErr::OK;
}

GpuResult GpuRecordingDevice::DrawPrimitive(uint32_t uiType, uint32_t uiStartVertex, uint32_t uiPrimitiveCount)
{
    m_pLog->Add("DrawPrimitive(%u, %u, %u)", uiType, uiStartVertex, uiPrimitiveCount);
    // Neither an open scene nor bound buffers are asked for: the draw succeeds unless a failure
    // was scripted.
    return m_pLog->TakeFailure("DrawPrimitive");
}

GpuResult GpuRecordingDevice::DrawIndexedPrimitive(uint32_t uiType, int32_t iBaseVertex, uint32_t uiMinIndex,
                                                   uint32_t uiVertexCount, uint32_t uiStartIndex,
                                                   uint32_t uiPrimitiveCount)
{
    m_pLog->Add("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", uiType, iBaseVertex, uiMinIndex, uiVertexCount,
                uiStartIndex, uiPrimitiveCount);
    // Index and vertex ranges are logged as given and not compared with the bound buffers.
    return m_pLog->TakeFailure("DrawIndexedPrimitive");
}
