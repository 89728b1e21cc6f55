// The debug geometry of the map's ray picks: a node under the map's debug
// root, replaced by each pick, holding a wire box per patch and cell tested
// (green when it passed the height cull, red when it did not) and a line per
// piece of the ray.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapPickDebug.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "library/scenegraph/DebugGeometry.h"

namespace
{
class MapPickDebugNode final : public IMapPickDebug
{
public:
    explicit MapPickDebugNode(BaseMap& kMap) : m_kMap(kMap) {}
    ~MapPickDebugNode() override { Detach(); }

    void Begin() override
    {
        Detach();
        m_spNode = new NiNode;
        m_spNode->SetName("__PickDebug");
        if (NiNode* pRoot = m_kMap.GetSceneRoot(BaseMap::ROOT_DEBUG))
            pRoot->AttachChild(m_spNode);
    }
    void AddBox(const float* pfMin, const float* pfMax, bool bPassed) override
    {
        if (!m_spNode)
            return;
        const ColorA kColor = bPassed ? ColorA(0.0f, 1.0f, 0.0f, 1.0f) : ColorA(1.0f, 0.0f, 0.0f, 1.0f);
        m_spNode->AttachChild(CreateBoxFromCorners(Point3(pfMin[0], pfMin[1], pfMin[2]),
                                                   Point3(pfMax[0], pfMax[1], pfMax[2]), kColor));
    }
    void AddSegment(const float* pfFrom, const float* pfTo) override
    {
        if (!m_spNode)
            return;
        m_spNode->AttachChild(CreateLine(Point3(pfFrom[0], pfFrom[1], pfFrom[2]), Point3(pfTo[0], pfTo[1], pfTo[2]),
                                         ColorA(1.0f, 1.0f, 0.0f, 1.0f)));
    }
    void End() override {}

private:
    void Detach()
    {
        if (!m_spNode)
            return;
        if (NiNode* pRoot = m_kMap.GetSceneRoot(BaseMap::ROOT_DEBUG))
            pRoot->DetachChild(m_spNode);
        m_spNode = nullptr;
    }

    BaseMap& m_kMap;
    RefPtr<NiNode> m_spNode;
};
} // namespace

void BaseMap::SetPickDebug(bool bPicking, bool bTerrainHit)
{
    m_bDebugPicking = bPicking;
    m_bDebugTerrainHit = bTerrainHit;
    if ((bPicking || bTerrainHit) && !m_pPickDebug)
        m_pPickDebug = new MapPickDebugNode(*this);
    else if (!bPicking && !bTerrainHit)
    {
        delete m_pPickDebug;
        m_pPickDebug = nullptr;
    }
}
