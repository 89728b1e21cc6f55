// A movie's sound stream on the test device: samples reach the ring in the
// order pushed, a segment is rewritten only after the cursor has left it,
// playback waits for a full ring, a short sound ends padded with silence,
// and the volume follows the master and music percentages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/shell/audio/MovieSoundStream.h"
#include "platform/sound/SoundTestDevice.h"

namespace
{
// 30 kHz mono: a segment is 2,000 frames, 4,000 bytes, 66.7 ms.
constexpr int kStreamRate = 30000;
constexpr size_t kStreamSegmentSamples = 2000;

std::vector<int16_t> StreamRamp(size_t uFrom, size_t uCount)
{
    std::vector<int16_t> k(uCount);
    for (size_t i = 0; i < uCount; ++i)
        k[i] = static_cast<int16_t>((uFrom + i) % 30000);
    return k;
}

std::vector<int16_t> StreamSegment(const SoundTestBuffer::State& kState, size_t uSegment)
{
    std::vector<int16_t> k(kStreamSegmentSamples);
    std::memcpy(k.data(), kState.m_aucData.data() + uSegment * kStreamSegmentSamples * 2, kStreamSegmentSamples * 2);
    return k;
}

class MovieSoundStreamTest : public ::testing::Test
{
protected:
    SoundTestBuffer& Buffer() { return *static_cast<SoundTestBuffer*>(m_Stream.GetBuffer()); }
    void Push(size_t uFrom, size_t uCount)
    {
        const std::vector<int16_t> k = StreamRamp(uFrom, uCount);
        m_Stream.Push(k.data(), k.size());
    }

    SoundTestDevice m_Device;
    MovieSoundStream m_Stream;
};
}  // namespace

TEST_F(MovieSoundStreamTest, SamplesGoRoundTheRingInOrderAfterTheCursorLeavesASegment)
{
    ASSERT_TRUE(m_Stream.Start(&m_Device, 1, kStreamRate, -700));
    EXPECT_EQ(m_Stream.GetSegmentBytes(), 4000u);
    SoundTestBuffer::State kState = Buffer().Snapshot();
    EXPECT_EQ(kState.m_aucData.size(), 16000u);
    EXPECT_EQ(kState.m_lVolume, -700);
    EXPECT_EQ(kState.m_auiNotify, (std::vector<uint32_t>{3999, 7999, 11999, 15999}));

    // Three segments and a half: nothing plays before the ring is full.
    Push(0, 7000);
    m_Stream.Pump();
    EXPECT_FALSE(m_Stream.IsPlaying());
    EXPECT_FALSE(Buffer().Snapshot().m_bPlaying);
    EXPECT_EQ(m_Stream.GetPendingSamples(), 1000u);
    Push(7000, 3000);
    m_Stream.Pump();
    ASSERT_TRUE(m_Stream.IsPlaying());
    kState = Buffer().Snapshot();
    EXPECT_TRUE(kState.m_bPlaying);
    EXPECT_TRUE(kState.m_bLooping);
    for (size_t s = 0; s < 4; ++s)
        EXPECT_EQ(StreamSegment(kState, s), StreamRamp(s * 2000, 2000)) << "segment " << s;
    EXPECT_EQ(m_Stream.GetPendingSamples(), 2000u);

    // 50 ms: the cursor is still in segment 0, which stays as it was.
    m_Device.Advance(50);
    m_Stream.Pump();
    EXPECT_EQ(StreamSegment(Buffer().Snapshot(), 0), StreamRamp(0, 2000));
    // Into segment 1: segment 0 takes the next samples.
    m_Device.Advance(30);
    m_Stream.Pump();
    kState = Buffer().Snapshot();
    EXPECT_EQ(StreamSegment(kState, 0), StreamRamp(8000, 2000));
    EXPECT_EQ(StreamSegment(kState, 1), StreamRamp(2000, 2000));
    EXPECT_EQ(m_Stream.GetPendingSamples(), 0u);
    // Two more segments played, more pushed than there is room for.
    Push(10000, 6000);
    m_Device.Advance(134);
    m_Stream.Pump();
    kState = Buffer().Snapshot();
    EXPECT_EQ(StreamSegment(kState, 1), StreamRamp(10000, 2000));
    EXPECT_EQ(StreamSegment(kState, 2), StreamRamp(12000, 2000));
    EXPECT_EQ(StreamSegment(kState, 3), StreamRamp(6000, 2000));
    EXPECT_EQ(m_Stream.GetPendingSamples(), 2000u);
    EXPECT_EQ(m_Stream.GetWrittenBytes(), 14000u * 2);
}

