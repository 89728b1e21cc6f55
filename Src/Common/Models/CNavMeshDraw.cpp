/*
 * Builds line geometry that makes a navigation mesh visible. The builder object below is installed
 * during static initialisation; when asked, it makes one root node, hangs an outline node under it
 * for each live polygon and then adds the debug path. An outline comes from walking the polygon's
 * ring of edges, and its colour from the polygon's flags.
 */
#include "Src/Common/Models/CNavMeshDraw.h"

#include <cmath>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "library/scenegraph/DebugGeometry.h"

namespace
{
// The order of the tests is the priority: a highlighted polygon is red even when it is also in the
// open or closed set, and the pocket colour shows only on an open polygon that is in neither set.
ColorA DrawPolyColor(const CNavMesh& mesh, uint32_t n)
{
    const uint16_t usFlags = mesh.GetPoly(n).flags;
    if (usFlags & NAVPOLY_HIGHLIGHT)
        return ColorA(1, 0, 0, 1);
    if (usFlags & NAVPOLY_OPEN_SET)
        return ColorA(1, 1, 0, 1);
    if (usFlags & NAVPOLY_CLOSED_SET)
        return ColorA(0, 1, 1, 1);
    if (mesh.NavPolyIsOpen(n))
        return (usFlags & NAVPOLY_POCKET) ? ColorA(0, 0, 1, 1) : ColorA(1, 1, 1, 1);
    return ColorA(0, 0, 0, 1);
}

bool DrawIsValid(const TNavPoint& p)
{
    return p.x != g_kNavInvalidPoint.x || p.y != g_kNavInvalidPoint.y || p.z != g_kNavInvalidPoint.z;
}

Point3 DrawPoint(const TNavPoint& p)
{
    return Point3(p.x, p.y, p.z);
}
}

float Point3SetLength(Point3& v, float fLength)
{
    const float fOld = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (fOld > 0.0f)
        v *= fLength / fOld;
    return fOld;
}

NiNode* BuildPolyGeometry(const CNavMesh& mesh, uint32_t uPoly)
{
    const ColorA kColor = DrawPolyColor(mesh, uPoly);
    std::vector<Point3> vecPoints;
    const uint32_t uFirst = mesh.GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    // The walk relies on the next links leading back to the first edge. It yields at least one
    // point, so the division by the count below never meets zero.
    do
    {
        vecPoints.push_back(DrawPoint(mesh.GetNavVertex(e)));
        e = mesh.GetEdge(e).next;
    } while (e != uFirst);
    Point3 kCentre(0, 0, 0);
    for (const Point3& p : vecPoints)
        kCentre += p;
    kCentre = kCentre / static_cast<float>(vecPoints.size());
    // Pulled in by 0.1, so that neighbouring outlines stay apart.
    for (Point3& p : vecPoints)
    {
        Point3 kToCentre = kCentre - p;
        const float fLength = kToCentre.Length();
        // A corner 5 from the centre ends 4.9 from it; one at 0.2 or nearer stays, so a tiny
        // polygon does not collapse.
        if (fLength > 0.2f)
        {
            Point3SetLength(kToCentre, 0.1f);
            p += kToCentre;
        }
    }
    NiNode* pkNode = new NiNode(static_cast<uint32_t>(vecPoints.size()));
    // The modulo closes the outline: with four corners the last line runs from 3 to 0.
    for (size_t i = 0; i < vecPoints.size(); i++)
        pkNode->AttachChild(CreateLine(vecPoints[i], vecPoints[(i + 1) % vecPoints.size()], kColor));
    return pkNode;
}

namespace
{
// The drawing side's builder, installed before main.
class CNavMeshDebugDraw : public INavMeshDebugGeometry
{
public:
    NiNode* BuildDebugGeometry(const CNavMesh& mesh) override
    {
        NiNode* pkRoot = new NiNode();
        // Polygon indices start at 1, and m_uPolyHigh itself is included.
        for (uint32_t n = 1; n <= mesh.m_uPolyHigh; n++)
            if (mesh.IsPolyLive(n))
                pkRoot->AttachChild(BuildPolyGeometry(mesh, n));
        const ColorA kGreen(0, 1, 0, 1);
        // An invalid point ends the line: no segment runs from it or to it.
        TNavPoint kPrev = g_kNavInvalidPoint;
        for (const TNavPoint& p : mesh.GetDebugPath())
        {
            if (DrawIsValid(kPrev) && DrawIsValid(p))
                pkRoot->AttachChild(CreateLine(DrawPoint(kPrev), DrawPoint(p), kGreen));
            kPrev = p;
        }
        return pkRoot;
    }
};

CNavMeshDebugDraw s_NavMeshDebugDraw;
const bool s_bNavMeshDebugDrawInstalled = (INavMeshDebugGeometry::SetCurrent(&s_NavMeshDebugDraw), true);
}  // namespace
