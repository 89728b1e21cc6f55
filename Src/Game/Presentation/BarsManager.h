#pragma once
// CBarsManager: the map's health bars, drawn in batches. Each frame the
// gauges hand their bars over as records; the frame update packs them, 42 to
// a mesh, into the "vBarsPoints" constants of prebuilt quad meshes that the
// "_Bars" shader places on the screen.
#include <cstdint>
#include <vector>

#include "Src/Game/GameMap/IBarSink.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQObject.h"

class BaseMap;
class NiNode;
class NiTexture;
class NiTriShape;

class CBarsManager : public CQRefObject
{
    QCLASS_DECLARE(CBarsManager)

public:
    enum : uint32_t
    {
        BARS_PER_MESH = 42,
        MAX_MESHES = 100,
        FLOATS_PER_BAR = 12,
    };
    struct TBar
    {
        float m_afOffset[3];
        float m_afPosition[3];
        float m_fFirstSize;
        float m_fSecondSize;
        float m_afColor[4];
    };

    // The texture "data/textures/ui/health_bar.dds" of the texture cache.
    CBarsManager();
    ~CBarsManager() override;

    // The map whose "__SelGeometry" root holds the bars and whose size
    // gives the meshes' bound.
    void SetMap(BaseMap* pMap) { m_pMap = pMap; }
    void AddBar(const float* pfOffset, const float* pfPosition, float fFirstSize, float fSecondSize,
                const float* pfColor);
    // The frame update: every mesh hidden, then as many shown and filled as
    // the records need (at most 100 meshes); the records are emptied.
    void BuildGeometry();

    const std::vector<TBar>& GetBars() const { return m_vecBars; }
    uint32_t GetMeshCount() const { return m_uMeshCount; }
    NiTriShape* GetMesh(uint32_t i) const { return i < MAX_MESHES ? m_aspMeshes[i].Get() : nullptr; }
    NiNode* GetBarsNode() const { return m_spNode; }

private:
    NiTriShape* BuildMesh() const;

    std::vector<TBar> m_vecBars;
    RefPtr<NiTriShape> m_aspMeshes[MAX_MESHES];
    uint32_t m_uMeshCount = 0;
    RefPtr<NiTexture> m_spTexture;
    RefPtr<NiNode> m_spNode;
    BaseMap* m_pMap = nullptr;
};

// The gauges' sink on a bars manager: a part's offset, anchor, length and
// height become a bar.
class CBarsManagerSink : public IBarSink
{
public:
    explicit CBarsManagerSink(CBarsManager& kManager) : m_kManager(kManager) {}
    void AddBar(const TBarPart& kPart) override;

private:
    CBarsManager& m_kManager;
};

// The map's bars manager, counted once; BuildBarsGeometry is its frame
// update.
CBarsManager* CreateBarsManager(BaseMap* pMap);
void BuildBarsGeometry(CBarsManager& kBars);
void ReleaseBarsManager(CBarsManager* pBars);
