// Model binding: choosing the model from the definition, fetching it from
// the model cache in the object's clone mode, swapping it while keeping the
// transform, the parent slot and the controllers informed, skins, and the
// ties between scene nodes, world objects and node variables.
#include <strings.h>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TextureFiles.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/CNiVarObjectExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/scenegraph/ScenePath.h"

#include <cstring>

namespace
{
// Null until SetShaderGlobalsApplier is called; LoadModel then leaves out that step.
TShaderGlobalsApplier s_pfnApplyShaderGlobals = nullptr;

const CQSID& ModelBindingKey(int i)
{
    // The position in this table is the KEY_ constant below, so both lists must be changed
    // together and in the same order. As a local static it is built on the first call, before any
    // use of a key.
    static const CQSID s_asid[] = {CQSID("model", true),       CQSID("clone_mode", true), CQSID("clone_mode_int", true),
                                   CQSID("accept_shadow", true), CQSID("skin", true),       CQSID("ignore_on_model", true),
                                   CQSID("owner", true),       CQSID("psysdata_owner", true), CQSID("vars", true)};
    return s_asid[i];
}
enum : int
{
    KEY_MODEL,
    KEY_CLONE_MODE,
    KEY_CLONE_MODE_INT,
    KEY_ACCEPT_SHADOW,
    KEY_SKIN,
    KEY_IGNORE_ON_MODEL,
    KEY_OWNER,
    KEY_PSYS_OWNER,
    KEY_VARS,
};

// Tries the word at each position of the text, ignoring case. The text must not be null, which is
// why GetCloneMode replaces a null with an empty string.
bool ContainsNoCase(const char* pszText, const char* pszWord)
{
    const size_t uWord = strlen(pszWord);
    for (const char* p = pszText; *p; ++p)
        if (strncasecmp(p, pszWord, uWord) == 0)
            return true;
    return false;
}

// The "model" block of the definition, or null.
CQVarObjectPtr DefinitionModelBlock(CWorldObject& kObject)
{
    CQVarObject* pVars = kObject.GetDefinitionVars();
    return pVars ? pVars->GetChild(ModelBindingKey(KEY_MODEL), false) : CQVarObjectPtr();
}

// The text entry of the block under that name; a nested block (held as an
// object) is no model name.
bool GetModelVariantText(CQVarObject& kBlock, const CQSID& sidVariant, CQString& out)
{
    const CQVariant* pValue = kBlock.FindVar(sidVariant);
    if (!pValue)
        return false;
    if (const sptr* pHeld = sptr::DynamicCast(pValue))
        if (CQVarObject::DynamicCast(pHeld->m_pObject))
            return false;
    // Empty text counts as no entry, so InitModel goes on to the object's own model name.
    out = pValue->ToValueText();
    return !out.IsEmpty();
}

NiTexture* SkinTexture(CQVarObject& kSkin, const char* pszKey)
{
    CQString name;
    if (!kSkin.GetStr(name, CQSID(pszKey, true)) || name.IsEmpty())
        return nullptr;
    NiTexture* pTexture = GetTexture(name.GetText(), 0);
    // A texture that is not a NiSourceTexture is treated like a missing one, and the geometry
    // keeps its present map for that slot.
    return DynamicCast<NiSourceTexture>(pTexture) ? pTexture : nullptr;
}

struct TSkin
{
    NiTexture* m_pBase;
    NiTexture* m_pMask;
    NiTexture* m_pNormal;
};

void ApplySkinToGeometry(NiGeometry& kGeometry, const TSkin& kSkin)
{
    // The property is looked up first and extended, so maps that the skin does not name stay in
    // place.
    NiTexturingProperty* pTexturing = DynamicCast<NiTexturingProperty>(kGeometry.GetPropertyByType(NiProperty::TEXTURING));
    if (!pTexturing) {
        pTexturing = new NiTexturingProperty;
        kGeometry.AttachProperty(pTexturing);
    }
    if (kSkin.m_pBase)
        pTexturing->SetBaseMap(new NiTexturingProperty::Map(kSkin.m_pBase, 0, 3, 1));
    if (kSkin.m_pMask)
        pTexturing->SetShaderMap(3, new NiTexturingProperty::ShaderMap(kSkin.m_pMask, 0, 3, 1, 3));
    if (kSkin.m_pNormal) {
        auto* pBump = new NiTexturingProperty::BumpMap;
        pBump->SetTexture(kSkin.m_pNormal);
        pBump->m_eClamp = 3;
        pBump->m_eFilter = 1;
        pBump->m_uiTexCoord = 0;
        pTexturing->SetBumpMap(pBump);
    }
}

void ApplySkinToTree(NiAVObject* pObject, const TSkin& kSkin)
{
    // Child slots can be empty, and the loop below passes them on unchecked.
    if (!pObject)
        return;
    // An attachment's subtree keeps its own textures.
    if (CWorldObject* pOwner = FindWorldObjectForNode(pObject, true))
        if (CQObject::IsKindOf(pOwner, FindClassByName("CAttachment")))
            return;
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject))
        ApplySkinToGeometry(*pGeometry, kSkin);
    if (NiNode* pNode = DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
            ApplySkinToTree(pNode->GetAt(i), kSkin);
}

