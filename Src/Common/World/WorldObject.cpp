/*
 * Implements the variable layers, the definition binding, the tags, the load and save, and the end
 * of a world object. Binding a definition supplies the lowest stored layer; reads fall through the
 * layers in order, while writes stay in the member entries or the own variables and leave the
 * definition alone. Loading therefore binds the definition first and lays the saved values over
 * it. At the end of life Done runs before the delete, as DestroyMapObject does, and the destructor
 * clears up what is left.
 */
#include "Src/Common/World/WorldObject.h"

#include <cstdio>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Vars/TagList.h"
#include "Src/Common/Vars/VarContext.h"
#include "engine/scene/NiExtraData.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The keys are function-local statics, so each is built on first use and does not depend on the
// order in which globals are initialised.
const CQSID& IdKey()
{
    static const CQSID s_sid("ID", true);
    return s_sid;
}
const CQSID& TagsKey()
{
    static const CQSID s_sid("tags", true);
    return s_sid;
}
const CQSID& VarsKey()
{
    static const CQSID s_sid("$vars", true);
    return s_sid;
}
const CQSID& ModelKey()
{
    static const CQSID s_sid("model", true);
    return s_sid;
}
}  // namespace

CWorldObject::CWorldObject() : m_pOwnVars(new CQVarList)
{
    // The object's own reference, given back in the destructor.
    if (m_pOwnVars)
        m_pOwnVars->AddRef();
}

CWorldObject::~CWorldObject()
{
    if (m_pOwnVars)
        m_pOwnVars->Release();
    m_pOwnVars = nullptr;
    // Done normally emptied the list; a controller still held elsewhere
    // must not keep a pointer to this object.
    TControllerList controllers;
    // The entries move to a local list first, so code reached from the calls below finds the
    // member list already empty.
    controllers.swap(m_lstControllers);
    for (TControllerEntry& entry : controllers) {
        // A controller that has since gone to another owner keeps that owner; the list's reference
        // is released in both cases.
        if (entry.m_pController->GetOwner() == this)
            entry.m_pController->ForgetOwner();
        entry.m_pController->Release();
    }
    m_spInstanceVars = CQVarObjectPtr();
    m_sidModelVariant = CQSID();
    for (RefPtr<NiExtraData>& spBlock : m_aspShaderBlocks)
        spBlock = nullptr;
    if (m_pTagList)
        m_pTagList->Release();
    m_pTagList = nullptr;
}

char* CWorldObject::ToString(char* pszBuffer, size_t uBufferSize) const
{
    // A null or zero-sized buffer is handed back untouched; otherwise snprintf cuts the text to
    // fit and terminates it.
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    char szId[256];
    // An object without a definition describes itself with the null id.
    GetDefinitionId().ToString(szId, sizeof(szId));
    std::snprintf(pszBuffer, uBufferSize, "%s(\"%s\")", GetClass()->m_pszName, szId);
    return pszBuffer;
}

// ---------------------------------------------------------------- variables

bool CWorldObject::GetVar(CQSID sidName, CQVariant& out)
{
    CVarContextScope context(this);
    // A member entry ends the search even if its value cannot be assigned to out; the lower layers
    // are then not tried.
    if (TVarEntry* pEntry = FindEntry(sidName))
        return out.AssignFrom(*pEntry->GetValue());
    if (m_pOwnVars && m_pOwnVars->GetVar(sidName, out))
        return true;
    if (m_spInstanceVars && m_spInstanceVars->GetVar(sidName, out))
        return true;
    if (CQVarObject* pDefinitionVars = GetDefinitionVars())
        if (pDefinitionVars->GetVar(sidName, out))
            return true;
    // The stored layers and class defaults come before the computed names, so a variable called
    // "width" in the definition hides the value from GetSize.
    if (GetClassDefault(sidName, out))
        return true;

    static const CQSID s_sidId("id", true);
    static const CQSID s_sidClass("class", true);
    static const CQSID s_sidWidth("width", true);
    static const CQSID s_sidHeight("height", true);
    if (sidName == s_sidId) {
        // Without a definition "id" counts as not found, whereas GetDefinitionId returns the null
        // id.
        if (!m_pDefinition)
            return false;
        return out.AssignFrom(sid(m_pDefinition->m_kId));
    }
    if (sidName == s_sidClass)
        return out.AssignFrom(sid(CQSID::FromValue(GetClass()->m_uNameId)));
    if (sidName == s_sidWidth || sidName == s_sidHeight) {
        TFixp xValue{};
        if (sidName == s_sidWidth)
            GetSize(xValue);
        else
            GetHeight(xValue);
        return out.AssignFrom(fixp(xValue));
    }
    return false;
}

bool CWorldObject::SetVar(CQSID sidName, const CQVariant& in)
{
    // Writing "model" also changes the bound model. This comes first, so a name that cannot be
    // bound fails the call before the variable is stored.
    if (sidName == ModelKey()) {
        const CQString name = in.ToValueText();
        if (!SetModelByName(name.GetText()))
            return false;
    }
    // A value the member entry refuses goes on to the own variables.
    if (TVarEntry* pEntry = FindEntry(sidName))
        if (pEntry->GetValue()->AssignFrom(in))
            return true;
    return m_pOwnVars && m_pOwnVars->SetVar(sidName, in);
}

