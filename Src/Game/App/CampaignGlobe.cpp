/*
 * Runs the campaign's globe view as a set of numbered states, each a pose for camera and globe.
 * CEarthUI reads them from an ini file and switches between them, while CEarthOperator blends from
 * the present pose to the next as the camera is applied. A finished transition calls AdvanceChain,
 * which may start another. Lighting, camera, models and mission data come through the IEarthHost
 * pointer, which must be set before a window opens for it to show anything. CEarthGlobe forwards
 * the game's calls to the current window and does nothing without one.
 */
#include "Src/Game/App/CampaignGlobe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"

namespace
{
void LogCampaignGlobe()
{
    fputs("Campaign globe: not shown (no globe map yet)\n", stdout);
}

// No globe window exists yet.
void NoEarthUI() {}

// Both pointers always hold a function, since the setters turn null into the default. They can be
// called without a test.
CampaignGlobeHandler s_pfnCampaignGlobe = &LogCampaignGlobe;
CampaignGlobeHandler s_pfnDestroyEarthUI = &NoEarthUI;

CEarthUI* s_pCurrentEarth = nullptr;
IEarthHost* s_pEarthHost = nullptr;

TEventEntry s_aEarthEvents[] = {
    {"CEarthUI::EARTH_ROTATE", &CEarthUI::EARTH_ROTATE},
};
TEventCategory s_EarthCategory = {0, 1, s_aEarthEvents};

constexpr float EARTH_PI = 3.14159265358979f;

bool EarthReadRow(CQVarObject& kSource, const char* pszName, Point3& kRow)
{
    // kRow is written only on success. ReadEarthStates relies on this to carry the last good row
    // forward.
    float af[3];
    if (!kSource.GetFloat3(CQSID(pszName), af))
        return false;
    kRow = Point3(af[0], af[1], af[2]);
    return true;
}

float EarthFloat(CQVarObject& kSource, const char* pszName, float fDefault)
{
    FLOAT value;
    return kSource.GetVar(CQSID(pszName), value) ? value.m_fValue : fDefault;
}

Color EarthColor(CQVarObject& kSource, const char* pszName, const Color& kDefault)
{
    float af[3];
    return kSource.GetColor(CQSID(pszName), af) ? Color(af[0], af[1], af[2]) : kDefault;
}

// The right-handed turn (counter-clockwise seen from the axis tip) for
// column vectors; Matrix3::MakeRotation turns the other way.
Matrix3 EarthRotation(float fRadians, const Point3& kAxis)
{
    Matrix3 k;
    k.MakeRotation(-fRadians, kAxis);
    return k;
}

Quaternion EarthQuaternion(const Matrix3& kRotation)
{
    Quaternion q;
    q.FromRotation(kRotation);
    return q;
}

Matrix3 EarthMatrix(const Quaternion& q)
{
    Matrix3 k;
    q.ToRotation(k);
    return k;
}

Quaternion EarthBlend(const Quaternion& a, const Quaternion& b, float f)
{
    // Equal ends need no blend, and the angle between them is 0, whose sine a spherical blend
    // would divide by.
    return a == b ? a : Quaternion::Slerp(a, b, f);
}

// Every material below the object.
void EarthTint(NiAVObject* pkObject, const Color& kColor)
{
    // Covers empty slots in a node's child array as well as a call without any object, as when
    // nothing was highlighted.
    if (!pkObject)
        return;
    // The material is changed in place, so another object that shares it changes colour too.
    if (NiMaterialProperty* pkMaterial =
            ::DynamicCast<NiMaterialProperty>(pkObject->GetPropertyByType(NiProperty::MATERIAL)))
        pkMaterial->SetDiffuseColor(kColor);
    if (NiNode* pkNode = ::DynamicCast<NiNode>(pkObject))
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); ++i)
            EarthTint(pkNode->GetAt(i), kColor);
}

// The camera's near and far planes, the rest of its frustum kept.
void EarthSetPlanes(NiCamera* pkCamera, float fNear, float fFar)
{
    if (!pkCamera)
        return;
    ViewFrustum kFrustum = pkCamera->GetViewFrustum();
    kFrustum.m_fNear = fNear;
    kFrustum.m_fFar = fFar;
    SetCameraFrustum(kFrustum, pkCamera);
}
}  // namespace

void ShowCampaignGlobe()
{
    s_pfnCampaignGlobe();
}

