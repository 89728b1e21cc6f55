// Streaming sources made, played and destroyed while their threads refill:
// run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "library/shell/audio/NiAudioSource.h"
#include "tests/shell/AudioTestFixture.h"
#include "tests/shell/AudioTestSounds.h"

using namespace AudioTestSounds;

namespace
{
class NiAudioSourceThreads : public AudioTestFixture
{
};
} // namespace

TEST_F(NiAudioSourceThreads, StreamsMadeAndDestroyedInALoop)
{
    m_Files.Write("wave.wav", PcmWave(SineSamples(440, 22050, 150000, 16), 1, 22050, 16));
    m_Files.Write("ogg.ogg", EncodeOgg(1, 22050, 60000, 330.0));
    for (int i = 0; i < 24; ++i)
    {
        NiAudioSource* apSources[2];
        for (int j = 0; j < 2; ++j)
        {
            apSources[j] = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
            apSources[j]->SetStreamed(true);
            apSources[j]->SetFilename(j ? "SND/ogg.ogg" : "SND/wave.wav");
            ASSERT_TRUE(apSources[j]->Load(true));
            apSources[j]->Play();
        }
        // Each step passes a notification point of both streams.
        for (int iStep = 0; iStep <= i % 4; ++iStep)
        {
            m_pkDevice->Advance(2300);
            m_pkSystem->UpdateSources(float(iStep));
        }
        if (i % 3 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (NiAudioSource* pk : apSources)
        {
            // Sources the update pass released are gone already.
            if (!IsListed(pk))
                continue;
            if (i % 2)
                pk->Unload();
            delete pk;
        }
    }
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
}
