/*
 * Builds skin records as bytes, and from them a whole file that a test can load. The part structs
 * hold plain values, each Body function lays one of them out as the asked version wants it, and
 * SkinnedSceneFile joins the results with nodes and geometry. Records refer to each other by their
 * position in the file, so the record list and the link numbers must change together. A
 * partition's vertex, triangle and weight counts are written as given, not derived from its
 * arrays, so a test can make them disagree.
 */
#pragma once
// Scene records of skins written field by field at any version: skin data,
// skin instances and skin partitions, and a small skinned scene of a root,
// a triangle shape and its bones.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/scene/NiTransform.h"
#include "tests/scene/TestGeometryRecords.h"

// Thirteen floats: the rotation row by row, then the translation, then the scale.
inline void WriteTransform(NiSceneWriter& w, const Transform& k)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            w.F32(k.m_Rotate.GetEntry(r, c));
    w.F32(k.m_Translate.x);
    w.F32(k.m_Translate.y);
    w.F32(k.m_Translate.z);
    w.F32(k.m_fScale);
}

struct SkinBonePart
{
    Transform m_kTransform;
    SphereBound m_kBound;
    // Pairs of a vertex index in the shape and this bone's weight for it.
    std::vector<std::pair<uint16_t, float>> m_kWeights;
};

struct SkinDataPart
{
    Transform m_kSkinTransform;
    std::vector<SkinBonePart> m_kBones;
    // When false, each bone's weight count is still written but its pairs are left out.
    bool m_bWeights = true;            // files from 4.1.0.13
    int32_t m_iPartition = -1;         // files 4.0.0.1 to 10.1.0.100
};

inline NiSceneWriter SkinDataBody(uint32_t v, const SkinDataPart& k)
{
    NiSceneWriter w(v);
    WriteTransform(w, k.m_kSkinTransform);
    w.U32(static_cast<uint32_t>(k.m_kBones.size()));
    if (v >= NiStreamVersion(4, 0, 0, 1) && v <= NiStreamVersion(10, 1, 0, 100))
        w.U32(static_cast<uint32_t>(k.m_iPartition));
    const bool bWeights = v < NiStreamVersion(4, 1, 0, 13) || k.m_bWeights;
    if (v >= NiStreamVersion(4, 1, 0, 13))
        w.U8(k.m_bWeights ? 1 : 0);
    for (const SkinBonePart& kBone : k.m_kBones)
    {
        WriteTransform(w, kBone.m_kTransform);
        WriteBound(w, kBone.m_kBound);
        w.U16(static_cast<uint16_t>(kBone.m_kWeights.size()));
        for (const auto& kWeight : kBone.m_kWeights)
        {
            if (!bWeights)
                break;
            w.U16(kWeight.first);
            w.F32(kWeight.second);
        }
    }
    if (v == NiStreamVersion(4, 1, 0, 9))
        w.U8(0xAB);
    return w;
}

inline NiSceneWriter SkinInstanceBody(uint32_t v, int32_t iData, int32_t iPartition, int32_t iRoot,
                                      const std::vector<int32_t>& kBones)
{
    NiSceneWriter w(v);
    w.U32(static_cast<uint32_t>(iData));
    if (v >= NiStreamVersion(10, 1, 0, 101))
        w.U32(static_cast<uint32_t>(iPartition));
    w.U32(static_cast<uint32_t>(iRoot));
    w.U32(static_cast<uint32_t>(kBones.size()));
    for (int32_t iBone : kBones)
        w.U32(static_cast<uint32_t>(iBone));
    return w;
}

struct SkinPartitionPart
{
    uint16_t m_usVertexCount = 0;
    uint16_t m_usTriangleCount = 0;
    uint16_t m_usWeightsPerVertex = 0;
    // Maps a partition's own bone numbers to positions in the skin's bone list; m_kWeightBones
    // holds indices into it.
    std::vector<uint16_t> m_kPalette;
    std::vector<uint16_t> m_kVertexMap;     // written when not empty
    std::vector<float> m_kWeights;          // written when not empty
    // Left empty when m_kIndices is a plain triangle list, as in QuadSkinnedScene.
    std::vector<uint16_t> m_kStripSizes;
    std::vector<uint16_t> m_kIndices;       // written when not empty
    std::vector<uint8_t> m_kWeightBones;    // written when not empty
};

inline NiSceneWriter SkinPartitionBody(uint32_t v, const std::vector<SkinPartitionPart>& kParts)
{
    NiSceneWriter w(v);
    const bool bFlags = v >= NiStreamVersion(10, 0, 1, 18);
    w.U32(static_cast<uint32_t>(kParts.size()));
    for (const SkinPartitionPart& k : kParts)
    {
        w.U16(k.m_usVertexCount);
        w.U16(k.m_usTriangleCount);
        w.U16(static_cast<uint16_t>(k.m_kPalette.size()));
        w.U16(static_cast<uint16_t>(k.m_kStripSizes.size()));
        w.U16(k.m_usWeightsPerVertex);
        for (uint16_t us : k.m_kPalette)
            w.U16(us);
        if (bFlags)
            w.U8(k.m_kVertexMap.empty() ? 0 : 1);
        for (uint16_t us : k.m_kVertexMap)
            w.U16(us);
        if (bFlags)
            w.U8(k.m_kWeights.empty() ? 0 : 1);
        for (float f : k.m_kWeights)
            w.F32(f);
        for (uint16_t us : k.m_kStripSizes)
            w.U16(us);
        if (bFlags)
            w.U8(k.m_kIndices.empty() ? 0 : 1);
        for (uint16_t us : k.m_kIndices)
            w.U16(us);
        // Unlike the other three flags, this one is written at every version.
        w.U8(k.m_kWeightBones.empty() ? 0 : 1);
        for (uint8_t uc : k.m_kWeightBones)
            w.U8(uc);
    }
    return w;
}

