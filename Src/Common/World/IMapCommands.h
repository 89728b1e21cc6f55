#pragma once
// What the console's commands ask of the running map: its lighting colours
// and their saved copies, the sky set, the reflections and high-objects
// switches, the water basins' reflection pass, the shadow rebuild, its
// variables, the selection, the factions, and the marks and minimap pings
// of allies (objects named by their 32-bit handles). The map implements it
// (IGameMap::GetCommands).
#include <cstdint>

class CQSID;
class CQVarList;
class NiCamera;

class IMapCommands
{
public:
    // A map faction as the console's commands read it.
    struct TFactionInfo
    {
        int m_iTeam = 0;    // 0: no team, allied with nobody
        int m_iPlayer = 0;  // 1-based player number
    };

    virtual ~IMapCommands() = default;

    // Colours as red, green, blue; 1 is full.
    virtual void GetSunColor(float afColor[3]) = 0;
    virtual void SetSunColor(const float afColor[3]) = 0;
    virtual void SetSavedSunColor(const float afColor[3]) = 0;
    // The sun colour into the shader globals, and every object's lighting refreshed.
    virtual void ApplySunColor() = 0;
    virtual void GetAmbientColor(float afColor[3]) = 0;
    virtual void SetAmbientColor(const float afColor[3]) = 0;
    virtual void SetSavedAmbientColor(const float afColor[3]) = 0;
    virtual void RefreshAllObjects() = 0;
    virtual void GetFogColor(float afColor[3]) = 0;
    // Stores the colour and applies it to the scene's fog, the background and the sky.
    virtual void SetFogColor(const float afColor[3]) = 0;

    virtual bool HasSkySet() = 0;
    // Removes the sky set from the map and the sky renderer.
    virtual void ClearSky() = 0;

    virtual bool GetReflections() = 0;
    virtual void SetReflections(bool bOn) = 0;
    virtual int GetWaterBasinCount() = 0;
    virtual void RenderWaterReflection(int iBasin, NiCamera* pkCamera, float fTime) = 0;
    virtual bool GetHighObjectsTransparency() = 0;
    virtual void SetHighObjectsTransparency(bool bOn) = 0;
    // The shadow and terrain geometry after the shadow switch changed.
    virtual void RebuildShadows() = 0;

    // The map's own variables ("brightness", "brightness_unit").
    virtual CQVarList& GetVars() = 0;
    virtual void ClearSelection() = 0;
    // The selection becomes that object alone.
    virtual void SelectOnly(uint32_t uHandle) = 0;

    // iNumber is 1-based; false when the map has no such faction.
    virtual bool GetFaction(int iNumber, TFactionInfo& rInfo) = 0;

    // Mark id -> handle of the object holding that mark.
    virtual CQVarList& GetMarkTable() = 0;
    // False when no object has the handle.
    virtual bool GetObjectPosition(uint32_t uHandle, float afPosition[3]) = 0;
    // A reaction for the id with unlimited duration; false when none was made.
    virtual bool CreateReact(uint32_t uHandle, const CQSID& id) = 0;
    virtual void StopReact(uint32_t uHandle, const CQSID& id) = 0;
    // A map object of the id's definition at the point.
    virtual void CreateMapObject(const CQSID& definition, const float afPosition[3]) = 0;
    // Reads the ping's definition unless it is loaded.
    virtual void LoadMapPingDef(const CQSID& ping) = 0;
    // A minimap ping marker on the object; bPoint for a ping at a point.
    virtual void AttachMapPing(uint32_t uHandle, const CQSID& ping, bool bPoint) = 0;
    // A bare object of the map's own at (x, y); its handle, 0 when none was made.
    virtual uint32_t CreatePingHolder(float fX, float fY) = 0;
};
