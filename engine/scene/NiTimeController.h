#pragma once
// The base of everything that animates a scene object: the timing state, the
// mapping of application time into the key range, start and stop, the target
// and its place in the target's controller chain.
#include <cfloat>
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiObjectNET;

class NiTimeController : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        ANIMTYPE_MASK = 0x0001,
        CYCLETYPE_MASK = 0x0006,
        CYCLETYPE_POS = 1,
        ACTIVE_MASK = 0x0008,
        DIRECTION_MASK = 0x0010,    // play backwards
        DERIVED_MASK = 0x0020,      // kept for derived controllers
        // Interpolator controllers: a sequence's blend interpolator drives it.
        MANAGER_CONTROLLED_MASK = DERIVED_MASK,
    };
    enum AnimType : uint16_t
    {
        APP_TIME = 0,   // the first update after a start takes the time itself as elapsed
        APP_INIT = 1,   // the first update after a start counts as elapsed 0
    };
    enum CycleType : uint16_t
    {
        LOOP = 0,
        REVERSE = 1,
        CLAMP = 2,
    };
    // "Not set" for the start and the last time.
    static constexpr float TIME_NOT_SET = -FLT_MAX;

    NiTimeController();
    ~NiTimeController() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    // Refuses a file whose controller chain loops.
    void PostLinkFromStream(NiSceneStream& stream) override;

    virtual void Start(float fTime);
    virtual void Stop();
    virtual void Update(float fTime) = 0;
    virtual void SetTarget(NiObjectNET* pTarget);
    virtual bool AffectsTransform() const { return false; }
    virtual bool AffectsGeometryData() const { return false; }
    virtual float ComputeScaledTime(float fTime);
    virtual void PrepareForRender() {}
    virtual bool IsSavedToStream() const { return true; }
    virtual bool AcceptsTarget(NiObjectNET* pTarget) const = 0;

    // True when the target is to be left alone at this time: the controller
    // is inactive, or neither the time nor the scaled time moved (unless an
    // update once was asked for). Stores the scaled time otherwise.
    bool ShouldSkipUpdate(float fTime);
    float GetLastControllerTime() const { return m_fLastControllerTime; }
    bool GetScaleTimeOnSkipTest() const { return m_bScaleTimeOnSkipTest != 0; }
    void SetScaleTimeOnSkipTest(bool b) { m_bScaleTimeOnSkipTest = b ? 1 : 0; }
    bool GetUpdateOnce() const { return m_bUpdateOnce != 0; }
    void SetUpdateOnce(bool b) { m_bUpdateOnce = b ? 1 : 0; }

    // Start(-FLT_MAX) (each takes its start time at its first update),
    // Start(time) and Stop over every controller of the object.
    static void StartAnimations(NiObjectNET* pObject);
    static void StartAnimationsAt(NiObjectNET* pObject, float fTime);
    static void StopAnimations(NiObjectNET* pObject);

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    AnimType GetAnimType() const { return (AnimType)(m_usFlags & ANIMTYPE_MASK); }
    void SetAnimType(AnimType eType) { SetBits(ANIMTYPE_MASK, eType); }
    CycleType GetCycleType() const { return (CycleType)((m_usFlags & CYCLETYPE_MASK) >> CYCLETYPE_POS); }
    void SetCycleType(CycleType eType) { SetBits(CYCLETYPE_MASK, (uint16_t)(eType << CYCLETYPE_POS)); }
    bool GetActive() const { return (m_usFlags & ACTIVE_MASK) != 0; }
    void SetActive(bool bActive) { SetBits(ACTIVE_MASK, bActive ? ACTIVE_MASK : 0); }
    bool GetPlayBackwards() const { return (m_usFlags & DIRECTION_MASK) != 0; }
    void SetPlayBackwards(bool bBackwards) { SetBits(DIRECTION_MASK, bBackwards ? DIRECTION_MASK : 0); }

    float GetFrequency() const { return m_fFrequency; }
    void SetFrequency(float f) { m_fFrequency = f; }
    float GetPhase() const { return m_fPhase; }
    void SetPhase(float f) { m_fPhase = f; }
    float GetBeginKeyTime() const { return m_fLoKeyTime; }
    float GetEndKeyTime() const { return m_fHiKeyTime; }
    void SetKeyTimes(float fLo, float fHi)
    {
        m_fLoKeyTime = fLo;
        m_fHiKeyTime = fHi;
    }
    float GetStartTime() const { return m_fStartTime; }
    float GetLastTime() const { return m_fLastTime; }

    NiObjectNET* GetTarget() const { return m_pTarget; }
    NiTimeController* GetNext() const { return m_spNext; }
    void SetNext(NiTimeController* pNext);

    // Set by the geometry classes: marks the geometry data of a target
    // mutable when a controller that changes vertex data is attached.
    static void (*ms_pfnMarkGeometryDataMutable)(NiObjectNET* pTarget);

protected:
    // Every controller's CreateClone calls this on its new object.
    void CopyMembers(NiTimeController* pDest, NiCloneContext& context);

    void SetBits(uint16_t usMask, uint16_t usBits) { m_usFlags = (uint16_t)((m_usFlags & ~usMask) | (usBits & usMask)); }

    uint16_t m_usFlags;
    float m_fFrequency = 1.0f;
    float m_fPhase = 0.0f;
    float m_fLoKeyTime = FLT_MAX;
    float m_fHiKeyTime = -FLT_MAX;
    float m_fStartTime = TIME_NOT_SET;
    float m_fLastTime = TIME_NOT_SET;
    float m_fScaledTime = 0.0f;     // the accumulated time
    float m_fLastControllerTime = -FLT_MAX;    // the last scaled time; -FLT_MAX = none
    uint8_t m_bScaleTimeOnSkipTest = 1;
    NiObjectNET* m_pTarget = nullptr;   // not held
    RefPtr<NiTimeController> m_spNext;
    uint8_t m_bUpdateOnce = 0;
};

using NiTimeControllerPtr = RefPtr<NiTimeController>;
