/*
 * Builds small scene objects from points, sizes and a colour: indexed quads, poly-lines, wire
 * boxes, a beam strip and a collapsed particle quad. The quad helpers funnel into
 * CreateQuadGeometry and the line helpers into CreateLineGeometry, and these two attach the colour
 * through AttachColor. A wire box is a node of unit lines that are sized purely by their
 * transforms, so it can be resized later without touching vertices, as long as its child order is
 * kept. The beam and the particle quad take no colour and get no properties here.
 */
#include "library/scenegraph/DebugGeometry.h"

#include <cmath>

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneBounds.h"

namespace
{

// Gives the object its own new material and vertex colour property, so recolouring one shape later
// leaves the others alone.
void AttachColor(NiAVObject* pkObject, const ColorA& kColor)
{
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    const Color kRGB(kColor.r, kColor.g, kColor.b);
    pkMaterial->SetAmbientColor(kRGB);
    pkMaterial->SetDiffuseColor(kRGB);
    pkMaterial->SetSpecularColor(kRGB);
    pkMaterial->SetEmittance(kRGB);
    pkMaterial->SetAlpha(kColor.a);
    pkObject->AttachProperty(pkMaterial);
    NiVertexColorProperty* pkVertexColor = new NiVertexColorProperty;
    // Vertex colours are ignored because the coloured shapes here are built without them.
    // LIGHTING_E leaves the emissive colour as the one that shows, so a shape keeps its colour in
    // an unlit scene.
    pkVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_IGNORE);
    pkVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    pkObject->AttachProperty(pkVertexColor);
}

// Signs for the four parallel edges of a box: the first belongs to the lower of the two other
// axes, the second to the higher.
constexpr float SIGNS[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
} // namespace

NiTriShape* CreateQuadGeometry(const Point3& kP0, const Point3& kP1, const Point3& kP2, const Point3& kP3,
                               const ColorA& kColor)
{
    // The geometry data takes over these arrays and frees them, so they must come from
    // NewSceneArray; a stack array or one from new[] must not be passed on.
    Point3* pkVertex = NewSceneArray<Point3>(4);
    pkVertex[0] = kP0;
    pkVertex[1] = kP1;
    pkVertex[2] = kP2;
    pkVertex[3] = kP3;
    uint16_t* pusList = NewSceneArray<uint16_t>(6);
    // The triangles share the edge 1-2, so the points must come row by row, not around the rim:
    // (0,0), (1,0), (0,1), (1,1) gives a full square. Starting the second triangle at 2 keeps both
    // wound the same way.
    const uint16_t ausList[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++)
        pusList[i] = ausList[i];
    NiTriShape* pkShape = new NiTriShape(4, pkVertex, nullptr, nullptr, nullptr, 0, 0, 2, pusList);
    AttachColor(pkShape, kColor);
    // An opaque colour gets no alpha property and so no blending; the test is exact, so even 0.999
    // turns blending on.
    if (kColor.a != 1.0f)
    {
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(uint16_t(NiAlphaProperty::ALPHA_BLEND_MASK |
                                   (NiAlphaProperty::ALPHA_SRCALPHA << NiAlphaProperty::SRC_BLEND_POS) |
                                   (NiAlphaProperty::ALPHA_INVSRCALPHA << NiAlphaProperty::DEST_BLEND_POS)));
        pkShape->AttachProperty(pkAlpha);
    }
    return pkShape;
}

NiTriShape* CreateQuadFromCorners(const Point3& kA, const Point3& kB, const ColorA& kColor)
{
    // The first edge runs along x alone and the second along y and z, so the result is a flat
    // rectangle: a = (0,0,0) and b = (2,1,3) add (2,0,0) and (0,1,3). Corners with equal x give a
    // quad without area.
    return CreateQuadGeometry(kA, Point3(kB.x, kA.y, kA.z), Point3(kA.x, kB.y, kB.z), kB, kColor);
}