void SetCampaignGlobeHandler(CampaignGlobeHandler pfnHandler)
{
    s_pfnCampaignGlobe = pfnHandler ? pfnHandler : &LogCampaignGlobe;
}

void DestroyEarthUI()
{
    s_pfnDestroyEarthUI();
}

void SetEarthUIDestroyHandler(CampaignGlobeHandler pfnHandler)
{
    s_pfnDestroyEarthUI = pfnHandler ? pfnHandler : &NoEarthUI;
}

//----------------------------------------------------------------------------
// States

float DrawEarthSpin(CQRandom& kRandom)
{
    // The result is in units of pi radians: Open multiplies it by EARTH_PI, so 0 to 2 spans one
    // full turn.
    return RandomFloat(kRandom, 0.0f, 2.0f);
}

void ReadEarthStates(CQVarObject& kSource, std::vector<TEarthState>& vecStates)
{
    static const char* const s_apszRows[2][3] = {{"rot_r1", "rot_r2", "rot_r3"}, {"erot_r1", "erot_r2", "erot_r3"}};
    vecStates.clear();
    // These two live outside the loop, so a missing value repeats the last one read, even from an
    // earlier section. If rot_r2 is missing, the second row becomes a copy of rot_r1.
    Point3 kPosition(0.0f, 0.0f, 0.0f);
    Point3 kLastRow(0.0f, 0.0f, 0.0f);
    // Every state is a section the source holds, so the count is bounded by it.
    for (int32_t i = 0; i < INT32_MAX; ++i) {
        // Sections are numbered from 0 and the first gap ends the list: with 0, 1 and 3 present,
        // two states are read.
        CQVarObjectPtr spSection = kSource.GetChild(CQSID::FromNumber(i), false);
        if (!spSection)
            break;
        TEarthState kState;
        bool bComplete = EarthReadRow(*spSection, "pos", kPosition);
        kState.m_kPosition = kPosition;
        for (int m = 0; m < 2; ++m) {
            Point3 akRows[3];
            for (int r = 0; r < 3; ++r) {
                if (!EarthReadRow(*spSection, s_apszRows[m][r], kLastRow))
                    bComplete = false;
                akRows[r] = kLastRow;
            }
            (m == 0 ? kState.m_kRotation : kState.m_kGlobeRotation) = Matrix3(akRows[0], akRows[1], akRows[2]);
        }
        // An incomplete state is marked but still added, so that an index in the list always
        // equals its section number.
        kState.m_bValid = bComplete;
        vecStates.push_back(kState);
    }
}

//----------------------------------------------------------------------------
// The operator

NiCamera* CEarthOperator::Camera() const
{
    return m_pController ? m_pController->GetCamera() : nullptr;
}

void CEarthOperator::GetSpeeds(float& fMove, float& fPitch, float& fYaw)
{
    fMove = fPitch = fYaw = 0.0f;
}

void CEarthOperator::SetDefaults()
{
    // The base class sets its defaults first, as the lines below replace some of them.
    CDefaultCameraOperator::SetDefaults();
    m_fMinPitch = -360.0f;
    m_fMaxPitch = 360.0f;
    m_bSpherical = true;
    m_fTurnVelocity = m_fTiltVelocity = m_fLiftVelocity = 0.0f;
    m_bTransitioning = false;
    m_fDuration = m_fStartTime = m_fEndTime = 0.0f;
}

void CEarthOperator::StartTransition(float fTime, float fDuration, const Point3& kPosition, const Matrix3& kRotation,
                                     const Matrix3* pkGlobeRotation)
{
    m_fStartTime = fTime;
    // The transition lasts half the time asked for: a duration of 1.5 starting at 10 ends at
    // 10.75.
    m_fDuration = fDuration / 2.0f;
    m_fEndTime = fTime + m_fDuration;
    NiCamera* pkCamera = Camera();
    // The blend starts from wherever the camera is now, so a transition may interrupt another
    // without a jump. Without a camera, start and end are the same.
    m_kStart = pkCamera ? pkCamera->GetTranslate() : kPosition;
    m_kStartCamera = EarthQuaternion(pkCamera ? pkCamera->GetRotate() : kRotation);
    m_kEnd = kPosition;
    m_kEndRotation = kRotation;
    m_kEndCamera = EarthQuaternion(kRotation);
    // A quaternion and its negative are the same rotation. Choosing the sign with a dot product of
    // at least 0 makes the blend take the shorter way round.
    if (Quaternion::Dot(m_kStartCamera, m_kEndCamera) < 0.0f)
        m_kEndCamera = -m_kEndCamera;
    // The globe turns only if a target was given and SetGlobe has supplied a node; otherwise the
    // camera moves alone.
    m_bRotateGlobe = pkGlobeRotation && m_pkGlobe;
    if (m_bRotateGlobe) {
        m_kEndGlobeRotation = *pkGlobeRotation;
        m_kStartGlobe = EarthQuaternion(m_pkGlobe->GetRotate());
        m_kEndGlobe = EarthQuaternion(*pkGlobeRotation);
        if (Quaternion::Dot(m_kStartGlobe, m_kEndGlobe) < 0.0f)
            m_kEndGlobe = -m_kEndGlobe;
    }
    m_bTransitioning = true;
    if (IEarthHost* pHost = CEarthUI::GetHost())
        pHost->PostUIEvent("EARTH_TRANSITIONSTART");
    // The first step is applied at once. With a duration of 0 the transition also ends here, and
    // AdvanceChain may already have started the next one when this method returns.
    ApplyToCamera(fTime, pkCamera);
}

