/*
 * Tests the audio system against a test sound device: what start-up writes to it, how the listener
 * follows a camera, when sources leave the system's list, and how listener and system records
 * survive a save and load. Tests built on the fixture start with a live system and device, while
 * the plain TEST makes its own so that it can call the system before a device exists. The record
 * tests save to a byte string, register their loaders just for the load, and look up the loaded
 * system in a file-level list.
 */
#include "library/shell/audio/NiAudioSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "library/shell/audio/NiAudioListener.h"
#include "library/shell/audio/NiAudioSource.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/shell/AudioTestFixture.h"

namespace
{
class NiAudioSystemTest : public AudioTestFixture
{
};

// File-level because the hook that returns it is a free function with no object to read from.
float s_fRolloffAsked = 0.0f;

// Only "audiorolloff" gets the test's value; another name falls back to the default the caller
// passed in.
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
    // 44100 samples a second times a 4-byte block (2 channels of 16 bits) is 176400.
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
    // The hook is read during Init, so it has to be in place before the call. It is static, so
    // leaving it set would carry 1.5 into later tests.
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
    // There is no device here either, so INVALIDARG shows that the null pointer is checked before
    // the device.
    EXPECT_EQ(pkSystem->CreateListener3D(nullptr), SoundErr::INVALIDARG);
    ASSERT_EQ(pkSystem->CreateDevice(nullptr), SoundErr::OK);
    SoundTestDevice::Current()->m_hrPrimary = SoundErr::FAIL;
    EXPECT_EQ(pkSystem->SetPrimaryFormat(), SoundErr::FAIL);
    delete pkSystem;
    // The destructor has to reset the global pointer, or it would go on naming a deleted system.
    EXPECT_EQ(NiAudioSystem::GetAudioSystem(), nullptr);
    SoundTestDevice::Uninstall();
}

TEST_F(NiAudioSystemTest, UnitsPerMeterMustBePositive)
{
    EXPECT_TRUE(m_pkSystem->SetUnitsPerMeter(2.5f));
    // Zero and negative values are refused and must leave the stored 2.5 alone, which the last
    // check confirms.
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

    RefPtr<NiCamera> spCamera = new NiCamera;
    Matrix3 kRotate;
    // The listener takes column 0 as its direction, (0, 0, 1), and column 1 as its up vector, (0,
    // 1, 0). The third column is their cross product, so the matrix is a proper rotation.
    kRotate.SetColumns(Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0));
    spCamera->SetRotate(kRotate);
    spCamera->SetTranslate(Point3(1, 2, 3));
    RefPtr<NiNode> spRoot = new NiNode(1);
    spRoot->SetTranslate(Point3(0, 0, 0));
    spRoot->AttachChild(spCamera);
    // Carries the local transforms down the tree. With the root at the origin, the camera's world
    // position is its local (1, 2, 3).
    spRoot->Update(0.0f);
    pkListener->SetCamera(spCamera);
    m_pkSystem->Update(2.0f, true);

    EXPECT_EQ(pkDevice->m_uiCommits, 1u);
    EXPECT_FALSE(pkDevice->m_bPending);
    EXPECT_EQ(pkDevice->m_kPosition.x, 1.0f);
    EXPECT_EQ(pkDevice->m_kPosition.y, 2.0f);
    // Only the device side is flipped: z 3 becomes -3 and the front vector's z 1 becomes -1, while
    // the listener's own getters below still return unflipped values.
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
    spRoot->Update(0.0f);
    m_pkSystem->Update(3.0f, false);
    EXPECT_EQ(pkDevice->m_kPosition.z, -3.0f);

    pkListener->Release3D();
    // kPos still holds (1, 2, 3) from above, so reading zeros shows that GetPosition writes its
    // result even after Release3D.
    pkListener->GetPosition(kPos);
    EXPECT_EQ(kPos, Point3(0, 0, 0));
}

