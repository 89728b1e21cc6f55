// Splitting a skinned triangle mesh into partitions of few bones each.
#include <algorithm>
#include <vector>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriBasedGeomData.h"

namespace
{
template <class T>
using BuildVector = std::vector<T, CQSTLAllocator<T>>;

// One bone's share in a vertex. FillWeights also uses it with a palette place instead of the
// skin's bone number.
struct Influence
{
    uint32_t m_uiBone;
    float m_fWeight;
};
using InfluenceList = BuildVector<Influence>;
// Bones in ascending order.
using BoneSet = BuildVector<uint32_t>;

// Most bones a vertex keeps, and the number of weights per vertex in the palette form.
constexpr uint32_t MAX_INFLUENCES = 4;
// Shorter palettes are padded to this size. A bone limit of exactly this value also selects the
// weight layout without bone indices.
constexpr uint32_t MIN_PALETTE = 4;
// Marks a triangle that belongs to no bone set, either not yet assigned or skipped because two
// corners coincide.
constexpr int32_t NO_SET = -1;

// Scales the weights to a sum of 1: 0.5 and 0.3 become 0.625 and 0.375. An empty list stays empty,
// as the division is never reached.
void Normalize(InfluenceList& kList)
{
    float fSum = 0.0f;
    for (const Influence& k : kList)
        fSum += k.m_fWeight;
    for (Influence& k : kList)
        k.m_fWeight /= fSum;
}

// Compares bones by position and ignores weights. This works while lists are in ascending bone
// order, which GatherInfluences creates and RemoveBone keeps.
bool SameBones(const InfluenceList& kA, const InfluenceList& kB)
{
    if (kA.size() != kB.size())
        return false;
    for (size_t i = 0; i < kA.size(); i++)
    {
        if (kA[i].m_uiBone != kB[i].m_uiBone)
            return false;
    }
    return true;
}

// Both sets must be sorted, as std::includes walks them in step. An empty inner set is contained
// in any outer one.
bool Contains(const BoneSet& kOuter, const BoneSet& kInner)
{
    return std::includes(kOuter.begin(), kOuter.end(), kInner.begin(), kInner.end());
}

BoneSet Union(const BoneSet& kA, const BoneSet& kB)
{
    BoneSet kUnion;
    std::set_union(kA.begin(), kA.end(), kB.begin(), kB.end(), std::back_inserter(kUnion));
    return kUnion;
}

// Removes list entry k by moving the last entry into its place; answers the
// index the last entry had.
template <class T>
size_t MoveLastInto(BuildVector<T>& kList, size_t k)
{
    // The list must not be empty and loses its order. With 5 entries and k = 1, entry 4 moves to
    // place 1 and the answer is 4, which lets callers correct indices they hold.
    const size_t uLast = kList.size() - 1;
    if (k != uLast)
        kList[k] = std::move(kList[uLast]);
    kList.pop_back();
    return uLast;
}

// Turns the skin's per-bone weights into per-vertex lists, trims those until each triangle fits
// the bone limit, and groups the triangles by the bones they need. The steps share the influence
// lists, the bone sets and the set number of each triangle, so they work only in the order Build
// gives them. One builder serves one build.
class PartitionBuilder
{
public:
    PartitionBuilder(const NiTriBasedGeomData& kData, const NiSkinData& kSkin, uint32_t uiMaxBones)
        : m_kData(kData), m_kSkin(kSkin), m_uiMaxBones(uiMaxBones), m_kInfluences(kData.GetVertexCount()),
          m_kTriangleSet(kData.GetTriangleCount(), NO_SET)
    {
    }

    // Triangle limiting precedes vertex limiting because the latter may reorder lists that
    // SameBones compares by position. Vertex limiting only takes bones away, so triangles that fit
    // still fit afterwards. The target receives partitions only in the last step, so a failure
    // hands it none.
    bool Build(NiSkinPartition& kPartition)
    {
        if (!GatherInfluences() || !LimitTriangleBones())
            return false;
        LimitVertexInfluences();
        CollectBoneSets();
        MergeBoneSets();
        if (!AssignTriangles())
            return false;
        MakePartitions(kPartition);
        return true;
    }

private:
    // Answers false for a triangle with a repeated corner, which the later steps leave out. The
    // corners are filled in either way.
    bool Corners(uint32_t t, uint16_t (&ausCorner)[3]) const
    {
        m_kData.GetTriangleCorners((uint16_t)t, ausCorner[0], ausCorner[1], ausCorner[2]);
        return ausCorner[0] != ausCorner[1] && ausCorner[0] != ausCorner[2] && ausCorner[1] != ausCorner[2];
    }

