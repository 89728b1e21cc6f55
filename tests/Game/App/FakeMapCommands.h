/*
 * Stands in for a map and a camera while console commands run. Getters answer from public fields
 * that a test can preset, and most actions append a line of text to m_Calls, so both the requests
 * and their order can be compared. Some setters, such as those for reflections and the active
 * operator, log nothing and show only in their fields. The map exposes the recorder through
 * GetCommands, while the camera keeps a log of its own.
 */
#pragma once
// What the console's commands ask of a map, recorded: its colours, sky set,
// switches, basins, variables, factions, objects by handle, reactions,
// created objects and pings; and a camera controller with named operators
// and a cycle.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/World/IMapCommands.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/App/GameAppFixture.h"

class FakeMapCommands : public IMapCommands
{
public:
    struct TObject
    {
        float afPosition[3];
        bool bReacts = true;  // CreateReact succeeds
    };

    void GetSunColor(float afColor[3]) override { Copy(afColor, m_afSun); }
    // Of the colour setters only this one also stores its value, so a later GetSunColor returns
    // it. The ambient and fog getters go on returning their fields whatever is set through the
    // interface.
    void SetSunColor(const float afColor[3]) override { Record("SetSunColor", afColor), Copy(m_afSun, afColor); }
    void SetSavedSunColor(const float afColor[3]) override { Record("SetSavedSunColor", afColor); }
    void ApplySunColor() override { m_Calls.push_back("ApplySunColor"); }
    void GetAmbientColor(float afColor[3]) override { Copy(afColor, m_afAmbient); }
    void SetAmbientColor(const float afColor[3]) override { Record("SetAmbientColor", afColor); }
    void SetSavedAmbientColor(const float afColor[3]) override { Record("SetSavedAmbientColor", afColor); }
    void RefreshAllObjects() override { m_Calls.push_back("RefreshAllObjects"); }
    void GetFogColor(float afColor[3]) override { Copy(afColor, m_afFog); }
    void SetFogColor(const float afColor[3]) override { Record("SetFogColor", afColor); }
    bool HasSkySet() override { return m_bSky; }
    // Besides logging, this changes the answer of HasSkySet, so a command that asks again sees the
    // sky gone.
    void ClearSky() override
    {
        m_bSky = false;
        m_Calls.push_back("ClearSky");
    }
    bool GetReflections() override { return m_bReflections; }
    void SetReflections(bool bOn) override { m_bReflections = bOn; }
    int GetWaterBasinCount() override { return m_iBasins; }
    void RenderWaterReflection(int iBasin, NiCamera*, float) override
    {
        // Only the basin number is logged, which is enough to check that each basin was visited
        // and in which order; the camera and the float are dropped.
        m_Calls.push_back("RenderWaterReflection " + std::to_string(iBasin));
    }
    bool GetHighObjectsTransparency() override { return m_bHighObjects; }
    void SetHighObjectsTransparency(bool bOn) override { m_bHighObjects = bOn; }
    void RebuildShadows() override { m_Calls.push_back("RebuildShadows"); }
    // The list is handed out by reference, so what a command writes lands in m_Vars, where the
    // test can read it.
    CQVarList& GetVars() override { return m_Vars; }
    void ClearSelection() override { m_Calls.push_back("ClearSelection"); }
    void SelectOnly(uint32_t uHandle) override { m_Calls.push_back("SelectOnly " + std::to_string(uHandle)); }
    bool GetFaction(int iNumber, TFactionInfo& rInfo) override
    {
        // For an unknown number rInfo is left untouched, so the caller has to look at the result
        // before using it.
        auto it = m_Factions.find(iNumber);
        if (it == m_Factions.end())
            return false;
        rInfo = it->second;
        return true;
    }
    CQVarList& GetMarkTable() override { return m_Marks; }
    bool GetObjectPosition(uint32_t uHandle, float afPosition[3]) override
    {
        // find does not add an entry, so asking about an unknown handle fails, leaves afPosition
        // as it was and keeps m_Objects unchanged.
        auto it = m_Objects.find(uHandle);
        if (it == m_Objects.end())
            return false;
        Copy(afPosition, it->second.afPosition);
        return true;
    }
    bool CreateReact(uint32_t uHandle, const CQSID& id) override
    {
        m_Calls.push_back("CreateReact " + std::to_string(uHandle) + " " + id.GetTextPointer());
        // Indexing adds an entry for an unknown handle with bReacts true. Such a call succeeds,
        // and from then on GetObjectPosition finds the handle too. To make a reaction fail, the
        // test must set bReacts to false beforehand.
        return m_Objects[uHandle].bReacts;
    }
    void StopReact(uint32_t uHandle, const CQSID& id) override
    {
        m_Calls.push_back("StopReact " + std::to_string(uHandle) + " " + id.GetTextPointer());
    }
    void CreateMapObject(const CQSID& definition, const float afPosition[3]) override
    {
        Record(std::string("CreateMapObject ") + definition.GetTextPointer(), afPosition);
    }
    void LoadMapPingDef(const CQSID& ping) override
    {
        m_Calls.push_back(std::string("LoadMapPingDef ") + ping.GetTextPointer());
    }
    void AttachMapPing(uint32_t uHandle, const CQSID& ping, bool bPoint) override
    {
        m_Calls.push_back("AttachMapPing " + std::to_string(uHandle) + " " + ping.GetTextPointer() +
                          (bPoint ? " point" : ""));
    }
    uint32_t CreatePingHolder(float fX, float fY) override
    {
        // The log always shows three numbers, so a holder at (5, 6) is recorded as
        // "CreatePingHolder 5,6,0". Every holder gets the same handle, 900, which a test can
        // expect in the AttachMapPing line that follows.
        const float af[3] = {fX, fY, 0.0f};
        Record("CreatePingHolder", af);
        return 900;
    }

