// The movement animation: which animation a moving or turning actor asks
// for and how fast a run plays, the in-place controller's place at the end
// of the animated root's list, the footstep keys, and what an animated
// model sets up on its actor.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Animation/CNiOrientationController.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actors/ActorMoveAnim.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// A motion of length 100 whose heading lies the given degrees to the left
// (counter-clockwise) of facing -y.
Vec3 MotionLeftOfFront(double dDegrees)
{
    const double dHeading = (-90.0 + dDegrees) * 3.14159265358979323846 / 180.0;
    return Vec3{Fx(100 * std::cos(dHeading)), Fx(100 * std::sin(dHeading)), Fx(0)};
}

TMoveAnimInput Moving(double dSpeed, double dLeftDegrees, double dThreshold)
{
    TMoveAnimInput kIn;
    kIn.m_kMotion = MotionLeftOfFront(dLeftDegrees);
    const double dLength = std::sqrt(FixpToDouble(kIn.m_kMotion.x) * FixpToDouble(kIn.m_kMotion.x) +
                                     FixpToDouble(kIn.m_kMotion.y) * FixpToDouble(kIn.m_kMotion.y));
    kIn.m_kVelocity = Vec3{Fx(FixpToDouble(kIn.m_kMotion.x) / dLength * dSpeed),
                           Fx(FixpToDouble(kIn.m_kMotion.y) / dLength * dSpeed), Fx(0)};
    kIn.m_iBehaviorKind = 2;
    kIn.m_xSpeed2D = kIn.m_xSpeed = Fx(dSpeed);
    kIn.m_xThreshold = Fx(dThreshold);
    kIn.m_kReference = Vec3{Fx(0), Fx(-1), Fx(0)};
    kIn.m_xScale = Fx(1);
    return kIn;
}

std::string Name(const CQSID& sid)
{
    const char* psz = sid.GetTextPointer();
    return psz ? psz : "";
}

class FootActor : public Actor
{
public:
    void OnFootstep(int iFoot) override { m_Feet.push_back(iFoot); }
    bool SelectMoveAnims(TFixp xTime) override
    {
        m_Frames.push_back(FixpToDouble(xTime));
        return false;
    }
    std::vector<int> m_Feet;
    std::vector<double> m_Frames;
};

// The sounds objects played, as "file flags".
class MoveAnimSoundServices : public ActorServices
{
public:
    CQObject* PlaySound(CMapObject&, const char* pszFile, uint32_t uFlags) override
    {
        m_Played.push_back(std::string(pszFile) + " " + std::to_string(uFlags));
        return nullptr;
    }
    std::vector<std::string> m_Played;
};
}  // namespace

