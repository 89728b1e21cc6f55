/*
 * Builds and keeps a tree of fixed-point transforms beside the scene tree. GetOrCreate copies a
 * scene node's local transform once, when its logic node is made; after that the setters change
 * only the logic copy and GetWorld composes the stored locals from the root down. CloneBelow
 * copies the tree and binds the copy to another scene by recorded place or name. Parents own their
 * children through the first-child and sibling links, while scene pointers are borrowed.
 */
#include "Src/Common/GLNode.h"

#include <bit>
#include <cstring>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQDeterministic.h"

namespace
{
// Passes the float's bit pattern instead of converting the number, so no hardware float arithmetic
// takes part: 1.0f goes in as 0x3F800000.
TFixp GLNodeFloat(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// The scene node's local transform, bit for bit.
FixpTransform GLNodeSceneLocal(const NiAVObject& kScene)
{
    FixpTransform k;
    const Transform& t = kScene.GetLocalTransform();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            k.m_Rotate.m[r][c] = GLNodeFloat(t.m_Rotate.GetEntry(r, c));
    k.m_Translate = Vec3{GLNodeFloat(t.m_Translate.x), GLNodeFloat(t.m_Translate.y), GLNodeFloat(t.m_Translate.z)};
    k.m_fScale = GLNodeFloat(t.m_fScale);
    return k;
}

// Scene trees are shallow; the bound keeps a broken parent chain from
// running away.
constexpr int kGLNodeMaxDepth = 256;
}  // namespace

FixpTransform IdentityFixpTransform()
{
    FixpTransform k{};
    for (int i = 0; i < 3; ++i)
        k.m_Rotate.m[i][i] = g_fixpOne;
    k.m_fScale = g_fixpOne;
    return k;
}

CGLNode::CGLNode() : m_kLocal(IdentityFixpTransform()) {}

CGLNode::~CGLNode()
{
    // Siblings iteratively, so a wide tree never nests destructor calls.
    CGLNode* pChild = m_pChild;
    m_pChild = nullptr;
    while (pChild) {
        // Read before the delete, because the link lives in the node being freed.
        CGLNode* pNext = pChild->m_pSibling;
        pChild->m_pSibling = nullptr;
        delete pChild;
        pChild = pNext;
    }
}

// The depth is a counter, so any level of nesting above zero counts as inside the section.
bool CGLNode::CanSet()
{
    return CQDeterministic::GetDepth() > 0;
}

// A scene node without a name leaves m_strName empty on a new node, and CloneBelow then has only
// the recorded index to go by.
void CGLNode::Bind(NiAVObject* pScene)
{
    m_pScene = pScene;
    if (pScene && pScene->GetName())
        m_strName = pScene->GetName();
}

void CGLNode::AddChild(CGLNode* pChild)
{
    pChild->m_pParent = this;
    // Appended, so children keep the order in which they were met.
    CGLNode** ppAt = &m_pChild;
    // ppAt points at the link itself, so an empty child list and the end of a sibling chain are
    // handled alike.
    while (*ppAt)
        ppAt = &(*ppAt)->m_pSibling;
    *ppAt = pChild;
}

// Depth first, this node before its children. The null test is needed because unbound nodes hold a
// null m_pScene and would otherwise match.
CGLNode* CGLNode::Find(const NiAVObject* pScene)
{
    if (!pScene)
        return nullptr;
    if (m_pScene == pScene)
        return this;
    for (CGLNode* p = m_pChild; p; p = p->m_pSibling)
        if (CGLNode* pFound = p->Find(pScene))
            return pFound;
    return nullptr;
}

CGLNode* CGLNode::GetOrCreate(NiAVObject* pScene, CGLNode* pParent, TModelData*)
{
    if (!pScene)
        return nullptr;
    if (!pParent) {
        // The caller owns the new root; its scene index stays -1.
        CGLRootNode* pRoot = new CGLRootNode;
        pRoot->Bind(pScene);
        pRoot->m_kLocal = GLNodeSceneLocal(*pScene);
        return pRoot;
    }
    if (CGLNode* pFound = pParent->Find(pScene))
        return pFound;
    // The scene path from the node up to the nearest ancestor that has a
    // logic node below the parent.
    NiAVObject* apPath[kGLNodeMaxDepth];
    int n = 0;
    CGLNode* pAnchor = nullptr;
    // Collects the scene nodes that lack a logic node, deepest first. With scene chain A > B > C >
    // D and logic nodes for A and B only, asking for D stores D, C and stops with B as the anchor.
    for (NiAVObject* p = pScene; p && n < kGLNodeMaxDepth; p = p->GetParent()) {
        if (CGLNode* pHit = pParent->Find(p)) {
            pAnchor = pHit;
            break;
        }
        apPath[n++] = p;
    }
    // Nothing has been allocated yet, so giving up here leaves the tree as it was.
    if (!pAnchor)
        return nullptr;
    CGLNode* pAt = pAnchor;
    // Walks the path backwards, so each parent exists before its child: C goes under B, then D
    // under C, and D's node is returned.
    while (n > 0) {
        NiAVObject* pStep = apPath[--n];
        CGLNode* pNew = new CGLNode;
        pNew->Bind(pStep);
        if (NiNode* pSceneParent = pStep->GetParent())
            for (uint32_t i = 0; i < pSceneParent->GetArrayCount(); ++i)
                if (pSceneParent->GetAt(i) == pStep)
                    pNew->m_iSceneIndex = static_cast<int>(i);
        pNew->m_kLocal = GLNodeSceneLocal(*pStep);
        pAt->AddChild(pNew);
        pAt = pNew;
    }
    return pAt;
}

FixpTransform CGLNode::GetWorld() const
{
    const CGLNode* apChain[kGLNodeMaxDepth];
    int n = 0;
    for (const CGLNode* p = this; p && n < kGLNodeMaxDepth; p = p->m_pParent)
        apChain[n++] = p;
    // The last entry is the topmost node; n is at least 1 because the walk starts at this node.
    // For root R, child A and this node B the result is (R * A) * B.
    FixpTransform kWorld = apChain[n - 1]->m_kLocal;
    for (int i = n - 2; i >= 0; --i)
        kWorld = TransformMul(kWorld, apChain[i]->m_kLocal);
    return kWorld;
}

void CGLNode::SetTransform(const FixpTransform& kTransform)
{
    if (!CanSet())
        return;
    m_kLocal = kTransform;
    // Set even when the new value equals the old one, and kept until ClearChanged. ForceTransform
    // leaves the flag alone.
    m_bChanged = true;
}

void CGLNode::SetTranslate(const Vec3& kTranslate)
{
    if (!CanSet())
        return;
    m_kLocal.m_Translate = kTranslate;
    m_bChanged = true;
}

void CGLNode::SetRotate(const Mat3& kRotate)
{
    if (!CanSet())
        return;
    m_kLocal.m_Rotate = kRotate;
    m_bChanged = true;
}

void CGLNode::SetScale(TFixp xScale)
{
    if (!CanSet())
        return;
    m_kLocal.m_fScale = xScale;
    m_bChanged = true;
}

// Names and scene indices stay, so a later Clone can still match its copies to another scene.
void CGLNode::UnbindSceneNodes()
{
    m_pScene = nullptr;
    for (CGLNode* p = m_pChild; p; p = p->m_pSibling)
        p->UnbindSceneNodes();
}

CGLNode* CGLNode::Clone(NiAVObject* pSceneRoot) const
{
    return CloneBelow(pSceneRoot);
}

// The copy is bound to pScene (null: unbound); its children to the children
// of pScene at their recorded places, or by name when the place holds
// another node.
CGLNode* CGLNode::CloneBelow(NiAVObject* pScene) const
{
    // Virtual, so a root is copied as a CGLRootNode. The copy's changed flag starts false, as it
    // is not carried over.
    CGLNode* pCopy = MakeCopy();
    pCopy->m_kLocal = m_kLocal;
    pCopy->m_iTag = m_iTag;
    pCopy->m_strName = m_strName;
    pCopy->m_iSceneIndex = m_iSceneIndex;
    pCopy->m_pScene = pScene;
    NiNode* pSceneNode = ::DynamicCast<NiNode>(pScene);
    for (const CGLNode* p = m_pChild; p; p = p->m_pSibling) {
        NiAVObject* pChildScene = nullptr;
        if (pSceneNode) {
            const int i = p->m_iSceneIndex;
            if (i >= 0 && static_cast<uint32_t>(i) < pSceneNode->GetArrayCount())
                pChildScene = pSceneNode->GetAt(static_cast<uint32_t>(i));
            const char* pszName = pChildScene ? pChildScene->GetName() : nullptr;
            // The name outranks the place: if a node "Turret" was recorded at 2 but another node
            // sits there now, it is looked up by name. An unnamed node accepts whatever its place
            // holds.
            if (!p->m_strName.IsEmpty() && !(pszName && std::strcmp(p->m_strName.GetText(), pszName) == 0))
                pChildScene = pSceneNode->GetObjectByName(p->m_strName.GetText());
        }
        pCopy->AddChild(p->CloneBelow(pChildScene));
    }
    return pCopy;
}
