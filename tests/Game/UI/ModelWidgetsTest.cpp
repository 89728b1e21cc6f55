// The movie widget on movies our encoder makes: frames reach the textures in
// order, the end is told once and again on hide, the skip percentage follows
// the clock, the picture keeps its aspect, and ui.SetMovie falls back to the
// names that exist.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/Presentation/ObjectRender.h"
#include "Src/Game/UI/UIModelWidgets.h"
#include "library/shell/CQUI.h"
#include "library/shell/audio/MovieSoundStream.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/foundation/TestFilesScope.h"
#include "tools/make_movies/MakeMovies.h"

namespace
{
class EventLogUI : public CQUI
{
public:
    void PostEvent(const char* pszName) override { m_Events.push_back(pszName); }
    std::vector<std::string> m_Events;
};

// Textures in memory and a clock of the test's own.
class MemoryBink : public uibink
{
public:
    bool CreateTextures() override
    {
        for (std::vector<uint8_t>& kTexture : m_aTextures)
            kTexture.assign(static_cast<size_t>(GetMovieWidth()) * 4 * GetMovieHeight(), 0);
        return true;
    }
    void ReleaseTextures() override
    {
        for (std::vector<uint8_t>& kTexture : m_aTextures)
            kTexture.clear();
    }
    const std::vector<uint8_t>& Front() const { return m_aTextures[GetBackIndex() == 1 ? 0 : 1]; }

    double m_dClock = 0.0;
    std::vector<uint8_t> m_aTextures[2];

protected:
    double GetMovieClock() override { return m_dClock; }
    bool HasTextures() const override { return !m_aTextures[0].empty() && !m_aTextures[1].empty(); }
    bool LockBackTexture(uint8_t*& rpBits, uint32_t& ruPitch) override
    {
        std::vector<uint8_t>& kBack = m_aTextures[GetBackIndex() == 1 ? 1 : 0];
        rpBits = kBack.data();
        ruPitch = GetMovieWidth() * 4;
        return true;
    }
    void UnlockBackTexture() override {}
    CQTexture* GetFrontTexture() override { return nullptr; }
};

constexpr uint32_t kWidgetMovieFrames = 64;

// Frame k is one flat colour: red 3k, green 200 - 2k, blue 60.
// With a sound rate, each frame's 1/25 s holds a 441 Hz sine of amplitude 0.3.
std::string EncodeWidgetMovie(long lAudioRate = 0)
{
    MakeMovies::TMovieParams kParams;
    kParams.m_uWidth = 32;
    kParams.m_uHeight = 16;
    kParams.m_uFrames = kWidgetMovieFrames;
    kParams.m_lAudioRate = lAudioRate;
    MakeMovies::TSoundSource sound;
    if (lAudioRate > 0)
        sound = [lAudioRate](uint32_t uFrame, std::vector<float>& kSamples) {
            const long lPerFrame = lAudioRate / 25;
            for (long i = 0; i < lPerFrame; ++i) {
                const double t = static_cast<double>(uFrame * lPerFrame + i) / lAudioRate;
                kSamples.push_back(static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 441.0 * t)));
            }
        };
    return MakeMovies::EncodeMovie(
        kParams,
        [](uint32_t uFrame, std::vector<uint8_t>& kPixels) {
            for (size_t i = 0; i < kPixels.size(); i += 4) {
                kPixels[i] = 60;
                kPixels[i + 1] = static_cast<uint8_t>(200 - 2 * uFrame);
                kPixels[i + 2] = static_cast<uint8_t>(3 * uFrame);
            }
        },
        sound);
}

class ModelWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Files.Write("movies/intro.ogv", EncodeWidgetMovie());
        m_Bink.SetInterface(&m_UI);
    }
    // Updates until the end is posted; the red of each new front picture.
    std::vector<int> PlayToEnd(double dStep)
    {
        std::vector<int> reds;
        const double dPeriod = 1.0 / 25.0;
        int iLastBack = m_Bink.GetBackIndex();
        for (int i = 0; i < 400 && m_UI.m_Events.empty(); ++i) {
            m_Bink.m_dClock = 100.0 + i * dStep * dPeriod;
            m_Bink.Update(0.0f);
            if (m_Bink.GetBackIndex() != iLastBack) {
                iLastBack = m_Bink.GetBackIndex();
                reds.push_back(m_Bink.Front()[2]);
            }
        }
        return reds;
    }

    TestDiskFiles m_Files{"binkfiles", "DATA/"};
    EventLogUI m_UI;
    MemoryBink m_Bink;
};

