#pragma once
// CLightningsController: the lightning beams of a world object's model,
// made on attach between the paired nodes of the model's "Light" list and
// made again whenever the object's nodes move. Presentation only.
#include "Src/Common/Controllers/WorldObjectController.h"

class CLightningsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CLightningsController)

public:
    CLightningsController() = default;
    ~CLightningsController() override = default;

    // The base attach, then the beams.
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;

    // The beams of the owner's model root; false without a "Light" list
    // with a material node, or without an owner's model.
    static bool BuildBeams(CLightningsController& kController);
    // The root's "Ltn" children leave it.
    static void RemoveBeams(CLightningsController& kController);

    float GetBeamWidth() const { return m_fBeamWidth; }

private:
    float m_fBeamWidth = 50.0f;
};

// The object's beams made again after its nodes moved; nothing without a
// lightnings controller.
void RefreshObjectLightnings(CWorldObject& kObject);
