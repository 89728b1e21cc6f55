// The default victory, defeat and menu music: the committed files are what
// tools/make_music writes, and libvorbisfile decodes them to the tunes'
// notes (a rise after a win, a fall after a defeat).
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/make_music/MakeMusic.h"

namespace
{
const std::string s_strMusicRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

// Returns an empty string for a file that cannot be opened; the callers notice this through an
// emptiness check or a failed decode.
std::string ReadMusicFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A read position over bytes owned by someone else. The string must outlive the decoder that reads
// through it.
struct TMusicMemory
{
    const std::string* m_pBytes;
    // Moves forward by exactly what was copied, so it cannot pass the end and the remaining size
    // below cannot wrap around.
    size_t m_uPos;
};

// Stands in for fread, with the same arguments and result, so libvorbisfile can read from memory.
// With 100 bytes left and 1 x 4096 wanted it copies 100 and returns 100; the next call returns 0,
// which the library takes as the end.
size_t MusicRead(void* pOut, size_t uSize, size_t uCount, void* pSource)
{
    auto* p = static_cast<TMusicMemory*>(pSource);
    const size_t uWant = uSize * uCount;
    const size_t uHave = std::min(uWant, p->m_pBytes->size() - p->m_uPos);
    std::memcpy(pOut, p->m_pBytes->data() + p->m_uPos, uHave);
    p->m_uPos += uHave;
    // The result counts whole items, not bytes, and the test for zero avoids a division by zero.
    return uSize ? uHave / uSize : 0;
}

// The defaults describe a failed open: a rate of 0 and a total of -1, which differs from the 0 of
// a stream that opens but holds no samples.
struct TDecodedMusic
{
    long m_lRate = 0;
    int m_iChannels = 0;
    int64_t m_iTotal = -1;
    std::vector<int16_t> m_vecSamples;
};

TDecodedMusic DecodeMusic(const std::string& strBytes)
{
    TDecodedMusic kOut;
    TMusicMemory kMemory{&strBytes, 0};
    // Only reading is provided. Without a seek function the library treats the data as a plain
    // stream, so the length is found by decoding to the end. Without a close function the bytes
    // stay with the caller.
    ov_callbacks kCallbacks{&MusicRead, nullptr, nullptr, nullptr};
    OggVorbis_File kFile;
    if (ov_open_callbacks(&kMemory, &kFile, nullptr, 0, kCallbacks) != 0)
        return kOut;
    // The info belongs to the open decoder, so its values are copied out before ov_clear.
    const vorbis_info* pInfo = ov_info(&kFile, -1);
    kOut.m_lRate = pInfo ? pInfo->rate : 0;
    kOut.m_iChannels = pInfo ? pInfo->channels : 0;
    char acBuffer[4096];
    int iSection = 0;
    for (;;) {
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, which match int16_t
        // on a little-endian host. A call may return far less than the buffer holds.
        const long lRead = ov_read(&kFile, acBuffer, sizeof acBuffer, 0, 2, 1, &iSection);
        // 0 is the end and a negative value an error. Both stop the decoding, so a damaged stream
        // shows up as too few samples.
        if (lRead <= 0)
            break;
        for (long i = 0; i + 1 < lRead; i += 2) {
            int16_t s = 0;
            std::memcpy(&s, acBuffer + i, 2);
            kOut.m_vecSamples.push_back(s);
        }
    }
    // Counts single samples over all channels, which equals the length in frames for the mono
    // tunes tested here.
    kOut.m_iTotal = static_cast<int64_t>(kOut.m_vecSamples.size());
    ov_clear(&kFile);
    return kOut;
}

// The frequency over samples [uFirst, uFirst + uCount) from its upward zero
// crossings.
double MusicFrequency(const std::vector<int16_t>& vec, size_t uFirst, size_t uCount, long lRate)
{
    // n crossings enclose n - 1 full periods. With 11 crossings, the first at sample 100 and the
    // last at 600, a rate of 22050 gives 10 * 22050 / 500 = 441 Hz.
    int nCrossings = 0;
    size_t uFirstCrossing = 0, uLastCrossing = 0;
    // Starts at the second sample because each step looks back at the one before it, and stops at
    // the end of the data if the range reaches beyond it.
    for (size_t i = uFirst + 1; i < uFirst + uCount && i < vec.size(); ++i)
        if (vec[i - 1] < 0 && vec[i] >= 0) {
            if (nCrossings == 0)
                uFirstCrossing = i;
            uLastCrossing = i;
            ++nCrossings;
        }
    // A single crossing has no length to divide by. Silence gives 0 as well, which no expected
    // note matches.
    if (nCrossings < 2)
        return 0.0;
    return double(nCrossings - 1) * double(lRate) / double(uLastCrossing - uFirstCrossing);
}
}  // namespace

