// The sound device on OpenAL Soft. A buffer is our own copy of its bytes and
// one AL source. A static buffer plays one AL buffer holding the whole copy.
// A buffer with notification positions is a stream: the copy is cut into
// segments that end at the notification offsets, each segment is an AL
// buffer in the source's queue, and the end of a segment is the moment its
// notification fires. A service thread unqueues played segments, signals the
// event and requeues each segment once the caller has written it again.
// The interface is left-handed (z into the screen); AL's frame is
// right-handed, so z is negated on the way in and out.
#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/os/OSThread.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundEvent.h"

namespace
{
class ALSoundDevice;

// Returns 0 for whatever AL can't be given here: formats that aren't PCM, more than two channels,
// or samples other than 8 or 16 bits. CreateBuffer turns that 0 into BADFORMAT.
ALenum ALFormatOf(const SoundWaveFormat& kFormat)
{
    if (!SoundIsPcm(kFormat))
        return 0;
    if (kFormat.m_usChannels == 1)
        return kFormat.m_usBitsPerSample == 8 ? AL_FORMAT_MONO8 : kFormat.m_usBitsPerSample == 16 ? AL_FORMAT_MONO16 : 0;
    if (kFormat.m_usChannels == 2)
        return kFormat.m_usBitsPerSample == 8 ? AL_FORMAT_STEREO8 : kFormat.m_usBitsPerSample == 16 ? AL_FORMAT_STEREO16 : 0;
    return 0;
}

// One object is both the buffer and its 3D part, so the pointer from Get3D must not be deleted.
// m_Mutex guards the state against the service thread. ServiceThread and ListenerChanged take a
// buffer's mutex while holding the device's, so a method here must not call the device with its
// own mutex held: the opposite order could deadlock.
class ALSoundBuffer : public SoundBuffer, public Sound3DBuffer
{
public:
    ALSoundBuffer(ALSoundDevice* pDevice, const SoundBufferDesc& kDesc, ALenum eFormat);
    ~ALSoundBuffer() override;
    // A constructor can't return an error, so CreateBuffer asks here whether both AL objects were
    // made.
    bool IsValid() const { return m_uiSource != 0 && m_uiStatic != 0; }

    SoundResult GetStatus(uint32_t& uiStatus) override;
    SoundResult Restore() override { return SoundErr::OK; }
    SoundResult Lock(uint32_t uiOffset, uint32_t uiBytes, void** ppPart1, uint32_t* puiBytes1, void** ppPart2,
                     uint32_t* puiBytes2) override;
    SoundResult Unlock(void* pPart1, uint32_t uiBytes1, void* pPart2, uint32_t uiBytes2) override;
    SoundResult Play(uint32_t uiFlags) override;
    SoundResult Stop() override;
    SoundResult SetCurrentPosition(uint32_t uiPlayPos) override;
    SoundResult GetCurrentPosition(uint32_t* puiPlayPos, uint32_t* puiWritePos) override;
    SoundResult SetVolume(int32_t lVolume) override;
    SoundResult GetVolume(int32_t& lVolume) override;
    SoundResult SetPan(int32_t) override { return SoundErr::OK; }
    SoundResult SetFrequency(uint32_t uiFrequency) override;
    SoundResult GetFrequency(uint32_t& uiFrequency) override;
    SoundResult SetNotificationPositions(uint32_t uiCount, const uint32_t* puiOffsets, SoundEvent* pEvent) override;
    Sound3DBuffer* Get3D() override { return (m_uiFlags & SoundCaps::CTRL3D) ? this : nullptr; }

    SoundResult SetPosition(const SoundVector& kPos, bool bDeferred) override;
    SoundResult GetPosition(SoundVector& kPos) override;
    SoundResult SetVelocity(const SoundVector& kVel, bool bDeferred) override;
    SoundResult GetVelocity(SoundVector& kVel) override;
    SoundResult SetMinDistance(float fDistance, bool bDeferred) override;
    SoundResult GetMinDistance(float& fDistance) override;
    SoundResult SetMaxDistance(float fDistance, bool bDeferred) override;
    SoundResult GetMaxDistance(float& fDistance) override;

    // Service thread: played segments out, written ones back in.
    void Service();
    // The device is going: AL objects are deleted, calls fail from now on.
    void Detach();
    void ApplyGain(const SoundVector& kListener, float fRolloff);

private:
    // The ends are filled in once SetNotificationPositions has succeeded, and from then on they
    // select the streaming path.
    bool IsStream() const { return !m_auiSegmentEnd.empty(); }
    // Segments touch, so one starts where the previous ends: with ends 100, 200 and 300, segment 2
    // starts at 200.
    uint32_t SegmentStart(size_t i) const { return i == 0 ? 0 : m_auiSegmentEnd[i - 1]; }
    // This and the three helpers below expect the caller to hold m_Mutex, which can't be locked
    // twice by one thread.
    void UploadStatic();
    void QueueWritten();
    void ClearQueue();
    void ApplyGainLocked();

