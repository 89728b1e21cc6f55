/*
 * Runs WaveSoundReader over WAV files built in memory and checks which chunk layouts open, what
 * format record comes out and which sample bytes are read. OpenBytes hands the bytes over as a
 * memory file, and ReadAll drains the data in small pieces until Read reports zero bytes. A table
 * covers layouts that open or fail. The other tests follow resetting, the narrowing of 24-bit PCM
 * to 16 bits, overlong data sizes and reading from a caller's block. The data can be read a second
 * time only after ResetFile.
 */
#include "library/shell/audio/WaveSoundReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/CQMemFile.h"
#include "tests/shell/AudioTestSounds.h"

using namespace AudioTestSounds;

namespace
{
// A reader opened over a copy of the bytes, as the buffer code opens files.
SoundResult OpenBytes(WaveSoundReader& reader, const std::string& bytes)
{
    CQMemFile* pFile = new CQMemFile("t.wav", nullptr, nullptr, uint32_t(bytes.size()));
    // An empty string skips the write, so the empty-file case reaches Open with a file of length
    // 0.
    if (!bytes.empty())
        pFile->Write(bytes.data(), uint32_t(bytes.size()));
    // Writing leaves the position at the end, and the reader has to start at the RIFF header.
    pFile->Seek(0, QFILE_SEEK_SET);
    return reader.Open(pFile, nullptr, SOUND_READER_READ);
}

std::string ReadAll(WaveSoundReader& reader)
{
    std::string out;
    // Seven is odd, so 16-bit samples are split between calls: the first call ends after the low
    // byte of the fourth sample. The reader must carry on from the middle of a sample.
    char ab[7];
    uint32_t uiRead = 0;
    // An error also ends the loop and is not reported; it shows as a result shorter than the
    // caller expects.
    while (reader.Read(ab, sizeof(ab), &uiRead) == SoundErr::OK && uiRead)
        out.append(ab, uiRead);
    return out;
}

// One row of the table of file shapes. uiSize is compared only when hrExpected is OK, so the
// failing rows just hold 0.
struct WaveCase
{
    const char* pcName;
    std::string bytes;
    SoundResult hrExpected;
    uint32_t uiSize;          // bytes of sample data when it opens
};
} // namespace

TEST(WaveSoundReader, FileShapesGiveTheirCodes)
{
    const std::string pcm16 = SineSamples(1000, 22050, 50, 16);
    const std::string pcm8 = SineSamples(1000, 8000, 33, 8);
    const std::string fmt16 = Chunk("fmt ", FmtBody(1, 1, 22050, 16));
    std::string adpcmBody = FmtBody(2, 1, 22050, 4);
    // The extra bytes follow a 16-bit count. Here count and bytes agree at 4; shortExtra below
    // announces 40 but supplies 2, so its extra bytes would run past the chunk.
    PutU16(adpcmBody, 4);
    adpcmBody += std::string("\x01\x02\x03\x04", 4);
    std::string shortExtra = FmtBody(2, 1, 22050, 4);
    PutU16(shortExtra, 40);
    shortExtra += "ab";

    // Sizes for 24-bit data are those after narrowing: 150 bytes are 50 samples, so 100 bytes. In
    // stereo a whole sample is 6 bytes, so 601 bytes hold 100 of them with one byte left over,
    // which gives 100 * 4 = 400. Cutting at 24 leaves 4 bytes of the fmt body, after 12 bytes of
    // RIFF header and 8 of chunk header. The 6-byte string needs its length spelled out because it
    // contains a zero.
    const std::vector<WaveCase> cases = {
        {"pcm 16-bit", PcmWave(pcm16, 1, 22050, 16), SoundErr::OK, uint32_t(pcm16.size())},
        {"pcm 8-bit, odd data padded", PcmWave(pcm8, 1, 8000, 8), SoundErr::OK, uint32_t(pcm8.size())},
        {"chunk before fmt skipped", Riff(Chunk("LIST", "abc") + fmt16 + Chunk("data", pcm16)), SoundErr::OK,
         uint32_t(pcm16.size())},
        {"tag 2 with extra bytes", Riff(Chunk("fmt ", adpcmBody) + Chunk("data", "xyzw")), SoundErr::OK, 4},
        {"extensible 16-bit PCM", ExtensibleWave(pcm16, 1, 22050, 16), SoundErr::OK, uint32_t(pcm16.size())},
        {"24-bit PCM counts its 16-bit bytes", PcmWave(std::string(150, 'x'), 1, 22050, 24), SoundErr::OK, 100},
        {"extensible 24-bit stereo counts whole samples", ExtensibleWave(std::string(601, 'x'), 2, 22050, 24),
         SoundErr::OK, 400},
        {"data larger than the file is cut", Riff(fmt16 + Chunk("data", pcm16, 1000000)), SoundErr::OK,
         uint32_t(pcm16.size())},
        {"RIFF size larger than the file", Chunk("RIFF", "WAVE" + fmt16 + Chunk("data", pcm16), 0x7FFFFFF0),
         SoundErr::OK, uint32_t(pcm16.size())},
        {"form not WAVE", Riff(fmt16 + Chunk("data", pcm16), "AVI "), SoundErr::FAIL, 0},
        {"not RIFF", "RIFX" + Riff(fmt16).substr(4), SoundErr::FAIL, 0},
        {"fmt shorter than 16", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16).substr(0, 14)) + Chunk("data", pcm16)),
         SoundErr::FAIL, 0},
        {"extra bytes past the fmt chunk", Riff(Chunk("fmt ", shortExtra) + Chunk("data", "ab")), SoundErr::FAIL, 0},
        {"no fmt", Riff(Chunk("data", pcm16)), SoundErr::FAIL, 0},
        {"no data", Riff(fmt16), SoundErr::FAIL, 0},
        {"cut inside fmt", Riff(fmt16 + Chunk("data", pcm16)).substr(0, 24), SoundErr::FAIL, 0},
        {"cut inside the RIFF header", std::string("RIFF\x10\x00", 6), SoundErr::FAIL, 0},
        {"empty file", std::string(), SoundErr::FAIL, 0},
    };
    for (const WaveCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        // A new reader for each row, so that no state of an earlier file carries over.
        WaveSoundReader reader;
        EXPECT_EQ(OpenBytes(reader, c.bytes), c.hrExpected);
        if (c.hrExpected == SoundErr::OK)
        {
            EXPECT_EQ(reader.GetSize(), c.uiSize);
        }
    }
}

