#pragma once
// What the map's spawning, object sounds, navigation mesh cutting and start
// ask of the world objects, the effects, the database and the physics. The
// world-object code installs its own; until then the default answers refuse
// every creation, so a start without definitions creates nothing.
#include <cstdint>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CBaseFaction;
class CMapObject;
class CQObject;
class CQVarObject;
class NiAudioSource;

class IMapWorld
{
public:
    virtual ~IMapWorld() = default;

    // The database: an effect template or object definition of that id, and
    // top-level objects such as "mob_spawns" (null when absent).
    virtual bool HasEffectTemplate(CQSID /*sidId*/) { return false; }
    virtual bool HasObjectDefinition(CQSID /*sidId*/) { return false; }
    virtual CQVarObject* GetDatabaseObject(const char* /*pszName*/) { return nullptr; }

    // Creation; null when refused. A created map object stands on the map
    // (filed into its patch, its id registered).
    virtual CQObject* CreateEffect(BaseMap& /*kMap*/, CQSID /*sidTemplate*/, CMapObject* /*pOwner*/,
                                   int32_t /*iValue*/, const Vec3& /*kPos*/, int32_t /*iTargetId*/)
    {
        return nullptr;
    }
    virtual CMapObject* CreateObject(BaseMap& /*kMap*/, CQSID /*sidDefinition*/, const Vec3& /*kPos*/,
                                     uint8_t /*ucFaction*/, int32_t /*iValue*/)
    {
        return nullptr;
    }
    // Ends the object and deletes it, unless it is kept.
    virtual void EndObject(CMapObject& /*kObject*/) {}

    // Object identity and kind. Ids are never 0 for a live object.
    virtual int32_t GetObjectId(const CMapObject& /*kObject*/) { return 0; }
    virtual CMapObject* FindObjectById(int32_t /*iId*/) { return nullptr; }
    // "Building", "Actor", "CXenolite", "artifact", "Unit", ...
    virtual bool IsOfClass(const CMapObject& /*kObject*/, const char* /*pszClass*/) { return false; }
    virtual CQSID GetDefinitionName(const CMapObject& /*kObject*/) { return CQSID(); }
    // A unit that has died (its body may still stand).
    virtual bool IsDead(const CMapObject& /*kObject*/) { return false; }
    // Loads the model file into the database's model cache.
    virtual void PrecacheModel(const char* /*pszFile*/) {}
    virtual void SetFaction(CMapObject& /*kObject*/, uint8_t /*ucFaction*/) {}

    // Placement: whether the object's model asks for a free spot, its
    // radius, the search and the move.
    virtual bool WantsFreePlace(const CMapObject& /*kObject*/) { return false; }
    virtual float GetRadius(const CMapObject& /*kObject*/) { return 0.0f; }
    virtual bool FindFreePlace(BaseMap& /*kMap*/, const Vec3& /*kPos*/, float /*fMinRadius*/, float /*fMaxRadius*/,
                               float /*fObjectRadius*/, const CMapObject* /*pIgnore*/, Vec3& /*rkOut*/)
    {
        return false;
    }
    virtual void MoveObject(CMapObject& /*kObject*/, const Vec3& /*kPos*/) {}
    // A new navigation mesh: an object with passability holes empties its
    // list, applies its holes and becomes passable again, which marks the
    // polygons under it for cutting (BaseMapNavMesh.cpp).
    virtual void CutIntoNavMesh(BaseMap& kMap, CMapObject& kObject);

    // The sound source playing the file at the object, null when none plays.
    virtual NiAudioSource* PlayAttachedSound(CMapObject& /*kObject*/, const char* /*pszFile*/, int32_t /*iParam*/)
    {
        return nullptr;
    }
    virtual bool IsPaused() { return false; }
    // Factions: whether a player (human or computer account) controls it.
    virtual bool IsPlayerControlled(CBaseFaction& /*kFaction*/) { return false; }

    // The physics of a map (a null implementation until physics runs).
    virtual void PhysicsMapStart(BaseMap& /*kMap*/) {}
    virtual void PhysicsStep(TFixp /*xTime*/, int /*iFlag*/) {}
    virtual void PhysicsMapEnd() {}

    // The installed world, else a default one that refuses (never null).
    static IMapWorld& Get();
    static void SetCurrent(IMapWorld* pWorld);
};
