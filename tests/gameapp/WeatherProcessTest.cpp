// The weather of a Jungle skirmish (its template sets "rain") in the game
// with its default data on an X server of its own: the rain loop reaches
// OpenAL Soft's wave-file output, w_lightning brightens the picture for a
// moment, and the rain's streaks are drawn in front of the terrain, gone
// after w_activate 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/OpenALWaveOutput.h"
#include "tests/gameapp/GameWindowRun.h"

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
        // A key for the flash, so that no console covers the picture.
        FILE* pFile = fopen((m_Dir.Root() + "/local/Cfg/bindings.cfg").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fputs("bind F9 w_lightning\n", pFile);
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
    double MeanOf(const std::string& strShot)
    {
        const std::vector<unsigned char> vec = RegionBytes(strShot);
        double d = 0.0;
        for (unsigned char c : vec)
            d += c;
        return vec.empty() ? -1.0 : d / double(vec.size());
    }
    // A quick picture of the window alone (xwd takes some 50 ms where a
    // full screenshot takes seconds on a busy machine).
    std::string QuickShot(const GameProcess::XvfbServer& screen)
    {
        const std::string strShot = m_Dir.Root() + "/quick" + std::to_string(++m_iShots) + ".xwd";
        screen.Run("xwd -silent -id " + m_strWindow + " -out " + strShot);
        return strShot;
    }
    void Console(const GameProcess::XvfbServer& screen, const std::string& strLine)
    {
        screen.Run("xdotool key --delay 60 grave");
        Wait(500);
        screen.Run("xdotool type --delay 60 '" + strLine + "'");
        screen.Run("xdotool key Return");
        Wait(300);
        screen.Run("xdotool key --delay 60 grave");
        Wait(500);
    }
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

    // The rain loop: 1.5 s of filtered noise played over and over, so the
    // loudness of the recorded sound (in 10 ms blocks; the resampled noise
    // itself drifts by a sample a round) repeats after the loop's length,
    // read from the file, and not after a second.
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

    // w_lightning replaces any flash under way and puts the next one off by
    // at least a second: a brighter picture in the 1.5 s after the key is
    // its own. The flash is brightest over its last steps only, which a slow
    // frame can pass over: a few tries.
    bool bFlashed = false;
    std::string strMeans;
    for (int iTry = 0; iTry < 4 && !bFlashed && game.Running(); ++iTry) {
        std::vector<double> vecBefore;
        for (int i = 0; i < 5; ++i) {
            vecBefore.push_back(MeanOf(QuickShot(screen)));
            Wait(100);
        }
        std::sort(vecBefore.begin(), vecBefore.end());
        const double dBaseline = vecBefore[2];
        std::vector<std::string> vecShots;
        screen.Run("xdotool key F9");
        for (int i = 0; i < 30; ++i) {
            vecShots.push_back(QuickShot(screen));
            Wait(20);
        }
        strMeans += "\nbaseline " + std::to_string(dBaseline) + ":";
        for (const std::string& strShot : vecShots) {
            const double dMean = MeanOf(strShot);
            strMeans += " " + std::to_string(dMean);
            bFlashed = bFlashed || dMean > dBaseline + 3.5;
        }
        Wait(1500);
    }
    EXPECT_TRUE(bFlashed) << strMeans;

    // Streaks: pixels much lighter than the same place without weather
    // (rain at 0.45 over the dark jungle floor; a flash brightens it by at
    // most half). Switched off, the picture stands still.
    Wait(2000);
    const std::vector<unsigned char> vecRain = RegionBytes(Shoot(screen));
    Console(screen, "w_activate 0");
    Wait(1500);
    const std::vector<unsigned char> vecDry = RegionBytes(Shoot(screen));
    Wait(600);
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
