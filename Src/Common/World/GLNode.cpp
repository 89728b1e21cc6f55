#include "Src/Common/World/GLNode.h"

#include <bit>
#include <cstring>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/GameObjNode.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "library/foundation/CQDeterministic.h"

namespace
{
TFixp GLNodeFloat(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

float GLNodeSceneFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The scene node's local transform, bit for bit.
FixpTransform GLNodeFromScene(const Transform& t);

FixpTransform GLNodeSceneLocal(const NiAVObject& kScene)
{
    return GLNodeFromScene(kScene.GetLocalTransform());
}

FixpTransform GLNodeFromScene(const Transform& t)
{
    FixpTransform k;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            k.m_Rotate.m[r][c] = GLNodeFloat(t.m_Rotate.GetEntry(r, c));
    k.m_Translate = Vec3{GLNodeFloat(t.m_Translate.x), GLNodeFloat(t.m_Translate.y), GLNodeFloat(t.m_Translate.z)};
    k.m_fScale = GLNodeFloat(t.m_fScale);
    return k;
}

// What a scene node between a new logic node and its logic ancestor
// contributes: the model's roots (a switching root and the two nodes it
// wraps the file's root in) nothing; a named node the transform its model
// file gave it, whatever an animation did to it since; any other node its
// own local transform.
FixpTransform GLNodeRest(const NiAVObject* pScene, const TModelData* pModel)
{
    const FixpTransform kIdentity = IdentityFixpTransform();
    if (!pScene)
        return kIdentity;
    NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr;
    if (pRoot && pScene == pRoot)
        return kIdentity;
    if (pRoot && ::DynamicCast<CGameObjNode>(pRoot) && pRoot->GetArrayCount() > 0) {
        NiAVObject* pInner = pRoot->GetAt(0);
        NiNode* pInnerNode = ::DynamicCast<NiNode>(pInner);
        if (pScene == pInner || (pInnerNode && pInnerNode->GetArrayCount() > 0 && pScene == pInnerNode->GetAt(0)))
            return kIdentity;
    }
    Transform kRest;
    if (pModel && pModel->FindNodeRest(pScene->GetName(), kRest))
        return GLNodeFromScene(kRest);
    return GLNodeSceneLocal(*pScene);
}

// The inverse of a transform of a rotation, a translation and a uniform
// scale.
FixpTransform GLNodeInverse(const FixpTransform& k)
{
    FixpTransform kInverse;
    kInverse.m_Rotate = Mat3Transpose(k.m_Rotate);
    kInverse.m_fScale = k.m_fScale == TFixp{} ? TFixp{} : g_fixpOne / k.m_fScale;
    kInverse.m_Translate = Vec3Negate(Vec3Mul(Mat3MulVec(kInverse.m_Rotate, k.m_Translate), kInverse.m_fScale));
    return kInverse;
}

const CQSID& GLNodeDataName()
{
    static const CQSID s_sidName("GLNode", true);
    return s_sidName;
}

// Scene trees are shallow; the bound keeps a broken parent chain from
// running away.
constexpr int kGLNodeMaxDepth = 256;

// True when pAncestor is one of the scene node's parents (not the node).
bool GLNodeLiesBelow(const NiAVObject* pScene, const NiAVObject* pAncestor)
{
    int n = 0;
    for (const NiAVObject* p = pScene ? pScene->GetParent() : nullptr; p && n < kGLNodeMaxDepth;
         p = p->GetParent(), ++n)
        if (p == pAncestor)
            return true;
    return false;
}
}  // namespace

FixpTransform IdentityFixpTransform()
{
    FixpTransform k{};
    for (int i = 0; i < 3; ++i)
        k.m_Rotate.m[i][i] = g_fixpOne;
    k.m_fScale = g_fixpOne;
    return k;
}

CGLNode::CGLNode() : m_kLocal(IdentityFixpTransform()), m_kWorld(IdentityFixpTransform()) {}

CGLNode::~CGLNode()
{
    // Siblings iteratively, so a wide tree never nests destructor calls.
    CGLNode* pChild = m_pChild;
    m_pChild = nullptr;
    while (pChild) {
        CGLNode* pNext = pChild->m_pSibling;
        pChild->m_pSibling = nullptr;
        delete pChild;
        pChild = pNext;
    }
}

bool CGLNode::CanSet()
{
    return CQDeterministic::GetDepth() > 0;
}

CGLNode* CGLNode::FromSceneNode(NiAVObject* pScene)
{
    NiPtrExtraData* pData = pScene ? ::DynamicCast<NiPtrExtraData>(pScene->GetExtraData(GLNodeDataName())) : nullptr;
    return pData ? static_cast<CGLNode*>(pData->m_pValue) : nullptr;
}

void CGLNode::AttachToSceneNode(CGLNode* pNode, NiAVObject* pScene)
{
    if (!pScene)
        return;
    pScene->RemoveExtraData(GLNodeDataName());
    if (pNode)
        pScene->AddExtraDataNamed(GLNodeDataName(), new NiPtrExtraData(GLNodeDataName(), pNode));
}

void CGLNode::Bind(NiAVObject* pScene)
{
    m_pScene = pScene;
    if (pScene && pScene->GetName())
        m_strName = pScene->GetName();
    if (pScene)
        AttachToSceneNode(this, pScene);
}

void CGLNode::Unbind()
{
    if (m_pScene && FromSceneNode(m_pScene) == this)
        AttachToSceneNode(nullptr, m_pScene);
    m_pScene = nullptr;
}

void CGLNode::AddChild(CGLNode* pChild)
{
    pChild->m_pParent = this;
    // Appended, so children keep the order in which they were met.
    CGLNode** ppAt = &m_pChild;
    while (*ppAt)
        ppAt = &(*ppAt)->m_pSibling;
    *ppAt = pChild;
    pChild->MarkDirty();
}

void CGLNode::RemoveChild(CGLNode* pChild)
{
    for (CGLNode** ppAt = &m_pChild; *ppAt; ppAt = &(*ppAt)->m_pSibling)
        if (*ppAt == pChild) {
            *ppAt = pChild->m_pSibling;
            pChild->m_pSibling = nullptr;
            pChild->m_pParent = nullptr;
            return;
        }
}

const CGLNode* CGLNode::GetRoot() const
{
    const CGLNode* p = this;
    for (int n = 0; p->m_pParent && n < kGLNodeMaxDepth; ++n)
        p = p->m_pParent;
    return p;
}

const std::vector<uint32_t>& CGLNode::GetPath() const
{
    static const std::vector<uint32_t> s_Empty;
    return m_spPath ? *m_spPath : s_Empty;
}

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

CGLNode* CGLNode::GetOrCreate(NiAVObject* pScene, CGLNode* pParent, TModelData* pModel)
{
    if (!pScene)
        return nullptr;
    if (!pParent) {
        // The object places its root itself.
        CGLRootNode* pRoot = new CGLRootNode;
        pRoot->Bind(pScene);
        return pRoot;
    }
    CGLNode* pRoot = const_cast<CGLNode*>(pParent->GetRoot());
    if (CGLNode* pFound = pRoot->Find(pScene))
        return pFound;
    NiAVObject* pBase = pRoot->m_pScene;
    if (!pBase)
        return nullptr;
    // Up from the scene node to the nearest ancestor with a logic node,
    // gathering the rest transforms of the scene nodes between.
    FixpTransform kLocal = GLNodeRest(pScene, pModel);
    CGLNode* pAnchor = nullptr;
    int n = 0;
    for (NiAVObject* p = pScene->GetParent(); p && n < kGLNodeMaxDepth; p = p->GetParent(), ++n) {
        if ((pAnchor = pRoot->Find(p)) != nullptr)
            break;
        kLocal = TransformMul(GLNodeRest(p, pModel), kLocal);
    }
    if (!pAnchor)
        return nullptr;
    // The child indices from the base scene node down to the scene node.
    std::vector<uint32_t> vecPath;
    n = 0;
    for (NiAVObject* p = pScene; p != pBase && n < kGLNodeMaxDepth; p = p->GetParent(), ++n) {
        NiNode* pSceneParent = p ? p->GetParent() : nullptr;
        if (!pSceneParent)
            return nullptr;
        uint32_t uIndex = 0;
        while (uIndex < pSceneParent->GetArrayCount() && pSceneParent->GetAt(uIndex) != p)
            ++uIndex;
        vecPath.insert(vecPath.begin(), uIndex);
    }
    CGLNode* pNew = new CGLNode;
    pNew->Bind(pScene);
    pNew->m_spPath = std::make_shared<const std::vector<uint32_t>>(std::move(vecPath));
    pNew->m_kLocal = kLocal;
    // The anchor's children that lie below the new node move under it and
    // keep their world transforms.
    const FixpTransform kInverse = GLNodeInverse(kLocal);
    for (CGLNode* pChild = pAnchor->m_pChild; pChild;) {
        CGLNode* pNext = pChild->m_pSibling;
        if (pChild->m_pScene && GLNodeLiesBelow(pChild->m_pScene, pScene)) {
            pAnchor->RemoveChild(pChild);
            pChild->m_kLocal = TransformMul(kInverse, pChild->m_kLocal);
            pNew->AddChild(pChild);
        }
        pChild = pNext;
    }
    pAnchor->AddChild(pNew);
    return pNew;
}

void CGLNode::MarkDirty()
{
    m_bDirty = true;
    for (CGLNode* p = m_pChild; p; p = p->m_pSibling)
        p->MarkDirty();
}

FixpTransform CGLNode::GetWorld() const
{
    if (m_bDirty) {
        m_kWorld = m_pParent ? TransformMul(m_pParent->GetWorld(), m_kLocal) : m_kLocal;
        m_bDirty = false;
    }
    return m_kWorld;
}

void CGLNode::SetTransform(const FixpTransform& kTransform)
{
    if (CanSet()) {
        m_kLocal = kTransform;
        m_bChanged = true;
        MarkDirty();
    }
    if (m_pScene) {
        SetTranslate(kTransform.m_Translate);
        SetRotate(kTransform.m_Rotate);
        SetScale(kTransform.m_fScale);
    }
}

void CGLNode::SetTranslate(const Vec3& kTranslate)
{
    if (CanSet()) {
        m_kLocal.m_Translate = kTranslate;
        m_bChanged = true;
        MarkDirty();
    }
    if (m_pScene)
        m_pScene->SetTranslate(Point3(GLNodeSceneFloat(kTranslate.x), GLNodeSceneFloat(kTranslate.y),
                                      GLNodeSceneFloat(kTranslate.z)));
}

void CGLNode::SetRotate(const Mat3& kRotate)
{
    if (CanSet()) {
        m_kLocal.m_Rotate = kRotate;
        m_bChanged = true;
        MarkDirty();
    }
    if (m_pScene) {
        Matrix3 kScene;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                kScene.SetEntry(r, c, GLNodeSceneFloat(kRotate.m[r][c]));
        m_pScene->SetRotate(kScene);
    }
}

void CGLNode::SetScale(TFixp xScale)
{
    if (CanSet()) {
        m_kLocal.m_fScale = xScale;
        m_bChanged = true;
        MarkDirty();
    }
    if (m_pScene)
        m_pScene->SetScale(std::bit_cast<float>(xScale.m_uBits & 0x7FFFFFFFu));
}

void CGLNode::UnbindSceneNodes()
{
    Unbind();
    for (CGLNode* p = m_pChild; p; p = p->m_pSibling)
        p->UnbindSceneNodes();
}

void CGLNode::RebindSceneNodes(NiAVObject* pSceneRoot, bool bRecursive)
{
    Unbind();
    NiAVObject* pAt = pSceneRoot;
    for (const uint32_t uIndex : GetPath()) {
        NiNode* pNode = ::DynamicCast<NiNode>(pAt);
        pAt = pNode && uIndex < pNode->GetArrayCount() ? pNode->GetAt(uIndex) : nullptr;
        if (!pAt)
            break;
    }
    if (pAt)
        Bind(pAt);
    if (bRecursive)
        for (CGLNode* p = m_pChild; p; p = p->m_pSibling)
            p->RebindSceneNodes(pSceneRoot, true);
}

CGLNode* CGLNode::Clone(NiAVObject* pSceneRoot) const
{
    return CloneBelow(pSceneRoot);
}

// The copy and its subtree, bound along their paths below the scene root
// (null: unbound).
CGLNode* CGLNode::CloneBelow(NiAVObject* pSceneRoot) const
{
    CGLNode* pCopy = MakeCopy();
    pCopy->m_kLocal = m_kLocal;
    pCopy->m_iTag = m_iTag;
    pCopy->m_strName = m_strName;
    pCopy->m_spPath = m_spPath;
    if (pSceneRoot)
        pCopy->RebindSceneNodes(pSceneRoot, false);
    for (const CGLNode* p = m_pChild; p; p = p->m_pSibling)
        pCopy->AddChild(p->CloneBelow(pSceneRoot));
    return pCopy;
}
