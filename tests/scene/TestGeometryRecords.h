#pragma once
// Scene records of geometry written field by field at any version (the data
// parts, triangle lists, strips and the geometry part), a controller that
// deforms geometry, and a double-precision reference for strip triangles and
// smooth normals.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTimeController.h"
#include "tests/scene/TestAVObjects.h"

// The fields of a geometry data part.
struct GeometryDataPart
{
    uint32_t m_uiGroup = 0;                 // files from 10.1.0.114
    std::vector<Point3> m_kVertices;
    bool m_bHasVertices = true;
    std::vector<Point3> m_kNormals;         // written when not empty
    SphereBound m_kBound;
    std::vector<ColorA> m_kColors;          // written when not empty
    std::vector<Point2> m_kTextures;        // sets x n, set-major
    uint16_t m_usLayoutFlags = 0;           // set count | method
    uint16_t m_usConsistency = 0;           // files from 5.0.0.10
    uint8_t m_ucKeepFlags = 0;
    uint8_t m_ucCompressFlags = 0;
};

inline void WriteFileBool(NiSceneWriter& w, bool b)
{
    if (w.GetVersion() >= NiStreamVersion(4, 1, 0, 0))
        w.U8(b ? 1 : 0);
    else
        w.U32(b ? 1 : 0);
}

inline void WritePoints(NiSceneWriter& w, const std::vector<Point3>& kPoints)
{
    for (const Point3& p : kPoints)
    {
        w.F32(p.x);
        w.F32(p.y);
        w.F32(p.z);
    }
}

inline void WriteGeometryDataPart(NiSceneWriter& w, const GeometryDataPart& k)
{
    const uint32_t v = w.GetVersion();
    if (v >= NiStreamVersion(10, 1, 0, 114))
        w.U32(k.m_uiGroup);
    w.U16(static_cast<uint16_t>(k.m_kVertices.size()));
    if (v >= NiStreamVersion(10, 0, 1, 16))
    {
        w.U8(k.m_ucKeepFlags);
        w.U8(k.m_ucCompressFlags);
    }
    WriteFileBool(w, k.m_bHasVertices);
    if (k.m_bHasVertices)
        WritePoints(w, k.m_kVertices);
    if (v >= NiStreamVersion(10, 0, 0, 2))
        w.U16(k.m_usLayoutFlags);
    WriteFileBool(w, !k.m_kNormals.empty());
    WritePoints(w, k.m_kNormals);
    WriteBound(w, k.m_kBound);
    WriteFileBool(w, !k.m_kColors.empty());
    for (const ColorA& c : k.m_kColors)
    {
        w.F32(c.r);
        w.F32(c.g);
        w.F32(c.b);
        w.F32(c.a);
    }
    if (v < NiStreamVersion(10, 0, 0, 2))
        w.U16(k.m_usLayoutFlags);
    if (v < NiStreamVersion(4, 1, 0, 0))
        w.U32(k.m_kTextures.empty() ? 0 : 1);
    for (const Point2& t : k.m_kTextures)
    {
        w.F32(t.x);
        w.F32(t.y);
    }
    if (v >= NiStreamVersion(5, 0, 0, 10))
        w.U16(k.m_usConsistency);
}

// A triangle-list data record; the list length is 3 x triangles unless given.
inline NiSceneWriter TriShapeDataBody(uint32_t uiVersion, const GeometryDataPart& kPart, uint16_t usTriangles,
                                      const std::vector<uint16_t>& kList,
                                      const std::vector<std::vector<uint16_t>>& kGroups = {},
                                      int64_t iListLength = -1)
{
    NiSceneWriter w(uiVersion);
    WriteGeometryDataPart(w, kPart);
    w.U16(usTriangles);
    w.U32(iListLength >= 0 ? static_cast<uint32_t>(iListLength) : static_cast<uint32_t>(kList.size()));
    if (uiVersion >= NiStreamVersion(10, 0, 1, 17))
        w.U8(kList.empty() ? 0 : 1);
    for (uint16_t us : kList)
        w.U16(us);
    w.U16(static_cast<uint16_t>(kGroups.size()));
    for (const std::vector<uint16_t>& kGroup : kGroups)
    {
        w.U16(static_cast<uint16_t>(kGroup.size()));
        for (uint16_t us : kGroup)
            w.U16(us);
    }
    return w;
}

