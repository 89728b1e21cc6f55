#pragma once
// A deterministic sound device for tests: buffers are plain memory, nothing
// is heard, and play cursors move only when the test advances the fake clock.
// Every call that changes a buffer is recorded in its fields for the test to
// read. Safe to use from a streaming thread while the test drives the clock.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sound/SoundDevice.h"

class SoundTestDevice;

class SoundTestBuffer : public SoundBuffer, public Sound3DBuffer
{
public:
    SoundTestBuffer(SoundTestDevice* pDevice, const SoundBufferDesc& kDesc);
    ~SoundTestBuffer() override;

    SoundResult GetStatus(uint32_t& uiStatus) override;
    SoundResult Restore() override;
    SoundResult Lock(uint32_t uiOffset, uint32_t uiBytes, void** ppPart1, uint32_t* puiBytes1, void** ppPart2,
                     uint32_t* puiBytes2) override;
    SoundResult Unlock(void* pPart1, uint32_t uiBytes1, void* pPart2, uint32_t uiBytes2) override;
    SoundResult Play(uint32_t uiFlags) override;
    SoundResult Stop() override;
    SoundResult SetCurrentPosition(uint32_t uiPlayPos) override;
    SoundResult GetCurrentPosition(uint32_t* puiPlayPos, uint32_t* puiWritePos) override;
    SoundResult SetVolume(int32_t lVolume) override;
    SoundResult GetVolume(int32_t& lVolume) override;
    SoundResult SetPan(int32_t lPan) override;
    SoundResult SetFrequency(uint32_t uiFrequency) override;
    SoundResult GetFrequency(uint32_t& uiFrequency) override;
    SoundResult SetNotificationPositions(uint32_t uiCount, const uint32_t* puiOffsets, SoundEvent* pEvent) override;
    Sound3DBuffer* Get3D() override;

    SoundResult SetPosition(const SoundVector& kPos, bool bDeferred) override;
    SoundResult GetPosition(SoundVector& kPos) override;
    SoundResult SetVelocity(const SoundVector& kVel, bool bDeferred) override;
    SoundResult GetVelocity(SoundVector& kVel) override;
    SoundResult SetMinDistance(float fDistance, bool bDeferred) override;
    SoundResult GetMinDistance(float& fDistance) override;
    SoundResult SetMaxDistance(float fDistance, bool bDeferred) override;
    SoundResult GetMaxDistance(float& fDistance) override;

    // Moves the cursor by a number of bytes when playing: a looping buffer
    // wraps, any other stops at its end. Returns the event to signal (once
    // per notification offset passed) through the count.
    SoundEvent* Advance(uint32_t uiBytes, uint32_t& uiSignals);
    // The next Restore is needed: the status reports a lost buffer.
    void MarkLost();

    // What the test reads. Take a copy under Snapshot when a thread runs.
    struct State
    {
        uint32_t m_uiFlags = 0;
        SoundWaveFormat m_kFormat = {};
        std::vector<uint8_t> m_aucData;
        bool m_bPlaying = false;
        bool m_bLooping = false;
        bool m_bLost = false;
        uint32_t m_uiPlayPos = 0;
        uint32_t m_uiPlays = 0;
        int32_t m_lVolume = 0;
        int32_t m_lPan = 0;
        uint32_t m_uiFrequency = 0;
        std::vector<uint32_t> m_auiNotify;
        SoundVector m_kPosition = {0, 0, 0};
        SoundVector m_kVelocity = {0, 0, 0};
        float m_fMinDistance = 1.0f;
        float m_fMaxDistance = 1e9f;
    };
    State Snapshot();
    // The format alone: no copy of the bytes, which a streaming thread may be
    // writing between its Lock and Unlock.
    SoundWaveFormat Format();

private:
    // One field of the state under the buffer's lock.
    template <class T, class V>
    SoundResult Store(T State::*pField, const V& kValue)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_kState.*pField = kValue;
        return SoundErr::OK;
    }
    template <class T, class V>
    SoundResult Load(T State::*pField, V& kValue)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        kValue = m_kState.*pField;
        return SoundErr::OK;
    }

    friend class SoundTestDevice;
    SoundTestDevice* m_pDevice;
    std::mutex m_Mutex;
    State m_kState;
    SoundEvent* m_pEvent = nullptr;
};

class SoundTestListener : public SoundListener
{
public:
    explicit SoundTestListener(SoundTestDevice* pDevice) : m_pDevice(pDevice) {}
    ~SoundTestListener() override;

    SoundResult SetPosition(const SoundVector& kPos, bool bDeferred) override;
    SoundResult GetPosition(SoundVector& kPos) override;
    SoundResult GetVelocity(SoundVector& kVel) override;
    SoundResult SetOrientation(const SoundVector& kFront, const SoundVector& kTop, bool bDeferred) override;
    SoundResult GetOrientation(SoundVector& kFront, SoundVector& kTop) override;
    SoundResult SetRolloffFactor(float fFactor, bool bDeferred) override;
    SoundResult CommitDeferredSettings() override;

    // Committed values and the pending deferred ones.
    SoundVector m_kPosition = {0, 0, 0};
    SoundVector m_kFront = {0, 0, 1};
    SoundVector m_kTop = {0, 1, 0};
    float m_fRolloff = 1.0f;
    SoundVector m_kPendingPosition = {0, 0, 0};
    SoundVector m_kPendingFront = {0, 0, 1};
    SoundVector m_kPendingTop = {0, 1, 0};
    bool m_bPending = false;
    uint32_t m_uiCommits = 0;
    SoundTestDevice* m_pDevice;
};

class SoundTestDevice : public SoundDevice
{
public:
    SoundTestDevice();
    ~SoundTestDevice() override;

    SoundResult SetCooperativeLevel(void* hWnd, uint32_t uiLevel) override;
    SoundResult SetPrimaryFormat(const SoundWaveFormat& kFormat) override;
    SoundResult CreateListener(SoundListener** ppListener) override;
    SoundResult CreateBuffer(const SoundBufferDesc& kDesc, SoundBuffer** ppBuffer) override;

    // Advances the fake clock: every playing buffer moves by the bytes its
    // format plays in that time, and notification events are signalled.
    void Advance(uint32_t uiMilliseconds);
    // Buffers in creation order that still exist.
    std::vector<SoundTestBuffer*> GetBuffers();
    SoundTestListener* GetListener() const { return m_pListener; }

    // Installed as the device factory, the next created device is a test
    // device that the caller reaches through Current (null after it is gone).
    static void Install();
    static void Uninstall();
    static SoundTestDevice* Current();

    // A code that the next CreateBuffer (or CreateListener, Startup's steps)
    // returns; OK_FALSE-like successes still create the buffer.
    SoundResult m_hrNextCreate = SoundErr::OK;
    SoundResult m_hrCooperative = SoundErr::OK;
    SoundResult m_hrPrimary = SoundErr::OK;
    SoundWaveFormat m_kPrimary = {};
    void* m_hWnd = nullptr;
    uint32_t m_uiLevel = 0;

private:
    friend class SoundTestBuffer;
    friend class SoundTestListener;
    void Forget(SoundTestBuffer* pBuffer);

    std::mutex m_Mutex;
    std::vector<SoundTestBuffer*> m_apBuffers;
    SoundTestListener* m_pListener = nullptr;   // not owned
};
