// The weather of a Jungle skirmish (its template sets "rain") in the game
// with its default data on an X server of its own: the rain loop reaches
// OpenAL Soft's wave-file output, w_lightning brightens the picture for a
// moment, and the rain's streaks are drawn in front of the terrain, gone
// after w_activate 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/Game/App/GameWindowRun.h"
#include "tests/OpenALWaveOutput.h"

namespace WeatherProcess
{
// The part of a wave file after its "fmt " and "data" headers: channels,
// rate, and the bytes of the data chunk's start (its size field is written
// only when the device closes, so the file's length counts).
struct TWaveFile
{
    int iChannels = 0;
    int iBits = 0;
    int iRate = 0;
    size_t uDataStart = 0;
    uint32_t uDataSize = 0;
    std::string strBytes;
};

uint32_t WeatherLittle32(const std::string& s, size_t at)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | static_cast<unsigned char>(s[at + size_t(i)]);
    return u;
}

bool ReadWave(const std::string& strPath, TWaveFile& wave)
{
    wave.strBytes = GameProcess::ReadText(strPath);
    const std::string& s = wave.strBytes;
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
        return false;
    for (size_t at = 12; at + 8 <= s.size();) {
        const uint32_t uSize = WeatherLittle32(s, at + 4);
        if (s.compare(at, 4, "fmt ") == 0 && at + 24 <= s.size()) {
            wave.iChannels = static_cast<unsigned char>(s[at + 10]) | static_cast<unsigned char>(s[at + 11]) << 8;
            wave.iRate = static_cast<int>(WeatherLittle32(s, at + 12));
            wave.iBits = static_cast<unsigned char>(s[at + 22]) | static_cast<unsigned char>(s[at + 23]) << 8;
        } else if (s.compare(at, 4, "data") == 0) {
            wave.uDataStart = at + 8;
            wave.uDataSize = uSize;
            return wave.iChannels > 0;
        }
        // Chunks are padded to even sizes.
        at += 8 + size_t(uSize) + (uSize & 1u);
    }
    return false;
}

// The first channel of 16-bit frames [uFirst, uEnd) of the recording.
std::vector<double> FirstChannel(const TWaveFile& wave, size_t uFirst, size_t uEnd)
{
    std::vector<double> vec;
    const size_t uFrame = size_t(wave.iChannels) * 2;
    for (size_t f = uFirst; f < uEnd; ++f) {
        const size_t at = wave.uDataStart + f * uFrame;
        if (at + 2 > wave.strBytes.size())
            break;
        const auto lo = static_cast<unsigned char>(wave.strBytes[at]);
        const auto hi = static_cast<unsigned char>(wave.strBytes[at + 1]);
        vec.push_back(static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8))));
    }
    return vec;
}

// The loudness of the signal in blocks of the given length.
std::vector<double> Envelope(const std::vector<double>& x, size_t uBlock)
{
    std::vector<double> vec;
    for (size_t a = 0; a + uBlock <= x.size(); a += uBlock) {
        double d = 0.0;
        for (size_t i = a; i < a + uBlock; ++i)
            d += x[i] * x[i];
        vec.push_back(std::sqrt(d / double(uBlock)));
    }
    return vec;
}

// The best correlation (means removed) of a window of the values with the
// window a lag later, over starts a step apart.
double BestRepeat(const std::vector<double>& x, size_t uLag, size_t uWindow, size_t uStep)
{
    double dBest = -1.0;
    for (size_t a = 0; a + uLag + uWindow <= x.size(); a += uStep) {
        double dMeanX = 0.0, dMeanY = 0.0;
        for (size_t i = a; i < a + uWindow; ++i) {
            dMeanX += x[i];
            dMeanY += x[i + uLag];
        }
        dMeanX /= double(uWindow);
        dMeanY /= double(uWindow);
        double dxy = 0.0, dxx = 0.0, dyy = 0.0;
        for (size_t i = a; i < a + uWindow; ++i) {
            dxy += (x[i] - dMeanX) * (x[i + uLag] - dMeanY);
            dxx += (x[i] - dMeanX) * (x[i] - dMeanX);
            dyy += (x[i + uLag] - dMeanY) * (x[i + uLag] - dMeanY);
        }
        if (dxx > 0.0 && dyy > 0.0)
            dBest = std::max(dBest, dxy / std::sqrt(dxx * dyy));
    }
    return dBest;
}

double Rms(const std::vector<double>& x)
{
    double d = 0.0;
    for (double v : x)
        d += v * v;
    return x.empty() ? 0.0 : std::sqrt(d / double(x.size()));
}

