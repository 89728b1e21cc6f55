#pragma once
// The campaign globe shown when no map runs at start. Until the globe
// exists, showing it only logs; a handler may be installed in its place.
#include <vector>

#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/UI/IGameModuleServices.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/draw/CQWndUI.h"

using CampaignGlobeHandler = void (*)();

void ShowCampaignGlobe();
// Deletes the globe's window when one is open (a map closes).
void DestroyEarthUI();
// Null restores the defaults.
void SetCampaignGlobeHandler(CampaignGlobeHandler pfnHandler);
void SetEarthUIDestroyHandler(CampaignGlobeHandler pfnHandler);
class CGameApp;
// The globe of the game application: its window's host, the game module's
// globe (game.LoadEarth opens it) and the window's destruction.
void InstallGameGlobe(CGameApp& kApp);

class NiAVObject;
class NiCamera;
class NiNode;

// One fixed view of the globe: the camera's position and rotation and the
// globe's rotation.
struct TEarthState
{
    bool m_bValid = false;
    Point3 m_kPosition {0.0f, 0.0f, 0.0f};
    Matrix3 m_kRotation;
    Matrix3 m_kGlobeRotation;
};

// Sections #0, #1, ... until one is missing. A section without "pos" keeps
// the previous position, a missing row repeats the row read last (zero
// before any); valid means all seven keys were there.
void ReadEarthStates(CQVarObject& kSource, std::vector<TEarthState>& vecStates);

// The opening spin, in half turns: one draw in [0, 2].
float DrawEarthSpin(CQRandom& kRandom);

// The map's lighting that the globe replaces while it shows.
struct TEarthLighting
{
    float m_fBrightness = 1.0f;
    Color m_kSun {1.0f, 1.0f, 1.0f};
    Color m_kAmbient {0.0f, 0.0f, 0.0f};
    float m_fAzimuth = 0.0f;
    float m_fAltitude = 45.0f;
    float m_fBacklight = 0.0f;
    float m_fTerrainBacklight = 0.0f;
    Point3 m_kSunDirection {0.0f, 0.0f, 0.0f};
};

// What the globe needs of the application and its map.
class IEarthHost
{
public:
    virtual ~IEarthHost() = default;

    // The model of the map object of the definition "Earth"; a hidden one
    // only when asked.
    virtual NiNode* GetEarthModel(bool bIncludeHidden) = 0;
    virtual CCameraController* GetMainController() = 0;
    virtual float GetTime() = 0;
    // From the application's generator, in [0, 2).
    virtual float DrawSpin() = 0;
    virtual void GetLighting(TEarthLighting& kLighting) = 0;
    virtual void SetLighting(const TEarthLighting& kLighting) = 0;
    virtual void GetPostFlags(bool& bBloom, bool& bPostProcess) = 0;
    virtual void SetPostFlags(bool bBloom, bool bPostProcess) = 0;
    // When the map's fog of war is on: off, reset and rebuilt.
    virtual void SwitchFogOff() = 0;
    virtual void ShowWorldScene(bool bShown) = 0;
    virtual void SetSkySet(const char* pszName) = 0;
    virtual void PostUIEvent(const char* pszName) = 0;
    // A database entry ("earth_settings", "earth_spots").
    virtual CQVarObjectPtr GetDataEntry(const char* pszName) = 0;
    // The profile's entry for the group: the first entry below it
    // (depth first) whose "map" is the map; null when none.
    virtual CQVarObjectPtr FindMissionEntry(const char* pszGroup, const char* pszMap) = 0;
    // A copy from the model cache; null when it cannot be loaded.
    virtual RefPtr<NiNode> LoadModel(const char* pszPath) = 0;
};

// Flies the main camera (and turns the globe) between the globe's views.
class CEarthOperator : public CFreeCameraOperator
{
    QCLASS_DECLARE(CEarthOperator)

public:
    bool DrivesCamera() override { return true; }
    bool Update(float, TCameraState&) override { return true; }
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override;
    void SetDefaults() override;
    bool ApplyToCamera(float fTime, NiCamera* pkCamera) override;

    // Over d / 2 seconds from the camera's local transform (and the globe's
    // rotation when a globe rotation is given and a globe is set).
    void StartTransition(float fTime, float fDuration, const Point3& kPosition, const Matrix3& kRotation,
                         const Matrix3* pkGlobeRotation);
    // The globe it turns, and the window told when a transition ends.
    void SetGlobe(NiAVObject* pkGlobe) { m_pkGlobe = pkGlobe; }
    bool IsTransitioning() const { return m_bTransitioning; }

private:
    NiCamera* Camera() const;

