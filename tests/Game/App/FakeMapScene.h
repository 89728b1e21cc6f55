/*
 * Feeds the frame code fixed scene values and logs what it asks for in return. Updates, bounds
 * recomputation and sorter requests go to m_Calls, and collected layers go by name to m_Layers, so
 * order is known within each log but not between the two. A test changes the public fields to set
 * up a case, and SceneMap passes the scene to the application through GetScene.
 */
#pragma once
// A map scene that records what the frame asks of it: its updates, the
// sorters it makes and the layers it collects (the object layer draws a
// node of the test's when one is set).
#include <string>
#include <vector>

#include "Src/Common/Models/IMapScene.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// CollectLayer indexes this table with the TLayer value, so the entries must stay in the order of
// that enum and cover all of it.
const char* const s_apszLayers[] = {"effect pass", "trees", "objects", "terrain", "decals", "extra", "flora",
                                    "ground fog", "sky", "effects", "post hook", "final effects"};

class FakeMapScene : public IMapScene
{
public:
    FakeMapScene() { m_spVars = new CQVarList; }

    void UpdateObjects() override { m_Calls.push_back("objects"); }
    void UpdateEnvironment() override { m_Calls.push_back("environment"); }
    void UpdateTerrainFrame() override { m_Calls.push_back("terrain"); }
    CQVarObject* GetVars() override { return m_spVars.Get(); }
    float GetTime() override { return 12.5f; }
    float GetWindPower() override { return 3.0f; }
    // Returns the field itself, so a caller that normalises the vector changes m_kWind: (3, 0, 4)
    // has length 5 and becomes (0.6, 0, 0.8).
    Point3& GetWindDirection() override { return m_kWind; }
    void GetHeightBounds(float& rfLowest, float& rfHighest) override
    {
        rfLowest = m_fLowest;
        rfHighest = m_fHighest;
    }
    void RecomputeHeightBounds() override
    {
        m_Calls.push_back("bounds");
        // Equal bounds describe a flat map, the case in which the height range is zero.
        m_fLowest = m_fHighest = 40.0f;
    }
    void GetExtent(float& rfMinX, float& rfMinY, float& rfMaxX, float& rfMaxY) override
    {
        rfMinX = 0.0f;
        rfMinY = -10.0f;
        rfMaxX = 6400.0f;
        rfMaxY = 3200.0f;
    }
    int GetSizeValue() override { return 64; }
    void ApplyEnvironmentChangers(NiCamera*) override {}
    float GetFieldOfView() override { return 90.0f; }
    void ComputeLightDirection(int) override {}
    void UpdateFrame(NiCamera*, float) override {}
    void ApplyLightingPreset(int) override {}
    float GetFogDistance() override { return 250.0f; }
    Color GetFogColor() override { return Color(0.5f, 2.0f, 0.25f); }
    void SetSceneFogColor(const Color&) override {}
    void GetShadowMatrices(float afAfterLight[16], float afCombined[16]) override
    {
        for (int i = 0; i < 16; i++) {
            // Each cell holds its index, negated in the second matrix, so from index 1 on a value
            // tells both its place and its matrix.
            afAfterLight[i] = float(i);
            afCombined[i] = float(-i);
        }
    }
    void RefreshObjectLighting() override {}
    bool HasExtraLayer() override { return m_bExtra; }
    void PrepareExtraLayer() override {}
    NiAccumulator* CreateSorter(bool bDepthOnly) override
    {
        m_Calls.push_back(bDepthOnly ? "depth sorter" : "batch sorter");
        // The frame gets no sorter and has to draw without one; only the kind it asked for is
        // kept.
        return nullptr;
    }
    void CollectLayer(TLayer eLayer, NiCamera* pkCamera) override
    {
        m_Layers.push_back(s_apszLayers[eLayer]);
        // The layer is logged before this check, so it appears in m_Layers even when no node is
        // set.
        if (eLayer == LAYER_OBJECTS && m_spObjects)
            pkCamera->ProcessVisible(m_spObjects);
    }
    NiAVObject* GetAdditionalScene(uint32_t) override { return nullptr; }
    NiAVObject* GetOverlayScene() override { return nullptr; }
    NiAVObject* GetFrontScene() override { return nullptr; }
    void UpdateReflectionTarget(NiCamera*, float) override {}
    void BuildWaterGeometry(NiCamera*, float) override {}
    void RefreshWaterScreenTexture() override {}

    CQVarObjectPtr m_spVars;
    Point3 m_kWind{3.0f, 0.0f, 4.0f};
    // The lowest height starts above the highest, an impossible range that marks the bounds as not
    // yet computed.
    float m_fLowest = 1000000.0f;
    float m_fHighest = -1000000.0f;
    bool m_bExtra = false;
    // Drawn with the object layer when set.
    RefPtr<NiAVObject> m_spObjects;
    std::vector<std::string> m_Calls;
    std::vector<std::string> m_Layers;
};

class SceneMap : public FakeMap
{
public:
    IMapScene* GetScene() override { return &m_Scene; }
    FakeMapScene m_Scene;
};

}
