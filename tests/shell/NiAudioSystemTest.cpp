#include "library/shell/audio/NiAudioSystem.h"

#include <gtest/gtest.h>

#include "engine/scene/NiNode.h"
#include "library/shell/audio/NiAudioListener.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/shell/AudioTestFixture.h"

namespace
{
class NiAudioSystemTest : public AudioTestFixture
{
};

float s_fRolloffAsked = 0.0f;

float RolloffConfig(const char* pcName, float fDefault)
{
    return std::string(pcName) == "audiorolloff" ? s_fRolloffAsked : fDefault;
}
} // namespace

TEST_F(NiAudioSystemTest, StartupSetsDevicePrimaryFormatAndListener)
{
    EXPECT_EQ(NiAudioSystem::GetAudioSystem(), m_pkSystem);
    EXPECT_EQ(m_pkDevice->m_hWnd, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(m_pkDevice->m_uiLevel, 2u);
    const SoundWaveFormat& k = m_pkDevice->m_kPrimary;
    EXPECT_EQ(k.m_usFormatTag, 1);
    EXPECT_EQ(k.m_usChannels, 2);
    EXPECT_EQ(k.m_uiSamplesPerSec, 44100u);
    EXPECT_EQ(k.m_uiAvgBytesPerSec, 176400u);
    EXPECT_EQ(k.m_usBlockAlign, 4);
    EXPECT_EQ(k.m_usBitsPerSample, 16);
    ASSERT_NE(m_pkDevice->GetListener(), nullptr);
    EXPECT_EQ(m_pkDevice->GetListener()->m_fRolloff, 3.0f);
    EXPECT_TRUE(m_pkSystem->TryLevelsDescending());
}

TEST_F(NiAudioSystemTest, RolloffComesFromTheConfiguration)
{
    s_fRolloffAsked = 1.5f;
    NiAudioSystem::ms_pfnConfigFloat = RolloffConfig;
    m_pkSystem->GetListener()->Init();
    NiAudioSystem::ms_pfnConfigFloat = nullptr;
    ASSERT_NE(m_pkDevice->GetListener(), nullptr);
    EXPECT_EQ(m_pkDevice->GetListener()->m_fRolloff, 1.5f);
}

TEST(NiAudioSystemDevice, CallsWithoutADeviceAndDeviceFailures)
{
    SoundTestDevice::Install();
    NiAudioSystem* pkSystem = new NiAudioSystem(nullptr);
    // Nothing reaches a device before one is made.
    EXPECT_EQ(pkSystem->SetPrimaryFormat(), SoundErr::NOTINITIALIZED);
    SoundListener* pkListener = nullptr;
    EXPECT_EQ(pkSystem->CreateListener3D(&pkListener), SoundErr::NOTINITIALIZED);
    EXPECT_EQ(pkSystem->CreateListener3D(nullptr), SoundErr::INVALIDARG);
    ASSERT_EQ(pkSystem->CreateDevice(nullptr), SoundErr::OK);
    SoundTestDevice::Current()->m_hrPrimary = SoundErr::FAIL;
    EXPECT_EQ(pkSystem->SetPrimaryFormat(), SoundErr::FAIL);
    delete pkSystem;
    EXPECT_EQ(NiAudioSystem::GetAudioSystem(), nullptr);
    SoundTestDevice::Uninstall();
}

TEST_F(NiAudioSystemTest, UnitsPerMeterMustBePositive)
{
    EXPECT_TRUE(m_pkSystem->SetUnitsPerMeter(2.5f));
    EXPECT_FALSE(m_pkSystem->SetUnitsPerMeter(0.0f));
    EXPECT_FALSE(m_pkSystem->SetUnitsPerMeter(-1.0f));
    EXPECT_EQ(m_pkSystem->GetUnitsPerMeter(), 2.5f);
}

TEST_F(NiAudioSystemTest, ListenerFollowsTheCameraWithZFlipped)
{
    NiAudioListener* pkListener = m_pkSystem->GetListener();
    SoundTestListener* pkDevice = m_pkDevice->GetListener();
    ASSERT_NE(pkDevice, nullptr);
    // No camera: nothing moves.
    m_pkSystem->Update(1.0f, true);
    EXPECT_EQ(pkDevice->m_uiCommits, 0u);

    NiAVObjectPtr spCamera = new NiNode(0);
    Matrix3 kRotate;
    kRotate.SetColumns(Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0));
    spCamera->SetRotate(kRotate);
    spCamera->SetTranslate(Point3(1, 2, 3));
    spCamera->Update(0.0f);
    pkListener->SetCamera(spCamera);
    m_pkSystem->Update(2.0f, true);

    EXPECT_EQ(pkDevice->m_uiCommits, 1u);
    EXPECT_FALSE(pkDevice->m_bPending);
    EXPECT_EQ(pkDevice->m_kPosition.x, 1.0f);
    EXPECT_EQ(pkDevice->m_kPosition.y, 2.0f);
    EXPECT_EQ(pkDevice->m_kPosition.z, -3.0f);
    EXPECT_EQ(pkDevice->m_kFront.z, -1.0f);
    EXPECT_EQ(pkDevice->m_kTop.y, 1.0f);
    EXPECT_EQ(pkListener->GetDirection(), Point3(0, 0, 1));
    Point3 kPos;
    pkListener->GetPosition(kPos);
    EXPECT_EQ(kPos, Point3(1, 2, 3));
    Point3 kDir, kUp;
    pkListener->GetOrientation(kDir, kUp);
    EXPECT_EQ(kDir, Point3(0, 0, 1));
    EXPECT_EQ(kUp, Point3(0, 1, 0));

    // Update without the listener flag leaves it where it was.
    spCamera->SetTranslate(Point3(5, 5, 5));
    spCamera->Update(0.0f);
    m_pkSystem->Update(3.0f, false);
    EXPECT_EQ(pkDevice->m_kPosition.z, -3.0f);

    pkListener->Release3D();
    pkListener->GetPosition(kPos);
    EXPECT_EQ(kPos, Point3(0, 0, 0));
}