    ALSoundDevice* m_pDevice;
    std::mutex m_Mutex;
    uint32_t m_uiFlags;
    SoundWaveFormat m_kFormat;
    ALenum m_eFormat;
    // Sized once in the constructor, so the pointers that Lock hands out stay good for the
    // buffer's life.
    std::vector<uint8_t> m_aucData;
    ALuint m_uiSource = 0;
    ALuint m_uiStatic = 0;
    // True while m_uiStatic is filled and attached to the source.
    bool m_bStaticAttached = false;
    int32_t m_lVolume = 0;
    uint32_t m_uiFrequency;
    SoundVector m_kPosition = {0, 0, 0};
    SoundVector m_kVelocity = {0, 0, 0};
    float m_fMinDistance = 1.0f;
    float m_fMaxDistance = 1e9f;
    SoundVector m_kListener = {0, 0, 0};
    // Silenced by distance. Kept apart from m_lVolume so that the volume returns once the listener
    // is near again.
    bool m_bMuted = false;
    // Streams.
    std::vector<uint32_t> m_auiSegmentEnd;   // exclusive ends, ascending
    std::vector<ALuint> m_auiSegments;
    // Segments now in the source's queue; their AL buffers must not be refilled.
    std::vector<uint8_t> m_abQueued;
    // Segments with new bytes that are not queued yet.
    std::vector<uint8_t> m_abWritten;
    std::deque<size_t> m_kQueue;             // segments in play order
    // Kept between calls, so that queueing goes on round the ring where it last stopped.
    size_t m_uiNextToQueue = 0;
    SoundEvent* m_pEvent = nullptr;
    // What the caller asked for. It differs from the source's state when a stream has run dry.
    bool m_bWantPlaying = false;
};

// Holds no settings of its own: position and rolloff live in the device, orientation and velocity
// in AL. The device clears m_pDevice when it goes, and the methods that need it then return
// NOTINITIALIZED.
class ALSoundListener : public SoundListener
{
public:
    explicit ALSoundListener(ALSoundDevice* pDevice) : m_pDevice(pDevice) {}
    ~ALSoundListener() override;

    SoundResult SetPosition(const SoundVector& kPos, bool bDeferred) override;
    SoundResult GetPosition(SoundVector& kPos) override;
    SoundResult GetVelocity(SoundVector& kVel) override;
    SoundResult SetOrientation(const SoundVector& kFront, const SoundVector& kTop, bool bDeferred) override;
    SoundResult GetOrientation(SoundVector& kFront, SoundVector& kTop) override;
    SoundResult SetRolloffFactor(float fFactor, bool bDeferred) override;
    // There is nothing to commit, because the setters ignore their deferred flag and act at once.
    SoundResult CommitDeferredSettings() override { return SoundErr::OK; }

    ALSoundDevice* m_pDevice;
};

// Owns the AL device, the context and the service thread; buffers and listener belong to the
// callers and are just known here. m_Mutex guards the buffer list, the listener pointer, and the
// listener's position and rolloff. Buffers and listener may outlive the device, whose destructor
// cuts them off first.
class ALSoundDevice : public SoundDevice
{
public:
    ALSoundDevice() = default;
    ~ALSoundDevice() override;
    SoundResult Open();

    SoundResult SetCooperativeLevel(void*, uint32_t) override { return SoundErr::OK; }
    SoundResult SetPrimaryFormat(const SoundWaveFormat&) override { return SoundErr::OK; }
    SoundResult CreateListener(SoundListener** ppListener) override;
    SoundResult CreateBuffer(const SoundBufferDesc& kDesc, SoundBuffer** ppBuffer) override;

    void Forget(ALSoundBuffer* pBuffer);
    // Listener moves and rolloff changes reach every buffer's distance mute.
    void ListenerChanged(const SoundVector& kPos, float fRolloff);
    SoundVector GetListenerPosition();
    float GetRolloff();

    std::mutex m_Mutex;
    ALSoundListener* m_pListener = nullptr;   // not owned

private:
    static void ServiceThread(void* pContext);

