#pragma once
// The scene's looks of construction sites, placement previews and safe
// areas: the preview, building and safe-area time controllers on the model
// roots. Installed as the defaults of IConstructionLooks and
// ISafeAreaDisplays. Presentation only.
#include "Src/Game/Buildings/ConstructionLooks.h"
#include "Src/Game/Buildings/SafeArea.h"

class CBuildingController;
class CProjectController;
class NiNode;

class CSceneConstructionLooks : public IConstructionLooks
{
public:
    // A preview controller on the model's root, started; a real site's
    // preview draws solid.
    void AttachProjection(CWorldObject& kObject, bool bRealSite) override;
    // The preview's colour mode.
    void SetProjectionState(CWorldObject& kObject, int iState) override;
    // A building controller on the root, started, at progress 0.
    bool CreateBuildingLook(CWorldObject& kObject, bool bConstructionTextures) override;
    void SetBuildingProgress(CWorldObject& kObject, TFixp xFraction) override;
    // The pulse weights the look's caustics.
    void SetBuildingPulse(CWorldObject& kObject, TFixp xPulse) override;

    // The controllers on the object's model root, or null.
    static CProjectController* FindProjection(CWorldObject& kObject);
    static CBuildingController* FindBuildingLook(CWorldObject& kObject);
};

class CSceneSafeAreaDisplays : public ISafeAreaDisplays
{
public:
    // A CSafeAreaController on the root.
    void* AttachController(NiNode& kRoot) override;
    void ResetBounds(void* pController) override;
    // On starts it at its next update's time; off stops it.
    void SetActive(void* pController, bool bOn) override;
    // Leaves its target, which releases it.
    void DetachController(void* pController) override;
};
