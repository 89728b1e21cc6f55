#pragma once
// The human radar: a building with "radar_range" carries a CRadarController
// that, every 0.2 s and only for the local player's faction, marks living
// enemies in range with a CDetectMotionController. That controller fades a
// ping (CRadarPingAnim) in while its owner moves and out when it stops, and
// goes when no radar covers its owner any more. Radars of other factions
// scan nothing, so the motion controllers and their pings exist on one
// machine only: the pings are silent map animations and the controllers
// stay out of the checksum record.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Effects/MapAnim.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CMapObject;
class NiAVObject;

class CRadarController : public CWorldObject::CController
{
    QCLASS_DECLARE(CRadarController)

public:
    CRadarController();
    int UpdatePhase2(float fTime) override;

    TFixp GetRadius() const { return m_xRadius; }
    void SetRadius(TFixp xRadius) { m_xRadius = xRadius; }
    TFixp GetNextScanTime() const { return m_xNextScan; }

private:
    TFixp m_xRadius{};
    TFixp m_xNextScan{};
};

class CDetectMotionController : public CWorldObject::CController
{
    QCLASS_DECLARE(CDetectMotionController)

public:
    // The controller's flag that keeps it out of the checksum record.
    static constexpr uint32_t NOT_DUMPED = 0x2;
    static constexpr double FADE_IN_STEP = 0.05;
    static constexpr double FADE_OUT_STEP = -0.02;

    CDetectMotionController();
    ~CDetectMotionController() override;

    // Without an owner the ping goes first.
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;
    // The ping follows its owner's model.
    void PostUpdate(float fTime) override;
    // "detected": whether the owner moves; "level": the ping's opacity.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    using CController::GetVar;

    // A ping's scene: each geometry gets a material of its own that keeps
    // its first alpha ("alpha_store"), and the pings' render class.
    static void PreparePingScene(NiAVObject* pRoot);
    // Each prepared material draws at its kept alpha times the opacity.
    static void TakePingOpacity(NiAVObject* pRoot, float fOpacity);
    // Moves the radar's handle to the end of the list (latest detection).
    static void AddRadar(CMapObject& kRadar, CDetectMotionController& kController);

    TFixp GetOpacity() const { return m_xOpacity; }
    TFixp GetStep() const { return m_xStep; }
    bool IsMoving() const { return m_bMoving; }
    uint32_t GetPingHandle() const;
    const std::vector<uint32_t>& GetRadars() const { return m_Radars; }

protected:
    void FadeStep();
    CMapObject* CreatePing();

private:
    void DestroyPing();

    CQSID m_sidPing;
    bool m_bMoving = false;
    TFixp m_xOpacity{};
    TFixp m_xStep{};
    TFixp m_xNextStep{};
    CMapObject* m_pPing = nullptr;   // not counted; checked through its handle
    uint32_t m_hPing = 0;
    std::vector<uint32_t> m_Radars;
};

class CRadarPingAnim : public CMapAnim
{
    QCLASS_DECLARE(CRadarPingAnim)

public:
    // The fog's display value where it stands below 0.4, else fully seen.
    float GetVisibility() override;
};