    // Walks the skin bone by bone, which leaves each vertex's list in ascending bone order. The
    // corner check at the end covers degenerate triangles too and lets later steps index the lists
    // by corner.
    bool GatherInfluences()
    {
        const NiSkinData::BoneRecord* pkBones = m_kSkin.GetBones();
        for (uint32_t b = 0; b < m_kSkin.GetBoneCount(); b++)
        {
            for (uint32_t i = 0; pkBones[b].m_pkVertexWeights && i < pkBones[b].m_usWeightCount; i++)
            {
                const NiSkinData::WeightEntry& kEntry = pkBones[b].m_pkVertexWeights[i];
                // A weight of a vertex the data has not belongs to other data.
                if (kEntry.m_usVertex >= m_kInfluences.size())
                    return false;
                m_kInfluences[kEntry.m_usVertex].push_back(Influence{b, kEntry.m_fWeight});
            }
        }
        for (InfluenceList& kList : m_kInfluences)
            Normalize(kList);
        for (uint32_t t = 0; t < m_kData.GetTriangleCount(); t++)
        {
            uint16_t ausCorner[3];
            Corners(t, ausCorner);
            for (uint16_t usCorner : ausCorner)
            {
                if (usCorner >= m_kInfluences.size())
                    return false;
            }
        }
        return true;
    }

    // The triangle's bones, each with the largest weight any corner gives it.
    void FillBoneMap(const uint16_t (&ausCorner)[3])
    {
        m_kBoneMap.RemoveAll();
        for (uint16_t usCorner : ausCorner)
        {
            for (const Influence& k : m_kInfluences[usCorner])
            {
                float fStored = 0.0f;
                // Keeping the maximum protects a bone that matters to just one corner: with
                // weights 0.1 and 0.7 it counts as 0.7 and is not dropped early.
                if (!m_kBoneMap.GetAt(k.m_uiBone, fStored) || k.m_fWeight > fStored)
                    m_kBoneMap.SetAt(k.m_uiBone, k.m_fWeight);
            }
        }
    }

    // The first bone of smallest weight in bucket and chain order.
    uint32_t LightestBone() const
    {
        // The map must hold at least one bone, which is given where the triangle exceeds the
        // limit. The strict comparison keeps the earlier bone on ties.
        const auto* pkBest = m_kBoneMap.GetFirst();
        for (const auto* p = pkBest; p; p = m_kBoneMap.GetNext(p))
        {
            if (p->m_Value < pkBest->m_Value)
                pkBest = p;
        }
        return pkBest->m_Key;
    }

    bool SamePosition(uint16_t usA, uint16_t usB) const
    {
        return m_kData.GetVertices()[usA] == m_kData.GetVertices()[usB];
    }

    // The vertex and every vertex at its very position with its bone list,
    // found through the position order.
    void CollectTwins(uint16_t usVertex, BuildVector<uint16_t>& kTwins) const
    {
        // Equal positions lie side by side in m_pusOrder, so walking outward from the vertex's
        // rank until the position changes finds them all. With order 4, 9, 2, 7 and vertices 9 and
        // 2 at one spot, vertex 9 has rank 1, stops at 4 below, takes 2 above and stops at 7.
        kTwins.clear();
        kTwins.push_back(usVertex);
        if (!m_kData.GetVertices())
            return;
        const InfluenceList& kList = m_kInfluences[usVertex];
        const int32_t iRank = m_pusRank[usVertex];
        for (int32_t r = iRank - 1; r >= 0 && SamePosition(m_pusOrder[r], usVertex); r--)
        {
            if (SameBones(m_kInfluences[m_pusOrder[r]], kList))
                kTwins.push_back(m_pusOrder[r]);
        }
        for (int32_t r = iRank + 1; r < (int32_t)m_kInfluences.size() && SamePosition(m_pusOrder[r], usVertex); r++)
        {
            if (SameBones(m_kInfluences[m_pusOrder[r]], kList))
                kTwins.push_back(m_pusOrder[r]);
        }
    }

