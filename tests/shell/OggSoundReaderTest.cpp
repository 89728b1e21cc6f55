/*
 * Encodes sine tones to Ogg Vorbis in memory and decodes them through OggSoundReader, checking the
 * reported size and format, the pitch of the samples and the refusal of other input. MemFileOf
 * wraps the bytes as a file for Open, and DecodeAll then drains the reader from its current
 * position. A second full pass therefore needs ResetFile in between.
 */
#include "library/shell/audio/OggSoundReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQMemFile.h"
#include "tests/shell/AudioTestSounds.h"

namespace
{
CQFile* MemFileOf(const std::string& bytes)
{
    CQMemFile* pFile = new CQMemFile("t.ogg", nullptr, nullptr, uint32_t(bytes.size()));
    pFile->Write(bytes.data(), uint32_t(bytes.size()));
    // Writing moved the position past the bytes, so without this the reader would start at the
    // end.
    pFile->Seek(0, QFILE_SEEK_SET);
    return pFile;
}

uint64_t DecodeAll(OggSoundReader& reader, std::vector<int16_t>* pSamples = nullptr)
{
    std::vector<char> buffer(65536);
    uint64_t uiTotal = 0;
    uint32_t uiRead = 0;
    // The end of the stream comes back as OK with zero bytes, so the status alone would not stop
    // the loop.
    while (reader.Read(buffer.data(), uint32_t(buffer.size()), &uiRead) == SoundErr::OK && uiRead)
    {
        if (pSamples)
        {
            const int16_t* p = reinterpret_cast<const int16_t*>(buffer.data());
            // uiRead counts bytes, and each 16-bit sample takes two.
            pSamples->insert(pSamples->end(), p, p + uiRead / 2);
        }
        uiTotal += uiRead;
    }
    return uiTotal;
}
} // namespace

TEST(OggSoundReader, StereoStreamReportsItsSizeAndDecodesIt)
{
    EXPECT_TRUE(LoadOggVorbisLibraries());
    const std::string ogg = AudioTestSounds::EncodeOgg(2, 44100, 441000, 440.0);
    ASSERT_FALSE(ogg.empty());
    OggSoundReader reader;
    ASSERT_EQ(reader.Open(MemFileOf(ogg), nullptr, SOUND_READER_READ), SoundErr::OK);
    EXPECT_EQ(reader.GetTotalSamples(), 441000u);
    // 441000 samples for each of 2 channels at 2 bytes each make 1764000 bytes.
    EXPECT_EQ(reader.GetSize(), 1764000u);
    const SoundWaveFormat* pFormat = reader.GetFormat();
    EXPECT_EQ(pFormat->m_usFormatTag, 1);
    EXPECT_EQ(pFormat->m_usChannels, 2);
    EXPECT_EQ(pFormat->m_uiSamplesPerSec, 44100u);
    EXPECT_EQ(pFormat->m_usBitsPerSample, 16);
    EXPECT_EQ(pFormat->m_usBlockAlign, 4);
    EXPECT_EQ(pFormat->m_uiAvgBytesPerSec, 176400u);
    EXPECT_EQ(DecodeAll(reader), 1764000u);
    EXPECT_EQ(reader.ResetFile(), SoundErr::OK);
    EXPECT_EQ(DecodeAll(reader), 1764000u);
}

TEST(OggSoundReader, DecodedSineKeepsItsFrequency)
{
    const std::string ogg = AudioTestSounds::EncodeOgg(1, 22050, 22050, 500.0);
    OggSoundReader reader;
    ASSERT_EQ(reader.Open(MemFileOf(ogg), nullptr, SOUND_READER_READ), SoundErr::OK);
    std::vector<int16_t> samples;
    DecodeAll(reader, &samples);
    ASSERT_EQ(samples.size(), 22050u);
    // Rising zero crossings over the middle 0.8 s.
    int iCrossings = 0;
    for (size_t i = 2205 + 1; i < 2205 + 17640; ++i)
        iCrossings += samples[i - 1] < 0 && samples[i] >= 0;
    // 500 Hz over 17640 / 22050 = 0.8 s gives 400 crossings; the sine's phase at the window's
    // edges can shift the count slightly.
    EXPECT_NEAR(iCrossings, 400, 2);
}

TEST(OggSoundReader, RefusesWhatIsNotOggVorbis)
{
    OggSoundReader none;
    EXPECT_EQ(none.Open(nullptr, nullptr, SOUND_READER_READ), SoundErr::FAIL);
    const std::string ogg = AudioTestSounds::EncodeOgg(1, 8000, 4000, 300.0);
    // Nothing at all, the page signature alone, another container's header, and a real stream cut
    // off after 40 bytes.
    const std::vector<std::string> bad = {"", "OggS", "RIFF....WAVEfmt ", ogg.substr(0, 40)};
    for (const std::string& bytes : bad)
    {
        OggSoundReader reader;
        EXPECT_EQ(reader.Open(MemFileOf(bytes), nullptr, SOUND_READER_READ), SoundErr::FAIL) << bytes.size();
        // Starts non-zero so that the check below proves Read itself stored the zero.
        uint32_t uiRead = 7;
        char ab[8];
        EXPECT_EQ(reader.Read(ab, 8, &uiRead), SoundErr::OK);
        EXPECT_EQ(uiRead, 0u);
    }
    OggSoundReader reader;
    EXPECT_EQ(reader.OpenFromMemory(nullptr, 0, nullptr, 1), SoundErr::FAIL);
    EXPECT_EQ(reader.Write(0, nullptr, nullptr), SoundErr::FAIL);
}
