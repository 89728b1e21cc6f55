#pragma once
// What the map start asks of a new map beyond the frame's IGameMap: the
// start argument, creation (empty or generated), factions, start positions,
// fog of war, the globe, the event queue and the start and stop steps. The
// map object implements it; IMapFactory makes maps.
#include <cstdint>
#include <vector>

#include "Src/Common/World/IGameMap.h"
#include "library/foundation/CQString.h"

class CQObject;
class IGameEventQueue;
class NiNode;
class Point3;
struct TMapStartParams;

// What the start asks of an object on the map.
class IMapObjectQuery
{
public:
    virtual ~IMapObjectQuery() = default;
    virtual bool IsBird() = 0;
    // False for objects that networked games leave out.
    virtual bool IsKeptInNetworkGames() = 0;
};

class IMapFaction
{
public:
    virtual ~IMapFaction() = default;

    virtual void SetName(const CQString& name) = 0;
    // 1 humans, 2 mutants, 3 aliens.
    virtual void SetRace(int iRace) = 0;
    virtual int GetRace() = 0;
    // Red, green, blue in 0..1; false when the faction has no colour.
    virtual bool GetColor(float afColor[3])
    {
        (void)afColor;
        return false;
    }
    // Red, green, blue in 0..1.
    virtual void SetColor(const float afColor[3]) { (void)afColor; }
    // A computer player ("ai" 1 and the computer flag) or a human one (the
    // human flag).
    virtual void SetComputer(bool bComputer) { (void)bComputer; }
    virtual void SetTeam(int iTeam) = 0;
    // "start_pos"; false (and zero) when the faction has none.
    virtual bool GetStartPos(Point3& out) = 0;
    virtual void SetStartPos(const Point3& kPos) = 0;
    // "camera_rotation"; 0 when absent.
    virtual float GetCameraRotation() = 0;
    // A faction a player (human or computer account) may take.
    virtual bool IsPlayerFaction() = 0;
    // Reference-counted objects of the player account (null clears).
    virtual void SetPlayer(CQObject* pPlayer) = 0;
    virtual void SetItemSet(CQObject* pItems) = 0;
    virtual void BuildVisuals() = 0;
};

class IGameMapStart : public IGameMap
{
public:
    // Handed over before the map is filled.
    virtual void SetStartArgument(int32_t iArgument, int32_t iValue) = 0;
    // An empty map of size x size cells (0: no terrain) with a tileset
    // (null: none).
    virtual bool CreateNew(int iSize, const char* pszTileset) = 0;
    virtual bool GenerateRandomMap(int iSizeX, int iSizeY, const char* pszTemplate) = 0;
    virtual void ResetFactions() = 0;
    // 1-based; null outside the map's factions.
    virtual IMapFaction* GetFaction(int iIndex) = 0;
    // "mission", "special_location" or another kind.
    virtual CQString GetKind() = 0;
    virtual bool HasRandomStartPositions() = 0;
    // The map's extent in world units along x and y.
    virtual void GetExtent(float& fX, float& fY) = 0;
    virtual bool HasFogOfWar() = 0;
    virtual void SetFogOfWar(bool bFog) = 0;
    virtual void ResetFogOfWar() = 0;
    virtual void BuildFogTexture() = 0;
    virtual void SetGlobe(bool bGlobe) = 0;
    virtual bool IsGlobe() = 0;
    // The node that holds the map's scene; the globe's node joins it.
    virtual NiNode* GetSceneNode() = 0;
    virtual void SetGlobeNode(NiNode* pkNode) = 0;
    // The map owns the queue from then on.
    virtual void SetEventQueue(IGameEventQueue* pQueue) = 0;
    // Places the globe map's "Earth" object.
    virtual void CreateEarthObject() = 0;
    virtual void Start() = 0;
    virtual void StartSkirmish(const TMapStartParams& params) = 0;
    virtual void StartMission(const TMapStartParams& params) = 0;
    virtual void FinishStart() = 0;
    // The per-start hook of the application's StartObjects.
    virtual void OnStartObjects() = 0;
    // Tells the event queue and the map's members to stop (the map closes).
    virtual void Stop() = 0;
    virtual void SetupFactionColors() = 0;
    // The map's flag that a networked start clears.
    virtual void ClearNetworkFlag() = 0;
    // The objects on the map (the list stays valid until one is deleted).
    virtual void GetObjects(std::vector<IMapObjectQuery*>& out) = 0;
    virtual void DeleteObject(IMapObjectQuery* pObject) = 0;
};

class IMapFactory
{
public:
    virtual ~IMapFactory() = default;

    // A new empty map, owned by the caller.
    virtual IGameMapStart* CreateMap() = 0;
    // The object "map" of the property file; null when it gives no map.
    virtual IGameMapStart* LoadMapFile(const char* pszPath) = 0;
    // The random-map parameter "size" for a player count; false when the
    // templates say nothing.
    virtual bool GetRandomMapSize(int iPlayers, int& iSize) = 0;
    // A single-player event queue, owned by the caller.
    virtual IGameEventQueue* CreateSinglePlayerQueue() = 0;
};
