#pragma once
// TModelData: one model of the database's model cache, or an instance of
// it. A cache entry holds the loaded scene root, its animator, its variables
// and the free list of released instances; an instance holds its own copy of
// the scene. The model data of units (the secondary and third models, the
// companion animation data, scene preparation) fills the virtual steps.
#include <cstdint>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/FixpVector.h"

class NiAVObject;
class NiCharacterAnimator;
class NiNode;

// A model's bound in model space: centre, half extents and radius; kind 0
// means the box is not turned with the model.
struct TModelBounds
{
    Vec3 m_kCenter;
    Vec3 m_kHalfExtents;
    TFixp m_xRadius;
    int m_iKind;
};

class TModelData : public CQHeapObject
{
public:
    enum : uint32_t
    {
        FLAG_RELEASED = 0x1,     // an instance that has been destroyed
        FLAG_NO_CACHE = 0x2,     // an instance that never returns to a cache
        FLAG_CACHED = 0x8,       // an entry loaded through the cache
        FLAG_KEEP_ON_FLUSH = 0x100,
        FLAG_NODE_VARS = 0x200,  // scene nodes carry variables of the definition
    };
    enum : int
    {
        CLONE_FROM_FREE_LIST = 0x80,
    };
    using TFreeList = std::vector<TModelData*, CQSTLAllocator<TModelData*>>;

    TModelData();
    TModelData(const TModelData&) = delete;
    TModelData& operator=(const TModelData&) = delete;
    // Deletes the free list and the instances on it.
    virtual ~TModelData();

    // A new instance on a copy of the scene (and of the animator), or, with
    // CLONE_FROM_FREE_LIST and a non-empty free list, the first released
    // instance shown again at scale 1 with its animations restarted.
    virtual TModelData* Clone(int iMode);
    // Drops the instance's scene, animator and variables.
    virtual void Clear();
    // Finishing a freshly loaded entry: the companion data file, the
    // animation data, the scene preparation. Nothing yet for plain models.
    virtual void LoadAnimationData() {}
    virtual void InitAnimData() {}
    virtual void PrepareScene() {}

    void SetRoot(NiNode* pkRoot);
    NiNode* GetRoot() const;

    CQString m_strFileName;                  // lower case; empty in a fresh entry
    RefPtr<NiNode> m_spRoot;
    RefPtr<NiCharacterAnimator> m_spAnimator; // ".kfm" models only
    CQVarObjectPtr m_spVars;
    uint32_t m_uFlags = 0;
    TFreeList* m_pFreeList = nullptr;        // owned; entries only
    RefPtr<NiAVObject> m_spSecondaryRoot;    // the unit's secondary model
    RefPtr<NiAVObject> m_spThirdRoot;
    TModelBounds m_kBounds{};
    bool m_bNoShadow = false;                // entries: the model receives no shadows
};