CNiVarObjectExtraData* GetOrCreateNodeVars(NiAVObject& kNode)
{
    NiExtraData* pData = kNode.GetExtraData(ModelBindingKey(KEY_VARS));
    if (CNiVarObjectExtraData* pVars = DynamicCast<CNiVarObjectExtraData>(pData))
        if (pVars->GetVarObject())
            return pVars;
    // An entry of another type, or one without a variable object, has to go first so that the name
    // is free for the new one.
    if (pData)
        kNode.RemoveExtraData(ModelBindingKey(KEY_VARS));
    CNiVarObjectExtraData* pVars = new CNiVarObjectExtraData(new CQVarList);
    kNode.AddExtraDataNamed(ModelBindingKey(KEY_VARS), pVars);
    return pVars;
}
}  // namespace

// Handing back the previous routine lets a caller put it back later.
TShaderGlobalsApplier SetShaderGlobalsApplier(TShaderGlobalsApplier pfnApplier)
{
    TShaderGlobalsApplier pfnOld = s_pfnApplyShaderGlobals;
    s_pfnApplyShaderGlobals = pfnApplier;
    return pfnOld;
}

// ------------------------------------------------------------ clone mode

int CWorldObject::GetCloneMode()
{
    int iMode = 0;
    // The number is the stored result of an earlier parse and wins over the text. A later change
    // of the text has no effect while the number is present.
    if (GetInt(ModelBindingKey(KEY_CLONE_MODE_INT), iMode))
        return iMode;
    CQString text;
    if (GetStr(text, ModelBindingKey(KEY_CLONE_MODE))) {
        const char* psz = text.GetText() ? text.GetText() : "";
        // The longest words come first, because both contain "DEEPCOPY" and would otherwise be
        // taken for mode 1. "CLONEDEEPCOPY REUSE" gives 2 + 128 = 130.
        if (ContainsNoCase(psz, "DEEPCOPYDEEPCOPY"))
            iMode = 3;
        else if (ContainsNoCase(psz, "CLONEDEEPCOPY"))
            iMode = 2;
        else if (ContainsNoCase(psz, "DEEPCOPY"))
            iMode = 1;
        if (ContainsNoCase(psz, "REUSE"))
            iMode += 128;
    } else {
        // No text at all means the same as "REUSE" alone: 0 + 128.
        iMode = 128;
    }
    SetInt(ModelBindingKey(KEY_CLONE_MODE_INT), iMode);
    return iMode;
}

// --------------------------------------------------------------- loading

NiExtraData* CWorldObject::GetShaderBlock(int i) const
{
    return i >= 0 && i < SHADER_BLOCKS ? m_aspShaderBlocks[i].Get() : nullptr;
}

