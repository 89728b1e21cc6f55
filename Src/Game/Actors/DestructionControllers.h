#pragma once
// The destruction controllers play a destroyed unit's or building's end
// once they are switched on: the "destruction" sound, an explosion with
// camera shake and scorch decal, a blood decal under organic victims, and
// then the owner's end through the phase result of the map's step: at once
// (CDestructionController), broken into flying parts
// (CExplodeDestructionController), as a ragdoll that lies, then sinks or
// fades (CRagdollDestructionController), or after its "die" animation
// (CAnimationDestructionController). Actors choose by their "destruction"
// variable. The timing is logic (map time, fixed idle and sink times); the
// decals, the sinking and the fading are presentation.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class BaseMap;
class NiAVObject;

// Short-lived decals placed by named settings; the game's presentation
// installs the decals manager's, tests install a recorder. Without one no
// decal is made.
class IDestructionDecals
{
public:
    virtual ~IDestructionDecals() = default;
    // A decal of the setting at the position (angle < 0: random); false
    // when none was placed.
    virtual bool SpawnDecal(BaseMap& kMap, const CQSID& sidSetting, const Point3& kPosition, float fAngle,
                            bool bCheckVisibility, float fScale);

    static IDestructionDecals& Get();
    static void SetCurrent(IDestructionDecals* pDecals);
};

class CDestructionController : public CWorldObject::CController
{
    QCLASS_DECLARE(CDestructionController)

public:
    enum : int32_t
    {
        BLOOD_NONE = 0,
        BLOOD_PENDING = 1,
        BLOOD_PLACED = 2,
    };

    CDestructionController();

    // Switching on starts the destruction.
    void SetActive(bool bOn) override;
    // Preloads the models the destruction will show, then attaches.
    void SetOwner(CWorldObject* pOwner) override;
    int GetPriority() const override { return 0; }
    // The blood decal once the body has settled.
    int UpdatePhase2(float fTime) override;
    // The end: 5, the owner goes in this step.
    int UpdatePhase3(float fTime) override;
    virtual void AddExplosionImpulse(const Point3&) {}
    virtual void ApplyHitImpulse(const Point3&, float) {}

    float GetStartTime() const { return m_fStartTime; }
    int32_t GetBloodState() const { return m_iBloodState; }

protected:
    // The destruction's start shared by all kinds.
    void StartDestruction(bool bOn);

    float m_fStartTime = 0.0f;
    int32_t m_iBloodState = BLOOD_NONE;
    CQSID m_sidBlood;
};

class CExplodeDestructionController : public CDestructionController
{
    QCLASS_DECLARE(CExplodeDestructionController)

public:
    int UpdatePhase3(float fTime) override;
};

class CRagdollDestructionController : public CDestructionController
{
    QCLASS_DECLARE(CRagdollDestructionController)

public:
    void SetActive(bool bOn) override;
    int UpdatePhase3(float fTime) override;
    // Pushes a random body part unless the gathered pushes grow too large.
    void AddExplosionImpulse(const Point3& kPush) override;
    void ApplyHitImpulse(const Point3& kPoint, float fForce) override;

    bool FadesInstead() const { return m_bFade; }
    const Point3& GetGatheredImpulse() const { return m_kImpulse; }

private:
    bool m_bFade = false;
    bool m_bSinking = false;
    std::vector<RefPtr<NiAVObject>> m_vecSink;
    float m_fLastTime = 0.0f;
    Point3 m_kImpulse{0.0f, 0.0f, 0.0f};
};

class CAnimationDestructionController : public CDestructionController
{
    QCLASS_DECLARE(CAnimationDestructionController)

public:
    CAnimationDestructionController();
    void SetActive(bool bOn) override;
    int UpdatePhase3(float fTime) override;
    // The fade or the sinking, every frame.
    void PostUpdate(float fTime) override;

    float GetAnimEnd() const { return m_fAnimEnd; }
    float GetNextShake() const { return m_fNextShake; }
    bool FadesInstead() const { return m_bFade; }

private:
    float m_fAnimStart = 0.0f;
    float m_fAnimEnd = FLT_MAX;
    TFixp m_xIdle = FixpFromInt(0);
    TFixp m_xSinkTime = FixpFromInt(10);
    TFixp m_xSinkSpeed = FixpFromInt(50);
    float m_fNextShake = 0.0f;
    bool m_bFade = false;
};

// The kind of controller an object's "destruction" names ("explode",
// "ragdoll", "animation"); null for anything else.
const TClassRecord* DestructionKindRecord(CWorldObject& kObject);