    // False when a vertex loses its last bone.
    bool RemoveBone(uint16_t usVertex, uint32_t uiBone)
    {
        // A bone that is not in the list is no failure: a corner may lack it, or may have lost it
        // already as the twin of another corner. The remaining weights are scaled back to a sum of
        // 1.
        InfluenceList& kList = m_kInfluences[usVertex];
        auto it = std::find_if(kList.begin(), kList.end(), [&](const Influence& k) { return k.m_uiBone == uiBone; });
        if (it == kList.end())
            return true;
        kList.erase(it);
        if (kList.empty())
            return false;
        Normalize(kList);
        return true;
    }

    // Drops the lightest bone of a triangle until it fits the limit. Twins lose the bone as well,
    // so that duplicated vertices along a seam keep the same bones and do not drift apart. Removal
    // never adds a bone, so triangles handled earlier stay within the limit.
    bool LimitTriangleBones()
    {
        m_kData.BuildSortedVertexOrder(m_pusOrder, m_pusRank);
        BuildVector<uint16_t> kTwins;
        for (uint32_t t = 0; t < m_kData.GetTriangleCount(); t++)
        {
            uint16_t ausCorner[3];
            if (!Corners(t, ausCorner))
                continue;
            FillBoneMap(ausCorner);
            const uint32_t uiMapped = m_kBoneMap.GetCount();
            // Each round takes one bone from all three corners, so 6 bones under a limit of 4 need
            // 2 rounds. The test keeps the unsigned difference from wrapping.
            const uint32_t uiRounds = uiMapped > m_uiMaxBones ? uiMapped - m_uiMaxBones : 0;
            for (uint32_t uiRound = 0; uiRound < uiRounds; uiRound++)
            {
                const uint32_t uiBone = LightestBone();
                for (uint16_t usCorner : ausCorner)
                {
                    // Collected before the removal, while the corner's list still matches those of
                    // its twins.
                    CollectTwins(usCorner, kTwins);
                    for (uint16_t usTwin : kTwins)
                    {
                        if (!RemoveBone(usTwin, uiBone))
                            return false;
                    }
                }
                // Removal has rescaled the weights, so the next lightest bone must be found from
                // fresh values. After the last round the map is not needed.
                if (uiRound + 1 < uiRounds)
                    FillBoneMap(ausCorner);
            }
        }
        return true;
    }

    void LimitVertexInfluences()
    {
        for (InfluenceList& kList : m_kInfluences)
        {
            if (kList.size() <= MAX_INFLUENCES)
                continue;
            // The stable sort lets the earlier bone win among equal weights. From 0.3, 0.25, 0.2,
            // 0.15 and 0.1 the last is dropped and the rest are divided by 0.9. Lists already
            // short enough keep their bone order.
            std::stable_sort(kList.begin(), kList.end(),
                             [](const Influence& a, const Influence& b) { return a.m_fWeight > b.m_fWeight; });
            kList.resize(MAX_INFLUENCES);
            Normalize(kList);
        }
    }

    // Corners usually share bones, so duplicates are removed; the sorting is what Contains and
    // Union depend on.
    BoneSet TriangleBones(const uint16_t (&ausCorner)[3]) const
    {
        BoneSet kSet;
        for (uint16_t usCorner : ausCorner)
        {
            for (const Influence& k : m_kInfluences[usCorner])
                kSet.push_back(k.m_uiBone);
        }
        std::sort(kSet.begin(), kSet.end());
        kSet.erase(std::unique(kSet.begin(), kSet.end()), kSet.end());
        return kSet;
    }

