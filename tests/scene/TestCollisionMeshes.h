/*
 * Generates vertices and indices in plain vectors and turns them into engine geometry in a second
 * step, so a test can compare the engine's answers with the same mesh held in a simple form.
 * MakeCubeMesh and MakeSphereMesh feed MakeTriShape, and MakeStripGrid feeds MakeTriStrips.
 * Indices and counts are 16 bits wide throughout, so a mesh must stay within 65535 vertices.
 */
#pragma once
// Generated triangle meshes for the collision tests and the mesh collision
// benchmark: a cube, a latitude-longitude sphere (whose pole rows hold
// triangles without area) and a strip grid with degenerate joins.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriStrips.h"

struct TestMesh
{
    std::vector<Point3> m_kVertices;
    std::vector<uint16_t> m_kIndices; // three per triangle
};

inline TestMesh MakeCubeMesh(float fHalf)
{
    TestMesh kMesh;
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z: vertex 5 is (+, -, +).
    for (int i = 0; i < 8; i++)
        kMesh.m_kVertices.push_back(Point3(i & 1 ? fHalf : -fHalf, i & 2 ? fHalf : -fHalf, i & 4 ? fHalf : -fHalf));
    // Two triangles per face, wound so that their normals point outward.
    kMesh.m_kIndices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                        2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return kMesh;
}

// 2 x iRings x iSegments triangles.
inline TestMesh MakeSphereMesh(float fRadius, int iRings, int iSegments)
{
    TestMesh kMesh;
    const double dPi = 3.14159265358979323846;
    for (int r = 0; r <= iRings; r++)
    {
        const double dTheta = dPi * r / iRings;
        // Runs to iSegments inclusive, so each ring repeats its first position at the seam and a
        // row holds iSegments + 1 vertices.
        for (int s = 0; s <= iSegments; s++)
        {
            const double dPhi = 2.0 * dPi * s / iSegments;
            kMesh.m_kVertices.push_back(Point3(float(fRadius * std::sin(dTheta) * std::cos(dPhi)),
                                               float(fRadius * std::sin(dTheta) * std::sin(dPhi)),
                                               float(fRadius * std::cos(dTheta))));
        }
    }
    const int iRow = iSegments + 1;
    for (int r = 0; r < iRings; r++)
    {
        for (int s = 0; s < iSegments; s++)
        {
            // a and b are neighbours on one ring, c and d lie below them on the next. With 8
            // segments a row is 9 long, so ring 1, segment 2 gives a 11, b 12, c 20, d 21. The
            // order a, c, b faces outward.
            const uint16_t a = uint16_t(r * iRow + s), b = uint16_t(a + 1), c = uint16_t(a + iRow),
                           d = uint16_t(c + 1);
            kMesh.m_kIndices.insert(kMesh.m_kIndices.end(), {a, c, b, b, c, d});
        }
    }
    return kMesh;
}

// Copies the mesh into NiContainerAlloc arrays that are handed to the shape and not freed here.
inline NiTriShape* MakeTriShape(const TestMesh& kMesh)
{
    const uint16_t usVertices = uint16_t(kMesh.m_kVertices.size());
    const uint16_t usTriangles = uint16_t(kMesh.m_kIndices.size() / 3);
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usVertices));
    for (uint16_t i = 0; i < usVertices; i++)
        pkVertex[i] = kMesh.m_kVertices[i];
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * kMesh.m_kIndices.size()));
    for (size_t i = 0; i < kMesh.m_kIndices.size(); i++)
        pusList[i] = kMesh.m_kIndices[i];
    return new NiTriShape(usVertices, pkVertex, nullptr, nullptr, nullptr, 0, 0, usTriangles, pusList);
}

// One strip over a grid of iColumns x iRows quads in the z = 0 plane, the
// rows joined by two repeated indices (four degenerate triangles each).
struct TestStrip
{
    std::vector<Point3> m_kVertices;
    std::vector<uint16_t> m_kStrip;
};

inline TestStrip MakeStripGrid(int iColumns, int iRows)
{
    TestStrip kGrid;
    for (int r = 0; r <= iRows; r++)
        for (int c = 0; c <= iColumns; c++)
            kGrid.m_kVertices.push_back(Point3(float(c), float(r), 0.0f));
    const int iRow = iColumns + 1;
    for (int r = 0; r < iRows; r++)
    {
        // For 2 x 2 quads the strip is 0 3 1 4 2 5, then 5 3, then 3 6 4 7 5 8. Two extra indices
        // keep every row starting at an even position, so the winding does not flip between rows.
        if (r > 0)
        {
            kGrid.m_kStrip.push_back(kGrid.m_kStrip.back());
            kGrid.m_kStrip.push_back(uint16_t(r * iRow));
        }
        for (int c = 0; c <= iColumns; c++)
        {
            kGrid.m_kStrip.push_back(uint16_t(r * iRow + c));
            kGrid.m_kStrip.push_back(uint16_t((r + 1) * iRow + c));
        }
    }
    return kGrid;
}

inline NiTriStrips* MakeTriStrips(const TestStrip& kGrid)
{
    const uint16_t usVertices = uint16_t(kGrid.m_kVertices.size());
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usVertices));
    for (uint16_t i = 0; i < usVertices; i++)
        pkVertex[i] = kGrid.m_kVertices[i];
    uint16_t* pusLengths = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t)));
    pusLengths[0] = uint16_t(kGrid.m_kStrip.size());
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * kGrid.m_kStrip.size()));
    for (size_t i = 0; i < kGrid.m_kStrip.size(); i++)
        pusList[i] = kGrid.m_kStrip[i];
    // A strip of n indices forms n - 2 triangles, degenerate ones included: 14 indices give 12, of
    // which 8 have area. The strip needs at least three indices.
    return new NiTriStrips(usVertices, pkVertex, nullptr, nullptr, nullptr, 0, 0,
                           uint16_t(kGrid.m_kStrip.size() - 2), pusLengths, pusList);
}