NiTriShape* CreateQuadXY(const Point2& kA, const Point2& kB, const ColorA& kColor)
{
    return CreateQuadFromCorners(Point3(kA.x, kA.y, 0.0f), Point3(kB.x, kB.y, 0.0f), kColor);
}

NiLines* CreateLineGeometry(uint16_t usCount, const Point3* pkPoints, const ColorA& kColor)
{
    Point3* pkVertex = NewSceneArray<Point3>(usCount);
    uint8_t* pucFlags = NewSceneArray<uint8_t>(usCount);
    for (uint16_t i = 0; i < usCount; i++)
    {
        pkVertex[i] = pkPoints[i];
        // A flag of 1 joins a vertex to the next one. The last is 0, which leaves the line open:
        // three points get 1, 1, 0. To close a loop, the caller repeats the first point at the
        // end.
        pucFlags[i] = i + 1 < usCount ? 1 : 0;
    }
    NiLines* pkLines = new NiLines(new NiLinesData(usCount, pkVertex, pucFlags));
    AttachColor(pkLines, kColor);
    return pkLines;
}

NiLines* CreateLine(const Point3& kFrom, const Point3& kTo, const ColorA& kColor)
{
    // A local array will do, since CreateLineGeometry copies the points.
    const Point3 akPoints[2] = {kFrom, kTo};
    return CreateLineGeometry(2, akPoints, kColor);
}

NiNode* CreateBoxLines(const Point3& kHalfExtents, const ColorA& kColor)
{
    NiNode* pkBox = new NiNode(12);
    const Point3 akAxis[3] = {Point3::UNIT_X, Point3::UNIT_Y, Point3::UNIT_Z};
    // The order matters: SetBoxLineExtents finds the lines of an axis at slots 4 * axis to 4 *
    // axis + 3, so x has 0-3, y 4-7 and z 8-11.
    for (int iAxis = 0; iAxis < 3; iAxis++)
        for (int i = 0; i < 4; i++)
            pkBox->AttachChild(CreateLine(-akAxis[iAxis], akAxis[iAxis], kColor));
    SetBoxLineExtents(pkBox, kHalfExtents);
    return pkBox;
}

void SetBoxLineExtents(NiNode* pkBox, const Point3& kHalfExtents)
{
    if (!pkBox)
        return;
    const float afHalf[3] = {kHalfExtents.x, kHalfExtents.y, kHalfExtents.z};
    for (int iAxis = 0; iAxis < 3; iAxis++)
    {
        // For the y axis these are 2 and 0, which the next step sorts to low 0 and high 2, so the
        // signs apply in x, y, z order.
        const int iFirst = (iAxis + 1) % 3, iSecond = (iAxis + 2) % 3;
        // The two other axes in x, y, z order.
        const int iLow = iFirst < iSecond ? iFirst : iSecond, iHigh = iFirst < iSecond ? iSecond : iFirst;
        for (int i = 0; i < 4; i++)
        {
            NiAVObject* pkLine = pkBox->GetAt(uint32_t(4 * iAxis + i));
            if (!pkLine)
                continue;
            // The line's own axis stays at 0 because the line is already centred on it. With half
            // extents (1, 2, 3), slot 5 is the second y line: it goes to (-1, 0, 3) with scale 2
            // and so reaches from y = -2 to 2.
            float afPlace[3] = {0.0f, 0.0f, 0.0f};
            afPlace[iLow] = SIGNS[i][0] * afHalf[iLow];
            afPlace[iHigh] = SIGNS[i][1] * afHalf[iHigh];
            pkLine->SetTranslate(Point3(afPlace[0], afPlace[1], afPlace[2]));
            // The size is taken without its sign, so a negative extent still gives a positive
            // scale; the placements merely swap sides.
            pkLine->SetScale(std::fabs(afHalf[iAxis]));
        }
    }
}

