#pragma once
// A sound source: a file, a kind (0 positional, 1 plain), playback
// parameters and, once loaded, one device buffer. Sources are fire-and-forget:
// the per-frame update releases a source as soon as it no longer plays.
// A streamed source (kind 1) has a thread of its own that refills its
// 400,000-byte buffer a quarter at a time; a per-source mutex guards the
// buffer state between that thread and the main thread.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/scene/NiAVObject.h"
#include "platform/sound/SoundTypes.h"

class CQEventHandler;
class NiAudioSystem;
class SoundBuffer;
class Sound3DBuffer;
class SoundEvent;
class SoundReader;
struct OSThread;

class NiAudioSource : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        TYPE_3D = 0,
        TYPE_AMBIENT = 1,
    };
    enum : uint16_t
    {
        CONE_SET_MASK = 0x1,
        LOADED_MASK = 0x2,
        STREAMED_MASK = 0x4,
        SHARED_MASK = 0x8,
    };
    enum : int32_t
    {
        STATUS_STOPPED = 0,
        STATUS_PLAYING = 1,
        STATUS_NOT_LOADED = 6,
    };
    enum : uint32_t
    {
        STREAM_BUFFER_SIZE = 400000,
        STREAM_NOTIFY_SIZE = 100000,
        STREAM_NOTIFY_COUNT = 4,
        // Static buffers hold the whole sound; larger ones are refused.
        MAX_STATIC_BUFFER_SIZE = 64u << 20,
    };

    explicit NiAudioSource(uint32_t uiKind = TYPE_3D);
    ~NiAudioSource() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    virtual uint32_t GetKind() const { return m_uiKind; }
    virtual void SetShared(bool bShared);
    virtual bool IsShared() const { return (m_usFlags & SHARED_MASK) != 0; }
    virtual void SetStreamed(bool bStreamed);
    virtual bool IsStreamed() const { return (m_usFlags & STREAMED_MASK) != 0; }
    virtual void SetFilename(const char* pcPath);
    virtual const char* GetFilename() const { return m_pcFilename; }
    virtual const char* GetFileTitle() const { return m_pcFileTitle; }
    virtual bool NeedsLoading() const;
    virtual bool Unload();
    virtual bool SetConeValues(float fA, float fB, float fC);
    virtual void GetConeValues(float& fA, float& fB, float& fC) const;
    virtual void SetDirection(const Point3& kDir) { m_kDirection = kDir; }
    virtual const Point3& GetDirection() const { return m_kDirection; }
    virtual void SetUp(const Point3& kUp) { m_kUp = kUp; }
    virtual const Point3& GetUp() const { return m_kUp; }
    virtual bool SetMinMaxDistance(float fMin, float fMax);
    virtual void GetMinMaxDistance(float& fMin, float& fMax) const;
    virtual bool SetGain(float fGain);
    virtual float GetGain() const;
    virtual bool StartFade(float fTarget, float fStartTime, float fDuration);
    virtual bool SetPlaybackRate(float fFactor);
    virtual float GetPlaybackRate() const { return m_fPlaybackRate; }
    virtual int32_t SetLoopCount(uint32_t uiCount);
    virtual uint32_t GetLoopCount() const { return m_uiLoopCount; }
    virtual bool Play();
    virtual bool Stop();
    virtual int32_t GetStatus() const;
    virtual bool SetAuxA(float f);
    virtual float GetAuxA() const;
    virtual bool SetAuxB(int32_t i);
    virtual int32_t GetAuxB() const;
    virtual void Update(float fTime);
    virtual bool SetAuxC(float f);
    virtual float GetAuxC() const;
    virtual bool SetAuxD(float f);
    virtual float GetAuxD() const;
    virtual bool SetAuxE(float f);
    virtual float GetAuxE() const;
    virtual void GetPosition(Point3& kPos) const;
    virtual void SetVelocity(const Point3& kVel) { m_kVelocity = kVel; }
    virtual void GetVelocity(Point3& kVel) const;
    virtual void SetLoaded(bool bLoaded) { SetFlag(LOADED_MASK, bLoaded); }
    virtual bool IsLoaded() const { return (m_usFlags & LOADED_MASK) != 0; }
    virtual void StopAndRewind();
    virtual void SetConeSet(bool bSet) { SetFlag(CONE_SET_MASK, bSet); }
    virtual bool IsConeSet() const { return (m_usFlags & CONE_SET_MASK) != 0; }
    virtual void SetEventTarget(CQEventHandler* pkTarget) { m_pkEventTarget = pkTarget; }
    virtual bool Load(bool bKeepCached);
    virtual void GetStoredVelocity(Point3& kVel) const { kVel = m_kVelocity; }

    // Volume = percent x 3500 / 100 - 3500, and -3500 becomes silent.
    static void SetVolumePercent(int32_t iPercent, NiAudioSource* pkSource);

    void SetOnStopped(void (*pfnOnStopped)(NiAudioSource*)) { m_pfnOnStopped = pfnOnStopped; }
    void SetUserData(uint32_t uiData) { m_uiUserData = uiData; }
    // What the game started the sound as (its music, speech, effects bits).
    void SetGameKind(int32_t iKind) { m_iGameKind = iKind; }
    int32_t GetGameKind() const { return m_iGameKind; }
    uint32_t GetUserData() const { return m_uiUserData; }
    // The system's Shutdown no longer lists this source, and the system may
    // go before it (a node holds it).
    void ForgetSystem() { m_pkSystem = nullptr; }
    int32_t GetState() const { return m_iState; }
    int32_t GetVolume() const { return m_lVolume; }
    uint32_t GetFrequency() const { return m_uiFrequency; }
    SoundBuffer* GetBuffer() const { return m_apBuffers; }
    SoundReader* GetReader() const { return m_pkReader; }
    bool IsStreaming() const { return m_bStreaming; }
    // The source holds a buffer of its own (loaded and not sharing another's).
    bool IsBuffered() const { return m_apBuffers != nullptr && IsLoaded(); }
    bool IsPositionalBuffered() const { return IsBuffered() && m_uiKind == TYPE_3D; }

    // Sound buffers and streaming.
    static SoundResult CreateSoundBuffer(NiAudioSystem* pkSystem, NiAudioSource* pkSource, uint32_t uiFlags,
                                         bool bKeepCached, const uint8_t* pucAlgorithm, const char* pcPath);
    static SoundResult CreateStreamingBuffer(NiAudioSystem* pkSystem, NiAudioSource* pkSource, SoundEvent* pkEvent,
                                             bool bKeepCached, const uint8_t* pucAlgorithm, const char* pcPath);
    SoundResult FillBufferWithSound(SoundBuffer* pkBuffer);
    static SoundResult RestoreBuffer(SoundBuffer* pkBuffer, bool& bWasRestored);
    SoundBuffer* GetFreeBuffer();
    SoundResult PlayBuffer(int32_t lVolume);
    SoundResult PlayBuffer3D(int32_t lVolume);
    bool IsPlaying() const;
    SoundResult Get3DInterface(Sound3DBuffer** ppOut) const;
    SoundResult HandleStreamNotification();
    static void StreamThreadProc(void* pvSource);

