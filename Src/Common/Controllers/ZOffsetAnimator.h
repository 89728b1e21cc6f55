#pragma once
// CZOffsetAnimator: moves a map object's height offset linearly to a target
// over a duration, optionally starting a map animation at the object's foot
// and playing a sound when it is attached. Active, update phase 2; it ends
// itself (4) at its end time.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"

class CZOffsetAnimator : public CWorldObject::CController
{
    QCLASS_DECLARE(CZOffsetAnimator)

public:
    // Starts the map animation of the definition id at the point; null when
    // none is made. Installed by the map animations' code (none until then).
    using TSpawnMapAnim = CWorldObject* (*)(const Vec3& kAt, const CQSID& sidDefinition);
    static TSpawnMapAnim& SpawnMapAnimHook();

    CZOffsetAnimator();
    CZOffsetAnimator(const char* pszMapAnim, TFixp xTarget, float fDuration, const char* pszSound);
    ~CZOffsetAnimator() override;

    // Attaching spawns the animation, plays the sound and takes the start
    // offset and the end time; leaving the owner ends the held animation.
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;

    TFixp GetEndTime() const { return m_xEndTime; }
    CWorldObject* GetMapAnim() const { return m_pMapAnim; }

private:
    void ReleaseMapAnim();

    TFixp m_xTarget{};
    TFixp m_xDuration{};
    TFixp m_xEndTime{};
    TFixp m_xStart{};
    CQString m_strMapAnim;
    CQString m_strSound;
    CWorldObject* m_pMapAnim = nullptr;   // one reference
};