    ALCdevice* m_pALDevice = nullptr;
    ALCcontext* m_pContext = nullptr;
    std::vector<ALSoundBuffer*> m_apBuffers;
    SoundVector m_kListener = {0, 0, 0};
    float m_fRolloff = 1.0f;
    std::atomic<bool> m_bQuit{false};
    OSThread* m_pThread = nullptr;
};

// ---------------------------------------------------------------- buffers

ALSoundBuffer::ALSoundBuffer(ALSoundDevice* pDevice, const SoundBufferDesc& kDesc, ALenum eFormat)
    : m_pDevice(pDevice), m_uiFlags(kDesc.m_uiFlags), m_kFormat(*kDesc.m_pFormat), m_eFormat(eFormat),
      m_aucData(kDesc.m_uiBufferBytes, 0), m_uiFrequency(kDesc.m_pFormat->m_uiSamplesPerSec)
{
    // 8-bit PCM is unsigned with its middle at 0x80, so zeros would not be silence. 16-bit samples
    // are signed, and there the zeros are right.
    if (kDesc.m_pFormat->m_usBitsPerSample == 8)
        std::fill(m_aucData.begin(), m_aucData.end(), uint8_t(0x80));
    // Reading the error also clears it, so an old one can't be taken for a failure of
    // alGenSources.
    alGetError();
    alGenSources(1, &m_uiSource);
    if (alGetError() != AL_NO_ERROR)
        m_uiSource = 0;
    alGenBuffers(1, &m_uiStatic);
    if (alGetError() != AL_NO_ERROR)
        m_uiStatic = 0;
    if (!IsValid())
        return;
    if (m_uiFlags & SoundCaps::CTRL3D)
    {
        // Takes over the current rolloff and listener position, since ListenerChanged reaches just
        // the buffers already in the device's list. Both getters lock the device's mutex, so
        // CreateBuffer must not hold it while constructing.
        alSourcei(m_uiSource, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(m_uiSource, AL_REFERENCE_DISTANCE, m_fMinDistance);
        alSourcef(m_uiSource, AL_MAX_DISTANCE, m_fMaxDistance);
        alSourcef(m_uiSource, AL_ROLLOFF_FACTOR, pDevice->GetRolloff());
        m_kListener = pDevice->GetListenerPosition();
    }
    else
    {
        // Plain buffers sit on the listener.
        alSourcei(m_uiSource, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_uiSource, AL_POSITION, 0, 0, 0);
        alSourcef(m_uiSource, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

ALSoundBuffer::~ALSoundBuffer()
{
    // Leaving the list comes first: Forget waits for a service pass in progress, and later passes
    // no longer meet this buffer while it is being torn down. The pointer is null if the device
    // went first.
    if (m_pDevice)
        m_pDevice->Forget(this);
    Detach();
}

void ALSoundBuffer::Detach()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_uiSource)
    {
        // AL refuses to delete a buffer that a source still uses, so the source is stopped,
        // emptied and deleted before the buffers.
        alSourceStop(m_uiSource);
        alSourcei(m_uiSource, AL_BUFFER, 0);
        alDeleteSources(1, &m_uiSource);
    }
    if (m_uiStatic)
        alDeleteBuffers(1, &m_uiStatic);
    if (!m_auiSegments.empty())
        alDeleteBuffers(static_cast<ALsizei>(m_auiSegments.size()), m_auiSegments.data());
    m_auiSegments.clear();
    // With the handles at 0, a second Detach from the destructor makes no AL calls, which matters
    // once the context is gone.
    m_uiSource = 0;
    m_uiStatic = 0;
    m_pDevice = nullptr;
}

SoundResult ALSoundBuffer::GetStatus(uint32_t& uiStatus)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    uiStatus = 0;
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    bool bPlaying;
    // A stream's source stops by itself when the caller writes too slowly, so the wish to play is
    // reported, not AL's state.
    if (IsStream())
        bPlaying = m_bWantPlaying;
    else
    {
        ALint iState = 0;
        alGetSourcei(m_uiSource, AL_SOURCE_STATE, &iState);
        bPlaying = iState == AL_PLAYING;
    }
    ALint iLooping = 0;
    alGetSourcei(m_uiSource, AL_LOOPING, &iLooping);
    // A stream goes round its segments and so counts as looping while it plays, whatever
    // AL_LOOPING says. A static buffer played once reports PLAYING alone; one that isn't playing
    // reports 0.
    uiStatus = (bPlaying ? SoundStatus::PLAYING : 0u) | (bPlaying && (iLooping || IsStream()) ? SoundStatus::LOOPING : 0u);
    return SoundErr::OK;
}

// Hands out pointers straight into the copy. New bytes go to AL after Unlock, not as they are
// written.
SoundResult ALSoundBuffer::Lock(uint32_t uiOffset, uint32_t uiBytes, void** ppPart1, uint32_t* puiBytes1,
                                void** ppPart2, uint32_t* puiBytes2)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint32_t uiSize = static_cast<uint32_t>(m_aucData.size());
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    if (!ppPart1 || !puiBytes1 || uiOffset >= uiSize || uiBytes > uiSize)
        return SoundErr::INVALIDARG;
    // In a buffer of 1000 bytes, offset 900 and 300 bytes give 100 bytes at 900 and then 200 at
    // the start. Without a wrap the second part is null with 0 bytes.
    const uint32_t uiFirst = std::min(uiBytes, uiSize - uiOffset);
    *ppPart1 = m_aucData.data() + uiOffset;
    *puiBytes1 = uiFirst;
    if (ppPart2)
        *ppPart2 = uiFirst < uiBytes ? m_aucData.data() : nullptr;
    if (puiBytes2)
        *puiBytes2 = uiBytes - uiFirst;
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::Unlock(void* pPart1, uint32_t uiBytes1, void* pPart2, uint32_t uiBytes2)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    if (!IsStream())
    {
        // The whole copy is uploaded again, however small the unlocked region was.
        UploadStatic();
        return SoundErr::OK;
    }
    // Segments that the unlocked regions cover are ready to be queued.
    auto mark = [this](void* pPart, uint32_t uiBytes) {
        if (!pPart || !uiBytes)
            return;
        // The offset is worked back from the pointer, so it must be one that Lock returned.
        const uint32_t uiFrom = static_cast<uint32_t>(static_cast<uint8_t*>(pPart) - m_aucData.data());
        for (size_t i = 0; i < m_auiSegmentEnd.size(); ++i)
        {
            // A segment counts when a single region covers it whole. With ends 100, 200 and 300, a
            // region of 100 bytes from 100 marks segment 1, while 50 bytes from 100 mark none.
            if (SegmentStart(i) >= uiFrom && m_auiSegmentEnd[i] <= uiFrom + uiBytes)
                m_abWritten[i] = 1;
        }
    };
    mark(pPart1, uiBytes1);
    mark(pPart2, uiBytes2);
    // While stopped, the marks are just kept.
    if (m_bWantPlaying)
        QueueWritten();
    return SoundErr::OK;
}

// Copies all bytes into the static AL buffer. AL rejects new data for a buffer that is attached to
// a source, and a new attachment on a source that is playing or paused, hence stop, detach, fill,
// attach.
void ALSoundBuffer::UploadStatic()
{
    ALint iState = 0;
    alGetSourcei(m_uiSource, AL_SOURCE_STATE, &iState);
    alSourceStop(m_uiSource);
    alSourcei(m_uiSource, AL_BUFFER, 0);
    // AL wants whole sample frames, so a remainder is left off: 1003 bytes with a block of 4
    // upload as 1000. The 1 keeps a block size of 0 from dividing by zero.
    const ALsizei iBytes = static_cast<ALsizei>(m_aucData.size() - m_aucData.size() % std::max<uint16_t>(1, m_kFormat.m_usBlockAlign));
    alBufferData(m_uiStatic, m_eFormat, m_aucData.data(), iBytes, static_cast<ALsizei>(m_kFormat.m_uiSamplesPerSec));
    alSourcei(m_uiSource, AL_BUFFER, static_cast<ALint>(m_uiStatic));
    m_bStaticAttached = true;
    // The stop dropped the position, so a sound that was playing starts over from its beginning.
    if (iState == AL_PLAYING)
        alSourcePlay(m_uiSource);
}

// Fills and queues segments in ring order, starting at m_uiNextToQueue. It ends at the first
// segment that is still queued or not yet written, so the order is kept and a late segment isn't
// skipped.
void ALSoundBuffer::QueueWritten()
{
    while (m_uiNextToQueue < m_auiSegments.size() && !m_abQueued[m_uiNextToQueue] && m_abWritten[m_uiNextToQueue])
    {
        const size_t i = m_uiNextToQueue;
        const uint32_t uiStart = SegmentStart(i);
        alBufferData(m_auiSegments[i], m_eFormat, m_aucData.data() + uiStart,
                     static_cast<ALsizei>(m_auiSegmentEnd[i] - uiStart), static_cast<ALsizei>(m_kFormat.m_uiSamplesPerSec));
        alSourceQueueBuffers(m_uiSource, 1, &m_auiSegments[i]);
        m_abQueued[i] = 1;
        // The bytes are now AL's own copy, and the caller has to write the segment again before it
        // can be queued another time.
        m_abWritten[i] = 0;
        m_kQueue.push_back(i);
        m_uiNextToQueue = (i + 1) % m_auiSegments.size();
    }
}

// Setting buffer 0 empties the whole queue, played or not, but AL allows it just on a source that
// isn't playing or paused, so the stop comes first. The written marks and m_uiNextToQueue are left
// to the caller.
void ALSoundBuffer::ClearQueue()
{
    alSourceStop(m_uiSource);
    alSourcei(m_uiSource, AL_BUFFER, 0);
    m_kQueue.clear();
    std::fill(m_abQueued.begin(), m_abQueued.end(), uint8_t(0));
}

SoundResult ALSoundBuffer::Play(uint32_t uiFlags)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    if (IsStream())
    {
        // The queue is empty at the first start, after a jump, or when a stream has run dry. A
        // paused stream still has its queue and simply goes on.
        if (m_kQueue.empty())
        {
            // Whatever the copy holds plays from the current segment on.
            std::fill(m_abWritten.begin(), m_abWritten.end(), uint8_t(1));
            // With four segments and m_uiNextToQueue at 2, this queues 2, 3, 0 and 1, then ends
            // because 2 is queued already.
            QueueWritten();
        }
        m_bWantPlaying = true;
    }
    else
    {
        // Covers a Play before the first Unlock, when the source has no buffer yet.
        if (!m_bStaticAttached)
            UploadStatic();
        // Looping is set for static buffers alone; on a stream AL would repeat its queue and the
        // segments would not come back as played.
        alSourcei(m_uiSource, AL_LOOPING, (uiFlags & SOUND_PLAY_LOOPING) ? AL_TRUE : AL_FALSE);
    }
    alSourcePlay(m_uiSource);
    return alGetError() == AL_NO_ERROR ? SoundErr::OK : SoundErr::FAIL;
}