    // Keeps a list in which no set contains another. A triangle whose bones lie within a known set
    // adds nothing, while a larger set replaces those it covers: {1, 2, 3} removes {1, 2}.
    void CollectBoneSets()
    {
        for (uint32_t t = 0; t < m_kData.GetTriangleCount(); t++)
        {
            uint16_t ausCorner[3];
            if (!Corners(t, ausCorner))
                continue;
            BoneSet kSet = TriangleBones(ausCorner);
            if (std::any_of(m_kSets.begin(), m_kSets.end(), [&](const BoneSet& k) { return Contains(k, kSet); }))
                continue;
            for (size_t k = 0; k < m_kSets.size();)
            {
                // The index stays put after a removal, because the entry moved into place k has
                // not been tested yet.
                if (Contains(kSet, m_kSets[k]))
                    MoveLastInto(m_kSets, k);
                else
                    k++;
            }
            m_kSets.push_back(std::move(kSet));
        }
    }

    // Repeatedly joins the two sets that share the most bones and whose union stays within the
    // limit. With a limit of 4, {1, 2, 3} and {2, 3, 4} overlap in 2 bones and become {1, 2, 3,
    // 4}. Each merge leaves at least one set fewer, so the loop ends.
    void MergeBoneSets()
    {
        for (;;)
        {
            size_t uBestI = 0, uBestJ = 0;
            // Starting below zero lets disjoint sets merge too, with an overlap of 0, when both
            // fit into one palette.
            int64_t iBestOverlap = -1;
            for (size_t i = 0; i < m_kSets.size(); i++)
            {
                for (size_t j = i + 1; j < m_kSets.size(); j++)
                {
                    const size_t uUnion = Union(m_kSets[i], m_kSets[j]).size();
                    const int64_t iOverlap = (int64_t)(m_kSets[i].size() + m_kSets[j].size()) - (int64_t)uUnion;
                    if (uUnion <= m_uiMaxBones && iOverlap > iBestOverlap)
                    {
                        iBestOverlap = iOverlap;
                        uBestI = i;
                        uBestJ = j;
                    }
                }
            }
            if (iBestOverlap < 0)
                return;
            m_kSets[uBestI] = Union(m_kSets[uBestI], m_kSets[uBestJ]);
            size_t uUnion = uBestI;
            if (MoveLastInto(m_kSets, uBestJ) == uUnion)
                uUnion = uBestJ;
            // The new union may cover sets that neither of its parts covered, so they go as well.
            for (size_t k = 0; k < m_kSets.size();)
            {
                if (k != uUnion && Contains(m_kSets[uUnion], m_kSets[k]))
                {
                    // The union itself may be the last entry that fills the gap. With the union at
                    // 2 of three sets and set 0 removed, it now sits at 0 and must be followed
                    // there.
                    if (MoveLastInto(m_kSets, k) == uUnion)
                        uUnion = k;
                }
                else
                    k++;
            }
        }
    }

    // Gives each triangle the first fitting set already in use and opens a new one only when none
    // fits, which keeps the number of partitions down. Sets left without triangles are removed
    // afterwards.
    bool AssignTriangles()
    {
        BuildVector<bool> kInUse(m_kSets.size(), false);
        for (uint32_t t = 0; t < m_kData.GetTriangleCount(); t++)
        {
            uint16_t ausCorner[3];
            if (!Corners(t, ausCorner))
                continue;
            const BoneSet kBones = TriangleBones(ausCorner);
            int32_t iFree = NO_SET;
            for (size_t s = 0; s < m_kSets.size() && m_kTriangleSet[t] == NO_SET; s++)
            {
                if (!Contains(m_kSets[s], kBones))
                    continue;
                if (kInUse[s])
                    m_kTriangleSet[t] = (int32_t)s;
                else if (iFree == NO_SET)
                    iFree = (int32_t)s;
            }
            if (m_kTriangleSet[t] == NO_SET)
            {
                if (iFree == NO_SET)
                    return false;
                m_kTriangleSet[t] = iFree;
                kInUse[iFree] = true;
            }
        }
        for (size_t s = 0; s < m_kSets.size();)
        {
            if (kInUse[s])
            {
                s++;
                continue;
            }
            const size_t uLast = MoveLastInto(m_kSets, s);
            // Moves the flags exactly like the sets, so that both lists keep matching by index.
            MoveLastInto(kInUse, s);
            // Triangles of the moved set follow it. If set 1 of 4 is unused, set 3 takes its place
            // and its triangles change from 3 to 1.
            for (int32_t& iSet : m_kTriangleSet)
            {
                if (iSet == (int32_t)uLast)
                    iSet = (int32_t)s;
            }
        }
        return true;
    }