void CWorldObject::CreateShaderBlocks()
{
    static const float s_afZeros[16] = {};
    // The last slot is left out because it holds an integer block, not 16 floats.
    for (int i = 0; i < SHADER_BLOCKS - 1; ++i)
        m_aspShaderBlocks[i] = new NiFloatsExtraData(16, s_afZeros);
    m_aspShaderBlocks[SHADER_BLOCKS - 1] = new NiIntegerExtraData(0);
}

TModelData* CWorldObject::LoadModel(const char* pszName, int iMode)
{
    // An empty name is no failure. The object gets a bare node as its root, so position, rotation
    // and scale still have a place to be stored. This path does not touch the model cache.
    if (!pszName || !*pszName) {
        TModelData* pEmpty = new TModelData(new NiNode);
        pEmpty->m_spVars = CQVarObjectPtr(new CQVarList);
        return pEmpty;
    }
    // The blocks are created together, so the first one tells whether all are there. They belong
    // to the object and not to the model, so a model swapped in later is given the same ones.
    if (!m_aspShaderBlocks[0])
        CreateShaderBlocks();
    if (!g_Data)
        return nullptr;
    if (CQVarObject* pDefinitionVars = GetDefinitionVars()) {
        // Shadows are accepted unless the definition holds an explicit 0. The mark goes on the
        // entry that g_Data returns for the name, before the clone is made from it.
        int iAccept = 1;
        if (pDefinitionVars->GetInt(ModelBindingKey(KEY_ACCEPT_SHADOW), iAccept) && iAccept == 0)
            if (TModelData* pEntry = g_Data->GetModel(pszName))
                pEntry->m_bNoShadow = 1;
    }
    TModelData* pEntry = g_Data->GetModel(pszName);
    if (!pEntry)
        return nullptr;
    TModelData* pModel = pEntry->Clone(iMode);
    if (pModel && s_pfnApplyShaderGlobals) {
        NiExtraData* apBlocks[SHADER_BLOCKS];
        for (int i = 0; i < SHADER_BLOCKS; ++i)
            apBlocks[i] = m_aspShaderBlocks[i].Get();
        s_pfnApplyShaderGlobals(pModel->GetRoot(), apBlocks);
    }
    return pModel;
}

void CWorldObject::ReleaseModel(TModelData* pModel)
{
    if (!pModel)
        return;
    // The "owner" entry is a plain pointer to this object. It is removed before the model is given
    // back, or a lookup through that root could still lead here.
    if (NiNode* pRoot = pModel->GetRoot())
        pRoot->RemoveExtraData(ModelBindingKey(KEY_OWNER));
    // During a swap m_pModel already names the new model, so it is left alone; it is cleared only
    // when the current model itself is released.
    if (pModel == m_pModel)
        m_pModel = nullptr;
    // Without the data object there is no cache to return the model to, so the instance is
    // destroyed directly.
    if (g_Data)
        g_Data->ReleaseModel(pModel);
    else
        CData::DestroyModelInstance(pModel);
}

CQString CWorldObject::GetModelName()
{
    CQString name;
    if (!GetStr(name, ModelBindingKey(KEY_MODEL)))
        return CQString("");
    return name;
}

bool CWorldObject::SetModelByName(const char* pszName)
{
    // Asking for the model already in place, in whatever case it is written, loads nothing.
    // SetModelData then gets equal old and new models: the change notices go out, but nothing is
    // detached, released or set up again.
    if (m_pModel && pszName && strcasecmp(m_pModel->m_strFileName.GetText() ? m_pModel->m_strFileName.GetText() : "",
                                          pszName) == 0)
        return SetModelData(m_pModel);
    // The load comes before any change to the binding, so a failed load leaves the current model
    // in place.
    TModelData* pModel = LoadModel(pszName, GetCloneMode());
    if (!pModel)
        return false;
    return SetModelData(pModel);
}

