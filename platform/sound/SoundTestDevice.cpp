#include "platform/sound/SoundTestDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/sound/SoundEvent.h"

namespace
{
// Most recently constructed device still alive as current; not owned here. Null before the first
// one and after the current one is destroyed.
SoundTestDevice* s_pCurrent = nullptr;

// The nothrow form makes a failed allocation yield null, which becomes OUTOFMEMORY instead of an
// exception.
SoundResult MakeTestDevice(SoundDevice** ppDevice)
{
    *ppDevice = new (std::nothrow) SoundTestDevice;
    return *ppDevice ? SoundErr::OK : SoundErr::OUTOFMEMORY;
}
} // namespace

SoundTestBuffer::SoundTestBuffer(SoundTestDevice* pDevice, const SoundBufferDesc& kDesc) : m_pDevice(pDevice)
{
    m_kState.m_uiFlags = kDesc.m_uiFlags;
    if (kDesc.m_pFormat)
        m_kState.m_kFormat = *kDesc.m_pFormat;
    // Fresh buffers hold 0xCD bytes, so data that was never written does not read back as zeros.
    m_kState.m_aucData.assign(kDesc.m_uiBufferBytes, 0xCD);
    // Must follow the format copy above, since the starting frequency is taken from it.
    m_kState.m_uiFrequency = m_kState.m_kFormat.m_uiSamplesPerSec;
}

SoundTestBuffer::~SoundTestBuffer()
{
    // m_pDevice is null once the device has been destroyed, so a buffer may outlive its device.
    if (m_pDevice)
        m_pDevice->Forget(this);
}

SoundResult SoundTestBuffer::GetStatus(uint32_t& uiStatus)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // LOOPING is reported only together with PLAYING: Stop leaves m_bLooping as it was.
    uiStatus = (m_kState.m_bPlaying ? SoundStatus::PLAYING : 0u) | (m_kState.m_bLost ? SoundStatus::BUFFERLOST : 0u) |
               (m_kState.m_bPlaying && m_kState.m_bLooping ? SoundStatus::LOOPING : 0u);
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::Restore()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Clears only the lost mark. Playback stays stopped until Play is called again, and the bytes
    // are as they were before the loss.
    m_kState.m_bLost = false;
    return SoundErr::OK;
}

// Hands out pointers straight into m_aucData, which is why Unlock has nothing to copy back. A
// range running past the end wraps to the start as a second part: with 1000 bytes, offset 900 and
// length 300, part one is 100 bytes at 900 and part two is 200 bytes at 0.
SoundResult SoundTestBuffer::Lock(uint32_t uiOffset, uint32_t uiBytes, void** ppPart1, uint32_t* puiBytes1,
                                  void** ppPart2, uint32_t* puiBytes2)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint32_t uiSize = static_cast<uint32_t>(m_kState.m_aucData.size());
    if (!ppPart1 || !puiBytes1 || uiOffset >= uiSize || uiBytes > uiSize)
        return SoundErr::INVALIDARG;
    if (m_kState.m_bLost)
        return SoundErr::BUFFERLOST;
    const uint32_t uiFirst = std::min(uiBytes, uiSize - uiOffset);
    *ppPart1 = m_kState.m_aucData.data() + uiOffset;
    *puiBytes1 = uiFirst;
    // Both second-part outputs are optional; a caller that omits them learns of a wrap only from a
    // first part shorter than requested.
    if (ppPart2)
        *ppPart2 = uiFirst < uiBytes ? m_kState.m_aucData.data() : nullptr;
    if (puiBytes2)
        *puiBytes2 = uiBytes - uiFirst;
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::Unlock(void*, uint32_t, void*, uint32_t)
{
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::Play(uint32_t uiFlags)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_kState.m_bLost)
        return SoundErr::BUFFERLOST;
    m_kState.m_bPlaying = true;
    m_kState.m_bLooping = (uiFlags & SOUND_PLAY_LOOPING) != 0;
    // Counts successful calls, including those made while already playing. The cursor is not
    // rewound, so playback continues from m_uiPlayPos.
    m_kState.m_uiPlays++;
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::Stop()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_kState.m_bPlaying = false;
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::SetCurrentPosition(uint32_t uiPlayPos)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (uiPlayPos > m_kState.m_aucData.size())
        return SoundErr::INVALIDARG;
    m_kState.m_uiPlayPos = uiPlayPos;
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::GetCurrentPosition(uint32_t* puiPlayPos, uint32_t* puiWritePos)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (puiPlayPos)
        *puiPlayPos = m_kState.m_uiPlayPos;
    if (puiWritePos)
        *puiWritePos = m_kState.m_uiPlayPos;
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::SetVolume(int32_t lVolume)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!(m_kState.m_uiFlags & SoundCaps::CTRLVOLUME))
        return SoundErr::INVALIDARG;
    m_kState.m_lVolume = lVolume;
    return SoundErr::OK;
}

