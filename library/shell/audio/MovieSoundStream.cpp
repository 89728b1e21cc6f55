/*
 * Feeds pushed PCM samples through a looping device buffer split into equal segments. Start
 * creates the buffer, Push queues samples, and each Pump counts the segments played, refills them
 * in ring order and starts playback when the ring is full. Pump has to be called repeatedly, since
 * nothing else moves samples from the queue to the device. Started streams are also kept in a
 * shared list, through which StopAllOn finds those of a device.
 */
#include "library/shell/audio/MovieSoundStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sound/SoundDevice.h"

namespace
{
// Pending sound beyond this is dropped: ten seconds of 48 kHz stereo.
constexpr size_t kMovieSoundMaxPending = 48000 * 2 * 10;

// The started streams (the main thread's).
std::vector<MovieSoundStream*>& StartedMovieSounds()
{
    static std::vector<MovieSoundStream*> s_kStreams;
    return s_kStreams;
}
}  // namespace

void MovieSoundStream::StopAllOn(SoundDevice* pDevice)
{
    // A copy is walked because Stop removes the stream from the shared list, which would
    // invalidate the iteration.
    const std::vector<MovieSoundStream*> kStreams = StartedMovieSounds();
    for (MovieSoundStream* pStream : kStreams)
        if (pStream->m_pDevice == pDevice)
            pStream->Stop();
}

MovieSoundStream::~MovieSoundStream()
{
    Stop();
}

bool MovieSoundStream::Start(SoundDevice* pDevice, int iChannels, int iRate, int32_t lVolume)
{
    Stop();
    if (!pDevice || iChannels < 1 || iChannels > 2 || iRate < 1 || iRate > 192000)
        return false;
    const uint32_t uBlock = static_cast<uint32_t>(iChannels) * 2;
    // At 44100 Hz stereo this is 2940 frames of 4 bytes, 11760 bytes a segment and 47040 for the
    // ring. Rates under 15 Hz would divide to zero, so one frame is the least.
    const uint32_t uFrames = std::max<uint32_t>(1, static_cast<uint32_t>(iRate) / SEGMENTS_PER_SECOND);
    m_uSegmentBytes = uFrames * uBlock;

    SoundWaveFormat kFormat = {};
    kFormat.m_usFormatTag = SOUND_FORMAT_PCM;
    kFormat.m_usChannels = static_cast<uint16_t>(iChannels);
    kFormat.m_uiSamplesPerSec = static_cast<uint32_t>(iRate);
    kFormat.m_usBlockAlign = static_cast<uint16_t>(uBlock);
    kFormat.m_uiAvgBytesPerSec = static_cast<uint32_t>(iRate) * uBlock;
    kFormat.m_usBitsPerSample = 16;
    SoundBufferDesc kDesc = {};
    kDesc.m_uiSize = 36;
    kDesc.m_uiFlags = SoundCaps::CTRLVOLUME | SoundCaps::CTRLPOSITIONNOTIFY | SoundCaps::GETCURRENTPOSITION2 |
                      SoundCaps::LOCSOFTWARE;
    kDesc.m_uiBufferBytes = m_uSegmentBytes * SEGMENTS;
    kDesc.m_pFormat = &kFormat;
    SoundBuffer* pBuffer = nullptr;
    if (SoundFailed(pDevice->CreateBuffer(kDesc, &pBuffer)) || !pBuffer)
        return false;
    uint32_t auOffsets[SEGMENTS];
    // The last byte of each segment: for 11760-byte segments 11759, 23519, 35279 and 47039.
    for (uint32_t i = 0; i < SEGMENTS; ++i)
        auOffsets[i] = (i + 1) * m_uSegmentBytes - 1;
    if (SoundFailed(pBuffer->SetNotificationPositions(SEGMENTS, auOffsets, &m_kEvent))) {
        delete pBuffer;
        return false;
    }
    pBuffer->SetVolume(lVolume);
    // The members are set only after the device calls that can fail, so a failed Start leaves
    // IsStarted false.
    m_pBuffer = pBuffer;
    m_pDevice = pDevice;
    StartedMovieSounds().push_back(this);
    return true;
}

void MovieSoundStream::Push(const int16_t* pSamples, size_t uCount)
{
    if (!m_pBuffer || !pSamples || m_bFinished)
        return;
    // The limit counts samples of all channels, not frames. With 959000 pending, a push of 4000
    // keeps the first 1000 and drops the rest.
    const size_t uRoom = kMovieSoundMaxPending - std::min(kMovieSoundMaxPending, m_kPending.size());
    m_kPending.insert(m_kPending.end(), pSamples, pSamples + std::min(uCount, uRoom));
}

