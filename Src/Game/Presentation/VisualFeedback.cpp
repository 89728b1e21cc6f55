/*
 * Keeps a set of decals matching the object's current state block. Init enters the first state of
 * the definition, SetState places, fades and recolours decals, SetPos moves them and Done empties
 * the set. The decals manager holds the decals themselves; this object stores only integer keys
 * and looks each one up again before use, so a key whose entry is gone is skipped or dropped.
 */
#include "Src/Game/Presentation/VisualFeedback.h"

#include <algorithm>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Presentation/DecalsManager.h"
#include "engine/scene/NiMaterialProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
CQSID FeedbackKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// A string id held as an id or as text (the text's id is made).
bool FeedbackSID(CQVarObject& kStore, const char* pszName, CQSID& out)
{
    if (kStore.GetSID(FeedbackKey(pszName), out, true))
        return true;
    CQString strText;
    // Empty text counts as no id at all.
    if (!kStore.GetStr(strText, FeedbackKey(pszName)) || strText.IsEmpty())
        return false;
    out = CQSID(strText.GetText(), true);
    return true;
}

const CQSID& FeedbackDecalClass()
{
    static const CQSID s_sid("decal_settings", true);
    return s_sid;
}
}  // namespace

bool CVisualFeedback::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == FeedbackKey("state"))
        return SetState(in.GetSID(true));
    // The radius is read only when a decal is spawned, so set it before the state; decals already
    // placed keep their size. Unlike "state", it also goes on to the base class.
    if (sidName == FeedbackKey("radius")) {
        float fRadius = 0.0f;
        if (in.GetFloat(&fRadius))
            m_fRadius = fRadius;
    }
    return CGameObject::SetVar(sidName, in);
}

bool CVisualFeedback::GetStateVar(CQSID sidName, CQVariant& out)
{
    if (sidName == FeedbackKey("state"))
        return out.SetSID(m_sidState);
    return CGameObject::GetVar(sidName, out);
}

// Enters the first visible entry of type "state" in the definition. A definition without one, or a
// first state that SetState refuses, makes the whole Init fail.
bool CVisualFeedback::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace)
{
    if (!CMapObject::Init(pMap, kPos, pszModel, iRace))
        return false;
    CQVarObject* pDefinition = GetDefinitionVars();
    if (!pDefinition)
        return false;
    static const CQSID s_sidStateClass("state", true);
    CQVarIterator* pChain = nullptr;
    pDefinition->CreateIterator(pChain);
    while (pChain) {
        if (pChain->GetType() == s_sidStateClass) {
            const CQSID sidFirst = pChain->GetName();
            // The name was copied above because the iterator moves on here. The walk continues
            // until NextVisible clears the pointer, so no half-used iterator is left behind.
            while (pChain)
                CQVarIterator::NextVisible(pChain);
            return SetState(sidFirst);
        }
        CQVarIterator::NextVisible(pChain);
    }
    return false;
}

bool CVisualFeedback::SetPos(const Vec3& p)
{
    if (!CGameObject::SetPos(p))
        return false;
    CDecalsManager* pManager = CDecalsManager::Get();
    if (!pManager)
        return true;
    for (int32_t iKey : m_DecalKeys) {
        CDecalsManager::TEntry* pEntry = pManager->FindEntry(iKey);
        if (!pEntry || !pEntry->m_pDecal)
            continue;
        CDecal& kDecal = *pEntry->m_pDecal;
        kDecal.m_afPos[0] = FixpDetail::ToFloat(p.x);
        kDecal.m_afPos[1] = FixpDetail::ToFloat(p.y);
        kDecal.m_afPos[2] = FixpDetail::ToFloat(p.z);
        // The new position must be in the decal before this test. While the built grid still fits,
        // refreshing the texture coordinates is enough; otherwise the geometry is detached and
        // built again.
        if (kDecal.FitsBuiltGrid()) {
            kDecal.UpdateTexCoords();
        } else {
            kDecal.Detach(false);
            kDecal.BuildGeometry(false);
        }
    }
    return true;
}

void CVisualFeedback::Done()
{
    // A null state has no block, so with a state set this takes the path that fades all listed
    // decals. The false it returns is expected here.
    SetState(CQSID());
    CGameObject::Done();
}

int32_t CVisualFeedback::FindDecal(CQSID sidSetting)
{
    CDecalsManager* pManager = CDecalsManager::Get();
    if (!pManager)
        return 0;
    for (int32_t iKey : m_DecalKeys)
        if (CDecalsManager::TEntry* pEntry = pManager->FindEntry(iKey))
            if (pEntry->m_pSetting->m_sidId == sidSetting)
                return iKey;
    return 0;
}

