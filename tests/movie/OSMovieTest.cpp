// The movie layer on movies our encoder makes: frame count, frames in order
// and close to their source, the clock's waits and late copies, a cut file
// that still ends, the sound track, and input that is no movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/OSMovie.h"
#include "tools/make_movies/MakeMovies.h"

namespace
{
constexpr uint32_t kTestWidth = 64;
constexpr uint32_t kTestHeight = 48;
constexpr uint32_t kTestFrames = 64;

// Frame k: its left half and right half in two colours that jump from frame
// to frame (each frame differs plainly from the one before).
void TestMovieColours(uint32_t uFrame, int aiLeft[3], int aiRight[3])
{
    const int k = static_cast<int>(uFrame);
    aiLeft[0] = 30 + (k * 37) % 190;   // R
    aiLeft[1] = 30 + (k * 71) % 190;   // G
    aiLeft[2] = 90;                    // B
    aiRight[0] = 180;
    aiRight[1] = 30 + (k * 53) % 190;
    aiRight[2] = 30 + (k * 97) % 190;
}

void FillTestFrame(uint32_t uFrame, std::vector<uint8_t>& kPixels)
{
    int aiLeft[3], aiRight[3];
    TestMovieColours(uFrame, aiLeft, aiRight);
    for (uint32_t y = 0; y < kTestHeight; ++y)
        for (uint32_t x = 0; x < kTestWidth; ++x) {
            const int* pColour = x < kTestWidth / 2 ? aiLeft : aiRight;
            uint8_t* p = &kPixels[(static_cast<size_t>(y) * kTestWidth + x) * 4];
            p[0] = static_cast<uint8_t>(pColour[2]);
            p[1] = static_cast<uint8_t>(pColour[1]);
            p[2] = static_cast<uint8_t>(pColour[0]);
        }
}

std::vector<uint8_t> EncodeTestMovie(long lAudioRate = 0, bool bPagePerFrame = false)
{
    MakeMovies::TMovieParams kParams;
    kParams.m_bPagePerFrame = bPagePerFrame;
    kParams.m_uWidth = kTestWidth;
    kParams.m_uHeight = kTestHeight;
    kParams.m_uFrames = kTestFrames;
    kParams.m_lAudioRate = lAudioRate;
    auto sound = [&](uint32_t, std::vector<float>& kSamples) {
        const long lPerFrame = lAudioRate / 25;
        for (long i = 0; i < lPerFrame; ++i)
            kSamples.push_back(static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 441.0 * i / lAudioRate)));
    };
    const std::string strBytes = MakeMovies::EncodeMovie(kParams, FillTestFrame, sound);
    return std::vector<uint8_t>(strBytes.begin(), strBytes.end());
}

