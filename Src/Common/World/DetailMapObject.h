#pragma once
// The small placed objects of a map: CDetailMapObject, a decorative object
// that takes part in no game logic (no logic nodes, collider, computer-player
// hook, start sound or log line), casts a shadow only when its definition
// says "shadow" and is lit with the terrain's backlight; CGroundFog, a
// ground-fog patch that answers "groundfog"; and two objects without a
// model, the in-game CEnvironmentChanger and the BridgeGizmo marker.
#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "Src/Common/World/GameObject.h"

class CDetailMapObject : public CGameObject
{
    QCLASS_DECLARE(CDetailMapObject)

public:
    // The map object's start only; the definition's own "shadow" (not the
    // object's vars) decides the no-shadow bit.
    bool Start() override;
    // Inside the map: the backlight from the terrain normal, or straight up
    // for a water-snapped object in a basin. Always true.
    bool UpdateAO() override;
};

class CGroundFog : public CDetailMapObject
{
    QCLASS_DECLARE(CGroundFog)

public:
    // "groundfog" is present (the value is left untouched).
    bool GetVar(CQSID sidName, CQVariant& out) override;
};

class CEnvironmentChanger : public CBaseEnvironmentChanger
{
    QCLASS_DECLARE(CEnvironmentChanger)

public:
    // No "model": only a definition's model variant loads one.
    CQString GetModelName() override { return CQString(); }
};

class BridgeGizmo : public CGameObject
{
    QCLASS_DECLARE(BridgeGizmo)

public:
    CQString GetModelName() override { return CQString(); }
};