// Each case: the movement, then the animation, its priority and the run's
// playback speed (0: the sequence's own). The run sequence moves 300 a
// second, the side runs 200.
TEST(MoveAnimChoice, TheMovementPicksTheAnimationAndItsSpeed)
{
    struct TCase
    {
        const char* pszWhat;
        TMoveAnimInput kIn;
        const char* pszAnim;
        int iPriority;
        double dFrequency;
    };
    TMoveAnimInput kFlying = Moving(400, 90, 15);
    kFlying.m_iBehaviorKind = 0;
    kFlying.m_xAltitude = Fx(20);
    kFlying.m_xNominalSpeed = Fx(600);
    TMoveAnimInput kLow = kFlying;
    kLow.m_xAltitude = Fx(10);
    TMoveAnimInput kBig = Moving(900, 0, 15);
    kBig.m_xScale = Fx(2);
    TMoveAnimInput kArrive = Moving(240, 0, 15);
    kArrive.m_iBehaviorKind = 1;
    kArrive.m_kVelocity.z = Fx(1000);
    kArrive.m_xSpeed = Fx(1000);
    const TCase aCases[] = {
        {"half a unit a second stands", Moving(0.5, 0, 15), "idle", -100, 0},
        {"one unit a second runs", Moving(1, 0, 15), "run", -40, 0.5},
        {"20 degrees left of 15", Moving(240, 20, 15), "run_left", -40, 1.2},
        {"10 degrees left of 15", Moving(240, 10, 15), "run", -40, 0.8},
        {"20 degrees right of 15", Moving(240, -20, 15), "run_right", -40, 1.2},
        {"no side runs", Moving(240, 90, 0), "run", -40, 0.8},
        {"90 of 300 plays at the least", Moving(90, 0, 15), "run", -40, 0.5},
        {"scale 2 halves the speed", kBig, "run", -40, 1.5},
        {"seeking high takes the nominal speed", kFlying, "run", -40, 2},
        {"seeking low runs sideways", kLow, "run_left", -40, 2},
        {"arriving counts the ground speed", kArrive, "run", -40, 0.8},
    };
    const auto Speed = [](const CQSID& sid) {
        const std::string s = Name(sid);
        return s == "run" ? Fx(300) : (s == "run_left" || s == "run_right") ? Fx(200) : Fx(0);
    };
    for (const TCase& c : aCases) {
        const TMoveAnimChoice k = ChooseMoveAnimation(c.kIn, Speed);
        ASSERT_EQ(k.m_eKind, TMoveAnimChoice::PLAY) << c.pszWhat;
        EXPECT_EQ(Name(k.m_sidAnim), c.pszAnim) << c.pszWhat;
        EXPECT_EQ(k.m_iPriority, c.iPriority) << c.pszWhat;
        EXPECT_EQ(k.m_xDuration, AnimTimeForever()) << c.pszWhat;
        EXPECT_NEAR(FixpToDouble(k.m_xFrequency), c.dFrequency, 1e-4) << c.pszWhat;
    }
}

// Standing: "turn" for the rest of a turn, else the idle request; a moving
// actor whose velocity is its reference asks nothing.
TEST(MoveAnimChoice, AStandingActorTurnsOrIdles)
{
    TMoveAnimInput kIn;
    kIn.m_xNow = Fx(10);
    kIn.m_xTurnEnd = Fx(10.25);
    TMoveAnimChoice k = ChooseMoveAnimation(kIn, nullptr);
    ASSERT_EQ(k.m_eKind, TMoveAnimChoice::PLAY);
    EXPECT_EQ(Name(k.m_sidAnim), "turn");
    EXPECT_EQ(k.m_iPriority, -180);
    EXPECT_NEAR(FixpToDouble(k.m_xDuration), 0.25, 1e-5);
    kIn.m_xTurnEnd = Fx(10);
    EXPECT_EQ(ChooseMoveAnimation(kIn, nullptr).m_eKind, TMoveAnimChoice::IDLE);
    kIn.m_kVelocity = kIn.m_kReference = Vec3{Fx(0), Fx(-5), Fx(0)};
    EXPECT_EQ(ChooseMoveAnimation(kIn, nullptr).m_eKind, TMoveAnimChoice::NONE);
}

// The run cycle's offset: the cycle's displacement (0, -240, 0 over 0.8 s)
// at the phase, less what the animation moved the root, times the scale.
TEST(MoveAnimChoice, TheRunCycleOffsetIsTheDisplacementSoFarLessTheRoots)
{
    TAnimMovement kMove;
    kMove.m_kVelocity = Point3(0.0f, -240.0f, 0.0f);
    kMove.m_xTime = Fx(0.8);
    struct TCase
    {
        const char* pszWhat;
        float fPhase;
        Point3 kRoot;
        float fScale;
        Point3 kOffset;
    };
    const TCase aCases[] = {
        {"a quarter", 0.2f, Point3(0, 0, 0), 1, Point3(0, -60, 0)},
        {"the root went 20", 0.2f, Point3(0, -20, 0), 1, Point3(0, -40, 0)},
        {"scale 2", 0.6f, Point3(5, 0, 0), 2, Point3(-10, -360, 0)},
        {"the start", 0.0f, Point3(0, 0, 0), 1, Point3(0, 0, 0)},
        {"a negative phase", -0.1f, Point3(0, 0, 0), 1, Point3(0, 0, 0)},
    };
    for (const TCase& c : aCases) {
        const Point3 k = RunCycleOffset(kMove, c.fPhase, c.kRoot, c.fScale);
        EXPECT_NEAR(k.x, c.kOffset.x, 1e-3) << c.pszWhat;
        EXPECT_NEAR(k.y, c.kOffset.y, 1e-3) << c.pszWhat;
        EXPECT_NEAR(k.z, c.kOffset.z, 1e-3) << c.pszWhat;
    }
    TAnimMovement kNoCycle = kMove;
    kNoCycle.m_xTime = Fx(0);
    const Point3 kNone = RunCycleOffset(kNoCycle, 0.2f, Point3(0, 0, 0), 1);
    EXPECT_EQ(kNone.SqrLength(), 0.0f);
    TAnimMovement kStill = kMove;
    kStill.m_kVelocity = Point3(0, 0, 0);
    EXPECT_EQ(RunCycleOffset(kStill, 0.2f, Point3(3, 0, 0), 1).SqrLength(), 0.0f);
}

