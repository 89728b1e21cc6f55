#pragma once
// Rotation keys: unit quaternions, interpolated linearly (slerp), through
// control quaternions (Bezier, TCB: squad), held (step), or built at each time
// from three float channels of angles (Euler). Fields marked derived are
// computed by FillDerived and never stored in files.
#include "engine/scene/animation/NiAnimationKey.h"

struct RotKey : AnimKey
{
    Quaternion m_kValue;
};

struct RotBezKey : AnimKey
{
    Quaternion m_kValue;
    Quaternion m_kIntermediate;     // derived
};

struct RotTCBKey : AnimKey
{
    Quaternion m_kValue;
    float m_fTension;
    float m_fContinuity;
    float m_fBias;
    Quaternion m_kOutControl;   // derived
    Quaternion m_kInControl;    // derived
};

// The single key of a rotation array of the Euler kind: three float key
// channels of angles (radians) about x, y and z, stored as parallel triples.
// It owns its channel arrays: its owner calls ReleaseChannels before freeing
// the array. The time is kept so that callers that read the leading time of
// any key array read a defined value; nothing sets it.
struct EulerKey : AnimKey
{
    enum : uint32_t { CHANNELS = 3 };

    uint32_t m_auiNumKeys[CHANNELS];
    uint32_t m_auiKind[CHANNELS];       // float KeyKind codes
    uint8_t m_aucKeySize[CHANNELS];     // 0 for a channel left empty
    uint8_t m_ucSpare;
    AnimKey* m_apkKeys[CHANNELS];       // null when the channel is empty
    uint32_t m_auiLastIndex[CHANNELS];  // the channels' own search cache

    // All channels empty.
    EulerKey();
    // Releases the channels, then takes over the arrays.
    void SetChannels(AnimKey* pkX, AnimKey* pkY, AnimKey* pkZ, uint32_t uiKindX, uint32_t uiKindY, uint32_t uiKindZ,
                     uint32_t uiCountX, uint32_t uiCountY, uint32_t uiCountZ);
    // Frees the three channel arrays and clears the channels.
    void ReleaseChannels();
};

// The Euler evaluation at a time (not a segment parameter).
Quaternion EvaluateEulerKey(float fTime, EulerKey& kKey);
// Every key's channels of an Euler array released (for owners before freeing).
void ReleaseEulerChannels(AnimKey* pkKeys, uint32_t uiCount);

// The Euler forms of the range copy and the range extension.
void CopyEulerKeysInRange(const AnimKey* pkKeys, uint32_t uiCount, float fStart, float fEnd, AnimKey*& pkNewKeys,
                          uint32_t& uiNewCount);
void ExtendEulerKeysToRange(AnimKey*& pkKeys, uint32_t& uiCount, float fStart, float fEnd);

// Registers the six rotation pairs.
void RegisterRotKeyTypes();