bool CEarthOperator::ApplyToCamera(float fTime, NiCamera* pkCamera)
{
    if (!m_bTransitioning)
        return false;
    // The test for 0 also keeps the division below from having equal start and end times.
    const bool bDone = fTime >= m_fEndTime || m_fDuration == 0.0f;
    // The end pose is taken as it was given, not from a blend at 1, so the final rotation carries
    // no rounding from the quaternions.
    Point3 kPosition = m_kEnd;
    Matrix3 kRotation = m_kEndRotation;
    Matrix3 kGlobe = m_kEndGlobeRotation;
    if (!bDone) {
        // From 10 to 10.75, a time of 10.25 gives a third of the way.
        const float f = (fTime - m_fStartTime) / (m_fEndTime - m_fStartTime);
        kPosition = m_kStart + (m_kEnd - m_kStart) * f;
        kRotation = EarthMatrix(EarthBlend(m_kStartCamera, m_kEndCamera, f));
        if (m_bRotateGlobe)
            kGlobe = EarthMatrix(EarthBlend(m_kStartGlobe, m_kEndGlobe, f));
    }
    if (m_bRotateGlobe && m_pkGlobe) {
        m_pkGlobe->SetRotate(kGlobe);
        // Brings the world positions of the globe and its spots in line with the new rotation;
        // ZoomToSpot works with them.
        m_pkGlobe->Update(fTime);
    }
    if (pkCamera) {
        pkCamera->SetRotate(kRotation);
        pkCamera->SetTranslate(kPosition);
    }
    if (bDone) {
        // The flag must be cleared before AdvanceChain, which may start a new transition and set
        // it again. Clearing it afterwards would cancel that one.
        m_bTransitioning = false;
        if (CEarthUI* pEarth = CEarthUI::GetCurrent())
            pEarth->AdvanceChain();
    }
    return true;
}

//----------------------------------------------------------------------------
// The window

uint32_t CEarthUI::EARTH_ROTATE = 0;

CEarthUI* CEarthUI::GetCurrent()
{
    return s_pCurrentEarth;
}

void CEarthUI::SetHost(IEarthHost* pHost)
{
    // Only the pointer is kept. The host must outlive its use here, or be replaced by null first.
    s_pEarthHost = pHost;
}

IEarthHost* CEarthUI::GetHost()
{
    return s_pEarthHost;
}

bool CEarthUI::ChildrenReady()
{
    if (!CQWndUI::ChildrenReady())
        return false;
    // The window opens once; later calls leave the running state alone.
    if (m_bOpen)
        return true;
    std::vector<TEarthState> vecStates;
    CQVarObjectPtr spIni(CQIni::CreateFromFile("data/db/etc/earth_states.ini", false));
    if (spIni) {
        // The file is only read here, so nothing should be written back to it.
        static_cast<CQIni*>(spIni.Get())->SetAutoSave(false);
        ReadEarthStates(*spIni, vecStates);
    }
    Open(vecStates);
    return true;
}

