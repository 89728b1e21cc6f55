// Playing sounds by file name: the audio settings, the folder's rules
// (distance, volume, loop), the weighted choice of a folder's files and the
// streamed folders, on the deterministic sound device.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Src/Common/Audio/DataSounds.h"
#include "Src/Common/Audio/SoundDir.h"
#include "Src/Common/Audio/SoundDirHost.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Settings/AppConfig.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/audio/NiAudioListener.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// A short mono 16-bit PCM wave of silence.
std::string QuietWave()
{
    // Builds the RIFF file byte by byte: a 44-byte header, then 2000 bytes of samples, which at 2
    // bytes each are 1000 samples, about 45 ms at 22050 Hz.
    std::string s;
    // RIFF numbers are little-endian whatever the host, so the low byte goes first; U32 keeps that
    // order by writing its low half first.
    auto U16 = [&s](uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto U32 = [&U16](uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); };
    const uint32_t uData = 2000;
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    s += "RIFF"; U32(36 + uData); s += "WAVE";
    // The byte rate must agree with the other fields: 22050 samples x 1 channel x 2 bytes = 44100.
    s += "fmt "; U32(16); U16(1); U16(1); U32(22050); U32(44100); U16(2); U16(16);
    s += "data"; U32(uData);
    s.append(uData, '\0');
    return s;
}

// Each Find reseeds the folders' generator from the tick count: it moves on.
class StepSoundHost : public CSoundDirHost
{
public:
    // The clock stands still, so a folder's last start can be compared with exactly 100.
    float GetTime() override { return m_fTime; }
    // Starting from a fixed number and stepping by one gives different draws within a test but the
    // same sequence of ticks on each run.
    uint32_t GetTickCount() override { return m_uTicks++; }

    float m_fTime = 100.0f;
    uint32_t m_uTicks = 4711;
};

// The objects the database was told to forget.
class ForgetfulData : public CData
{
public:
    void ForgetObject(uint32_t uValue) override { m_aForgotten.push_back(uValue); }
    std::vector<uint32_t> m_aForgotten;
};

class SoundPlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers whether the engine was already running, so that TearDown shuts down only what
        // this fixture started.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        SoundTestDevice::Install();
        m_pkSystem = new NiAudioSystem(reinterpret_cast<void*>(0x1234));
        // A failure here skips the test body, but TearDown still runs; the system pointer is
        // already set by then and gets deleted.
        ASSERT_TRUE(m_pkSystem->Startup());
        // The folder tree is static and would carry rules and counts over from an earlier test,
        // while each test writes its own files.
        CSoundDir::DestroyRoots();
        CSoundDirHost::SetCurrent(&m_Host);
        // The list starts empty, so a test that sets nothing plays with the defaults.
        m_spSettings = CQVarObjectPtr(new CQVarList);
        SetAppConfigStore(m_spSettings.Get());
    }
    void TearDown() override
    {
        // Sources are left over when an assertion ends a test early. The loop walks a copy of the
        // list, so a source that leaves the system's list while being deleted cannot upset the
        // iteration. This comes before DestroyRoots because deleting a source lowers the playing
        // count of its folder.
        for (NiAudioSource* pkSource : std::vector<NiAudioSource*>(m_pkSystem->GetSources()))
            delete pkSource;
        delete m_pkSystem;
        SoundTestDevice::Uninstall();
        SetAppConfigStore(nullptr);
        CSoundDir::DestroyRoots();
        CSoundDirHost::SetCurrent(nullptr);
        if (m_bStartedHere)
            NiMainShutdown();
    }
    void Wave(const std::string& rel) { m_Disk.Write(rel, QuietWave()); }
    void Rules(const std::string& folder, const std::string& keys)
    {
        // The closing tag follows the keys directly, so each key has to bring its own line end.
        m_Disk.Write(folder + "/sound.ini", "[sound]\r\n" + keys + "[/]\r\n");
    }
    void Set(const char* pszName, int iValue) { m_spSettings->SetInt(CQSID(pszName, true), iValue); }

    // Files are written relative to data/, so "sounds/a/x.wav" here is played as
    // "data/sounds/a/x.wav".
    TestDiskFiles m_Disk{"soundplay", "data/"};
    StepSoundHost m_Host;
    NiAudioSystem* m_pkSystem = nullptr;
    CQVarObjectPtr m_spSettings;
    bool m_bStartedHere = false;
};
}  // namespace

