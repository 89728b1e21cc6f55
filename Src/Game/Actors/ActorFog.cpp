// The actor in the fog of war: hidden, its node is culled and a fog proxy
// of this machine may stand where it was seen; and how visible it must be
// to be selected.
#include "Src/Game/Actors/Actor.h"

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"

bool Actor::IsSelectable()
{
    return CGameObject::IsSelectable() && GetAlpha() >= 0.51f;
}

void Actor::SetFadedOut()
{
    CGameObject::SetFadedOut();
    SetFogHidden(true);
}

void Actor::ClearFadedOut()
{
    CGameObject::ClearFadedOut();
    if (m_bFogHidden)
        ClearFogHidden();
}

void Actor::SetFogHidden(bool bHidden)
{
    if (!bHidden) {
        ClearFogHidden();
        return;
    }
    m_bFogHidden = true;
    CObjectDef* pDefinition = GetDefinition();
    TModelData* pModel = GetModel();
    if (m_bCreateFowProxy && GetAlpha() >= 0.01f && IsShown() && m_hFogProxy == 0 && pDefinition && pModel) {
        // A proxy of this machine: no synchronised id, no draw of the map's
        // generator. It wears the actor's model but is not made from its
        // definition, whose alive count and limits belong to the lockstep
        // game.
        CMapObject* pMade = CMapObject::Create(CQSID(), GetPosition(), GetFaction(), nullptr,
                                               pModel->m_strFileName.GetText(), &CFOWProxyGameObject::s_ClassRecord, 0);
        CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(pMade);
        if (pMade && !pProxy) {
            DestroyMapObject(pMade);
        } else if (pProxy) {
            pProxy->SetNoHufx(true);
            pProxy->SetNoHufxOccluder(true);
            pProxy->SetOrientation(GetRotation());
            TFixp xScale{};
            GetScale(xScale);
            pProxy->SetScale(xScale);
            if (NiAVObject* pProxyNode = pProxy->GetNode())
                pProxyNode->SetAppCulled(false);
            pProxy->m_hSource = GetHandle();
            pProxy->m_ucSourceFaction = static_cast<uint8_t>(GetFaction());
            const TClassRecord* pBuilding = FindClassByName("Building");
            pProxy->m_bSourceIsBuilding = pBuilding && CQObject::IsKindOf(this, pBuilding);
            pProxy->m_bSourceTargetable = IsTargetable();
            GetSelectionColor(pProxy->m_afColor);
            pProxy->m_sidSourceDefinition = pDefinition->m_kId;
            const TClassRecord* pArtifact = FindClassByName("artifact");
            pProxy->m_bSourceIsArtifact = pArtifact && CQObject::IsKindOf(this, pArtifact);
            m_hFogProxy = pProxy->GetHandle();
        }
    }
    if (NiAVObject* pNode = GetNode())
        pNode->SetAppCulled(true);
}

void Actor::ClearFogHidden()
{
    m_bFogHidden = false;
    if (m_bCreateFowProxy && m_hFogProxy != 0)
        if (CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(FindObjectByID(m_hFogProxy))) {
            // Seen again the proxy may be calling us: it forgets us first and
            // ends on its next tick rather than now.
            pProxy->m_hSource = 0;
            pProxy->ClearFadedOut();
        }
    if (NiAVObject* pNode = GetNode(); pNode && !IsHidden())
        pNode->SetAppCulled(false);
    m_hFogProxy = 0;
}