bool CWorldObject::InitModel(const CQSID& sidVariant)
{
    m_sidModelVariant = sidVariant;
    CQString name;
    // A null variant skips the definition's block. So does a variant that the block does not name,
    // and in both cases the object's "model" value decides.
    CQVarObjectPtr spBlock = sidVariant.IsNull() ? CQVarObjectPtr() : DefinitionModelBlock(*this);
    if (!spBlock || !GetModelVariantText(*spBlock, sidVariant, name))
        name = GetModelName();
    return SetModelByName(name.GetText());
}

bool CWorldObject::HasModelEntry(const CQSID& sidVariant)
{
    CQVarObjectPtr spBlock = DefinitionModelBlock(*this);
    CQString name;
    return spBlock && GetModelVariantText(*spBlock, sidVariant, name);
}

CQObject* CWorldObject::OnModelChanging(TModelData*)
{
    return nullptr;
}

bool CWorldObject::OnModelChanged(TModelData*, CQObject*)
{
    return true;
}

// ---------------------------------------------------------------- binding

bool CWorldObject::SetModelData(TModelData* pNew)
{
    // What the controllers hand back lives until the change is complete.
    std::vector<CQObject*, CQSTLAllocator<CQObject*>> kept;
    TModelData* pOld = m_pModel;
    CQObject* pToken = nullptr;
    Point3 kTranslate;
    Matrix3 kRotate;
    float fScale = 1.0f;
    NiNode* pParent = nullptr;
    uint32_t uChildIndex = 0;
    RefPtr<NiAVObject> spOldRoot;
    if (pOld) {
        m_uChangeFlags |= CHANGE_MODEL;
        pToken = OnModelChanging(pNew);
        for (TControllerEntry& entry : m_lstControllers)
            if (CQObject* pHeld = entry.m_pController->OnModelChanging(pNew)) {
                // The extra reference is dropped after the last OnModelChanged call, so an object
                // handed back here cannot vanish between the two notices.
                pHeld->AddRef();
                kept.push_back(pHeld);
            }
        NiNode* pOldRoot = pOld->GetRoot();
        if (pNew != pOld && pOldRoot) {
            // These are the values relative to the parent. The new root goes under the same
            // parent, so they can be copied over without conversion.
            kTranslate = pOldRoot->GetTranslate();
            fScale = pOldRoot->GetScale();
            kRotate = pOldRoot->GetRotate();
            pParent = pOldRoot->GetParent();
            if (pParent) {
                // The slot must be found before DetachChild, since afterwards the old root is no
                // longer among the children.
                for (uint32_t i = 0; i < pParent->GetArrayCount(); ++i)
                    if (pParent->GetAt(i) == pOldRoot)
                        uChildIndex = i;
                // The returned reference keeps the detached root alive until this method ends,
                // even if the parent held the last one.
                spOldRoot = pParent->DetachChild(pOldRoot);
            }
        }
    }
    // Must precede the binding below, because ApplyNodeVars reaches the new root through m_pModel.
    m_pModel = pNew;
    NiNode* pNewRoot = pNew ? pNew->GetRoot() : nullptr;
    if (pNewRoot && pNew != pOld) {
        BindNodeToWorldObject(this, pNewRoot);
        ApplyNodeVars();
    }
    // A first binding: no change protocol, nothing was kept.
    if (!pOld)
        return SetupModel();
    if (pNew != pOld && pNewRoot) {
        pNewRoot->SetTranslate(kTranslate);
        // The magnitude only, as in SetScale: a saved -2 becomes 2.
        pNewRoot->SetScale(fScale < 0.0f ? -fScale : fScale);
        pNewRoot->SetRotate(kRotate);
        if (pParent)
            pParent->SetAt(uChildIndex, pNewRoot);
    }
    // The old model is still whole at this point, so the object and the controllers can read from
    // it; it is released further down.
    bool bOk = OnModelChanged(pOld, pToken);
    for (TControllerEntry& entry : m_lstControllers)
        if (!entry.m_pController->OnModelChanged(pOld, pToken))
            bOk = false;
    for (CQObject* pHeld : kept)
        pHeld->Release();
    // Equal models skip this part; releasing here would give away the model still in use.
    if (pOld != m_pModel) {
        ReleaseModel(pOld);
        if (!SetupModel())
            bOk = false;
    }
    m_uChangeFlags &= ~uint32_t(CHANGE_MODEL);
    return bOk;
}