TEST_F(ModelWidgetsTest, AMoviePlaysItsFramesInOrderAndEndsOnce)
{
    m_Bink.SetMovie("data/movies/intro.bik");
    EXPECT_STREQ(m_Bink.GetMovieName().GetText(), "data/movies/intro.bik");
    m_Bink.NotifyShow();
    ASSERT_TRUE(m_Bink.IsMovieOpen());
    EXPECT_TRUE(IsMoviePlaying());
    EXPECT_EQ(m_Bink.GetMovieWidth(), 32u);
    const std::vector<int> reds = PlayToEnd(1.0);
    // Frames 1 to 63 are shown (the 64th ends the movie), each frame k - 1's
    // red 3 (k - 1) within 2.
    ASSERT_EQ(reds.size(), kWidgetMovieFrames - 1);
    for (size_t i = 0; i < reds.size(); ++i)
        EXPECT_NEAR(reds[i], 3 * static_cast<int>(i), 2) << "frame " << i + 1;
    EXPECT_EQ(m_UI.m_Events, (std::vector<std::string>{"MOVIE_END"}));
    // At the end nothing more is decoded or posted.
    for (int i = 0; i < 5; ++i) {
        m_Bink.m_dClock += 1.0;
        m_Bink.Update(0.0f);
    }
    EXPECT_EQ(m_UI.m_Events.size(), 1u);
    m_Bink.NotifyHide();
    EXPECT_EQ(m_UI.m_Events, (std::vector<std::string>{"MOVIE_END", "MOVIE_END"}));
    EXPECT_FALSE(IsMoviePlaying());
    EXPECT_EQ(m_Bink.GetSkipPercentage(), 0u);
    EXPECT_EQ(GetMovieSkipPercentage(), 0u);
}

// The sound track streams to the audio system's device as the frames
// decode: the whole track is written, it plays at full music volume, and
// the stream goes with the hide.
TEST_F(ModelWidgetsTest, AMoviesSoundTrackStreamsToTheAudioDevice)
{
    SoundTestDevice::Install();
    NiAudioSystem* pSystem = new NiAudioSystem(reinterpret_cast<void*>(0x1234));
    ASSERT_TRUE(pSystem->Startup());
    SoundTestDevice* pDevice = SoundTestDevice::Current();
    ASSERT_NE(pDevice, nullptr);
    m_Files.Write("movies/sound.ogv", EncodeWidgetMovie(22050));
    m_Bink.SetMovie("data/movies/sound.bik");
    m_Bink.NotifyShow();
    ASSERT_TRUE(m_Bink.IsMovieOpen());
    MovieSoundStream* pStream = m_Bink.GetSoundStream();
    ASSERT_NE(pStream, nullptr);
    ASSERT_EQ(pDevice->GetBuffers().size(), 1u);
    SoundTestBuffer* pBuffer = pDevice->GetBuffers()[0];
    EXPECT_EQ(pBuffer->Format().m_uiSamplesPerSec, 22050u);
    EXPECT_EQ(pBuffer->Format().m_usChannels, 1);
    // The device plays as the clock runs: 40 ms a frame.
    const double dPeriod = 1.0 / 25.0;
    double dRmsSum = 0.0;
    int iLooks = 0;
    for (int i = 0; i < 400 && m_UI.m_Events.empty(); ++i) {
        m_Bink.m_dClock = 100.0 + i * dPeriod;
        m_Bink.Update(0.0f);
        pDevice->Advance(40);
        const SoundTestBuffer::State kState = pBuffer->Snapshot();
        if (kState.m_bPlaying && i > 20 && i < 50) {
            std::vector<int16_t> kSamples(kState.m_aucData.size() / 2);
            std::memcpy(kSamples.data(), kState.m_aucData.data(), kSamples.size() * 2);
            double dSquares = 0.0;
            for (int16_t v : kSamples)
                dSquares += static_cast<double>(v) * v;
            dRmsSum += std::sqrt(dSquares / static_cast<double>(kSamples.size())) / 32767.0;
            ++iLooks;
        }
    }
    ASSERT_EQ(m_UI.m_Events, (std::vector<std::string>{"MOVIE_END"}));
    EXPECT_TRUE(pStream->IsPlaying());
    EXPECT_EQ(pBuffer->Snapshot().m_lVolume, 0);
    // 64 frames of 882 samples, in 16 bits.
    EXPECT_NEAR(static_cast<double>(pStream->GetWrittenBytes()), 64.0 * 882 * 2, 882.0 * 2);
    ASSERT_GT(iLooks, 0);
    // Mid-movie the ring holds the sine: RMS 0.3 / sqrt(2).
    EXPECT_NEAR(dRmsSum / iLooks, 0.3 / std::sqrt(2.0), 0.03);
    m_Bink.NotifyHide();
    EXPECT_EQ(m_Bink.GetSoundStream(), nullptr);
    EXPECT_TRUE(pDevice->GetBuffers().empty());

    // The audio system going first takes the stream of a movie still
    // shown with it; the widget's later hide touches no device.
    m_Bink.NotifyShow();
    ASSERT_NE(m_Bink.GetSoundStream(), nullptr);
    EXPECT_EQ(pDevice->GetBuffers().size(), 1u);
    delete pSystem;
    EXPECT_FALSE(m_Bink.GetSoundStream()->IsStarted());
    m_Bink.NotifyHide();
    SoundTestDevice::Uninstall();
}

