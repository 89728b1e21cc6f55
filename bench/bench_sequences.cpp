// Controller sequences in bulk: 200 characters of 40 bones, each character
// playing three clips at once through its controller manager (the sequences
// write weights and times into the multi-target controller's blends, which
// blend and write the bones), against a hand-written loop that samples the
// same three poses per bone, blends them with the same normalised weights
// and writes the bones. Prints ms per frame of the crowd and the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiMultiTargetTransformController.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

namespace
{
constexpr uint32_t CHARACTERS = 200;
constexpr uint32_t BONES = 40;
constexpr uint32_t CLIPS = 3;
constexpr float WEIGHTS[CLIPS] = {0.5f, 0.3f, 0.2f};

// f differs for each clip and bone, from 0 to 2 * 40 + 39 = 119, so no two poses are equal. The
// axis has unit length (0.36 + 0.64 = 1), and the scale stays between 1 and 1.119.
NiQuatTransform BoneValue(uint32_t uiClip, uint32_t uiBone)
{
    const float f = (float)(uiClip * BONES + uiBone);
    Quaternion kRotate;
    kRotate.FromAngleAxis(0.3f + f * 0.01f, Point3(0.6f, 0.0f, 0.8f));
    return NiQuatTransform(Point3(std::sin(f), std::cos(f), f * 0.01f), kRotate, 1.0f + 0.001f * f);
}

// Only m_kRoots holds smart pointers; the other pointer lists are raw and are meant for use while
// the Crowd lives. Bone b of character ch is at ch * BONES + b, so bone 5 of character 3 is entry
// 125. Bone b of clip c is at c * BONES + b in m_kPoses, so bone 5 of clip 2 is entry 85.
struct Crowd
{
    std::vector<NiNodePtr> m_kRoots;
    std::vector<NiControllerManager*> m_kManagers;
    std::vector<NiMultiTargetTransformController*> m_kMulti;
    std::vector<NiAVObject*> m_kBones;          // character-major
    std::vector<NiQuatTransform> m_kPoses;      // clip-major, per bone
};

Crowd MakeCrowd()
{
    Crowd k;
    // Clips outside and bones inside, since the hand-written loop indexes the poses in that order.
    for (uint32_t c = 0; c < CLIPS; c++)
        for (uint32_t b = 0; b < BONES; b++)
            k.m_kPoses.push_back(BoneValue(c, b));
    char acName[16];
    for (uint32_t ch = 0; ch < CHARACTERS; ch++)
    {
        NiNodePtr spRoot = new NiNode;
        spRoot->SetName("Root");
        for (uint32_t b = 0; b < BONES; b++)
        {
            NiNode* pkBone = new NiNode;
            std::snprintf(acName, sizeof(acName), "Bone%u", b);
            pkBone->SetName(acName);
            pkBone->SetSelectiveUpdate(true);
            spRoot->AttachChild(pkBone);
            k.m_kBones.push_back(pkBone);
        }
        NiControllerManager* pkManager = new NiControllerManager(spRoot);
        for (uint32_t c = 0; c < CLIPS; c++)
        {
            NiControllerSequence* pkClip = new NiControllerSequence("clip", BONES, 0);
            pkClip->SetKeyTimes(0.0f, 1.0f);
            for (uint32_t b = 0; b < BONES; b++)
            {
                std::snprintf(acName, sizeof(acName), "Bone%u", b);
                NiControllerSequence::IDTag kTag;
                // The tag names its bone by text and holds no pointer to the node, so the format
                // here must match the one that named the bones above.
                kTag.SetNames(pkClip->GetStringPalette(), acName, nullptr, "NiTransformController", nullptr, nullptr);
                // The interpolator gets the same BoneValue that went into m_kPoses, so both
                // benchmarks blend equal inputs.
                pkClip->AddInterpolator(new NiTransformInterpolator(BoneValue(c, b)), kTag);
            }
            pkManager->AddSequence(pkClip);
            pkClip->Activate(nullptr, 0, true, WEIGHTS[c], 0.0f);
        }
        k.m_kRoots.push_back(spRoot);
        k.m_kManagers.push_back(pkManager);
        // The cast is unchecked: it relies on the controller next after the manager being the
        // multi-target one. Code that puts another controller between them must change this line
        // too.
        k.m_kMulti.push_back(static_cast<NiMultiTargetTransformController*>(pkManager->GetNext()));
    }
    return k;
}

void BM_Sequences(benchmark::State& state)
{
    // Each benchmark builds its own crowd before its loop, so neither the building nor bones
    // written by the other enters the timing.
    Crowd k = MakeCrowd();
    float fTime = 0.0f;
    for (auto _ : state)
    {
        // The time only grows, by one frame of 1/30 s a pass, so after about 30 passes it runs
        // beyond the clips' last key time of 1.
        fTime += 1.0f / 30.0f;
        for (uint32_t ch = 0; ch < CHARACTERS; ch++)
        {
            // The manager goes first because its sequences fill in the weights and times that the
            // multi-target controller then blends. In the other order the bones would be written
            // from the frame before.
            k.m_kManagers[ch]->Update(fTime);
            k.m_kMulti[ch]->Update(fTime);
        }
        benchmark::DoNotOptimize(k.m_kBones.back()->GetTranslate());
    }
    // An item is one character, not one bone or frame; main relies on this when it turns the rates
    // into milliseconds per frame.
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS);
}
BENCHMARK(BM_Sequences);