// Counter-clockwise is positive; straight behind is +180, never -180.
TEST(MoveAnimChoice, TheHeadingDifferenceLiesInTheHalfOpenCircle)
{
    struct TCase
    {
        Vec3 a, b;
        double dDegrees;
    };
    const TCase aCases[] = {
        {{Fx(1), Fx(0), Fx(0)}, {Fx(0), Fx(1), Fx(0)}, 90},
        {{Fx(1), Fx(0), Fx(0)}, {Fx(0), Fx(-1), Fx(0)}, -90},
        {{Fx(1), Fx(0), Fx(0)}, {Fx(-1), Fx(0), Fx(0)}, 180},
        {{Fx(0), Fx(-1), Fx(0)}, {Fx(-1), Fx(0), Fx(0)}, -90},
        {{Fx(3), Fx(3), Fx(0)}, {Fx(1), Fx(0), Fx(7)}, -45},
    };
    for (const TCase& c : aCases)
        EXPECT_NEAR(FixpToDouble(HeadingDifference(c.a, c.b)), c.dDegrees, 1e-3) << c.dDegrees;
}

// A node's controllers keep their order and the in-place controller comes
// last; a node without controllers takes it as its list; null detaches.
// Each update asks the actor for the frame.
TEST(MoveAnimController, ItJoinsTheEndOfTheNodesListAndAsksItsActor)
{
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    {
        RefPtr<NiNode> spNode(new NiNode);
        RefPtr<CNiOrientationController> spFirst(new CNiOrientationController);
        RefPtr<CNiOrientationController> spSecond(new CNiOrientationController);
        spFirst->SetTarget(spNode);
        spSecond->SetTarget(spNode);
        ASSERT_EQ(spNode->GetControllers(), spSecond.Get());
        FootActor* pActor = new FootActor;
        pActor->AddRef();
        RefPtr<CNiMoveAnimController> spMove(new CNiMoveAnimController(pActor));
        spMove->SetTarget(spNode);
        std::vector<NiTimeController*> lstChain;
        for (NiTimeController* p = spNode->GetControllers(); p; p = p->GetNext())
            lstChain.push_back(p);
        EXPECT_EQ(lstChain, (std::vector<NiTimeController*>{spSecond.Get(), spFirst.Get(), spMove.Get()}));
        EXPECT_EQ(spMove->GetTarget(), spNode.Get());
        // Set again, it stays where it is.
        spMove->SetTarget(spNode);
        EXPECT_EQ(spFirst->GetNext(), spMove.Get());
        EXPECT_EQ(spMove->GetNext(), nullptr);
        spMove->Update(1.5f);
        EXPECT_EQ(pActor->m_Frames, std::vector<double>{1.5});
        spMove->SetTarget(nullptr);
        EXPECT_EQ(spFirst->GetNext(), nullptr);
        EXPECT_EQ(spMove->GetTarget(), nullptr);

        RefPtr<NiNode> spEmpty(new NiNode);
        spMove->SetTarget(spEmpty);
        EXPECT_EQ(spEmpty->GetControllers(), spMove.Get());
        spMove->SetActor(nullptr);
        spMove->Update(2.0f);
        EXPECT_EQ(pActor->m_Frames.size(), 1u);
        spMove->SetTarget(nullptr);
        pActor->Release();
    }
    if (bStarted)
        NiMainShutdown();
}

