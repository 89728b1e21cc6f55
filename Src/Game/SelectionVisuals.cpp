/*
 * Builds a selection mark from parts and drives them. AddPart creates a part through its class
 * record, ties it to the mark and takes ownership; Update and SetVisible then pass through the
 * parts in the order they were added. The visuals switch is tested only when a part is added, so
 * turning it off leaves existing parts in place.
 */
#include "Src/Game/SelectionVisuals.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/PresentationSwitches.h"

void CSelectionPart::Init(CSelectionObject* pOwner, const char* /*pszName*/)
{
    m_pOwner = pOwner;
}

CSelectionObject::~CSelectionObject()
{
    for (CSelectionPart* pPart : m_lstParts)
        delete pPart;
}

bool CSelectionObject::AreVisualsOn()
{
    return GetPresentationSwitches().m_bSelectionVisuals;
}

void CSelectionObject::SetVisualsOn(bool bOn)
{
    GetPresentationSwitches().m_bSelectionVisuals = bOn;
}

float CSelectionObject::MapTime()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->GetTime() : 0.0f;
}

CSelectionPart* CSelectionObject::AddPart(const TClassRecord* pClass, const char* pszName)
{
    if (!AreVisualsOn() || !pClass || !pClass->m_pfnFactory ||
        !IsClassDerivedFrom(pClass, &CSelectionPart::s_ClassRecord))
        return nullptr;
    CQObject* pObject = pClass->m_pfnFactory();
    CSelectionPart* pPart = CSelectionPart::DynamicCast(pObject);
    // Nothing owns the new object yet, so one that is not a part must be deleted here.
    if (!pPart) {
        delete pObject;
        return nullptr;
    }
    pPart->Init(this, pszName);
    pPart->Update(MapTime());
    m_lstParts.push_back(pPart);
    return pPart;
}

void CSelectionObject::Update(float fTime)
{
    for (CSelectionPart* pPart : m_lstParts)
        pPart->Update(fTime);
}

void CSelectionObject::SetVisible(bool bVisible)
{
    m_bVisible = bVisible;
    const float fTime = MapTime();
    for (CSelectionPart* pPart : m_lstParts) {
        pPart->SetVisible(bVisible);
        // Updated at once, so a part does not wait for the next frame's Update to follow the
        // change.
        pPart->Update(fTime);
    }
}

QCLASS_REGISTER(CSelectionPart, CQObject)
QCLASS_REGISTER(CSelectionObject, CQObject)