void BM_HandBlendLoop(benchmark::State& state)
{
    Crowd k = MakeCrowd();
    float afShare[CLIPS];
    float fSum = 0.0f;
    for (float w : WEIGHTS)
        fSum += w;
    // The weights already add up to 1, so the shares come out as about 0.5, 0.3 and 0.2. The
    // division keeps the blend normalised if WEIGHTS is changed.
    for (uint32_t c = 0; c < CLIPS; c++)
        afShare[c] = WEIGHTS[c] / fSum;
    for (auto _ : state)
    {
        for (uint32_t ch = 0; ch < CHARACTERS; ch++)
        {
            for (uint32_t b = 0; b < BONES; b++)
            {
                Point3 kTranslate(0.0f, 0.0f, 0.0f);
                // All zeros rather than the identity, because this is a running sum; an identity
                // start would pull the result towards no rotation.
                Quaternion kRotate(0.0f, 0.0f, 0.0f, 0.0f);
                float fScale = 0.0f;
                // Clip 0's rotation sets the hemisphere the other clips are matched to; index b
                // alone is clip 0's entry.
                const Quaternion& kFirst = k.m_kPoses[b].m_kRotate;
                for (uint32_t c = 0; c < CLIPS; c++)
                {
                    const NiQuatTransform& kPose = k.m_kPoses[c * BONES + b];
                    const float w = afShare[c];
                    kTranslate = kTranslate + kPose.m_kTranslate * w;
                    // Quaternions of one hemisphere add up.
                    const float s = Quaternion::Dot(kFirst, kPose.m_kRotate) < 0.0f ? -w : w;
                    // q and -q are the same rotation, so adding two of opposite sign would cancel
                    // instead of blend. The poses of one bone share an axis and differ by at most
                    // 0.8 radians, a dot product of about 0.92, so the sign is not flipped with
                    // the present values.
                    kRotate = Quaternion(kRotate.m_fW + s * kPose.m_kRotate.m_fW,
                                         kRotate.m_fX + s * kPose.m_kRotate.m_fX,
                                         kRotate.m_fY + s * kPose.m_kRotate.m_fY,
                                         kRotate.m_fZ + s * kPose.m_kRotate.m_fZ);
                    // For bone 0 the scales 1, 1.04 and 1.08 give 0.5 + 0.312 + 0.216 = 1.028.
                    fScale += w * kPose.m_fScale;
                }
                // A weighted sum of differing unit quaternions is shorter than 1, so it must be
                // brought back to unit length before it becomes a matrix.
                kRotate.Normalize();
                Matrix3 kMatrix;
                kRotate.ToRotation(kMatrix);
                NiAVObject* pkBone = k.m_kBones[ch * BONES + b];
                pkBone->SetTranslate(kTranslate);
                pkBone->SetRotate(kMatrix);
                pkBone->SetScale(fScale);
            }
        }
        benchmark::DoNotOptimize(k.m_kBones.back()->GetTranslate());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS);
}
BENCHMARK(BM_HandBlendLoop);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Passed to the run in place of the default reporter so that the rates can be read back
    // afterwards.
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dSequences = kReporter.Rate("BM_Sequences");
    const double dHand = kReporter.Rate("BM_HandBlendLoop");
    // Rates are characters per second, so a frame takes 1e3 * 200 / rate ms: 100000 gives 2 ms and
    // 200000 gives 1 ms. The time ratio is therefore the rates turned over, hand by sequences,
    // here 2.00. Nothing is printed unless both rates are above zero.
    if (dSequences > 0 && dHand > 0)
        std::printf("sequences %.3f ms per frame of %u characters, hand-written blend %.3f ms, ratio %.2f x "
                    "(goals: at most 2 x, under 2 ms)\n",
                    1e3 * CHARACTERS / dSequences, CHARACTERS, 1e3 * CHARACTERS / dHand, dHand / dSequences);
    return 0;
}
