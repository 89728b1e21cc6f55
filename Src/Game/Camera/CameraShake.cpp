/*
 * Lifts the camera's eye in short decaying jolts for a limited time, after which the shake deletes
 * itself. Create puts a shake on the application's camera controller, and Apply then offsets the
 * eye it is given and leaves the rotation alone. Both go through UpdateDistance, which may delete
 * the object, so after a false result no member may be touched.
 */
#include "Src/Game/Camera/CameraShake.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "engine/scene/NiCamera.h"
#include "library/shell/CQApp.h"

namespace
{
// 2/pi as a 32-bit float: the sine's argument stays below 0.64 radians, so
// each tooth rises almost linearly to 0.5945.
constexpr float SHAKE_PHASE_SCALE = 0.63661975f;

Point3 ShakeCameraPosition(const CCameraController& kController)
{
    // The real camera's position counts where there is one; otherwise the eye the controller last
    // computed stands in.
    if (NiCamera* pkCamera = kController.GetCamera())
        return pkCamera->GetWorldTranslate();
    return kController.GetCurrentState().m_kEye;
}
}  // namespace

CCameraShake::CCameraShake(CCameraController* pController, const Point3& kEpicentre, float fNow)
    : CModifier(pController), m_fStartTime(fNow), m_fLastApplyTime(fNow), m_kEpicentre(kEpicentre)
{
    if (pController)
        pController->AddModifier(this);
}

CCameraShake* CCameraShake::Create(const Point3& kEpicentre)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    CCameraController* pController = pApp ? dynamic_cast<CCameraController*>(pApp->GetCameraController()) : nullptr;
    if (!pController)
        return nullptr;
    CCameraShake* pShake = new CCameraShake(pController, kEpicentre, pApp->GetTime());
    return pShake->UpdateDistance() ? pShake : nullptr;
}

bool CCameraShake::UpdateDistance()
{
    const float fSquared = m_pController ? (m_kEpicentre - ShakeCameraPosition(*m_pController)).SqrLength() : 0.0f;
    if (fSquared > m_fCutOffSquared) {
        delete this;
        return false;
    }
    // Raising the value to the full-strength square keeps the falloff in Apply at exactly 1 within
    // 2,000 units.
    m_fSquaredDistance = std::max(fSquared, m_fFullSquared);
    return true;
}

bool CCameraShake::Apply(float fTime, Point3& kEye, Matrix3&)
{
    if (m_fStartTime + m_fDuration < fTime || !GetPresentationSwitches().m_bCameraShake) {
        delete this;
        return false;
    }
    if (!UpdateDistance())
        return false;
    m_fLastApplyTime = fTime;
    const float fElapsed = fTime - m_fStartTime;
    const float fPeriod = m_fDuration / m_fOscillations;
    const float fPhase = fElapsed / fPeriod;
    const float fFraction = fPhase - std::trunc(fPhase);
    const float fSine = std::sin(fFraction * SHAKE_PHASE_SCALE);
    // Example: 0.1 s in, the phase is 0.8 of a 0.125 s tooth, the sine 0.488 and the time factor
    // 0.9, so within 2,000 units z rises by about 17.6 and y by 8.8. At 3,000 units the falloff is
    // 1 - 5/21, about 0.76.
    const float fStrength = fSine * m_fAmplitude * (1.0f - fElapsed / m_fDuration) *
                            (1.0f - (m_fSquaredDistance - m_fFullSquared) / (m_fCutOffSquared - m_fFullSquared));
    kEye.y += 0.5f * fStrength;
    kEye.z += fStrength;
    return true;
}

QCLASS_REGISTER_ABSTRACT(CCameraShake, CCameraController::CModifier)