SoundResult ALSoundBuffer::Stop()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    // This must go false, or the next service pass would start a stream again.
    m_bWantPlaying = false;
    // A pause keeps the position and the queue, so a later Play goes on from the same place.
    alSourcePause(m_uiSource);
    return SoundErr::OK;
}

// A static buffer moves to the byte asked for; a stream moves to the start of the segment that
// holds it.
SoundResult ALSoundBuffer::SetCurrentPosition(uint32_t uiPlayPos)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    if (uiPlayPos > m_aucData.size())
        return SoundErr::INVALIDARG;
    if (IsStream())
    {
        ClearQueue();
        size_t i = 0;
        // With ends 100, 200 and 300, position 150 gives segment 1 and so starts at byte 100.
        // Position 300, the buffer's size, stays in the last segment because of the bound on i.
        while (i + 1 < m_auiSegmentEnd.size() && m_auiSegmentEnd[i] <= uiPlayPos)
            ++i;
        m_uiNextToQueue = i;
        // When stopped, the queue is left empty, and Play fills it from the chosen segment.
        if (m_bWantPlaying)
        {
            std::fill(m_abWritten.begin(), m_abWritten.end(), uint8_t(1));
            QueueWritten();
            alSourcePlay(m_uiSource);
        }
        return SoundErr::OK;
    }
    ALint iState = 0;
    alGetSourcei(m_uiSource, AL_SOURCE_STATE, &iState);
    // Rewinding also takes a paused source back to its initial state, so the next Play starts at
    // the beginning.
    if (uiPlayPos == 0 && iState != AL_PLAYING)
        alSourceRewind(m_uiSource);
    else
        alSourcei(m_uiSource, AL_BYTE_OFFSET, static_cast<ALint>(uiPlayPos));
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetCurrentPosition(uint32_t* puiPlayPos, uint32_t* puiWritePos)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    ALint iOffset = 0;
    alGetSourcei(m_uiSource, AL_BYTE_OFFSET, &iOffset);
    uint32_t uiPos = static_cast<uint32_t>(std::max<ALint>(0, iOffset));
    // For a queue, AL counts the offset from the start of its oldest buffer, so that segment's
    // place in the copy is added. An empty queue reports where playback would go on.
    if (IsStream())
        uiPos = m_kQueue.empty() ? SegmentStart(m_uiNextToQueue) : (SegmentStart(m_kQueue.front()) + uiPos);
    // The queue can run over the end of the copy: in 200 bytes with the front segment at 100, an
    // offset of 130 gives 230 and so position 30.
    uiPos %= static_cast<uint32_t>(std::max<size_t>(1, m_aucData.size()));
    if (puiPlayPos)
        *puiPlayPos = uiPos;
    // There is no separate write cursor; both report the play position.
    if (puiWritePos)
        *puiWritePos = uiPos;
    return SoundErr::OK;
}