    static void Copy(float* pTo, const float* pFrom)
    {
        for (int i = 0; i < 3; ++i)
            pTo[i] = pFrom[i];
    }
    void Record(const std::string& name, const float af[3])
    {
        char acText[96];
        // %g drops trailing zeros, so the initial sun colour is logged as " 1,0.5,0.25". It prints
        // at most six significant digits, which keeps three numbers well inside the buffer.
        snprintf(acText, sizeof(acText), " %g,%g,%g", double(af[0]), double(af[1]), double(af[2]));
        m_Calls.push_back(name + acText);
    }

    float m_afSun[3] = {1.0f, 0.5f, 0.25f};
    float m_afAmbient[3] = {0.2f, 0.4f, 0.6f};
    float m_afFog[3] = {0.1f, 0.0f, 1.0f};
    bool m_bSky = false;
    bool m_bReflections = false;
    int m_iBasins = 0;
    bool m_bHighObjects = false;
    CQVarList m_Vars;
    CQVarList m_Marks;
    std::map<int, TFactionInfo> m_Factions;
    std::map<uint32_t, TObject> m_Objects;
    std::vector<std::string> m_Calls;
};

class CommandsMap : public FakeMap
{
public:
    IMapCommands* GetCommands() override { return &m_Commands; }
    FakeMapCommands m_Commands;
};

// Operators by name; the cycle as the controller keeps it.
class CyclingCamera : public FakeCamera
{
public:
    struct TNamed
    {
        const char* pszName;
        TOperator eOperator;
    };

    TOperator GetActiveOperator() override { return m_eActive; }
    const char* GetActiveOperatorName() override
    {
        // The table is searched first; after that no operator gives null, and an operator without
        // an entry in the table is reported as "galaxy".
        for (const TNamed& named : s_aNames)
            if (named.eOperator == m_eActive)
                return named.pszName;
        return m_eActive == OPERATOR_NONE ? nullptr : "galaxy";
    }
    void Reset() override { m_Calls.push_back("Reset"); }
    void SetOperator(TOperator eOperator) override { m_eActive = eOperator; }
    void ClearCycle() override { m_Cycle.clear(); }
    void AddToCycle(const char* pszName) override
    {
        // A name outside the table is skipped without any sign, while a name given twice enters
        // the cycle twice.
        for (const TNamed& named : s_aNames)
            if (!strcmp(named.pszName, pszName))
                m_Cycle.push_back(named.eOperator);
    }
    void CycleOperator() override
    {
        if (m_Cycle.empty())
            return;
        // The last entry is not compared, which keeps i + 1 in range. With the cycle free, orbit,
        // fps, an active orbit moves on to fps, while fps falls through to free. An operator that
        // is not in the cycle also goes to the first entry.
        for (size_t i = 0; i + 1 < m_Cycle.size(); ++i)
            if (m_Cycle[i] == m_eActive) {
                m_eActive = m_Cycle[i + 1];
                return;
            }
        m_eActive = m_Cycle[0];
    }
    void PlaceFirstPerson(const Point3&, const Point3&) override { m_Calls.push_back("PlaceFirstPerson"); }
    void SetFollowTarget(CWorldObject* pTarget) override
    {
        m_Calls.push_back(pTarget ? "SetFollowTarget object" : "SetFollowTarget none");
    }

    static constexpr TNamed s_aNames[] = {
        {"def", OPERATOR_DEFAULT}, {"free", OPERATOR_FREE}, {"follow", OPERATOR_FOLLOW}, {"lookat", OPERATOR_LOOKAT},
        {"orbit", OPERATOR_ORBIT}, {"meta", OPERATOR_META}, {"fps", OPERATOR_FPS},       {"play", OPERATOR_PLAY},
    };
    TOperator m_eActive = OPERATOR_PLAY;
    std::vector<TOperator> m_Cycle;
    std::vector<std::string> m_Calls;
};