TEST(WaveSoundReader, FormatRecordAndExtraBytes)
{
    std::string body = FmtBody(2, 2, 11025, 4);
    // Three extra bytes make the fmt body an odd 21 bytes long, so the data chunk is found only if
    // the padding is taken into account.
    PutU16(body, 3);
    body += "PQR";
    WaveSoundReader reader;
    ASSERT_EQ(OpenBytes(reader, Riff(Chunk("fmt ", body) + Chunk("data", "1234"))), SoundErr::OK);
    const SoundWaveFormat* pFormat = reader.GetFormat();
    ASSERT_NE(pFormat, nullptr);
    EXPECT_EQ(pFormat->m_usFormatTag, 2);
    EXPECT_EQ(pFormat->m_usChannels, 2);
    EXPECT_EQ(pFormat->m_uiSamplesPerSec, 11025u);
    EXPECT_EQ(pFormat->m_usBitsPerSample, 4);
    EXPECT_EQ(pFormat->m_usExtraSize, 3);
    // The extra bytes have no terminating zero, hence a comparison by length.
    EXPECT_EQ(std::memcmp(SoundFormatExtra(pFormat), "PQR", 3), 0);

    WaveSoundReader pcm;
    ASSERT_EQ(OpenBytes(pcm, PcmWave("abcd", 2, 44100, 16)), SoundErr::OK);
    EXPECT_EQ(pcm.GetFormat()->m_usExtraSize, 0);
    // 44100 samples * 2 channels * 2 bytes = 176400 bytes a second, and 4 bytes for each sample
    // pair.
    EXPECT_EQ(pcm.GetFormat()->m_uiAvgBytesPerSec, 176400u);
    EXPECT_EQ(pcm.GetFormat()->m_usBlockAlign, 4);
}

TEST(WaveSoundReader, ReadsDataOnceUntilReset)
{
    const std::string samples = SineSamples(440, 8000, 101, 16);
    WaveSoundReader reader;
    // The LIST chunk behind the data would show up in the output if Read ran past the end of the
    // data chunk.
    ASSERT_EQ(OpenBytes(reader, Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16)) + Chunk("data", samples) +
                                     Chunk("LIST", "trailing"))),
              SoundErr::OK);
    EXPECT_EQ(ReadAll(reader), samples);
    // Starts at 99 so that the 0 below must have been written by Read. The end of the data is OK
    // with no bytes, not an error, which is what ends the loop in ReadAll.
    uint32_t uiRead = 99;
    char c;
    EXPECT_EQ(reader.Read(&c, 1, &uiRead), SoundErr::OK);
    EXPECT_EQ(uiRead, 0u);
    EXPECT_EQ(reader.ResetFile(), SoundErr::OK);
    EXPECT_EQ(ReadAll(reader), samples);
}