NiNode* CreateBoxFromCorners(const Point3& kMin, const Point3& kMax, const ColorA& kColor)
{
    // The box is built around the origin and the node carries the centre: (1,0,0) to (3,4,6) gives
    // half extents (1,2,3) and the centre (2,2,3).
    NiNode* pkBox = CreateBoxLines((kMax - kMin) * 0.5f, kColor);
    pkBox->SetTranslate((kMin + kMax) * 0.5f);
    return pkBox;
}

NiBillboardNode* CreateBeamGeometry(const Point3& kFrom, const Point3& kTo, float fWidth)
{
    Point3 kAlong = kTo - kFrom;
    // Unitize returns the length and turns kAlong into the direction, which the rotation below
    // relies on.
    const float fLength = kAlong.Unitize();
    const float fX = fWidth * 0.5f, fY = fLength * 0.5f;
    // Corners (+,+), (-,+), (-,-), (+,-).
    Point3* pkVertex = NewSceneArray<Point3>(4);
    Point3* pkNormal = NewSceneArray<Point3>(4);
    Point2* pkTexture = NewSceneArray<Point2>(4);
    const float afCorner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    // The first coordinate runs along the beam, 0 at kFrom and 1 at kTo; the second runs across
    // its width.
    const Point2 akUV[4] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    for (int i = 0; i < 4; i++)
    {
        pkVertex[i] = Point3(afCorner[i][0] * fX, afCorner[i][1] * fY, 0.0f);
        pkNormal[i] = Point3::UNIT_Z;
        pkTexture[i] = akUV[i];
    }
    uint16_t* pusLengths = NewSceneArray<uint16_t>(1);
    pusLengths[0] = 4;
    uint16_t* pusStrip = NewSceneArray<uint16_t>(4);
    // A strip flips every second triangle, so this order gives (1,2,0) and (0,2,3), both
    // counter-clockwise seen from +z, in agreement with the normals.
    const uint16_t ausStrip[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; i++)
        pusStrip[i] = ausStrip[i];
    NiTriStrips* pkStrip = new NiTriStrips(4, pkVertex, pkNormal, nullptr, pkTexture, 1, 0, 2, pusLengths, pusStrip);

    NiBillboardNode* pkBeam = new NiBillboardNode;
    pkBeam->SetMode(NiBillboardNode::ROTATE_ABOUT_UP);
    // The vertices reach half the length to either side of the origin, so the node sits at the
    // midpoint.
    pkBeam->SetTranslate((kFrom + kTo) * 0.5f);
    // Local y along the beam; a beam of no length keeps the identity.
    if (fLength > 0.0f)
    {
        const Point3 kSide = AnyPerpendicular(kAlong);
        Matrix3 kRotate;
        // Side, along and their cross product form a right-handed set of unit axes, so this is a
        // pure rotation that takes local y to the beam's direction.
        kRotate.SetColumns(kSide, kAlong, kSide.Cross(kAlong));
        pkBeam->SetRotate(kRotate);
    }
    pkBeam->AttachChild(pkStrip);
    return pkBeam;
}

NiTriShape* CreateParticleQuad()
{
    Point3* pkVertex = NewSceneArray<Point3>(4);
    Point3* pkNormal = NewSceneArray<Point3>(4);
    Point2* pkTexture = NewSceneArray<Point2>(4);
    const Point2 akUV[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; i++)
    {
        // With the vertices all in one place, the corners differ only by index and texture
        // coordinate; drawn as it stands, the quad covers no area.
        pkVertex[i] = Point3::ZERO;
        pkNormal[i] = Point3(0.0f, 0.0f, -1.0f);
        pkTexture[i] = akUV[i];
    }
    uint16_t* pusList = NewSceneArray<uint16_t>(6);
    // Read as x and y, the texture coordinates wind both triangles clockwise seen from +z,
    // matching the -z normals.
    const uint16_t ausList[6] = {0, 3, 1, 0, 2, 3};
    for (int i = 0; i < 6; i++)
        pusList[i] = ausList[i];
    return new NiTriShape(4, pkVertex, pkNormal, nullptr, pkTexture, 1, 0, 2, pusList);
}