    // Writes the weights of partition vertex uiPlace, taken from data vertex usVertex. The weight
    // count and the arrays of the partition must already be set up.
    void FillWeights(NiSkinPartition::Partition& kPart, const BoneSet& kSet, uint32_t uiPlace, uint16_t usVertex) const
    {
        const InfluenceList& kList = m_kInfluences[usVertex];
        auto PaletteIndex = [&](uint32_t uiBone) {
            return (uint32_t)(std::lower_bound(kSet.begin(), kSet.end(), uiBone) - kSet.begin());
        };
        float* pfWeights = kPart.m_pfVertexWeights + (size_t)uiPlace * kPart.m_usWeightsPerVertex;
        // In this form the slot gives the bone: weight j belongs to palette entry j. For the set
        // {3, 7, 9} and a vertex with 0.6 on bone 7 and 0.4 on bone 9, the weights are 0, 0.6,
        // 0.4, 0.
        if (m_uiMaxBones == MIN_PALETTE)
        {
            for (uint32_t j = 0; j < kPart.m_usWeightsPerVertex; j++)
                pfWeights[j] = 0.0f;
            for (uint32_t j = 0; j < kSet.size(); j++)
            {
                auto it = std::find_if(kList.begin(), kList.end(),
                                       [&](const Influence& k) { return k.m_uiBone == kSet[j]; });
                if (it != kList.end())
                    pfWeights[j] = it->m_fWeight;
            }
            return;
        }
        // Palette form: heaviest first, the first in order on ties.
        Influence akPadded[MAX_INFLUENCES] = {};
        // Unused entries keep weight 0 and palette place 0. For the set {2, 5, 8} with 0.3 on bone
        // 5 and 0.7 on bone 8, the weights become 0.7, 0.3, 0, 0 and the places 2, 1, 0, 0.
        for (uint32_t j = 0; j < kList.size() && j < MAX_INFLUENCES; j++)
            akPadded[j] = Influence{PaletteIndex(kList[j].m_uiBone), kList[j].m_fWeight};
        bool abTaken[MAX_INFLUENCES] = {};
        uint8_t* pucBones = kPart.m_pucWeightBone + (size_t)uiPlace * MAX_INFLUENCES;
        for (uint32_t j = 0; j < MAX_INFLUENCES; j++)
        {
            // This value means that no entry has been chosen yet. One is always found, since each
            // round takes only one of the four.
            uint32_t uiBest = MAX_INFLUENCES;
            for (uint32_t k = 0; k < MAX_INFLUENCES; k++)
            {
                if (!abTaken[k] && (uiBest == MAX_INFLUENCES || akPadded[k].m_fWeight > akPadded[uiBest].m_fWeight))
                    uiBest = k;
            }
            abTaken[uiBest] = true;
            pfWeights[j] = akPadded[uiBest].m_fWeight;
            pucBones[j] = (uint8_t)akPadded[uiBest].m_uiBone;
        }
    }

    void MakePartition(NiSkinPartition::Partition& kPart, size_t uSet) const
    {
        const BoneSet& kSet = m_kSets[uSet];
        // Padding entries name bone 0, but no vertex puts weight on them.
        const uint16_t usPalette = (uint16_t)std::max<size_t>(kSet.size(), MIN_PALETTE);
        kPart.m_usPaletteSize = usPalette;
        kPart.m_pusPaletteBones = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * usPalette));
        for (uint32_t j = 0; j < usPalette; j++)
            kPart.m_pusPaletteBones[j] = j < kSet.size() ? (uint16_t)kSet[j] : 0;

