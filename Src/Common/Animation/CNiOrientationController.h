#pragma once
// Scene time controllers that hold an attachment's orientation whatever the
// node it hangs on does: CNiOrientationController keeps the target's up axis
// world-vertical and its facing along the owner's horizontal facing;
// CNiRemoveOrientationController cancels the parent's rotation.
#include "engine/scene/NiTimeController.h"

class CNiOrientationController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    CNiOrientationController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    bool IsSavedToStream() const override { return true; }
    bool AcceptsTarget(NiObjectNET* pTarget) const override;
};

class CNiRemoveOrientationController : public CNiOrientationController
{
    NI_DECLARE_CLASS()
public:
    CNiRemoveOrientationController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
};