void ALSoundBuffer::ApplyGainLocked()
{
    // The one place that sets the gain, so a volume set during a distance mute is stored but stays
    // silent until the mute ends.
    alSourcef(m_uiSource, AL_GAIN, m_bMuted ? 0.0f : SoundVolumeToGain(m_lVolume));
}

SoundResult ALSoundBuffer::SetVolume(int32_t lVolume)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    // A buffer made with no flags at all may change its volume; one with other flags must also
    // have CTRLVOLUME.
    if (!(m_uiFlags & SoundCaps::CTRLVOLUME) && m_uiFlags)
        return SoundErr::INVALIDARG;
    m_lVolume = std::clamp<int32_t>(lVolume, SOUND_VOLUME_MIN, SOUND_VOLUME_MAX);
    ApplyGainLocked();
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetVolume(int32_t& lVolume)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    lVolume = m_lVolume;
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::SetFrequency(uint32_t uiFrequency)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    // 0 means the format's own rate.
    m_uiFrequency = uiFrequency ? uiFrequency : m_kFormat.m_uiSamplesPerSec;
    // AL has no playback rate, just a ratio: 44100 on a 22050 Hz format gives a pitch of 2.
    // CreateBuffer has ruled out a format rate of 0.
    alSourcef(m_uiSource, AL_PITCH, static_cast<float>(m_uiFrequency) / static_cast<float>(m_kFormat.m_uiSamplesPerSec));
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetFrequency(uint32_t& uiFrequency)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    uiFrequency = m_uiFrequency;
    return SoundErr::OK;
}