// The terrain in the middle of the window, clear of the interface's panels.
constexpr int REGION_X = 260, REGION_Y = 150, REGION_W = 800, REGION_H = 500;

class WeatherRun : public GameProcess::WindowRun
{
protected:
    WeatherRun() : WindowRun("weather_process") {}

    void SetUp() override
    {
        WindowRun::SetUp();
        std::filesystem::remove(OpenALWavePath());
        // Keys for rain without flashes and for the flash, so that no
        // console covers the picture.
        FILE* pFile = fopen((m_Dir.Root() + "/local/Cfg/bindings.cfg").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fputs("bind F7 w_predef 2\nbind F8 w_predef 3\nbind F9 w_lightning\n", pFile);
        fclose(pFile);
    }

    // The region's pixels of a picture of the window, as RGB bytes.
    std::vector<unsigned char> RegionBytes(const std::string& strShot)
    {
        const std::string strRaw = strShot + ".rgb";
        GameProcess::CommandOutput("convert " + strShot + " -crop " + std::to_string(REGION_W) + "x" +
                                   std::to_string(REGION_H) + "+" + std::to_string(REGION_X) + "+" +
                                   std::to_string(REGION_Y) + " +repage -depth 8 rgb:" + strRaw + " 2>/dev/null");
        const std::string strBytes = GameProcess::ReadText(strRaw);
        return std::vector<unsigned char>(strBytes.begin(), strBytes.end());
    }
    // The median grey ((r + g + b) / 3) of every fourth pixel of the region
    // in an xwd picture (32 bits a pixel, read through its masks): a flash
    // lifts it, streaks and wind planes over a few pixels do not.
    static int MedianGrey(const std::string& s)
    {
        auto Field = [&s](size_t i) {
            uint32_t u = 0;
            for (size_t k = 0; k < 4 && i * 4 + k < s.size(); ++k)
                u = (u << 8) | static_cast<unsigned char>(s[i * 4 + k]);
            return u;
        };
        if (s.size() < 100 || Field(11) != 32)
            return -1;
        const uint64_t uStart = uint64_t(Field(0)) + uint64_t(Field(19)) * 12u;
        const uint32_t uLine = Field(12), uWidth = Field(4), uHeight = Field(5);
        const bool bMostFirst = Field(7) != 0;
        const uint32_t auMasks[3] = {Field(14), Field(15), Field(16)};
        if (uWidth < uint32_t(REGION_X + REGION_W) || uHeight < uint32_t(REGION_Y + REGION_H) ||
            uStart + uint64_t(uLine) * uHeight > s.size())
            return -1;
        std::vector<size_t> vecCounts(256, 0);
        size_t uTotal = 0;
        for (int y = REGION_Y; y < REGION_Y + REGION_H; y += 4) {
            for (int x = REGION_X; x < REGION_X + REGION_W; x += 4) {
                const size_t at = size_t(uStart) + size_t(y) * uLine + size_t(x) * 4;
                uint32_t uPixel = 0;
                for (size_t k = 0; k < 4; ++k) {
                    const uint32_t uByte = static_cast<unsigned char>(s[at + k]);
                    uPixel |= bMostFirst ? uByte << (8 * (3 - k)) : uByte << (8 * k);
                }
                uint32_t uSum = 0;
                for (uint32_t uMask : auMasks) {
                    uint32_t uShift = 0;
                    while (uMask && !((uMask >> uShift) & 1u))
                        ++uShift;
                    uSum += (uPixel & uMask) >> uShift;
                }
                ++vecCounts[std::min<uint32_t>(uSum / 3, 255)];
                ++uTotal;
            }
        }
        size_t uSeen = 0;
        for (int g = 0; g < 256; ++g) {
            uSeen += vecCounts[size_t(g)];
            if (uSeen * 2 >= uTotal)
                return g;
        }
        return -1;
    }
    // A quick picture of the window alone, as the bytes of its xwd file
    // (xwd takes some 50 ms where a full screenshot takes seconds on a busy
    // machine).
    std::string QuickShot(const GameProcess::XvfbServer& screen)
    {
        const std::string strShot = m_Dir.Root() + "/quick.xwd";
        screen.Run("xwd -silent -id " + m_strWindow + " -out " + strShot);
        std::string strBytes = GameProcess::ReadText(strShot);
        std::filesystem::remove(strShot);
        return strBytes;
    }
    // Quick shots until the game has drawn iFrames new frames (the rain
    // moves in every frame) and at least iMilliseconds have passed, within
    // a minute; the last shot. The time a frame took is kept.
    std::string WaitForFrames(const GameProcess::XvfbServer& screen, int iFrames, int iMilliseconds)
    {
        const auto start = std::chrono::steady_clock::now();
        std::string strLast = QuickShot(screen);
        int iNew = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60) &&
               (iNew < iFrames || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(iMilliseconds))) {
            std::string strShot = QuickShot(screen);
            iNew += strShot != strLast ? 1 : 0;
            strLast = std::move(strShot);
        }
        const std::chrono::duration<double, std::milli> kTook = std::chrono::steady_clock::now() - start;
        m_iFrameMs = std::max(m_iFrameMs, int(kTook.count() / std::max(iNew, 1)));
        return strLast;
    }
    // Waits until iMilliseconds have passed in the map's time, which runs
    // by at most 0.1 s a frame: a tenth of as many frames, of twice the
    // longest frame time seen (a loaded machine's frames vary).
    void WaitMapTime(int iMilliseconds) { Wait(std::max(iMilliseconds, iMilliseconds / 100 * 2 * m_iFrameMs)); }
    void Console(const GameProcess::XvfbServer& screen, const std::string& strLine)
    {
        screen.Run("xdotool key --delay 60 grave");
        WaitMapTime(500);
        screen.Run("xdotool type --delay 60 '" + strLine + "'");
        screen.Run("xdotool key Return");
        WaitMapTime(300);
        screen.Run("xdotool key --delay 60 grave");
        WaitMapTime(500);
    }

    int m_iFrameMs = 0;
};
}  // namespace WeatherProcess