SoundResult SoundTestBuffer::GetVolume(int32_t& lVolume)
{
    return Load(&State::m_lVolume, lVolume);
}

SoundResult SoundTestBuffer::SetPan(int32_t lPan)
{
    return Store(&State::m_lPan, lPan);
}

SoundResult SoundTestBuffer::SetFrequency(uint32_t uiFrequency)
{
    return Store(&State::m_uiFrequency, uiFrequency);
}

SoundResult SoundTestBuffer::GetFrequency(uint32_t& uiFrequency)
{
    return Load(&State::m_uiFrequency, uiFrequency);
}

SoundResult SoundTestBuffer::SetNotificationPositions(uint32_t uiCount, const uint32_t* puiOffsets, SoundEvent* pEvent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A null array is accepted with a count of zero, which empties the list.
    if (!(m_kState.m_uiFlags & SoundCaps::CTRLPOSITIONNOTIFY) || (uiCount && !puiOffsets))
        return SoundErr::INVALIDARG;
    m_kState.m_auiNotify.assign(puiOffsets, puiOffsets + uiCount);
    // Only the pointer is kept and Advance hands it back later, so the event must stay alive while
    // it is set here.
    m_pEvent = pEvent;
    return SoundErr::OK;
}

Sound3DBuffer* SoundTestBuffer::Get3D()
{
    // The 3D interface is this same object, so the result lives exactly as long as the buffer.
    return (m_kState.m_uiFlags & SoundCaps::CTRL3D) ? this : nullptr;
}

SoundResult SoundTestBuffer::SetPosition(const SoundVector& kPos, bool)
{
    return Store(&State::m_kPosition, kPos);
}

SoundResult SoundTestBuffer::GetPosition(SoundVector& kPos)
{
    return Load(&State::m_kPosition, kPos);
}

SoundResult SoundTestBuffer::SetVelocity(const SoundVector& kVel, bool)
{
    return Store(&State::m_kVelocity, kVel);
}

SoundResult SoundTestBuffer::GetVelocity(SoundVector& kVel)
{
    return Load(&State::m_kVelocity, kVel);
}

SoundResult SoundTestBuffer::SetMinDistance(float fDistance, bool)
{
    return Store(&State::m_fMinDistance, fDistance);
}

SoundResult SoundTestBuffer::GetMinDistance(float& fDistance)
{
    return Load(&State::m_fMinDistance, fDistance);
}

SoundResult SoundTestBuffer::SetMaxDistance(float fDistance, bool)
{
    return Store(&State::m_fMaxDistance, fDistance);
}

SoundResult SoundTestBuffer::GetMaxDistance(float& fDistance)
{
    return Load(&State::m_fMaxDistance, fDistance);
}