TEST_F(ModelWidgetsTest, AMovieWithoutAudioSystemOrTrackStreamsNothing)
{
    m_Files.Write("movies/sound.ogv", EncodeWidgetMovie(22050));
    m_Bink.SetMovie("data/movies/sound.ogv");
    m_Bink.NotifyShow();
    ASSERT_TRUE(m_Bink.IsMovieOpen());
    EXPECT_EQ(m_Bink.GetSoundStream(), nullptr);
    m_Bink.NotifyHide();

    SoundTestDevice::Install();
    NiAudioSystem* pSystem = new NiAudioSystem(reinterpret_cast<void*>(0x1234));
    ASSERT_TRUE(pSystem->Startup());
    m_Bink.SetMovie("data/movies/intro.ogv");
    m_Bink.NotifyShow();
    ASSERT_TRUE(m_Bink.IsMovieOpen());
    EXPECT_EQ(m_Bink.GetSoundStream(), nullptr);
    EXPECT_TRUE(SoundTestDevice::Current()->GetBuffers().empty());
    m_Bink.NotifyHide();
    delete pSystem;
    SoundTestDevice::Uninstall();
}

TEST_F(ModelWidgetsTest, AStalledClockGivesASkipPercentage)
{
    m_Bink.SetMovie("data/movies/intro.ogv");
    m_Bink.NotifyShow();
    // Three frame periods an update: 62 of the 63 copies come late; 62 x 100
    // / 64 frames = 96.
    PlayToEnd(3.0);
    m_Bink.NotifyHide();
    EXPECT_EQ(m_Bink.GetSkipPercentage(), 96u);
    EXPECT_EQ(GetMovieSkipPercentage(), 96u);
}

// A movie that cannot be opened ends at once, so that what waits for its
// end goes on; it shows nothing, and its hide ends it again.
TEST_F(ModelWidgetsTest, AMissingMovieEndsAtOnceAndShowsNothing)
{
    m_Bink.SetMovie("data/movies/none.bik");
    m_Bink.NotifyShow();
    EXPECT_FALSE(m_Bink.IsMovieOpen());
    EXPECT_EQ(m_UI.m_Events, (std::vector<std::string>{"MOVIE_END"}));
    for (int i = 0; i < 10; ++i)
        m_Bink.Update(0.0f);
    EXPECT_EQ(m_UI.m_Events.size(), 1u);
    m_Bink.NotifyHide();
    EXPECT_EQ(m_UI.m_Events, (std::vector<std::string>{"MOVIE_END", "MOVIE_END"}));
}

