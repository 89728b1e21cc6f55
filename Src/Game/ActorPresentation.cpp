// The actor's presentation: selection colour and marker, the health bar's
// gauge, energy charges and linked objects.
#include "Src/Game/ActorPresentation.h"

#include <algorithm>
#include <cstdio>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/CData.h"
#include "Src/Common/GameObjectServices.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/MovementController.h"
#include "Src/Common/MovementParams.h"
#include "Src/Game/ActorRelations.h"
#include "Src/Game/FactionView.h"
#include "Src/Game/Shield.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
CQSID PKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CRecordingBars& DefaultBars()
{
    static CRecordingBars s_Bars;
    return s_Bars;
}
// Not owned. Null sends the bars to DefaultBars.
IBarSink* s_pBars = nullptr;

// Slots count from 1, so slot 1 reads index 0. No map, a slot out of range or an empty entry gives
// 0, which the callers take as "no team".
uint8_t TeamOfSlot(Actor& kActor, int iSlot)
{
    BaseMap* pMap = kActor.GetMap();
    if (!pMap || iSlot <= 0)
        return 0;
    BaseMap::TFactionVector& vecFactions = pMap->GetFactionVector();
    if (static_cast<size_t>(iSlot) > vecFactions.size() || !vecFactions[static_cast<size_t>(iSlot - 1)])
        return 0;
    return IFactionView::Get().GetTeam(*vecFactions[static_cast<size_t>(iSlot - 1)]);
}

float F(TFixp x)
{
    return static_cast<float>(FixpToDouble(x));
}
}  // namespace

IBarSink& IBarSink::Get()
{
    return s_pBars ? *s_pBars : DefaultBars();
}

// Null goes back to the default recorder. Only the pointer is kept, so a sink must be replaced
// here before it is destroyed.
void IBarSink::SetCurrent(IBarSink* pSink)
{
    s_pBars = pSink;
}

// ------------------------------------------------------------ selection

const char* SelectionColorKey(Actor& kActor)
{
    const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
    const uint8_t uLocalTeam = TeamOfSlot(kActor, iLocal);
    const uint8_t uTeam = kActor.GetTeam();
    // Commandable: it takes "Move", or it cannot move at all.
    const bool bCommandable = kActor.FindAction(PKey("Move")) != nullptr || !kActor.IsMovable();
    // Hostility needs a team on both sides; with either at 0 the test falls through to ownership.
    // It comes before the commandable tests, so an enemy is shown as one whether it can take
    // orders or not.
    if (uLocalTeam != 0 && uTeam != 0 && uLocalTeam != uTeam)
        return "enemy";
    if (kActor.GetFaction() == iLocal && bCommandable)
        return "ours";
    if (uLocalTeam != 0 && uTeam == uLocalTeam && bCommandable)
        return "ally";
    // Also reached by the player's own or allied actors that can move but lack the "Move" action.
    return "neutral";
}

void Actor::GetSelectionColor(float* pfOut)
{
    // Keys the database lacks are white.
    pfOut[0] = pfOut[1] = pfOut[2] = 1.0f;
    if (g_Data)
        if (CQVarObjectPtr spSection = g_Data->GetSection(PKey("selection_colors")))
            spSection->GetColor(PKey(SelectionColorKey(*this)), pfOut);
}

TSelectionMarker SelectionMarkerFor(Actor& kActor)
{
    if (kActor.GetMovementController()) {
        const EMovementType eType = GetMovementType(kActor);
        if (eType == MOVEMENT_HOVER || eType == MOVEMENT_FLY || eType == MOVEMENT_UNBOUND)
            return {true, "GameSelectionGreen"};
    }
    const bool bOfficer = kActor.GetIntDefault(PKey("officer"), 0) != 0 ||
                          kActor.GetIntDefault(PKey("commander"), 0) != 0;
    return {false, bOfficer ? "GroundSelectionOfficer" : "GroundSelection"};
}

// ------------------------------------------------------------ the gauge

void CGaugePart::SetOwnerObject(CWorldObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    // The handle is kept instead of the pointer, so Draw can find out that the actor is gone. 0
    // means no owner.
    m_hOwner = pMapObject ? static_cast<uint32_t>(pMapObject->GetHandle()) : 0u;
}

void CGaugePart::SetStyle(const char* pszStyle)
{
    m_strStyle = pszStyle ? pszStyle : "";
}

