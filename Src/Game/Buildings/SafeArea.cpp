/*
 * Shows a separate model over the map at its owner's place and keeps it there while visible.
 * Attach picks and clones the model and hooks up a display controller; Show moves the root into or
 * out of the map's overlay and switches the controller; PostUpdate then copies the owner's
 * transform in each pass. Whether the area is shown is not stored but read from the root having a
 * parent. FreeModel undoes all of it, for the destructor and before a new model is taken.
 */
#include "Src/Game/Buildings/SafeArea.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
ISafeAreaDisplays g_SafeAreaDefaultDisplays;
ISafeAreaDisplays* g_pSafeAreaDisplays = nullptr;
ISafeAreaDisplays* g_pDefaultSafeAreaDisplays = nullptr;

BaseMap* MapOfOwner(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    return pObject ? pObject->GetMap() : nullptr;
}
}  // namespace

ISafeAreaDisplays& ISafeAreaDisplays::Get()
{
    // An explicitly set display wins, then the installed default, then the object whose methods do
    // nothing, so callers get a valid reference in each case.
    if (g_pSafeAreaDisplays)
        return *g_pSafeAreaDisplays;
    return g_pDefaultSafeAreaDisplays ? *g_pDefaultSafeAreaDisplays : g_SafeAreaDefaultDisplays;
}

void ISafeAreaDisplays::SetDefault(ISafeAreaDisplays* pDisplays)
{
    g_pDefaultSafeAreaDisplays = pDisplays;
}

void ISafeAreaDisplays::SetCurrent(ISafeAreaDisplays* pDisplays)
{
    g_pSafeAreaDisplays = pDisplays;
}

CSafeArea::CSafeArea()
{
    m_uFlags = CONTROLLER_POST_UPDATE;
    m_sidId = CQSID("safe_area", true);
}

CSafeArea::~CSafeArea()
{
    FreeModel();
}

void CSafeArea::FreeModel()
{
    if (!m_pModel)
        return;
    // The root leaves the scene and the display is detached before the model is released, because
    // GetRoot reaches the root through m_pModel. Without a map the root is taken from its parent
    // directly.
    if (BaseMap* pMap = MapOfOwner(m_pOwner))
        pMap->RemoveOverlayRoot(GetRoot());
    else if (NiNode* pRoot = GetRoot(); pRoot && pRoot->GetParent())
        pRoot->GetParent()->DetachChild(pRoot);
    if (m_pDisplay)
        ISafeAreaDisplays::Get().DetachController(m_pDisplay);
    m_pDisplay = nullptr;
    if (g_Data)
        g_Data->ReleaseModel(m_pModel);
    m_pModel = nullptr;
}

NiNode* CSafeArea::GetRoot() const
{
    return m_pModel ? m_pModel->GetRoot() : nullptr;
}

CQString CSafeArea::SafeAreaModelPath(const char* pszModel)
{
    const std::string strModel = pszModel ? pszModel : "";
    const size_t uSlash = strModel.find_last_of("/\\");
    const size_t uNameStart = uSlash == std::string::npos ? 0 : uSlash + 1;
    std::string strName = strModel.substr(uNameStart);
    // Only the last extension goes and only the file name is lowered: "Models/Big.Tower.NIF"
    // becomes "Models/big.tower_sfa.nif".
    if (const size_t uDot = strName.find_last_of('.'); uDot != std::string::npos)
        strName.erase(uDot);
    for (char& c : strName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return CQString((strModel.substr(0, uNameStart) + strName + "_sfa.nif").c_str());
}

bool CSafeArea::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams) || !pOwner)
        return false;
    CQString strPath;
    // The parameter wins; the path derived from the owner's definition is used only when it is
    // missing or empty.
    if (!GetStr(strPath, CQSID("safe_area", true)) || strPath.IsEmpty()) {
        CObjectDef* pDefinition = pOwner->GetDefinition();
        if (pDefinition && !pDefinition->m_sModel.IsEmpty())
            strPath = SafeAreaModelPath(pDefinition->m_sModel.GetText());
    }
    FreeModel();
    m_pModel = g_Data && !strPath.IsEmpty() ? g_Data->GetModelInstance(strPath.GetText(), TModelData::CLONE_POOL)
                                            : nullptr;
    // A model without a root is of no use here, so it goes back to the cache before the attachment
    // is given up.
    if (!m_pModel || !m_pModel->GetRoot()) {
        if (m_pModel && g_Data)
            g_Data->ReleaseModel(m_pModel);
        m_pModel = nullptr;
        // Without a model the owner keeps no safe area of it.
        SetOwner(nullptr);
        return false;
    }
    m_pDisplay = ISafeAreaDisplays::Get().AttachController(*m_pModel->GetRoot());
    return true;
}

bool CSafeArea::IsShown() const
{
    NiNode* pRoot = GetRoot();
    return pRoot && pRoot->GetParent() != nullptr;
}

void CSafeArea::CopyOwnerTransform()
{
    NiNode* pRoot = GetRoot();
    TModelData* pOwnerModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    NiAVObject* pOwnerRoot = pOwnerModel ? pOwnerModel->GetRoot() : nullptr;
    if (!pRoot || !pOwnerRoot)
        return;
    // The owner's world values become the root's local ones, since the root hangs in the overlay
    // and not under the owner. The scale is not copied.
    pRoot->SetTranslate(pOwnerRoot->GetWorldTranslate());
    pRoot->SetRotate(pOwnerRoot->GetWorldRotate());
}

void CSafeArea::UpdateTransform()
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    CopyOwnerTransform();
    BaseMap* pMap = MapOfOwner(m_pOwner);
    pRoot->Update(pMap ? pMap->GetTime() : 0.0f);
}

void CSafeArea::Show(bool bOn)
{
    NiNode* pRoot = GetRoot();
    BaseMap* pMap = MapOfOwner(m_pOwner);
    // Repeating the present state does nothing, so the root is not added to the overlay twice.
    if (!pRoot || !pMap || IsShown() == bOn)
        return;
    ISafeAreaDisplays& kDisplays = ISafeAreaDisplays::Get();
    if (bOn) {
        pMap->AddOverlayRoot(pRoot);
        if (m_pDisplay)
            kDisplays.ResetBounds(m_pDisplay);
        // The transform must be in place before Update, which derives the world transforms from
        // the local ones; the parent follows so that it takes in the new child.
        CopyOwnerTransform();
        pRoot->Update(pMap->GetTime());
        if (NiNode* pParent = pRoot->GetParent())
            pParent->Update(pMap->GetTime());
        pRoot->UpdateProperties();
        if (m_pDisplay)
            kDisplays.SetActive(m_pDisplay, true);
        // Active, the owner's post-update pass reaches it.
        SetActive(true);
    } else {
        pMap->RemoveOverlayRoot(pRoot);
        if (m_pDisplay)
            kDisplays.SetActive(m_pDisplay, false);
        SetActive(false);
    }
}

bool CSafeArea::SetVar(CQSID sidName, const CQVariant& in)
{
    static const CQSID s_sidShow("show", true);
    if (sidName == s_sidShow) {
        int_ kOn;
        kOn.AssignFrom(in);
        Show(kOn.m_iValue != 0);
        return true;
    }
    return CController::SetVar(sidName, in);
}

void CSafeArea::PostUpdate(float fTime)
{
    if (!IsShown())
        return;
    NiNode* pRoot = GetRoot();
    CopyOwnerTransform();
    pRoot->Update(fTime);
    if (NiNode* pParent = pRoot->GetParent())
        pParent->Update(fTime);
}

QCLASS_REGISTER(CSafeArea, CWorldObject::CController)