void CEarthUI::Open(const std::vector<TEarthState>& vecStates)
{
    IEarthHost* pHost = s_pEarthHost;
    // This is the window's own copy, as the rotations of the first two states are changed further
    // down.
    m_vecStates = vecStates;
    m_bZoomed = false;
    m_bSpin = true;
    m_bActive = true;
    m_bOpen = true;
    s_pCurrentEarth = this;
    // Without a host the window still counts as open and current, but has no globe, camera or
    // events.
    if (!pHost)
        return;
    pHost->SwitchFogOff();
    // A GL device has no managed resources to evict.

    CCameraController* pMain = pHost->GetMainController();
    NiCamera* pkCamera = pMain ? pMain->GetCamera() : nullptr;
    if (pkCamera) {
        m_fSavedNear = pkCamera->GetViewFrustum().m_fNear;
        m_fSavedFar = pkCamera->GetViewFrustum().m_fFar;
    }
    pHost->GetLighting(m_kSaved);
    pHost->GetPostFlags(m_bSavedBloom, m_bSavedPost);
    // The map's present lighting is the starting point, so an entry missing from "earth_settings"
    // keeps the map's value.
    m_kSettings = m_kSaved;
    if (CQVarObjectPtr spSettings = pHost->GetDataEntry("earth_settings")) {
        m_kSettings.m_kSun = EarthColor(*spSettings, "sun_color", m_kSettings.m_kSun);
        m_kSettings.m_kAmbient = EarthColor(*spSettings, "amb_color", m_kSettings.m_kAmbient);
        m_kSettings.m_fAzimuth = EarthFloat(*spSettings, "azimuth", m_kSettings.m_fAzimuth);
        m_kSettings.m_fAltitude = EarthFloat(*spSettings, "altitude", m_kSettings.m_fAltitude);
        m_kSettings.m_fBrightness = EarthFloat(*spSettings, "brightness", m_kSettings.m_fBrightness);
        m_kSettings.m_fBacklight = EarthFloat(*spSettings, "backlight_strength", m_kSettings.m_fBacklight);
        m_kSettings.m_fTerrainBacklight =
            EarthFloat(*spSettings, "terrain_backlight_strength", m_kSettings.m_fTerrainBacklight);
    }
    m_kSettings.m_kSunDirection = Point3(0.0f, 0.0f, 0.0f);

    // The globe may be missing, if there is no model or no node of that name. The methods that
    // turn it or search it test for that.
    if (NiNode* pkModel = pHost->GetEarthModel(false))
        m_pkGlobe = ::DynamicCast<NiNode>(pkModel->GetObjectByName("EarthGlobe"));
    if (pMain) {
        pMain->AddOperator(&CEarthOperator::s_ClassRecord, "Scroll");
        pMain->SetActiveOperator(&CEarthOperator::s_ClassRecord);
        // The controller makes the operator from its class record, so the object has to be fetched
        // back before it can be given the globe.
        if (CEarthOperator* pOperator = CEarthOperator::DynamicCast(pMain->GetOperator(&CEarthOperator::s_ClassRecord)))
            pOperator->SetGlobe(m_pkGlobe);
    }

    // The id is 0 until the event category is registered, and an event with that id could not be
    // told apart.
    if (!m_bSubscribed && EARTH_ROTATE) {
        if (CQApp* pApp = CQApp::GetGlobal())
            if (CQEventManager* pEvents = pApp->GetEventManager()) {
                // The pointer is kept because the destructor has to take this event out of the
                // manager and delete it.
                m_pRotateEvent = new CQEvent(&EARTH_ROTATE, 0.0f, 0.005f);
                pEvents->Queue(m_pRotateEvent);
                m_pSpinSink = new CEarthSpinSink(this, pEvents);
                m_pSpinSink->Subscribe(&EARTH_ROTATE, 0);
                m_Events.SubscribeCategory(&CQInput::KEY_DOWN, KEY_PRIORITY);
                m_bSubscribed = true;
            }
    }

    // The duration of 0 puts the first pose in place during the call.
    GoToState(0, 0.0f);
    // Sets the pose directly as well, which covers the case where the earth operator could not be
    // activated and no transition ran.
    if (pkCamera && !m_vecStates.empty()) {
        pkCamera->SetTranslate(m_vecStates[0].m_kPosition);
        pkCamera->SetRotate(m_vecStates[0].m_kRotation);
    }
    if (m_pkGlobe) {
        // A random turn about the globe's axis is worked into states 0 and 1, so moving between
        // them keeps it. A draw of 0.5 turns the globe by a quarter. GoToState has already applied
        // the unturned pose, so state 0's rotation is set again.
        const float fSpin = pHost->DrawSpin();
        const Matrix3 kTurn = EarthRotation(-fSpin * EARTH_PI, Point3(0.0f, 0.0f, 1.0f));
        for (size_t i = 0; i < 2 && i < m_vecStates.size(); ++i)
            m_vecStates[i].m_kGlobeRotation = m_vecStates[i].m_kGlobeRotation * kTurn;
        if (!m_vecStates.empty())
            m_pkGlobe->SetRotate(m_vecStates[0].m_kGlobeRotation);
        m_pkGlobe->Update(pHost->GetTime());
    }
}

