#pragma once
// TModelData: a loaded model. The database's cache keeps one file entry per
// model file (flag 8), read and prepared once; users get instances of it
// through Clone and give them back to the cache, which pools them on their
// file entry for reuse. Attach points and animation records belong to the
// file entry and are shared by every instance, so the entry counts the
// instances made from it that still exist (pooled ones included) and the
// cache frees only entries that no instance uses.
#include <cstdint>
#include <vector>

#include "Src/Common/Data/TAnimRecord.h"
#include "Src/Common/Data/TAttachPoint.h"
#include "Src/Common/Data/TNodeGroup.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTransform.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CGBSequence;
class CQVarTree;
class NiAVObject;
class NiCharacterAnimator;
class NiGeometry;
class NiNode;
struct TModelWalkState;

// A cell of a model's passability holes, in map cells from the model origin.
struct THoleCell
{
    int x = 0;
    int y = 0;
};

// The holes' cells and their bounding rectangle (max exclusive), kept as
// pointer variables "holes" and "hole_bounds" of the model variables.
class CModelHoles : public CQObject
{
public:
    std::vector<THoleCell, CQSTLAllocator<THoleCell>> m_aCells;
};
class CModelHoleBounds : public CQObject
{
public:
    int m_aiRect[4] = {0, 0, 0, 0};   // min x, min y, max x, max y
};

// A named scene node of a model file with its local transform as loaded.
struct TNodeRest
{
    CQString m_strName;
    Transform m_kTransform;
};
using TNodeRestList = std::vector<TNodeRest, CQSTLAllocator<TNodeRest>>;

class TModelData : public CQHeapObject
{
public:
    enum : uint32_t
    {
        FLAG_RELEASED = 0x1,         // idle: in the pool, or being released
        FLAG_NO_CACHE = 0x2,         // never pooled
        FLAG_FROM_POOL = 0x4,        // revived from the pool
        FLAG_CACHED = 0x8,           // the cache's file entry
        FLAG_COLLISION_BOUND = 0x10, // the bound comes from a collision volume
        FLAG_PARTICLES = 0x20,       // the tree holds a particle system
        FLAG_LIGHT = 0x40,           // the tree holds a light
        FLAG_KEEP_ON_FLUSH = 0x100,
        FLAG_NODE_VARS = 0x200,      // scene nodes carry variables of the definition
    };
    enum : int
    {
        CLONE_FAST = 0,          // shares nothing but the file entry's lists
        CLONE_DUPLICATE = 1,     // a deep copy
        CLONE_SHARED_FAST = 2,   // a fast clone of the shared copy
        CLONE_SHARED_DUPLICATE = 3,
        CLONE_POOL = 0x80,       // a pooled instance when there is one
        CLONE_FROM_FREE_LIST = CLONE_POOL,
    };
    enum : int
    {
        BOUND_SPHERE = 0,
        BOUND_CAPSULE = 1,
        BOUND_BOX = 2,
    };
    using TPool = std::vector<TModelData*, CQSTLAllocator<TModelData*>>;
    using TFreeList = TPool;
    using TNodeGroupList = std::vector<TNodeGroup*, CQSTLAllocator<TNodeGroup*>>;
    using TAnimDataList = std::vector<CGBSequence*, CQSTLAllocator<CGBSequence*>>;

    // An empty file entry: idle, no scene, zero bound.
    TModelData();
    // An instance on the animator's scene, or on a scene root.
    explicit TModelData(NiCharacterAnimator* pkAnimator);
    explicit TModelData(NiNode* pkRoot);
    TModelData(const TModelData&) = delete;
    TModelData& operator=(const TModelData&) = delete;
    // Clear.
    ~TModelData();

    // ------------------------------------------------ copies and the pool
    // A new instance, or with CLONE_POOL the first pooled one; modes 2 and 3
    // make the shared copy first when it is missing. Null without a scene.
    // The instance is counted on the file entry (this one, or the entry of
    // the instance cloned) until it is cleared.
    TModelData* Clone(int iMode);
    // A copy that shares no scene: ".kfm" models read their animation again
    // and are prepared, others go through a memory scene stream.
    TModelData* Duplicate();
    // Takes the first pooled instance and starts it afresh; null when empty.
    TModelData* TakeFromPool();
    // Releases everything the entry owns (see the class comment for what
    // an instance shares and therefore keeps).
    void Clear();
    // Every pooled instance: marked idle, cleared and freed.
    void ReleaseChildren();

    // A character animator of the description file, read through a stream
    // that shares the application's texture palette; null when it fails.
    static NiCharacterAnimator* CreateAnimator(const char* pszKfmPath);

    void SetSceneRoot(NiNode* pkRoot);
    void SetRoot(NiNode* pkRoot) { SetSceneRoot(pkRoot); }
    NiNode* GetRoot() const;
    bool IsFileEntry() const { return (m_uFlags & FLAG_CACHED) != 0; }
    // A file entry's instances that have not been cleared yet.
    uint32_t GetLiveInstanceCount() const { return m_uLiveInstances; }
    // The file entry an instance is counted on; null for entries and for
    // instances made outside the cache.
    TModelData* GetCountingEntry() const { return m_pCountingEntry; }

