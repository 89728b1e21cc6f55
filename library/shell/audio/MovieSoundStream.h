#pragma once
// A movie's sound played while it decodes: 16-bit PCM pushed as the movie
// gives it goes into a ring of segments of one device stream buffer. A
// segment is written only once the play cursor has left it; playback starts
// when the ring is full (or at the end of a short sound), so the device never
// queues a segment before its samples are in.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/sound/SoundEvent.h"

class SoundBuffer;
class SoundDevice;

class MovieSoundStream
{
public:
    enum : uint32_t
    {
        SEGMENTS = 4,
        SEGMENTS_PER_SECOND = 15,
    };

    MovieSoundStream() = default;
    ~MovieSoundStream();
    MovieSoundStream(const MovieSoundStream&) = delete;
    MovieSoundStream& operator=(const MovieSoundStream&) = delete;

    // One or two channels at 1 Hz to 192 kHz; false (and nothing kept) when
    // the format is out of range or the device makes no buffer.
    bool Start(SoundDevice* pDevice, int iChannels, int iRate, int32_t lVolume);
    // Interleaved samples, kept until a segment is free for them.
    void Push(const int16_t* pSamples, size_t uCount);
    // Fills the free segments with what has been pushed. After Finish the
    // rest goes out padded with silence, and silence follows it.
    void Pump();
    void Finish() { m_bFinished = true; }
    void Stop();

    bool IsStarted() const { return m_pBuffer != nullptr; }
    bool IsPlaying() const { return m_bPlaying; }
    uint32_t GetSegmentBytes() const { return m_uSegmentBytes; }
    // Sample bytes written into the ring, silence padding left out.
    uint64_t GetWrittenBytes() const { return m_uWrittenBytes; }
    size_t GetPendingSamples() const { return m_kPending.size(); }
    SoundBuffer* GetBuffer() const { return m_pBuffer; }
    // Every started stream on the device stops: the device is about to go.
    static void StopAllOn(SoundDevice* pDevice);

private:
    // The segments the cursor has finished since the last look.
    void CountPlayed();
    bool WriteSegment();

    SoundDevice* m_pDevice = nullptr;
    SoundBuffer* m_pBuffer = nullptr;   // owned
    SoundEvent m_kEvent;
    std::deque<int16_t> m_kPending;
    uint32_t m_uSegmentBytes = 0;
    uint32_t m_uWriteSegment = 0;
    uint32_t m_uInFlight = 0;
    uint32_t m_uLastPlaySegment = 0;
    uint64_t m_uWrittenBytes = 0;
    bool m_bPlaying = false;
    bool m_bFinished = false;
};

// The movie's volume in hundredths of a decibel from the master and music
// percentages, as the game's other sounds take theirs.
int32_t MovieSoundVolume(int iMasterPercent, int iMusicPercent);