CEarthUI::~CEarthUI()
{
    if (m_bSubscribed) {
        // The sink goes first, so no event can reach this window any more. The event is then
        // removed from the manager before it is deleted, or the manager would keep a pointer to
        // freed memory.
        delete m_pSpinSink;
        m_pSpinSink = nullptr;
        m_Events.UnsubscribeCategory(&CQInput::KEY_DOWN);
        if (CQApp* pApp = CQApp::GetGlobal())
            if (CQEventManager* pEvents = pApp->GetEventManager())
                pEvents->Remove(m_pRotateEvent);
        delete m_pRotateEvent;
    }
    IEarthHost* pHost = s_pEarthHost;
    // A window that never opened saved nothing, so it has nothing to put back.
    if (m_bOpen && pHost) {
        CCameraController* pMain = pHost->GetMainController();
        EarthSetPlanes(pMain ? pMain->GetCamera() : nullptr, m_fSavedNear, m_fSavedFar);
        bool bBloom = false, bPost = false;
        pHost->GetPostFlags(bBloom, bPost);
        pHost->SetPostFlags(bBloom || m_bSavedBloom, bPost || m_bSavedPost);
        TEarthLighting kLighting;
        // The present lighting is read back and only its brightness replaced, so changes to the
        // other values stay.
        pHost->GetLighting(kLighting);
        kLighting.m_fBrightness = m_kSaved.m_fBrightness;
        pHost->SetLighting(kLighting);
    }
    // Takes the green off the marked spot, because the globe model may go on without this window.
    Highlight(nullptr);
    if (CCameraController* pMain = pHost ? pHost->GetMainController() : nullptr)
        if (CEarthOperator* pOperator = CEarthOperator::DynamicCast(pMain->GetOperator(&CEarthOperator::s_ClassRecord)))
            pOperator->SetGlobe(nullptr);
    // A window opened later has taken the pointer over and keeps it.
    if (s_pCurrentEarth == this)
        s_pCurrentEarth = nullptr;
}

bool CEarthUI::OnInputEvent(CQEvent* pEvent)
{
    if (pEvent && EARTH_ROTATE && pEvent->GetId() == EARTH_ROTATE) {
        Spin();
        return true;
    }
    // The keyboard passes on.
    return true;
}

CEarthSpinSink::CEarthSpinSink(CEarthUI* pOwner, CQEventManager* pManager)
    : CQEventSink(pOwner, pManager), m_pEarth(pOwner)
{
}

bool CEarthSpinSink::OnEvent(CQEvent* pEvent)
{
    // The sink only hands events to its window, which tells the rotate event from others by its
    // id.
    return m_pEarth ? m_pEarth->OnInputEvent(pEvent) : true;
}

QCLASS_REGISTER_EX(CEarthSpinSink, CQEventSink, "CEarthSpinSink", nullptr)

void CEarthUI::Spin()
{
    if (!m_bSpin || !m_pkGlobe)
        return;
    // Each event turns the globe by a thousandth of a degree, so a full turn takes 360000 events.
    const Matrix3 kTurn = EarthRotation(0.001f * EARTH_PI / 180.0f, Point3(0.0f, 0.0f, 1.0f));
    // The turn is multiplied on the right and so acts about the globe's own axis, however the
    // globe is tilted.
    m_pkGlobe->SetRotate(m_pkGlobe->GetRotate() * kTurn);
    m_pkGlobe->Update(s_pEarthHost ? s_pEarthHost->GetTime() : 0.0f);
}

CEarthOperator* CEarthUI::ActivateOperator()
{
    CCameraController* pMain = s_pEarthHost ? s_pEarthHost->GetMainController() : nullptr;
    if (!pMain || !pMain->SetActiveOperator(&CEarthOperator::s_ClassRecord))
        return nullptr;
    CEarthOperator* pOperator = CEarthOperator::DynamicCast(pMain->GetOperator(&CEarthOperator::s_ClassRecord));
    // The globe is handed over at each activation, so a transition started next works on this
    // window's node.
    if (pOperator)
        pOperator->SetGlobe(m_pkGlobe);
    return pOperator;
}