    // The group's nodes in this entry's tree; built when absent and asked
    // to (an instance maps its file entry's group onto its own tree).
    TNodeVector* FindNodeGroup(CQSID sidId, bool bCreate);
    // The rest transform of the model file's first node of that exact name,
    // as the file entry read it (animation never changes it); false when
    // the model holds no such node or comes from outside the cache.
    bool FindNodeRest(const char* pszName, Transform& out) const;
    // The variables' hole containers; with bCreate an empty one is stored
    // when absent.
    CModelHoles* GetHoles(bool bCreate);
    CModelHoleBounds* GetHoleBounds(bool bCreate);

    // --------------------------------- description and animation data
    // The description files (".dt" after the model file name) into the entry.
    void ReadDescription();
    // A description text (the file's contents) into the entry.
    void ReadDescriptionText(const char* pszText, size_t uLength, bool bAnimationModel);
    // One visible child of the item per attach point, nesting; a child
    // without a name, a translation or a full rotation is skipped with its
    // children.
    static void ReadAttachPoints(CQVarTree& item, TAttachPointList& list);
    void InitAnimData();
    static void CopyAnimData(const TModelData& from, TModelData& to);
    // The entry of that animator sequence id; none for -2.
    CGBSequence* FindSequence(int32_t iSequenceId) const;
    CGBSequence* FindAnimByKey(CQSID sidAnimation) const;
    // Duration and loop time; computed from the tree's time controllers the
    // first time for a model without an animator.
    void GetDefaultTiming(float& fDuration, float& fLoopTime, bool bActiveOnly);

    // ---------------------------------------------------- preparation
    void InitModel();
    static void InitNode(NiAVObject* pkObject, TModelData& entry, TModelWalkState& state);
    bool InitDecals();
    // Switches unit and embellishment shaders to or from their "_Shadows"
    // variants as the application's shadows are on or off.
    void ApplyShadowVariants();

    CQVarObjectPtr m_spVars;                 // shared by the file entry and its instances
    CQString m_strFileName;                  // lower case
    uint32_t m_uFlags = 0;
    TModelData* m_pSharedCopy = nullptr;     // owned by the file entry
    TModelData* m_pSecondCopy = nullptr;     // owned by the file entry
    TPool* m_pPool = nullptr;                // owned; file entries only
    TNodeGroupList m_aNodeGroups;
    int32_t m_iBoundKind = BOUND_SPHERE;
    Point3 m_kBoundCenter;
    float m_afExtents[3] = {0.0f, 0.0f, 0.0f};
    float m_fRadius = 0.0f;
    TAnimDataList m_aAnimData;
    uint8_t m_bNoVariants = 0;
    uint8_t m_bNoShadow = 0;                 // file entries: the model receives no shadows
    TAttachPointList* m_pAttachPoints = nullptr;   // the file entry's
    TAnimRecordList* m_pAnimRecords = nullptr;     // the file entry's
    TNodeRestList* m_pNodeRests = nullptr;         // the file entry's
    float m_fDuration = -3.4028235e38f;
    float m_fLoopTime = -3.4028235e38f;
    RefPtr<NiCharacterAnimator> m_spAnimator;      // ".kfm" models only
    RefPtr<NiNode> m_spRoot;
    float m_fLastUpdateTime = 0.0f;                // the last full update of its game-object node

private:
    TModelData* MakeInstance(int iMode);
    void CountOn(TModelData* pEntry);
    void Uncount();
    // The entry goes first (only the database's end does that with
    // instances left): they stop pointing at it.
    void ForgetLiveInstances();

    // The entry's live instances, a list through the instances.
    TModelData* m_pCountingEntry = nullptr;
    TModelData* m_pPrevLive = nullptr;
    TModelData* m_pNextLive = nullptr;
    TModelData* m_pFirstLive = nullptr;   // file entries
    uint32_t m_uLiveInstances = 0;        // file entries

    // The description's "model" item: the records (bRecords) or the timing
    // and the attach points.
    void ApplyDescription(CQVarTree& tree, bool bRecords);
    // The fields an instance takes from the entry it was made from.
    void CopySharedFields(TModelData& to) const;
    void DeleteAnimData();
};

// Takes the material, alpha and vertex-colour properties off every object
// below (the first material kept); true when a geometry's shader name
// begins with "Detail".
class NiProperty;
bool StripDetailProperties(NiAVObject* pkObject, RefPtr<NiProperty>& spFirstMaterial);

// The "adjustment" float of one object's extra data onto the other.
class NiObjectNET;
void CopyAdjustment(NiObjectNET* pkFrom, NiObjectNET* pkTo);

// Whether a's id text sorts before b's, byte-wise.
bool CompareAnimDataIds(const CGBSequence& a, const CGBSequence& b);

// The node-group builder for an id that the database registered none for:
// every object whose name begins with the text, without case.
void CollectNodesByPrefix(NiAVObject* pkRoot, const char* pszPrefix, TNodeVector& out);
