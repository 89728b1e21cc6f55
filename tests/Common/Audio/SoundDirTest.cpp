/*
 * Exercises a tree of sound folders that finds a folder by path, picks a file by weight and
 * decides by limits, chances and intervals whether a sound may start. The fixture's tests write
 * files and "sound.ini" rules to a scratch disk and then call CSoundDir::Find, which scans a
 * folder once and keeps the node, so the files must be there first. AddPlaying counts a started
 * sound in the folder and its parents; the stopped event counts it down again and can hand the
 * source to the host. Roots and host are shared by the process, so the fixture resets both around
 * each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Audio/SoundDir.h"
#include "Src/Common/Audio/SoundDirHost.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/audio/CAudioSource.h"
#include "library/shell/audio/NiAudioSource.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// The game's side of the tree, driven by the test.
class FakeSoundHost : public CSoundDirHost
{
public:
    float GetTime() override { return m_fTime; }
    uint32_t GetTickCount() override { return m_uTicks; }
    CQString GetLang() override { return CQString(m_strLang.c_str()); }
    CQVarObject* GetSettings() override { return m_pSettings; }
    void OnObjectSoundStopped(NiAudioSource* pSource) override { m_Stopped.push_back(pSource); }

    float m_fTime = 0.0f;
    uint32_t m_uTicks = 12345;
    std::string m_strLang;
    // Null means that there are no settings, and the folders' volumes then apply in full.
    CQVarObject* m_pSettings = nullptr;
    // These pointers serve only for comparison: a source may already be destroyed when a test
    // looks at them.
    std::vector<NiAudioSource*> m_Stopped;
};

// A scratch game folder mounted as "data/"; the tree starts from disk and the
// fake host is installed for each test.
class SoundDirTest : public ::testing::Test
{
protected:
    SoundDirTest() : m_Disk("sounddir", "data/")
    {
        // An earlier test may have left a tree scanned from another disk; its nodes would hide the
        // files written here.
        CSoundDir::DestroyRoots();
        CSoundDirHost::SetCurrent(&m_Host);
    }
    ~SoundDirTest() override
    {
        // The tree goes while the host is still installed. Both steps run before the members, and
        // with them the fake host, are destroyed.
        CSoundDir::DestroyRoots();
        CSoundDirHost::SetCurrent(nullptr);
    }

    void Write(const std::string& rel, const std::string& content = "RIFF") { m_Disk.Write(rel, content); }
    void Rules(const std::string& folder, const std::string& keys)
    {
        // The rules of a folder lie in its own "sound.ini", in the section [sound].
        Write(folder + "/sound.ini", "[sound]\r\n" + keys + "[/]\r\n");
    }

    TestDiskFiles m_Disk;
    FakeSoundHost m_Host;
};

std::string DirPathOf(const CSoundDir* pDir)
{
    return pDir ? pDir->GetPath().GetText() : "(none)";
}
} // namespace

TEST_F(SoundDirTest, PathsReachTheirFolderWhateverTheCaseAndSeparators)
{
    Write("Sounds/UI/Click.WAV");
    CSoundDir* pUI = CSoundDir::Find("data/sounds/ui");
    ASSERT_TRUE(pUI);
    // The path of a node is in lower case, while the names of its files keep the case they have on
    // disk.
    EXPECT_EQ(DirPathOf(pUI), "data/sounds/ui");
    ASSERT_EQ(pUI->GetFiles().size(), 1u);
    EXPECT_STREQ(pUI->GetFiles()[0].m_strName.GetText(), "Click.WAV");

    struct TCase
    {
        const char* m_pszPath;
        const char* m_pszFolder;
    };
    // The first part has to be "data" and the second "sounds" or "speech". A file name at the end
    // leads to the folder that holds it, and a path with ".." stays at the folder reached so far
    // instead of climbing out.
    const TCase cases[] = {
        {"DATA\\Sounds\\UI", "data/sounds/ui"},
        {"Data/SOUNDS/ui/", "data/sounds/ui"},
        {"data//sounds///ui", "(none)"},            // the second part is empty
        {"data/sounds//ui//", "data/sounds/ui"},     // later empty parts are skipped
        {"data/sounds/ui/click.wav", "data/sounds/ui"},
        {"data/sounds/ui/../../secret/x", "data/sounds/ui"},
        {"data/sounds", "data/sounds"},
        {"data/speech", "data/speech"},
        {"sounds/ui", "(none)"},
        {"game/sounds/ui", "(none)"},
        {"data/music/ui", "(none)"},
        {"data", "(none)"},
        {"", "(none)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DirPathOf(CSoundDir::Find(c.m_pszPath)), c.m_pszFolder) << c.m_pszPath;
    // The pointers are compared: another spelling must lead to the same node, since a second node
    // would keep its own count of playing sounds.
    EXPECT_EQ(CSoundDir::Find("DATA\\Sounds\\UI\\CLICK.wav"), pUI);
    // None of the spellings above added a second child beside "ui".
    EXPECT_EQ(pUI->GetParent()->GetChildren().size(), 1u);
}

TEST_F(SoundDirTest, FoldersListTheirSoundFilesWithTheirWeights)
{
    for (const char* pszName : {"a.wav", "#3b.ogg", "#0c.wav", "#d.WAV", "F.OGG", "e.txt", "g.wav.bak", "sound.ini"})
        Write(std::string("sounds/mix/") + pszName);
    // This is a folder whose name ends like a sound file; it must not be listed as one.
    Write("sounds/mix/folder.wav/inner.wav");
    CSoundDir* pMix = CSoundDir::Find("data/sounds/mix/x.wav");
    ASSERT_TRUE(pMix);
    std::map<std::string, int> weights;
    for (const CSoundDir::TFileEntry& entry : pMix->GetFiles())
        weights[entry.m_strName.GetText()] = entry.m_iWeight;
    // A name without "#" weighs 100, digits after a leading "#" are the weight, and "#" without
    // digits gives 0. Files with other endings are left out, whereas those of weight 0 are still
    // listed.
    const std::map<std::string, int> expected = {{"a.wav", 100}, {"#3b.ogg", 3}, {"#0c.wav", 0}, {"#d.WAV", 0}, {"F.OGG", 100}};
    EXPECT_EQ(weights, expected);
    // 100 + 3 + 0 + 0 + 100 = 203.
    EXPECT_EQ(pMix->GetTotalWeight(), 203);

    EXPECT_EQ(CSoundDir::WeightOfFileName("#12x.wav"), 12);
    // A number too large for an int stops at the largest int instead of wrapping.
    EXPECT_EQ(CSoundDir::WeightOfFileName("#99999999999.wav"), 2147483647);
    // The "#" counts only as the first character, so this name has the ordinary weight.
    EXPECT_EQ(CSoundDir::WeightOfFileName("x#12.wav"), 100);
}

TEST_F(SoundDirTest, AFolderScannedOnceDoesNotSeeLaterFiles)
{
    Write("sounds/once/a.wav");
    CSoundDir* pOnce = CSoundDir::Find("data/sounds/once");
    ASSERT_TRUE(pOnce);
    Write("sounds/once/b.wav");
    EXPECT_EQ(CSoundDir::Find("data/sounds/once"), pOnce);
    // The second file is on the disk by now, but the folder was scanned by the first Find and is
    // not read again.
    EXPECT_EQ(pOnce->GetFiles().size(), 1u);
}

TEST_F(SoundDirTest, FilesOfWeightZeroAreNeverPicked)
{
    Write("sounds/silent/#0a.wav");
    Write("sounds/silent/#b.wav");
    CSoundDir* pSilent = CSoundDir::Find("data/sounds/silent");
    ASSERT_TRUE(pSilent);
    // Both files are listed, yet their total weight is 0, so a pick has nothing to draw from and
    // gives an empty string.
    EXPECT_EQ(pSilent->GetFiles().size(), 2u);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(pSilent->PickFile().IsEmpty());
    // The folder does not exist on the disk. Find still makes a node for it, one without files.
    CSoundDir* pEmpty = CSoundDir::Find("data/sounds/nothing");
    ASSERT_TRUE(pEmpty);
    EXPECT_TRUE(pEmpty->PickFile().IsEmpty());
}

TEST_F(SoundDirTest, ASingleUnitOfWeightIsAlwaysPicked)
{
    Write("sounds/one/#0a.wav");
    Write("sounds/one/#1b.wav");
    CSoundDir* pOne = CSoundDir::Find("data/sounds/one");
    ASSERT_TRUE(pOne);
    // The total weight is 1 and belongs to one file, so its neighbour of weight 0 must not be hit,
    // whatever number is drawn.
    EXPECT_STREQ(pOne->PickFile().GetText(), "data/sounds/one/#1b.wav");
}

TEST_F(SoundDirTest, PicksFollowTheWeightsWithinAChiSquareBound)
{
    // A plain name weighs 100, so the three files have 100, 300 and 600 of 1000, the shares 0.1,
    // 0.3 and 0.6 expected below.
    Write("sounds/pick/x.wav");
    Write("sounds/pick/#300y.wav");
    Write("sounds/pick/#600z.ogg");
    CSoundDir* pPick = CSoundDir::Find("data/sounds/pick");
    ASSERT_TRUE(pPick);
    ASSERT_EQ(pPick->GetTotalWeight(), 1000);
    std::map<std::string, int> counts;
    const int nDraws = 10000;
    // Find seeds the picks from the fake host's tick count, which is fixed, so the draws repeat
    // from run to run and the result does not depend on luck.
    for (int i = 0; i < nDraws; ++i)
        ++counts[pPick->PickFile().GetText()];
    const std::map<std::string, double> expected = {
        {"data/sounds/pick/x.wav", 0.1}, {"data/sounds/pick/#300y.wav", 0.3}, {"data/sounds/pick/#600z.ogg", 0.6}};
    // Three different results rule out an empty pick or a wrong path; without this, the lookup in
    // the loop below would quietly add a missing path with the count 0.
    ASSERT_EQ(counts.size(), expected.size());
    double dChiSquare = 0.0;
    for (const auto& [path, p] : expected)
    {
        const double dExpected = p * nDraws;
        const double dDiff = counts[path] - dExpected;
        // The squared distance from the expected 1000, 3000 and 6000 draws, each divided by that
        // expectation.
        dChiSquare += dDiff * dDiff / dExpected;
    }
    // Two degrees of freedom: 13.82 is the bound that chance passes 99.9% of the time.
    EXPECT_LT(dChiSquare, 13.82);
}

TEST_F(SoundDirTest, MaxSoundsZeroBlocksAndMinusOneNeverBlocks)
{
    Rules("sounds/blocked", "max_sounds = 0\r\n");
    Rules("sounds/open", "max_sounds = -1\r\n");
    CSoundDir* pBlocked = CSoundDir::Find("data/sounds/blocked");
    CSoundDir* pOpen = CSoundDir::Find("data/sounds/open");
    ASSERT_TRUE(pBlocked && pOpen);
    // 0 is a real limit, reached before the first sound, while -1 stands for no limit.
    EXPECT_EQ(pBlocked->GetMaxSounds(), 0);
    EXPECT_FALSE(pBlocked->CanPlay());
    for (int i = 0; i < 1000; ++i)
        pOpen->AddPlaying(1);
    EXPECT_TRUE(pOpen->CanPlay());
    // A count added to a folder reaches its parent as well.
    EXPECT_EQ(pOpen->GetParent()->GetPlaying(), 1000);
}

TEST_F(SoundDirTest, AParentWithMaxSoundsTwoBlocksItsWholeSubtree)
{
    Rules("sounds/units", "max_sounds = 2\r\n");
    CSoundDir* pA = CSoundDir::Find("data/sounds/units/a");
    CSoundDir* pB = CSoundDir::Find("data/sounds/units/b/deep");
    ASSERT_TRUE(pA && pB);
    pA->AddPlaying(1);
    // One sound is playing below "units", which is under its limit of 2.
    EXPECT_TRUE(pB->CanPlay());
    pB->AddPlaying(1);
    EXPECT_EQ(pA->GetParent()->GetPlaying(), 2);
    // This folder has one sound and no limit of its own. The refusal comes from its parent, where
    // the sounds of both branches add up to 2.
    EXPECT_FALSE(pA->CanPlay());
    EXPECT_FALSE(pB->CanPlay());
    // A folder that has played nothing is blocked too, since it lies below the same parent; the
    // one outside "units" is not.
    EXPECT_FALSE(CSoundDir::Find("data/sounds/units/c")->CanPlay());
    EXPECT_TRUE(CSoundDir::Find("data/sounds/other")->CanPlay());

    CQEvent stopped(&CAudioSource::SoundStopped);
    EXPECT_TRUE(pA->OnEvent(&stopped));
    EXPECT_EQ(pA->GetPlaying(), 0);
    // The stopped sound was also taken off the parent, now at 1, so the other branch may play
    // again.
    EXPECT_TRUE(pB->CanPlay());
    EXPECT_TRUE(m_Host.m_Stopped.empty());   // the event named no source
}

TEST_F(SoundDirTest, ChancesOfAFolderAndItsParentMultiply)
{
    Rules("sounds/half", "chance_to_play = 50\r\n");
    Rules("sounds/half/half", "chance_to_play = 50\r\n");
    CSoundDir* pQuarter = CSoundDir::Find("data/sounds/half/half");
    ASSERT_TRUE(pQuarter);
    // This is the folder's own chance; the parent's 50 comes in only when CanPlay asks up the
    // tree.
    EXPECT_EQ(pQuarter->GetChanceToPlay(), 50);
    const int nRequests = 10000;
    int nGranted = 0;
    for (int i = 0; i < nRequests; ++i)
        nGranted += pQuarter->CanPlay() ? 1 : 0;
    // Binomial with p = 1/4: the standard deviation is sqrt(10^4 x 3/16) = 43.3; five of them.
    EXPECT_NEAR(nGranted, 2500, 5 * 43.3);
}

TEST_F(SoundDirTest, AMinimumIntervalWaitsSinceTheLastStartBelow)
{
    Rules("sounds/spaced", "min_interval = 500\r\n");
    CSoundDir* pChild = CSoundDir::Find("data/sounds/spaced/child");
    ASSERT_TRUE(pChild);
    CSoundDir* pSpaced = pChild->GetParent();
    // The start value lies 100 seconds before time 0, so a sound is not held back at the very
    // beginning.
    EXPECT_FLOAT_EQ(pSpaced->GetLastStart(), -100.0f);
    m_Host.m_fTime = 10.0f;
    EXPECT_TRUE(pChild->CanPlay());
    // This also records the host's time as the last start, in the parent too, which is where the
    // interval is set.
    pChild->AddPlaying(1);
    EXPECT_FLOAT_EQ(pSpaced->GetLastStart(), 10.0f);
    m_Host.m_fTime = 10.25f;
    // Times are in seconds and the interval in milliseconds: 0.25 seconds is 250, less than 500.
    EXPECT_FALSE(pChild->CanPlay());
    EXPECT_FALSE(pSpaced->CanPlay());
    // Exactly 500 milliseconds have passed, and that is already enough.
    m_Host.m_fTime = 10.5f;
    EXPECT_TRUE(pChild->CanPlay());
}

TEST_F(SoundDirTest, DistancesFallBackToTwiceTheMinimumAndThenToTheParent)
{
    Rules("sounds", "min_dist = 20\r\nmax_dist = 60\r\n");
    Rules("sounds/near", "min_dist = 10\r\n");
    Rules("sounds/far", "min_dist = 2.5\r\nmax_dist = 100\r\n");
    CSoundDir* pNear = CSoundDir::Find("data/sounds/near");
    CSoundDir* pNearBelow = CSoundDir::Find("data/sounds/near/below");
    CSoundDir* pPlain = CSoundDir::Find("data/sounds/plain");
    CSoundDir* pFar = CSoundDir::Find("data/sounds/far");
    ASSERT_TRUE(pNear && pNearBelow && pPlain && pFar);
    // The folder gives only a minimum, so its maximum is 2 x 10 = 20 and not the 60 of the root.
    EXPECT_FLOAT_EQ(pNear->GetOwnMaxDist(), 20.0f);
    EXPECT_FLOAT_EQ(pNearBelow->GetMinDist(), 10.0f);
    // A folder without rules takes the values of the nearest folder above that has them, including
    // the derived maximum.
    EXPECT_FLOAT_EQ(pNearBelow->GetMaxDist(), 20.0f);
    EXPECT_FLOAT_EQ(pPlain->GetMinDist(), 20.0f);
    EXPECT_FLOAT_EQ(pPlain->GetMaxDist(), 60.0f);
    EXPECT_FLOAT_EQ(pFar->GetMinDist(), 2.5f);
    EXPECT_FLOAT_EQ(pFar->GetMaxDist(), 100.0f);
    // Without root rules every distance is 0.
    EXPECT_FLOAT_EQ(CSoundDir::Find("data/speech/x")->GetMaxDist(), 0.0f);
}

TEST_F(SoundDirTest, TheRulesFileSetsVolumeLoopAndCaching)
{
    Rules("sounds/loud", "volume = 33\r\nloop = 1\r\ncached = 0\r\n");
    CSoundDir* pLoud = CSoundDir::Find("data/sounds/loud");
    CSoundDir* pPlain = CSoundDir::Find("data/sounds/plain");
    ASSERT_TRUE(pLoud && pPlain);
    EXPECT_TRUE(pLoud->IsLooped());
    EXPECT_FALSE(pLoud->IsCached());
    EXPECT_FALSE(pPlain->IsLooped());
    EXPECT_TRUE(pPlain->IsCached());
    // Without rules, -1 means no limit on the number of sounds and no interval to wait for.
    EXPECT_EQ(pPlain->GetMaxSounds(), -1);
    EXPECT_EQ(pPlain->GetMinInterval(), -1);

    EXPECT_EQ(pLoud->GetVolume(), 33);   // no settings: 100 percent
    CQVarList settings;
    m_Host.m_pSettings = &settings;
    // Settings without the volume key count as 100 percent, like no settings at all.
    EXPECT_EQ(pPlain->GetVolume(), 100);
    settings.SetInt(CQSID("audiovolume", true), 50);
    EXPECT_EQ(pLoud->GetVolume(), 16);   // 16.5 truncated
    EXPECT_EQ(pPlain->GetVolume(), 50);
    // The list is a local of this test and goes before the fixture does, so the host must not keep
    // pointing to it.
    m_Host.m_pSettings = nullptr;
}

TEST_F(SoundDirTest, SpeechIsLookedUpInTheLanguagesFolders)
{
    Write("speech/EN/gb/units/hello.wav");
    // The language is split at the dash into nested folders, so "en-GB" leads to "en/gb" below
    // "speech", whatever the case on disk.
    m_Host.m_strLang = "en-GB";
    CSoundDir* pUnits = CSoundDir::Find("data/speech/units/hello.wav");
    ASSERT_TRUE(pUnits);
    EXPECT_EQ(DirPathOf(pUnits), "data/speech/en/gb/units");
    EXPECT_STREQ(pUnits->PickFile().GetText(), "data/speech/en/gb/units/hello.wav");
    // Sounds take no language.
    EXPECT_EQ(DirPathOf(CSoundDir::Find("data/sounds/units")), "data/sounds/units");
}

TEST_F(SoundDirTest, FindSeedsThePicksFromTheTickCount)
{
    for (int i = 0; i < 8; ++i)
        Write("sounds/seeded/f" + std::to_string(i) + ".wav");
    auto fnPicks = [&]() {
        // The node stays the same, but each Find sets the seed again, so the sequence starts
        // afresh with the current tick count.
        CSoundDir* pDir = CSoundDir::Find("data/sounds/seeded");
        std::string picks;
        for (int i = 0; i < 16; ++i)
            picks += pDir->PickFile().GetText();
        return picks;
    };
    m_Host.m_uTicks = 1000;
    const std::string first = fnPicks();
    EXPECT_EQ(fnPicks(), first);
    m_Host.m_uTicks = 1001;
    // Sixteen picks from eight equal files make it very unlikely that two different seeds give the
    // same sequence by chance.
    EXPECT_NE(fnPicks(), first);
}

TEST_F(SoundDirTest, TheStoppedEventOfASourceReachesTheCurrentMap)
{
    CSoundDir* pDir = CSoundDir::Find("data/sounds/objects");
    ASSERT_TRUE(pDir);
    RefPtr<NiAudioSource> spSource = new NiAudioSource(NiAudioSource::TYPE_AMBIENT);
    spSource->SetEventTarget(pDir);
    pDir->AddPlaying(1);
    // Kept to compare addresses after the source is gone; it must not be followed then.
    NiAudioSource* pRaw = spSource;
    spSource = nullptr;   // the source goes and reports it
    EXPECT_EQ(pDir->GetPlaying(), 0);
    // The stop is counted down in the parent as well, just as the start was counted up.
    EXPECT_EQ(pDir->GetParent()->GetPlaying(), 0);
    ASSERT_EQ(m_Host.m_Stopped.size(), 1u);
    EXPECT_EQ(m_Host.m_Stopped[0], pRaw);

    // Other events change nothing.
    static uint32_t s_uOther = 0x7FFF0001u;
    CQEvent other(&s_uOther);
    // An event the folder does not act on is still answered with true, and the count stays as it
    // is.
    EXPECT_TRUE(pDir->OnEvent(&other));
    EXPECT_EQ(pDir->GetPlaying(), 0);
}

namespace
{
// A source that still reports state 1 (playing) when it sends its event.
class StillPlayingSource : public NiAudioSource
{
public:
    StillPlayingSource() : NiAudioSource(NiAudioSource::TYPE_AMBIENT) {}
    // The folder asks the source for its state when the event arrives, so a fixed answer is enough
    // to reach that case.
    int32_t GetStatus() const override { return NiAudioSource::STATUS_PLAYING; }
};
} // namespace

TEST_F(SoundDirTest, ASourceStillPlayingIsNotHandedToTheMap)
{
    CSoundDir* pDir = CSoundDir::Find("data/sounds/objects");
    ASSERT_TRUE(pDir);
    pDir->AddPlaying(1);
    RefPtr<NiAudioSource> spSource = new StillPlayingSource;
    CAudioSource::CEvent stopped(spSource);
    EXPECT_TRUE(pDir->OnEvent(&stopped));
    // The count falls whatever the state of the source is; only the message to the host depends on
    // it.
    EXPECT_EQ(pDir->GetPlaying(), 0);
    EXPECT_TRUE(m_Host.m_Stopped.empty());
}

TEST(SoundDirRecord, TheClassRecordMakesAnEmptyNode)
{
    CQObject* pMade = CreateObjectByName("CSoundDir");
    // The record is asked for by name and gives a plain CQObject, so the cast checks that the
    // right class was made. The node starts with no limit and a chance of 100.
    CSoundDir* pDir = CSoundDir::DynamicCast(pMade);
    ASSERT_TRUE(pDir);
    EXPECT_TRUE(pDir->GetFiles().empty());
    EXPECT_EQ(pDir->GetMaxSounds(), -1);
    EXPECT_EQ(pDir->GetChanceToPlay(), 100);
    // The object belongs to the caller and is part of no tree, so destroying the roots would not
    // free it.
    delete pMade;
}

TEST(SoundDirDefaultData, TheRootRulesGiveEveryPositionedSoundADistance)
{
    // There is no fixture here, so the roots are cleared by hand: before, to drop nodes from
    // scratch disks, and after, so later tests do not see this data.
    CSoundDir::DestroyRoots();
    TestFilesScope files;
    // The rules come from the project's own data folder, so changing the root rules there means
    // changing the numbers below.
    files.m_Files.AddContainer(new CQWinContainer("data/", QUANDOR_TEST_DATA "/../../data"));
    CSoundDir* pUnits = CSoundDir::Find("data/sounds/units/x.wav");
    CSoundDir* pVoices = CSoundDir::Find("data/speech/units/x.wav");
    ASSERT_TRUE(pUnits && pVoices);
    EXPECT_FLOAT_EQ(pUnits->GetMinDist(), 20.0f);
    EXPECT_FLOAT_EQ(pUnits->GetMaxDist(), 60.0f);
    // The number of sounds is limited at the root itself, so the limit holds for all folders below
    // it together.
    EXPECT_EQ(pUnits->GetParent()->GetMaxSounds(), 32);
    EXPECT_FLOAT_EQ(pVoices->GetMinDist(), 30.0f);
    EXPECT_FLOAT_EQ(pVoices->GetMaxDist(), 80.0f);
    EXPECT_EQ(pVoices->GetParent()->GetMaxSounds(), 4);
    CSoundDir::DestroyRoots();
}
