// The audio classes on OpenAL Soft, recorded through its wave-file output:
// what the file holds is measured (frequency by interpolated zero crossings,
// level by RMS) against the sounds the test wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/scene/NiSceneLoaders.h"
#include "library/shell/audio/MovieSoundStream.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/sound/SoundDevice.h"
#include "tests/OpenALWaveOutput.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/shell/AudioTestSounds.h"

using namespace AudioTestSounds;

namespace
{
// The sample rate of the recording, which Record asserts; a sound written at this rate therefore
// keeps its sample count.
constexpr uint32_t RATE = 48000;

// The left channel of a 16-bit stereo RIFF file, as fractions of full scale.
bool ReadRecording(const std::string& strPath, std::vector<double>& afLeft, uint32_t& uiRate)
{
    std::ifstream in(strPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Little-endian reads. The casts to uint8_t stop bytes above 0x7F from being sign-extended:
    // 0x80 followed by 0xBB gives 0xBB80, which is 48000.
    auto u16 = [&](size_t i) { return uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8; };
    auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
    // compare returns non-zero on a difference. The size check comes first because compare throws
    // when the position lies past the end.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE"))
        return false;
    uint32_t uiChannels = 0, uiBits = 0;
    uiRate = 0;
    // Walks the chunks, each a four-letter name, a 32-bit size and the body. The loop stops when
    // no full header is left.
    for (size_t i = 12; i + 8 <= bytes.size();)
    {
        const uint32_t uiSize = u32(i + 4);
        const size_t uBody = i + 8;
        // A size larger than what the file holds is cut down to the bytes present, so the reads
        // below stay inside it.
        const size_t uHeld = std::min<size_t>(uiSize, bytes.size() - uBody);
        if (!bytes.compare(i, 4, "fmt ") && uHeld >= 16)
        {
            uiChannels = u16(uBody + 2);
            uiRate = u32(uBody + 4);
            uiBits = u16(uBody + 14);
        }
        else if (!bytes.compare(i, 4, "data"))
        {
            // The format has to come before the data; if it did not, both values are still 0 and
            // the file is refused.
            if (uiChannels != 2 || uiBits != 16)
                return false;
            // A stereo frame is 4 bytes with the left sample first, so stepping by 4 skips the
            // right one. An incomplete frame at the end is left out.
            for (size_t j = uBody; j + 4 <= uBody + uHeld; j += 4)
                afLeft.push_back(int16_t(u16(j)) / 32768.0);
            return true;
        }
        // Chunks start at even offsets, so a body of 5 bytes is followed by one byte of padding.
        i = uBody + uHeld + (uiSize & 1);
    }
    return false;
}

// First and one past the last sample whose magnitude reaches the threshold.
void FindSound(const std::vector<double>& af, double fThreshold, size_t& uFirst, size_t& uEnd)
{
    // Both stay 0 when nothing reaches the threshold, which is why callers check that uEnd is
    // greater than uFirst. A zero uEnd also marks that no loud sample was seen yet.
    uFirst = uEnd = 0;
    for (size_t i = 0; i < af.size(); ++i)
    {
        if (std::fabs(af[i]) >= fThreshold)
        {
            if (uEnd == 0)
                uFirst = i;
            uEnd = i + 1;
        }
    }
}

// Rising zero crossings between samples a and b, each placed by linear
// interpolation; the frequency is the crossings counted over the time spanned.
double Frequency(const std::vector<double>& af, size_t a, size_t b, uint32_t uiRate)
{
    double fFirst = -1.0, fLast = -1.0;
    int iCrossings = 0;
    for (size_t i = a + 1; i < b && i < af.size(); ++i)
    {
        if (af[i - 1] < 0.0 && af[i] >= 0.0)
        {
            // Places the crossing where the line between the two samples meets zero: -0.25
            // followed by 0.75 gives -0.25 / -1.0, a quarter of a sample after i - 1.
            const double t = double(i - 1) + af[i - 1] / (af[i - 1] - af[i]);
            if (fFirst < 0.0)
                fFirst = t;
            fLast = t;
            ++iCrossings;
        }
    }
    // n crossings enclose n - 1 periods: 11 crossings spread over 480 samples at 48000 give 10 *
    // 48000 / 480 = 1000 Hz. A single crossing spans no time, so the answer is 0.
    return iCrossings > 1 ? (iCrossings - 1) * uiRate / (fLast - fFirst) : 0.0;
}

// A sine of amplitude 1 gives about 0.707, and an empty range gives 0. Unlike Frequency this does
// not stop at the end of the samples, so b must not exceed their number.
double Rms(const std::vector<double>& af, size_t a, size_t b)
{
    double fSum = 0.0;
    for (size_t i = a; i < b; ++i)
        fSum += af[i] * af[i];
    return b > a ? std::sqrt(fSum / double(b - a)) : 0.0;
}

class SoundOpenALTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strWave = OpenALWavePath();
        // Asked before startup, so that only a test that started the library shuts it down.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        SoundSetDeviceFactory(nullptr);
    }
    void TearDown() override
    {
        if (m_bStartedHere)
            NiMainShutdown();
    }

