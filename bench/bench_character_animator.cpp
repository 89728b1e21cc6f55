// Character animators in bulk: 200 characters of 20 bones walking, each
// with callbacks for its four footstep keys, updated every frame (the
// animator, then the model's controllers), against the same characters'
// models updated alone. Prints ms per frame of the crowd and the ratio
// (goal: at most 1.2 x).
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/AnimationCallback.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiKfmDescription.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

namespace
{
// Times two per-frame loops over the same kind of crowd and compares their rates. MakeFiles
// serialises a small bone tree and three clips into g_kFiles; the Crowd constructor points
// FileOpenHook at those bytes, creates one animator from them and clones the rest. Each benchmark
// function builds its own Crowd outside the timed loop. main then compares the two rates that the
// reporter collected.
constexpr uint32_t CHARACTERS = 200;
constexpr uint32_t BONES = 20;
constexpr float FRAME = 1.0f / 30.0f;
const char* const FOOTSTEPS[4] = {"Foot01_down", "Foot02_down", "Foot03_down", "Foot04_down"};

// The model and the clips, saved by the scene stream and served from memory.
std::map<std::string, std::vector<char>> g_kFiles;

SceneBinaryStream* OpenMemoryFile(const char* pcPath, int iMode, uint32_t)
{
    auto it = g_kFiles.find(pcPath ? pcPath : "");
    if (iMode != 0 || it == g_kFiles.end())
        return nullptr;
    return new SceneMemoryStream(it->second.data(), (uint32_t)it->second.size());
}

// The bytes are copied into the map, after which the buffer handed out by SaveToMemory is released
// here. A save that fails stores nothing, and OpenMemoryFile then returns null for that path.
void SaveFile(const char* pcPath, NiObject* pkObject)
{
    NiSceneStream kStream;
    kStream.InsertTopObject(pkObject);
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    if (kStream.SaveToMemory(pcBuffer, uSize))
    {
        g_kFiles[pcPath].assign(pcBuffer, pcBuffer + uSize);
        QFreeObject(pcBuffer);
    }
}

void MakeFiles()
{
    // The bytes outlive the Crowd that made them: a benchmark function can be called several times
    // while its iteration count is chosen, and later Crowds reuse the first one's files.
    if (!g_kFiles.empty())
        return;
    char acName[32];
    RefPtr<NiNode> spRoot = new NiNode;
    spRoot->SetName("Root");
    for (uint32_t b = 0; b < BONES; b++)
    {
        NiNode* pkBone = new NiNode;
        std::snprintf(acName, sizeof(acName), "Bone%u", b);
        pkBone->SetName(acName);
        pkBone->SetSelectiveUpdate(true);
        spRoot->AttachChild(pkBone);
    }
    SaveFile("crowd/walker.nif", spRoot);
    const char* apcClips[3] = {"idle", "walk", "run"};
    for (uint32_t c = 0; c < 3; c++)
    {
        RefPtr<NiControllerSequence> spClip = new NiControllerSequence(apcClips[c], BONES, 0);
        spClip->SetKeyTimes(0.0f, 1.0f);
        for (uint32_t b = 0; b < BONES; b++)
        {
            std::snprintf(acName, sizeof(acName), "Bone%u", b);
            NiControllerSequence::IDTag kTag;
            kTag.SetNames(spClip->GetStringPalette(), acName, nullptr, "NiTransformController", nullptr, nullptr);
            // f differs for each pair of clip and bone, from 0 to 59: bone 5 of clip 2 has f = 45,
            // hence translation (45, 22.5, 1) and angle 0.75. The rotation axis (0.6, 0, 0.8) has
            // length 1.
            const float f = (float)(c * BONES + b);
            Quaternion kRotate;
            kRotate.FromAngleAxis(0.3f + f * 0.01f, Point3(0.6f, 0.0f, 0.8f));
            spClip->AddInterpolator(
                new NiTransformInterpolator(NiQuatTransform(Point3(f, 0.5f * f, 1.0f), kRotate, 1.0f)), kTag);
        }
        NiTextKeyExtraData* pkKeys = new NiTextKeyExtraData;
        // Six keys: start, four steps, end. The steps fall at 0.125, 0.375, 0.625 and 0.875, so
        // the times ascend with the index inside the clip's range of 0 to 1.
        pkKeys->SetKeyCount(6);
        pkKeys->SetKey(0, 0.0f, "start");
        for (uint32_t k = 0; k < 4; k++)
            pkKeys->SetKey(k + 1, 0.125f + 0.25f * (float)k, FOOTSTEPS[k]);
        pkKeys->SetKey(5, 1.0f, "end");
        spClip->SetTextKeys(pkKeys);
        // The description names its clips without a directory, so this prefix has to agree with
        // that of the .kfm path given to CreateFromDescription.
        std::snprintf(acName, sizeof(acName), "crowd/%s.kf", apcClips[c]);
        SaveFile(acName, spClip);
    }
}

class FootstepCounter : public AnimationCallback
{
public:
    void OnSequenceActivated(NiCharacterAnimator*, int32_t, float, float) override {}
    void OnSequenceDeactivated(NiCharacterAnimator*, int32_t, float, float) override {}
    void OnTextKey(NiCharacterAnimator*, int32_t, const char*, float, float) override { m_uiSteps++; }
    void OnSequenceEnd(NiCharacterAnimator*, int32_t, float, float) override {}
    uint64_t m_uiSteps = 0;
};

// The animators are given the address of m_kCounter, so a Crowd must stay where it was built;
// animators shared with a copy would still report to the original's counter.
struct Crowd
{
    Crowd()
    {
        NiMainStartup();
        NiAnimationRegister();
        MakeFiles();
        m_pfnOldOpen = FileOpenHook;
        FileOpenHook = &OpenMemoryFile;
        RefPtr<NiKfmDescription> spKfm = new NiKfmDescription;
        spKfm->SetModelPath("walker.nif");
        spKfm->SetModelRoot("Root");
        spKfm->AddSequence(0, "idle", "idle.kf", 0);
        spKfm->AddSequence(1, "walk", "walk.kf", 0);
        spKfm->AddSequence(2, "run", "run.kf", 0);
        spKfm->AddTransition(0, 1, NiKfmDescription::BLEND, 0.25f);
        RefPtr<NiCharacterAnimator> spFirst = NiCharacterAnimator::CreateFromDescription(spKfm, "crowd/walker.kfm");
        for (uint32_t c = 0; spFirst && c < CHARACTERS; c++)
        {
            RefPtr<NiCharacterAnimator> spAnimator = c == 0 ? spFirst.Get() : spFirst->Clone();
            spAnimator->SetCallbackObject(&m_kCounter);
            for (const char* pcStep : FOOTSTEPS)
                spAnimator->RegisterCallback(NiCharacterAnimator::EVENT_TEXT_KEY, -1, pcStep);
            spAnimator->m_iRequestedID = 1;
            // Characters out of step with each other.
            const float fStart = -0.01f * (float)c;
            // Character 0 starts at 0, character 50 at -0.5 and character 199 at -1.99. No start
            // is later than 0, so the first timed frame, at 1/30, moves time forward for the whole
            // crowd.
            spAnimator->Update(fStart);
            spAnimator->GetModel()->Update(fStart);
            m_kAnimators.push_back(spAnimator);
        }
    }
    ~Crowd()
    {
        // Cleared by hand because members are destroyed only after this body: the animators have
        // to go before the shutdown calls, and before m_kCounter, which is declared later and
        // would otherwise be destroyed first.
        m_kAnimators.clear();
        FileOpenHook = m_pfnOldOpen;
        NiAnimationUnregister();
        NiMainShutdown();
    }

