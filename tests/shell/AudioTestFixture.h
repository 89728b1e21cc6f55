#pragma once
// An audio system on the deterministic test device, with a folder of sound
// files mounted as "SND/" and the scene library started (stopped again when
// this fixture started it). Every scene object made must be gone afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/NiSceneLoaders.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/foundation/TestFilesScope.h"

class AudioTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_uiLiveBefore = LiveObjectCount;
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        SoundTestDevice::Install();
        m_pkSystem = new NiAudioSystem(reinterpret_cast<void*>(0x1234));
        ASSERT_TRUE(m_pkSystem->Startup());
        m_pkDevice = SoundTestDevice::Current();
        ASSERT_NE(m_pkDevice, nullptr);
    }
    void TearDown() override
    {
        // The sources a test made and still owns.
        const std::vector<NiAudioSource*> apLeft = m_pkSystem->GetSources();
        for (NiAudioSource* pkSource : apLeft)
        {
            if (pkSource->GetRefCount() == 0)
                delete pkSource;
        }
        delete m_pkSystem;
        SoundTestDevice::Uninstall();
        if (m_bStartedHere)
            NiMainShutdown();
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
    }

    // A new source of the kind reading "SND/<name>", written with the bytes.
    NiAudioSource* MakeSource(uint32_t uiKind, const char* pcName, const std::string& bytes, bool bStreamed = false)
    {
        m_Files.Write(pcName, bytes);
        NiAudioSource* pkSource = m_pkSystem->CreateSource(uiKind);
        pkSource->SetStreamed(bStreamed);
        pkSource->SetFilename((std::string("SND/") + pcName).c_str());
        return pkSource;
    }
    SoundTestBuffer::State BufferState(NiAudioSource* pkSource)
    {
        return static_cast<SoundTestBuffer*>(pkSource->GetBuffer())->Snapshot();
    }
    bool IsListed(NiAudioSource* pkSource) const
    {
        for (NiAudioSource* pk : m_pkSystem->GetSources())
        {
            if (pk == pkSource)
                return true;
        }
        return false;
    }

    TestDiskFiles m_Files{"audio", "SND/"};
    NiAudioSystem* m_pkSystem = nullptr;
    SoundTestDevice* m_pkDevice = nullptr;
    uint32_t m_uiLiveBefore = 0;
    bool m_bStartedHere = false;
};