    bool m_bTransitioning = false;
    Matrix3 m_kEndRotation;
    Matrix3 m_kEndGlobeRotation;
    float m_fDuration = 0.0f;
    float m_fStartTime = 0.0f;
    float m_fEndTime = 0.0f;
    bool m_bRotateGlobe = false;
    Quaternion m_kStartGlobe {1.0f, 0.0f, 0.0f, 0.0f};
    Quaternion m_kEndGlobe {1.0f, 0.0f, 0.0f, 0.0f};
    Quaternion m_kStartCamera {1.0f, 0.0f, 0.0f, 0.0f};
    Quaternion m_kEndCamera {1.0f, 0.0f, 0.0f, 0.0f};
    Point3 m_kStart {0.0f, 0.0f, 0.0f};
    Point3 m_kEnd {0.0f, 0.0f, 0.0f};
    NiAVObject* m_pkGlobe = nullptr;  // not held: the window's globe
};

class CEarthUI;

// Hands the spin event to its globe window (the window's own member passes
// on only input events).
class CEarthSpinSink : public CQEventSink
{
    QCLASS_DECLARE(CEarthSpinSink)

public:
    CEarthSpinSink(CEarthUI* pOwner, CQEventManager* pManager);
    bool OnEvent(CQEvent* pEvent) override;

private:
    CEarthUI* m_pEarth;
};

// The globe's window: its states, spin, spots and zoom.
class CEarthUI : public CQWndUI
{
    QCLASS_DECLARE(CEarthUI)

public:
    static uint32_t EARTH_ROTATE;
    enum : int { KEY_PRIORITY = 105 };

    CEarthUI() = default;
    ~CEarthUI() override;

    // Opens the globe: reads the states from the file and sets up.
    bool ChildrenReady() override;
    bool OnInputEvent(CQEvent* pEvent) override;
    // The backdrop under every other window passes the mouse on.
    bool OnEvent(CQEvent*) override { return true; }

    // The set-up with the states given (the file's, or a test's).
    void Open(const std::vector<TEarthState>& vecStates);
    void GoToState(size_t uState, float fDuration);
    // The next state of the chain after a transition to the current one.
    void AdvanceChain();
    void SelectScene(const char* pszName);
    void SetActive(bool bActive) { m_bActive = bActive; }
    void ShowSpotGroup(const char* pszGroup, bool bShow);
    void ZoomToSpot(const char* pszName, bool bSave);
    void ReturnToGlobe();
    // One idle-spin step.
    void Spin();

    bool IsZoomedIn() const { return m_bZoomed; }
    bool IsSpinning() const { return m_bSpin; }
    bool IsActive() const { return m_bActive; }
    size_t GetState() const { return m_uState; }
    size_t GetStateCount() const { return m_vecStates.size(); }
    const TEarthState& GetStateAt(size_t i) const { return m_vecStates[i]; }
    NiNode* GetGlobe() const { return m_pkGlobe; }
    NiAVObject* GetHighlighted() const { return m_pkHighlighted; }
    const std::vector<Point3>& GetSpotPositions() const { return m_vecSpots; }

    static CEarthUI* GetCurrent();
    static void SetHost(IEarthHost* pHost);
    static IEarthHost* GetHost();

private:
    CEarthOperator* ActivateOperator();
    void Highlight(NiAVObject* pkSpot);
    void RestoreMapLook();

    bool m_bZoomed = false;
    bool m_bSpin = false;
    bool m_bActive = false;
    bool m_bOpen = false;
    bool m_bSubscribed = false;
    float m_fSavedNear = 1.0f;
    float m_fSavedFar = 2.0f;
    TEarthLighting m_kSaved;
    bool m_bSavedBloom = false;
    bool m_bSavedPost = false;
    TEarthLighting m_kSettings;
    std::vector<TEarthState> m_vecStates;
    size_t m_uState = 0;
    Point3 m_kZoomPosition {0.0f, 0.0f, 0.0f};
    Matrix3 m_kZoomRotation;
    Matrix3 m_kZoomGlobe;
    std::vector<Point3> m_vecSpots;
    RefPtr<NiNode> m_pkGlobe;  // the Earth model's child
    RefPtr<NiAVObject> m_pkHighlighted;
    CQEvent* m_pRotateEvent = nullptr;  // owned; queued while the window lives
    CEarthSpinSink* m_pSpinSink = nullptr;  // owned
};

// The game module's globe on the application: opens the window through the
// globe map, and passes the script's calls to the window.
class CEarthGlobe : public IGameGlobe
{
public:
    void Open() override;
    void SetActive(bool bActive) override;
    void SelectScene(const char* pszName) override;
    void CancelZoneSelection() override;
    void ShowHotSpotGroup(const char* pszName) override;
    void HideHotSpotGroup(const char* pszName) override;
    void ZoomToSpot(const char* pszName, bool bFlag) override;
    bool IsZoomedIn() override;
};