TEST_F(SoundPlayTest, AFolderNameDrawsItsFilesByWeight)
{
    // The number after # is the file's weight; the prefix stays part of the name that the source
    // reports.
    Wave("sounds/pick/#1one.wav");
    Wave("sounds/pick/#2two.wav");
    Wave("sounds/pick/#3three.wav");
    // Weights 1, 2 and 3 of 6 give expected counts of 200, 400 and 600.
    const int iCalls = 1200;
    std::map<std::string, int> counts;
    for (int i = 0; i < iCalls; ++i) {
        NiAudioSource* pkSource = PlaySoundFile(nullptr, SOUND_EFFECTS, "data/sounds/pick");
        ASSERT_NE(pkSource, nullptr);
        ++counts[pkSource->GetFilename()];
        delete pkSource;
    }
    ASSERT_EQ(counts.size(), 3u);
    // Chi-squared against weights 1 : 2 : 3; 13.8 is the 0.1 % bound for two
    // degrees of freedom.
    const std::pair<const char*, double> expected[] = {{"data/sounds/pick/#1one.wav", 1.0 / 6},
                                                       {"data/sounds/pick/#2two.wav", 2.0 / 6},
                                                       {"data/sounds/pick/#3three.wav", 3.0 / 6}};
    double dChi2 = 0.0;
    for (const auto& e : expected) {
        const double dExpected = e.second * iCalls;
        // For example, 230 draws of the first file against 200 expected would add 30 x 30 / 200 =
        // 4.5 to the sum.
        const double dDiff = counts[e.first] - dExpected;
        dChi2 += dDiff * dDiff / dExpected;
    }
    EXPECT_LT(dChi2, 13.8) << counts.begin()->second;
    // Each of the 1200 starts was taken back by its delete.
    EXPECT_EQ(CSoundDir::Find("data/sounds/pick")->GetPlaying(), 0);
}

TEST_F(SoundPlayTest, APositionalSoundBeyondTheMaximumDistancePlaysNothingAndIsNotCounted)
{
    // The rules are on the parent folder, so the test also shows that boom inherits them.
    Rules("sounds", "min_dist = 2\r\nmax_dist = 10\r\n");
    Wave("sounds/boom/hit.wav");
    CSoundDir* pDir = CSoundDir::Find("data/sounds/boom/hit.wav");
    ASSERT_NE(pDir, nullptr);
    const float fStartBefore = pDir->GetLastStart();
    // Half a unit past the limit of 10 x 100 = 1000.
    const Point3 kFar(0.0f, 1000.5f, 0.0f);
    EXPECT_EQ(PlaySoundFile(&kFar, SOUND_EFFECTS, "data/sounds/boom/hit.wav"), nullptr);
    EXPECT_EQ(pDir->GetPlaying(), 0);
    EXPECT_EQ(pDir->GetLastStart(), fStartBefore);

    const Point3 kNear(600.0f, 0.0f, 800.0f);   // 1000 away: at the limit
    // The different letter case must still reach the folder that pDir points to, or the counts
    // below would not move.
    NiAudioSource* pkSource = PlaySoundFile(&kNear, SOUND_EFFECTS, "DATA/Sounds/Boom/hit.WAV");
    ASSERT_NE(pkSource, nullptr);
    EXPECT_EQ(pkSource->GetKind(), uint32_t(NiAudioSource::TYPE_3D));
    EXPECT_EQ(pkSource->GetGameKind(), SOUND_EFFECTS);
    // The folder's path and the file name as the call wrote it.
    EXPECT_STREQ(pkSource->GetFilename(), "data/sounds/boom/hit.WAV");
    float fMin = 0.0f, fMax = 0.0f;
    pkSource->GetMinMaxDistance(fMin, fMax);
    EXPECT_EQ(fMin, 200.0f);
    EXPECT_EQ(fMax, 1000.0f);
    EXPECT_EQ(pkSource->GetTranslate().x, 600.0f);
    EXPECT_EQ(pDir->GetPlaying(), 1);
    // A playing sound counts in the parent folder as well.
    EXPECT_EQ(pDir->GetParent()->GetPlaying(), 1);
    EXPECT_EQ(pDir->GetLastStart(), 100.0f);
    delete pkSource;
    EXPECT_EQ(pDir->GetPlaying(), 0);
}