// A strips data record; the triangle count is the sum of lengths - 2 each
// unless given.
inline NiSceneWriter TriStripsDataBody(uint32_t uiVersion, const GeometryDataPart& kPart,
                                       const std::vector<uint16_t>& kLengths, const std::vector<uint16_t>& kIndices,
                                       int32_t iTriangles = -1)
{
    NiSceneWriter w(uiVersion);
    WriteGeometryDataPart(w, kPart);
    uint32_t uiTriangles = 0;
    for (uint16_t us : kLengths)
        uiTriangles += us >= 2 ? us - 2u : 0u;
    w.U16(static_cast<uint16_t>(iTriangles >= 0 ? static_cast<uint32_t>(iTriangles) : uiTriangles));
    w.U16(static_cast<uint16_t>(kLengths.size()));
    if (kLengths.empty())
        return w;
    for (uint16_t us : kLengths)
        w.U16(us);
    if (uiVersion >= NiStreamVersion(10, 0, 1, 17))
        w.U8(kIndices.empty() ? 0 : 1);
    for (uint16_t us : kIndices)
        w.U16(us);
    return w;
}

// The geometry part: AV part, data and skin links, shader and file word.
inline NiSceneWriter GeometryBody(uint32_t uiVersion, const AVPart& kAV, int32_t iData, int32_t iSkin = -1,
                                  const char* pcShader = nullptr, uint32_t uiFileWord = 0)
{
    NiSceneWriter w(uiVersion);
    WriteAVPart(w, kAV);
    w.U32(static_cast<uint32_t>(iData));
    w.U32(static_cast<uint32_t>(iSkin));
    if (uiVersion >= NiStreamVersion(5, 0, 0, 21))
    {
        w.U8(pcShader ? 1 : 0);
        if (pcShader)
        {
            w.String(pcShader);
            w.U32(7);
        }
    }
    if (uiVersion >= NiStreamVersion(10, 3, 0, 1))
        w.U32(uiFileWord);
    return w;
}

// A file of one geometry object (a top object) and its data record.
inline std::vector<uint8_t> GeometryFile(uint32_t uiVersion, const char* pcGeometryClass, const char* pcDataClass,
                                         const NiSceneWriter& kData, const NiSceneWriter::Options& kOptions = {})
{
    NiSceneWriter w(uiVersion);
    w.Scene({RawRecord(pcGeometryClass, GeometryBody(uiVersion, AVPart(), 1)), RawRecord(pcDataClass, kData)}, {0},
            kOptions);
    return w.GetBytes();
}

// The data of the stream's first top object when that is a T.
template <class TGeometry, class TData>
TData* LoadedDataOf(NiSceneStream& kStream)
{
    TGeometry* pkGeometry = DynamicCast<TGeometry>(kStream.GetObjectAt(0));
    return pkGeometry ? static_cast<TData*>(pkGeometry->GetModelData()) : nullptr;
}

// A damaged file: refused as bad data, with nothing loaded.
struct BadGeometryFile
{
    const char* m_pcWhat;
    std::vector<uint8_t> m_kFile;
};
inline void ExpectEachFailsCleanly(const std::vector<BadGeometryFile>& kFiles)
{
    for (const BadGeometryFile& k : kFiles)
    {
        NiSceneStream kStream;
        EXPECT_FALSE(LoadSceneBytes(kStream, k.m_kFile)) << k.m_pcWhat;
        EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA) << k.m_pcWhat;
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u) << k.m_pcWhat;
    }
}

