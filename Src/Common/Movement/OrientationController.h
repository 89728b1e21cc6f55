#pragma once
// COrientationController: turns its owner smoothly toward the rotations
// other code requests. A request is limited in tilt, turned into a
// quaternion and spread over the time its angle takes at the turn rate;
// the post-update pass interpolates by logic time and writes the owner's
// rotation. Every value that decides a turn is a TFixp.
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/FixpVector.h"

class COrientationController : public CWorldObject::CController
{
    QCLASS_DECLARE(COrientationController)

public:
    COrientationController();
    ~COrientationController() override;

    static CQObject* CreateInstance();

    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void SetOwner(CWorldObject* pOwner) override;
    void PostUpdate(float fTime) override;
    void Save(CQVarObject& target, bool bFull) override;
    // Queues a turn toward the rotation.
    virtual void AddRequest(const Mat3& kRotation);

    void SetEndTime(TFixp xTime);
    // Ends any turn; the next request is applied at once.
    void Stop();

    TFixp GetRotSpeed() const { return m_xRotSpeed; }
    TFixp GetMaxTilt() const { return m_xMaxTilt; }
    const Quat& GetStart() const { return m_kStart; }
    const Quat& GetEnd() const { return m_kEnd; }
    int32_t GetRequestCount() const { return m_iRequests; }
    TFixp GetStartTime() const { return m_xStartTime; }
    TFixp GetEndTime() const { return m_xEndTime; }
    // Whether a request came since creation or the last Stop.
    bool HasRequest() const;

private:
    void ApplyToOwner(const Mat3& m);
    bool ShouldLog() const;

    TFixp m_xRotSpeed;
    TFixp m_xMaxTilt;
    Quat m_kStart;
    Quat m_kEnd;
    int32_t m_iRequests = 0;
    TFixp m_xStartTime;
    TFixp m_xEndTime;
};

// Degrees to radians as the logic converts them: x pi / 180.
TFixp DegToRadExact(TFixp xDegrees);