// Plays the movie as the widget does, the clock moving dStep frame periods
// an update; returns the decoded frame numbers of the copies and checks each
// copy against its source.
std::vector<uint32_t> PlayTestMovie(OSMovie& kMovie, double dStep, bool bCheckPixels)
{
    std::vector<uint32_t> copied;
    std::vector<uint8_t> kOut(kTestWidth * 4 * kTestHeight);
    const double dPeriod = 1.0 / kMovie.GetFramesPerSecond();
    for (int iUpdate = 0; iUpdate < 1000; ++iUpdate) {
        const double dNow = 5.0 + iUpdate * dStep * dPeriod;
        if (kMovie.Wait(dNow))
            continue;
        EXPECT_EQ(kMovie.DoFrame(), 0);
        if (kMovie.GetCurrentFrame() == kMovie.GetFrameCount())
            break;
        const uint32_t uDecoded = kMovie.GetCurrentFrame();
        kMovie.NextFrame();
        EXPECT_EQ(kMovie.CopyToBuffer(kOut.data(), kTestWidth * 4, kTestHeight), 0);
        copied.push_back(uDecoded);
        if (!bCheckPixels)
            continue;
        std::vector<uint8_t> kSource(kOut.size());
        FillTestFrame(uDecoded - 1, kSource);
        int iWorst = 0;
        for (size_t i = 0; i < kOut.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                iWorst = std::max(iWorst, std::abs(int(kOut[i + c]) - int(kSource[i + c])));
        EXPECT_LE(iWorst, 2) << "frame " << uDecoded;
    }
    return copied;
}

TEST(OSMovieTest, PlaysEveryFrameInOrderCloseToItsSource)
{
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(EncodeTestMovie());
    ASSERT_TRUE(pMovie);
    EXPECT_EQ(pMovie->GetWidth(), kTestWidth);
    EXPECT_EQ(pMovie->GetHeight(), kTestHeight);
    EXPECT_EQ(pMovie->GetFrameCount(), kTestFrames);
    EXPECT_DOUBLE_EQ(pMovie->GetFramesPerSecond(), 25.0);
    EXPECT_EQ(pMovie->GetAudioChannels(), 0);

    const std::vector<uint32_t> copied = PlayTestMovie(*pMovie, 1.0, true);
    // Frames 1 to 63 are copied; the 64th is decoded and ends the movie.
    ASSERT_EQ(copied.size(), kTestFrames - 1);
    for (uint32_t i = 0; i < copied.size(); ++i)
        EXPECT_EQ(copied[i], i + 1);
    EXPECT_EQ(pMovie->GetSummary().m_uLateCopies, 0u);
    EXPECT_EQ(pMovie->GetSummary().m_uTotalFrames, kTestFrames);
}

TEST(OSMovieTest, AStalledClockMakesLateCopies)
{
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(EncodeTestMovie());
    ASSERT_TRUE(pMovie);
    // Three periods an update: update u copies frame u + 1 at 3u periods,
    // late once the frame after it (due at u + 1 periods) is due: every copy
    // but the first.
    const std::vector<uint32_t> copied = PlayTestMovie(*pMovie, 3.0, false);
    ASSERT_EQ(copied.size(), kTestFrames - 1);
    EXPECT_EQ(pMovie->GetSummary().m_uLateCopies, kTestFrames - 2);
}

TEST(OSMovieTest, WaitsUntilTheFrameIsDue)
{
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(EncodeTestMovie());
    ASSERT_TRUE(pMovie);
    EXPECT_FALSE(pMovie->Wait(10.0));
    ASSERT_EQ(pMovie->DoFrame(), 0);
    pMovie->NextFrame();
    EXPECT_EQ(pMovie->GetCurrentFrame(), 2u);
    // Frame 2 is due 1/25 s after the clock started.
    EXPECT_TRUE(pMovie->Wait(10.0));
    EXPECT_TRUE(pMovie->Wait(10.039));
    EXPECT_FALSE(pMovie->Wait(10.041));
}

TEST(OSMovieTest, ACutFileStillReachesItsEnd)
{
    std::vector<uint8_t> kBytes = EncodeTestMovie(0, true);
    kBytes.resize(kBytes.size() * 2 / 3);
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(kBytes);
    ASSERT_TRUE(pMovie);
    const uint32_t uClaimed = pMovie->GetFrameCount();
    EXPECT_GT(uClaimed, 1u);
    EXPECT_LT(uClaimed, kTestFrames);
    bool bEnded = false;
    for (uint32_t i = 0; i < kTestFrames + 2 && !bEnded; ++i) {
        pMovie->DoFrame();
        bEnded = pMovie->GetCurrentFrame() == pMovie->GetFrameCount();
        pMovie->NextFrame();
    }
    EXPECT_TRUE(bEnded);
}

TEST(OSMovieTest, DecodesTheSoundTrack)
{
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(EncodeTestMovie(22050));
    ASSERT_TRUE(pMovie);
    EXPECT_EQ(pMovie->GetFrameCount(), kTestFrames);
    EXPECT_EQ(pMovie->GetAudioChannels(), 1);
    EXPECT_EQ(pMovie->GetAudioRate(), 22050);
    std::vector<int16_t> kAll, kPart;
    while (pMovie->DoFrame() == 0 && pMovie->GetCurrentFrame() < pMovie->GetFrameCount()) {
        pMovie->NextFrame();
        pMovie->TakeAudio(kPart);
        kAll.insert(kAll.end(), kPart.begin(), kPart.end());
    }
    // Read what the last pages still hold.
    pMovie->DoFrame();
    pMovie->TakeAudio(kPart);
    kAll.insert(kAll.end(), kPart.begin(), kPart.end());
    // 64 frames of 882 samples each; a sine of amplitude 0.3 has an RMS of
    // 0.3 / sqrt(2) of full scale.
    EXPECT_NEAR(static_cast<double>(kAll.size()), 64.0 * 882.0, 882.0);
    double dSquares = 0.0;
    for (int16_t i : kAll)
        dSquares += static_cast<double>(i) * i;
    const double dRms = std::sqrt(dSquares / std::max<size_t>(kAll.size(), 1)) / 32767.0;
    EXPECT_NEAR(dRms, 0.3 / std::sqrt(2.0), 0.02);
}

TEST(OSMovieTest, RefusesWhatIsNoMovie)
{
    EXPECT_FALSE(OSMovie::Open({}));
    EXPECT_FALSE(OSMovie::Open(std::vector<uint8_t>(5000, 0x4F)));
    std::vector<uint8_t> kBytes = EncodeTestMovie();
    // The first page alone: headers incomplete.
    kBytes.resize(60);
    EXPECT_FALSE(OSMovie::Open(kBytes));
}

TEST(OSMovieTest, ColourConversionFollowsBT601)
{
    // The studio-range inverse in double precision.
    for (int iY = 16; iY <= 235; iY += 7)
        for (int iCb = 16; iCb <= 240; iCb += 14)
            for (int iCr = 16; iCr <= 240; iCr += 14) {
                const double dY = (iY - 16) * 255.0 / 219.0;
                const double dCb = (iCb - 128) * 255.0 / 224.0;
                const double dCr = (iCr - 128) * 255.0 / 224.0;
                const double adExpected[3] = {dY + 1.402 * dCr, dY - 0.344136 * dCb - 0.714136 * dCr,
                                              dY + 1.772 * dCb};
                uint8_t auGot[3];
                OSMovieYCbCrToRGB(iY, iCb, iCr, auGot[0], auGot[1], auGot[2]);
                for (int c = 0; c < 3; ++c) {
                    const double dClamped = std::min(255.0, std::max(0.0, adExpected[c]));
                    EXPECT_NEAR(auGot[c], dClamped, 1.0) << iY << " " << iCb << " " << iCr << " channel " << c;
                }
            }
}

// One Ogg page header with an empty body: granule, serial, no segments.
void AppendTestPage(std::vector<uint8_t>& rOut, uint64_t uGranule, uint32_t uSerial, uint8_t uSegments = 0)
{
    const uint8_t auMagic[] = {'O', 'g', 'g', 'S', 0, 0};
    rOut.insert(rOut.end(), auMagic, auMagic + 6);
    for (int i = 0; i < 8; ++i)
        rOut.push_back(static_cast<uint8_t>(uGranule >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        rOut.push_back(static_cast<uint8_t>(uSerial >> (8 * i)));
    rOut.insert(rOut.end(), 8, 0);  // sequence and checksum
    rOut.push_back(uSegments);
}

TEST(OSMovieTest, FrameCountComesFromTheStreamsLastGranule)
{
    std::vector<uint8_t> kBytes;
    AppendTestPage(kBytes, (7ull << 6) | 3, 9);   // keyframe 7, 3 frames on
    AppendTestPage(kBytes, (50ull << 6) | 1, 4);  // another stream
    // Granules from 3.2.1 on count frames from 1: 7 + 3 = 10 frames.
    EXPECT_EQ(OSMovieLastFrameCount(kBytes.data(), kBytes.size(), 9, 6, true), 10u);
    EXPECT_EQ(OSMovieLastFrameCount(kBytes.data(), kBytes.size(), 9, 6, false), 11u);
    EXPECT_EQ(OSMovieLastFrameCount(kBytes.data(), kBytes.size(), 4, 6, true), 51u);
    // A last page whose segment table runs past the end is not a page.
    AppendTestPage(kBytes, 99ull << 6, 9, 3);
    EXPECT_EQ(OSMovieLastFrameCount(kBytes.data(), kBytes.size(), 9, 6, true), 10u);
    EXPECT_EQ(OSMovieLastFrameCount(kBytes.data(), kBytes.size(), 5, 6, true), 0u);
    EXPECT_EQ(OSMovieLastFrameCount(kBytes.data(), 10, 9, 6, true), 0u);
}
}  // namespace

TEST(OSMovieTest, TheLogoMovieIsTheToolsAndPlays)
{
    const std::string strPath = std::string(QUANDOR_TEST_DATA) + "/../../data/" + MakeMovies::LOGO_PATH;
    FILE* pFile = std::fopen(strPath.c_str(), "rb");
    ASSERT_TRUE(pFile) << strPath;
    std::vector<uint8_t> kFile;
    uint8_t auBuffer[4096];
    size_t uRead;
    while ((uRead = std::fread(auBuffer, 1, sizeof(auBuffer), pFile)) > 0)
        kFile.insert(kFile.end(), auBuffer, auBuffer + uRead);
    std::fclose(pFile);
    const std::string strMade = MakeMovies::MakeLogoMovie();
    EXPECT_TRUE(std::string(kFile.begin(), kFile.end()) == strMade) << "rerun make_movies";
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(kFile);
    ASSERT_TRUE(pMovie);
    // Two seconds at 25 frames a second.
    EXPECT_EQ(pMovie->GetWidth(), 640u);
    EXPECT_EQ(pMovie->GetHeight(), 360u);
    EXPECT_EQ(pMovie->GetFrameCount(), 50u);
    EXPECT_EQ(pMovie->GetAudioChannels(), 1);
}