bool CWorldObject::RemoveVar(CQSID sidName)
{
    // Removing an own variable can uncover a value of the same name in the instance or definition
    // layer, so GetVar may still succeed afterwards.
    return m_pOwnVars && m_pOwnVars->RemoveVar(sidName);
}

CQVariant* CWorldObject::FindVar(CQSID sidName)
{
    // Searches the own, instance and definition layers only. Member entries, class defaults and
    // the computed names are left out, so null here does not mean that GetVar would fail.
    if (m_pOwnVars)
        if (CQVariant* pValue = m_pOwnVars->FindVar(sidName))
            return pValue;
    if (m_spInstanceVars)
        if (CQVariant* pValue = m_spInstanceVars->FindVar(sidName))
            return pValue;
    if (CQVarObject* pDefinitionVars = GetDefinitionVars())
        return pDefinitionVars->FindVar(sidName);
    return nullptr;
}

CQVariant* CWorldObject::CloneVar(CQSID sidName)
{
    if (m_pOwnVars)
        if (CQVariant* pValue = m_pOwnVars->CloneVar(sidName))
            return pValue;
    if (m_spInstanceVars)
        if (CQVariant* pValue = m_spInstanceVars->CloneVar(sidName))
            return pValue;
    if (CQVarObject* pDefinitionVars = GetDefinitionVars())
        return pDefinitionVars->CloneVar(sidName);
    return nullptr;
}

void CWorldObject::CreateIterator(CQVarIterator*& rpChain)
{
    if (m_pOwnVars)
        m_pOwnVars->CreateIterator(rpChain);
}

CQVarObjectPtr CWorldObject::GetChild(CQSID sidName, bool bCreate)
{
    // bCreate reaches only the own variables. When they create the child, an inherited block of
    // that name is not returned; pass false to read inherited blocks.
    if (m_pOwnVars)
        if (CQVarObjectPtr spChild = m_pOwnVars->GetChild(sidName, bCreate))
            return spChild;
    if (m_spInstanceVars)
        if (CQVarObjectPtr spChild = m_spInstanceVars->GetChild(sidName, false))
            return spChild;
    if (CQVarObject* pDefinitionVars = GetDefinitionVars())
        return pDefinitionVars->GetChild(sidName, false);
    return CQVarObjectPtr();
}

void CWorldObject::SetInstanceVars(CQVarObject* pVars)
{
    if (m_spInstanceVars.Get() != pVars)
        m_spInstanceVars = pVars;
}

// ------------------------------------------------------ definition and tags

CQSID CWorldObject::GetDefinitionId() const
{
    return m_pDefinition ? m_pDefinition->m_kId : CQSID();
}

void CWorldObject::BindDefinition(CObjectDef* pDefinition)
{
    m_pDefinition = pDefinition;
    m_spDefinitionVars = pDefinition ? CQVarObjectPtr(pDefinition->m_spTree) : CQVarObjectPtr();
    // The merged variables read the definition's.
    DropVarContext();
}

bool CWorldObject::SetDefinition(const CQSID& sidId)
{
    CObjectDef* pDefinition = g_Data ? g_Data->GetObjectDef(sidId, 0) : nullptr;
    // A failed lookup still binds null, so the object loses its former definition and does not
    // keep a stale one.
    BindDefinition(pDefinition);
    return pDefinition != nullptr;
}

bool CWorldObject::HasTag(const CQSID& sidTag)
{
    // Asks the definition's tags only; the object's own list from GetTagList plays no part in the
    // base answer.
    return m_pDefinition && m_pDefinition->m_spTags && m_pDefinition->m_spTags->HasTag(sidTag);
}

bool CWorldObject::InterceptTag(const CQSID&, bool)
{
    return false;
}

void CWorldObject::CreateTagList(CQObject* pOwner)
{
    // Replaces any existing list with an empty one. The old list loses this object's reference, so
    // a pointer from an earlier GetTagList call must not be used after this.
    CTagList* pList = new CTagList(pOwner);
    if (pList)
        pList->AddRef();
    if (m_pTagList)
        m_pTagList->Release();
    m_pTagList = pList;
}

CTagList* CWorldObject::GetTagList()
{
    if (!m_pTagList)
        CreateTagList(this);
    return m_pTagList;
}

bool CWorldObject::InitTags()
{
    CQVarObjChain* pChain = new CQVarObjChain(GetDefinitionVars(), m_spInstanceVars.Get());
    // The smart pointer owns the chain and frees it on return.
    CQVarObjectPtr spChain(pChain);
    if (!pChain)
        return true;
    CQString text;
    // "tags" may be a text, a child block or both, and both forms add to the same list. GetTagList
    // is called only when there is something to add, so an object without tags gets no list here.
    if (pChain->GetStr(text, TagsKey()) && !text.IsEmpty())
        if (CTagList* pList = GetTagList())
            pList->AddFromText(text.GetText());
    if (CQVarObjectPtr spBlock = pChain->GetChild(TagsKey(), false))
        if (CTagList* pList = GetTagList())
            pList->AddFromVarNames(*spBlock);
    return true;
}

