#pragma once
// The sound device the audio classes call: buffers holding PCM bytes that
// play, loop and report a play cursor; optional 3D control of a buffer; the
// 3D listener; position notifications for streaming. Objects are owned by
// whoever created them and deleted by it; a buffer outlives its 3D part.
#include <cstdint>

#include "platform/sound/SoundTypes.h"

class SoundEvent;

class Sound3DBuffer
{
public:
    virtual ~Sound3DBuffer() = default;

    // bDeferred settings wait for the listener's CommitDeferredSettings.
    virtual SoundResult SetPosition(const SoundVector& kPos, bool bDeferred) = 0;
    virtual SoundResult GetPosition(SoundVector& kPos) = 0;
    virtual SoundResult SetVelocity(const SoundVector& kVel, bool bDeferred) = 0;
    virtual SoundResult GetVelocity(SoundVector& kVel) = 0;
    virtual SoundResult SetMinDistance(float fDistance, bool bDeferred) = 0;
    virtual SoundResult GetMinDistance(float& fDistance) = 0;
    virtual SoundResult SetMaxDistance(float fDistance, bool bDeferred) = 0;
    virtual SoundResult GetMaxDistance(float& fDistance) = 0;
};

class SoundBuffer
{
public:
    virtual ~SoundBuffer() = default;

    virtual SoundResult GetStatus(uint32_t& uiStatus) = 0;
    virtual SoundResult Restore() = 0;
    // Up to two regions (the second when the range wraps past the end).
    virtual SoundResult Lock(uint32_t uiOffset, uint32_t uiBytes, void** ppPart1, uint32_t* puiBytes1,
                             void** ppPart2, uint32_t* puiBytes2) = 0;
    virtual SoundResult Unlock(void* pPart1, uint32_t uiBytes1, void* pPart2, uint32_t uiBytes2) = 0;
    virtual SoundResult Play(uint32_t uiFlags) = 0;
    virtual SoundResult Stop() = 0;
    virtual SoundResult SetCurrentPosition(uint32_t uiPlayPos) = 0;
    virtual SoundResult GetCurrentPosition(uint32_t* puiPlayPos, uint32_t* puiWritePos) = 0;
    virtual SoundResult SetVolume(int32_t lVolume) = 0;
    virtual SoundResult GetVolume(int32_t& lVolume) = 0;
    virtual SoundResult SetPan(int32_t lPan) = 0;
    virtual SoundResult SetFrequency(uint32_t uiFrequency) = 0;
    virtual SoundResult GetFrequency(uint32_t& uiFrequency) = 0;
    // Offsets at which the event is signalled as the play cursor passes;
    // needs the position-notify flag.
    virtual SoundResult SetNotificationPositions(uint32_t uiCount, const uint32_t* puiOffsets, SoundEvent* pEvent) = 0;
    // The buffer's 3D control, or null without the 3D flag (not owned).
    virtual Sound3DBuffer* Get3D() = 0;
};

class SoundListener
{
public:
    virtual ~SoundListener() = default;

    virtual SoundResult SetPosition(const SoundVector& kPos, bool bDeferred) = 0;
    virtual SoundResult GetPosition(SoundVector& kPos) = 0;
    virtual SoundResult GetVelocity(SoundVector& kVel) = 0;
    virtual SoundResult SetOrientation(const SoundVector& kFront, const SoundVector& kTop, bool bDeferred) = 0;
    virtual SoundResult GetOrientation(SoundVector& kFront, SoundVector& kTop) = 0;
    virtual SoundResult SetRolloffFactor(float fFactor, bool bDeferred) = 0;
    virtual SoundResult CommitDeferredSettings() = 0;
};

class SoundDevice
{
public:
    virtual ~SoundDevice() = default;

    virtual SoundResult SetCooperativeLevel(void* hWnd, uint32_t uiLevel) = 0;
    // The format of the primary (mixing) buffer.
    virtual SoundResult SetPrimaryFormat(const SoundWaveFormat& kFormat) = 0;
    virtual SoundResult CreateListener(SoundListener** ppListener) = 0;
    virtual SoundResult CreateBuffer(const SoundBufferDesc& kDesc, SoundBuffer** ppBuffer) = 0;
};

// Makes a device on the default output through the installed backend (the
// OpenAL one unless a test installed another).
using SoundDeviceFactory = SoundResult (*)(SoundDevice** ppDevice);
SoundResult SoundCreateDevice(SoundDevice** ppDevice);
// Null restores the OpenAL backend.
void SoundSetDeviceFactory(SoundDeviceFactory pfnFactory);
SoundResult SoundCreateOpenALDevice(SoundDevice** ppDevice);