using WeatherProcess::WeatherRun;
using WeatherProcess::REGION_H;
using WeatherProcess::REGION_W;

TEST_F(WeatherRun, AJungleSkirmishRainsWithItsLoopFlashesOnCommandAndStopsWhenSwitchedOff)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game, 2, false));

    // The weather's own flashes come 1 to 14 s apart in the map's time, half
    // of them with a clap of thunder (1.2 s) over the rain, which the rain's
    // loudness a loop later does not have: F7, the light-rain preset, has no
    // flashes. It runs by the second new frame, and a clap started before it
    // is over before the recording starts.
    screen.Run("xdotool key F7");
    WaitForFrames(screen, 2, 0);
    Wait(1500);

    // The rain loop: 1.5 s of filtered noise played over and over, so the
    // loudness of the recorded sound (in 10 ms blocks; the resampled loop
    // comes round some 15 of the 48,000 samples a second early, a thirtieth
    // of a block) repeats after the loop's length, read from the file, and
    // not after a second.
    WeatherProcess::TWaveFile loop;
    ASSERT_TRUE(WeatherProcess::ReadWave(GameProcess::s_strRoot + "/data/sounds/effects/rain/rain_loop.wav", loop));
    ASSERT_GT(loop.iRate, 0);
    const double dLoopSeconds = double(loop.uDataSize) / double(loop.iChannels * loop.iBits / 8) / loop.iRate;
    WeatherProcess::TWaveFile recorded;
    ASSERT_TRUE(WeatherProcess::ReadWave(OpenALWavePath(), recorded)) << GameProcess::ReadText(m_strLog);
    ASSERT_EQ(recorded.iBits, 16);
    ASSERT_EQ(recorded.iRate % 100, 0);
    const size_t uFrameBytes = size_t(recorded.iChannels) * 2;
    const size_t uFrom = (recorded.strBytes.size() - recorded.uDataStart) / uFrameBytes;
    Wait(5000);
    ASSERT_TRUE(WeatherProcess::ReadWave(OpenALWavePath(), recorded));
    const size_t uTo = (recorded.strBytes.size() - recorded.uDataStart) / uFrameBytes;
    const std::vector<double> vecSound = WeatherProcess::FirstChannel(recorded, uFrom, uTo);
    const std::vector<double> vecLoudness = WeatherProcess::Envelope(vecSound, size_t(recorded.iRate / 100));
    const size_t uLoopBlocks = size_t(std::lround(dLoopSeconds * 100.0));
    ASSERT_GT(vecLoudness.size(), uLoopBlocks + 100) << "recorded " << vecSound.size() << " frames";
    EXPECT_GT(WeatherProcess::Rms(vecSound), 200.0);
    EXPECT_GT(WeatherProcess::BestRepeat(vecLoudness, uLoopBlocks, 100, 25), 0.9)
        << "the sound does not repeat after " << dLoopSeconds << " s";
    EXPECT_LT(WeatherProcess::BestRepeat(vecLoudness, 100, 100, 25), 0.5);

    // F8 is the hard-rain preset, whose first update only puts the
    // weather's next flash off to a second or more, so F9 (w_lightning)
    // comes a few frames later. Its flash is brightest only over its last
    // steps, 0.36 s or more after F9 in the map's time, and F9 puts the
    // weather's own next flash off again by a second or more: a picture
    // brighter than before that the game drew within 1.35 s of F9 (in the
    // map's time) comes from w_lightning. The map's time runs no faster
    // than the clock, and by at most 0.1 s a frame: the window is 1.35 s
    // of the clock after F9, or, while the shots see every frame the game
    // draws (it shows each in more than one shot), the frames up to the
    // fifteenth new one after F9 (the first may be the frame being drawn at
    // F9, and F9 runs in the next). A strong flash (half of them) lifts the
    // scene by a quarter or more over its last steps, a weak one by a few
    // per cent; a slow frame can pass over those steps: a few tries.
    bool bFlashed = false;
    std::string strGreys;
    for (int iTry = 0; iTry < 12 && !bFlashed && game.Running(); ++iTry) {
        std::vector<int> vecBefore;
        for (int i = 0; i < 5; ++i) {
            vecBefore.push_back(MedianGrey(QuickShot(screen)));
            Wait(100);
        }
        std::sort(vecBefore.begin(), vecBefore.end());
        const int iBaseline = vecBefore[2];
        screen.Run("xdotool key F8");
        std::string strLast = WaitForFrames(screen, 4, 100);
        const auto start = std::chrono::steady_clock::now();
        screen.Run("xdotool key F9");
        strGreys += "\nbaseline " + std::to_string(iBaseline) + ":";
        int iFrames = 0;
        bool bEveryFrame = true, bLastNew = false;
        for (;;) {
            std::string strShot = QuickShot(screen);
            const bool bNew = strShot != strLast;
            bEveryFrame = bEveryFrame && !(bNew && bLastNew);
            bLastNew = bNew;
            iFrames += bNew ? 1 : 0;
            strLast = std::move(strShot);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (!(elapsed < std::chrono::milliseconds(1350) || (bEveryFrame && iFrames <= 15)) ||
                elapsed > std::chrono::seconds(60))
                break;
            if (!bNew && elapsed >= std::chrono::milliseconds(1350))
                continue;
            const int iGrey = MedianGrey(strLast);
            strGreys += " " + std::to_string(iGrey);
            bFlashed = bFlashed || (iBaseline > 0 && iGrey >= iBaseline + 2 && iGrey * 100 >= iBaseline * 105);
        }
        WaitMapTime(1000);
    }
    EXPECT_TRUE(bFlashed) << strGreys;

    // Streaks: pixels much lighter than the same place without weather
    // (rain at 0.45 over the dark jungle floor; a flash brightens it by at
    // most half). Switched off, the picture stands still. The frame time is
    // taken again first.
    WaitForFrames(screen, 4, 0);
    WaitMapTime(2000);
    const std::vector<unsigned char> vecRain = RegionBytes(Shoot(screen));
    Console(screen, "w_activate 0");
    WaitMapTime(1500);
    const std::vector<unsigned char> vecDry = RegionBytes(Shoot(screen));
    WaitMapTime(600);
    const std::vector<unsigned char> vecDryLater = RegionBytes(Shoot(screen));
    ASSERT_EQ(vecRain.size(), size_t(REGION_W) * REGION_H * 3);
    ASSERT_EQ(vecDry.size(), vecRain.size());
    ASSERT_EQ(vecDryLater.size(), vecRain.size());
    long lStreaks = 0, lStill = 0;
    for (size_t i = 0; i < vecRain.size(); i += 3) {
        bool bLighter = true, bChanged = false;
        for (size_t c = 0; c < 3; ++c) {
            bLighter = bLighter && int(vecRain[i + c]) - int(vecDry[i + c]) > 25;
            bChanged = bChanged || std::abs(int(vecDryLater[i + c]) - int(vecDry[i + c])) > 3;
        }
        lStreaks += bLighter ? 1 : 0;
        lStill += bChanged ? 1 : 0;
    }
    const long lPixels = long(REGION_W) * REGION_H;
    EXPECT_GT(lStreaks, lPixels / 200) << "of " << lPixels;
    EXPECT_LT(lStill, lPixels / 400) << "the weather still moves";
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