// ------------------------------------------------------------ load and save

bool CWorldObject::LoadVars(CQVarObject& tree)
{
    if (!CQVarObject::LoadVars(tree))
        return false;
    CQSID sidId;
    // The definition must be bound before the values are read. A missing or unknown id fails the
    // load, but the base class has already loaded its part by then, so a failed object is not back
    // in its earlier state.
    if (!tree.GetSID(IdKey(), sidId, false) || !SetDefinition(sidId))
        return false;
    // Member entries start from the definition's values and the saved ones follow. If the
    // definition gives 5 and "$vars" holds 7, the entry ends at 7; with nothing saved it stays at
    // 5.
    if (CQVarObject* pDefinitionVars = GetDefinitionVars())
        for (TVarEntry* pEntry = GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext)
            pDefinitionVars->GetVar(pEntry->m_sidName, *pEntry->GetValue());
    if (CQVarObjectPtr spVars = tree.GetChild(VarsKey(), false)) {
        CQVarIterator* pChain = nullptr;
        spVars->CreateIterator(pChain);
        while (pChain) {
            if (const CQVariant* pValue = pChain->GetConstVarPtr()) {
                TVarEntry* pEntry = FindEntry(pChain->GetName());
                // A saved value goes to the member entry of its name, or to the own variables when
                // there is no such entry or it refuses the value.
                if (!pEntry || !pEntry->GetValue()->AssignFrom(*pValue))
                    if (m_pOwnVars)
                        m_pOwnVars->SetVar(pChain->GetName(), *pValue);
            }
            // Advances pChain through the reference; the loop ends when it becomes null.
            CQVarIterator::NextVisible(pChain);
        }
    }
    if (CQVarObjectPtr spTags = tree.GetChild(TagsKey(), false)) {
        // A fresh list makes the saved tags replace those already present. A tree without the
        // block leaves the current list as it is.
        CreateTagList(this);
        if (m_pTagList)
            m_pTagList->LoadFrom(*spTags);
    }
    return true;
}

bool CWorldObject::SaveVars(CQVarObject& tree)
{
    // Without a definition there is no id to write; the tree then cannot be
    // loaded back, as the object could not have been.
    if (m_pDefinition)
        tree.SetSID(IdKey(), m_pDefinition->m_kId);
    // Reads the member directly, because GetTagList would create an empty list just for saving.
    if (m_pTagList)
        if (CQVarObjectPtr spTags = tree.GetChild(TagsKey(), true))
            m_pTagList->SaveTo(*spTags);
    // Instance and definition variables are not written from here; the saved id is what brings the
    // definition's values back on load.
    return !m_pOwnVars || m_pOwnVars->SaveVars(tree);
}

// ----------------------------------------------------------------- life

void CWorldObject::Done()
{
    // A controller whose own update is running stays listed (marked) until
    // its step returns; the others leave now.
    for (;;) {
        // The search restarts from the front each time because SetOwner(nullptr) can unlink
        // entries and invalidate an iterator. The loop ends only because each detached controller
        // is unlinked or marked as removed.
        CController* pFirst = nullptr;
        for (TControllerEntry& entry : m_lstControllers)
            if (!entry.m_bRemoved) {
                pFirst = entry.m_pController;
                break;
            }
        if (!pFirst)
            break;
        pFirst->SetOwner(nullptr);
    }
    // The model goes after the controllers, so it is still bound while they detach.
    ReleaseModel(m_pModel);
    m_spInstanceVars = CQVarObjectPtr();
    // DestroyMapObject deletes it next.
    DropVarContext();
}

void DestroyMapObject(CWorldObject* pObject)
{
    // A kept object is left fully alive, so the caller cannot assume that it is gone after this
    // call.
    if (!pObject || pObject->IsKept())
        return;
    // Done is virtual and must run while the object is whole; called from the base destructor, it
    // would no longer reach a derived override.
    pObject->Done();
    delete pObject;
}

void CWorldObject::OnAnimationStateChanged(CAnimation*, bool) {}

CWorldObject::CController* CWorldObject::GetAttachments(bool bCreate)
{
    // Without bCreate this only reads the cache and may return null.
    if (m_pAttachments || !bCreate)
        return m_pAttachments;
    const TClassRecord* pRecord = FindClassByName("CAttachmentsController");
    // The class is found by name at run time, so it may be absent. The ancestry check keeps an
    // unrelated class of that name from being created as a controller.
    if (!pRecord || !IsClassDerivedFrom(pRecord, &CController::s_ClassRecord))
        return nullptr;
    m_pAttachments = CreateController(pRecord);
    return m_pAttachments;
}

QCLASS_REGISTER(CWorldObject, CQVarObject)
