#pragma once
// CCameraShake: for one second the main camera bobs upward in a sawtooth of
// eight teeth, weaker with time and with the camera's distance from the
// epicentre. Fire and forget: the controller owns it and it deletes itself
// when it is over, too far away, or shaking is switched off.
#include "Src/Game/Camera/CameraController.h"

class CCameraShake : public CCameraController::CModifier
{
    QCLASS_DECLARE(CCameraShake)

public:
    // Adds itself to the controller; fNow starts the shake.
    CCameraShake(CCameraController* pController, const Point3& kEpicentre, float fNow);

    // A shake on the application's main camera controller at its current
    // time, followed by the creator's distance check. Null when there is no
    // controller or the camera is too far away (the shake is gone then).
    static CCameraShake* Create(const Point3& kEpicentre);

    // Deletes the shake and returns false when it is over or switched off.
    bool Apply(float fTime, Point3& kEye, Matrix3& kRotation) override;
    // Deletes the shake and returns false beyond the cut-off distance.
    virtual bool UpdateDistance();

private:
    float m_fStartTime;
    float m_fLastApplyTime;
    float m_fFullSquared = 4000000.0f;
    float m_fCutOffSquared = 25000000.0f;
    float m_fSquaredDistance = 4000000.0f;  // never below the full-strength value
    Point3 m_kEpicentre;
    float m_fDuration = 1.0f;
    float m_fAmplitude = 40.0f;
    float m_fOscillations = 8.0f;
};