// Turns the buffer into a stream. This works once: with segments in place, a further call returns
// INVALIDARG. The members change after the checks have passed, so refused offsets leave the buffer
// static.
SoundResult ALSoundBuffer::SetNotificationPositions(uint32_t uiCount, const uint32_t* puiOffsets, SoundEvent* pEvent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    if (!(m_uiFlags & SoundCaps::CTRLPOSITIONNOTIFY) || !uiCount || !puiOffsets || !pEvent || !m_auiSegments.empty())
        return SoundErr::INVALIDARG;
    std::vector<uint32_t> auiEnds;
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        // An offset names the last byte of its segment, so the exclusive end is one more: 99 and
        // 199 give ends 100 and 200. Offsets must lie inside the buffer and rise strictly;
        // duplicates are refused.
        const uint32_t uiEnd = puiOffsets[i] + 1;
        if (puiOffsets[i] >= m_aucData.size() || (!auiEnds.empty() && uiEnd <= auiEnds.back()))
            return SoundErr::INVALIDARG;
        auiEnds.push_back(uiEnd);
    }
    // The last segment runs to the end of the buffer, so the cursor wraps.
    auiEnds.back() = static_cast<uint32_t>(m_aucData.size());
    m_auiSegments.assign(auiEnds.size(), 0);
    alGetError();
    alGenBuffers(static_cast<ALsizei>(m_auiSegments.size()), m_auiSegments.data());
    if (alGetError() != AL_NO_ERROR)
    {
        m_auiSegments.clear();
        return SoundErr::OUTOFMEMORY;
    }
    // AL won't queue buffers on a source that holds a static one, so that one is taken off.
    if (m_bStaticAttached)
        alSourcei(m_uiSource, AL_BUFFER, 0);
    m_bStaticAttached = false;
    m_auiSegmentEnd = auiEnds;
    m_abQueued.assign(auiEnds.size(), 0);
    m_abWritten.assign(auiEnds.size(), 0);
    m_pEvent = pEvent;
    return SoundErr::OK;
}

// Runs on the service thread with the device's mutex held. Played segments are removed even while
// the stream is stopped; new ones are queued just while it should play.
void ALSoundBuffer::Service()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource || !IsStream())
        return;
    ALint iProcessed = 0;
    alGetSourcei(m_uiSource, AL_BUFFERS_PROCESSED, &iProcessed);
    for (ALint i = 0; i < iProcessed && !m_kQueue.empty(); ++i)
    {
        ALuint uiBuffer = 0;
        alSourceUnqueueBuffers(m_uiSource, 1, &uiBuffer);
        // AL gives buffers back oldest first, the order of m_kQueue, so its front is the segment
        // just unqueued.
        m_abQueued[m_kQueue.front()] = 0;
        m_kQueue.pop_front();
        // The event is a single flag, so two segments ending in one pass may wake the caller just
        // once. It should look at the play position, not count wake-ups.
        if (m_pEvent)
            m_pEvent->Set();
    }
    if (m_bWantPlaying)
    {
        QueueWritten();
        ALint iState = 0;
        alGetSourcei(m_uiSource, AL_SOURCE_STATE, &iState);
        // A source that ran out of buffers has stopped and doesn't resume when more are queued, so
        // it is started again here.
        if (iState != AL_PLAYING && !m_kQueue.empty())
            alSourcePlay(m_uiSource);
    }
}

// Takes the listener's state as arguments because ListenerChanged calls it with the device's mutex
// held, so asking the device would lock that mutex twice. Buffers without 3D control are left
// alone.
void ALSoundBuffer::ApplyGain(const SoundVector& kListener, float fRolloff)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource || !(m_uiFlags & SoundCaps::CTRL3D))
        return;
    m_kListener = kListener;
    alSourcef(m_uiSource, AL_ROLLOFF_FACTOR, fRolloff);
    // AL's clamped model stops fading at the maximum distance but doesn't go silent there, so the
    // mute is worked out here.
    if (m_uiFlags & SoundCaps::MUTE3DATMAXDISTANCE)
    {
        const double dx = m_kPosition.x - kListener.x, dy = m_kPosition.y - kListener.y, dz = m_kPosition.z - kListener.z;
        // A sound exactly at the maximum distance is still heard; with a maximum of 5, an offset
        // of (3,4,0) plays and (3,4,1) is mute.
        m_bMuted = std::sqrt(dx * dx + dy * dy + dz * dz) > m_fMaxDistance;
    }
    ApplyGainLocked();
}

SoundResult ALSoundBuffer::SetPosition(const SoundVector& kPos, bool)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_uiSource)
            return SoundErr::NOTINITIALIZED;
        m_kPosition = kPos;
        alSource3f(m_uiSource, AL_POSITION, kPos.x, kPos.y, -kPos.z);
    }
    // The move may cross the maximum distance, so the mute is worked out again. The block above
    // has released m_Mutex by now, which ApplyGain and the lock order both need.
    if (m_pDevice)
        ApplyGain(m_pDevice->GetListenerPosition(), m_pDevice->GetRolloff());
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetPosition(SoundVector& kPos)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    kPos = m_kPosition;
    return m_uiSource ? SoundErr::OK : SoundErr::NOTINITIALIZED;
}

SoundResult ALSoundBuffer::SetVelocity(const SoundVector& kVel, bool)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    m_kVelocity = kVel;
    alSource3f(m_uiSource, AL_VELOCITY, kVel.x, kVel.y, -kVel.z);
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetVelocity(SoundVector& kVel)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    kVel = m_kVelocity;
    return m_uiSource ? SoundErr::OK : SoundErr::NOTINITIALIZED;
}

