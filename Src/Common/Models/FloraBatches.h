#pragma once
// Static flora batches: when a map builds a terrain patch's objects, every
// object of one model is merged per patch and per kind into one static
// triangle geometry per level of detail, with the per-object lighting and
// wind phase baked into the vertices, and the merged objects leave the map.
// Trees are merged twice, their trunk and their leaves subtrees apart.
//
// Presentation: the phases come from the application's generator and the
// batches hang in the scene only.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/scene/NiLODData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class BaseMap;
class CMapObject;
class CTerrainPatch;
class NiTriStrips;

enum EFloraKind : int
{
    FLORA_GRASS = 0,
    FLORA_BUSH = 1,
    FLORA_TRUNK = 2,
    FLORA_LEAVES = 3,
    FLORA_GROUND_FOG = 4,
    FLORA_DETAIL = 5,
    FLORA_KINDS = 6,
};

enum : int
{
    FLORA_MAX_LEVELS = 15,
    FLORA_PART_SLOTS = 16,
    // 16-bit indices: a level of a batch stays below this many vertices and
    // triangles.
    FLORA_BATCH_LIMIT = 65535,
};

// One level of one object.
struct TFloraPart
{
    int m_iVertices = 0;
    int m_iTriangles = 0;
    CQString m_strMaterial;
    int m_iMaterialValue = 0;
    int m_iTangentBits = 0;
    NiTriStrips* m_pGeometry = nullptr;  // not owned
};

// One object's contribution to a batch.
struct TFloraItem
{
    TFloraPart m_aParts[FLORA_PART_SLOTS];
    int m_iPartCount = 0;
    RefPtr<NiLODData> m_spLODData;
    float m_fMinHeight = 3.4e38f;
    float m_fMaxHeight = -3.4e38f;
    Point3 m_kNormal{0.0f, 0.0f, 1.0f};
    Point3 m_kLight{1.0f, 1.0f, 1.0f};
};

struct TFloraBatchPart
{
    int m_iVertices = 0;
    int m_iTriangles = 0;
    int m_iTangentBits = 0;
};

struct TFloraBatch
{
    CQSID m_sidDefinition;
    uint16_t m_usWater = 0;
    int m_iKind = 0;
    std::vector<std::unique_ptr<TFloraItem>> m_vecItems;
    TFloraBatchPart m_aParts[FLORA_PART_SLOTS];
    int m_iPartCount = 0;
    RefPtr<NiLODData> m_spLODData;
    RefPtr<NiNode> m_spNode;

    // Takes the item when its level count matches and every level stays
    // below the 16-bit limits and some level holds geometry; false leaves
    // the batch's counts as they were.
    bool Add(std::unique_ptr<TFloraItem>& upItem);
    // Builds one geometry per level under the patch's node of the kind (the
    // map's root of the kind without a patch); the items go.
    void Build(BaseMap& kMap, CTerrainPatch* pPatch);
};

struct TFloraBatcher
{
    using TBucket = std::list<std::unique_ptr<TFloraBatch>>;

    std::vector<std::unique_ptr<TBucket>> m_vecBuckets;
    bool m_bNeedsSetup = true;
    float m_fRegionSize = 1.0e8f;

    // Batches the listed objects of the given kinds (in order) that lie in
    // the region of the list's first object; what it merged leaves the list
    // and, unless kept, the map.
    void BatchObjects(BaseMap& kMap, const int* piKinds, int nKinds, std::vector<CMapObject*>& vecObjects);
};

// The subtree a kind merges: the model root, or a tree's first node named
// "trunk" / "leaves" in any of the three spellings. Null when none.
NiNode* FindFloraSubtree(NiNode* pRoot, int iKind);
// The kind's class is the object's exact class.
bool IsOfFloraKind(const CMapObject& kObject, int iKind);
// Collects the levels of the subtree into the item (counts, height range,
// level-of-detail data); the strips are updated first at the time.
void CollectFloraLevels(NiNode* pSubtree, TFloraItem& kItem, float fTime);
// The triangles of a strip as a list: (s[k], s[k+1], s[k+2]) with odd k
// swapping the first two, degenerate ones left out, each index + offset.
// Returns the indices written (3 per triangle).
int FloraStripToList(const uint16_t* pusStrip, int iLength, int iOffset, uint16_t* pusOut);
// The shader of a batch's geometry.
CQString FloraShaderName(int iKind, const char* pszMaterial, bool bShadows);

// The map's three batchers, made when its loading ends.
struct TFloraBatchers
{
    TFloraBatcher m_kFlora;
    TFloraBatcher m_kFog;
    TFloraBatcher m_kTrees;

    // Every patch's objects handed to the flora, fog and tree batchers in
    // turn; the region size is the patch's world size.
    void BatchMap(BaseMap& kMap);
    // One patch's objects.
    void BatchPatch(BaseMap& kMap, std::vector<CMapObject*>& vecObjects);
};

// Off leaves every flora object an ordinary map object (for comparisons of
// the logic with and without batching). On by default.
void SetFloraBatchingEnabled(bool bOn);
bool IsFloraBatchingEnabled();