TEST_F(NiAudioSystemTest, RemoveSourceKeepsAReferencedSource)
{
    // The RefPtr's reference keeps the source listed through RemoveSource; it leaves the list when
    // that last reference goes.
    RefPtr<NiAudioSource> spSource = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
    m_pkSystem->RemoveSource(spSource);
    ASSERT_EQ(m_pkSystem->GetSources().size(), 1u);
    spSource = nullptr;
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
}

namespace
{
// The system records a load made, held here: a stream keeps only its top
// objects once the load is over.
std::vector<RefPtr<NiObject>> s_aspLoadedSystems;
// Adds one entry for each system record the stream reads, which is what lets LoadedSystem notice a
// missing or doubled record.
NiObject* CreateRecordedSystem()
{
    NiObject* pkSystem = NiAudioSystem::CreateForStream();
    s_aspLoadedSystems.push_back(pkSystem);
    return pkSystem;
}

// Saves the objects, then loads the bytes into a new stream with the audio
// records' loaders registered for the load.
class AudioRecordsTest : public NiAudioSystemTest
{
protected:
    std::string Save(NiObject* pkTop)
    {
        NiSceneStream kOut;
        kOut.InsertTopObject(pkTop);
        char* pcSaved = nullptr;
        size_t uSaved = 0;
        EXPECT_TRUE(kOut.SaveToMemory(pcSaved, uSaved));
        // Built with an explicit length because the saved bytes may contain zeros. The buffer
        // belongs to the caller, so it is freed once copied; a null buffer with size 0 gives an
        // empty string.
        std::string bytes(pcSaved ? pcSaved : "", uSaved);
        QFreeObject(pcSaved);
        return bytes;
    }
    // Clears the list first so that LoadedSystem sees this load only. The result is kept in
    // bLoaded so that both loaders are unregistered even when the load fails.
    bool Load(NiSceneStream& kIn, const std::string& bytes)
    {
        s_aspLoadedSystems.clear();
        NiRegisterLoader("NiAudioSystem", CreateRecordedSystem);
        NiRegisterLoader("NiAudioListener", []() -> NiObject* { return new NiAudioListener; });
        const bool bLoaded = kIn.LoadFromMemory(bytes.data(), bytes.size());
        NiUnregisterLoader("NiAudioSystem");
        NiUnregisterLoader("NiAudioListener");
        return bLoaded;
    }
    // Null unless the last load made exactly one system, so callers check the result before using
    // it.
    NiAudioSystem* LoadedSystem() const
    {
        return s_aspLoadedSystems.size() == 1 ? static_cast<NiAudioSystem*>(s_aspLoadedSystems[0].operator NiObject*()) : nullptr;
    }
    void TearDown() override
    {
        s_aspLoadedSystems.clear();
        NiAudioSystemTest::TearDown();
    }
};
} // namespace