SoundResult ALSoundBuffer::SetMinDistance(float fDistance, bool)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_uiSource)
        return SoundErr::NOTINITIALIZED;
    m_fMinDistance = fDistance;
    // Up to this distance the sound has its full gain; nearer than that it gets no louder.
    alSourcef(m_uiSource, AL_REFERENCE_DISTANCE, fDistance);
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetMinDistance(float& fDistance)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    fDistance = m_fMinDistance;
    return m_uiSource ? SoundErr::OK : SoundErr::NOTINITIALIZED;
}

SoundResult ALSoundBuffer::SetMaxDistance(float fDistance, bool)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_uiSource)
            return SoundErr::NOTINITIALIZED;
        m_fMaxDistance = fDistance;
        alSourcef(m_uiSource, AL_MAX_DISTANCE, fDistance);
    }
    // A new limit can start or end the mute without a move, so it is worked out again, with
    // m_Mutex released as in SetPosition.
    if (m_pDevice)
        ApplyGain(m_pDevice->GetListenerPosition(), m_pDevice->GetRolloff());
    return SoundErr::OK;
}

SoundResult ALSoundBuffer::GetMaxDistance(float& fDistance)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    fDistance = m_fMaxDistance;
    return m_uiSource ? SoundErr::OK : SoundErr::NOTINITIALIZED;
}

// ---------------------------------------------------------------- listener

ALSoundListener::~ALSoundListener()
{
    if (m_pDevice)
    {
        std::lock_guard<std::mutex> lock(m_pDevice->m_Mutex);
        // Clears the device's pointer so that its destructor doesn't write to a deleted listener.
        // The comparison spares a listener created later.
        if (m_pDevice->m_pListener == this)
            m_pDevice->m_pListener = nullptr;
    }
}

SoundResult ALSoundListener::SetPosition(const SoundVector& kPos, bool)
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    alListener3f(AL_POSITION, kPos.x, kPos.y, -kPos.z);
    // GetRolloff locks and releases the device's mutex before ListenerChanged takes it, as
    // arguments are evaluated first.
    m_pDevice->ListenerChanged(kPos, m_pDevice->GetRolloff());
    return SoundErr::OK;
}

SoundResult ALSoundListener::GetPosition(SoundVector& kPos)
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    // The device keeps the position in the interface's own frame, so z needs no sign change here.
    kPos = m_pDevice->GetListenerPosition();
    return SoundErr::OK;
}

SoundResult ALSoundListener::GetVelocity(SoundVector& kVel)
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    ALfloat x = 0, y = 0, z = 0;
    alGetListener3f(AL_VELOCITY, &x, &y, &z);
    kVel = {x, y, -z};
    return SoundErr::OK;
}

SoundResult ALSoundListener::SetOrientation(const SoundVector& kFront, const SoundVector& kTop, bool)
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    // AL takes one array of six, the front vector and then the top, with z negated in both.
    const ALfloat afOrientation[6] = {kFront.x, kFront.y, -kFront.z, kTop.x, kTop.y, -kTop.z};
    alListenerfv(AL_ORIENTATION, afOrientation);
    return SoundErr::OK;
}

SoundResult ALSoundListener::GetOrientation(SoundVector& kFront, SoundVector& kTop)
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    // Starts from AL's default, looking along -z with y up, which converts to a front of (0,0,1).
    ALfloat af[6] = {0, 0, -1, 0, 1, 0};
    alGetListenerfv(AL_ORIENTATION, af);
    kFront = {af[0], af[1], -af[2]};
    kTop = {af[3], af[4], -af[5]};
    return SoundErr::OK;
}

SoundResult ALSoundListener::SetRolloffFactor(float fFactor, bool)
{
    if (!m_pDevice)
        return SoundErr::NOTINITIALIZED;
    // AL keeps rolloff per source, so the factor goes out to the 3D buffers along with an
    // unchanged position.
    m_pDevice->ListenerChanged(m_pDevice->GetListenerPosition(), fFactor);
    return SoundErr::OK;
}

// ---------------------------------------------------------------- device

SoundResult ALSoundDevice::Open()
{
    // Null asks for the default output. The failures below return without cleaning up, because
    // SoundCreateOpenALDevice then deletes the device and the destructor checks the handles.
    m_pALDevice = alcOpenDevice(nullptr);
    if (!m_pALDevice)
        return SoundErr::FAIL;
    m_pContext = alcCreateContext(m_pALDevice, nullptr);
    if (!m_pContext || !alcMakeContextCurrent(m_pContext))
        return SoundErr::FAIL;
    // Gain falls with distance beyond the reference: with reference 1 and rolloff 1, a sound at
    // distance 4 has a quarter of its gain.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Started last, since the thread makes AL calls and needs the context to be current.
    m_pThread = OSStartThread(ServiceThread, this);
    return m_pThread ? SoundErr::OK : SoundErr::OUTOFMEMORY;
}