        // Partition vertices in order of first use; each data vertex's place.
        BuildVector<int32_t> kPlace(m_kInfluences.size(), -1);
        BuildVector<uint16_t> kVertices;
        BuildVector<uint16_t> kIndices;
        for (uint32_t t = 0; t < m_kTriangleSet.size(); t++)
        {
            if (m_kTriangleSet[t] != (int32_t)uSet)
                continue;
            uint16_t ausCorner[3];
            Corners(t, ausCorner);
            for (uint16_t usCorner : ausCorner)
            {
                // Vertices are numbered at first use. Triangles (10, 11, 12) and (12, 11, 13) give
                // the vertices 10, 11, 12, 13 and the indices 0, 1, 2, 2, 1, 3.
                if (kPlace[usCorner] < 0)
                {
                    kPlace[usCorner] = (int32_t)kVertices.size();
                    kVertices.push_back(usCorner);
                }
                kIndices.push_back((uint16_t)kPlace[usCorner]);
            }
        }
        kPart.m_usVertexCount = (uint16_t)kVertices.size();
        kPart.m_usTriangleCount = (uint16_t)(kIndices.size() / 3);
        // Zero strips make GetIndexCount answer 3 per triangle, which matches the plain list built
        // here.
        kPart.m_usStripCount = 0;
        kPart.m_pusGeometryVertex = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * (kVertices.size() + 1)));
        std::copy(kVertices.begin(), kVertices.end(), kPart.m_pusGeometryVertex);
        kPart.m_pusIndices = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * (kIndices.size() + 1)));
        std::copy(kIndices.begin(), kIndices.end(), kPart.m_pusIndices);

        // Comes to 4 in both forms, because under a limit of 4 the padded palette has exactly 4
        // entries. FillWeights uses it as the stride between vertices, so it must be set first.
        kPart.m_usWeightsPerVertex = m_uiMaxBones == MIN_PALETTE ? usPalette : (uint16_t)MAX_INFLUENCES;
        const size_t uWeights = kVertices.size() * kPart.m_usWeightsPerVertex;
        kPart.m_pfVertexWeights = static_cast<float*>(NiContainerAlloc(sizeof(float) * (uWeights + 1)));
        if (m_uiMaxBones != MIN_PALETTE)
            kPart.m_pucWeightBone = static_cast<uint8_t*>(NiContainerAlloc(uWeights + 1));
        for (uint32_t v = 0; v < kVertices.size(); v++)
            FillWeights(kPart, kSet, v, kVertices[v]);
    }

    // Builds partition s from set s and hands the array over to the target, which deletes it
    // later. Without any sets the target gets null and a count of 0.
    void MakePartitions(NiSkinPartition& kPartition) const
    {
        NiSkinPartition::Partition* pkParts =
            m_kSets.empty() ? nullptr : new NiSkinPartition::Partition[m_kSets.size()];
        for (size_t s = 0; s < m_kSets.size(); s++)
            MakePartition(pkParts[s], s);
        kPartition.SetPartitions((uint32_t)m_kSets.size(), pkParts);
    }

public:
    ~PartitionBuilder()
    {
        // Both stay null when gathering fails before the position order is built.
        NiContainerFree(m_pusOrder);
        NiContainerFree(m_pusRank);
    }

private:
    const NiTriBasedGeomData& m_kData;
    const NiSkinData& m_kSkin;
    const uint32_t m_uiMaxBones;
    // Indexed by data vertex; the weights of a list sum to 1 between the steps.
    BuildVector<InfluenceList> m_kInfluences;
    // Indexed by data triangle, an index into m_kSets or NO_SET.
    BuildVector<int32_t> m_kTriangleSet;
    BuildVector<BoneSet> m_kSets;
    // Reused for every triangle.
    PtrMap<uint32_t, float> m_kBoneMap{37};
    // Vertices sorted by position; m_pusRank is the inverse and gives a vertex's place in this
    // order.
    uint16_t* m_pusOrder = nullptr;
    uint16_t* m_pusRank = nullptr;
};
} // namespace

// The old partitions go first, so a failed build leaves the object empty and not with partitions
// of earlier data.
bool NiSkinPartition::BuildPartitions(const NiTriBasedGeomData& kData, const NiSkinData& kSkin, uint32_t uiMaxBones)
{
    FreePartitions();
    PartitionBuilder kBuilder(kData, kSkin, uiMaxBones);
    return kBuilder.Build(*this);
}
