/*
 * Builds a coloured half-sphere as a scene tree and turns it into file bytes in memory.
 * BuildSkyDome lays out rings of vertices from just under the horizon upwards, closes them with a
 * single pole vertex, and colours each one by its height through DomeColor. Index arithmetic ties
 * the parts together: vertex s of ring r is r * kSegments + s, and the pole comes last.
 * WriteSkyDome streams that tree to a buffer and copies it out for the caller.
 */
#include "tools/skydome/SkyDome.h"

#include <cmath>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQAllocator.h"

namespace
{
// These sizes give 16 * 32 + 1 = 513 vertices and 15 * 32 * 2 + 32 = 992 triangles, which fit the
// 16-bit counts and indices. Larger values must stay within that range.
constexpr int kRings = 16;
constexpr int kSegments = 32;
constexpr float kRadius = 10000.0f;
// The lowest ring lies this far below the horizon, so no gap shows there.
constexpr float kBelowHorizon = -0.15f;

template <class T>
T* NewDomeArray(size_t uCount)
{
    // Returns raw memory without running constructors, so every element has to be assigned before
    // the shape uses it.
    return static_cast<T*>(NiContainerAlloc(sizeof(T) * uCount));
}

ColorA Mix(const ColorA& a, const ColorA& b, float t)
{
    // t = 0 gives a and t = 1 gives b; alpha is always 1, whatever the inputs hold.
    return ColorA(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f);
}

// Horizon, middle and zenith of a clear day.
ColorA DomeColor(float fHeight)
{
    const ColorA kHorizon(0.78f, 0.84f, 0.9f, 1.0f);
    const ColorA kMiddle(0.5f, 0.66f, 0.86f, 1.0f);
    const ColorA kZenith(0.22f, 0.4f, 0.72f, 1.0f);
    // fHeight is the sine of the elevation, and the part below the horizon keeps the flat horizon
    // colour.
    if (fHeight <= 0.0f)
        return kHorizon;
    // Halfway up this band, at 0.175, the colour is (0.64, 0.75, 0.88).
    if (fHeight < 0.35f)
        return Mix(kHorizon, kMiddle, fHeight / 0.35f);
    // At 0.35 this yields the middle colour, so the bands meet without a seam; 0.35 + 0.65 = 1
    // reaches the zenith colour at the pole.
    return Mix(kMiddle, kZenith, (fHeight - 0.35f) / 0.65f);
}
} // namespace

NiNode* BuildSkyDome()
{
    const uint16_t usVertices = static_cast<uint16_t>(kRings * kSegments + 1);
    Point3* pkPositions = NewDomeArray<Point3>(usVertices);
    ColorA* pkColors = NewDomeArray<ColorA>(usVertices);
    const double dPi = 3.14159265358979323846;
    for (int r = 0; r < kRings; r++)
    {
        // Elevation from just below the horizon up to below the pole.
        const double dT = static_cast<double>(r) / kRings;
        // Rings are evenly spaced in height, not in angle. Ring 0 has -0.15, ring 8 has 0.425 and
        // ring 15 has 0.928; 1 is never reached, so no ring collapses into the pole.
        const double dSin = kBelowHorizon + (1.0 - kBelowHorizon) * dT;
        const double dEl = std::asin(dSin);
        for (int s = 0; s < kSegments; s++)
        {
            const double dAz = 2.0 * dPi * s / kSegments;
            const int v = r * kSegments + s;
            pkPositions[v] = Point3(static_cast<float>(kRadius * std::cos(dEl) * std::cos(dAz)),
                                    static_cast<float>(kRadius * std::cos(dEl) * std::sin(dAz)),
                                    static_cast<float>(kRadius * dSin));
            pkColors[v] = DomeColor(static_cast<float>(dSin));
        }
    }
    const int iTop = kRings * kSegments;
    pkPositions[iTop] = Point3(0.0f, 0.0f, kRadius);
    pkColors[iTop] = DomeColor(1.0f);

    // Triangles wound to face the inside, where the camera is.
    const uint16_t usTriangles = static_cast<uint16_t>((kRings - 1) * kSegments * 2 + kSegments);
    uint16_t* pusList = NewDomeArray<uint16_t>(static_cast<size_t>(usTriangles) * 3);
    size_t n = 0;
    auto Add = [&](int a, int b, int c) {
        pusList[n++] = static_cast<uint16_t>(a);
        pusList[n++] = static_cast<uint16_t>(b);
        pusList[n++] = static_cast<uint16_t>(c);
    };
    for (int r = 0; r + 1 < kRings; r++)
    {
        for (int s = 0; s < kSegments; s++)
        {
            const int a = r * kSegments + s;
            // The modulo joins the last segment to the first. For r = 0 and s = 31 the corners are
            // a = 31, b = 0, c = 63, d = 32.
            const int b = r * kSegments + (s + 1) % kSegments;
            const int c = a + kSegments;
            const int d = b + kSegments;
            Add(a, c, b);
            Add(b, c, d);
        }
    }
    // A fan closes the top: the last ring starts at 480 and the pole is 512, so the final triangle
    // is 511, 512, 480.
    for (int s = 0; s < kSegments; s++)
        Add((kRings - 1) * kSegments + s, iTop, (kRings - 1) * kSegments + (s + 1) % kSegments);

    NiTriShape* pkDome =
        new NiTriShape(usVertices, pkPositions, nullptr, pkColors, nullptr, 0, 0, usTriangles, pusList);
    pkDome->SetName("SkyDome");
    NiVertexColorProperty* pkVertexColor = new NiVertexColorProperty;
    pkVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
    pkVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    pkDome->AttachProperty(pkVertexColor);
    // The sky stays behind everything: it never writes depth.
    NiZBufferProperty* pkDepth = new NiZBufferProperty;
    // Setting only the test flag leaves depth writing off while nearer geometry can still hide the
    // dome.
    pkDepth->SetFlags(NiZBufferProperty::ZTEST_MASK);
    pkDome->AttachProperty(pkDepth);

    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("Sky");
    pkRoot->AttachChild(pkDome);
    return pkRoot;
}

bool WriteSkyDome(std::vector<char>& vecOut)
{
    // The smart pointer owns the tree and frees it on every return path.
    RefPtr<NiNode> spRoot = BuildSkyDome();
    NiSceneStream kStream;
    kStream.InsertTopObject(spRoot);
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    if (!kStream.SaveToMemory(pcBuffer, uSize) || !pcBuffer)
        return false;
    // The bytes are copied because the stream's buffer is released right after. On failure vecOut
    // keeps its old content.
    vecOut.assign(pcBuffer, pcBuffer + uSize);
    QFreeObject(pcBuffer);
    return true;
}
