/*
 * These tests drive audio sources through an AudioTestFixture sound system whose device only
 * records what buffers are told. A typical test writes sound bytes to a file, makes a source for
 * it, loads it, plays it, and reads the state of the source's buffer back. Time moves when a test
 * advances the device's clock, calls HandleStreamNotification or runs UpdateSources. UpdateSources
 * is also the pass that takes finished sources off the system's list and destroys those nobody
 * holds, so after it a raw pointer may serve only as an address to compare. The last tests cover
 * scene records, exact stream ends, rewinding and readers that yield too little.
 */
#include "library/shell/audio/NiAudioSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "library/shell/audio/CAudioSource.h"
#include "library/shell/audio/NiAudioListener.h"
#include "library/shell/audio/OggSoundReader.h"
#include "library/shell/audio/SoundReader.h"
#include "library/shell/audio/WaveSoundReader.h"
#include "tests/shell/AudioTestFixture.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestAVObjects.h"
#include "tests/shell/AudioTestSounds.h"

using namespace AudioTestSounds;

namespace
{
class NiAudioSourceTest : public AudioTestFixture
{
protected:
    // Waits for the streaming thread to act on what the clock signalled.
    bool WaitForStatus(NiAudioSource* pkSource, int32_t iStatus)
    {
        // Polls for at least 400 x 5 ms, about two seconds, then gives up, so a stream that fails
        // to stop ends as a failed assertion and not as a hung run.
        for (int i = 0; i < 400; ++i)
        {
            if (pkSource->GetStatus() == iStatus)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Shared by the tests of this file, because the stop callback is a plain function and carries no
// state of its own. A test clears it just before the part it measures. The recorded sources may be
// destroyed soon after the callback, so compare the entries as addresses and do not follow them.
std::vector<NiAudioSource*> s_apStopped;
void RecordStopped(NiAudioSource* pkSource)
{
    s_apStopped.push_back(pkSource);
}

// Keeps the id and source of the last event it gets. The cast is unchecked, so it may only be the
// target of senders whose events are CAudioSource::CEvent.
class StoppedTarget : public CQEventHandler
{
public:
    bool OnEvent(CQEvent* pEvent) override
    {
        m_uiId = pEvent->GetId();
        m_pkSource = static_cast<CAudioSource::CEvent*>(pEvent)->m_pkSource;
        return true;
    }
    uint32_t m_uiId = 0;
    NiAudioSource* m_pkSource = nullptr;
};
} // namespace

TEST(NiAudioSourceVolume, PercentMapsToHundredthsOfADecibel)
{
    // Each percent below 100 costs 35 units: 50 gives (50 - 100) x 35 = -1750, and 1 gives -3465.
    // Zero leaves the line: the formula would give -3500, but the result is the full silence of
    // -10000.
    const struct
    {
        int32_t iPercent;
        int32_t lVolume;
    } aCases[] = {{100, 0}, {50, -1750}, {1, -3465}, {0, -10000}, {99, -35}};
    for (const auto& c : aCases)
    {
        NiAudioSource kSource(NiAudioSource::TYPE_AMBIENT);
        NiAudioSource::SetVolumePercent(c.iPercent, &kSource);
        EXPECT_EQ(kSource.GetVolume(), c.lVolume) << c.iPercent;
    }
}

TEST_F(NiAudioSourceTest, VolumeReachesTheBufferAndPlay)
{
    NiAudioSource* pkSource = MakeSource(1, "tone.wav", PcmWave(SineSamples(1000, 8000, 800, 16), 1, 8000, 16));
    ASSERT_TRUE(pkSource->Load(true));
    // The source is loaded but not yet playing, so this shows that a volume change goes to the
    // existing buffer at once and does not wait for Play.
    NiAudioSource::SetVolumePercent(50, pkSource);
    EXPECT_EQ(BufferState(pkSource).m_lVolume, -1750);
    ASSERT_TRUE(pkSource->Play());
    const SoundTestBuffer::State k = BufferState(pkSource);
    EXPECT_TRUE(k.m_bPlaying);
    EXPECT_FALSE(k.m_bLooping);
    EXPECT_EQ(k.m_uiFlags, SoundCaps::CTRLVOLUME);
    EXPECT_EQ(pkSource->GetStatus(), NiAudioSource::STATUS_PLAYING);
    EXPECT_EQ(pkSource->GetFrequency(), 8000u);
    EXPECT_FLOAT_EQ(pkSource->GetGain(), 1.0f) << "a loaded source answers full gain";
    // The rate multiplies the sound's own frequency: 8000 Hz x 2.0 gives the 16000 checked on the
    // buffer.
    EXPECT_TRUE(pkSource->SetPlaybackRate(2.0f));
    EXPECT_EQ(BufferState(pkSource).m_uiFrequency, 16000u);
    NiCloneContext kContext;
    RefPtr<NiAudioSource> spClone = static_cast<NiAudioSource*>(pkSource->CreateClone(kContext));
    ASSERT_NE(spClone, nullptr);
    EXPECT_FALSE(spClone->IsLoaded()) << "a clone loads for itself";
    EXPECT_EQ(spClone->GetBuffer(), nullptr);
    EXPECT_STREQ(spClone->GetFilename(), pkSource->GetFilename());
}

TEST_F(NiAudioSourceTest, FlagsFollowKindAndEachOther)
{
    NiAudioSource* pkPositional = m_pkSystem->CreateSource(NiAudioSource::TYPE_3D);
    // A positional source refuses streaming, and the setter reports nothing, so the refusal shows
    // only in the getter.
    pkPositional->SetStreamed(true);
    EXPECT_FALSE(pkPositional->IsStreamed());
    NiAudioSource* pkPlain = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
    pkPlain->SetShared(true);
    EXPECT_TRUE(pkPlain->IsShared());
    // Streaming wins over sharing in either order: turning it on clears a shared flag already set,
    // and setting the shared flag afterwards has no effect.
    pkPlain->SetStreamed(true);
    EXPECT_TRUE(pkPlain->IsStreamed());
    EXPECT_FALSE(pkPlain->IsShared());
    pkPlain->SetShared(true);
    EXPECT_FALSE(pkPlain->IsShared()) << "a streamed source never shares";
    EXPECT_EQ(pkPlain->SetLoopCount(0), NiAudioSource::STATUS_NOT_LOADED);
    pkPlain->SetFilename("C:\\snd\\Voice.Ogg");
    EXPECT_STREQ(pkPlain->GetFileTitle(), "Voice.Ogg");
    // Deleting a source directly is allowed here, since no reference holds it. The destructor must
    // take it off the system's list, or the list would keep a dangling pointer; the empty list
    // shows that it does.
    delete pkPositional;
    delete pkPlain;
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
}

TEST(NiAudioSourceFade, GainFollowsTheFadeTable)
{
    NiAudioSource kSource(NiAudioSource::TYPE_AMBIENT);
    kSource.SetGain(1.0f);
    // The arguments are the target gain, the start time and the duration, so this fade runs from
    // 10 to 12. Before the start the gain stays at 1.0; at 11 half of the way is done, which gives
    // 0.5.
    ASSERT_TRUE(kSource.StartFade(0.0f, 10.0f, 2.0f));
    const struct
    {
        float fTime;
        float fGain;
    } aSteps[] = {{9.0f, 1.0f}, {11.0f, 0.5f}, {12.0f, 0.0f}};
    for (const auto& s : aSteps)
    {
        kSource.Update(s.fTime);
        EXPECT_FLOAT_EQ(kSource.GetGain(), s.fGain) << s.fTime;
    }
    // While the fade runs it overrides a gain set by hand. Time 12.0 still counts as part of the
    // fade, so 0.25 is overwritten with the target of 0. A gain set after the fade has ended
    // survives the next update.
    kSource.SetGain(0.25f);
    kSource.Update(12.0f);
    EXPECT_FLOAT_EQ(kSource.GetGain(), 0.0f) << "the fade still runs at its end time";
    kSource.Update(12.5f);
    EXPECT_FLOAT_EQ(kSource.GetGain(), 0.0f);
    kSource.SetGain(0.75f);
    kSource.Update(20.0f);
    EXPECT_FLOAT_EQ(kSource.GetGain(), 0.75f) << "the fade has ended";
}

TEST_F(NiAudioSourceTest, PositionalSourceStopsBeyondMaximumDistance)
{
    const std::string wave = PcmWave(SineSamples(500, 8000, 4000, 16), 1, 8000, 16);
    NiAudioSource* pkAt = MakeSource(0, "a.wav", wave);
    NiAudioSource* pkBeyond = MakeSource(0, "b.wav", wave);
    for (NiAudioSource* pk : {pkAt, pkBeyond})
    {
        pk->SetMinMaxDistance(1.0f, 10.0f);
        pk->SetOnStopped(RecordStopped);
        ASSERT_TRUE(pk->Load(true));
        ASSERT_TRUE(pk->Play());
    }
    // Only a maximum distance given: Play still passes it on.
    NiAudioSource* pkFarOnly = MakeSource(0, "f.wav", wave);
    pkFarOnly->SetMinMaxDistance(0.0f, 25.0f);
    ASSERT_TRUE(pkFarOnly->Load(true));
    ASSERT_TRUE(pkFarOnly->Play());
    EXPECT_EQ(BufferState(pkFarOnly).m_fMaxDistance, 25.0f);
    EXPECT_EQ(BufferState(pkFarOnly).m_fMinDistance, 0.0f);
    // Stopped here so that it takes no part in the distance check below. It has no stop callback,
    // so its removal adds nothing to s_apStopped.
    pkFarOnly->Stop();
    // With the listener at the origin, (0, 6, 8) lies at exactly 10, the maximum distance, and
    // still plays. With z at 8.01 the distance is the root of 100.1601, about 10.008, which is
    // just too far. The limit itself is therefore inside the range.
    pkAt->SetTranslate(Point3(0, 6, 8));
    pkBeyond->SetTranslate(Point3(0, 6, 8.01f));
    // The cast selects the scene object's two-argument Update, which brings the world position up
    // to date from the translation. It has to run before UpdateSources, which works from that
    // position; the source's own one-argument Update steps the fade.
    static_cast<NiAVObject*>(pkAt)->Update(0.0f, false);
    static_cast<NiAVObject*>(pkBeyond)->Update(0.0f, false);
    EXPECT_EQ(BufferState(pkAt).m_fMaxDistance, 10.0f);
    s_apStopped.clear();

    // The first pass only stops the distant source. Its callback and its removal from the list
    // come with the second pass, so a source spends one pass stopped but still listed.
    m_pkSystem->UpdateSources(1.0f);
    EXPECT_EQ(pkAt->GetStatus(), NiAudioSource::STATUS_PLAYING);
    const SoundTestBuffer::State k = BufferState(pkAt);
    EXPECT_EQ(k.m_kPosition.y, 6.0f);
    // The buffer's z axis points the other way from the scene's, so the scene's 8 arrives as -8.
    // GetPosition below answers in buffer coordinates and does not turn the sign back.
    EXPECT_EQ(k.m_kPosition.z, -8.0f);
    EXPECT_EQ(pkBeyond->GetStatus(), NiAudioSource::STATUS_STOPPED);
    EXPECT_TRUE(s_apStopped.empty());

    m_pkSystem->UpdateSources(2.0f);
    ASSERT_EQ(s_apStopped.size(), 1u);
    EXPECT_EQ(s_apStopped[0], pkBeyond);
    EXPECT_FALSE(IsListed(pkBeyond));
    EXPECT_TRUE(IsListed(pkAt));
    Point3 kPos;
    pkAt->GetPosition(kPos);
    EXPECT_EQ(kPos.z, -8.0f) << "the buffer's own coordinates";
}

TEST_F(NiAudioSourceTest, LoopCountZeroLoops)
{
    const std::string wave = PcmWave(SineSamples(500, 8000, 100, 8), 1, 8000, 8);
    NiAudioSource* pkLoop = MakeSource(0, "l.wav", wave);
    NiAudioSource* pkOnce = MakeSource(0, "l.wav", wave);
    // Zero means loop without end and is the count that makes the buffer loop. A count of 3 still
    // gives a buffer that does not loop.
    pkLoop->SetLoopCount(0);
    pkOnce->SetLoopCount(3);
    ASSERT_TRUE(pkLoop->Load(true) && pkOnce->Load(true));
    pkLoop->Play();
    pkOnce->Play();
    EXPECT_TRUE(BufferState(pkLoop).m_bLooping);
    EXPECT_FALSE(BufferState(pkOnce).m_bLooping);
    EXPECT_EQ(BufferState(pkLoop).m_uiFlags, SoundCaps::CTRL3D | SoundCaps::CTRLFREQUENCY | SoundCaps::CTRLVOLUME |
                                                  SoundCaps::MUTE3DATMAXDISTANCE | SoundCaps::LOCDEFER);
}

TEST_F(NiAudioSourceTest, KindTwoLoadsAndPlaysNothing)
{
    NiAudioSource* pkSource = MakeSource(2, "k.wav", PcmWave("abcd", 1, 8000, 8));
    // Load answers true for this kind although it creates no buffer, so a true result alone does
    // not mean that the source can play.
    EXPECT_TRUE(pkSource->Load(true));
    EXPECT_FALSE(pkSource->Play());
    EXPECT_EQ(pkSource->GetBuffer(), nullptr);
    EXPECT_TRUE(m_pkDevice->GetBuffers().empty());
}

TEST_F(NiAudioSourceTest, LoadFailuresLeaveTheSourceUnloaded)
{
    NiAudioSource* pkMissing = m_pkSystem->CreateSource(1);
    pkMissing->SetFilename("SND/none.wav");
    EXPECT_FALSE(pkMissing->Load(true));
    // A well-formed wave with no sample bytes also counts as a failure.
    NiAudioSource* pkEmpty = MakeSource(1, "empty.wav", PcmWave("", 1, 8000, 8));
    EXPECT_FALSE(pkEmpty->Load(true));
    NiAudioSource* pkRefused = MakeSource(0, "r.wav", PcmWave("abcd", 1, 8000, 8));
    // The file itself is good here; it is the device that refuses the buffer. The source must then
    // be left as if Load had not been called: no buffer, not loaded, and the status to match.
    m_pkDevice->m_hrNextCreate = SoundErr::NO_VIRTUALIZATION;
    EXPECT_FALSE(pkRefused->Load(true));
    EXPECT_FALSE(pkRefused->IsLoaded());
    EXPECT_EQ(pkRefused->GetBuffer(), nullptr);
    EXPECT_EQ(pkRefused->GetStatus(), NiAudioSource::STATUS_NOT_LOADED);
    NiAudioSource* pkNoName = m_pkSystem->CreateSource(1);
    EXPECT_FALSE(pkNoName->Load(true));
}

TEST_F(NiAudioSourceTest, FirstFourBytesChooseTheReader)
{
    // The names and contents are crossed on purpose: Ogg data under a .wav name and wave data
    // under an .ogg name. A choice made by extension would pick the wrong reader for both.
    NiAudioSource* pkOgg = MakeSource(1, "Named.wav", EncodeOgg(1, 8000, 800, 400.0));
    NiAudioSource* pkWave = MakeSource(1, "named.ogg", PcmWave("abcd", 1, 8000, 8));
    ASSERT_TRUE(pkOgg->Load(true));
    ASSERT_TRUE(pkWave->Load(true));
    EXPECT_NE(dynamic_cast<OggSoundReader*>(pkOgg->GetReader()), nullptr);
    EXPECT_NE(dynamic_cast<WaveSoundReader*>(pkWave->GetReader()), nullptr);
    // The buffer holds decoded samples, not the file's bytes: 800 mono samples of 16 bits take
    // 1600 bytes.
    EXPECT_EQ(BufferState(pkOgg).m_aucData.size(), 1600u);
    // Cache keys are the path in lower case, so a lookup must use "snd/named.wav" although the
    // file was written as "Named.wav".
    EXPECT_EQ(m_pkSystem->FindCachedSound("snd/named.wav"), pkOgg->GetReader());
}

TEST_F(NiAudioSourceTest, KeptReadersAreSharedAndReplacedOnesStayValid)
{
    const std::string wave = PcmWave(SineSamples(300, 8000, 64, 8), 1, 8000, 8);
    // The two paths differ in case only, a 'Z' among the letters.
    NiAudioSource* pkFirst = MakeSource(1, "SharedZ.wav", wave);
    NiAudioSource* pkSecond = m_pkSystem->CreateSource(1);
    // Lower-casing must cover the whole alphabet. A range that left out 'Z' would make two keys of
    // these paths, and the cache would hold two entries where the test expects one.
    pkSecond->SetFilename("snd/SHAREDz.WAV");
    ASSERT_TRUE(pkFirst->Load(true));
    ASSERT_TRUE(pkSecond->Load(true));
    EXPECT_EQ(pkFirst->GetReader(), pkSecond->GetReader());
    EXPECT_EQ(m_pkSystem->GetSoundCache().size(), 1u);
    EXPECT_NE(m_pkSystem->FindCachedSound("snd/sharedz.wav"), nullptr);

    // Each source holds a buffer of its own, whatever it shares: a static and
    // a streamed source of one file, a positional and an ambient one.
    NiAudioSource* pkStreamed = MakeSource(1, "SharedZ.wav", wave, true);
    NiAudioSource* pkPositional = MakeSource(0, "SharedZ.wav", wave);
    ASSERT_TRUE(pkStreamed->Load(true));
    ASSERT_TRUE(pkPositional->Load(true));
    const std::vector<SoundBuffer*> apBuffers = {pkFirst->GetBuffer(), pkSecond->GetBuffer(), pkStreamed->GetBuffer(),
                                                 pkPositional->GetBuffer()};
    for (size_t i = 0; i < apBuffers.size(); ++i)
        for (size_t j = i + 1; j < apBuffers.size(); ++j)
            EXPECT_NE(apBuffers[i], apBuffers[j]) << i << " and " << j;
    EXPECT_EQ(m_pkDevice->GetBuffers().size(), 4u);

    // A reader not kept is replaced on the next load; the sources holding it
    // still read from it.
    NiAudioSource* pkOnce = m_pkSystem->CreateSource(1);
    pkOnce->SetFilename("SND/other.wav");
    m_Files.Write("other.wav", wave);
    // The argument decides whether the cached reader is kept for later loads. With false the
    // reader still enters the cache, but the next load of the same path puts a new one in its
    // place.
    ASSERT_TRUE(pkOnce->Load(false));
    SoundReader* pkOld = pkOnce->GetReader();
    NiAudioSource* pkAgain = m_pkSystem->CreateSource(1);
    pkAgain->SetFilename("SND/other.wav");
    ASSERT_TRUE(pkAgain->Load(true));
    EXPECT_NE(pkAgain->GetReader(), pkOld);
    EXPECT_EQ(m_pkSystem->FindCachedSound("snd/other.wav"), pkAgain->GetReader());
    // The cache has let go of the old reader, so the one reference left is that of pkOnce. That
    // reference is what keeps the reader alive for the refill below.
    EXPECT_EQ(pkOld->GetRefCount(), 1);
    EXPECT_EQ(pkOnce->FillBufferWithSound(pkOnce->GetBuffer()), SoundErr::OK);
    // The sample data of this wave starts after a 44-byte header, so the comparison skips it and
    // covers the 64 samples of one byte each.
    EXPECT_EQ(std::memcmp(BufferState(pkOnce).m_aucData.data(), wave.data() + 44, 64), 0);
}

TEST_F(NiAudioSourceTest, SharedSourceReusesAnotherLoad)
{
    const std::string wave = PcmWave("abcdef", 1, 8000, 8);
    NiAudioSource* pkFirst = MakeSource(1, "dup.wav", wave);
    pkFirst->SetShared(true);
    ASSERT_TRUE(pkFirst->Load(true));
    NiAudioSource* pkSecond = MakeSource(1, "dup.wav", wave);
    pkSecond->SetShared(true);
    // A shared source whose file another shared source has loaded needs no load of its own. Load
    // then succeeds and marks it loaded, but it gets no buffer, so Play fails and the device still
    // has just one buffer.
    EXPECT_FALSE(pkSecond->NeedsLoading());
    ASSERT_TRUE(pkSecond->Load(true));
    EXPECT_TRUE(pkSecond->IsLoaded());
    EXPECT_EQ(pkSecond->GetBuffer(), nullptr);
    EXPECT_FALSE(pkSecond->Play());
    EXPECT_EQ(m_pkDevice->GetBuffers().size(), 1u);
}

TEST_F(NiAudioSourceTest, ShortStreamPadsWithSilenceAndStopsWhenPlayed)
{
    const std::string samples = SineSamples(440, 8000, 30000, 8);
    NiAudioSource* pkSource = MakeSource(1, "short.wav", PcmWave(samples, 1, 8000, 8), true);
    StoppedTarget kTarget;
    pkSource->SetEventTarget(&kTarget);
    ASSERT_TRUE(pkSource->Load(true));
    ASSERT_TRUE(pkSource->IsStreaming());
    SoundTestBuffer::State k = BufferState(pkSource);
    ASSERT_EQ(k.m_aucData.size(), 400000u);
    EXPECT_EQ(k.m_uiFlags, 0x10188u);
    // The notifications sit on the last byte of each 100,000-byte quarter, so each fires when its
    // quarter has been played and can be refilled.
    EXPECT_EQ(k.m_auiNotify, (std::vector<uint32_t>{99999, 199999, 299999, 399999}));
    EXPECT_EQ(std::memcmp(k.m_aucData.data(), samples.data(), samples.size()), 0);
    size_t uiSilent = 0;
    // Silence is the middle of the sample range, which is 0x80 for unsigned 8-bit data. Zero bytes
    // here would be heard as a jump to the lowest level.
    for (size_t i = samples.size(); i < k.m_aucData.size(); ++i)
        uiSilent += k.m_aucData[i] == 0x80;
    EXPECT_EQ(uiSilent, 400000u - samples.size());

    ASSERT_TRUE(pkSource->Play());
    EXPECT_TRUE(BufferState(pkSource).m_bLooping) << "streams always loop";
    m_pkDevice->Advance(3000);   // 24,000 bytes: no notification yet
    // Gives the streaming thread time to act wrongly. Without the pause the status check could
    // pass merely because the thread had not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pkSource->GetStatus(), NiAudioSource::STATUS_PLAYING);
    // 13 seconds in all at 8000 bytes a second is 104,000 bytes, past the notification at 99,999.
    // The thread then finds more bytes played than the 30,000 the sound has, and stops the source.
    m_pkDevice->Advance(10000);  // past the first quarter
    ASSERT_TRUE(WaitForStatus(pkSource, NiAudioSource::STATUS_STOPPED));

    // The stop happened on the streaming thread; this pass takes the source off the list. Nothing
    // holds the source, so afterwards pkSource is used only as an address.
    m_pkSystem->UpdateSources(1.0f);
    EXPECT_FALSE(IsListed(pkSource));
    EXPECT_EQ(kTarget.m_pkSource, pkSource);
    EXPECT_EQ(kTarget.m_uiId, CAudioSource::SoundStopped);
    // The target's id starts at 0, so the check above proves that an event arrived only if the
    // event's id is not 0.
    EXPECT_NE(CAudioSource::SoundStopped, 0u);
}

TEST_F(NiAudioSourceTest, StreamRefillsEachQuarterFromTheReader)
{
    // 16-bit data longer than the buffer: refills continue the sound, then
    // silence (0 for 16-bit data) follows its end.
    const std::string samples = SineSamples(440, 22050, 300000, 16);
    NiAudioSource* pkSource = MakeSource(1, "long.wav", PcmWave(samples, 1, 22050, 16), true);
    ASSERT_TRUE(pkSource->Load(true));
    // Not playing, so no notification wakes the thread; the refills run here.
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    SoundTestBuffer::State k = BufferState(pkSource);
    EXPECT_EQ(std::memcmp(k.m_aucData.data(), samples.data() + 400000, 100000), 0);
    EXPECT_EQ(std::memcmp(k.m_aucData.data() + 100000, samples.data() + 100000, 100000), 0);
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    // The state is a snapshot and must be read again after the refills. The second refill used up
    // the last 100,000 bytes, so the third had none left and filled its quarter with zeros.
    k = BufferState(pkSource);
    EXPECT_EQ(std::memcmp(k.m_aucData.data() + 100000, samples.data() + 500000, 100000), 0);
    EXPECT_EQ(std::count(k.m_aucData.begin() + 200000, k.m_aucData.begin() + 300000, 0), 100000);
    EXPECT_EQ(pkSource->GetStatus(), NiAudioSource::STATUS_STOPPED);
}

TEST_F(NiAudioSourceTest, SourcesReleasedDuringAPassGoAfterIt)
{
    const std::string wave = PcmWave("abcdefgh", 1, 8000, 8);
    std::vector<NiAudioSource*> apSources;
    for (int i = 0; i < 5; ++i)
    {
        apSources.push_back(MakeSource(1, "p.wav", wave));
        ASSERT_TRUE(apSources.back()->Load(true));
    }
    // A source under a node leaves the node; the others are deleted.
    RefPtr<NiNode> spNode = new NiNode(1);
    // The attached source is the middle one of five, so the pass has to go on correctly after
    // removals both before and after it. Detaching drops the node's reference, the only one, and
    // so destroys the source as well.
    spNode->AttachChild(apSources[2]);
    s_apStopped.clear();
    for (NiAudioSource* pk : apSources)
        pk->SetOnStopped(RecordStopped);
    // The sources are loaded but were not played. They count as stopped, so a single pass removes
    // all five.
    m_pkSystem->UpdateSources(0.5f);
    EXPECT_EQ(s_apStopped.size(), 5u);
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
    EXPECT_EQ(spNode->GetChildCount(), 0u);
}

TEST_F(NiAudioSourceTest, HeldSourceStaysListedUntilItsHolderLetsGo)
{
    // 800 samples at 8000 Hz: 0.1 s.
    const std::string wave = PcmWave(SineSamples(440, 8000, 800, 8), 1, 8000, 8);
    RefPtr<NiAudioSource> spHeld = MakeSource(1, "h.wav", wave);
    RefPtr<NiAudioSource> spHeldInNode = MakeSource(1, "h.wav", wave);
    RefPtr<NiNode> spNode = new NiNode(1);
    spNode->AttachChild(spHeldInNode);
    for (NiAudioSource* pk : {spHeld.Get(), spHeldInNode.Get()})
    {
        ASSERT_TRUE(pk->Load(true));
        ASSERT_TRUE(pk->Play());
        pk->SetOnStopped(RecordStopped);
    }
    s_apStopped.clear();
    // 200 ms is longer than the 0.1 s sound, so both buffers run out by themselves and no call to
    // Stop is needed.
    m_pkDevice->Advance(200);
    ASSERT_EQ(spHeld->GetStatus(), NiAudioSource::STATUS_STOPPED);
    // Several passes, because a source that stays listed is visited again each time. None of them
    // may call the callback or destroy the source while a RefPtr holds it.
    for (int iFrame = 0; iFrame < 4; ++iFrame)
        m_pkSystem->UpdateSources(float(iFrame));
    EXPECT_TRUE(s_apStopped.empty()) << "a held source is not destroyed under its holder";
    EXPECT_TRUE(IsListed(spHeld) && IsListed(spHeldInNode));
    EXPECT_EQ(spNode->GetChildCount(), 0u) << "the node's reference went";
    EXPECT_EQ(spHeld->GetState(), NiAudioSource::STATUS_STOPPED);

    // The addresses are saved because the RefPtrs are about to be cleared. Clearing the last
    // reference destroys the source at once, which calls the callback and takes the source off the
    // list without another pass. The two are recorded in the order of release.
    NiAudioSource* pkHeld = spHeld;
    NiAudioSource* pkHeldInNode = spHeldInNode;
    spHeld = nullptr;
    spHeldInNode = nullptr;
    EXPECT_EQ(s_apStopped, (std::vector<NiAudioSource*>{pkHeld, pkHeldInNode}));
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
    // A pass over the emptied list must not touch the sources just destroyed.
    m_pkSystem->UpdateSources(5.0f);
}

// A source stopped just before shutdown, with no update after, belongs to
// the system as a playing one does: shutdown ends it.
TEST_F(NiAudioSourceTest, ShutdownEndsAnUnheldSourceStoppedSinceTheLastUpdate)
{
    const std::string wave = PcmWave(SineSamples(440, 8000, 800, 8), 1, 8000, 8);
    NiAudioSource* pkStopped = MakeSource(1, "s.wav", wave);
    ASSERT_TRUE(pkStopped->Load(true));
    ASSERT_TRUE(pkStopped->Play());
    pkStopped->SetOnStopped(RecordStopped);
    // This pass sees the source playing and leaves it on the list. The stop comes after it, so
    // only Shutdown is left to destroy the source and call its callback.
    m_pkSystem->UpdateSources(0.0f);
    ASSERT_TRUE(pkStopped->Stop());
    s_apStopped.clear();
    m_pkSystem->Shutdown();
    EXPECT_EQ(s_apStopped, (std::vector<NiAudioSource*>{pkStopped}));
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
}

TEST_F(NiAudioSourceTest, ShutdownStopsEverySourceOnceAndDeletesOnlyUnheldLoadedOnes)
{
    const std::string wave = PcmWave(SineSamples(440, 8000, 800, 8), 1, 8000, 8);
    NiAudioSource* pkPlaying = MakeSource(1, "s.wav", wave);
    RefPtr<NiAudioSource> spHeldPlaying = MakeSource(1, "s.wav", wave);
    NiAudioSource* pkInNode = MakeSource(0, "s.wav", wave);
    RefPtr<NiNode> spNode = new NiNode(1);
    spNode->AttachChild(pkInNode);
    for (NiAudioSource* pk : {pkPlaying, spHeldPlaying.Get(), pkInNode})
    {
        ASSERT_TRUE(pk->Load(true));
        ASSERT_TRUE(pk->Play());
        pk->SetOnStopped(RecordStopped);
    }
    RefPtr<NiAudioSource> spKept = MakeSource(1, "s.wav", wave);
    ASSERT_TRUE(spKept->Load(true));
    s_apStopped.clear();
    m_pkSystem->Shutdown();
    // Only the unheld source is destroyed, and the callback goes with destruction. The held source
    // and the one under the node are unloaded and leave the list, but they live on and have
    // reported nothing yet.
    EXPECT_EQ(s_apStopped, (std::vector<NiAudioSource*>{pkPlaying}));
    EXPECT_TRUE(m_pkSystem->GetSources().empty());
    EXPECT_FALSE(spKept->IsLoaded());
    EXPECT_FALSE(spHeldPlaying->IsLoaded());
    EXPECT_EQ(pkInNode->GetParent(), spNode.Get()) << "a playing source under a node stays attached";
    // Shutdown releases the cached reader but leaves the path's entry in place with a null
    // pointer, so code that walks the cache must allow for null.
    EXPECT_TRUE(m_pkSystem->GetSoundCache().begin()->second == nullptr);
    // The three references belong to spKept, spHeldPlaying and pkInNode. Those of the cache and of
    // the destroyed source are gone.
    EXPECT_EQ(spKept->GetReader()->GetRefCount(), 3) << "the three sources left keep their reader";
    m_pkSystem->Shutdown();
    EXPECT_EQ(s_apStopped.size(), 1u) << "a second shutdown finds nothing";
    // Clearing the RefPtr destroys one source, and the end of the node destroys its child. These
    // two callbacks and the one from Shutdown make three. spKept has no callback.
    spHeldPlaying = nullptr;
    spNode = nullptr;
    EXPECT_EQ(s_apStopped.size(), 3u);
}

TEST_F(NiAudioSourceTest, RecordsRoundTrip)
{
    RefPtr<NiAudioSource> spSource = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
    spSource->SetFilename("SND/loop.ogg");
    spSource->SetStreamed(true);
    spSource->SetConeValues(1, 2, 3);
    spSource->SetMinMaxDistance(2, 40);
    spSource->SetGain(0.5f);
    spSource->SetLoopCount(0);
    spSource->SetPlaybackRate(1.25f);
    spSource->SetAuxA(0.1f);
    spSource->SetAuxB(-7);
    spSource->SetAuxC(0.3f);
    spSource->StartFade(0.0f, 4.0f, 2.0f);
    spSource->SetVelocity(Point3(1, 2, 3));
    spSource->SetDirection(Point3(0, 0, 1));

    NiSceneStream kOut;
    kOut.InsertTopObject(spSource);
    char* pcSaved = nullptr;
    size_t uSaved = 0;
    // SaveToMemory hands the buffer it allocates to the caller, who frees it with QFreeObject. The
    // inner block ends the reading stream first, so the bytes outlive the stream that read them.
    ASSERT_TRUE(kOut.SaveToMemory(pcSaved, uSaved));
    {
        NiSceneStream kIn;
        ASSERT_TRUE(kIn.LoadFromMemory(pcSaved, uSaved)) << kIn.GetErrorText();
        NiAudioSource* pkLoaded = DynamicCast<NiAudioSource>(kIn.GetObjectAt(0));
        ASSERT_NE(pkLoaded, nullptr);
        EXPECT_TRUE(IsListed(pkLoaded)) << "a source read from a scene file joins the system";
        EXPECT_TRUE(pkLoaded->IsEqual(spSource));
        EXPECT_STREQ(pkLoaded->GetFilename(), "SND/loop.ogg");
        EXPECT_TRUE(pkLoaded->IsStreamed());
        EXPECT_TRUE(pkLoaded->IsConeSet());
        EXPECT_EQ(pkLoaded->GetKind(), 1u);
        EXPECT_EQ(pkLoaded->GetLoopCount(), 0u);
        Point3 kVel;
        pkLoaded->GetStoredVelocity(kVel);
        EXPECT_EQ(kVel, Point3(1, 2, 3));
        // The original's value was left at its default. A difference of 0.5 must break equality,
        // while 0.0005 lies within the tolerance.
        pkLoaded->SetAuxD(0.5f);
        EXPECT_FALSE(pkLoaded->IsEqual(spSource));
        pkLoaded->SetAuxD(0.0005f);
        EXPECT_TRUE(pkLoaded->IsEqual(spSource)) << "floats agree within 0.001";
    }
    QFreeObject(pcSaved);
}

TEST_F(NiAudioSourceTest, OlderRecordsTakeTheFlagsFromTheObjectFlags)
{
    // Before 10.0.1.2 a source stores no flags word: they are bits 6 and up
    // of the object's flags. The loaded bit is never taken.
    const uint32_t uiVersion = NiStreamVersion(10, 0, 1, 0);
    for (const bool bCone : {true, false})
    {
        SCOPED_TRACE(bCone ? "cone set" : "no cone");
        NiSceneWriter w(uiVersion);
        AVPart kPart;
        // Bit 0 of the shifted word is the cone flag and bit 1 the loaded flag. With a cone this
        // gives 0x10 | 3 << 6 = 0xD0, without one 0x10 | 2 << 6 = 0x90. The loaded bit is set in
        // both cases, to show that reading drops it.
        kPart.m_usFlags = uint16_t(0x10 | ((bCone ? 0x1 : 0x0) | 0x2) << 6);
        WriteAVPart(w, kPart);
        w.U32(1);
        w.String("SND/old.wav");
        w.U8(0);   // not streamed
        w.U8(1);   // shared
        // The record has no field names, so the order of these writes is the format. 30, 60 and
        // 0.25 are the cone values, and the third is read back below.
        for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 30.0f, 60.0f, 0.25f, 2.0f, 40.0f, 0.5f})
            w.F32(f);
        w.U32(3);
        for (float f : {1.25f, 0.1f})
            w.F32(f);
        w.U32(uint32_t(-7));
        // The last three numbers are the velocity. Because they end the record, a reader that
        // skips a field or takes one too many earlier on would not get 1, 2, 3.
        for (float f : {0.3f, 0.4f, 0.6f, 0.0f, 1.0f, 0.0f, 2.0f, 1.0f, 2.0f, 3.0f})
            w.F32(f);
        NiSceneStream kIn;
        ASSERT_TRUE(LoadSceneBytes(kIn, SceneBytes(uiVersion, {RawRecord("NiAudioSource", w)}))) << kIn.GetErrorText();
        NiAudioSource* pkLoaded = DynamicCast<NiAudioSource>(kIn.GetObjectAt(0));
        ASSERT_NE(pkLoaded, nullptr);
        EXPECT_EQ(pkLoaded->IsConeSet(), bCone);
        EXPECT_FALSE(pkLoaded->IsLoaded());
        EXPECT_TRUE(pkLoaded->IsShared());
        EXPECT_STREQ(pkLoaded->GetFilename(), "SND/old.wav");
        float fA = 0, fB = 0, fC = 0;
        pkLoaded->GetConeValues(fA, fB, fC);
        EXPECT_EQ(fC, 0.25f);
        EXPECT_EQ(pkLoaded->GetLoopCount(), 3u);
        EXPECT_EQ(pkLoaded->GetPlaybackRate(), 1.25f);
        EXPECT_EQ(pkLoaded->GetAuxB(), -7);
        Point3 kVelocity;
        pkLoaded->GetStoredVelocity(kVelocity);
        EXPECT_EQ(kVelocity, Point3(1, 2, 3)) << "every field after the flags in its place";
    }
}

TEST_F(NiAudioSourceTest, StreamStopsWhenThePlayedBytesReachItsSizeExactly)
{
    // Five quarters of the 400,000-byte buffer: the load fills four, the
    // first refill the fifth, the second finds the end and pads with silence.
    const std::string samples = SineSamples(440, 8000, 500000, 8);
    NiAudioSource* pkSource = MakeSource(1, "exact.wav", PcmWave(samples, 1, 8000, 8), true);
    ASSERT_TRUE(pkSource->Load(true));
    ASSERT_EQ(BufferState(pkSource).m_aucData.size(), 400000u);
    ASSERT_TRUE(pkSource->Play());
    // The cursor moves a quarter at a time without signalling the thread;
    // each refill runs here.
    auto* pkBuffer = static_cast<SoundTestBuffer*>(pkSource->GetBuffer());
    for (uint32_t uiStep = 1; uiStep <= 5; ++uiStep)
    {
        ASSERT_TRUE(BufferState(pkSource).m_bPlaying) << uiStep - 1 << " quarters played";
        // The cursor must move before the refill runs, because the bytes played are worked out
        // from how far it has moved. It wraps at the buffer's end: the steps give 100,000,
        // 200,000, 300,000, 0 and 100,000, which add up to 500,000 played.
        ASSERT_EQ(pkBuffer->SetCurrentPosition(uiStep * 100000 % 400000), SoundErr::OK);
        ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    }
    EXPECT_FALSE(BufferState(pkSource).m_bPlaying) << "all 500,000 bytes played";
    EXPECT_EQ(pkSource->GetStatus(), NiAudioSource::STATUS_STOPPED);
}

TEST_F(NiAudioSourceTest, RewoundStreamPlaysFromTheStartAgain)
{
    const std::string samples = SineSamples(440, 22050, 300000, 16);
    NiAudioSource* pkSource = MakeSource(1, "again.wav", PcmWave(samples, 1, 22050, 16), true);
    ASSERT_TRUE(pkSource->Load(true));
    // Two refills move the reader and the buffer on; Stop rewinds.
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    // By now the first two quarters hold bytes 400,000 to 600,000 of the sound, and the reader is
    // at its end. Without a rewind the next Play would start with that later part.
    ASSERT_TRUE(pkSource->Play());
    ASSERT_TRUE(pkSource->Stop());
    // A notification that arrives while the stream stands rewound changes nothing.
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    ASSERT_TRUE(pkSource->Play());
    SoundTestBuffer::State k = BufferState(pkSource);
    EXPECT_EQ(k.m_uiPlayPos, 0u);
    EXPECT_EQ(std::memcmp(k.m_aucData.data(), samples.data(), 400000), 0) << "the buffer holds the sound's start";
    ASSERT_EQ(pkSource->HandleStreamNotification(), SoundErr::OK);
    k = BufferState(pkSource);
    EXPECT_EQ(std::memcmp(k.m_aucData.data(), samples.data() + 400000, 100000), 0) << "and refills continue after it";
}

namespace
{
// Reports more sample bytes than it yields, as a damaged stream may.
class ShortReader : public SoundReader
{
public:
    // uiSize is what GetSize claims, and uiYield is how many bytes Read hands out before it runs
    // dry.
    ShortReader(uint16_t usBits, uint32_t uiSize, uint32_t uiYield) : m_uiSize(uiSize), m_uiYield(uiYield)
    {
        m_kFormat = {SOUND_FORMAT_PCM, 1, 8000, uint32_t(8000 * usBits / 8), uint16_t(usBits / 8), usBits, 0};
    }
    SoundResult Open(CQFile*, const SoundWaveFormat*, uint32_t) override { return SoundErr::OK; }
    SoundResult OpenFromMemory(const uint8_t*, uint32_t, SoundWaveFormat*, uint32_t) override { return SoundErr::FAIL; }
    SoundResult Close() override { return SoundErr::OK; }
    SoundResult Read(void* pDest, uint32_t uiSize, uint32_t* puiRead) override
    {
        // m_uiAt does not pass m_uiYield, so the unsigned subtraction cannot wrap. At the end the
        // count is 0 and the result is still OK, so a caller can notice the shortfall only by the
        // count.
        const uint32_t uiCount = std::min(uiSize, m_uiYield - m_uiAt);
        std::memset(pDest, 0x11, uiCount);
        m_uiAt += uiCount;
        *puiRead = uiCount;
        return SoundErr::OK;
    }
    SoundResult Write(uint32_t, const void*, uint32_t*) override { return SoundErr::FAIL; }
    uint32_t GetSize() override { return m_uiSize; }
    SoundResult ResetFile() override
    {
        m_uiAt = 0;
        return SoundErr::OK;
    }
    const SoundWaveFormat* GetFormat() override { return &m_kFormat; }

private:
    SoundWaveFormat m_kFormat;
    uint32_t m_uiSize, m_uiYield, m_uiAt = 0;
};
} // namespace

TEST_F(NiAudioSourceTest, StaticBufferEndsInSilenceWhenTheReaderFallsShort)
{
    // One case for each sample width, because the byte that means silence differs. The fill value
    // 0x11 is neither of the two, so sound and padding cannot be mistaken for each other.
    const struct
    {
        uint16_t usBits;
        uint8_t ucSilence;
    } aCases[] = {{8, 0x80}, {16, 0x00}};
    for (const auto& c : aCases)
    {
        // The name includes the width, so the second case has a cache key of its own and cannot
        // pick up the first case's reader.
        const std::string strName = "short" + std::to_string(c.usBits) + ".wav";
        // It claims 1000 bytes but yields 600. The buffer is sized by the claim, so the last 400
        // bytes have to be filled with silence.
        ShortReader* pkReader = new ShortReader(c.usBits, 1000, 600);
        // The test writes no file under this name; the reader placed in the cache supplies the
        // sound. The key is in lower case, while the source's filename keeps "SND/".
        m_pkSystem->SetCachedSound("snd/" + strName, pkReader);
        NiAudioSource* pkSource = m_pkSystem->CreateSource(NiAudioSource::TYPE_AMBIENT);
        pkSource->SetFilename(("SND/" + strName).c_str());
        ASSERT_TRUE(pkSource->Load(true)) << c.usBits;
        EXPECT_EQ(pkSource->GetReader(), pkReader) << "the kept cached reader is used";
        const SoundTestBuffer::State k = BufferState(pkSource);
        ASSERT_EQ(k.m_aucData.size(), 1000u);
        EXPECT_EQ(std::count(k.m_aucData.begin(), k.m_aucData.begin() + 600, 0x11), 600);
        EXPECT_EQ(std::count(k.m_aucData.begin() + 600, k.m_aucData.end(), c.ucSilence), 400) << c.usBits;
    }
}