TEST_F(SoundPlayTest, TheVolumeIsTheFoldersTimesTheSettingOfTheKind)
{
    Wave("sounds/a/x.wav");
    Rules("speech/b", "volume = 80\r\n");
    Wave("speech/b/x.wav");
    // An untouched source supplies the default volume, which the cases at 100 % or without a kind
    // must keep.
    NiAudioSource* pkReference = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
    const int32_t lUntouched = pkReference->GetVolume();
    delete pkReference;
    // With several kind flags one setting decides: music goes before speech, and speech before
    // effects. Music with speech at 20 and 50 therefore gives 20 x 35 - 3500 = -2800.
    const struct
    {
        const char* m_pszPath;
        int m_iFlags;
        int m_iMusic, m_iSpeech, m_iEffects;
        int32_t m_lVolume;   // millibels: percent x 35 - 3500
    } aCases[] = {
        {"data/speech/b/x.wav", SOUND_SPEECH, 100, 50, 100, -2100},                  // 80 x 50 % = 40 %
        {"data/speech/b/x.wav", SOUND_SPEECH, 100, 100, 100, 80 * 35 - 3500},        // the folder's 80 %
        {"data/sounds/a/x.wav", SOUND_SPEECH, 100, 100, 100, lUntouched},            // 100 %: left alone
        {"data/sounds/a/x.wav", SOUND_MUSIC | SOUND_SPEECH, 20, 50, 70, 20 * 35 - 3500},
        {"data/sounds/a/x.wav", SOUND_SPEECH | SOUND_EFFECTS, 20, 50, 70, 50 * 35 - 3500},
        {"data/sounds/a/x.wav", SOUND_EFFECTS, 20, 50, 70, 70 * 35 - 3500},
        {"data/sounds/a/x.wav", 0, 20, 50, 70, lUntouched},
    };
    for (const auto& c : aCases) {
        // All three are set in each round, since values from the case before would otherwise stay.
        Set("audiomusic", c.m_iMusic);
        Set("audiospeech", c.m_iSpeech);
        Set("audioeffects", c.m_iEffects);
        NiAudioSource* pkSource = PlaySoundFile(nullptr, c.m_iFlags, c.m_pszPath);
        ASSERT_NE(pkSource, nullptr) << c.m_pszPath;
        EXPECT_EQ(pkSource->GetKind(), uint32_t(NiAudioSource::TYPE_AMBIENT));
        EXPECT_EQ(pkSource->GetVolume(), c.m_lVolume) << c.m_pszPath << " flags " << c.m_iFlags;
        delete pkSource;
    }
}

