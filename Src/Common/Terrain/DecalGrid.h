#pragma once
// The vertex grid a decal lays over the terrain: its cell rectangle, its
// triangles (the terrain's alternating diagonal, without the triangles that
// hold only a grid corner) and its texture transform.
#include <cstdint>
#include <vector>

class TextureTransform;

// Cell coordinates x0, y0, x1, y1 (x1, y1 exclusive).
struct TDecalGridRect
{
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const TDecalGridRect&) const = default;
};

// The map's vertex rectangle the grid is clamped into (max exclusive).
struct TDecalGridBounds
{
    int32_t m_iMinX = 0, m_iMinY = 0, m_iMaxX = 0, m_iMaxY = 0;
};

struct TDecalPlacement
{
    float x = 0.0f, y = 0.0f;   // centre, world units
    float m_fSize = 0.0f;       // the definition's size
    float m_fScale = 1.0f;
    float m_fRotation = 0.0f;   // radians
};

// Every vertex index must fit 16 bits.
constexpr int64_t DECAL_MAX_VERTICES = 65535;

// The scale of a placement size: size / definition size, or -size for a
// negative size (a scale factor).
float DecalScaleOfSize(float fSize, float fDefinitionSize);
// Grid units to the decal's half diagonal (at least 101 world units), clamped
// into the bounds; the centre cell goes to piCentre (x, y) when given.
TDecalGridRect ComputeDecalGridRect(const TDecalPlacement& kPlacement, const TDecalGridBounds& kBounds,
                                    int32_t* piCentre = nullptr);
// One more vertex on the high sides unless they are at the maximum.
TDecalGridRect WidenDecalGridRect(TDecalGridRect kRect, const TDecalGridBounds& kBounds);
// Whether the widened rectangle of the placement is not empty and lies
// inside the built one.
bool DecalFitsGrid(const TDecalPlacement& kPlacement, const TDecalGridBounds& kBounds, const TDecalGridRect& kBuilt);
// The triangle list (three indices each) of a widened rectangle; false and
// nothing when its vertices would not fit 16-bit indices.
bool BuildDecalTriangles(const TDecalGridRect& kRect, std::vector<uint16_t>& vecIndices);
// Sets the base map's transform for the placement over the built grid;
// answers whether it changed.
bool UpdateDecalTexTransform(TextureTransform& kTransform, const TDecalPlacement& kPlacement,
                             const TDecalGridRect& kBuilt, bool bMirror, bool bFlip);