// Spawns first, removes second, recolours third and stores the state last. A setting listed by
// both the old and the new state keeps its decal, with its present angle and scale. Without a
// block the spawning is skipped, all decals go and the result is false.
bool CVisualFeedback::SetState(CQSID sidState)
{
    if (sidState == m_sidState)
        return true;
    CDecalsManager* pManager = CDecalsManager::Get();
    CQVarObjectPtr spBlock = sidState.IsNull() ? CQVarObjectPtr() : GetSubObject(sidState, false);
    if (spBlock && pManager) {
        CQVarIterator* pChain = nullptr;
        spBlock->CreateIterator(pChain);
        while (pChain) {
            const CQSID sidSetting = pChain->GetName();
            CDecalsManager::TSetting* pSetting =
                pChain->GetType() == FeedbackDecalClass() ? pManager->FindSetting(sidSetting) : nullptr;
            if (pSetting && !FindDecal(pSetting->m_sidId)) {
                float fScale = 1.0f;
                if (m_fRadius != 0.0f) {
                    // A set radius wins over the object's own scale: 1000 gives 2.0 and 250 gives
                    // 0.5. A radius of 0 means none was set.
                    fScale = m_fRadius / 500.0f;
                } else {
                    TFixp xScale{};
                    GetScale(xScale);
                    fScale = FixpDetail::ToFloat(xScale);
                }
                CDecalsManager::TEntry* pEntry =
                    pManager->SpawnDecal(m_kPosition, pSetting, -1.0f, false, nullptr, fScale);
                if (pEntry) {
                    m_DecalKeys.push_back(pEntry->m_iKey);
                    CQSID sidAlign;
                    CQVarObjectPtr spItem = pChain->GetVarObject();
                    if (spItem && FeedbackSID(*spItem, "align", sidAlign) && !sidAlign.IsNull()) {
                        // The target must already have a decal, either listed earlier in this
                        // block or left from the previous state, whose decals are removed only
                        // after this loop. Otherwise the new decal keeps its own angle.
                        CDecalsManager::TEntry* pAlign = pManager->FindEntry(FindDecal(sidAlign));
                        if (pAlign && pAlign->m_pDecal && pEntry->m_pDecal) {
                            pEntry->m_pDecal->m_fAngle = pAlign->m_pDecal->m_fAngle;
                            pEntry->m_pDecal->UpdateTexCoords();
                        }
                    }
                }
            }
            CQVarIterator::NextVisible(pChain);
        }
    }
    // What the new state does not list fades; forgotten decals drop out.
    for (auto it = m_DecalKeys.begin(); it != m_DecalKeys.end();) {
        // Without a manager there is nothing to fade, so all the keys are simply erased.
        CDecalsManager::TEntry* pEntry = pManager ? pManager->FindEntry(*it) : nullptr;
        const bool bStays = spBlock && pEntry &&
                            spBlock->GetVarType(pEntry->m_pSetting->m_sidId) == FeedbackDecalClass();
        if (bStays) {
            ++it;
            continue;
        }
        if (pEntry)
            pManager->RemoveDecal(pEntry, true);
        it = m_DecalKeys.erase(it);
    }
    if (!spBlock)
        return false;
    float afColors[3][3];
    const char* const apszColors[3] = {"diffuse", "ambient", "emissive"};
    // Each colour is optional, and afColors is read only where the matching flag is set. A colour
    // the block leaves out is not reset, so a kept decal retains what it had.
    bool abHave[3];
    for (int i = 0; i < 3; ++i)
        abHave[i] = spBlock->GetColor(FeedbackKey(apszColors[i]), afColors[i]);
    if ((abHave[0] || abHave[1] || abHave[2]) && pManager) {
        for (int32_t iKey : m_DecalKeys) {
            CDecalsManager::TEntry* pEntry = pManager->FindEntry(iKey);
            CDecal* pDecal = pEntry ? pEntry->m_pDecal : nullptr;
            // Its own copy: the definition's material is shared by all its decals.
            NiMaterialProperty* pMaterial = pDecal && pDecal->HasSceneNode() ? pDecal->OwnMaterial() : nullptr;
            if (!pMaterial)
                continue;
            if (abHave[0])
                pMaterial->SetDiffuseColor(Color(afColors[0][0], afColors[0][1], afColors[0][2]));
            if (abHave[1])
                pMaterial->SetAmbientColor(Color(afColors[1][0], afColors[1][1], afColors[1][2]));
            if (abHave[2])
                pMaterial->SetEmittance(Color(afColors[2][0], afColors[2][1], afColors[2][2]));
        }
    }
    // Reached only when the block exists, so a failed switch leaves the old state name in place.
    m_sidState = sidState;
    return true;
}

QCLASS_REGISTER(CVisualFeedback, CGameObject)