TEST_F(SoundPlayTest, TheAudioSwitchesSilenceCallsWithoutCountingThem)
{
    Wave("sounds/a/x.wav");
    CSoundDir* pDir = CSoundDir::Find("data/sounds/a");
    Set("audioenabled", 0);
    EXPECT_EQ(PlaySoundFile(nullptr, SOUND_EFFECTS, "data/sounds/a/x.wav"), nullptr);
    // Sound has to be back on, or the next null would prove nothing about the acknowledgement
    // switch.
    Set("audioenabled", 1);
    Set("audiounitack", 0);
    EXPECT_EQ(PlaySoundFile(nullptr, SOUND_UNIT_ACK | SOUND_SPEECH, "data/sounds/a/x.wav"), nullptr);
    EXPECT_EQ(pDir->GetPlaying(), 0);
    // The same file without the acknowledgement flag plays, so that switch silences only the
    // flagged calls.
    NiAudioSource* pkSource = PlaySoundFile(nullptr, SOUND_SPEECH, "data/sounds/a/x.wav");
    ASSERT_NE(pkSource, nullptr);
    EXPECT_EQ(pDir->GetPlaying(), 1);
    delete pkSource;
    // A file that does not load plays nothing and is not counted.
    EXPECT_EQ(PlaySoundFile(nullptr, SOUND_SPEECH, "data/sounds/a/missing.wav"), nullptr);
    EXPECT_EQ(PlaySoundFile(nullptr, SOUND_SPEECH, "data/sounds/empty"), nullptr);
    EXPECT_EQ(pDir->GetPlaying(), 0);
    EXPECT_EQ(PlaySoundFile(nullptr, SOUND_SPEECH, "data/textures/x.wav"), nullptr);
}

TEST_F(SoundPlayTest, MusicAndBriefingsStreamAndLoopedFoldersLoop)
{
    Wave("sounds/music/theme.wav");
    Wave("speech/briefings/m1.wav");
    Wave("sounds/a/x.wav");
    Rules("sounds/loop", "loop = 1\r\n");
    Wave("sounds/loop/wind.wav");
    // All three calls pass SOUND_MUSIC, yet the last is not streamed: the folder decides, not the
    // flag, and its letter case does not matter.
    const struct
    {
        const char* m_pszPath;
        bool m_bStreamed;
    } aCases[] = {
        {"data/sounds/Music/theme.wav", true},
        {"data/speech/BRIEFINGS/m1.wav", true},
        {"data/sounds/a/x.wav", false},
    };
    for (const auto& c : aCases) {
        NiAudioSource* pkSource = PlaySoundFile(nullptr, SOUND_MUSIC, c.m_pszPath);
        ASSERT_NE(pkSource, nullptr) << c.m_pszPath;
        EXPECT_EQ(pkSource->IsStreamed(), c.m_bStreamed) << c.m_pszPath;
        delete pkSource;
    }
    NiAudioSource* pkLooped = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
    const uint32_t uDefaultLoops = pkLooped->GetLoopCount();
    delete pkLooped;
    // A default of 0 would make the check on the looped folder pass without its rule having any
    // effect.
    ASSERT_NE(uDefaultLoops, 0u);
    NiAudioSource* pkWind = PlaySoundFile(nullptr, SOUND_EFFECTS, "data/sounds/loop/wind.wav");
    ASSERT_NE(pkWind, nullptr);
    EXPECT_EQ(pkWind->GetLoopCount(), 0u);
    delete pkWind;
}

TEST_F(SoundPlayTest, AFinishedSoundTellsTheDatabaseToForgetItsValue)
{
    Wave("sounds/a/x.wav");
    ForgetfulData data;
    // Constructing the object is enough to make it the current database.
    ASSERT_EQ(g_Data, &data);
    NiAudioSource* pkSource = PlaySoundFile(nullptr, SOUND_EFFECTS, "data/sounds/a/x.wav");
    ASSERT_NE(pkSource, nullptr);
    pkSource->SetUserData(77);
    // The delete has to happen here, while data is alive: the local is gone before TearDown
    // deletes leftover sources.
    delete pkSource;
    EXPECT_EQ(data.m_aForgotten, std::vector<uint32_t>{77});
    // A sound that never started tells nobody.
    EXPECT_EQ(PlaySoundFile(nullptr, SOUND_EFFECTS, "data/sounds/a/missing.wav"), nullptr);
    EXPECT_EQ(data.m_aForgotten.size(), 1u);
}