// Moves the cursor and counts the notifications passed, but leaves setting the event to the
// caller, after this buffer's mutex is released. Null means nothing to signal.
SoundEvent* SoundTestBuffer::Advance(uint32_t uiBytes, uint32_t& uiSignals)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    uiSignals = 0;
    const uint64_t uiSize = m_kState.m_aucData.size();
    if (!m_kState.m_bPlaying || uiSize == 0)
        return nullptr;
    uint64_t uiFrom = m_kState.m_uiPlayPos;
    // Kept unwrapped in 64 bits so that laps can be counted. Looping over 1000 bytes from 900 by
    // 300 gives 1200; offset 100 is then met at 1100 and counts once, and the cursor ends at 200.
    uint64_t uiTo = uiFrom + uiBytes;
    if (!m_kState.m_bLooping && uiTo >= uiSize)
    {
        uiTo = uiSize;
        m_kState.m_bPlaying = false;
    }
    // An offset is passed when the cursor moves from at or before it to
    // beyond it, over as many laps as the step covers.
    for (uint32_t uiOffset : m_kState.m_auiNotify)
    {
        // Starts at the lap holding the cursor. An offset equal to uiTo is left for the next step,
        // so it is not counted twice.
        for (uint64_t uiLap = uiFrom / uiSize * uiSize; uiLap + uiOffset < uiTo; uiLap += uiSize)
        {
            if (uiLap + uiOffset >= uiFrom)
                uiSignals++;
        }
    }
    // A one-shot buffer that reached its end was stopped above and goes back to 0.
    m_kState.m_uiPlayPos = static_cast<uint32_t>(m_kState.m_bPlaying ? uiTo % uiSize : (uiTo == uiSize ? 0 : uiTo));
    return uiSignals ? m_pEvent : nullptr;
}

void SoundTestBuffer::MarkLost()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_kState.m_bLost = true;
    m_kState.m_bPlaying = false;
}

SoundTestBuffer::State SoundTestBuffer::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Returns a full copy, sample bytes included, so later changes to the buffer do not show in
    // it.
    return m_kState;
}

SoundWaveFormat SoundTestBuffer::Format()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_kState.m_kFormat;
}

SoundTestListener::~SoundTestListener()
{
    // The comparison keeps an older listener from clearing the pointer to a newer one.
    if (m_pDevice && m_pDevice->m_pListener == this)
        m_pDevice->m_pListener = nullptr;
}

SoundResult SoundTestListener::SetPosition(const SoundVector& kPos, bool bDeferred)
{
    // The pending copy is updated for immediate calls too. Otherwise committing a deferred
    // orientation, which copies all three vectors, would bring back an outdated position.
    m_kPendingPosition = kPos;
    if (bDeferred)
        m_bPending = true;
    else
        m_kPosition = kPos;
    return SoundErr::OK;
}

SoundResult SoundTestListener::GetPosition(SoundVector& kPos)
{
    kPos = m_kPosition;
    return SoundErr::OK;
}

SoundResult SoundTestListener::GetVelocity(SoundVector& kVel)
{
    kVel = {0, 0, 0};
    return SoundErr::OK;
}

SoundResult SoundTestListener::SetOrientation(const SoundVector& kFront, const SoundVector& kTop, bool bDeferred)
{
    m_kPendingFront = kFront;
    m_kPendingTop = kTop;
    if (bDeferred)
        m_bPending = true;
    else
    {
        m_kFront = kFront;
        m_kTop = kTop;
    }
    return SoundErr::OK;
}

SoundResult SoundTestListener::GetOrientation(SoundVector& kFront, SoundVector& kTop)
{
    kFront = m_kFront;
    kTop = m_kTop;
    return SoundErr::OK;
}

SoundResult SoundTestListener::SetRolloffFactor(float fFactor, bool)
{
    m_fRolloff = fFactor;
    return SoundErr::OK;
}

SoundResult SoundTestListener::CommitDeferredSettings()
{
    if (m_bPending)
    {
        m_kPosition = m_kPendingPosition;
        m_kFront = m_kPendingFront;
        m_kTop = m_kPendingTop;
        m_bPending = false;
    }
    // Counts every call, even when nothing was pending.
    m_uiCommits++;
    return SoundErr::OK;
}