// "Foot01" to "Foot04" at the start of a key are feet 1 to 4; nothing else.
TEST(MoveAnimController, TheFootKeysStepTheirFoot)
{
    FootActor* pActor = new FootActor;
    pActor->AddRef();
    CActorTextKeys kKeys(pActor);
    for (const char* pszKey : {"Foot01_down", "Foot04_down", "Foot02", "Foot05_down", "Foot1_down", "foot01_down",
                               "snd:step", ""})
        kKeys.OnTextKey(nullptr, 0, pszKey, 0.0f, 0.0f);
    kKeys.OnTextKey(nullptr, 0, nullptr, 0.0f, 0.0f);
    EXPECT_EQ(pActor->m_Feet, (std::vector<int>{1, 4, 2}));
    pActor->Release();
}

// An animated model: its actor's footstep keys and in-place controller join
// the model; without "run_left" and "run_right" the side-run threshold is
// 0, with "run_left" it stays 15.
class ActorMoveAnimModelTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override
    {
        return "Actor plainrunner {\n model = \"data/models/test/builder.kfm\"\n hull = 100\n}\n"
               "Actor siderunner {\n model = \"data/models/test/side.kfm\"\n hull = 100\n}\n"
               "Actor kfmtrooper {\n model = \"data/models/units/trooper.kfm\"\n movement_type = walk\n"
               " speed = 300\n force = 20000\n mass = 2\n movable = 1\n hull = 100\n}\n"
               "Actor noisytrooper {\n model = \"data/models/units/trooper.kfm\"\n hull = 100\n"
               " sounds {\n  step = \"data/sounds/test/step.wav\"\n  run = \"data/sounds/test/run.wav\"\n"
               "  step = \"data/sounds/test/step2.wav\"\n }\n}\n"
               "Actor toptrooper {\n model = \"data/models/test/toptrooper.kfm\"\n hull = 100\n}\n";
    }
    void AddSuiteFiles(const std::string& strData) override
    {
        const std::string strModels = Repository() + "models/test/";
        for (const char* pszFile :
             {"builder.nif", "builder.kfm", "builder_idle.kf", "builder_idle2.kf", "builder_walk.kf", "builder_run.kf",
              "builder_work.kf"})
            std::filesystem::copy_file(strModels + pszFile, strData + "/models/test/" + pszFile);
        // "run_left" is the idle clip renamed (the name's length prefix sits
        // right before it).
        std::ifstream in(strModels + "builder_idle.kf", std::ios::binary);
        const std::string strClip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t uAt = strClip.find("idle");
        ASSERT_NE(uAt, std::string::npos);
        std::string s = strClip.substr(0, uAt - 4);
        const std::string strName = "run_left";
        const uint32_t n = static_cast<uint32_t>(strName.size());
        s.append(reinterpret_cast<const char*>(&n), 4);
        s += strName + strClip.substr(uAt + 4);
        std::ofstream(strData + "/models/test/side_run_left.kf", std::ios::binary) << s;
        for (const char* pszFile : {"trooper.nif", "trooper.nif.dt", "trooper_idle.kf", "trooper_run.kf"})
            std::filesystem::copy_file(Repository() + "models/units/" + pszFile, strData + "/models/test/" + pszFile);
        std::ofstream(strData + "/models/test/toptrooper.kfm")
            << ";Veldrane KFM File Version 1.1\nMODEL#trooper.nif#pt_top\n"
               "ANIMATION#EVENTCODE 1#idle#trooper_idle.kf#INDEX 0\n"
               "ANIMATION#EVENTCODE 2#run#trooper_run.kf#INDEX 0\nEND_KFM_FILE\n";
        std::ofstream(strData + "/models/test/side.kfm")
            << ";Veldrane KFM File Version 1.1\nMODEL#builder.nif#Root\n"
               "ANIMATION#EVENTCODE 1#idle#builder_idle.kf#INDEX 0\n"
               "ANIMATION#EVENTCODE 2#run#builder_run.kf#INDEX 0\n"
               "ANIMATION#EVENTCODE 3#run_left#side_run_left.kf#INDEX 0\nEND_KFM_FILE\n";
    }
};