bool CWorldObject::RecloneModel()
{
    // There is nothing to clone again without a model, without the data object or without a file
    // name, nor when the model carries the cached flag. These cases count as success.
    if (!m_pModel || !g_Data || m_pModel->m_strFileName.IsEmpty() || (m_pModel->m_uFlags & TModelData::FLAG_CACHED))
        return true;
    TModelData* pEntry = g_Data->GetModel(m_pModel->m_strFileName.GetText());
    if (!pEntry)
        return true;
    // Mode 0 is used whatever GetCloneMode says, and the swap keeps the transform and the parent
    // slot.
    return SetModelData(pEntry->Clone(0));
}

bool CWorldObject::SetupModel()
{
    // Animated models name their nodes' animations.
    if (m_pModel && m_pModel->m_spAnimator)
        for (CGBSequence* pSequence : m_pModel->m_aAnimData)
            AddAnim(pSequence);
    NiNode* pRoot = GetRoot();
    if (pRoot)
        NiTimeController::StartAnimations(pRoot);
    CQVarObjectPtr spSkin = GetSubObject(ModelBindingKey(KEY_SKIN), false);
    if (!spSkin)
        return true;
    CQString ignore;
    // A skin can name one model file on which it is not to be used; the comparison ignores case.
    if (m_pModel && spSkin->GetStr(ignore, ModelBindingKey(KEY_IGNORE_ON_MODEL)) && ignore.GetText() &&
        m_pModel->m_strFileName.GetText() && strcasecmp(ignore.GetText(), m_pModel->m_strFileName.GetText()) == 0)
        return true;
    // The textures are fetched once here and shared by all geometries of the tree. If none is
    // found, the walk is skipped.
    const TSkin kSkin{SkinTexture(*spSkin, "base"), SkinTexture(*spSkin, "mask"), SkinTexture(*spSkin, "normal")};
    if (kSkin.m_pBase || kSkin.m_pMask || kSkin.m_pNormal)
        ApplySkinToTree(GetNode(), kSkin);
    return true;
}

bool CWorldObject::OnModelReady()
{
    return CreateControllersFromVars();
}