SoundTestDevice::SoundTestDevice()
{
    s_pCurrent = this;
}

SoundTestDevice::~SoundTestDevice()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Buffers are not deleted here; clearing their back pointer stops their destructors from
    // calling Forget on a dead device.
    for (SoundTestBuffer* pBuffer : m_apBuffers)
        pBuffer->m_pDevice = nullptr;
    if (m_pListener)
        m_pListener->m_pDevice = nullptr;
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
}

SoundResult SoundTestDevice::SetCooperativeLevel(void* hWnd, uint32_t uiLevel)
{
    m_hWnd = hWnd;
    m_uiLevel = uiLevel;
    // The arguments are recorded even when the preset result is a failure.
    return m_hrCooperative;
}

SoundResult SoundTestDevice::SetPrimaryFormat(const SoundWaveFormat& kFormat)
{
    m_kPrimary = kFormat;
    return m_hrPrimary;
}

SoundResult SoundTestDevice::CreateListener(SoundListener** ppListener)
{
    if (!ppListener)
        return SoundErr::INVALIDARG;
    SoundTestListener* pListener = new (std::nothrow) SoundTestListener(this);
    *ppListener = pListener;
    if (!pListener)
        return SoundErr::OUTOFMEMORY;
    m_pListener = pListener;
    return SoundErr::OK;
}

SoundResult SoundTestDevice::CreateBuffer(const SoundBufferDesc& kDesc, SoundBuffer** ppBuffer)
{
    if (!ppBuffer || !kDesc.m_pFormat || kDesc.m_uiBufferBytes == 0)
        return SoundErr::INVALIDARG;
    *ppBuffer = nullptr;
    // A preset result applies to one call only. Calls rejected by the argument check above do not
    // use it up.
    const SoundResult hr = m_hrNextCreate;
    m_hrNextCreate = SoundErr::OK;
    if (SoundFailed(hr))
        return hr;
    SoundTestBuffer* pBuffer = new (std::nothrow) SoundTestBuffer(this, kDesc);
    if (!pBuffer)
        return SoundErr::OUTOFMEMORY;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_apBuffers.push_back(pBuffer);
    }
    *ppBuffer = pBuffer;
    return hr;
}

void SoundTestDevice::Advance(uint32_t uiMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (SoundTestBuffer* pBuffer : m_apBuffers)
    {
        const uint64_t uiRate = pBuffer->Format().m_uiAvgBytesPerSec;
        // The product is taken in 64 bits, and division drops the fraction: 11025 bytes per second
        // over 1 ms gives 11 bytes, so many short steps move less than one long step.
        const uint32_t uiBytes = static_cast<uint32_t>(uiRate * uiMilliseconds / 1000);
        uint32_t uiSignals = 0;
        if (SoundEvent* pEvent = pBuffer->Advance(uiBytes, uiSignals))
        {
            // Set runs once per offset passed, with the device mutex still held, so it must not
            // lead back into GetBuffers, CreateBuffer or a buffer's destructor on this thread.
            for (uint32_t i = 0; i < uiSignals; ++i)
                pEvent->Set();
        }
    }
}

std::vector<SoundTestBuffer*> SoundTestDevice::GetBuffers()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_apBuffers;
}

void SoundTestDevice::Forget(SoundTestBuffer* pBuffer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_apBuffers.erase(std::remove(m_apBuffers.begin(), m_apBuffers.end(), pBuffer), m_apBuffers.end());
}

void SoundTestDevice::Install()
{
    SoundSetDeviceFactory(MakeTestDevice);
}

void SoundTestDevice::Uninstall()
{
    SoundSetDeviceFactory(nullptr);
}

SoundTestDevice* SoundTestDevice::Current()
{
    return s_pCurrent;
}
