#pragma once
// CGLNode / CGLRootNode: the logic transform hierarchy of a game object. It
// mirrors the parts of the model's scene tree that logic asks about, with
// TFixp transforms, so that the checksum record, reference points and
// orientation queries never read the scene's hardware floats. A node is made
// on demand for a scene node only: the scene nodes between it and the
// nearest logic node above contribute their rest transforms. The setters
// change the logic transform only inside the deterministic section; the
// bound scene node follows always. A bound scene node carries the extra data
// "GLNode" pointing to its logic node.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"

class NiAVObject;
class TModelData;

class CGLNode : public CQHeapObject
{
public:
    CGLNode();
    CGLNode(const CGLNode&) = delete;
    CGLNode& operator=(const CGLNode&) = delete;
    // Deletes the children (and their siblings) too.
    virtual ~CGLNode();

    // The logic node of the scene node in the tree of pParent, made when
    // missing below the nearest scene ancestor that has one (logic children
    // of that one lying below the scene node move under the new node, their
    // world transforms unchanged); a null parent makes a new root for the
    // scene node. Null when no scene ancestor has a logic node of the tree.
    static CGLNode* GetOrCreate(NiAVObject* pScene, CGLNode* pParent, TModelData* pModel);
    // The "GLNode" extra data of the scene node, or null.
    static CGLNode* FromSceneNode(NiAVObject* pScene);
    // With a node: adds a "GLNode" extra data pointing to it; with null:
    // removes the scene node's "GLNode" extra data.
    static void AttachToSceneNode(CGLNode* pNode, NiAVObject* pScene);

    // The parent's world transform composed with the local one, computed
    // again only after a change above.
    FixpTransform GetWorld() const;
    bool IsWorldValid() const { return !m_bDirty; }
    // The node and its whole subtree compute their world transforms again.
    void MarkDirty();
    const FixpTransform& GetLocal() const { return m_kLocal; }
    void SetTransform(const FixpTransform& kTransform);
    void SetTranslate(const Vec3& kTranslate);
    void SetRotate(const Mat3& kRotate);
    void SetScale(TFixp xScale);
    // The local transform of a node being built, outside the deterministic
    // section too.
    void ForceTransform(const FixpTransform& kTransform)
    {
        m_kLocal = kTransform;
        MarkDirty();
    }
    // Forgets the scene nodes of the whole hierarchy.
    void UnbindSceneNodes();
    // Binds the node (with bRecursive its subtree too) to the scene node its
    // path of child indices reaches from the scene root; an index beyond a
    // node's child count leaves it unbound. A null root only unbinds.
    void RebindSceneNodes(NiAVObject* pSceneRoot, bool bRecursive);
    // A copy of the hierarchy (the paths shared); with a scene root the
    // copies are bound along their paths below it (the root to the scene
    // root itself).
    CGLNode* Clone(NiAVObject* pSceneRoot) const;

    // The node of that scene node in this subtree, or null.
    CGLNode* Find(const NiAVObject* pScene);
    NiAVObject* GetSceneNode() const { return m_pScene; }
    CGLNode* GetParent() const { return m_pParent; }
    CGLNode* GetFirstChild() const { return m_pChild; }
    CGLNode* GetNextSibling() const { return m_pSibling; }
    const CQString& GetName() const { return m_strName; }
    bool IsChanged() const { return m_bChanged; }
    void ClearChanged() { m_bChanged = false; }

    int m_iTag = 0;

    // The child indices from the tree's base scene node to the bound one
    // (empty for a root).
    const std::vector<uint32_t>& GetPath() const;

protected:
    using TPath = std::shared_ptr<const std::vector<uint32_t>>;

    virtual CGLNode* MakeCopy() const { return new CGLNode; }
    void AddChild(CGLNode* pChild);
    void RemoveChild(CGLNode* pChild);
    void Bind(NiAVObject* pScene);
    void Unbind();
    CGLNode* CloneBelow(NiAVObject* pSceneRoot) const;
    const CGLNode* GetRoot() const;
    static bool CanSet();

    FixpTransform m_kLocal;
    mutable FixpTransform m_kWorld;
    CGLNode* m_pParent = nullptr;
    CGLNode* m_pChild = nullptr;     // owned
    CGLNode* m_pSibling = nullptr;   // owned by the parent's chain
    // Counted: a model change or a test may drop the scene node while the
    // logic node is still bound to it.
    RefPtr<NiAVObject> m_pScene;
    CQString m_strName;
    TPath m_spPath;
    mutable bool m_bDirty = true;
    bool m_bChanged = false;
};

class CGLRootNode : public CGLNode
{
public:
    CGLRootNode() = default;

protected:
    CGLNode* MakeCopy() const override { return new CGLRootNode; }
};

// The identity transform: identity rotation, zero translation, scale 1.
FixpTransform IdentityFixpTransform();