// Draws one row as a filled part and a rest that together span fWidth, centred on the anchor. With
// v = 30, m = 120 and a width of 60 the filled part is 15 wide from x = -30 and the rest 45 wide
// from x = -15.
void CGaugePart::Row(float v, float m, const float* pfLeft, const float* pfRight, float fWidth,
                     const Point3& kAnchor, float& y, IBarSink& kSink)
{
    // A value above its maximum fills the whole row instead of running past it, and the second
    // part is left out.
    const float fMax = std::max(m, v);
    if (fMax > 0.0f) {
        const float fFilled = fWidth * v / fMax;
        float x = -fWidth / 2.0f;
        TBarPart kLeft{{pfLeft[0], pfLeft[1], pfLeft[2], pfLeft[3]}, kAnchor, Point3(x, y, 0.0f), fFilled, 4.0f};
        kSink.AddBar(kLeft);
        if (v < fMax) {
            x += fFilled;
            TBarPart kRight{{pfRight[0], pfRight[1], pfRight[2], pfRight[3]},
                            kAnchor, Point3(x, y, 0.0f), fWidth * (fMax - v) / fMax, 4.0f};
            kSink.AddBar(kRight);
        }
    }
    // The position advances even when nothing was drawn, so the rows after it keep their place.
    y += 5.0f;
}

void CGaugePart::Draw(float fWidth, const Point3& kAnchor, IBarSink& kSink)
{
    Actor* A = m_hOwner ? Actor::DynamicCast(FindObjectByID(m_hOwner)) : nullptr;
    if (!A)
        return;
    fixp kVisibility;
    // An actor without a "visibility" value counts as visible.
    if (A->GetVar(PKey("visibility"), kVisibility) && kVisibility.m_xValue < FixpFromDouble(0.51))
        return;
    fWidth = std::clamp(fWidth, 30.0f, 60.0f);
    // The first row sits at -5, the next at 0 and then 5. A row that is not called for takes no
    // space: with no power and no shield the hull sits at -5.
    float y = -4.0f - 1.0f;
    if (m_iMode == 1) {
        if (A->GetMaxPower() != TFixp{})
            Row(F(A->GetCurPower()), F(A->GetMaxPower()), m_afPowerLeft, m_afPowerRight, fWidth, kAnchor, y, kSink);
        // Only the first active shield with a capacity gets a row; the break keeps a second one
        // from pushing the hull further.
        for (CShieldController* pShield : ShieldsOf(*A))
            if (pShield->IsActive() && pShield->GetHullMax() > TFixp{}) {
                Row(F(pShield->GetHull()), F(pShield->GetHullMax()), m_afShieldLeft, m_afShieldRight, fWidth, kAnchor,
                    y, kSink);
                break;
            }
    }
    // Mode 1 is the health gauge; another mode shows progress alone.
    const char* pszCur = m_iMode == 1 ? "cur_hull" : "cur_progress";
    const char* pszMax = m_iMode == 1 ? "hull" : "max_progress";
    fixp kCur, kMax;
    A->GetVar(PKey(pszCur), kCur);
    A->GetVar(PKey(pszMax), kMax);
    Row(F(kCur.m_xValue), F(kMax.m_xValue), m_afHullLeft, m_afHullRight, fWidth, kAnchor, y, kSink);
}

// Does nothing if a bar exists or the maximum hull is not positive. The style is chosen once, at
// creation, so a change of team shows only after HideHealthBar and a new call. The actor owns the
// gauge until HideHealthBar deletes it.
void Actor::ShowHealthBar()
{
    if (m_pHealthBar || !(GetHull() > TFixp{}))
        return;
    CGaugePart* pGauge = new CGaugePart;
    pGauge->SetMode(1);
    const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
    const uint8_t uLocalTeam = TeamOfSlot(*this, iLocal);
    const bool bEnemy = uLocalTeam != 0 && GetTeam() != 0 && GetTeam() != uLocalTeam;
    pGauge->SetStyle(bEnemy ? "health_enemy" : "health");
    pGauge->SetOwnerObject(this);
    m_pHealthBar = pGauge;
}

void Actor::HideHealthBar()
{
    delete m_pHealthBar;
    m_pHealthBar = nullptr;
}

// ------------------------------------------------------------ charges

int Actor::GetEnergyCharges()
{
    return GetIntDefault(PKey("energy_charges"), 0);
}