    // Plays the file on a device of its own until the source has stopped and
    // gone, then closes the device so that the recording is complete.
    void Record(const char* pcName, uint32_t uiKind, bool bStreamed, int32_t iVolumePercent)
    {
        NiAudioSystem* pkSystem = new NiAudioSystem(nullptr);
        ASSERT_TRUE(pkSystem->Startup()) << "OpenAL Soft's wave output did not open";
        NiAudioSource* pkSource = pkSystem->CreateSource(uiKind);
        pkSource->SetStreamed(bStreamed);
        pkSource->SetFilename((std::string("SND/") + pcName).c_str());
        if (uiKind == NiAudioSource::TYPE_3D)
            pkSource->SetMinMaxDistance(1.0f, 100.0f);
        ASSERT_TRUE(pkSource->Load(true));
        if (iVolumePercent < 100)
            NiAudioSource::SetVolumePercent(iVolumePercent, pkSource);
        ASSERT_TRUE(pkSource->Play());
        const auto tStart = std::chrono::steady_clock::now();
        // The source leaves the list once it has finished, which happens through the Update calls
        // in this loop. The 8 seconds keep a source that never stops from hanging the test.
        while (!pkSystem->GetSources().empty() && std::chrono::steady_clock::now() - tStart < std::chrono::seconds(8))
        {
            const float fTime = std::chrono::duration<float>(std::chrono::steady_clock::now() - tStart).count();
            pkSystem->Update(fTime, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(pkSystem->GetSources().empty()) << "the source never stopped";
        delete pkSystem;
        // ReadRecording appends, so a second recording in one test would otherwise follow the
        // first.
        m_afLeft.clear();
        ASSERT_TRUE(ReadRecording(m_strWave, m_afLeft, m_uiRate));
        ASSERT_EQ(m_uiRate, RATE);
    }

    TestDiskFiles m_Files{"openal_snd", "SND/"};
    std::string m_strWave;
    bool m_bStartedHere = false;
    std::vector<double> m_afLeft;
    uint32_t m_uiRate = 0;
};
} // namespace

TEST_F(SoundOpenALTest, StaticWaveKeepsItsPitchAndHalfVolumeIsSeventeenAndAHalfDecibelsDown)
{
    // 48000 * 2 / 5 = 19200 samples, or 0.4 s.
    const uint32_t uiSamples = RATE * 2 / 5;
    m_Files.Write("tone.wav", PcmWave(SineSamples(1000.0, RATE, uiSamples, 16), 1, RATE, 16));

    ASSERT_NO_FATAL_FAILURE(Record("tone.wav", NiAudioSource::TYPE_3D, false, 100));
    size_t uFirst = 0, uEnd = 0;
    FindSound(m_afLeft, 0.01, uFirst, uEnd);
    ASSERT_GT(uEnd, uFirst);
    // The allowance is 480 samples, 10 ms, so a repeated or truncated tone fails.
    EXPECT_NEAR(double(uEnd - uFirst), double(uiSamples), RATE * 0.01) << "the tone plays once, whole";
    // Leaves 2400 samples, 50 ms, off either end, so that the onset and the ending do not affect
    // pitch or level.
    const size_t a = uFirst + RATE / 20, b = uFirst + uiSamples - RATE / 20;
    EXPECT_NEAR(Frequency(m_afLeft, a, b, m_uiRate), 1000.0, 10.0);
    const double fFull = Rms(m_afLeft, a, b);
    EXPECT_GT(fFull, 0.1);

    ASSERT_NO_FATAL_FAILURE(Record("tone.wav", NiAudioSource::TYPE_3D, false, 50));
    // The threshold follows the level measured at full volume, since the quieter tone might not
    // reach a fixed one for its whole length.
    FindSound(m_afLeft, fFull * 0.05, uFirst, uEnd);
    ASSERT_GT(uEnd, uFirst);
    const double fHalf = Rms(m_afLeft, uFirst + RATE / 20, uFirst + uiSamples - RATE / 20);
    // -17.5 dB is an amplitude ratio of about 0.133, so half the volume setting is far less than
    // half the amplitude.
    EXPECT_NEAR(20.0 * std::log10(fHalf / fFull), -17.5, 0.5);
}

TEST_F(SoundOpenALTest, ExtensibleAndTwentyFourBitWavesPlayTheirTone)
{
    // 0.4 s of a 750 Hz sine in both channels, as tools write it: the
    // extensible record naming PCM, 16-bit stereo; then 24-bit mono.
    const uint32_t uiSamples = RATE * 2 / 5;
    const std::string mono = SineSamples(750.0, RATE, uiSamples, 16);
    std::string stereo, mono24;
    for (size_t i = 0; i + 1 < mono.size(); i += 2)
    {
        // Each two-byte sample is written twice, once for the left and once for the right channel.
        stereo += mono.substr(i, 2) + mono.substr(i, 2);
        // The added zero is the lowest byte of a little-endian 24-bit sample: 0x1234 becomes 00 34
        // 12. That is the same fraction of full scale as before, so the level does not change.
        mono24 += '\0' + mono.substr(i, 2);
    }
    m_Files.Write("ext.wav", ExtensibleWave(stereo, 2, RATE, 16));
    m_Files.Write("deep.wav", PcmWave(mono24, 1, RATE, 24));
    for (const char* pcName : {"ext.wav", "deep.wav"})
    {
        SCOPED_TRACE(pcName);
        ASSERT_NO_FATAL_FAILURE(Record(pcName, NiAudioSource::TYPE_AMBIENT, false, 100));
        size_t uFirst = 0, uEnd = 0;
        FindSound(m_afLeft, 0.01, uFirst, uEnd);
        ASSERT_GT(uEnd, uFirst) << "silent";
        EXPECT_NEAR(double(uEnd - uFirst), double(uiSamples), RATE * 0.01);
        const size_t a = uFirst + RATE / 20, b = uFirst + uiSamples - RATE / 20;
        EXPECT_NEAR(Frequency(m_afLeft, a, b, m_uiRate), 750.0, 7.5);
        EXPECT_GT(Rms(m_afLeft, a, b), 0.1);
    }
}

TEST_F(SoundOpenALTest, StreamedOggKeepsItsPitchThroughTheRefills)
{
    // 2.4 s of stereo: longer than the 400,000-byte stream buffer, so its end
    // reaches the device only through the streaming thread's refills.
    const uint32_t uiSamples = RATE * 12 / 5;
    // 115200 samples of 4 bytes each make 460,800 bytes, about 60,000 more than the buffer holds.
    const std::string ogg = EncodeOgg(2, RATE, uiSamples, 440.0);
    ASSERT_FALSE(ogg.empty());
    m_Files.Write("music.ogg", ogg);

    ASSERT_NO_FATAL_FAILURE(Record("music.ogg", NiAudioSource::TYPE_AMBIENT, true, 100));
    size_t uFirst = 0, uEnd = 0;
    FindSound(m_afLeft, 0.05, uFirst, uEnd);
    ASSERT_GT(uEnd, uFirst);
    EXPECT_NEAR(double(uEnd - uFirst), double(uiSamples), RATE * 0.02) << "nothing dropped, nothing repeated";
    // The buffer holds 100000 stereo samples of 4 bytes, a little under 2.1 s.
    const size_t uBufferEnd = uFirst + 400000 / 4;
    EXPECT_NEAR(Frequency(m_afLeft, uFirst + RATE / 10, uBufferEnd - RATE / 20, m_uiRate), 440.0, 4.4);
    // Starts 20 ms after the buffer's first fill runs out and covers about a quarter of a second,
    // all of it from refills.
    EXPECT_NEAR(Frequency(m_afLeft, uBufferEnd + RATE / 50, uFirst + uiSamples - RATE / 20, m_uiRate), 440.0, 4.4)
        << "the refilled part";
    // No gap anywhere: every 10 ms holds the tone.
    const double fTone = Rms(m_afLeft, uFirst + RATE / 10, uFirst + uiSamples - RATE / 10);
    // A window is 480 samples, more than four periods of 440 Hz, so its level stays close to that
    // of the whole tone. A dropout filling most of one would pull it below half, even where the
    // total length still fits.
    for (size_t i = uFirst + RATE / 20; i + RATE / 100 < uFirst + uiSamples - RATE / 20; i += RATE / 100)
        ASSERT_GT(Rms(m_afLeft, i, i + RATE / 100), fTone * 0.5) << "at " << double(i - uFirst) / RATE << " s";
}

// A movie's sound pushed a frame's worth at a time, as a movie decodes it:
// the ring of four segments goes round many times, and the recording holds
// the whole tone once, at its pitch, without gaps.
TEST_F(SoundOpenALTest, AMoviesSoundStreamPlaysWhatIsPushedWithoutGaps)
{
    constexpr uint32_t uiRate = 24000;
    // 24000 * 6 / 5 = 28800 samples, or 1.2 s.
    constexpr uint32_t uiSamples = uiRate * 6 / 5;
    const std::string pcm = SineSamples(600.0, uiRate, uiSamples, 16);
    std::vector<int16_t> kTone(uiSamples);
    // The tone is 16-bit mono, so its bytes exactly fill the uiSamples elements.
    std::memcpy(kTone.data(), pcm.data(), pcm.size());

    NiAudioSystem* pkSystem = new NiAudioSystem(nullptr);
    ASSERT_TRUE(pkSystem->Startup()) << "OpenAL Soft's wave output did not open";
    {
        // The inner block ends the stream before the system, and with it the device the stream
        // plays on, is deleted.
        MovieSoundStream kStream;
        ASSERT_TRUE(kStream.Start(pkSystem->GetDevice(), 1, static_cast<int>(uiRate), 0));
        // 25 frames a second, decoded as their time comes.
        const auto tStart = std::chrono::steady_clock::now();
        size_t uPushed = 0;
        // 0.6 s longer than the tone, so that what is still queued can play out before the stream
        // is destroyed.
        while (std::chrono::steady_clock::now() - tStart < std::chrono::milliseconds(1800)) {
            const double dNow = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            // 960 samples are one frame of 40 ms, and the added 0.04 keeps one frame ahead of the
            // clock. At 0.05 s, 0.09 * 24000 = 2160 is rounded down to 1920, two frames. The tone
            // is exactly 30 frames long, so the rounding still reaches its end.
            const size_t uDue = std::min<size_t>(uiSamples, static_cast<size_t>((dNow + 0.04) * uiRate) / 960 * 960);
            if (uDue > uPushed) {
                kStream.Push(kTone.data() + uPushed, uDue - uPushed);
                uPushed = uDue;
                // True only once, because uDue can never exceed uiSamples and nothing more is
                // pushed afterwards.
                if (uPushed == uiSamples)
                    kStream.Finish();
            }
            // Called on every pass, also when no frame was due, so that sound pushed earlier keeps
            // moving to the device.
            kStream.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Two bytes for each of the 28800 samples, 57600 in all.
        EXPECT_EQ(kStream.GetWrittenBytes(), uint64_t(uiSamples) * 2);
    }
    delete pkSystem;
    m_afLeft.clear();
    ASSERT_TRUE(ReadRecording(m_strWave, m_afLeft, m_uiRate));
    ASSERT_EQ(m_uiRate, RATE);
    size_t uFirst = 0, uEnd = 0;
    FindSound(m_afLeft, 0.05, uFirst, uEnd);
    ASSERT_GT(uEnd, uFirst);
    // At the device's 48 kHz.
    const uint32_t uiLength = uiSamples * 2;
    // The allowance is 960 samples, 20 ms. A pushed frame lasts 40 ms, so losing or repeating even
    // one would fail.
    EXPECT_NEAR(double(uEnd - uFirst), double(uiLength), RATE * 0.02) << "nothing dropped, nothing repeated";
    EXPECT_NEAR(Frequency(m_afLeft, uFirst + RATE / 20, uEnd - RATE / 20, m_uiRate), 600.0, 6.0);
    const double fTone = Rms(m_afLeft, uFirst + RATE / 20, uEnd - RATE / 20);
    // Each 10 ms window holds six periods of the 600 Hz tone; the first and last 20 ms are left
    // out because the sound starts and ends there.
    for (size_t i = uFirst + RATE / 50; i + RATE / 100 < uEnd - RATE / 50; i += RATE / 100)
        ASSERT_GT(Rms(m_afLeft, i, i + RATE / 100), fTone * 0.5) << "at " << double(i - uFirst) / RATE << " s";
}
