#pragma once
// CGameMapCommands: the console's questions answered by a game map. Colours,
// switches, variables, selection, factions, objects by handle and minimap
// pings act on the map; what the map does not keep (saved colours, the
// high-objects switch, marks' reactions) answers nothing. Pings live on the
// local machine only: a point's ping is carried by an asynchronous marker
// object, outside checksums and synchronised handles.
#include "Src/Common/World/IMapCommands.h"
#include "library/foundation/CQVarList.h"

class CGameMap;

class CGameMapCommands : public IMapCommands
{
public:
    explicit CGameMapCommands(CGameMap* pMap) : m_pMap(pMap) {}

    void GetSunColor(float afColor[3]) override;
    void SetSunColor(const float afColor[3]) override;
    void SetSavedSunColor(const float[3]) override {}
    void ApplySunColor() override;
    void GetAmbientColor(float afColor[3]) override;
    void SetAmbientColor(const float afColor[3]) override;
    void SetSavedAmbientColor(const float[3]) override {}
    void RefreshAllObjects() override;
    void GetFogColor(float afColor[3]) override;
    void SetFogColor(const float afColor[3]) override;

    bool HasSkySet() override;
    void ClearSky() override;

    bool GetReflections() override;
    void SetReflections(bool bOn) override;
    int GetWaterBasinCount() override;
    void RenderWaterReflection(int, NiCamera*, float) override {}
    bool GetHighObjectsTransparency() override { return false; }
    void SetHighObjectsTransparency(bool) override {}
    void RebuildShadows() override {}

    CQVarList& GetVars() override;
    void ClearSelection() override;
    void SelectOnly(uint32_t uHandle) override;

    bool GetFaction(int iNumber, TFactionInfo& rInfo) override;

    CQVarList& GetMarkTable() override { return m_kMarks; }
    bool GetObjectPosition(uint32_t uHandle, float afPosition[3]) override;
    bool CreateReact(uint32_t, const CQSID&) override { return false; }
    void StopReact(uint32_t, const CQSID&) override {}
    void CreateMapObject(const CQSID&, const float[3]) override {}
    // The definitions are read by each ping when it first draws.
    void LoadMapPingDef(const CQSID&) override {}
    // A ping of the kind on the map object; a point's marker goes with it.
    void AttachMapPing(uint32_t uHandle, const CQSID& ping, bool bPoint) override;
    // An asynchronous marker at (x, y) on the ground.
    uint32_t CreatePingHolder(float fX, float fY) override;

private:
    void GetColorVar(const char* pszName, float afColor[3]);
    void SetColorVar(const char* pszName, const float afColor[3]);

    CGameMap* m_pMap;
    CQVarList m_kMarks;
};