// Changes vertex data; counts the draws it was prepared for.
class TestGeometryController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestGeometryController* pkClone = new TestGeometryController;
        CopyMembers(pkClone, context);
        return pkClone;
    }
    void Update(float) override {}
    bool AffectsGeometryData() const override { return true; }
    void PrepareForRender() override { m_uiPrepared++; }
    bool AcceptsTarget(NiObjectNET*) const override { return true; }

    uint32_t m_uiPrepared = 0;
};
inline constinit const NiTypeRecord TestGeometryController::ms_Type = {"TestGeometryController",
                                                                       &NiTimeController::ms_Type};

// ---------------------------------------------------------------------------
using Corners = std::array<uint16_t, 3>;

// Every triangle of the strips, in order: even k (s[k], s[k+1], s[k+2]), odd
// k (s[k+1], s[k], s[k+2]).
inline std::vector<Corners> ReferenceStripTriangles(const std::vector<uint16_t>& kLengths,
                                                    const std::vector<uint16_t>& kIndices)
{
    std::vector<Corners> kTriangles;
    size_t uStart = 0;
    for (uint16_t usLength : kLengths)
    {
        for (size_t k = 0; k + 2 < usLength; k++)
        {
            const uint16_t* s = &kIndices[uStart];
            if (k % 2 == 0)
                kTriangles.push_back({s[k], s[k + 1], s[k + 2]});
            else
                kTriangles.push_back({s[k + 1], s[k], s[k + 2]});
        }
        uStart += usLength;
    }
    return kTriangles;
}

struct ReferenceVector
{
    double x = 0.0, y = 0.0, z = 0.0;
};

// Smooth normals in double precision: each face normal (Q - P) x (R - Q),
// unit length, added to its corners and, when given, to every vertex of the
// corners' same-position groups; each sum made unit length.
inline std::vector<ReferenceVector> ReferenceNormals(const std::vector<Point3>& kVertices,
                                                     const std::vector<Corners>& kTriangles,
                                                     const std::vector<std::vector<uint16_t>>& kGroups = {})
{
    std::vector<ReferenceVector> kNormals(kVertices.size());
    for (const Corners& c : kTriangles)
    {
        const Point3& P = kVertices[c[0]];
        const Point3& Q = kVertices[c[1]];
        const Point3& R = kVertices[c[2]];
        const double ax = (double)Q.x - P.x, ay = (double)Q.y - P.y, az = (double)Q.z - P.z;
        const double bx = (double)R.x - Q.x, by = (double)R.y - Q.y, bz = (double)R.z - Q.z;
        ReferenceVector f{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
        const double l = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        if (l == 0.0)
            continue;
        f = {f.x / l, f.y / l, f.z / l};
        std::vector<uint16_t> kTargets(c.begin(), c.end());
        if (!kGroups.empty())
        {
            for (uint16_t usCorner : c)
                kTargets.insert(kTargets.end(), kGroups[usCorner].begin(), kGroups[usCorner].end());
        }
        for (uint16_t v : kTargets)
        {
            kNormals[v].x += f.x;
            kNormals[v].y += f.y;
            kNormals[v].z += f.z;
        }
    }
    for (ReferenceVector& n : kNormals)
    {
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (l > 0.0)
            n = {n.x / l, n.y / l, n.z / l};
    }
    return kNormals;
}

// The table square root behind unit vectors is good to about 1 part in 256.
inline void ExpectNormalsNear(const Point3* pkNormals, const std::vector<ReferenceVector>& kReference)
{
    for (size_t i = 0; i < kReference.size(); i++)
    {
        EXPECT_NEAR(pkNormals[i].x, kReference[i].x, 1e-2) << "normal " << i;
        EXPECT_NEAR(pkNormals[i].y, kReference[i].y, 1e-2) << "normal " << i;
        EXPECT_NEAR(pkNormals[i].z, kReference[i].z, 1e-2) << "normal " << i;
    }
}
