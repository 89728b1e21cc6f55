#pragma once
// What construction sites and placement previews ask of their looks: the
// projection look of a construction model, the construction look that grows
// and pulses with the progress, a preview's shadow and its visible-bounds
// display. Presentation only: nothing here changes logic state or draws
// from the map's generator. The default is the scene's look controllers
// (SceneConstructionLooks.cpp); without them nothing is made.
#include "library/foundation/TFixp.h"

class CWorldObject;

class IConstructionLooks
{
public:
    // States of the projection look.
    enum : int { PROJECTION_FREE = 0, PROJECTION_BLOCKED = 1, PROJECTION_UNITS = 2 };

    virtual ~IConstructionLooks() = default;

    // The projection look on the model's root (a model named by
    // "constr_model"); a real site's look differs from a preview's.
    virtual void AttachProjection(CWorldObject& /*kObject*/, bool /*bRealSite*/) {}
    // The state of the object's projection look, if it has one.
    virtual void SetProjectionState(CWorldObject& /*kObject*/, int /*iState*/) {}

    // The construction look at progress 0, the model's textures first
    // switched to their construction variants when asked; false when no
    // look could be made.
    virtual bool CreateBuildingLook(CWorldObject& /*kObject*/, bool /*bConstructionTextures*/) { return false; }
    // Progress fraction 0..1 and pulse 0..1 of that look.
    virtual void SetBuildingProgress(CWorldObject& /*kObject*/, TFixp /*xFraction*/) {}
    virtual void SetBuildingPulse(CWorldObject& /*kObject*/, TFixp /*xPulse*/) {}

    // A preview's "shadow": false hides its shadow.
    virtual void SetShadow(CWorldObject& /*kObject*/, bool /*bShadow*/) {}
    // The application's visible-bounds option, and the colour of the
    // object's bounds display ("abv", made when missing).
    virtual bool IsBoundsDisplayOn() { return false; }
    virtual void SetBoundsColour(CWorldObject& /*kObject*/, float /*fRed*/, float /*fGreen*/, float /*fBlue*/) {}

    static IConstructionLooks& Get();
    // Null restores the default.
    static void SetCurrent(IConstructionLooks* pLooks);
    // The default: the scene's controllers once installed, else nothing.
    static void SetDefault(IConstructionLooks* pLooks);
};

// The look's pulse a time after the last progress: 1 up to 0.1 s, falling
// evenly to 0 at 1 s.
TFixp ConstructionPulse(TFixp xSinceProgress);