TEST_F(MovieSoundStreamTest, AShortSoundPlaysAtItsEndPaddedWithSilence)
{
    ASSERT_TRUE(m_Stream.Start(&m_Device, 1, kStreamRate, 0));
    Push(1, 3000);
    m_Stream.Pump();
    EXPECT_FALSE(m_Stream.IsPlaying());
    m_Stream.Finish();
    // Pushed after the end: dropped.
    Push(5, 100);
    m_Stream.Pump();
    ASSERT_TRUE(m_Stream.IsPlaying());
    const SoundTestBuffer::State kState = Buffer().Snapshot();
    EXPECT_EQ(StreamSegment(kState, 0), StreamRamp(1, 2000));
    std::vector<int16_t> kSecond = StreamRamp(2001, 1000);
    kSecond.resize(2000, 0);
    EXPECT_EQ(StreamSegment(kState, 1), kSecond);
    EXPECT_EQ(StreamSegment(kState, 2), std::vector<int16_t>(2000, 0));
    EXPECT_EQ(StreamSegment(kState, 3), std::vector<int16_t>(2000, 0));
    EXPECT_EQ(m_Stream.GetWrittenBytes(), 6000u);
    m_Stream.Stop();
    EXPECT_FALSE(m_Stream.IsStarted());
    EXPECT_TRUE(m_Device.GetBuffers().empty());
}

TEST_F(MovieSoundStreamTest, AFinishedStreamWithoutSamplesStaysSilent)
{
    ASSERT_TRUE(m_Stream.Start(&m_Device, 2, 22050, 0));
    m_Stream.Finish();
    m_Stream.Pump();
    EXPECT_FALSE(m_Stream.IsPlaying());
    EXPECT_EQ(Buffer().Snapshot().m_uiPlays, 0u);
}

TEST_F(MovieSoundStreamTest, FormatsOutOfRangeAndRefusedBuffersStartNothing)
{
    struct TCase
    {
        int iChannels;
        int iRate;
        SoundResult hrCreate;
    };
    const TCase aCases[] = {
        {0, 22050, SoundErr::OK}, {3, 22050, SoundErr::OK}, {1, 0, SoundErr::OK},
        {2, 192001, SoundErr::OK}, {1, 22050, SoundErr::OUTOFMEMORY},
    };
    for (const TCase& c : aCases) {
        m_Device.m_hrNextCreate = c.hrCreate;
        EXPECT_FALSE(m_Stream.Start(&m_Device, c.iChannels, c.iRate, 0)) << c.iChannels << " " << c.iRate;
        EXPECT_FALSE(m_Stream.IsStarted());
        m_Stream.Pump();
        EXPECT_TRUE(m_Device.GetBuffers().empty());
    }
    m_Device.m_hrNextCreate = SoundErr::OK;
    EXPECT_FALSE(m_Stream.Start(nullptr, 1, 22050, 0));
    // Stereo at 44.1 kHz: 2,940 frames of 4 bytes a segment.
    ASSERT_TRUE(m_Stream.Start(&m_Device, 2, 44100, 0));
    EXPECT_EQ(m_Stream.GetSegmentBytes(), 11760u);
    const SoundWaveFormat kFormat = Buffer().Format();
    EXPECT_EQ(kFormat.m_usChannels, 2);
    EXPECT_EQ(kFormat.m_usBlockAlign, 4);
    EXPECT_EQ(kFormat.m_uiAvgBytesPerSec, 176400u);
}

TEST(MovieSoundVolume, MasterTimesMusicOnTheGamesScale)
{
    struct TCase
    {
        int iMaster;
        int iMusic;
        int32_t lVolume;
    };
    // 3,500 hundredths of a decibel from silent to full; 0 % is silence.
    const TCase aCases[] = {
        {100, 100, 0}, {50, 50, -2625}, {100, 50, -1750}, {0, 100, -10000},
        {100, 0, -10000}, {200, 100, 0}, {-50, 100, -10000}, {1, 1, -10000},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(MovieSoundVolume(c.iMaster, c.iMusic), c.lVolume) << c.iMaster << " " << c.iMusic;
}

// A device that goes stops the streams on it, and only those.
TEST_F(MovieSoundStreamTest, StreamsStopWithTheirDevice)
{
    SoundTestDevice kOther;
    MovieSoundStream kOnOther;
    ASSERT_TRUE(m_Stream.Start(&m_Device, 1, kStreamRate, 0));
    ASSERT_TRUE(kOnOther.Start(&kOther, 1, kStreamRate, 0));
    MovieSoundStream::StopAllOn(&m_Device);
    EXPECT_FALSE(m_Stream.IsStarted());
    EXPECT_TRUE(m_Device.GetBuffers().empty());
    EXPECT_TRUE(kOnOther.IsStarted());
    EXPECT_EQ(kOther.GetBuffers().size(), 1u);
    // Pushed and pumped after the stop: nothing happens.
    Push(0, 100);
    m_Stream.Pump();
    EXPECT_EQ(m_Stream.GetPendingSamples(), 0u);
    kOnOther.Stop();
}
