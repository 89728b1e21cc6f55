#pragma once
// CGLNode / CGLRootNode: the logic transform hierarchy of a game object. It
// mirrors the parts of the model's scene tree that logic asks about, with
// TFixp transforms, so that the checksum record, reference points and
// orientation queries never read the scene's hardware floats. Nodes are made
// on demand along the path from the root to a scene node. The setters take
// effect only inside the deterministic section: outside it they change
// nothing.
#include <cstdint>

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

    // The logic node of the scene node under the parent, made with the chain
    // between them when missing; a null parent makes a new root for the scene
    // node. Null when the scene node does not lie below the parent's.
    static CGLNode* GetOrCreate(NiAVObject* pScene, CGLNode* pParent, TModelData* pModel);

    // The parent's world transform composed with the local one.
    FixpTransform GetWorld() const;
    const FixpTransform& GetLocal() const { return m_kLocal; }
    void SetTransform(const FixpTransform& kTransform);
    void SetTranslate(const Vec3& kTranslate);
    void SetRotate(const Mat3& kRotate);
    void SetScale(TFixp xScale);
    // The local transform of a node being built, outside the deterministic
    // section too.
    void ForceTransform(const FixpTransform& kTransform) { m_kLocal = kTransform; }
    // Forgets the scene nodes of the whole hierarchy.
    void UnbindSceneNodes();
    // A copy of the hierarchy; with a scene root the copies are bound to the
    // nodes of the same names below it (the root to the scene root itself).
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

protected:
    virtual CGLNode* MakeCopy() const { return new CGLNode; }
    void AddChild(CGLNode* pChild);
    void Bind(NiAVObject* pScene);
    CGLNode* CloneBelow(NiAVObject* pScene) const;
    static bool CanSet();

    FixpTransform m_kLocal;
    CGLNode* m_pParent = nullptr;
    CGLNode* m_pChild = nullptr;     // owned
    CGLNode* m_pSibling = nullptr;   // owned by the parent's chain
    NiAVObject* m_pScene = nullptr;  // not counted
    CQString m_strName;
    // The scene node's place among its parent's children (-1 for a root),
    // so that clones find unnamed nodes again.
    int m_iSceneIndex = -1;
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