    std::vector<RefPtr<NiCharacterAnimator>> m_kAnimators;
    FootstepCounter m_kCounter;
    SceneFileOpenFn m_pfnOldOpen = nullptr;
};

void BM_CharacterAnimators(benchmark::State& state)
{
    Crowd k;
    float fTime = 0.0f;
    for (auto _ : state)
    {
        fTime += FRAME;
        for (const RefPtr<NiCharacterAnimator>& spAnimator : k.m_kAnimators)
        {
            spAnimator->Update(fTime);
            spAnimator->GetModel()->Update(fTime);
        }
    }
    benchmark::DoNotOptimize(k.m_kCounter.m_uiSteps);
    // Counts the steps of the whole crowd. As a scale, 200 characters passing four keys a second
    // at 30 frames a second would give about 26.7.
    state.counters["steps_per_frame"] = (double)k.m_kCounter.m_uiSteps / (double)state.iterations();
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS);
}
BENCHMARK(BM_CharacterAnimators);

void BM_ManagersAlone(benchmark::State& state)
{
    Crowd k;
    float fTime = 0.0f;
    for (auto _ : state)
    {
        fTime += FRAME;
        for (const RefPtr<NiCharacterAnimator>& spAnimator : k.m_kAnimators)
            spAnimator->GetModel()->Update(fTime);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS);
}
BENCHMARK(BM_ManagersAlone);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dAnimators = kReporter.Rate("BM_CharacterAnimators");
    const double dManagers = kReporter.Rate("BM_ManagersAlone");
    // Rates are characters per second, so 100,000 means 1000 * 200 / 100,000 = 2 ms per frame. The
    // ratio of times is the inverse ratio of rates: with 125,000 for the models alone (1.6 ms) it
    // is 1.25. Both rates must be above zero because each is a divisor.
    if (dAnimators > 0 && dManagers > 0)
        std::printf("animators %.3f ms per frame of %u characters, managers alone %.3f ms, ratio %.2f x "
                    "(goal: at most 1.2 x)\n",
                    1e3 * CHARACTERS / dAnimators, CHARACTERS, 1e3 * CHARACTERS / dManagers, dManagers / dAnimators);
    return 0;
}