protected:
    void SetFlag(uint16_t usMask, bool bSet) { m_usFlags = uint16_t(bSet ? (m_usFlags | usMask) : (m_usFlags & ~usMask)); }
    // Each takes the buffer mutex; the Locked forms expect it held.
    bool InitBuffers(SoundBuffer* pkBuffer, uint32_t uiSize, SoundReader* pkReader, uint32_t uiFlags);
    void InitStreaming(SoundReader* pkReader, SoundBuffer* pkBuffer, uint32_t uiFlags);
    SoundResult FillBufferLocked(SoundBuffer* pkBuffer);
    // The free buffer, restored and refilled when it had been lost.
    SoundResult PrepareFreeBuffer(SoundBuffer*& pkBuffer);
    void StopAndRewindLocked();
    SoundResult HandleStreamNotificationLocked();
    // Ends the streaming thread (outside the archive lock, which the thread
    // only holds inside a read) and closes the notification event.
    void EndStreamThread();
    // Drops the buffer, its 3D part and the reader reference.
    void ReleaseBuffers();
    void FadeStep(float fTime);

    uint16_t m_usFlags = 0;
    char* m_pcFilename = nullptr;
    char* m_pcFileTitle = nullptr;
    uint32_t m_uiKind;
    uint32_t m_uiLoopCount = 1;
    float m_afCone[3] = {0.0f, 0.0f, 0.0f};
    Point3 m_kDirection = Point3(-1.0f, 0.0f, 0.0f);
    Point3 m_kUp = Point3(0.0f, 1.0f, 0.0f);
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    float m_fGain = 0.0f;
    float m_fPlaybackRate = 1.0f;
    float m_fAuxA = 0.0f;
    int32_t m_iAuxB = 0;
    float m_fAuxC = 0.0f;
    float m_fAuxD = 0.0f;
    float m_fAuxE = 0.0f;
    float m_fFadeStartGain = 0.0f;
    float m_fFadeTargetGain = 0.0f;
    float m_fFadeStartTime = -1.0f;
    float m_fFadeDuration = 0.0f;
    Point3 m_kVelocity = Point3(0.0f, 0.0f, 0.0f);

    NiAudioSystem* m_pkSystem;
    CQEventHandler* m_pkEventTarget = nullptr;
    uint32_t m_uiUserData = 0;
    int32_t m_iGameKind = 0;
    void (*m_pfnOnStopped)(NiAudioSource*) = nullptr;
    SoundEvent* m_hNotifyEvent = nullptr;
    OSThread* m_hStreamThread = nullptr;
    std::atomic<bool> m_bStopStream{false};
    Sound3DBuffer* m_pBuffer3D = nullptr;
    int32_t m_iState = STATUS_NOT_LOADED;

    // Buffer state, guarded by m_kBufferMutex.
    mutable std::recursive_mutex m_kBufferMutex;
    SoundBuffer* m_apBuffers = nullptr;   // the one buffer
    uint32_t m_uiBufferSize = 0;
    SoundReader* m_pkReader = nullptr;    // one reference held
    uint32_t m_uiBufferCount = 0;
    uint32_t m_uiCreationFlags = 0;
    bool m_bStreaming = false;
    uint32_t m_uiLastPlayPos = 0;
    uint32_t m_uiPlayProgress = 0;
    uint32_t m_uiNotifySize = 0;
    uint32_t m_uiNextWriteOffset = 0;
    bool m_bFillWithSilence = false;
    // A rewound stream's buffer still holds what the refills left in it; the
    // next play fills it from the start of the sound.
    bool m_bRefillOnPlay = false;

    int32_t m_lVolume = 0;
    uint32_t m_uiFrequency = 0;
};