TEST(WaveSoundReader, TwentyFourBitPcmReadsAsSixteenBit)
{
    // Each 24-bit sample is a low byte the output drops, then the 16-bit value.
    const int16_t asValues[] = {0, 1, -1, 32767, -32768, 12345, -2222};
    std::string samples24, samples16;
    for (int16_t sValue : asValues)
    {
        // The dropped byte is not zero, so it would show if it reached the output. 12345 is
        // 0x3039: the file holds 5A 39 30 and the reader gives 39 30. The value is cut, not
        // rounded.
        samples24.push_back('\x5A');
        PutU16(samples24, uint16_t(sValue));
        PutU16(samples16, uint16_t(sValue));
    }
    for (const bool bExtensible : {false, true})
    {
        SCOPED_TRACE(bExtensible ? "extensible" : "tag 1");
        WaveSoundReader reader;
        ASSERT_EQ(OpenBytes(reader, bExtensible ? ExtensibleWave(samples24, 1, 48000, 24)
                                                : PcmWave(samples24, 1, 48000, 24)),
                  SoundErr::OK);
        const SoundWaveFormat* pFormat = reader.GetFormat();
        // The record describes what Read delivers, not what the file holds. Even an extensible
        // header turns into plain 16-bit PCM without extra bytes, at 48000 * 2 = 96000 bytes a
        // second.
        EXPECT_EQ(pFormat->m_usFormatTag, SOUND_FORMAT_PCM);
        EXPECT_EQ(pFormat->m_usBitsPerSample, 16);
        EXPECT_EQ(pFormat->m_usBlockAlign, 2);
        EXPECT_EQ(pFormat->m_uiAvgBytesPerSec, 96000u);
        EXPECT_EQ(pFormat->m_usExtraSize, 0);
        EXPECT_EQ(reader.GetSize(), samples16.size());
        EXPECT_EQ(ReadAll(reader), samples16);
        EXPECT_EQ(reader.ResetFile(), SoundErr::OK);
        EXPECT_EQ(ReadAll(reader), samples16);
    }
    // A float sub-format keeps its record: the device decides.
    WaveSoundReader floats;
    ASSERT_EQ(OpenBytes(floats, ExtensibleWave(std::string(8, '\0'), 1, 48000, 32, 3)), SoundErr::OK);
    EXPECT_EQ(floats.GetFormat()->m_usFormatTag, SOUND_FORMAT_EXTENSIBLE);
    EXPECT_FALSE(SoundIsPcm(*floats.GetFormat()));
    WaveSoundReader pcm;
    // 16-bit extensible data needs no narrowing and keeps its 22 extra bytes. SoundIsPcm has to
    // tell it from the float file above by the sub-format.
    ASSERT_EQ(OpenBytes(pcm, ExtensibleWave(std::string(8, '\0'), 2, 48000, 16)), SoundErr::OK);
    EXPECT_TRUE(SoundIsPcm(*pcm.GetFormat()));
    EXPECT_EQ(pcm.GetFormat()->m_usExtraSize, 22);
}

TEST(WaveSoundReader, OversizedDataReadsOnlyTheBytesPresent)
{
    const std::string samples = SineSamples(440, 8000, 20, 8);
    WaveSoundReader reader;
    // As a signed 32-bit number this size is -256, so it also catches signed arithmetic in the cut
    // to the file's length.
    ASSERT_EQ(OpenBytes(reader, Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + Chunk("data", samples, 0xFFFFFF00u))),
              SoundErr::OK);
    EXPECT_EQ(ReadAll(reader), samples);
}

TEST(WaveSoundReader, MemoryBlockAndErrors)
{
    WaveSoundReader closed;
    char ab[4];
    uint32_t uiRead = 0;
    // A reader that was never opened answers with its own code, distinct from the one for a null
    // file.
    EXPECT_EQ(closed.Read(ab, 4, &uiRead), SoundErr::NOTINITIALIZED);
    EXPECT_EQ(closed.ResetFile(), SoundErr::NOTINITIALIZED);
    EXPECT_EQ(closed.Open(nullptr, nullptr, SOUND_READER_READ), SoundErr::INVALIDARG);

    SoundWaveFormat kFormat = {1, 1, 8000, 8000, 1, 8, 0};
    const uint8_t aucBlock[5] = {1, 2, 3, 4, 5};
    WaveSoundReader mem;
    EXPECT_EQ(mem.OpenFromMemory(aucBlock, 5, &kFormat, SOUND_READER_READ), SoundErr::OK);
    // The reader gives back the caller's own record, not a copy, so kFormat has to outlive it.
    EXPECT_EQ(mem.GetFormat(), &kFormat);
    EXPECT_EQ(mem.Read(ab, 4, &uiRead), SoundErr::OK);
    EXPECT_EQ(uiRead, 4u);
    // Five bytes are read as 4 and then 1: a short last read is still OK, and only ab[0] is new.
    EXPECT_EQ(mem.Read(ab, 4, &uiRead), SoundErr::OK);
    EXPECT_EQ(uiRead, 1u);
    EXPECT_EQ(ab[0], 5);
    EXPECT_EQ(mem.Write(1, ab, &uiRead), SoundErr::NOTIMPL);
    EXPECT_EQ(mem.ResetFile(), SoundErr::OK);
    EXPECT_EQ(mem.Read(ab, 4, &uiRead), SoundErr::OK);
    EXPECT_EQ(ab[0], 1);
    WaveSoundReader writer;
    EXPECT_EQ(writer.OpenFromMemory(aucBlock, 5, &kFormat, SOUND_READER_WRITE), SoundErr::NOTIMPL);
}