TEST_F(ActorMoveAnimModelTest, TheModelTakesTheKeysAndTheControllerAndTheThresholdFollowsTheSideRuns)
{
    struct TCase
    {
        const char* pszId;
        double dThreshold;
    };
    for (const TCase& c : {TCase{"plainrunner", 0}, TCase{"siderunner", 15}}) {
        Actor* p = Make(c.pszId, 1000, 1000, 1);
        ASSERT_NE(p, nullptr) << c.pszId;
        NiCharacterAnimator* pkAnimator = GetAnimationSet(p);
        ASSERT_NE(pkAnimator, nullptr) << c.pszId;
        EXPECT_NEAR(FixpToDouble(p->GetTurnAnimThreshold()), c.dThreshold, 1e-6) << c.pszId;
        ASSERT_NE(p->GetTextKeys(), nullptr) << c.pszId;
        EXPECT_EQ(pkAnimator->GetCallbackObject(), p->GetTextKeys()) << c.pszId;
        CNiMoveAnimController* pMove = p->GetMoveAnimController();
        ASSERT_NE(pMove, nullptr) << c.pszId;
        EXPECT_EQ(pMove->GetActor(), p) << c.pszId;
        NiAVObject* pkRoot = pkAnimator->GetControllerManager()->GetTargetObject();
        ASSERT_NE(pkRoot, nullptr);
        EXPECT_EQ(pMove->GetTarget(), pkRoot) << c.pszId;
        NiTimeController* pLast = pkRoot->GetControllers();
        while (pLast && pLast->GetNext())
            pLast = pLast->GetNext();
        EXPECT_EQ(pLast, pMove) << c.pszId;
        // The frame puts a displaced root back on the model's origin.
        ASSERT_NE(pkRoot, p->GetNode()) << c.pszId;
        pkRoot->SetTranslate(Point3(5.0f, 0.0f, 0.0f));
        EXPECT_TRUE(p->SelectMoveAnims(Fx(1)));
        EXPECT_EQ(pkRoot->GetTranslate().x, 0.0f);
        EXPECT_FALSE(p->SelectMoveAnims(Fx(1)));
        End(p);
    }
}

// The frame gives a shown actor of a faction a health bar while the global
// gauge is on, and takes it when the gauge goes off or the actor dies; an
// actor without a faction gets none.
TEST_F(ActorMoveAnimModelTest, TheFramesHealthBarFollowsTheGlobalGauge)
{
    Actor* p = Make("plainrunner", 1000, 1000, 1);
    Actor* pNone = Make("plainrunner", 1200, 1000, 0);
    ASSERT_TRUE(p && pNone);
    ASSERT_TRUE(p->IsShown());
    const bool bOld = Actor::GlobalGauge();
    Actor::GlobalGauge() = false;
    p->PostUpdate(0.1f);
    EXPECT_EQ(p->GetHealthBar(), nullptr);
    Actor::GlobalGauge() = true;
    p->PostUpdate(0.2f);
    pNone->PostUpdate(0.2f);
    EXPECT_NE(p->GetHealthBar(), nullptr);
    EXPECT_EQ(pNone->GetHealthBar(), nullptr);
    Actor::GlobalGauge() = false;
    p->PostUpdate(0.3f);
    EXPECT_EQ(p->GetHealthBar(), nullptr);
    Actor::GlobalGauge() = true;
    p->PostUpdate(0.4f);
    ASSERT_NE(p->GetHealthBar(), nullptr);
    p->Die();
    p->PostUpdate(0.5f);
    EXPECT_EQ(p->GetHealthBar(), nullptr);
    Actor::GlobalGauge() = bOld;
}

