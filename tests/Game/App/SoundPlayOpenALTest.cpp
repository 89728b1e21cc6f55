// A sound played by file name through OpenAL Soft's wave-file output: the
// level of a speech sound under the settings and its folder's volume is the
// one the audio layer's millibels for that percentage give.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Src/Common/Audio/DataSounds.h"
#include "Src/Common/Audio/SoundDir.h"
#include "Src/Common/Settings/AppConfig.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/sound/SoundDevice.h"
#include "tests/OpenALWaveOutput.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
constexpr uint32_t RATE = 48000;

// OpenAL Soft's one recording of the process.
const std::string& WaveOutputPath()
{
    return OpenALWavePath();
}

// A mono 16-bit sine at half scale.
std::string ToneWave(double dFrequency, uint32_t uSamples)
{
    std::string s;
    auto U16 = [&s](uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto U32 = [&U16](uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); };
    const uint32_t uData = uSamples * 2;
    s += "RIFF"; U32(36 + uData); s += "WAVE";
    s += "fmt "; U32(16); U16(1); U16(1); U32(RATE); U32(RATE * 2); U16(2); U16(16);
    s += "data"; U32(uData);
    for (uint32_t i = 0; i < uSamples; ++i)
        U16(uint16_t(int16_t(std::lround(32767.0 * 0.5 * std::sin(2.0 * M_PI * dFrequency * i / RATE)))));
    return s;
}

// The left channel of the 16-bit stereo recording, as fractions of full scale.
std::vector<double> ReadLeft(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> left;
    auto u16 = [&](size_t i) { return uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8; };
    auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
    for (size_t i = 12; i + 8 <= bytes.size();) {
        const uint32_t uSize = u32(i + 4);
        const size_t uBody = i + 8;
        const size_t uHeld = std::min<size_t>(uSize, bytes.size() - uBody);
        if (!bytes.compare(i, 4, "data")) {
            for (size_t j = uBody; j + 4 <= uBody + uHeld; j += 4)
                left.push_back(int16_t(u16(j)) / 32768.0);
            break;
        }
        i = uBody + uHeld + (uSize & 1);
    }
    return left;
}

// RMS of the samples from 50 ms after the first loud one to 50 ms before the last.
double ToneRms(const std::vector<double>& af, double dThreshold)
{
    size_t uFirst = 0, uEnd = 0;
    for (size_t i = 0; i < af.size(); ++i) {
        if (std::fabs(af[i]) >= dThreshold) {
            if (uEnd == 0)
                uFirst = i;
            uEnd = i + 1;
        }
    }
    const size_t a = uFirst + RATE / 20, b = uEnd > RATE / 20 ? uEnd - RATE / 20 : 0;
    double dSum = 0.0;
    for (size_t i = a; i < b; ++i)
        dSum += af[i] * af[i];
    return b > a ? std::sqrt(dSum / double(b - a)) : 0.0;
}

class SoundPlayOpenALTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strWave = WaveOutputPath();
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        SoundSetDeviceFactory(nullptr);
        CSoundDir::DestroyRoots();
        m_spSettings = CQVarObjectPtr(new CQVarList);
        SetAppConfigStore(m_spSettings.Get());
        m_Files.Write("speech/unit/sound.ini", "[sound]\r\nvolume = 80\r\n[/]\r\n");
        m_Files.Write("speech/unit/tone.wav", ToneWave(1000.0, RATE * 2 / 5));
        m_Files.Write("sounds/fx/tone.wav", ToneWave(1000.0, RATE * 2 / 5));
    }
    void TearDown() override
    {
        SetAppConfigStore(nullptr);
        CSoundDir::DestroyRoots();
        if (m_bStartedHere)
            NiMainShutdown();
    }

    // Plays the path on a device of its own until the source has gone, then
    // closes the device so that the recording is complete.
    std::vector<double> Record(const char* pszPath, int iFlags)
    {
        NiAudioSystem* pkSystem = new NiAudioSystem(nullptr);
        EXPECT_TRUE(pkSystem->Startup()) << "OpenAL Soft's wave output did not open";
        EXPECT_NE(PlaySoundFile(nullptr, iFlags, pszPath), nullptr) << pszPath;
        const auto tStart = std::chrono::steady_clock::now();
        while (!pkSystem->GetSources().empty() && std::chrono::steady_clock::now() - tStart < std::chrono::seconds(8)) {
            const float fTime = std::chrono::duration<float>(std::chrono::steady_clock::now() - tStart).count();
            pkSystem->Update(fTime, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(pkSystem->GetSources().empty()) << "the source never stopped";
        delete pkSystem;
        return ReadLeft(m_strWave);
    }

    TestDiskFiles m_Files{"openal_game_snd", "data/"};
    CQVarObjectPtr m_spSettings;
    std::string m_strWave;
    bool m_bStartedHere = false;
};
}  // namespace

TEST_F(SoundPlayOpenALTest, SpeechAtHalfUnderAFolderOfEightyPlaysAtTheLevelOfFortyPercent)
{
    const double dFull = ToneRms(Record("data/sounds/fx/tone.wav", SOUND_EFFECTS), 0.01);
    ASSERT_GT(dFull, 0.1);
    m_spSettings->SetInt(CQSID("audiospeech", true), 50);
    const double dForty = ToneRms(Record("data/speech/unit/tone.wav", SOUND_SPEECH), dFull * 0.02);
    ASSERT_GT(dForty, 0.0);
    // 40 % is 40 x 35 - 3500 = -2100 millibels: 21 dB down.
    EXPECT_NEAR(20.0 * std::log10(dForty / dFull), -21.0, 0.5);
}