void CEarthUI::RestoreMapLook()
{
    IEarthHost* pHost = s_pEarthHost;
    // The host is not tested here; GoToState does so before calling. Here the whole saved lighting
    // returns, while the destructor puts back only the brightness.
    pHost->SetLighting(m_kSaved);
    bool bBloom = false, bPost = false;
    pHost->GetPostFlags(bBloom, bPost);
    pHost->SetPostFlags(bBloom || m_bSavedBloom, bPost || m_bSavedPost);
    CCameraController* pMain = pHost->GetMainController();
    EarthSetPlanes(pMain ? pMain->GetCamera() : nullptr, m_fSavedNear, m_fSavedFar);
}

void CEarthUI::GoToState(size_t uState, float fDuration)
{
    // An index beyond the list is ignored, so with a missing or short ini file the present state
    // stays.
    if (uState >= m_vecStates.size())
        return;
    Highlight(nullptr);
    m_uState = uState;
    IEarthHost* pHost = s_pEarthHost;
    if (!pHost)
        return;
    NiNode* pkModel = pHost->GetEarthModel(true);
    CCameraController* pMain = pHost->GetMainController();
    // States 0, 1, 2 and 9 show the globe. The others hide it and bring back the map's scene and
    // look.
    const bool bGlobeState = uState == 0 || uState == 1 || uState == 2 || uState == 9;
    if (!bGlobeState) {
        if (pkModel)
            pkModel->SetAppCulled(true);
        RestoreMapLook();
        pHost->ShowWorldScene(true);
        if (pMain && pMain->SetActiveOperator(&CFPCameraOperator::s_ClassRecord)) {
            CFPCameraOperator* pFP = CFPCameraOperator::DynamicCast(pMain->GetActiveOperatorObject());
            if (pFP) {
                pFP->SetInputLocked(true);
                // States 3, 4 and 5 recall the camera points 1, 2 and 3.
                if (uState >= 3 && uState <= 5)
                    pFP->RecallPoint(int(uState) - 2);
            }
        }
        // No transition is started on this path, so it does not lead to AdvanceChain.
        return;
    }
    if (pkModel)
        pkModel->SetAppCulled(false);
    // The globe's look must be set on each entry, because RestoreMapLook replaces it whenever a
    // map state is entered.
    pHost->SetLighting(m_kSettings);
    pHost->SetPostFlags(true, false);
    EarthSetPlanes(pMain ? pMain->GetCamera() : nullptr, 100.0f, 100000.0f);
    pHost->ShowWorldScene(false);
    if (CEarthOperator* pOperator = ActivateOperator()) {
        const TEarthState& kState = m_vecStates[uState];
        pOperator->StartTransition(pHost->GetTime(), fDuration, kState.m_kPosition, kState.m_kRotation,
                                   &kState.m_kGlobeRotation);
    }
}

void CEarthUI::AdvanceChain()
{
    // States 6 to 8 lead to 9 and 9 leads to 2, where the chain ends. State 9 has a duration of 0,
    // so its transition ends at once and the 1.5 for state 2 starts within the same call.
    if (m_uState >= 6 && m_uState <= 8)
        GoToState(9, 0.0f);
    else if (m_uState == 9)
        GoToState(2, 1.5f);
}

void CEarthUI::SelectScene(const char* pszName)
{
    if (!pszName)
        return;
    static const struct
    {
        const char* m_pszName;
        size_t m_uState;
    } s_aScenes[] = {{"humans", 3}, {"mutants", 4}, {"aliens", 5}, {"earth", 2}, {"earth_start", 0}};
    // The names differ from each other, so at most one state is entered. An unknown name changes
    // no state but is still passed on as the sky set.
    for (const auto& kScene : s_aScenes)
        if (std::strcmp(kScene.m_pszName, pszName) == 0)
            GoToState(kScene.m_uState, 0.0f);
    if (s_pEarthHost)
        s_pEarthHost->SetSkySet(pszName);
}

void CEarthUI::Highlight(NiAVObject* pkSpot)
{
    // The old spot is whitened before the new one turns green, so marking the same spot twice
    // leaves it green. Passing null only clears the mark.
    EarthTint(m_pkHighlighted, Color(1.0f, 1.0f, 1.0f));
    m_pkHighlighted = pkSpot;
    EarthTint(m_pkHighlighted, Color(0.0f, 1.0f, 0.0f));
}