// The trooper's animated model: its six clips, the run's root motion of 300
// a second from the description, the side runs keeping the threshold; a
// velocity of 90 asks for "run" at half speed (90 / 300 is below the least),
// 600 at 2, and standing still lets the request go.
TEST_F(ActorMoveAnimModelTest, TheTroopersRunPlaysAtItsSpeed)
{
    Actor* p = Make("kfmtrooper", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(GetAnimationSet(p), nullptr);
    for (const char* pszClip : {"idle", "run", "run_left", "run_right", "turn", "shoot"})
        EXPECT_NE(p->FindAnim(K(pszClip), true), nullptr) << pszClip;
    CAnimation* pRun = p->FindAnim(K("run"), true);
    ASSERT_NE(pRun, nullptr);
    ASSERT_NE(pRun->GetSequence(), nullptr);
    ASSERT_NE(pRun->GetSequence()->GetMovement(), nullptr);
    EXPECT_NEAR(FixpToDouble(pRun->GetSequence()->GetMovement()->m_xSpeed), 300, 1e-4);
    EXPECT_TRUE(pRun->IsLooping());
    EXPECT_NEAR(FixpToDouble(p->GetTurnAnimThreshold()), 15, 1e-6);
    auto* pMovement = static_cast<CMovementController*>(p->GetMovementController());
    ASSERT_NE(pMovement, nullptr);
    const Vec3 kZero{};
    const CWorldObject::TMoveArgs kArgs{pMovement, nullptr, &kZero, &kZero, &kZero, &kZero, Fx(0.1)};
    struct TCase
    {
        double dVelocity;
        double dFrequency;
    };
    for (const TCase& c : {TCase{90, 0.5}, TCase{600, 2}}) {
        pMovement->SetVelocity(Vec3{Fx(0), Fx(-c.dVelocity), Fx(0)});
        p->CalcAnimation(kArgs);
        EXPECT_EQ(Name(p->GetAnim()), "run") << c.dVelocity;
        EXPECT_NEAR(FixpToDouble(pRun->GetSpeed()), c.dFrequency, 1e-4) << c.dVelocity;
    }
    pMovement->SetVelocity(kZero);
    p->CalcAnimation(kArgs);
    EXPECT_NE(Name(p->GetAnim()), "run");
}

// "snd:" keys play every sound of the definition's "sounds" of that name
// with flags 8; a started animation plays the sounds named after it, a
// stopped one none; foot keys still step.
TEST_F(ActorMoveAnimModelTest, SoundKeysAndStartedAnimationsPlayTheDefinitionsSounds)
{
    MoveAnimSoundServices kSounds;
    IMapObjectServices::SetCurrent(&kSounds);
    Actor* p = Make("noisytrooper", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    CActorTextKeys* pKeys = p->GetTextKeys();
    ASSERT_NE(pKeys, nullptr);
    kSounds.m_Played.clear();
    for (const char* pszKey : {"snd:step", "snd:none", "snd:", "snd:run", "step", "snd:Step"})
        pKeys->OnTextKey(nullptr, 0, pszKey, 0.0f, 0.0f);
    EXPECT_EQ(kSounds.m_Played, (std::vector<std::string>{"data/sounds/test/step.wav 8", "data/sounds/test/step2.wav 8",
                                                          "data/sounds/test/run.wav 8"}));
    kSounds.m_Played.clear();
    CAnimation* pRun = p->FindAnim(K("run"), true);
    CAnimation* pIdle = p->FindAnim(K("idle"), true);
    ASSERT_TRUE(pRun && pIdle);
    p->OnAnimationStateChanged(pRun, false);
    p->OnAnimationStateChanged(pIdle, true);
    EXPECT_TRUE(kSounds.m_Played.empty());
    p->OnAnimationStateChanged(pRun, true);
    EXPECT_EQ(kSounds.m_Played, std::vector<std::string>{"data/sounds/test/run.wav 8"});
    End(p);
    IMapObjectServices::SetCurrent(&m_Services);
}

// A trooper animated below its scene root (at "pt_top", 60 up): the frame
// puts that root back on the model and, while the run plays, the scene root
// at the actor's position less the cycle's displacement so far (300 a
// second along -y) less the root's old place; standing, only the reset.
TEST_F(ActorMoveAnimModelTest, TheRunCyclePlaysInPlace)
{
    Actor* p = Make("toptrooper", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    NiCharacterAnimator* pkAnimator = GetAnimationSet(p);
    ASSERT_NE(pkAnimator, nullptr);
    NiAVObject* pkScene = p->GetNode();
    NiAVObject* pkRoot = pkAnimator->GetControllerManager()->GetTargetObject();
    ASSERT_TRUE(pkScene && pkRoot && pkScene != pkRoot);
    Vec3 kPos;
    p->GetPos(kPos);
    const float fGround = static_cast<float>(FixpToDouble(kPos.z));
    pkScene->SetTranslate(Point3(1000.0f, 1000.0f, fGround));

    p->PlayAnim(K("idle"), -100, AnimTimeForever(), nullptr);
    pkRoot->SetTranslate(Point3(0.0f, 0.0f, 60.0f));
    EXPECT_TRUE(p->SelectMoveAnims(Fx(0.2)));
    EXPECT_EQ(pkRoot->GetTranslate().z, 0.0f);
    EXPECT_EQ(pkScene->GetTranslate().y, 1000.0f);
    EXPECT_FALSE(p->SelectMoveAnims(Fx(0.2)));

    ASSERT_TRUE(p->PlayAnim(K("run"), -40, AnimTimeForever(), nullptr));
    ASSERT_EQ(Name(p->GetAnim()), "run");
    CGBSequence* pRun = p->FindAnim(K("run"), true)->GetSequence();
    ASSERT_TRUE(pRun && pRun->m_spSequence);
    for (float fTime : {0.4f, 0.6f}) {
        pkAnimator->Update(fTime);
        pkScene->Update(fTime);
    }
    const float fPhase = pRun->m_spSequence->GetLastKeyTime() - pRun->m_spSequence->GetBeginKeyTime();
    ASSERT_GT(fPhase, 0.05f);
    pkRoot->SetTranslate(Point3(0.0f, 0.0f, 60.0f));
    EXPECT_TRUE(p->SelectMoveAnims(Fx(0.6)));
    const Point3 kAt = pkScene->GetTranslate();
    EXPECT_NEAR(kAt.x, 1000.0f, 1e-2);
    EXPECT_NEAR(kAt.y, 1000.0f + 300.0f * fPhase, 1e-2);
    EXPECT_NEAR(kAt.z, fGround + 60.0f, 1e-2);
    EXPECT_EQ(pkRoot->GetTranslate().z, 0.0f);
    End(p);
}

// The trooper's model is its own animated root, which holds the actor's
// place: the frame leaves it where the logic put it, running or not.
TEST_F(ActorMoveAnimModelTest, AModelThatIsItsOwnAnimatedRootKeepsItsPlace)
{
    Actor* p = Make("kfmtrooper", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    NiCharacterAnimator* pkAnimator = GetAnimationSet(p);
    ASSERT_NE(pkAnimator, nullptr);
    NiAVObject* pkScene = p->GetNode();
    ASSERT_EQ(pkScene, pkAnimator->GetControllerManager()->GetTargetObject());
    pkScene->SetTranslate(Point3(1000.0f, 1000.0f, 7.0f));
    ASSERT_TRUE(p->PlayAnim(K("run"), -40, AnimTimeForever(), nullptr));
    for (float fTime : {0.1f, 0.3f}) {
        pkAnimator->Update(fTime);
        pkScene->Update(fTime);
        EXPECT_FALSE(p->SelectMoveAnims(Fx(fTime)));
    }
    EXPECT_EQ(pkScene->GetTranslate().x, 1000.0f);
    EXPECT_EQ(pkScene->GetTranslate().y, 1000.0f);
    EXPECT_EQ(pkScene->GetTranslate().z, 7.0f);
    End(p);
}