void MovieSoundStream::CountPlayed()
{
    uint32_t uPos = 0;
    if (!m_bPlaying || SoundFailed(m_pBuffer->GetCurrentPosition(&uPos, nullptr)))
        return;
    const uint32_t uSegment = std::min<uint32_t>(uPos / m_uSegmentBytes, SEGMENTS - 1);
    // Adding SEGMENTS keeps the unsigned difference from wrapping below zero: from segment 3 to
    // segment 1 is (1 + 4 - 3) % 4 = 2 done. A whole lap between two looks would read as 0, so
    // Pump must run more often than once a lap, about 267 ms.
    const uint32_t uDone = (uSegment + SEGMENTS - m_uLastPlaySegment) % SEGMENTS;
    m_uLastPlaySegment = uSegment;
    m_uInFlight -= std::min(m_uInFlight, uDone);
}

bool MovieSoundStream::WriteSegment()
{
    const size_t uSamples = m_uSegmentBytes / 2;
    // Before Finish only whole segments are written; afterwards a short or empty rest is accepted
    // and padded. Silence must keep being written then, because the looping buffer would otherwise
    // repeat old samples.
    if (m_kPending.size() < uSamples && !m_bFinished)
        return false;
    if (!m_bPlaying && m_bFinished && m_kPending.empty() && m_uWrittenBytes == 0)
        return false;
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    uint32_t uBytes1 = 0;
    uint32_t uBytes2 = 0;
    // Segments start at multiples of their size inside the ring, so a lock never needs to wrap and
    // one part must cover the whole segment.
    if (SoundFailed(m_pBuffer->Lock(m_uWriteSegment * m_uSegmentBytes, m_uSegmentBytes, &pPart1, &uBytes1, &pPart2,
                                    &uBytes2)) ||
        !pPart1 || uBytes1 != m_uSegmentBytes)
        return false;
    const size_t uTaken = std::min(uSamples, m_kPending.size());
    std::vector<int16_t> kSegment(uSamples, 0);
    std::copy_n(m_kPending.begin(), uTaken, kSegment.begin());
    m_kPending.erase(m_kPending.begin(), m_kPending.begin() + static_cast<ptrdiff_t>(uTaken));
    std::memcpy(pPart1, kSegment.data(), m_uSegmentBytes);
    m_pBuffer->Unlock(pPart1, uBytes1, nullptr, 0);
    m_uWrittenBytes += uTaken * 2;
    m_uWriteSegment = (m_uWriteSegment + 1) % SEGMENTS;
    ++m_uInFlight;
    return true;
}

void MovieSoundStream::Pump()
{
    if (!m_pBuffer)
        return;
    // Played segments are counted first, since that is what frees room for the loop below.
    CountPlayed();
    while (m_uInFlight < SEGMENTS && WriteSegment()) {
    }
    // The first lap starts once every segment holds its samples; a sound
    // that never had any stays silent.
    if (!m_bPlaying && m_uInFlight == SEGMENTS && m_uWrittenBytes > 0) {
        m_uLastPlaySegment = 0;
        // If Play fails, m_bPlaying stays false with the ring still full, so the next Pump tries
        // again.
        m_bPlaying = !SoundFailed(m_pBuffer->Play(SOUND_PLAY_LOOPING));
    }
}

void MovieSoundStream::Stop()
{
    // Start and the destructor also call this, so it must work on a stream that has no buffer;
    // then only the fields are reset. Clearing m_bFinished lets a restarted stream accept samples
    // again.
    if (m_pBuffer) {
        m_pBuffer->Stop();
        delete m_pBuffer;
        std::vector<MovieSoundStream*>& kStreams = StartedMovieSounds();
        kStreams.erase(std::remove(kStreams.begin(), kStreams.end(), this), kStreams.end());
    }
    m_pBuffer = nullptr;
    m_pDevice = nullptr;
    m_kPending.clear();
    m_uSegmentBytes = 0;
    m_uWriteSegment = 0;
    m_uInFlight = 0;
    m_uLastPlaySegment = 0;
    m_uWrittenBytes = 0;
    m_bPlaying = false;
    m_bFinished = false;
}

int32_t MovieSoundVolume(int iMasterPercent, int iMusicPercent)
{
    // The product is taken in 64 bits so that large inputs cannot overflow before the clamp. 50
    // and 50 give 25 percent, then 875 - 3500 = -2625.
    const int64_t llPercent =
        std::clamp<int64_t>(static_cast<int64_t>(iMasterPercent) * iMusicPercent / 100, 0, 100);
    const int32_t lVolume = static_cast<int32_t>(llPercent) * 3500 / 100 - 3500;
    // Only 0 percent gives -3500, and it is turned into the device minimum; 1 percent gives -3465.
    return lVolume == -3500 ? SOUND_VOLUME_MIN : lVolume;
}