void CEarthUI::ShowSpotGroup(const char* pszGroup, bool bShow)
{
    NiNode* pkRoot = m_pkGlobe ? ::DynamicCast<NiNode>(m_pkGlobe->GetObjectByName("HS_ROOT")) : nullptr;
    IEarthHost* pHost = s_pEarthHost;
    if (!pkRoot || !pszGroup || !pHost)
        return;
    // The group of this name takes the spots that have a type; other groups take those without
    // one.
    const bool bSpecial = std::strcmp(pszGroup, "SpecialLocations") == 0;
    NiNode* pkGroup = nullptr;
    for (uint32_t i = 0; i < pkRoot->GetArrayCount(); ++i) {
        NiAVObject* pkChild = pkRoot->GetAt(i);
        if (pkChild && pkChild->GetName() && std::strcmp(pkChild->GetName(), pszGroup) == 0)
            pkGroup = ::DynamicCast<NiNode>(pkChild);
    }
    if (bShow) {
        if (pkGroup) {
            // The mark is cleared before the group is detached, as it may point to a spot in the
            // group that is about to go.
            if (m_pkHighlighted)
                Highlight(nullptr);
            pkRoot->DetachChild(pkGroup);
        }
        // Showing always builds the group anew from the data, so changed mission states are picked
        // up. Hiding only culls the existing group.
        pkGroup = new NiNode;
        pkGroup->SetName(pszGroup);
        pkRoot->AttachChild(pkGroup);
        CQVarObjectPtr spSpots = pHost->GetDataEntry("earth_spots");
        CQVarIterator* pChain = nullptr;
        if (spSpots)
            spSpots->CreateIterator(pChain);
        while (pChain) {
            CQVarObjectPtr spSpot = pChain->GetVarObject();
            CQString strMap, strType;
            float afPos[3];
            // The comma operator reads the type and ignores whether it was found; a missing one
            // leaves strType empty.
            if (spSpot && spSpot->GetStr(strMap, CQSID("map")) && spSpot->GetFloat3(CQSID("pos"), afPos) &&
                (spSpot->GetStr(strType, CQSID("type")), !strType.IsEmpty()) == bSpecial) {
                CQVarObjectPtr spEntry = pHost->FindMissionEntry(pszGroup, strMap.GetText());
                CQString strState;
                // Without a mission entry the state stays empty and no model is loaded. An entry
                // with no state counts as "open", and one that is "done" is loaded but hidden.
                if (spEntry && (!spEntry->GetStr(strState, CQSID("state")) || strState.IsEmpty()))
                    strState = "open";
                RefPtr<NiNode> pkSpot;
                if (!strState.IsEmpty())
                    pkSpot = pHost->LoadModel(bSpecial ? "Data/Models/Earth/Hotspot2.nif"
                                                       : "Data/Models/Earth/Hotspot.nif");
                if (pkSpot) {
                    // The map's name becomes the node's name, by which ZoomToSpot finds it.
                    pkSpot->SetName(strMap.GetText());
                    const Point3 kPos(afPos[0], afPos[1], afPos[2]);
                    pkSpot->SetTranslate(kPos);
                    pkSpot->SetAppCulled(strState.Equals("done"));
                    pkGroup->AttachChild(pkSpot);
                    m_vecSpots.push_back(kPos);
                }
            }
            CQVarIterator::NextVisible(pChain);
        }
    }
    if (pkGroup) {
        pkGroup->SetAppCulled(!bShow);
        // Works out the world positions of new spots, which ZoomToSpot needs.
        pkRoot->Update(s_pEarthHost->GetTime());
    }
}