// The records of a skinned scene: 0 the root node (top object) over 1 the
// shape and 2, 3 the bones; 4 the shape's data, 5 the skin instance, 6 its
// data and 7 its partition.
struct SkinnedScene
{
    GeometryDataPart m_kShape;
    std::vector<uint16_t> m_kTriangles;
    SkinDataPart m_kSkin;
    std::vector<SkinPartitionPart> m_kPartitions;
    // Record numbers in the file, not positions among the root's children.
    std::vector<int32_t> m_kBones = {2, 3};
    std::vector<int32_t> m_kRootChildren = {1, 2, 3};
    int32_t m_iRoot = 0;
    bool m_bPartitionInData = false;        // files before 10.1.0.101
};

inline std::vector<uint8_t> SkinnedSceneFile(uint32_t v, const SkinnedScene& k)
{
    NiSceneWriter kRoot(v), kBone0(v), kBone1(v);
    AVPart kPart;
    kPart.m_pcName = "root";
    WriteNodePart(kRoot, kPart, k.m_kRootChildren);
    kPart.m_pcName = "Bip01 Spine";
    WriteNodePart(kBone0, kPart, {});
    // kPart is reused, so the offset is set only after the root and the first bone are written;
    // setting it earlier would move them as well.
    kPart.m_pcName = "Bip01 Pelvis";
    kPart.m_kTranslate = Point3(0, 0, 1);
    WriteNodePart(kBone1, kPart, {});
    // A copy, so the caller's scene stays unchanged when the partition link is filled in. For old
    // versions 7 replaces any value the caller set.
    SkinDataPart kSkin = k.m_kSkin;
    const bool bOld = v < NiStreamVersion(10, 1, 0, 101);
    if (bOld)
        kSkin.m_iPartition = 7;
    NiSceneWriter w(v);
    // The position in this list is the record number: the shape links to data 4 and skin 5, and
    // the skin instance to data 6, partition 7 and root 0. Inserting a record means renumbering
    // these and the defaults in SkinnedScene.
    w.Scene({RawRecord("NiNode", kRoot), RawRecord("NiTriShape", GeometryBody(v, AVPart(), 4, 5)),
             RawRecord("NiNode", kBone0), RawRecord("NiNode", kBone1),
             RawRecord("NiTriShapeData",
                       TriShapeDataBody(v, k.m_kShape, static_cast<uint16_t>(k.m_kTriangles.size() / 3),
                                        k.m_kTriangles)),
             RawRecord("NiSkinInstance", SkinInstanceBody(v, 6, bOld ? -1 : 7, k.m_iRoot, k.m_kBones)),
             RawRecord("NiSkinData", SkinDataBody(v, kSkin)),
             RawRecord("NiSkinPartition", SkinPartitionBody(v, k.m_kPartitions))},
            {0});
    return w.GetBytes();
}

// A quad (two triangles) weighted to both bones, with one partition of
// both bones in the palette form.
inline SkinnedScene QuadSkinnedScene()
{
    SkinnedScene k;
    k.m_kShape.m_kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
    // Half the diagonal of the unit square is about 0.707, so a radius of 0.75 holds all four
    // corners.
    k.m_kShape.m_kBound = SphereBound(Point3(0.5f, 0.5f, 0), 0.75f);
    k.m_kTriangles = {0, 1, 2, 0, 2, 3};
    SkinBonePart kBone0, kBone1;
    kBone0.m_kBound = SphereBound(Point3(0, 0, 0), 1);
    kBone0.m_kWeights = {{0, 1.0f}, {1, 0.75f}, {2, 0.5f}};
    // The opposite of the (0, 0, 1) at which SkinnedSceneFile places this bone's node.
    kBone1.m_kTransform.m_Translate = Point3(0, 0, -1);
    kBone1.m_kBound = SphereBound(Point3(1, 1, 0), 0.5f);
    kBone1.m_kWeights = {{1, 0.25f}, {2, 0.5f}, {3, 1.0f}};
    k.m_kSkin.m_kBones = {kBone0, kBone1};
    SkinPartitionPart kPart;
    kPart.m_usVertexCount = 4;
    kPart.m_usTriangleCount = 2;
    kPart.m_usWeightsPerVertex = 4;
    // Four entries although there are two bones; the weight bones below use only positions 0 and
    // 1.
    kPart.m_kPalette = {0, 1, 0, 0};
    kPart.m_kVertexMap = {0, 1, 2, 3};
    // Four weights for each of the four vertices, repeating the bones' own lists: vertex 1 has
    // 0.75 and 0.25, vertex 2 has 0.5 twice, and each row sums to 1.
    kPart.m_kWeights = {1, 0, 0, 0, 0.75f, 0.25f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
    kPart.m_kIndices = {0, 1, 2, 0, 2, 3};
    // One palette position per weight, in the same order. The last row starts with 1, so vertex 3
    // gives its full weight to the second bone, as kBone1 does with {3, 1.0}.
    kPart.m_kWeightBones = {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    k.m_kPartitions = {kPart};
    return k;
}
