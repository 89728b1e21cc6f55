#pragma once
// CDraggedConstruction: the placement preview the construct action moves
// with the cursor, made with the building's construction model. It exists
// on the local machine only (an asynchronous object: no synchronised
// handle, no draw from the map's generator). Its placement test colours it,
// shows the safe areas of the buildings it collides with and highlights the
// actors that the building's auras would reach. CCompositeDraggedConstruction
// previews a composite building with previews of its parts and its decals.
#include <cstdint>
#include <vector>

#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Actions/PlacementPreviews.h"
#include "Src/Game/Buildings/CompositeConstruction.h"

class CSafeArea;

class CDraggedConstruction : public CAsyncGameObject
{
    QCLASS_DECLARE(CDraggedConstruction)

public:
    struct THighlight
    {
        uint32_t m_hActor = 0;
        CQSID m_sidAura;
        uint8_t m_ucGeneration = 0;
    };

    CDraggedConstruction();

    // A preview of the definition (looked up without faction) through the
    // class record (null: this class); null when the definition or its
    // model is missing.
    static CDraggedConstruction* Create(const TClassRecord* pRecord, const Vec3& kPos, const CQSID& sidDef);

    // Only the definition's safe areas are attached, and one is made when
    // it has none: the building's other controllers stay off the preview.
    bool CreateControllersFromVars() override;
    bool SetupModel() override;
    void Done() override;
    bool SetPos(const Vec3& p) override;
    Mat3 GetRotation() override { return m_kOrientation; }
    Mat3 GetOrientation() override { return m_kOrientation; }
    void SetOrientation(const Mat3& m) override;

    // The caller sets the state first (2: a placement rule found nothing to
    // snap to, else 0); the spot is valid unless the result is 2.
    virtual int UpdatePlacement();

    void SetPlacementState(int iState) { m_iPlacementState = iState; }
    int GetPlacementState() const { return m_iPlacementState; }
    const std::vector<uint32_t>& GetShownBlockers() const { return m_vecShownBlockers; }
    const std::vector<THighlight>& GetHighlights() const { return m_vecHighlights; }
    // The blockers' safe areas shown: those of the list (none: all hidden).
    void UpdateBlockerSafeAreas(std::vector<CMapObject*>* pBlockers);
    // Counts the auras active in construction on the actors they would
    // reach; what left their reach, or everything when hiding, is counted
    // down again.
    void ShowAuraPreview(bool bHide);

protected:
    int m_iPlacementState = 0;
    std::vector<uint32_t> m_vecShownBlockers;
    Mat3 m_kOrientation;
    Vec3 m_kPreviewPos{};
    std::vector<THighlight> m_vecHighlights;
    uint8_t m_ucGeneration = 0;
};

class CCompositeDraggedConstruction : public CDraggedConstruction
{
    QCLASS_DECLARE(CCompositeDraggedConstruction)

public:
    CCompositeDraggedConstruction();

    // The main part's preview with previews of the other parts and the
    // decals of the composite description; null when the description has
    // no objects or the main preview cannot be made.
    static CCompositeDraggedConstruction* Create(const Vec3& kPos, const char* pszName, const CQSID& sidMain);

    void Done() override;
    bool SetPos(const Vec3& p) override;
    void SetAngles(TFixp xRoll, TFixp xPitch, TFixp xYaw) override;
    // The parts' placements first (their own colours and safe areas); the
    // main preview's state is the answer.
    int UpdatePlacement() override;

    const std::vector<uint32_t>& GetPartPreviews() const { return m_vecPartPreviews; }
    const std::vector<CDecal*>& GetDecalObjects() const { return m_vecDecalObjects; }

private:
    TCompositeObject m_kMain;
    std::vector<TCompositeItemEntry> m_vecParts;     // with m_vecPartPreviews
    std::vector<uint32_t> m_vecPartPreviews;
    std::vector<TCompositeItemEntry> m_vecDecals;    // with m_vecDecalObjects
    std::vector<CDecal*> m_vecDecalObjects;          // the map's
};

// The object's safe area whose model is loaded, or null.
CSafeArea* FindLoadedSafeArea(CWorldObject& kObject);