ALSoundDevice::~ALSoundDevice()
{
    // The thread is ended first, as it uses the buffer list and the context taken down below. It
    // looks at the flag once a pass, so the join is short.
    m_bQuit = true;
    if (m_pThread)
        OSJoinThread(m_pThread);
    std::vector<ALSoundBuffer*> apBuffers;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The list is moved out so that Detach runs without the device's mutex held.
        apBuffers.swap(m_apBuffers);
        if (m_pListener)
            m_pListener->m_pDevice = nullptr;
    }
    // The AL objects have to go while the context exists. The buffer objects stay with their
    // owners, who can still delete them later.
    for (ALSoundBuffer* pBuffer : apBuffers)
        pBuffer->Detach();
    // The context is made not current before it is destroyed.
    alcMakeContextCurrent(nullptr);
    if (m_pContext)
        alcDestroyContext(m_pContext);
    if (m_pALDevice)
        alcCloseDevice(m_pALDevice);
}

void ALSoundDevice::ServiceThread(void* pContext)
{
    ALSoundDevice* pDevice = static_cast<ALSoundDevice*>(pContext);
    while (!pDevice->m_bQuit)
    {
        {
            // Held for the whole pass, so Forget, and with it a buffer's destructor, waits until
            // no buffer is being serviced.
            std::lock_guard<std::mutex> lock(pDevice->m_Mutex);
            for (ALSoundBuffer* pBuffer : pDevice->m_apBuffers)
                pBuffer->Service();
        }
        // Sleeps outside the lock so that other threads can get in. A notification can come this
        // much later than the end of its segment.
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

SoundResult ALSoundDevice::CreateListener(SoundListener** ppListener)
{
    if (!ppListener)
        return SoundErr::INVALIDARG;
    ALSoundListener* pListener = new (std::nothrow) ALSoundListener(this);
    *ppListener = pListener;
    if (!pListener)
        return SoundErr::OUTOFMEMORY;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pListener = pListener;
    return SoundErr::OK;
}

SoundResult ALSoundDevice::CreateBuffer(const SoundBufferDesc& kDesc, SoundBuffer** ppBuffer)
{
    if (!ppBuffer)
        return SoundErr::INVALIDARG;
    *ppBuffer = nullptr;
    // The primary buffer can't be created here; the device mixes by itself, and SetPrimaryFormat
    // just accepts its argument.
    if (!kDesc.m_pFormat || kDesc.m_uiBufferBytes == 0 || (kDesc.m_uiFlags & SoundCaps::PRIMARYBUFFER))
        return SoundErr::INVALIDARG;
    const ALenum eFormat = ALFormatOf(*kDesc.m_pFormat);
    if (!eFormat || kDesc.m_pFormat->m_uiSamplesPerSec == 0)
        return SoundErr::BADFORMAT;
    ALSoundBuffer* pBuffer = new (std::nothrow) ALSoundBuffer(this, kDesc, eFormat);
    if (!pBuffer)
        return SoundErr::OUTOFMEMORY;
    if (!pBuffer->IsValid())
    {
        // The destructor calls Forget, which locks m_Mutex, so this must run before the lock
        // below. Forgetting a buffer that isn't listed does nothing.
        delete pBuffer;
        return SoundErr::OUTOFMEMORY;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Listed once it is fully built, because the service thread may call it from here on.
        m_apBuffers.push_back(pBuffer);
    }
    *ppBuffer = pBuffer;
    return SoundErr::OK;
}

void ALSoundDevice::Forget(ALSoundBuffer* pBuffer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_apBuffers.erase(std::remove(m_apBuffers.begin(), m_apBuffers.end(), pBuffer), m_apBuffers.end());
}

// Stores the new state for buffers made later and passes it to those that exist. It locks the
// device and then the buffers one by one, the order the other methods have to respect.
void ALSoundDevice::ListenerChanged(const SoundVector& kPos, float fRolloff)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_kListener = kPos;
    m_fRolloff = fRolloff;
    for (ALSoundBuffer* pBuffer : m_apBuffers)
        pBuffer->ApplyGain(kPos, fRolloff);
}

SoundVector ALSoundDevice::GetListenerPosition()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_kListener;
}

float ALSoundDevice::GetRolloff()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_fRolloff;
}
} // namespace

// Returns a device that is open with its service thread running, or an error with the output left
// null. The caller owns it.
SoundResult SoundCreateOpenALDevice(SoundDevice** ppDevice)
{
    if (!ppDevice)
        return SoundErr::INVALIDARG;
    *ppDevice = nullptr;
    ALSoundDevice* pDevice = new (std::nothrow) ALSoundDevice;
    if (!pDevice)
        return SoundErr::OUTOFMEMORY;
    const SoundResult hr = pDevice->Open();
    if (SoundFailed(hr))
    {
        // Also closes whatever Open had got before it failed.
        delete pDevice;
        return hr;
    }
    *ppDevice = pDevice;
    return SoundErr::OK;
}