TEST_F(ModelWidgetsTest, SetMovieFallsBackToNamesThatExist)
{
    m_Files.Write("movies/logos/TXQ_LOGO_HD720p.ogv", "x");
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszExpected;
    };
    const TCase aCases[] = {
        {"data/movies/intro.bik", "data/movies/intro.bik"},
        {"data/movies/HI/intro.bik", "data/movies/intro.bik"},
        {"data/movies/hi/missing.bik", "data/movies/logos/TXQ_LOGO_HD720p.bik"},
        {"data/movies/missing.bik", "data/movies/logos/TXQ_LOGO_HD720p.bik"},
    };
    for (const TCase& c : aCases) {
        m_Bink.SetMovie(c.m_pszName);
        EXPECT_STREQ(m_Bink.GetMovieName().GetText(), c.m_pszExpected) << c.m_pszName;
    }
    EXPECT_STREQ(uibink::MovieFileName("a/b.BIK").GetText(), "a/b.ogv");
    EXPECT_STREQ(uibink::MovieFileName("a/b.ogv").GetText(), "a/b.ogv");
}

TEST(ModelWidgetsFit, TheMovieKeepsItsAspectCentred)
{
    struct TCase
    {
        uipanel::TRect m_kArea;
        uint32_t m_uWidth, m_uHeight;
        uipanel::TRect m_kExpected;
    };
    const TCase aCases[] = {
        // 16:9 in 4:3 (800 x 600): full width, 450 high, 75 from the top.
        {{100.0f, 50.0f, 900.0f, 650.0f}, 1280, 720, {100.0f, 125.0f, 900.0f, 575.0f}},
        // 4:3 in 16:9 (1600 x 900): full height, 1200 wide, 200 from the left.
        {{0.0f, 0.0f, 1600.0f, 900.0f}, 640, 480, {200.0f, 0.0f, 1400.0f, 900.0f}},
        // The same aspect fills the area.
        {{10.0f, 20.0f, 330.0f, 200.0f}, 640, 360, {10.0f, 20.0f, 330.0f, 200.0f}},
    };
    for (const TCase& c : aCases) {
        const uipanel::TRect r = uibink::FitMovieRect(c.m_kArea, c.m_uWidth, c.m_uHeight);
        EXPECT_FLOAT_EQ(r.fLeft, c.m_kExpected.fLeft);
        EXPECT_FLOAT_EQ(r.fTop, c.m_kExpected.fTop);
        EXPECT_FLOAT_EQ(r.fRight, c.m_kExpected.fRight);
        EXPECT_FLOAT_EQ(r.fBottom, c.m_kExpected.fBottom);
    }
}
}  // namespace

namespace
{
TEST(ModelWidgetsModel, AnEmptyRectangleMakesNoRenderer)
{
    for (const char* pszLayout : {"return {size = {0, 0}, model = 'trooper'}", "return {size = {64, 48}}"}) {
        lua_State* L = luaL_newstate();
        ASSERT_EQ(luaL_dostring(L, pszLayout), 0);
        {
            EventLogUI ui;
            uimodel model;
            model.SetInterface(&ui);
            ASSERT_TRUE(model.Create(CQSID("portrait", true), nullptr, L));
            const bool bEmpty = std::string(pszLayout).find("{0, 0}") != std::string::npos;
            EXPECT_EQ(model.GetRenderer() == nullptr, bEmpty) << pszLayout;
            // Nothing to draw either way; SetModel without a renderer is harmless.
            model.SetModel("trooper");
            model.Draw(0.0f);
            if (model.GetRenderer()) {
                EXPECT_FALSE(model.GetRenderer()->IsReady());
                EXPECT_EQ(model.GetRenderer()->GetSize(), 64);
                EXPECT_EQ(model.GetRenderer()->GetSecondSize(), 48);
            }
        }
        lua_close(L);
    }
}
}  // namespace