int Actor::GetMaxEnergyCharges()
{
    return GetIntDefault(PKey("max_energy_charges"), 0);
}

// The cap is applied in SetEnergyCharges, and true comes back even when the count was already
// full; ask CanAddEnergyCharge first to tell the two apart.
bool Actor::AddEnergyCharge()
{
    SetEnergyCharges(GetEnergyCharges() + 1);
    return true;
}

bool Actor::CanAddEnergyCharge()
{
    return GetEnergyCharges() < GetMaxEnergyCharges();
}

bool Actor::IsConsumable()
{
    return GetIntDefault(PKey("consumable"), 0) != 0;
}

bool Actor::IsConsumer()
{
    return GetIntDefault(PKey("consumer"), 0) != 0;
}

bool Actor::IsChargeTarget()
{
    return m_pMap && m_pMap->GetChargeMode() && (GetStateBits() & 1u) == 0 && !IsDead();
}

void Actor::SetEnergyCharges(int iCount)
{
    iCount = std::min(iCount, GetMaxEnergyCharges());
    // An unchanged count returns early, so the attached model is not taken down and rebuilt for
    // nothing.
    if (iCount == GetEnergyCharges())
        return;
    SetInt(PKey("energy_charges"), iCount);
    CQString strPoint;
    if (!GetStr(strPoint, PKey("charge_attachment_point")) || strPoint.IsEmpty())
        return;
    auto* pAttachments = static_cast<CAttachmentsController*>(GetAttachments(true));
    if (!pAttachments)
        return;
    // The model of the old count goes first, whatever follows: a count of zero, or one without a
    // model of its own, leaves the point bare.
    pAttachments->RemoveByNode(strPoint.GetText(), false);
    if (iCount <= 0)
        return;
    char acVar[32];
    // Two digits with a leading zero: 3 charges read "charge_attachment03".
    std::snprintf(acVar, sizeof(acVar), "charge_attachment%.2d", iCount);
    CQString strModel;
    if (!GetStr(strModel, PKey(acVar)) || strModel.IsEmpty())
        return;
    CQVarObjectPtr spVars;
    if (GetIntDefault(PKey("charge_no_orientation"), 0) != 0) {
        spVars = CQVarObjectPtr(new CQVarList);
        spVars->SetInt(PKey("no_orientation"), 1);
    }
    pAttachments->AttachModel(strPoint.GetText(), strModel.GetText(), spVars.Get(), nullptr);
}

// ------------------------------------------------------------ linked

void Actor::AddLinkedObject(CQObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    if (!pMapObject)
        return;
    const uint32_t h = static_cast<uint32_t>(pMapObject->GetHandle());
    // Each handle is held once, so one RemoveLinkedObject undoes repeated adds.
    if (std::find(m_kLinkedObjects.begin(), m_kLinkedObjects.end(), h) == m_kLinkedObjects.end())
        m_kLinkedObjects.push_back(h);
}

void Actor::RemoveLinkedObject(CQObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    if (!pMapObject)
        return;
    const uint32_t h = static_cast<uint32_t>(pMapObject->GetHandle());
    m_kLinkedObjects.erase(std::remove(m_kLinkedObjects.begin(), m_kLinkedObjects.end(), h), m_kLinkedObjects.end());
}

QCLASS_REGISTER(CGaugePart, CQObject)

// ------------------------------------------------------------ movability

void Actor::RefreshRallyMarkers()
{
    if (!IsSelected())
        return;
    ShowRallyPoint(false);
    ShowRallyPoint(true);
}

// Keeps the movement controller, the "movable" variable and the "Move" action in step;
// SelectionColorKey looks for that action to tell whether the actor can be commanded.
void Actor::SetMovable(bool bOn)
{
    CController* pMove = CWorldObject::GetMovementController();
    if (bOn) {
        if (!pMove)
            CWorldObject::GetController(&CMovementController::s_ClassRecord, true);
        SetVar(PKey("movable"), int_(1));
        // Checked first so that a repeated call adds no second "Move".
        if (!FindAction(PKey("Move")))
            AddAction(PKey("Move"), PKey("Move"), nullptr, nullptr);
    } else {
        if (pMove)
            pMove->SetOwner(nullptr);
        SetVar(PKey("movable"), int_(0));
        RemoveAction(PKey("Move"));
    }
    RefreshRallyMarkers();
}
