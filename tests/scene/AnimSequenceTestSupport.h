#pragma once
// Pieces of the controller-sequence tests: a small actor (a root and named
// bones), clips of constant bone translations built in memory, and the
// values the blend of such clips must give.
#include <cstdio>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiMultiTargetTransformController.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "engine/scene/animation/NiTransformController.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "tests/scene/AnimTestSupport.h"

// A root "Root" with the bones "Bone0" ... as children; every object takes
// part in selective updates, as exported models do.
struct TestActor
{
    explicit TestActor(uint32_t uiBones = 2)
    {
        m_spRoot = new NiNode;
        m_spRoot->SetName("Root");
        m_spRoot->SetSelectiveUpdate(true);
        for (uint32_t i = 0; i < uiBones; i++)
        {
            NiNode* pkBone = new NiNode;
            char acName[16];
            std::snprintf(acName, sizeof(acName), "Bone%u", i);
            pkBone->SetName(acName);
            pkBone->SetSelectiveUpdate(true);
            m_spRoot->AttachChild(pkBone);
            m_kBones.push_back(pkBone);
        }
    }
    NiAVObject* Bone(uint32_t i) const { return m_kBones[i]; }
    // Keeps a manager on the root (the root's chain holds it).
    NiControllerManager* MakeManager() { return new NiControllerManager(m_spRoot); }

    RefPtr<NiNode> m_spRoot;
    std::vector<NiNode*> m_kBones;
};

// A transform item naming a bone, as animation files carry it.
inline NiControllerSequence::IDTag TransformTag(NiStringPalette* pkPalette, const char* pcObject)
{
    NiControllerSequence::IDTag kTag;
    kTag.SetNames(pkPalette, pcObject, nullptr, "NiTransformController", nullptr, nullptr);
    return kTag;
}

// A clip that holds each named bone at x = value (LOOP over [0, fEnd]).
inline NiControllerSequence* ConstantClip(const char* pcName, const std::vector<std::pair<const char*, float>>& kBones,
                                          float fEnd = 2.0f)
{
    NiControllerSequence* pkClip = new NiControllerSequence(pcName, (uint32_t)kBones.size(), 1);
    pkClip->SetKeyTimes(0.0f, fEnd);
    for (const auto& kBone : kBones)
    {
        NiInterpolator* pkInterp = new NiTransformInterpolator(
            NiQuatTransform(Point3(kBone.second, 0.0f, 0.0f), INVALID_QUATERNION, INVALID_FLOAT));
        pkClip->AddInterpolator(pkInterp, TransformTag(pkClip->GetStringPalette(), kBone.first));
    }
    return pkClip;
}

// Text keys of (time, text) pairs.
inline NiTextKeyExtraData* TextKeys(const std::vector<std::pair<float, const char*>>& kKeys)
{
    NiTextKeyExtraData* pkKeys = new NiTextKeyExtraData;
    pkKeys->SetKeyCount((uint32_t)kKeys.size());
    for (uint32_t i = 0; i < kKeys.size(); i++)
        pkKeys->SetKey(i, kKeys[i].first, kKeys[i].second);
    return pkKeys;
}