void CEarthUI::ZoomToSpot(const char* pszName, bool bSave)
{
    IEarthHost* pHost = s_pEarthHost;
    CCameraController* pMain = pHost ? pHost->GetMainController() : nullptr;
    NiCamera* pkCamera = pMain ? pMain->GetCamera() : nullptr;
    NiNode* pkRoot = m_pkGlobe ? ::DynamicCast<NiNode>(m_pkGlobe->GetObjectByName("HS_ROOT")) : nullptr;
    NiAVObject* pkSpot = pkRoot && pszName ? pkRoot->GetObjectByName(pszName) : nullptr;
    if (!pkSpot || !pkCamera)
        return;
    Highlight(pkSpot);
    // The pose is kept for ReturnToGlobe. A caller going from one spot to the next passes false,
    // so that the way back still leads to the first view.
    if (bSave) {
        m_kZoomPosition = pkCamera->GetTranslate();
        m_kZoomRotation = pkCamera->GetRotate();
        m_kZoomGlobe = m_pkGlobe->GetRotate();
    }
    const Point3 kCentre = m_pkGlobe->GetWorldTranslate();
    const Point3 kCamera = pkCamera->GetTranslate();
    // p points from the spot to the globe's centre and q from the camera to it. Turning p onto q
    // brings the spot between camera and centre.
    Point3 p = kCentre - pkSpot->GetWorldTranslate();
    p.Unitize();
    Point3 q = kCentre - kCamera;
    q.Unitize();
    const float fDot = p.Dot(q);
    // At these values the directions lie on one line and the cross product gives no axis. Rounding
    // can also push the product past 1, where acos has no result.
    if (fDot >= 1.0f || fDot <= -1.0f) {
        AdvanceChain();
        return;
    }
    // Both vectors have length 1, so the product is the cosine of the angle between them: 0 means
    // a quarter turn.
    const Matrix3 kTurn = EarthRotation(std::acos(fDot), Point3::UnitCross(p, q));
    // The axis comes from world directions, so the turn is multiplied on the left, unlike in Spin.
    const Matrix3 kEndGlobe = kTurn * m_pkGlobe->GetRotate();
    // Only the first zoom moves the camera 3200 units nearer. From one spot to another it keeps
    // its place and just the globe turns.
    const Point3 kEnd = m_bZoomed ? kCamera : kCamera + q * 3200.0f;
    if (CEarthOperator* pOperator = ActivateOperator())
        pOperator->StartTransition(pHost->GetTime(), 1.0f, kEnd, pkCamera->GetRotate(), &kEndGlobe);
    // The globe stops spinning, or Spin would carry the chosen spot away from the camera.
    m_bSpin = false;
    m_bZoomed = true;
}

void CEarthUI::ReturnToGlobe()
{
    m_bActive = true;
    m_bSpin = true;
    m_bZoomed = false;
    // Set before the transition starts, because AdvanceChain looks at it at the end, and state 2
    // leads nowhere further.
    m_uState = 2;
    IEarthHost* pHost = s_pEarthHost;
    // Goes back to the pose stored by ZoomToSpot, so a zoom with bSave set must have come before.
    if (CEarthOperator* pOperator = pHost ? ActivateOperator() : nullptr)
        pOperator->StartTransition(pHost->GetTime(), 1.0f, m_kZoomPosition, m_kZoomRotation, &m_kZoomGlobe);
}

//----------------------------------------------------------------------------
// The game module's globe


void CEarthGlobe::SetActive(bool bActive)
{
    if (CEarthUI* pEarth = CEarthUI::GetCurrent())
        pEarth->SetActive(bActive);
}

void CEarthGlobe::SelectScene(const char* pszName)
{
    if (CEarthUI* pEarth = CEarthUI::GetCurrent())
        pEarth->SelectScene(pszName);
}

void CEarthGlobe::CancelZoneSelection()
{
    // Cancelling also starts the spin again and ends the zoomed state, even when no transition can
    // be started.
    if (CEarthUI* pEarth = CEarthUI::GetCurrent())
        pEarth->ReturnToGlobe();
}

void CEarthGlobe::ShowHotSpotGroup(const char* pszName)
{
    if (CEarthUI* pEarth = CEarthUI::GetCurrent())
        pEarth->ShowSpotGroup(pszName, true);
}

void CEarthGlobe::HideHotSpotGroup(const char* pszName)
{
    if (CEarthUI* pEarth = CEarthUI::GetCurrent())
        pEarth->ShowSpotGroup(pszName, false);
}

void CEarthGlobe::ZoomToSpot(const char* pszName, bool bFlag)
{
    if (CEarthUI* pEarth = CEarthUI::GetCurrent())
        pEarth->ZoomToSpot(pszName, bFlag);
}

bool CEarthGlobe::IsZoomedIn()
{
    CEarthUI* pEarth = CEarthUI::GetCurrent();
    // Without a window the answer is false, the same as for a globe seen from afar.
    return pEarth && pEarth->IsZoomedIn();
}

QCLASS_REGISTER(CEarthOperator, CFreeCameraOperator)
QCLASS_REGISTER(CEarthUI, CQWndUI)
static const CQEventCategoryRegistrar s_EarthEventRegistrar(s_EarthCategory);