TEST_F(AudioRecordsTest, ListenerAndSystemRoundTrip)
{
    m_pkSystem->SetUnitsPerMeter(2.5f);
    m_pkSystem->SetFlag(7);
    NiAudioListener* pkListener = m_pkSystem->GetListener();
    pkListener->SetDirection(Point3(0, 0, 1));
    pkListener->SetUp(Point3(0, -1, 0));
    pkListener->SetTranslate(Point3(4, 5, 6));
    // Only the listener is inserted as a top object; the system is written along with it.
    const std::string bytes = Save(pkListener);
    // The stream that saved the system is gone, the system lives on.
    ASSERT_EQ(NiAudioSystem::GetAudioSystem(), m_pkSystem);
    EXPECT_EQ(m_pkSystem->GetUnitsPerMeter(), 2.5f);

    {
        NiSceneStream kIn;
        ASSERT_TRUE(Load(kIn, bytes)) << kIn.GetErrorText();
        NiAudioSystem* pkSystem = LoadedSystem();
        NiAudioListener* pkLoaded = DynamicCast<NiAudioListener>(kIn.GetObjectAt(0));
        ASSERT_NE(pkSystem, nullptr) << "saving a listener saves the current system";
        ASSERT_NE(pkLoaded, nullptr);
        EXPECT_NE(pkSystem, m_pkSystem);
        EXPECT_EQ(pkSystem->GetUnitsPerMeter(), 2.5f);
        EXPECT_EQ(pkSystem->GetFlag(), 7);
        EXPECT_TRUE(pkSystem->IsEqual(m_pkSystem));
        EXPECT_TRUE(pkLoaded->IsEqual(pkListener));
        EXPECT_EQ(pkLoaded->GetDirection(), Point3(0, 0, 1));
        EXPECT_EQ(pkLoaded->GetUp(), Point3(0, -1, 0));
        EXPECT_EQ(pkLoaded->GetTranslate(), Point3(4, 5, 6));
        // Changing one field must turn the comparison false, which shows that the equal result
        // above was not given blindly.
        pkLoaded->SetUp(Point3(0, 1, 0));
        EXPECT_FALSE(pkLoaded->IsEqual(pkListener));
        // A record read back does not take over from the live system.
        EXPECT_EQ(NiAudioSystem::GetAudioSystem(), m_pkSystem);
    }
    EXPECT_EQ(NiAudioSystem::GetAudioSystem(), m_pkSystem);
    // s_aspLoadedSystems still holds the loaded system here, so the source has to join the live
    // one while both exist.
    NiAudioSource* pkSource = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
    EXPECT_EQ(m_pkSystem->GetSources().size(), 1u) << "new sources still join the live system";
    delete pkSource;
}

TEST_F(AudioRecordsTest, UnitsPerMeterFromAStreamMustBePositive)
{
    RefPtr<NiAudioSystem> spRecord = static_cast<NiAudioSystem*>(NiAudioSystem::CreateForStream());
    spRecord->SetUnitsPerMeter(3.0f);
    // Patch the saved float to 0 and to -1: the record keeps its default.
    std::string bytes = Save(spRecord);
    const float fThree = 3.0f;
    // Searching for the float's bytes avoids depending on the record layout. The last match is
    // taken in case the same four bytes occur earlier.
    const size_t uAt = bytes.rfind(std::string(reinterpret_cast<const char*>(&fThree), 4));
    ASSERT_NE(uAt, std::string::npos);
    for (float fBad : {0.0f, -1.0f})
    {
        std::memcpy(&bytes[uAt], &fBad, 4);
        NiSceneStream kIn;
        ASSERT_TRUE(Load(kIn, bytes)) << kIn.GetErrorText();
        NiAudioSystem* pkSystem = LoadedSystem();
        ASSERT_NE(pkSystem, nullptr);
        EXPECT_EQ(pkSystem->GetUnitsPerMeter(), 1.0f) << fBad;
    }
}

TEST_F(NiAudioSystemTest, SourcesOutlivingTheSystemNoLongerReachIt)
{
    RefPtr<NiNode> spNode = new NiNode(1);
    NiAudioSource* pkSource = m_pkSystem->CreateSource(NiAudioSource::TYPE_3D);
    pkSource->SetFilename("SND/none.wav");
    spNode->AttachChild(pkSource);
    // The system is replaced, not just removed: the fixture still has one to take down, and a
    // stale source would have a new one to reach by mistake.
    delete m_pkSystem;
    m_pkSystem = new NiAudioSystem(nullptr);
    ASSERT_TRUE(m_pkSystem->Startup());
    EXPECT_FALSE(pkSource->Load(true));
    EXPECT_FALSE(pkSource->NeedsLoading() && pkSource->IsLoaded());
    // Starts non-zero so that the zeros below prove GetVelocity wrote them.
    Point3 kVel(1, 1, 1);
    pkSource->GetVelocity(kVel);
    EXPECT_EQ(kVel, Point3(0, 0, 0));
    // The node held the source, so this destroys it after its own system has gone.
    spNode = nullptr;
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
}
