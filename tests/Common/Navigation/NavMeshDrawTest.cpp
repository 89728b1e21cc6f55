/*
 * Checks the line geometry that BuildDebugGeometry and BuildPolyGeometry make from a navigation
 * mesh: where outline points lie, which colour a polygon's flags and slope give, and how the debug
 * path splits into segments. The outline and colour tests share a fixture of two triangles, build
 * scene nodes from it and read positions and colours back from the child lines. The last test
 * checks vector rescaling alone, without a mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Common/Models/CNavMeshDraw.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"

namespace
{
// A large triangle (1) and, beside it, a small one (2) whose corners lie
// within 0.2 of its centroid.
void MakeDrawMesh(CNavMesh& mesh)
{
    for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {10, 10, 1}, {10.25f, 10, 1},
                                              {10, 10.25f, 1}})
        mesh.AddVertex(p);
    // Vertices are numbered from 1 in the order they were added, so 4, 5 and 6 are the small
    // triangle's corners.
    mesh.AddTriangle(1, 2, 3, 0);
    mesh.AddTriangle(4, 5, 6, 0);
    mesh.UnmarkPoly(1);
    mesh.UnmarkPoly(2);
}

Color LineColor(NiAVObject* pkLine)
{
    const NiMaterialProperty* pkMaterial =
        static_cast<const NiMaterialProperty*>(pkLine->GetPropertyByType(NiProperty::MATERIAL));
    // The -1 fallback equals no colour expected below, so a line without a material fails the
    // comparison instead of dereferencing null.
    return pkMaterial ? pkMaterial->GetDiffuseColor() : Color(-1, -1, -1);
}

const Point3* LinePoints(NiAVObject* pkLine)
{
    // The cast is unchecked: pkLine must really be a NiLines.
    return static_cast<NiLines*>(pkLine)->GetModelData()->GetVertices();
}
}

TEST(NavMeshDraw, OutlinesArePulledTowardsTheCentroid)
{
    CNavMesh mesh;
    MakeDrawMesh(mesh);
    EXPECT_NAVMESH_VALID(mesh);
    RefPtr<NiNode> spRoot = BuildDebugGeometry(mesh);
    ASSERT_EQ(spRoot->GetChildCount(), 2u);
    NiNode* pkLarge = static_cast<NiNode*>(spRoot->GetAt(0));
    ASSERT_EQ(pkLarge->GetChildCount(), 3u);
    // Corner (0,0) is sqrt(2) from the centroid (1,1): moved 0.1 along the
    // diagonal, to (0.0707, 0.0707).
    const Point3* pkFirst = LinePoints(pkLarge->GetAt(0));
    const double dStep = 0.1 / std::sqrt(2.0);
    EXPECT_NEAR(pkFirst[0].x, dStep, 1e-6);
    EXPECT_NEAR(pkFirst[0].y, dStep, 1e-6);
    // Corner (3,0) is sqrt(5) away along (-2, 1).
    EXPECT_NEAR(pkFirst[1].x, 3.0 - 0.2 / std::sqrt(5.0), 1e-6);
    // The direction (-2, 1) / sqrt(5) times 0.1 moves the corner to about (2.9106, 0.0447).
    EXPECT_NEAR(pkFirst[1].y, 0.1 / std::sqrt(5.0), 1e-6);
    // The last segment closes the ring back to the first corner.
    const Point3* pkLast = LinePoints(pkLarge->GetAt(2));
    EXPECT_EQ(pkLast[1], pkFirst[0]);
    EXPECT_EQ(LineColor(pkLarge->GetAt(0)), Color(1, 1, 1));
    // The small triangle is drawn as it is.
    NiNode* pkSmall = static_cast<NiNode*>(spRoot->GetAt(1));
    ASSERT_EQ(pkSmall->GetChildCount(), 3u);
    // The corners lie about 0.118 and 0.186 from the centroid (10.083, 10.083); the comparison is
    // exact, so even a tiny shift would fail.
    EXPECT_EQ(LinePoints(pkSmall->GetAt(0))[0], Point3(10, 10, 1));
    EXPECT_EQ(LinePoints(pkSmall->GetAt(0))[1], Point3(10.25f, 10, 1));
    EXPECT_EQ(LinePoints(pkSmall->GetAt(2))[0], Point3(10, 10.25f, 1));
}

TEST(NavMeshDraw, ColourByFlags)
{
    // The rows go down in precedence, and the first three also set a flag that must lose. The two
    // slope rows fix the limit: 8 still counts as open, 9 is drawn like a blocked polygon.
    const struct
    {
        const char* pszName;
        uint16_t usFlags;
        uint8_t ucSlope;
        Color kColor;
    } aCases[] = {
        {"highlighted beats everything", NAVPOLY_HIGHLIGHT | NAVPOLY_OPEN_SET | NAVPOLY_BLOCKED, 0, Color(1, 0, 0)},
        {"open set", NAVPOLY_OPEN_SET | NAVPOLY_CLOSED_SET, 0, Color(1, 1, 0)},
        {"closed set", NAVPOLY_CLOSED_SET | NAVPOLY_POCKET, 0, Color(0, 1, 1)},
        {"open pocket", NAVPOLY_POCKET, 3, Color(0, 0, 1)},
        {"open", 0, 8, Color(1, 1, 1)},
        {"blocked pocket", NAVPOLY_BLOCKED | NAVPOLY_POCKET, 0, Color(0, 0, 0)},
        {"too steep", 0, 9, Color(0, 0, 0)},
    };
    for (const auto& c : aCases)
    {
        // A fresh mesh for each row keeps the flags of one case out of the next.
        CNavMesh mesh;
        MakeDrawMesh(mesh);
        mesh.GetPoly(1).flags |= c.usFlags;
        mesh.GetPoly(1).slope = c.ucSlope;
        RefPtr<NiNode> spPoly = BuildPolyGeometry(mesh, 1);
        ASSERT_EQ(spPoly->GetChildCount(), 3u) << c.pszName;
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(LineColor(spPoly->GetAt(i)), c.kColor) << c.pszName;
    }
}

TEST(NavMeshDraw, DebugPathAndEmptyMesh)
{
    CNavMesh empty;
    RefPtr<NiNode> spEmpty = BuildDebugGeometry(empty);
    EXPECT_EQ(spEmpty->GetChildCount(), 0u);
    EXPECT_EQ(empty.ToString(), "Vertices\n--------\n\nPolys\n-----\n");

    // Three points make two green segments; an invalid point breaks the line.
    empty.GetDebugPath() = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, g_kNavInvalidPoint, {5, 5, 0}, {6, 5, 0}};
    // The mesh has no polygons, so the children are path segments alone: two from the first three
    // points and one from (5, 5) to (6, 5).
    RefPtr<NiNode> spPath = BuildDebugGeometry(empty);
    ASSERT_EQ(spPath->GetChildCount(), 3u);
    EXPECT_EQ(LinePoints(spPath->GetAt(1))[0], Point3(1, 0, 0));
    EXPECT_EQ(LinePoints(spPath->GetAt(1))[1], Point3(1, 1, 0));
    EXPECT_EQ(LinePoints(spPath->GetAt(2))[0], Point3(5, 5, 0));
    EXPECT_EQ(LineColor(spPath->GetAt(0)), Color(0, 1, 0));
}

TEST(NavMeshDraw, Point3SetLength)
{
    Point3 v(3, 4, 0);
    // The return value is the old length, 5, while v is rescaled in place: 3 * 10 / 5 = 6 and 4 *
    // 10 / 5 = 8.
    EXPECT_EQ(Point3SetLength(v, 10.0f), 5.0f);
    EXPECT_EQ(v, Point3(6, 8, 0));
    Point3 zero(0, 0, 0);
    // A zero vector has no direction to stretch, so it stays zero and the result is its old
    // length.
    EXPECT_EQ(Point3SetLength(zero, 2.0f), 0.0f);
    EXPECT_EQ(zero, Point3(0, 0, 0));
}
