// The mission markers' connectors: the yellow lines from one marker to the
// next under the marker node.
#include <cstring>

#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Common/MapScene/MapLooksDraw.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "library/scenegraph/DebugGeometry.h"

namespace
{
constexpr float CONNECTOR_HEIGHT = 50.0f;
const char* const CONNECTOR_NAME = "Connector";

// Detaches the first child bearing the connector's name and stops at once, as detaching may
// disturb the indices. One is enough, because DrawMarkerConnector removes the old line before it
// adds another.
void RemoveConnector(NiNode& kNode)
{
    for (uint32_t i = 0; i < kNode.GetChildCount(); i++)
    {
        NiAVObject* pChild = kNode.GetAt(i);
        if (pChild && pChild->GetName() && std::strcmp(pChild->GetName(), CONNECTOR_NAME) == 0)
        {
            kNode.DetachChildAt(i);
            return;
        }
    }
}
} // namespace

void CMapLooks::DrawMarkerConnector(CMissionMarker& kMarker, const CMissionMarker* pNext)
{
    NiNode* pNode = kMarker.GetMarkerNode();
    RemoveConnector(*pNode);
    // The last marker has no successor: its old line is gone by now and no new one is drawn.
    if (!pNext)
        return;
    // Display only: hardware floats, local to the marker's node.
    const Vec3& kOwn = kMarker.GetPosition();
    const Vec3& kOther = pNext->GetPosition();
    const float dx = FloatOfFixp(kOther.x) - FloatOfFixp(kOwn.x);
    const float dy = FloatOfFixp(kOther.y) - FloatOfFixp(kOwn.y);
    const float dz = FloatOfFixp(kOther.z) - FloatOfFixp(kOwn.z);
    // The line rises from this marker, crosses over and drops to the next. With offsets 400, 0, 20
    // the points are (0, 0, 0), (0, 0, 50), (400, 0, 70) and (400, 0, 20).
    const Point3 akPoints[4] = {Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, CONNECTOR_HEIGHT),
                                Point3(dx, dy, dz + CONNECTOR_HEIGHT), Point3(dx, dy, dz)};
    NiLines* pLines = CreateLineGeometry(4, akPoints, ColorA(1.0f, 1.0f, 0.0f, 1.0f));
    if (!pLines)
        return;
    // The name is how RemoveConnector finds this line at the next redraw.
    pLines->SetName(CONNECTOR_NAME);
    pNode->AttachChild(pLines);
}