// Nodes get their variables from the definition's "model" block. Entries that hold an object are
// read as node paths, while GetModelVariantText accepts only the text entries, so both kinds can
// share the block.
bool CWorldObject::ApplyNodeVars()
{
    if (!m_pDefinition && !GetDefinitionVars())
        return true;
    CQVarObjectPtr spBlock = DefinitionModelBlock(*this);
    NiNode* pRoot = GetRoot();
    if (!spBlock || !pRoot)
        return true;
    bool bAll = true;
    CQVarIterator* pChain = nullptr;
    spBlock->CreateIterator(pChain);
    while (pChain) {
        if (CQVarObjectPtr spVars = pChain->GetVarObject()) {
            const CQString path = pChain->GetName().GetText();
            if (NiAVObject* pNode = FindNodeByPath(pRoot, path.GetText(), false)) {
                BindNodeVarList(pNode, spVars.Get());
                m_pModel->m_uFlags |= TModelData::FLAG_NODE_VARS;
            } else {
                // A path without a node makes the result false, but the remaining entries are
                // still applied.
                bAll = false;
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    return bAll;
}

// This version holds no nodes of its own to search. It passes the question up the chain of
// parents, and the answer is null when no parent replies or bAskParent is false.
NiAVObject* CWorldObject::FindNode(const CQSID& sidId, bool bAskParent)
{
    // Without an animation set only the parent can answer.
    (void)sidId;
    CWorldObject* pParent = bAskParent ? GetParent() : nullptr;
    return pParent ? pParent->FindNode(sidId, true) : nullptr;
}

// ------------------------------------------------------ node bindings

CWorldObject* FindWorldObjectForNode(NiAVObject* pNode, bool bOwnerOnly)
{
    while (pNode) {
        if (NiPtrExtraData* pOwner = DynamicCast<NiPtrExtraData>(pNode->GetExtraData(ModelBindingKey(KEY_OWNER))))
            return static_cast<CWorldObject*>(pOwner->m_pValue);
        if (bOwnerOnly)
            return nullptr;
        // Particle data outside the tree has no useful parent to climb, so the search jumps to the
        // node it names and starts there again, beginning with that node's own "owner".
        if (NiPtrExtraData* pData = DynamicCast<NiPtrExtraData>(pNode->GetExtraData(ModelBindingKey(KEY_PSYS_OWNER)))) {
            pNode = static_cast<NiAVObject*>(pData->m_pValue);
            continue;
        }
        pNode = pNode->GetParent();
    }
    return nullptr;
}

bool BindNodeToWorldObject(CWorldObject* pObject, NiAVObject* pNode)
{
    if (!pNode)
        return true;
    if (!pObject) {
        pNode->RemoveExtraData(ModelBindingKey(KEY_OWNER));
        return true;
    }
    // An existing entry is redirected rather than added a second time under the same name.
    if (NiPtrExtraData* pOwner = DynamicCast<NiPtrExtraData>(pNode->GetExtraData(ModelBindingKey(KEY_OWNER))))
        pOwner->m_pValue = pObject;
    else
        pNode->AddExtraDataNamed(ModelBindingKey(KEY_OWNER), new NiPtrExtraData(pObject));
    return true;
}

void BindNodeVars(NiAVObject* pNode, const CQSID& sidName, const CQVariant& value)
{
    if (!pNode)
        return;
    GetOrCreateNodeVars(*pNode)->GetVarObject()->SetVar(sidName, value);
}

void BindNodeVarList(NiAVObject* pNode, CQVarObject* pVars)
{
    if (!pNode || !pVars)
        return;
    // Values are set on top of those already bound: equal names are replaced, others stay.
    CQVarObject* pTarget = GetOrCreateNodeVars(*pNode)->GetVarObject();
    CQVarIterator* pChain = nullptr;
    pVars->CreateIterator(pChain);
    while (pChain) {
        if (const CQVariant* pValue = pChain->GetConstVarPtr())
            pTarget->SetVar(pChain->GetName(), *pValue);
        CQVarIterator::NextVisible(pChain);
    }
}

bool GetVarFromNode(NiAVObject* pNode, const CQSID& sidName, CQVariant& out)
{
    CWorldObject* pLast = nullptr;
    for (; pNode; pNode = pNode->GetParent()) {
        // At each node its own variables are asked before those of its owner, and lower nodes
        // before higher ones, so the nearest value wins.
        if (CNiVarObjectExtraData* pVars = DynamicCast<CNiVarObjectExtraData>(pNode->GetExtraData(ModelBindingKey(KEY_VARS))))
            if (pVars->GetVarObject() && pVars->GetVarObject()->GetVar(sidName, out))
                return true;
        if (CWorldObject* pObject = FindWorldObjectForNode(pNode, true)) {
            // The qualified name bypasses any override, so an owner met on the way answers only
            // with what CWorldObject::GetVar itself finds.
            if (pObject->CWorldObject::GetVar(sidName, out))
                return true;
            pLast = pObject;
        }
    }
    if (!pLast)
        return false;
    // Scene parents and object parents are separate chains. From the highest owner met, the object
    // chain is climbed to its top; objects in between are not asked.
    CWorldObject* pRoot = pLast;
    while (CWorldObject* pParent = pRoot->GetParent())
        pRoot = pParent;
    // If the highest owner has no parent it has already been asked, so the search ends without a
    // result.
    return pRoot != pLast && pRoot->GetVar(sidName, out);
}
