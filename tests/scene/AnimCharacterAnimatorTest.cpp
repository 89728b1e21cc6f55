/*
 * Plays scripted requests through a character animator and compares the callbacks and states it
 * produces, frame by frame, with worked-out times. Clips, model and descriptions are served from
 * memory, and descriptions come either from such files or from code. A frame updates the animator
 * and then its model at one time, while a log object turns callbacks into text lines that show
 * both the time of delivery and the time of the event. Tests set the requested id, run frames and
 * read the log, so the spacing of the frames is part of each expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/AnimationCallback.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiKfmDescription.h"
#include "tests/scene/AnimCharacterTestSupport.h"

namespace
{
using Kfm = NiKfmDescription;
using Animator = NiCharacterAnimator;
constexpr int32_t IDLE = 0, WALK = 1, RUN = 2;
// A sixteenth is exact in binary, so times added up from it carry no rounding error and can be
// compared with EXPECT_EQ.
constexpr float FRAME = 1.0f / 16.0f;

// Writes every callback as one line.
class CallbackLog : public AnimationCallback
{
public:
    void OnSequenceActivated(Animator*, int32_t iID, float fNow, float fAt) override { Add("activated", iID, nullptr, fNow, fAt); }
    void OnSequenceDeactivated(Animator*, int32_t iID, float fNow, float fAt) override
    {
        Add("deactivated", iID, nullptr, fNow, fAt);
    }
    void OnTextKey(Animator*, int32_t iID, const char* pcKey, float fNow, float fAt) override
    {
        Add("text", iID, pcKey, fNow, fAt);
    }
    void OnSequenceEnd(Animator*, int32_t iID, float fNow, float fAt) override { Add("end", iID, nullptr, fNow, fAt); }

    std::vector<std::string> m_kLines;

private:
    // A line reads: time of the frame, kind, id, key if there is one, time of the event. "0.3125
    // text 1 Foot01_down 0.25" is a key at 0.25 delivered by the frame at 0.3125. %g prints six
    // significant digits, which hides the rounding of times such as 0.725.
    void Add(const char* pcKind, int32_t iID, const char* pcKey, float fNow, float fAt)
    {
        char ac[160];
        // A null key may not be passed to %s, so such a line is written without that field.
        if (pcKey)
            std::snprintf(ac, sizeof(ac), "%g %s %d %s %g", fNow, pcKind, iID, pcKey, fAt);
        else
            std::snprintf(ac, sizeof(ac), "%g %s %d %g", fNow, pcKind, iID, fAt);
        m_kLines.push_back(ac);
    }
};

// The walker's description: idle blends into walk's start at once, walk
// into run's start from walk's "end" key, run back into walk at once and
// walk into idle at once.
KfmSpec AnimatorSpec()
{
    KfmSpec k;
    k.m_kModel = "walker.nif";
    k.m_kRoot = "Root";
    KfmSequenceSpec kIdle{IDLE, "idle", "clips\\idle.kf", 0, {}};
    // The empty source key lets this blend begin without waiting, while "start" names the place in
    // walk where it takes up.
    kIdle.m_kTransitions = {KfmTransitionSpec{WALK, Kfm::BLEND, 0.25f, {{KfmText(), "start"}}, {}}};
    KfmSequenceSpec kWalk{WALK, "walk", "clips\\walk.kf", 0, {}};
    // With "end" as source key, a request for run is held until walk reaches that key; the way
    // back to idle names no keys and waits for nothing.
    kWalk.m_kTransitions = {KfmTransitionSpec{RUN, Kfm::BLEND, 0.25f, {{"end", "start"}}, {}},
                            KfmTransitionSpec{IDLE, Kfm::BLEND, 0.125f, {}, {}}};
    KfmSequenceSpec kRun{RUN, "run", "clips\\run.kf", 0, {}};
    kRun.m_kTransitions = {KfmTransitionSpec{WALK, Kfm::BLEND, 0.125f, {}, {}}};
    k.m_kSequences = {kIdle, kWalk, kRun};
    return k;
}

class CharacterAnimator : public AnimLibraryTest
{
protected:
    void SetUp() override
    {
        AnimLibraryTest::SetUp();
        ClipSpec kIdle;
        kIdle.m_pcName = "idle";
        kIdle.m_fEnd = 2.0f;
        kIdle.m_fX = 0.0f;
        kIdle.m_kKeys = {{0.0f, "start"}, {2.0f, "end"}};
        // Name, length and position stay at the ClipSpec defaults. The tests rely on them giving a
        // one-second cycle and a bone at x = 1.
        ClipSpec kWalk;
        // Some times are shared on purpose of the tests: "end" and "Foot03_down" both lie at 1,
        // which lets the order of equal events be checked. The two morph keys mark the matching
        // phases that a morph lines up with those of run.
        kWalk.m_kKeys = {{0.0f, "start"},        {0.25f, "Foot01_down"}, {0.25f, "morph:left"},
                         {0.75f, "Foot02_down"}, {0.75f, "morph:right"}, {1.0f, "end"},
                         {1.0f, "Foot03_down"}};
        ClipSpec kRun;
        kRun.m_pcName = "run";
        kRun.m_fEnd = 0.5f;
        kRun.m_fX = 2.0f;
        // Run's cycle is half as long as walk's, and its morph keys sit at half of walk's times,
        // so a phase in walk maps to half that time in run.
        kRun.m_kKeys = {{0.0f, "start"}, {0.125f, "Foot01_down"}, {0.125f, "morph:left"}, {0.375f, "morph:right"},
                        {0.5f, "end"}};
        m_kFiles.Add("chars/clips/idle.kf", ClipFile(kIdle));
        m_kFiles.Add("chars/clips/walk.kf", ClipFile(kWalk));
        m_kFiles.Add("chars/clips/run.kf", ClipFile(kRun));
        m_kFiles.Add("chars/walker.nif", ModelFile());
        // The text and binary descriptions are written from one spec, so both must lead to the
        // same playback.
        m_kFiles.Add("chars/walker.kfm", BytesOf(KfmTextFile(AnimatorSpec(), "1.1")));
        m_kFiles.Add("chars/walkerb.kfm", KfmBinaryFile(AnimatorSpec(), 0x01020400));
    }
    void TearDown() override
    {
        // Released here because the member would otherwise live until the fixture is destroyed,
        // after the base class has already torn down.
        m_spAnimator = nullptr;
        AnimLibraryTest::TearDown();
    }

    // Animator, then the model's controllers, at one frame time.
    void Frame(float fTime, Animator* pkAnimator = nullptr)
    {
        Animator* p = pkAnimator ? pkAnimator : m_spAnimator.Get();
        // The animator starts and stops sequences for this time, and the model then applies them.
        // The other way round, the bones would show the choices of the frame before.
        p->Update(fTime);
        p->GetModel()->Update(fTime);
    }
    // Frames from fFrom up to fTo, every 1/16 s.
    void Run(float fFrom, float fTo, Animator* pkAnimator = nullptr)
    {
        // The end is included: 0 to 0.4375 is eight frames, and the caller goes on at 0.5. This
        // holds because multiples of 1/16 add up exactly.
        for (float t = fFrom; t <= fTo; t += FRAME)
            Frame(t, pkAnimator);
    }
    void Open(const char* pcPath = "chars/walker.kfm")
    {
        m_spAnimator = Animator::Create(pcPath);
        ASSERT_TRUE(m_spAnimator);
        m_spAnimator->SetCallbackObject(&m_kLog);
    }
    // An animator on a description made in code (clips as in the files).
    void OpenWith(NiKfmDescription* pkDescription)
    {
        // No file of this name is needed. Its folder is what counts, as "clips\\idle.kf" is then
        // found at "chars/clips/idle.kf".
        m_spAnimator = Animator::CreateFromDescription(pkDescription, "chars/any.kfm");
        ASSERT_TRUE(m_spAnimator);
        m_spAnimator->SetCallbackObject(&m_kLog);
    }
    static RefPtr<Kfm> ThreeClips()
    {
        // Holds no transitions; each test adds those it is about before handing the description to
        // OpenWith.
        RefPtr<Kfm> spKfm = new Kfm;
        spKfm->SetModelPath("walker.nif");
        spKfm->SetModelRoot("Root");
        spKfm->AddSequence(IDLE, "idle", "clips\\idle.kf", 0);
        spKfm->AddSequence(WALK, "walk", "clips\\walk.kf", 0);
        spKfm->AddSequence(RUN, "run", "clips\\run.kf", 0);
        return spKfm;
    }
    void RegisterAll(Animator* p)
    {
        // The id -1 registers for all sequences. The order of these four calls also decides which
        // of two events at the same time is delivered first.
        p->RegisterCallback(Animator::EVENT_ACTIVATED, -1, nullptr);
        p->RegisterCallback(Animator::EVENT_DEACTIVATED, -1, nullptr);
        p->RegisterCallback(Animator::EVENT_TEXT_KEY, -1, "Foot01_down");
        p->RegisterCallback(Animator::EVENT_END, -1, nullptr);
    }

    MemoryFiles m_kFiles;
    CallbackLog m_kLog;
    // Declared after the log so that it is destroyed before it; the animator holds a plain pointer
    // to m_kLog.
    RefPtr<Animator> m_spAnimator;
};

std::vector<std::string> CommittedLog()
{
    // If the file cannot be opened the list is simply empty, which the caller's check for nine
    // lines turns into a failure.
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/anim/walker_callbacks.txt");
    std::vector<std::string> kLines;
    for (std::string kLine; std::getline(kFile, kLine);)
    {
        if (!kLine.empty() && kLine[0] != '#')
            kLines.push_back(kLine);
    }
    return kLines;
}
} // namespace

TEST_F(CharacterAnimator, TheWalkerScriptGivesTheCommittedCallbacksFromEitherForm)
{
    const std::vector<std::string> kExpected = CommittedLog();
    ASSERT_EQ(kExpected.size(), 9u);
    for (const char* pcPath : {"chars/walker.kfm", "chars/walkerb.kfm"})
    {
        SCOPED_TRACE(pcPath);
        // Both passes write into the same log, so the first one's lines must go before the second
        // starts.
        m_kLog.m_kLines.clear();
        Open(pcPath);
        RegisterAll(m_spAnimator);
        for (int n = 0; n <= 40; n++)
        {
            const float t = (float)n * FRAME;
            // The requests fall at 0, 0.5 and 2 seconds. Run is asked for at 0.5 but has to wait
            // for walk's "end" key at 1; a request stays in force until it is replaced.
            if (n == 0)
                m_spAnimator->m_iRequestedID = WALK;
            if (n == 8)
                m_spAnimator->m_iRequestedID = RUN;
            if (n == 32)
                m_spAnimator->m_iRequestedID = Animator::NO_SEQUENCE;
            Frame(t);
        }
        EXPECT_EQ(m_kLog.m_kLines, kExpected);
        EXPECT_EQ(m_spAnimator->GetPlayingID(), Animator::NO_SEQUENCE);
        EXPECT_EQ(m_spAnimator->GetSequence(RUN)->GetState(), NiControllerSequence::INACTIVE);
        EXPECT_EQ(m_spAnimator->GetPendingEventCount(), 0u);
    }
}

TEST_F(CharacterAnimator, CreateLoadsTheModelAndEverySequenceItCan)
{
    EXPECT_FALSE(Animator::Create("chars/missing.kfm"));
    m_kFiles.Add("chars/nomodel.kfm", BytesOf(";Veldrane KFM File Version 1.1\nMODEL#gone.nif#Root\n"));
    EXPECT_FALSE(Animator::Create("chars/nomodel.kfm"));
    // The third way to fail: the model loads, but it has no object with the root name that the
    // description gives.
    m_kFiles.Add("chars/noroot.kfm", BytesOf(";Veldrane KFM File Version 1.1\nMODEL#walker.nif#Hips\n"));
    EXPECT_FALSE(Animator::Create("chars/noroot.kfm"));

    KfmSpec k = AnimatorSpec();
    // A clip that cannot be found does not stop the creation; its id just has no sequence.
    k.m_kSequences[0].m_kFile = "clips\\gone.kf";
    m_kFiles.Add("chars/partial.kfm", BytesOf(KfmTextFile(k, "1.1")));
    Open("chars/partial.kfm");
    EXPECT_STREQ(m_spAnimator->GetModel()->GetName(), "Scene Root");
    NiControllerManager* pkManager = m_spAnimator->GetControllerManager();
    ASSERT_TRUE(pkManager);
    // The manager sits on the object named as the root in the description, which lies below the
    // top object of the model file.
    EXPECT_STREQ(pkManager->GetTargetObject()->GetName(), "Root");
    EXPECT_EQ(Animator::FindControllerManager(m_spAnimator->GetModel()), pkManager);
    EXPECT_EQ(m_spAnimator->GetSequence(IDLE), nullptr);
    ASSERT_TRUE(m_spAnimator->GetSequence(WALK));
    EXPECT_STREQ(m_spAnimator->GetSequence(RUN)->GetName(), "run");
    EXPECT_EQ(m_spAnimator->GetSequence(WALK)->GetOwner(), pkManager);
    // One reference means that the animator alone keeps the description alive; nothing used during
    // loading still holds on to it.
    EXPECT_EQ(m_spAnimator->GetDescription()->GetRefCount(), 1u);
    // An id whose sequence did not load starts nothing.
    m_spAnimator->m_iRequestedID = IDLE;
    Frame(0.0f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), Animator::NO_SEQUENCE);
    m_spAnimator->m_iRequestedID = WALK;
    Frame(FRAME);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    // ... and, from a playing sequence, is ignored.
    m_spAnimator->m_iRequestedID = IDLE;
    Frame(2 * FRAME);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    EXPECT_EQ(m_spAnimator->GetTransitionKind(), (uint32_t)Animator::TRANSITION_NONE);
}

TEST_F(CharacterAnimator, ARequestWhileIdleStartsAtOnceAndABlendWithoutSourceKeyStartsInTheSameUpdate)
{
    Open();
    RegisterAll(m_spAnimator);
    // With nothing playing there is nothing to blend from, so idle has its full weight in this
    // very frame and its activation is delivered at once.
    m_spAnimator->m_iRequestedID = IDLE;
    Frame(0.0f);
    NiControllerSequence* pkIdle = m_spAnimator->GetSequence(IDLE);
    EXPECT_EQ(pkIdle->GetState(), NiControllerSequence::ANIMATING);
    EXPECT_EQ(pkIdle->GetSequenceWeight(), 1.0f);
    EXPECT_EQ(m_kLog.m_kLines, std::vector<std::string>{"0 activated 0 0"});

    m_spAnimator->m_iRequestedID = WALK;
    Frame(0.5f);
    EXPECT_EQ(m_spAnimator->GetTransitionKind(), (uint32_t)Animator::TRANSITION_BLEND);
    EXPECT_FALSE(m_spAnimator->IsWaitingForKey());
    // The blend runs from the frame of the request for its 0.25 s: 0.5 to 0.75.
    EXPECT_EQ(m_spAnimator->GetTransitionBegin(), 0.5f);
    EXPECT_EQ(m_spAnimator->GetTransitionEnd(), 0.75f);
    EXPECT_EQ(m_spAnimator->GetSequence(WALK)->GetState(), NiControllerSequence::EASINGIN);
    EXPECT_EQ(pkIdle->GetState(), NiControllerSequence::EASINGOUT);
    // A frame exactly at the end still counts as part of the blend. Walk takes over in the first
    // frame beyond it, 0.8125.
    Frame(0.75f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), IDLE);
    Frame(0.8125f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    EXPECT_EQ(m_spAnimator->GetTransitionKind(), (uint32_t)Animator::TRANSITION_NONE);
    EXPECT_EQ(pkIdle->GetState(), NiControllerSequence::INACTIVE);
    // The model's bone follows walk.
    NiAVObject* pkBone = m_spAnimator->GetModel()->GetObjectByName("Bip01");
    ASSERT_TRUE(pkBone);
    // Idle holds the bone at x = 0, so exactly 1 shows that nothing of it is left in the pose.
    EXPECT_EQ(pkBone->GetTranslate().x, 1.0f);
    // Delivered by the first frame after each event: no frame ran between
    // 0.5 and 0.75.
    const std::vector<std::string> kExpected = {"0 activated 0 0", "0.75 deactivated 0 0.5",
                                                "0.8125 activated 1 0.75"};
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
}

TEST_F(CharacterAnimator, ABlendWhoseSourceKeyLiesAheadWaitsForIt)
{
    RefPtr<Kfm> spKfm = ThreeClips();
    spKfm->AddTransition(WALK, RUN, Kfm::BLEND, 0.25f);
    spKfm->AddTextKeyPair(WALK, RUN, "Foot02_down", "start");
    OpenWith(spKfm);
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.3125f);
    // Walk's Foot02_down (0.75) lies 0.4 s ahead of 0.35.
    m_spAnimator->m_iRequestedID = RUN;
    // 0.35 lies off the frame grid and is not exact in binary, which is why the next times are
    // compared with a tolerance.
    Frame(0.35f);
    EXPECT_TRUE(m_spAnimator->IsWaitingForKey());
    EXPECT_NEAR(m_spAnimator->GetTransitionBegin(), 0.75f, 1e-6f);
    EXPECT_NEAR(m_spAnimator->GetTransitionEnd(), 1.0f, 1e-6f);
    NiControllerSequence* pkRun = m_spAnimator->GetSequence(RUN);
    NiControllerSequence* pkWalk = m_spAnimator->GetSequence(WALK);
    // While the transition waits, neither sequence may change: walk goes on at full strength and
    // run has not begun.
    for (float t : {0.4375f, 0.5625f, 0.6875f})
    {
        Frame(t);
        EXPECT_EQ(pkRun->GetState(), NiControllerSequence::INACTIVE) << t;
        EXPECT_EQ(pkWalk->GetState(), NiControllerSequence::ANIMATING) << t;
    }
    // No frame falls on 0.75, so the blend starts at the first frame past the key. Its times are
    // set anew from there: 0.8125 + 0.25 = 1.0625, in place of the predicted 0.75 and 1.
    Frame(0.8125f);
    EXPECT_FALSE(m_spAnimator->IsWaitingForKey());
    EXPECT_EQ(pkRun->GetState(), NiControllerSequence::EASINGIN);
    EXPECT_EQ(m_spAnimator->GetTransitionBegin(), 0.8125f);
    EXPECT_EQ(m_spAnimator->GetTransitionEnd(), 1.0625f);
    Run(0.875f, 1.0625f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    Frame(1.125f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), RUN);
}

TEST_F(CharacterAnimator, AChainPlaysItsStepUntilJustBeforeItsEndKey)
{
    RefPtr<Kfm> spKfm = ThreeClips();
    // The chain itself names only the way through walk. Each leg is played with the plain
    // transition between its two sequences, so idle to walk and walk to run must be defined as
    // well.
    spKfm->AddTransition(IDLE, RUN, Kfm::CHAIN, 0.5f);
    spKfm->AddChainStep(IDLE, RUN, WALK, Kfm::CHAIN_UNTIL_END);
    spKfm->AddTransition(IDLE, WALK, Kfm::BLEND, 0.25f);
    spKfm->AddTransition(WALK, RUN, Kfm::BLEND, 0.125f);
    OpenWith(spKfm);
    RegisterAll(m_spAnimator);
    m_spAnimator->m_iRequestedID = IDLE;
    Run(0.0f, 0.4375f);
    m_spAnimator->m_iRequestedID = RUN;
    Frame(0.5f);
    EXPECT_TRUE(m_spAnimator->IsInChain());
    // Inside a chain the destination is the next step, not the sequence that was asked for.
    EXPECT_EQ(m_spAnimator->GetDestinationID(), WALK);
    Run(0.5625f, 0.8125f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    Frame(0.875f);
    // Walk restarted from its start at 0.75: its "end" key comes at 1.75.
    EXPECT_NEAR(m_spAnimator->GetChainStepEndTime(), 1.75f - Animator::CHAIN_STEP_LEAD, 1e-5f);
    // The last of these frames, 1.6875, still comes before the step's end, so the lead must stay
    // below one frame of 1/16 s for this to hold.
    Run(0.9375f, 1.6875f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    EXPECT_EQ(m_spAnimator->GetTransitionKind(), (uint32_t)Animator::TRANSITION_NONE);
    Frame(1.75f);
    EXPECT_EQ(m_spAnimator->GetDestinationID(), RUN);
    // The second leg blends for 0.125 s, so run's activation lies at 1.875 and is delivered at
    // 1.9375.
    EXPECT_EQ(m_spAnimator->GetTransitionBegin(), 1.75f);
    Run(1.8125f, 2.0f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), RUN);
    EXPECT_FALSE(m_spAnimator->IsInChain());
    // Walk's first Foot01_down came at 1.0; it left before its end key.
    const std::vector<std::string> kExpected = {
        "0 activated 0 0",       "0.5625 deactivated 0 0.5", "0.8125 activated 1 0.75",
        "1.0625 text 1 Foot01_down 1", "1.8125 deactivated 1 1.75", "1.9375 activated 2 1.875"};
    // The end event is registered too, so its absence from the list is part of the check.
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
}

TEST_F(CharacterAnimator, EqualTimesComeInRegistrationOrderAndNeverEarly)
{
    Open();
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, WALK, "Foot03_down");
    m_spAnimator->RegisterCallback(Animator::EVENT_END, WALK, nullptr);
    m_spAnimator->m_iRequestedID = WALK;
    // The last frame falls exactly on the time of both keys. A key event is delivered by a later
    // frame than the one it coincides with, so the log is still empty.
    Run(0.0f, 1.0f);
    EXPECT_TRUE(m_kLog.m_kLines.empty());
    Frame(1.0625f);
    std::vector<std::string> kExpected = {"1.0625 text 1 Foot03_down 1", "1.0625 end 1 1"};
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
    // A registration made again keeps its slot; registered anew in the
    // other order, the order turns.
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, WALK, "Foot03_down");
    m_kLog.m_kLines.clear();
    // Walk repeats every second, so the same pair is due again at 2.
    Run(1.125f, 2.0625f);
    EXPECT_EQ(m_kLog.m_kLines, (std::vector<std::string>{"2.0625 text 1 Foot03_down 2", "2.0625 end 1 2"}));
    // Both have to be removed first; registering again without that would keep the old slots and
    // the old order.
    m_spAnimator->UnregisterCallback(Animator::EVENT_TEXT_KEY, WALK, "Foot03_down");
    m_spAnimator->UnregisterCallback(Animator::EVENT_END, WALK, nullptr);
    m_spAnimator->RegisterCallback(Animator::EVENT_END, WALK, nullptr);
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, WALK, "Foot03_down");
    m_kLog.m_kLines.clear();
    Run(2.125f, 3.0625f);
    kExpected = {"3.0625 end 1 3", "3.0625 text 1 Foot03_down 3"};
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
}

TEST_F(CharacterAnimator, RegisteringRebuildsTheQueueAtTheNextUpdate)
{
    Open();
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.125f);
    // Nothing is registered yet, so nothing is predicted even though walk is playing.
    EXPECT_EQ(m_spAnimator->GetPendingEventCount(), 0u);
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, -1, "Foot01_down");
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, -1, "Foot01_down");     // replaces
    Frame(0.1875f);
    EXPECT_EQ(m_spAnimator->GetPendingEventCount(), 1u);
    // The one entry in the queue is walk's key at 0.25, found from a clip that was already running
    // when the callback was registered.
    EXPECT_EQ(m_spAnimator->GetLastEventTime(), 0.25f);
    // One registration with the text, one without: unregistering without
    // text takes the first.
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, -1, nullptr);
    m_spAnimator->UnregisterCallback(Animator::EVENT_TEXT_KEY, -1, nullptr);
    // The event queued for 0.25 is gone as well, since the change of registrations discards the
    // earlier prediction.
    Frame(0.25f);
    EXPECT_EQ(m_spAnimator->GetPendingEventCount(), 0u);    // the remaining one has no text
    // An unregistered event is not delivered, even when it was queued.
    m_spAnimator->RegisterCallback(Animator::EVENT_END, WALK, nullptr);
    Frame(0.3125f);
    ASSERT_EQ(m_spAnimator->GetPendingEventCount(), 1u);
    m_spAnimator->UnregisterCallback(Animator::EVENT_END, WALK, nullptr);
    // Passes walk's end at 1, where the queued event would have been delivered.
    Run(0.375f, 1.5f);
    EXPECT_TRUE(m_kLog.m_kLines.empty());
}

TEST_F(CharacterAnimator, AnEndKeyAfterAPendingTransitionStartsIsNotPredicted)
{
    Open();
    m_spAnimator->RegisterCallback(Animator::EVENT_END, WALK, nullptr);
    m_spAnimator->RegisterCallback(Animator::EVENT_DEACTIVATED, WALK, nullptr);
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.4375f);
    // The blend lasts from 0.5 to 0.625, so walk is gone before it could reach its end at 1. Only
    // its deactivation may be reported.
    m_spAnimator->m_iRequestedID = IDLE;      // blends at once, before walk's end key
    Run(0.5f, 1.5f);
    EXPECT_EQ(m_kLog.m_kLines, std::vector<std::string>{"0.5625 deactivated 1 0.5"});
}

TEST_F(CharacterAnimator, ResetReturnsToIdleAndKeepsTheRegistrations)
{
    Open();
    RegisterAll(m_spAnimator);
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.5f);
    m_spAnimator->m_iRequestedID = RUN;
    // Run is still waiting for walk's "end" key here, so Reset has a pending transition to clear
    // along with the playing sequence.
    Frame(0.5625f);
    m_spAnimator->Reset();
    EXPECT_EQ(m_spAnimator->GetPlayingID(), Animator::NO_SEQUENCE);
    EXPECT_EQ(m_spAnimator->GetDestinationID(), Animator::NO_SEQUENCE);
    // The request must go too, or the next update would start run again.
    EXPECT_EQ(m_spAnimator->m_iRequestedID, Animator::NO_SEQUENCE);
    EXPECT_EQ(m_spAnimator->GetSequence(WALK)->GetState(), NiControllerSequence::INACTIVE);
    EXPECT_EQ(m_spAnimator->GetPendingEventCount(), 0u);
    m_kLog.m_kLines.clear();
    // -FLT_MAX stands for no time. An update with it must not spoil the start that follows at 3.
    m_spAnimator->Update(-FLT_MAX);
    m_spAnimator->m_iRequestedID = RUN;
    Frame(3.0f);
    // The line shows both halves of the rule: the registration is still there, and run starts
    // directly instead of blending from walk.
    EXPECT_EQ(m_kLog.m_kLines, std::vector<std::string>{"3 activated 2 3"});
}

TEST_F(CharacterAnimator, ACloneAnimatesItsOwnModelWithTheSharedRegistrations)
{
    Open();
    RegisterAll(m_spAnimator);
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.5f);
    RefPtr<Animator> spClone = m_spAnimator->Clone();
    ASSERT_TRUE(spClone);
    // The description is shared, while model, manager and sequences must be the clone's own, or
    // the two would move each other's bones.
    EXPECT_EQ(spClone->GetDescription(), m_spAnimator->GetDescription());
    EXPECT_NE(spClone->GetModel(), m_spAnimator->GetModel());
    EXPECT_STREQ(spClone->GetModel()->GetName(), "Scene Root");
    ASSERT_TRUE(spClone->GetControllerManager());
    EXPECT_NE(spClone->GetControllerManager(), m_spAnimator->GetControllerManager());
    for (int32_t iID : {IDLE, WALK, RUN})
    {
        ASSERT_TRUE(spClone->GetSequence(iID));
        EXPECT_EQ(spClone->GetSequence(iID)->GetOwner(), spClone->GetControllerManager());
        EXPECT_STREQ(spClone->GetSequence(iID)->GetName(), m_spAnimator->GetSequence(iID)->GetName());
    }
    // The clone starts with nothing playing, although its source is in the middle of walk.
    EXPECT_EQ(spClone->GetPlayingID(), Animator::NO_SEQUENCE);
    EXPECT_EQ(spClone->GetCallbackObject(), &m_kLog);

    // Source and clone report to the same log, so the source's lines are cleared before the clone
    // runs.
    m_kLog.m_kLines.clear();
    spClone->m_iRequestedID = RUN;
    // The clone keeps its own time: run starts at 10, its key at 0.125 is due at 10.125 and
    // arrives with the frame at 10.1875.
    Run(10.0f, 10.25f, spClone);
    const std::vector<std::string> kExpected = {"10 activated 2 10", "10.1875 text 2 Foot01_down 10.125"};
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
    NiAVObject* pkBone = spClone->GetModel()->GetObjectByName("Bip01");
    ASSERT_TRUE(pkBone);
    EXPECT_EQ(pkBone->GetTranslate().x, 2.0f);
    // Only the clone's frames were run, so the source's bone stays where walk put it.
    EXPECT_EQ(m_spAnimator->GetModel()->GetObjectByName("Bip01")->GetTranslate().x, 1.0f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
}

TEST_F(CharacterAnimator, ACrossFadePredictsTheDestinationFromItsNewStart)
{
    RefPtr<Kfm> spKfm = ThreeClips();
    spKfm->AddTransition(WALK, RUN, Kfm::CROSSFADE, 0.25f);
    OpenWith(spKfm);
    RegisterAll(m_spAnimator);
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.4375f);
    m_spAnimator->m_iRequestedID = RUN;
    Frame(0.5f);
    EXPECT_EQ(m_spAnimator->GetTransitionKind(), (uint32_t)Animator::TRANSITION_CROSSFADE);
    // Walk eases out from the frame of the request, as a cross-fade does not wait for a key.
    EXPECT_EQ(m_spAnimator->GetSequence(WALK)->GetState(), NiControllerSequence::EASINGOUT);
    Run(0.5625f, 1.25f);
    // Run starts over at 0.5: its Foot01_down (0.125) at 0.625, its end
    // (0.5) at 1 and the next Foot01_down at 1.125.
    const std::vector<std::string> kExpected = {
        "0 activated 1 0",           "0.3125 text 1 Foot01_down 0.25", "0.5625 deactivated 1 0.5",
        "0.6875 text 2 Foot01_down 0.625", "0.8125 activated 2 0.75",  "1.0625 end 2 1",
        "1.1875 text 2 Foot01_down 1.125"};
    // Run's first key is reported before its activation: its events are predicted from the start
    // of the fade at 0.5, while it counts as activated only when the fade ends at 0.75.
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
}

TEST_F(CharacterAnimator, AMorphPredictsTheDestinationFromItsMorphPosition)
{
    RefPtr<Kfm> spKfm = ThreeClips();
    spKfm->AddTransition(WALK, RUN, Kfm::MORPH, 0.25f);
    OpenWith(spKfm);
    RegisterAll(m_spAnimator);
    m_spAnimator->m_iRequestedID = WALK;
    Run(0.0f, 0.4375f);
    m_spAnimator->m_iRequestedID = RUN;
    Frame(0.5f);
    EXPECT_EQ(m_spAnimator->GetTransitionKind(), (uint32_t)Animator::TRANSITION_MORPH);
    NiControllerSequence* pkRun = m_spAnimator->GetSequence(RUN);
    EXPECT_EQ(pkRun->GetState(), NiControllerSequence::EASINGIN);
    // Walk at 0.5 lies halfway between its morph keys (0.25, 0.75): run
    // takes up at 0.25, halfway between its own (0.125, 0.375).
    EXPECT_EQ(pkRun->GetLastKeyTime(), 0.25f);
    Run(0.5625f, 1.25f);
    // From key 0.25 at 0.5: run's end (0.5) at 0.75, its Foot01_down
    // (0.125, one cycle on) at 0.875.
    const std::vector<std::string> kExpected = {
        "0 activated 1 0",         "0.3125 text 1 Foot01_down 0.25", "0.5625 deactivated 1 0.5",
        "0.8125 activated 2 0.75", "0.8125 end 2 0.75",             "0.9375 text 2 Foot01_down 0.875"};
    // Activation and end both fall at 0.75 and come in the order in which RegisterAll registered
    // them. Run's next end, at 1.25, is missing because the last frame lies exactly on it.
    EXPECT_EQ(m_kLog.m_kLines, kExpected);
}

TEST_F(CharacterAnimator, AChainStepOfAGivenDurationPlaysForIt)
{
    RefPtr<Kfm> spKfm = ThreeClips();
    spKfm->AddTransition(IDLE, RUN, Kfm::CHAIN, 0.5f);
    // A number in place of CHAIN_UNTIL_END sets how long the step plays once it has taken over.
    spKfm->AddChainStep(IDLE, RUN, WALK, 0.25f);
    spKfm->AddTransition(IDLE, WALK, Kfm::BLEND, 0.25f);
    spKfm->AddTransition(WALK, RUN, Kfm::BLEND, 0.125f);
    OpenWith(spKfm);
    m_spAnimator->m_iRequestedID = IDLE;
    Run(0.0f, 0.4375f);
    m_spAnimator->m_iRequestedID = RUN;
    Run(0.5f, 0.875f);
    EXPECT_EQ(m_spAnimator->GetPlayingID(), WALK);
    // The 0.25 s count from the frame at 0.875, the one after walk took over at 0.8125, and not
    // from the end of the blend at 0.75.
    EXPECT_EQ(m_spAnimator->GetChainStepEndTime(), 1.125f);
    Run(0.9375f, 1.125f);
    // The frame at exactly 1.125 does not leave the step yet; the one at 1.1875 does.
    EXPECT_EQ(m_spAnimator->GetDestinationID(), Animator::NO_SEQUENCE);
    Frame(1.1875f);
    EXPECT_EQ(m_spAnimator->GetDestinationID(), RUN);
    Run(1.25f, 1.375f);
    // The blend from 1.1875 ends at 1.3125, so run is playing at 1.375, but the chain is closed
    // only by the frame after that.
    EXPECT_TRUE(m_spAnimator->IsInChain());
    EXPECT_EQ(m_spAnimator->GetPlayingID(), RUN);
    Frame(1.4375f);
    EXPECT_FALSE(m_spAnimator->IsInChain());
}

TEST_F(CharacterAnimator, ABlendsDestinationKeysComeFromTheFrameItRunsOnFrom)
{
    RefPtr<Kfm> spKfm = ThreeClips();
    spKfm->AddTransition(IDLE, RUN, Kfm::BLEND, 0.25f);
    spKfm->AddTextKeyPair(IDLE, RUN, nullptr, "start");
    OpenWith(spKfm);
    m_spAnimator->RegisterCallback(Animator::EVENT_TEXT_KEY, RUN, "Foot01_down");
    m_spAnimator->m_iRequestedID = IDLE;
    // Frames every 0.1 s: the blend from 0.3 ends at 0.55, between frames,
    // so run runs on from its start at the frame of 0.6 and passes its
    // Foot01_down (0.125) at 0.725, after the frame of 0.7.
    for (int n = 0; n <= 9; n++)
    {
        if (n == 3)
            m_spAnimator->m_iRequestedID = RUN;
        Frame((float)n * 0.1f);
        // Counting from the end of the blend would put the key at 0.55 + 0.125 = 0.675, and from
        // its beginning at 0.425. Either would be in the log by the frame of 0.7, so an empty log
        // here rules out both.
        if (n == 7)
        {
            EXPECT_TRUE(m_kLog.m_kLines.empty());
        }
    }
    EXPECT_EQ(m_kLog.m_kLines, std::vector<std::string>{"0.8 text 2 Foot01_down 0.725"});
}
