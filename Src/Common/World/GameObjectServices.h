#pragma once
// What a game object asks of the subsystems that come after it: the computer
// players' registry hooks, the camera (its position and shake), the local
// player, the application's frame-suspend flag, looping sounds bound to an
// object, unit classes, and the flash-selection record of the interface.
// Until those subsystems install their own, the defaults answer "nothing
// there": no registry, camera at the origin, local slot 1, no selection
// record.
#include <cstdint>

#include "library/foundation/FixpVector.h"

class CGameObject;
class CQObject;

class IGameObjectServices
{
public:
    virtual ~IGameObjectServices() = default;

    // The computer players' registry of the object's map.
    virtual bool HasAIRegistry(CGameObject& /*kObject*/) { return false; }
    virtual void AIObjectCreated(CGameObject& /*kObject*/) {}
    virtual void AIObjectDestroying(CGameObject& /*kObject*/) {}
    virtual void AIObjectMoving(CGameObject& /*kObject*/, const Vec3& /*kPos*/) {}

    // A camera-shake modifier built at the point and stepped once.
    virtual void ShakeCamera(const Vec3& /*kAt*/) {}
    // The application's camera position (hardware floats, presentation).
    virtual void GetCameraPosition(float* pfOut)
    {
        pfOut[0] = pfOut[1] = pfOut[2] = 0.0f;
    }

    // The local player's faction slot, 1-based.
    virtual int GetLocalPlayerSlot() { return 1; }
    virtual bool IsFrameSuspended() { return false; }

    // Keeps a looping sound bound to the object.
    virtual void AddLoopSound(CGameObject& /*kObject*/, const char* /*pszPath*/, uint32_t /*uFlags*/) {}

    // Whether the object is a unit (an actor); the default: it carries a
    // movement controller.
    virtual bool IsUnit(CGameObject& kObject);

    // The flash-selection record for the object's handle: a ground decal
    // part ("GroundSelection") or a corner part ("GameSelectionGreen"),
    // coloured. Null when there is none.
    virtual CQObject* CreateSelectionRecord(uint32_t /*uHandle*/, bool /*bGroundPart*/, const float* /*pfColour*/)
    {
        return nullptr;
    }
    virtual void ShowSelectionRecord(CQObject* /*pRecord*/, bool /*bShow*/) {}
    virtual void DeleteSelectionRecord(CQObject* /*pRecord*/) {}

    // The installed services, else the defaults (never null).
    static IGameObjectServices& Get();
    static void SetCurrent(IGameObjectServices* pServices);
};