TEST(DefaultMusic, TheFilesAreTheToolsTunes)
{
    for (const std::string& strPath : MakeMusic::FilePaths()) {
        const std::string strFile = ReadMusicFile(s_strMusicRoot + "/data/" + strPath);
        ASSERT_FALSE(strFile.empty()) << strPath;
        // The generator is linked into the test and called directly, so no command or scratch
        // folder is needed.
        EXPECT_EQ(strFile, MakeMusic::MakeFile(strPath)) << "rerun make_music for " << strPath;
    }
    // A path outside the generator's own list must give an empty result, not some default tune.
    EXPECT_TRUE(MakeMusic::MakeFile("sounds/music/maps/01.ogg").empty());
}

TEST(DefaultMusic, VictoryAndTheMenuRiseAndDefeatFalls)
{
    // The first and last pitches lie an octave apart: 523.25 to 1046.50 Hz and 392.00 to 783.99 Hz
    // upwards, 440 down to 220 Hz for the defeat.
    struct TCase
    {
        const char* m_pszPath;
        int64_t m_iSamples;   // the notes' lengths at 22,050 Hz
        size_t m_uFirstNote;  // samples of each of the first three notes
        double m_dFirst, m_dLast;
    };
    // Victory: 3 x 0.2 s + 1 s; defeat: 3 x 0.4 s + 1.2 s; menu: 3 x 0.5 s + 1.5 s.
    const TCase aCases[] = {
        {"sounds/music/victory/01.ogg", 3 * 4410 + 22050, 4410, 523.25, 1046.50},
        {"sounds/music/defeat/01.ogg", 3 * 8820 + 26460, 8820, 440.00, 220.00},
        {"sounds/music/menu/01.ogg", 3 * 11025 + 33075, 11025, 392.00, 783.99},
    };
    for (const TCase& c : aCases) {
        const TDecodedMusic kMusic = DecodeMusic(ReadMusicFile(s_strMusicRoot + "/data/" + c.m_pszPath));
        EXPECT_EQ(kMusic.m_lRate, 22050) << c.m_pszPath;
        EXPECT_EQ(kMusic.m_iChannels, 1) << c.m_pszPath;
        // Fatal because the ranges below are computed from the expected length. For the victory
        // that is 13230 + 22050 = 35280 samples.
        ASSERT_EQ(kMusic.m_iTotal, c.m_iSamples) << c.m_pszPath;
        // The middle half of the first note and of the held last one.
        const size_t uLastStart = 3 * c.m_uFirstNote;
        const size_t uLastCount = size_t(c.m_iSamples) - uLastStart;
        // Skipping the first eighth leaves out the note's onset. For the victory this measures
        // 2205 samples from 551, well inside the first note of 4410.
        const double dFirst = MusicFrequency(kMusic.m_vecSamples, c.m_uFirstNote / 8, c.m_uFirstNote / 2, 22050);
        // The held note starts after three short ones, at 13230 for the victory, so the measured
        // range begins at 13230 + 2756 = 15986.
        const double dLast = MusicFrequency(kMusic.m_vecSamples, uLastStart + uLastCount / 8, uLastCount / 2, 22050);
        // One percent of 523.25 is about 5.2 Hz. Neighbouring semitones lie about 6 percent apart,
        // so a wrong note fails while small measuring errors pass.
        EXPECT_NEAR(dFirst, c.m_dFirst, c.m_dFirst * 0.01) << c.m_pszPath;
        EXPECT_NEAR(dLast, c.m_dLast, c.m_dLast * 0.01) << c.m_pszPath;
    }
}
