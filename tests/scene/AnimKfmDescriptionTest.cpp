/*
 * Tests for reading a character's animation description from text and binary KFM data, and for
 * editing one through its add calls. WalkerSpec builds one small model in memory, helpers from the
 * test support header turn it into file bytes, the fixture's Read passes those bytes to the
 * reader, and Describe flattens the result into text that can be compared with the WALKER
 * constant. Because both file forms are held against the same constant, a change to the spec, to
 * Describe or to WALKER has to be matched in the others. The remaining tests alter a copy of the
 * spec, damage the bytes or call the description directly, and check result codes and single
 * fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/scene/animation/NiKfmDescription.h"
#include "tests/scene/AnimCharacterTestSupport.h"

namespace
{
// One byte for each part of the version with a zero byte last, so 1.2.3 (0x01020300) is less than
// 1.2.4 (0x01020400) and versions can be compared as plain integers.
constexpr uint32_t V1_2_0 = 0x01020000;
constexpr uint32_t V1_2_2 = 0x01020200;
constexpr uint32_t V1_2_3 = 0x01020300;
constexpr uint32_t V1_2_4 = 0x01020400;

using Kfm = NiKfmDescription;

// Three clips: idle (0), walk (1) and run (2); idle to walk blends from any
// time into walk's "start", walk to run waits for walk's "end", idle to run
// runs through walk.
KfmSpec WalkerSpec()
{
    KfmSpec k;
    k.m_kModel = "walker.nif";
    k.m_kRoot = "Root";
    KfmSequenceSpec kIdle{0, "idle", "idle.kf", 0, {}};
    // KfmText() stands for an absent source key, which Describe shows as a dash in WALKER. It
    // differs from an empty text, which would show as two quotes.
    KfmTransitionSpec kToWalk{1, Kfm::BLEND, 0.25f, {{KfmText(), "start"}}, {}};
    // The type is BLEND although there is a step through walk. The text reader makes such a
    // transition a CHAIN by itself, while tests that need the chain from a binary file set the
    // type first.
    KfmTransitionSpec kToRun{2, Kfm::BLEND, 0.5f, {}, {{1, 0.0f}}};
    kIdle.m_kTransitions = {kToWalk, kToRun};
    KfmSequenceSpec kWalk{1, "walk", "walk.kf", 0, {}};
    // Tests change transitions by position, not by destination: walk's [0] goes to run and [1] to
    // idle. Reordering this list would make them alter the wrong transition, and Describe would
    // not show the new order because it sorts by id.
    kWalk.m_kTransitions = {KfmTransitionSpec{2, Kfm::BLEND, 0.25f, {{"end", "start"}}, {}},
                            KfmTransitionSpec{0, Kfm::MORPH, 0.125f, {}, {}}};
    KfmSequenceSpec kRun{2, "run", "run.kf", 3, {}};
    kRun.m_kTransitions = {KfmTransitionSpec{1, Kfm::BLEND, 0.125f, {}, {}}};
    // Each sequence sits at the index equal to its id, which lets tests write m_kSequences[1] for
    // walk.
    k.m_kSequences = {kIdle, kWalk, kRun};
    KfmGroupSpec kGroup{7, "upper", {KfmLayerSpec{1, 2}, KfmLayerSpec{2, 5}}};
    k.m_kGroups = {kGroup};
    return k;
}

// Quotes keep an empty text ("") apart from a missing one (-), so a reader that confuses the two
// fails the comparison.
std::string Text(const char* pc)
{
    return pc ? std::string("\"") + pc + "\"" : "-";
}

// Everything a description holds, in id order, one item per line.
std::string Describe(Kfm& d)
{
    // Each formatted line must fit in 255 characters; snprintf cuts longer ones, so very long
    // names would be compared only in part. Key pairs are appended straight to the string and have
    // no such limit.
    char ac[256];
    std::string s = "model " + Text(d.GetModelPath()) + " " + Text(d.GetModelRoot()) + "\n";
    std::snprintf(ac, sizeof(ac), "defaults %u %u %g %g\n", d.m_eDefaultSyncType, d.m_eDefaultNonSyncType,
                  d.m_fDefaultSyncDuration, d.m_fDefaultNonSyncDuration);
    s += ac;
    uint32_t* puiIDs = nullptr;
    const uint32_t uiCount = d.GetSequenceIDs(puiIDs);
    // The ids are copied before the array is released, because the caller has to free what
    // GetSequenceIDs hands out. The copy is then sorted, so that the text does not depend on the
    // order in which the container returns them.
    std::vector<uint32_t> kIDs(puiIDs, puiIDs + uiCount);
    NiContainerFree(puiIDs);
    std::sort(kIDs.begin(), kIDs.end());
    for (uint32_t uiID : kIDs)
    {
        Kfm::KfmSequence* q = d.GetSequence(uiID);
        std::snprintf(ac, sizeof(ac), "sequence %u %s %s %u\n", q->m_uiID, Text(q->m_pcName).c_str(),
                      Text(q->m_pcFilePath).c_str(), q->m_uiAnimIndex);
        s += ac;
        // Destinations are collected and sorted for the same reason: the walk over the transitions
        // need not follow id order. Pairs and steps further down keep their stored order, because
        // there the order is part of what is tested.
        std::vector<uint32_t> kDests;
        for (auto* p = q->m_kTransitions.GetFirst(); p; p = q->m_kTransitions.GetNext(p))
            kDests.push_back(p->m_Key);
        std::sort(kDests.begin(), kDests.end());
        for (uint32_t uiDest : kDests)
        {
            Kfm::KfmTransition* t = d.GetTransition(uiID, uiDest);
            // Type and duration are the resolved ones, so a default transition appears with the
            // values it takes from the description. Layer groups are not in this text at all;
            // tests that care about them look them up separately.
            std::snprintf(ac, sizeof(ac), "  to %u type %u %g\n", uiDest, t->GetResolvedType(),
                          t->GetResolvedDuration());
            s += ac;
            for (uint32_t i = 0; i < t->m_kTextKeyPairs.GetSize(); i++)
                s += "    pair " + Text(t->m_kTextKeyPairs.GetAt(i)->m_pcSourceKey) + " " +
                     Text(t->m_kTextKeyPairs.GetAt(i)->m_pcDestKey) + "\n";
            for (uint32_t i = 0; i < t->m_kChainSteps.GetSize(); i++)
            {
                std::snprintf(ac, sizeof(ac), "    step %u %g\n", t->m_kChainSteps.GetAt(i)->m_uiSequenceID,
                              t->m_kChainSteps.GetAt(i)->m_fDuration);
                s += ac;
            }
        }
    }
    return s;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty description. Tests
// that read several files assign a new Kfm in between, so that nothing left from the last read can
// satisfy a check.
class KfmDescription : public ::testing::Test
{
protected:
    uint32_t Read(const std::vector<uint8_t>& kBytes) { return m_spKfm->ReadFromMemory(kBytes.data(), kBytes.size()); }
    uint32_t Read(const std::string& kText) { return Read(BytesOf(kText)); }

    RefPtr<Kfm> m_spKfm = new Kfm;
};

// The walker as both readers must give it. Text files carry no step
// durations: walk's step takes none because walk leaves for run by a blend
// from its "end" key; the binary file says 0 itself.
const char* const WALKER =
    "model \"walker.nif\" \"Root\"\n"
    "defaults 1 2 0.1 0.1\n"
    "sequence 0 \"idle\" \"idle.kf\" 0\n"
    "  to 1 type 0 0.25\n"
    "    pair - \"start\"\n"
    "  to 2 type 3 0.5\n"
    "    step 1 0\n"
    "sequence 1 \"walk\" \"walk.kf\" 0\n"
    "  to 0 type 1 0.125\n"
    "  to 2 type 0 0.25\n"
    "    pair \"end\" \"start\"\n"
    "sequence 2 \"run\" \"run.kf\" 3\n"
    "  to 1 type 0 0.125\n";
} // namespace

TEST_F(KfmDescription, TheTextAndTheBinaryFormGiveTheSameDescription)
{
    KfmSpec k = WalkerSpec();
    // The binary form stores the type as given, so the chain has to be stated here. The text run
    // below uses the unchanged spec, where the reader derives type 3 from the intermediate
    // sequence alone.
    k.m_kSequences[0].m_kTransitions[1].m_eType = Kfm::CHAIN;
    EXPECT_EQ(Read(KfmBinaryFile(k, V1_2_4)), 0u);
    EXPECT_EQ(Describe(*m_spKfm), WALKER);
    Kfm::KfmLayerGroup* pkGroup = m_spKfm->GetLayerGroup(7);
    ASSERT_TRUE(pkGroup);
    EXPECT_STREQ(pkGroup->m_pcName, "upper");
    ASSERT_EQ(pkGroup->m_kLayers.GetSize(), 2u);
    EXPECT_EQ(pkGroup->m_kLayers.GetAt(1)->m_uiLayer, 5u);

    m_spKfm = new Kfm;
    EXPECT_EQ(Read(KfmTextFile(WalkerSpec(), "1.1")), 0u);
    EXPECT_EQ(Describe(*m_spKfm), WALKER);
    pkGroup = m_spKfm->GetLayerGroup(7);
    ASSERT_TRUE(pkGroup);
    ASSERT_EQ(pkGroup->m_kLayers.GetSize(), 2u);
    EXPECT_EQ(pkGroup->m_kLayers.GetAt(0)->m_uiSequenceID, 1u);
    // The file gives a layer only its sequence and layer number here, so these checks pin the
    // values for the rest: full weight and no synchronizing.
    EXPECT_EQ(pkGroup->m_kLayers.GetAt(0)->m_fWeight, 1.0f);
    EXPECT_EQ(pkGroup->m_kLayers.GetAt(0)->m_uiSynchronizeID, Kfm::SYNC_NONE);
}

TEST_F(KfmDescription, TheFirstLineChoosesTheFormAndTheVersion)
{
    const KfmSpec k = WalkerSpec();
    std::vector<uint8_t> kBinary = KfmBinaryFile(k, V1_2_4);
    // Both bodies are cut loose from their first lines so that each can be put behind any header.
    // The length removed must equal the header that KfmBinaryFile writes for 1.2.4, line end
    // included, or the body would start at the wrong byte.
    const std::string kBody(kBinary.begin() + (long)std::string(";Veldrane KFM File Version 1.2.4b\n").size(),
                            kBinary.end());
    std::string kTextBody = KfmTextFile(k, "1.1");
    kTextBody = kTextBody.substr(kTextBody.find('\n') + 1);
    // Expected codes: 0 for a good read, 14 for a syntax error in the text and 15 for a first line
    // that is not accepted. A binary body under "1.2.4" without the b gives 14 and not 15, because
    // the line is accepted and the bytes are then parsed as text.
    struct Case
    {
        const char* m_pcLine;
        bool m_bBinaryBody;
        uint32_t m_uiResult;
    };
    const Case akCases[] = {
        {";Veldrane KFM File Version 1.2.4b", true, 0},
        {";Veldrane KFM File Version 1.2.5b", true, 15},
        {";Veldrane KFM File Version 1.2.4", true, 14},
        {";Veldrane KFM File Version 1.2.4 and more text", true, 14},
        {";Veldrane KFM File Version 1.1", false, 0},
        {";Veldrane KFM File Version 1.1b", false, 0},      // below 1.2 every file is text
        {";Veldrane KFM File Version 1.3b", true, 15},
        {";AnImmerse Version 1.0", false, 15},
        {";AnImmerse Version 5.1", false, 15},
        {";AnImmerse Version 2.1", false, 0},
        {"; Veldrane KFM File Version 1.1", false, 15},
        {"", false, 15},
    };
    for (const Case& c : akCases)
    {
        SCOPED_TRACE(c.m_pcLine);
        m_spKfm = new Kfm;
        EXPECT_EQ(Read(std::string(c.m_pcLine) + "\n" + (c.m_bBinaryBody ? kBody : kTextBody)), c.m_uiResult);
        if (c.m_uiResult == 0)
        {
            // The first 60 characters cover the model line (26), the defaults line (21) and the
            // start of the first sequence line. The later lines are not compared; this spec still
            // has idle to run as BLEND, where WALKER shows a chain.
            EXPECT_EQ(Describe(*m_spKfm).substr(0, 60), std::string(WALKER).substr(0, 60));
        }
    }
}

TEST_F(KfmDescription, ReadFileOpensThroughTheHookAndTakesTheFolderAsBase)
{
    MemoryFiles kFiles;
    kFiles.Add("chars/walker.kfm", BytesOf(KfmTextFile(WalkerSpec(), "1.1")));
    EXPECT_EQ(m_spKfm->ReadFile("chars/missing.kfm"), 13u);
    // The file was added with a forward slash and is found with a backslash, yet the base path
    // keeps the separator the caller used.
    EXPECT_EQ(m_spKfm->ReadFile("chars\\walker.kfm"), 0u);
    EXPECT_STREQ(m_spKfm->GetBasePath(), "chars\\");
    EXPECT_STREQ(m_spKfm->GetFullModelPath(), "chars\\walker.nif");
    EXPECT_STREQ(m_spKfm->GetFullKFPath(2), "chars\\run.kf");
    // No sequence has id 9, so there is no path to give.
    EXPECT_EQ(m_spKfm->GetFullKFPath(9), nullptr);

    kFiles.Add("walker.kfm", BytesOf(KfmTextFile(WalkerSpec(), "1.1")));
    EXPECT_EQ(m_spKfm->ReadFile("walker.kfm"), 0u);
    // A name without a folder clears the base path left by the read before. The model path is
    // relative, so without a base it has no full path either.
    EXPECT_EQ(m_spKfm->GetBasePath(), nullptr);
    EXPECT_EQ(m_spKfm->GetFullModelPath(), nullptr);
}

TEST_F(KfmDescription, FilesOfTheOlderKindReadWhatTheirVersionHas)
{
    KfmSpec k = WalkerSpec();
    k.m_kModelFolder = "models\\";
    k.m_kAnimationFolder = "anims\\";
    EXPECT_EQ(Read(KfmTextFile(k, "2.1", true)), 0u);
    // The default folders are joined to the names while reading, so the stored paths already
    // contain them and no later call has to add them.
    EXPECT_STREQ(m_spKfm->GetModelPath(), "models\\walker.nif");
    EXPECT_STREQ(m_spKfm->GetSequence(1)->m_pcFilePath, "anims\\walk.kf");

    // 2.0 has no default folders: the block's first line is passed over.
    m_spKfm = new Kfm;
    EXPECT_EQ(Read(";AnImmerse Version 2.0\nDEFAULTPATHS#1\nMODEL#walker.nif#Root\n"), 0u);
    EXPECT_STREQ(m_spKfm->GetModelPath(), "walker.nif");
    m_spKfm = new Kfm;
    // Only the block's first line is passed over in 2.0. The folder line after it is then taken as
    // an ordinary line, whose keyword is unknown there, hence 14.
    EXPECT_EQ(Read(";AnImmerse Version 2.0\nDEFAULTPATHS#1\nDEFAULTNIFPATH#models\\\n"), 14u);
    // A count other than 1 passes the line over in every version.
    m_spKfm = new Kfm;
    EXPECT_EQ(Read(";AnImmerse Version 2.1\nDEFAULTPATHS#2\nMODEL#walker.nif#Root\n"), 0u);
    EXPECT_STREQ(m_spKfm->GetModelPath(), "walker.nif");

    // 1.5: no intermediate sequences and exactly one pair on the line.
    m_spKfm = new Kfm;
    // Sequences 2 and 3 are never declared, yet the read succeeds: a transition's destination need
    // not exist as a sequence. NULL in the second transition is the written form of an absent
    // text.
    const char* const pcOldBody = "MODEL#walker.nif#Root\n"
                             "ANIMATION#EVENTCODE 1#walk#walk.kf#INDEX 0\n"
                             "\tTRANSITION#EVENTCODE 2#TYPE BLEND#DURATION 0.25#end#start\n"
                             "\tTRANSITION#EVENTCODE 3#TYPE BLEND#DURATION 0.5#NULL#NULL\n";
    std::string kOld = ";AnImmerse Version 1.5\n";
    kOld += pcOldBody;
    EXPECT_EQ(Read(kOld), 0u);
    Kfm::KfmTransition* pkTransition = m_spKfm->GetTransition(1, 2);
    ASSERT_TRUE(pkTransition);
    ASSERT_EQ(pkTransition->m_kTextKeyPairs.GetSize(), 1u);
    EXPECT_STREQ(pkTransition->m_kTextKeyPairs.GetAt(0)->m_pcSourceKey, "end");
    EXPECT_STREQ(pkTransition->m_kTextKeyPairs.GetAt(0)->m_pcDestKey, "start");
    // A pair of two absent texts is not added.
    ASSERT_TRUE(m_spKfm->GetTransition(1, 3));
    EXPECT_EQ(m_spKfm->GetTransition(1, 3)->m_kTextKeyPairs.GetSize(), 0u);
    // The same line in a newer file lacks its keywords.
    m_spKfm = new Kfm;
    std::string kNewer = ";AnImmerse Version 2.1\n";
    kNewer += pcOldBody;
    EXPECT_EQ(Read(kNewer), 14u);
}

TEST_F(KfmDescription, SyntaxErrorsKeepWhatWasReadBefore)
{
    // Every body starts with a good line for sequence 4 and then breaks in its own way: an unknown
    // keyword, missing fields, an unknown type, a count larger than the list that follows, or a
    // wrong field keyword. The good line gives the loop something to find after the failure.
    const char* apcBad[] = {
        "ANIMATION#EVENTCODE 4#jump#jump.kf#INDEX 0\nWHATEVER#1\n",
        "ANIMATION#EVENTCODE 4#jump#jump.kf#INDEX 0\nANIMATION#EVENTCODE 5#fall\n",
        "ANIMATION#EVENTCODE 4#jump#jump.kf#INDEX 0\n\tTRANSITION#EVENTCODE 1#TYPE SLIDE#DURATION 1\n",
        "ANIMATION#EVENTCODE 4#jump#jump.kf#INDEX 0\n\tTRANSITION#EVENTCODE 1#TYPE BLEND#DURATION 1"
        "#INTERMEDIATEANIMS 2#1\n",
        "ANIMATION#EVENTCODE 4#jump#jump.kf#INDEX 0\nLAYERGROUP#GROUPID 1#g#LAYERS 2#1#0#2\n",
        "ANIMATION#EVENTCODE 4#jump#jump.kf#INDEX 0\nANIMATION#EVENT 5#fall#fall.kf#INDEX 0\n",
    };
    for (const char* pcBody : apcBad)
    {
        SCOPED_TRACE(pcBody);
        m_spKfm = new Kfm;
        EXPECT_EQ(Read(std::string(";Veldrane KFM File Version 1.1\n") + pcBody), 14u);
        // The reader does not roll back on error, so a caller that gets 14 holds a partly filled
        // description and must decide whether to drop it.
        ASSERT_TRUE(m_spKfm->GetSequence(4));
        EXPECT_STREQ(m_spKfm->GetSequence(4)->m_pcName, "jump");
    }
    // Reading stops at the end line; a missing end line is no error.
    m_spKfm = new Kfm;
    // WHATEVER would give 14 if it were reached, as the first bad body above shows, so the 0
    // proves that nothing after the end line is parsed.
    EXPECT_EQ(Read(";Veldrane KFM File Version 1.1\nEND_KFM_FILE\nWHATEVER\n"), 0u);
    EXPECT_EQ(Read(KfmTextFile(WalkerSpec(), "1.1", false, true, false)), 0u);
    EXPECT_EQ(Describe(*m_spKfm), WALKER);
}

TEST_F(KfmDescription, DefaultTypesResolveToTheDescriptionsDefaults)
{
    KfmSpec k = WalkerSpec();
    k.m_eSyncType = Kfm::BLEND;
    k.m_fSyncDuration = 0.75f;
    k.m_eNonSyncType = Kfm::MORPH;
    k.m_fNonSyncDuration = 0.375f;
    // Walk to run has its own duration of 0.25 in the spec and walk to idle 0.125. With default
    // types both give way to the description's values, 0.75 and 0.375.
    k.m_kSequences[1].m_kTransitions[0].m_eType = Kfm::DEFAULT_SYNC;
    k.m_kSequences[1].m_kTransitions[1].m_eType = Kfm::DEFAULT_NONSYNC;
    ASSERT_EQ(Read(KfmBinaryFile(k, V1_2_2)), 0u);
    Kfm::KfmTransition* pkSync = m_spKfm->GetTransition(1, 2);
    ASSERT_TRUE(pkSync);
    // GetType keeps the stored default type while GetResolvedType looks through it. Code that must
    // tell an explicit BLEND from a default one has to use GetType.
    EXPECT_EQ(pkSync->GetType(), (uint32_t)Kfm::DEFAULT_SYNC);
    EXPECT_EQ(pkSync->GetResolvedType(), (uint32_t)Kfm::BLEND);
    EXPECT_EQ(pkSync->GetResolvedDuration(), 0.75f);
    // The spec still lists the "end" to "start" pair, but a transition of a default type comes out
    // of the file without pairs.
    EXPECT_EQ(pkSync->m_kTextKeyPairs.GetSize(), 0u);
    EXPECT_EQ(m_spKfm->GetTransition(1, 0)->GetResolvedType(), (uint32_t)Kfm::MORPH);
    EXPECT_EQ(m_spKfm->GetTransition(1, 0)->GetResolvedDuration(), 0.375f);
    // A pair may be added to a default transition that resolves to BLEND.
    EXPECT_EQ(m_spKfm->AddTextKeyPair(1, 2, "end", nullptr), 0u);
    // The type check uses the resolved type: the non-sync default is MORPH here, which takes no
    // pairs.
    EXPECT_EQ(m_spKfm->AddTextKeyPair(1, 0, "end", nullptr), (uint32_t)Kfm::KFM_WRONG_TYPE);

    // Before 1.2.2 the file has no defaults: MORPH and CROSSFADE for 0.1 s.
    m_spKfm = new Kfm;
    // The spec still asks for BLEND and MORPH, but 1.2.0 cannot carry them, so the built-in
    // defaults must show through.
    ASSERT_EQ(Read(KfmBinaryFile(k, V1_2_0)), 0u);
    EXPECT_EQ(m_spKfm->GetTransition(1, 2)->GetResolvedType(), (uint32_t)Kfm::MORPH);
    EXPECT_EQ(m_spKfm->GetTransition(1, 0)->GetResolvedType(), (uint32_t)Kfm::CROSSFADE);
    EXPECT_EQ(m_spKfm->GetTransition(1, 0)->GetResolvedDuration(), 0.1f);
}

TEST_F(KfmDescription, BinaryFilesBefore1_2_4DropTheFirstChainStep)
{
    KfmSpec k = WalkerSpec();
    k.m_kSequences[0].m_kTransitions[1].m_eType = Kfm::CHAIN;
    // The first step names sequence 9, which does not exist, and the read still returns 0, so
    // steps are not checked against the sequences. Its id also makes the drop visible: older files
    // leave only step 1, while 1.2.4 keeps 9 and then 1.
    k.m_kSequences[0].m_kTransitions[1].m_kSteps = {{9, 0.5f}, {1, 0.25f}};
    k.m_kModelFolder = "models\\";
    k.m_kAnimationFolder = "anims\\";
    for (uint32_t v : {V1_2_0, V1_2_3, V1_2_4})
    {
        SCOPED_TRACE(v);
        m_spKfm = new Kfm;
        ASSERT_EQ(Read(KfmBinaryFile(k, v)), 0u);
        Kfm::KfmTransition* pkChain = m_spKfm->GetTransition(0, 2);
        ASSERT_TRUE(pkChain);
        ASSERT_EQ(pkChain->m_kChainSteps.GetSize(), v < V1_2_4 ? 1u : 2u);
        EXPECT_EQ(pkChain->m_kChainSteps.GetAt(0)->m_uiSequenceID, v < V1_2_4 ? 1u : 9u);
        // Default folders exist before 1.2.3 only.
        EXPECT_STREQ(m_spKfm->GetModelPath(), v < V1_2_3 ? "models\\walker.nif" : "walker.nif");
        EXPECT_STREQ(m_spKfm->GetSequence(2)->m_pcFilePath, v < V1_2_3 ? "anims\\run.kf" : "run.kf");
    }
}

TEST_F(KfmDescription, TextChainStepsLeftByABlendFromTheirEndKeyTakeNoTime)
{
    // idle (0) to run (2) through walk (1): walk to run blends from walk's
    // "end" key, so walk's step needs no time of its own. Through 3, whose
    // onward blend has no pair, the step plays until its end key.
    KfmSpec k = WalkerSpec();
    k.m_kSequences.push_back(KfmSequenceSpec{3, "limp", "limp.kf", 0, {KfmTransitionSpec{2, Kfm::BLEND, 0.5f, {}, {}}}});
    k.m_kSequences[0].m_kTransitions.push_back(KfmTransitionSpec{3, Kfm::BLEND, 0.5f, {}, {{3, -1.0f}}});
    k.m_kSequences[3].m_kTransitions.push_back(KfmTransitionSpec{1, Kfm::BLEND, 0.5f, {}, {{3, -1.0f}}});
    k.m_kSequences[1].m_kTransitions.push_back(KfmTransitionSpec{3, Kfm::BLEND, 0.5f, {}, {}});
    ASSERT_EQ(Read(KfmTextFile(k, "1.1")), 0u);
    // The text form has no step durations, so both this 0 and the -1 below are worked out by the
    // reader from the transitions. That needs the whole file, since walk's transition to run
    // stands after the chain that passes through walk.
    EXPECT_EQ(m_spKfm->GetTransition(0, 2)->m_kChainSteps.GetAt(0)->m_fDuration, 0.0f);
    EXPECT_EQ(m_spKfm->GetTransition(3, 1)->m_kChainSteps.GetAt(0)->m_fDuration, -1.0f);

    k.m_kSequences[0].m_kTransitions[1].m_eType = Kfm::CHAIN;
    k.m_kSequences[0].m_kTransitions[1].m_kSteps = {{1, -1.0f}};
    k.m_kSequences[3].m_kTransitions[1].m_eType = Kfm::CHAIN;
    m_spKfm = new Kfm;
    ASSERT_EQ(Read(KfmBinaryFile(k, V1_2_4)), 0u);
    // Walk still blends to run from its "end" key, but the binary reader keeps the stored -1: the
    // rule for text files is not applied here.
    EXPECT_EQ(m_spKfm->GetTransition(0, 2)->m_kChainSteps.GetAt(0)->m_fDuration, -1.0f);
}

TEST_F(KfmDescription, AddOperationsReportTheirCodes)
{
    Kfm& d = *m_spKfm;
    EXPECT_EQ(d.AddTransition(1, 2, Kfm::BLEND, 1.0f), (uint32_t)Kfm::KFM_NO_SEQUENCE);
    EXPECT_EQ(d.AddSequence(1, "walk", "walk.kf", 0), 0u);
    EXPECT_EQ(d.AddSequence(2, "run", "run.kf", 0), 0u);
    EXPECT_EQ(d.AddTextKeyPair(5, 2, "a", "b"), (uint32_t)Kfm::KFM_NO_SEQUENCE);
    EXPECT_EQ(d.AddTextKeyPair(1, 2, "a", "b"), (uint32_t)Kfm::KFM_NO_TRANSITION);
    EXPECT_EQ(d.AddTransition(1, 2, Kfm::CROSSFADE, 1.0f), 0u);
    EXPECT_EQ(d.AddTextKeyPair(1, 2, "a", "b"), (uint32_t)Kfm::KFM_WRONG_TYPE);
    // Adding a transition that exists is no error. The new type takes over from CROSSFADE, which
    // is why the pair calls that follow are judged as for a BLEND.
    EXPECT_EQ(d.AddTransition(1, 2, Kfm::BLEND, 0.5f), 0u);
    EXPECT_EQ(d.AddTextKeyPair(1, 2, nullptr, nullptr), (uint32_t)Kfm::KFM_NO_TEXT);
    EXPECT_EQ(d.AddTextKeyPair(1, 2, nullptr, "start"), 0u);
    EXPECT_EQ(d.AddChainStep(1, 2, 1, -1.0f), (uint32_t)Kfm::KFM_WRONG_TYPE);
    // MakeChain changes the type and keeps the duration of 0.5, but drops the pair added above,
    // since a chain has steps and not pairs.
    d.MakeChain(d.GetTransition(1, 2));
    EXPECT_EQ(d.GetTransition(1, 2)->GetType(), (uint32_t)Kfm::CHAIN);
    EXPECT_EQ(d.GetTransition(1, 2)->m_fDuration, 0.5f);
    EXPECT_EQ(d.GetTransition(1, 2)->m_kTextKeyPairs.GetSize(), 0u);
    // The step is walk itself, on the way from 1 to 2. It is accepted because the last leg of a
    // chain, here 1 to 2 again, is not expanded when the length is checked.
    EXPECT_EQ(d.AddChainStep(1, 2, 1, -1.0f), 0u);
    EXPECT_EQ(d.AddLayer(3, 1, 0, 1.0f, 0.0f, 0.0f), (uint32_t)Kfm::KFM_NO_GROUP);
    EXPECT_EQ(d.AddLayerGroup(3, "g"), 0u);
    EXPECT_EQ(d.AddLayer(3, 1, 0, 1.0f, 0.0f, 0.0f), 0u);
    // It starts as true so that the false found after the second call must have been written by
    // HasTransition. The return value only says whether the source sequence exists; the answer
    // itself is in the flag.
    bool bExists = true;
    EXPECT_EQ(d.HasTransition(7, 1, bExists), (uint32_t)Kfm::KFM_NO_SEQUENCE);
    EXPECT_EQ(d.HasTransition(2, 1, bExists), 0u);
    EXPECT_FALSE(bExists);
    EXPECT_EQ(d.HasTransition(1, 2, bExists), 0u);
    EXPECT_TRUE(bExists);
    // A sequence added again replaces the old entry with its transitions.
    EXPECT_EQ(d.AddSequence(1, "walk2", "walk2.kf", 1), 0u);
    EXPECT_EQ(d.GetTransition(1, 2), nullptr);
}

TEST_F(KfmDescription, ChainsExpandedBeyondAThousandEntriesTakeTheStepBack)
{
    Kfm& d = *m_spKfm;
    for (uint32_t i = 0; i < 4; i++)
        d.AddSequence(i, nullptr, nullptr, 0);
    // 0 to 1 through 600 plain steps: 602 entries with its two ends.
    d.AddTransition(0, 1, Kfm::CHAIN, 0.1f);
    // Sequence 2 has no transitions and none leads from 0 to 2, so no leg between these steps
    // expands and each step counts as one entry.
    for (uint32_t i = 0; i < 600; i++)
        ASSERT_EQ(d.AddChainStep(0, 1, 2, -1.0f), 0u);
    // 3 to 1 through 0, where 3 to 0 is a chain of 600 steps: 603 entries.
    d.AddTransition(3, 1, Kfm::CHAIN, 0.1f);
    d.AddTransition(3, 0, Kfm::CHAIN, 0.1f);
    for (uint32_t i = 0; i < 600; i++)
        ASSERT_EQ(d.AddChainStep(3, 0, 2, -1.0f), 0u);
    // The count is 3, the 600 steps, 0 and 1, which makes 603. The leg from 0 to 1 is a chain of
    // 600 too, but as the last leg it is not expanded, or the step would already be refused.
    EXPECT_EQ(d.AddChainStep(3, 1, 0, -1.0f), 0u);
    // A step 1 after 0 expands into 0's chain to 1: 1,204 entries.
    EXPECT_EQ(d.AddChainStep(3, 1, 1, -1.0f), (uint32_t)Kfm::KFM_CHAIN_TOO_LONG);
    EXPECT_EQ(d.GetTransition(3, 1)->m_kChainSteps.GetSize(), 1u);
    EXPECT_EQ(d.AddChainStep(3, 1, 2, -1.0f), 0u);
    EXPECT_EQ(d.GetTransition(3, 1)->m_kChainSteps.GetSize(), 2u);
    // A chain whose step is reached by the chain itself expands without end.
    d.AddTransition(1, 2, Kfm::CHAIN, 0.1f);
    // With step 2 the first leg is 1 to 2, the very chain being built, so expanding it meets
    // itself again. The length limit is what ends this, and the chain is left empty.
    EXPECT_EQ(d.AddChainStep(1, 2, 2, -1.0f), (uint32_t)Kfm::KFM_CHAIN_TOO_LONG);
    EXPECT_EQ(d.GetTransition(1, 2)->m_kChainSteps.GetSize(), 0u);
}

TEST_F(KfmDescription, PathsJoinToTheBaseFolder)
{
    Kfm& d = *m_spKfm;
    d.SetModelPath("c:\\models\\walker.nif");
    // A drive letter or a leading double backslash makes a path absolute. It is returned as it
    // stands, even though no base folder has been set yet.
    EXPECT_STREQ(d.GetFullModelPath(), "c:\\models\\walker.nif");
    d.SetModelPath("\\\\server\\walker.nif");
    EXPECT_STREQ(d.GetFullModelPath(), "\\\\server\\walker.nif");
    d.SetModelPath("walker.nif");
    EXPECT_EQ(d.GetFullModelPath(), nullptr);
    d.SetBasePath("data\\chars\\");
    // The full path follows the latest model path and base path; the null result from before the
    // base was set does not stick.
    EXPECT_STREQ(d.GetFullModelPath(), "data\\chars\\walker.nif");
    d.SetModelPath("..\\walker.nif");
    EXPECT_STREQ(d.GetFullModelPath(), "data\\walker.nif");
    d.SetModelPath("..\\..\\..\\walker.nif");
    // Each leading ".." takes one folder off the base. The base has two, "data" and "chars", so
    // the third has nothing left to remove and is dropped.
    EXPECT_STREQ(d.GetFullModelPath(), "walker.nif");
    // A forward slash is understood in the ".." part, but separators in the rest of the path are
    // kept as written, so the result may mix both kinds.
    EXPECT_STREQ(d.JoinPath("../anims/walk.kf"), "data\\anims/walk.kf");
}

TEST_F(KfmDescription, BinaryCountsAndLengthsBeyondTheBytesLeftAreRefused)
{
    const std::vector<uint8_t> kGood = KfmBinaryFile(WalkerSpec(), V1_2_4);
    const size_t uHeader = std::string(";Veldrane KFM File Version 1.2.4b\n").size();
    // Every cut of the file fails cleanly.
    for (size_t uCut = uHeader; uCut < kGood.size(); uCut++)
    {
        m_spKfm = new Kfm;
        EXPECT_EQ(Read(std::vector<uint8_t>(kGood.begin(), kGood.begin() + (long)uCut)), 13u) << uCut;
    }
    // A count or a length of 0xFFFFFFF0 at each 4-byte field is refused
    // before anything is made for it.
    for (size_t uAt = uHeader; uAt + 4 <= kGood.size(); uAt++)
    {
        std::vector<uint8_t> kBad = kGood;
        for (int i = 0; i < 4; i++)
            kBad[uAt + (size_t)i] = i == 0 ? 0xF0 : 0xFF;
        m_spKfm = new Kfm;
        const uint32_t uiResult = Read(kBad);
        // Success is allowed because the four bytes may fall on data that has no wrong value, such
        // as a duration or the letters of a name.
        EXPECT_TRUE(uiResult == 0 || uiResult == 13) << uAt;
    }
}

TEST_F(KfmDescription, ReadFileReadsADiskFileThroughTheDefaultHook)
{
    const std::string kPath = ::testing::TempDir() + "kfm_description_test.kfm";
    const std::vector<uint8_t> kBytes = KfmBinaryFile(WalkerSpec(), V1_2_4);
    // Binary mode matters: a text stream may translate line-end bytes on some platforms and so
    // shift the binary fields.
    std::FILE* pFile = std::fopen(kPath.c_str(), "wb");
    ASSERT_TRUE(pFile);
    std::fwrite(kBytes.data(), 1, kBytes.size(), pFile);
    std::fclose(pFile);
    EXPECT_EQ(m_spKfm->ReadFile(kPath.c_str()), 0u);
    // The file is removed before the checks, which need only the description in memory. The base
    // path expected below is everything up to and including the last slash.
    std::remove(kPath.c_str());
    EXPECT_EQ(std::string(m_spKfm->GetBasePath()), kPath.substr(0, kPath.rfind('/') + 1));
    EXPECT_EQ(Describe(*m_spKfm).substr(0, 60), std::string(WALKER).substr(0, 60));
}
