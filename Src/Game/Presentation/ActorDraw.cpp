// The actor's presentation: selection colour and marker, rally marker, the
// health bar's gauge and floating texts.
#include "Src/Game/Presentation/ActorDraw.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/ActorLooks.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Selection/SelectionSet.h"
#include "Src/Game/UI/CFloatTextUI.h"
#include "Src/Game/Weapons/Shield.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID PKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Built on first use, so a sink is available even before one has been installed.
CRecordingBars& DefaultBars()
{
    static CRecordingBars s_Bars;
    return s_Bars;
}
IBarSink* s_pBars = nullptr;

// Labels under the desktop's window "map"; dropped without it.
class CWindowFloatingTexts : public IFloatingTexts
{
public:
    void Show(const Point3& kAt, const char* pszText) override
    {
        const float afPoint[3] = {kAt.x, kAt.y, kAt.z};
        ShowFloatingText(CQString(pszText ? pszText : ""), afPoint);
    }
};
IFloatingTexts* s_pFloatingTexts = nullptr;

// Slots count from 1 and the vector from 0, so slot 3 reads element 2. The result 0 stands for no
// team and also covers a missing map, a slot out of range and an empty entry.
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

}  // namespace

IBarSink& IBarSink::Get()
{
    return s_pBars ? *s_pBars : DefaultBars();
}

// Only the pointer is kept, so the sink must outlive its use here; null brings back the recording
// default.
void IBarSink::SetCurrent(IBarSink* pSink)
{
    s_pBars = pSink;
}

IFloatingTexts& IFloatingTexts::Get()
{
    static CWindowFloatingTexts s_Windows;
    return s_pFloatingTexts ? *s_pFloatingTexts : s_Windows;
}

// As with the bars, the display stays the caller's object, and null returns to the window labels.
void IFloatingTexts::SetCurrent(IFloatingTexts* pTexts)
{
    s_pFloatingTexts = pTexts;
}

// ------------------------------------------------------------ selection

const char* SelectionColorKey(Actor& kActor)
{
    const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
    const uint8_t uLocalTeam = TeamOfSlot(kActor, iLocal);
    const uint8_t uTeam = kActor.GetTeam();
    // Commandable: it takes "Move", or it cannot move at all.
    const bool bCommandable = kActor.FindAction(PKey("Move")) != nullptr || !kActor.IsMovable();
    // Enmity is decided first and needs two known teams. Team 0 on either side can therefore give
    // neither "enemy" nor "ally".
    if (uLocalTeam != 0 && uTeam != 0 && uLocalTeam != uTeam)
        return "enemy";
    // An own actor that can move but lacks "Move" fails here and at the ally test, and ends as
    // "neutral".
    if (kActor.GetFaction() == iLocal && bCommandable)
        return "ours";
    if (uLocalTeam != 0 && uTeam == uLocalTeam && bCommandable)
        return "ally";
    return "neutral";
}

TSelectionMarker SelectionMarkerFor(Actor& kActor)
{
    // The movement type is asked for only when there is a controller; an actor without one gets a
    // ground ring.
    if (kActor.GetMovementController()) {
        const EMovementType eType = GetMovementType(kActor);
        if (eType == MOVEMENT_HOVER || eType == MOVEMENT_FLY || eType == MOVEMENT_UNBOUND)
            return {true, "GameSelectionGreen"};
    }
    // Either flag is enough for the officer ring, and a missing flag counts as 0.
    const bool bOfficer = kActor.GetIntDefault(PKey("officer"), 0) != 0 ||
                          kActor.GetIntDefault(PKey("commander"), 0) != 0;
    return {false, bOfficer ? "GroundSelectionOfficer" : "GroundSelection"};
}

// ------------------------------------------------------------ the gauge

void CGaugePart::SetOwnerObject(CWorldObject* pObject)
{
    // A handle is kept instead of a pointer, and Draw looks it up each time, so the gauge holds no
    // pointer to an object that may be gone. Null or anything other than a map object stores 0,
    // which Draw takes as no owner.
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    m_hOwner = pMapObject ? static_cast<uint32_t>(pMapObject->GetHandle()) : 0u;
}

lua_State* CGaugePart::s_pColorState = nullptr;

void CGaugePart::GetProgressColor(const char* pszSection, const char* pszSide, float* pfOut)
{
    // Zeroed before any test, so that every early exit and every failed lookup leaves the
    // documented all-zero colour.
    for (int i = 0; i < 4; ++i)
        pfOut[i] = 0.0f;
    lua_State* L = s_pColorState;
    if (!L || !pszSection || !pszSide)
        return;
    // The walk may stop at any depth, so the stack height is remembered here and restored in one
    // step at the end.
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "ui");
    const char* const apszPath[3] = {"ProgressColors", pszSection, pszSide};
    bool bFound = lua_istable(L, -1);
    // Each level is pushed above the last. The loop stops at the first value that is not a table,
    // because indexing such a value could raise a Lua error.
    for (int i = 0; i < 3 && bFound; ++i) {
        lua_getfield(L, -1, apszPath[i]);
        bFound = lua_istable(L, -1);
    }
    if (bFound) {
        float afColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 4 && bFound; ++i) {
            lua_rawgeti(L, -1, i + 1);
            // Bytes become 0..1 and are clamped, so {0, 300, 0} gives 0, 1, 0 with alpha 1. Only a
            // nil in the fourth place is accepted as left out; any other value that is not a
            // number discards the whole colour.
            if (lua_isnumber(L, -1))
                afColor[i] = std::clamp(static_cast<float>(lua_tonumber(L, -1)) / 255.0f, 0.0f, 1.0f);
            else
                bFound = i == 3 && lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        // Copied only after all four places have passed, so a half-read colour never reaches the
        // caller.
        if (bFound)
            for (int i = 0; i < 4; ++i)
                pfOut[i] = afColor[i];
    }
    lua_settop(L, iTop);
}

// The colours are read once, here. A colour state that is set or changed later has no effect on
// this gauge until SetStyle is called again.
void CGaugePart::SetStyle(const char* pszStyle)
{
    m_strStyle = pszStyle ? pszStyle : "";
    GetProgressColor(m_strStyle.c_str(), "left", m_afHullLeft);
    GetProgressColor(m_strStyle.c_str(), "right", m_afHullRight);
    GetProgressColor("power", "left", m_afPowerLeft);
    GetProgressColor("power", "right", m_afPowerRight);
    GetProgressColor("shield", "left", m_afShieldLeft);
    GetProgressColor("shield", "right", m_afShieldRight);
}

void CGaugePart::Row(float v, float m, const float* pfLeft, const float* pfRight, float fWidth,
                     const Point3& kAnchor, float& y, IBarSink& kSink)
{
    // A value above its maximum becomes the maximum itself, which gives a full bar instead of one
    // wider than fWidth.
    const float fMax = std::max(m, v);
    if (fMax > 0.0f) {
        // The row is centred on the anchor. With v 30, m 120 and width 40, the filled part is 10
        // long from x -20, and the rest is 30 long from x -10.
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
    // The row takes its 4 units of height and a gap of 1 even when nothing was drawn, so the rows
    // after it keep their places.
    y += 5.0f;
}

void CGaugePart::Draw(float fWidth, const Point3& kAnchor, IBarSink& kSink)
{
    // Resolved at each draw; an owner that is gone or is no actor simply draws nothing.
    Actor* A = m_hOwner ? Actor::DynamicCast(FindObjectByID(m_hOwner)) : nullptr;
    if (!A)
        return;
    fixp kVisibility;
    // An actor without the variable counts as visible; one below 0.51 gets no gauge.
    if (A->GetVar(PKey("visibility"), kVisibility) && kVisibility.m_xValue < FixpFromDouble(0.51))
        return;
    // Near and far objects would otherwise get very wide or unreadably narrow bars.
    fWidth = std::clamp(fWidth, 30.0f, 60.0f);
    // The first row starts 5 units under the top: an offset of 20 gives y 15, and the next row
    // stands at 20.
    float y = m_fTopOffset - 4.0f - 1.0f;
    if (m_iMode == 1) {
        // Unlike a zero row inside Row, an actor without maximum power takes no space here, and
        // the hull row moves into that place.
        if (A->GetMaxPower() != TFixp{})
            Row(SceneFloat(A->GetCurPower()), SceneFloat(A->GetMaxPower()), m_afPowerLeft, m_afPowerRight, fWidth, kAnchor, y, kSink);
        // One shield row at most: the first active shield with a positive maximum ends the search.
        for (CShieldController* pShield : ShieldsOf(*A))
            if (pShield->IsActive() && pShield->GetHullMax() > TFixp{}) {
                Row(SceneFloat(pShield->GetHull()), SceneFloat(pShield->GetHullMax()), m_afShieldLeft, m_afShieldRight, fWidth, kAnchor,
                    y, kSink);
                break;
            }
    }
    const char* pszCur = m_iMode == 1 ? "cur_hull" : "cur_progress";
    const char* pszMax = m_iMode == 1 ? "hull" : "max_progress";
    fixp kCur, kMax;
    A->GetVar(PKey(pszCur), kCur);
    A->GetVar(PKey(pszMax), kMax);
    // The hull colours are those of the chosen style, so a progress gauge uses the same two
    // arrays.
    Row(SceneFloat(kCur.m_xValue), SceneFloat(kMax.m_xValue), m_afHullLeft, m_afHullRight, fWidth, kAnchor, y, kSink);
}

void CGaugePart::Init(CSelectionObject* pOwner, const char* pszName)
{
    CSelectionPart::Init(pOwner, pszName);
    CWorldObject* pObject = pOwner ? SelectionObjectOf(pOwner->GetOwner()) : nullptr;
    if (!pObject)
        return;
    float_ kValue;
    // A missing "sel_radius" and one of 0 are treated alike: the object's own radius is used
    // instead. A "sel_radius" of 15 gives a diameter of 30; without it, a radius of 20 gives 40.
    m_fSelRadius = pObject->GetVar(CQSID("sel_radius"), kValue) ? SceneFloat(kValue.m_xValue) : 0.0f;
    TFixp xRadius {};
    pObject->GetRadius(xRadius);
    m_fDiameter = 2.0f * (m_fSelRadius != 0.0f ? m_fSelRadius : SceneFloat(xRadius));
}

void CGaugePart::Update(float /*fTime*/)
{
    // Owner, model and camera are looked up anew each frame, and if one is missing the gauge is
    // left out for that frame.
    CWorldObject* pObject = m_pOwner ? SelectionObjectOf(m_pOwner->GetOwner()) : nullptr;
    TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
    NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr;
    IMapHost* pHost = IMapHost::GetCurrent();
    NiCamera* pCamera = pHost ? pHost->GetMainCamera() : nullptr;
    if (!m_bVisible || !pRoot || !pCamera)
        return;
    NiAVObject* pPoint = pRoot->GetObjectByName("pt_health");
    const Point3 A = (pPoint ? pPoint : pRoot)->GetWorldTranslate();
    const Point3 P = pCamera->GetWorldTranslate();
    const Point3 D = A - P;
    const float fDistance = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    // Written as a negation so that a NaN distance is refused as well as 0, before the divisions
    // below.
    if (!(fDistance > 0.0f))
        return;
    // The anchor moves along the line of sight to a fixed distance, so it keeps its place on the
    // screen while sizes can be given in one scale, 1000 / fDistance.
    const Point3 B = P + D * (1000.0f / fDistance);
    if (pPoint) {
        // The point itself marks the top, so no height has to be added.
        m_fTopOffset = 0.0f;
    } else {
        Vec3 kCentre {}, kPos {};
        pObject->GetCenter(kCentre);
        pObject->GetPos(kPos);
        TFixp xHeight {};
        pObject->GetHeight(xHeight);
        const float h = m_fSelRadius != 0.0f ? m_fSelRadius : SceneFloat(xHeight);
        // Height of the top above the position, in the scale of the moved anchor. With centre z
        // 50, h 30 and position z 40, the top is 40 up, which at distance 2000 becomes 20.
        m_fTopOffset = (SceneFloat(kCentre.z) + h - SceneFloat(kPos.z)) * 1000.0f / fDistance;
    }
    // The width shrinks with distance: a diameter of 80 gives 40 at distance 2000 and 20 at 4000,
    // which Draw then raises to 30. The diameter comes from Init and stays 0 if Init found no
    // object.
    Draw(m_fDiameter / fDistance * 1000.0f, B, IBarSink::Get());
}

CGaugePart* HealthGaugeOf(const Actor& kActor)
{
    auto* pRecord = CSelectionObject::DynamicCast(kActor.GetHealthBar());
    if (!pRecord)
        return nullptr;
    for (CSelectionPart* pPart : pRecord->GetParts())
        if (auto* pGauge = CGaugePart::DynamicCast(pPart))
            return pGauge;
    return nullptr;
}

QCLASS_REGISTER(CGaugePart, CSelectionPart)

// ------------------------------------------------------------ rally point

namespace
{
// The marker "rally_object" names, when it still stands (a stale handle
// may name another object by now).
CMapObject* RallyMarker(Actor& kActor)
{
    const int h = kActor.GetIntDefault(PKey("rally_object"), 0);
    // A number that is not positive means no marker, and an object that is not asynchronous is
    // refused before its definition is looked at.
    CMapObject* pObject =
        h > 0 ? CAsyncGameObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(h))) : nullptr;
    CObjectDef* pDefinition = pObject ? pObject->GetDefinition() : nullptr;
    return pDefinition && pDefinition->m_kId == PKey("RallyPoint") ? pObject : nullptr;
}

// "rally_object" keeps its number after the removal, so later lookups depend on RallyMarker's
// tests to recognise a stale handle.
void RemoveRallyMarker(Actor& kActor)
{
    CMapObject* pMarker = RallyMarker(kActor);
    // A kept marker is left standing.
    if (!pMarker || pMarker->IsKept())
        return;
    LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", __FILE__, __LINE__);
    DestroyMapObject(pMarker);
}
}  // namespace

// ------------------------------------------------------------ floating texts

std::string FormatAmountText(const std::string& strText, int iAmount)
{
    const std::string strAmount = std::to_string(iAmount);
    if (strText.empty())
        return strAmount;
    const size_t uAt = strText.find("%d");
    if (uAt == std::string::npos)
        return strText;
    // The 2 skips the "%d" itself: "+%d gold" with 25 gives "+25 gold". A later "%d" stays as
    // text, and without one the amount does not appear.
    return strText.substr(0, uAt) + strAmount + strText.substr(uAt + 2);
}

namespace
{
// The actor's looks on this machine's screen.
class CActorDrawLooks : public IActorLooks
{
public:
    void ShowHealthBar(Actor& kActor) override
    {
        // An actor that already has a bar keeps it, so repeated calls do not replace and lose a
        // record. One without hull gets none.
        if (kActor.GetHealthBar() || !(kActor.GetHull() > TFixp{}))
            return;
        auto* pRecord = new CSelectionObject;
        // CGaugePart::Init reads the record's owner to measure the object, so the owner is set
        // before the part is added.
        pRecord->SetOwner(static_cast<uint32_t>(kActor.GetHandle()));
        if (auto* pGauge = CGaugePart::DynamicCast(pRecord->AddPart(&CGaugePart::s_ClassRecord, nullptr))) {
            pGauge->SetMode(1);
            const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
            const uint8_t uLocalTeam = TeamOfSlot(kActor, iLocal);
            // Both teams must be known; with team 0 on either side the plain "health" style is
            // used.
            const bool bEnemy = uLocalTeam != 0 && kActor.GetTeam() != 0 && kActor.GetTeam() != uLocalTeam;
            pGauge->SetStyle(bEnemy ? "health_enemy" : "health");
            // Draw finds the actor through this handle, not through the record, so without it the
            // gauge would stay empty.
            pGauge->SetOwnerObject(&kActor);
        }
        // Without a map or a selection set the actor still stores the record, but the record is
        // registered nowhere.
        if (auto* pSet = dynamic_cast<CSelectionSet*>(kActor.GetMap() ? kActor.GetMap()->GetSelection() : nullptr))
            pSet->AddListener(pRecord);
        kActor.SetHealthBar(pRecord);
    }

    void HideHealthBar(Actor& kActor) override
    {
        CQObject* pRecord = kActor.GetHealthBar();
        if (!pRecord)
            return;
        // Taken off the set before the delete, or the set would go on holding a dangling pointer.
        if (auto* pSet = dynamic_cast<CSelectionSet*>(kActor.GetMap() ? kActor.GetMap()->GetSelection() : nullptr))
            pSet->RemoveListener(pRecord);
        delete pRecord;
        // Cleared so that a second hide does nothing and ShowHealthBar can build a new bar.
        kActor.SetHealthBar(nullptr);
    }

    CQObject* CreateSelectionVisual(Actor& kActor) override
    {
        // The separate health bar is removed, and its record deleted, before the selection record
        // is made.
        kActor.HideHealthBar();
        // The interface colours a ground ring by GetSelectionColor.
        const TSelectionMarker kMarker = SelectionMarkerFor(kActor);
        return IMapObjectServices::Get().CreateSelectionRecord(
            kActor.GetHandle(), kMarker.m_bCorner ? "CCornerSelectionPart" : "CGroundSelectionPart",
            kMarker.m_strName.c_str());
    }

    void GetSelectionColor(Actor& kActor, float* pfOut) override
    {
        // Keys the database lacks are white.
        pfOut[0] = pfOut[1] = pfOut[2] = 1.0f;
        // Without a database the white written above stands.
        if (g_Data)
            if (CQVarObjectPtr spSection = g_Data->GetSection(PKey("selection_colors")))
                spSection->GetColor(PKey(SelectionColorKey(kActor)), pfOut);
    }

    void ShowRallyPoint(Actor& kActor, bool bShow) override
    {
        // Rally markers exist only for the local player's actors; faction 0 is excluded even if
        // the local slot is 0.
        if (kActor.GetFaction() == 0 || kActor.GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
            return;
        if (!bShow) {
            // Hiding also asks each of the actor's actions to cancel itself if it is the current
            // one.
            for (CAction* pAction : kActor.GetActions())
                if (pAction)
                    pAction->CancelIfCurrent();
            RemoveRallyMarker(kActor);
            return;
        }
        xpoint3 kRally;
        if (!kActor.GetVar(PKey("rally_point"), kRally))
            return;
        // Shown twice without a hide in between: one marker stands.
        RemoveRallyMarker(kActor);
        // Presentation of this machine: an asynchronous object, whatever
        // class the definition names.
        const Vec3 kAt{kRally.m_axValues[0], kRally.m_axValues[1], kRally.m_axValues[2]};
        CMapObject* pMarker = CMapObject::Create(PKey("RallyPoint"), kAt, kActor.GetFaction(), nullptr, "",
                                                 &CAsyncGameObject::s_ClassRecord, 0);
        // A failed creation stores 0, which RallyMarker reads as no marker.
        kActor.SetInt(PKey("rally_object"), pMarker ? static_cast<int>(pMarker->GetHandle()) : 0);
    }

    void ShowFloatingText(Actor& kActor, const char* pszText) override
    {
        TModelData* pModel = kActor.GetModel();
        NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr;
        // Texts are dropped for actors without a model, outside the visual list or with alpha
        // below 0.51.
        if (!pszText || !pModel || !pRoot || !kActor.IsInVisualList() || kActor.GetAlpha() < 0.51f)
            return;
        Point3 kAt;
        if (NiAVObject* pTop = pRoot->GetObjectByName("pt_top")) {
            kAt = pTop->GetWorldTranslate();
        } else {
            const Vec3& kPos = kActor.GetPosition();
            // Without "pt_top" the text rises by the bound's radius, but by no more than 500: a
            // radius of 800 still gives 500.
            kAt = Point3(SceneFloat(kPos.x), SceneFloat(kPos.y),
                         SceneFloat(kPos.z) + std::min(pRoot->GetWorldBound().m_fRadius, 500.0f));
        }
        IFloatingTexts::Get().Show(kAt, pszText);
    }

    void ShowAmountText(Actor& kActor, const char* pszTextKey, int iAmount) override
    {
        std::string strText;
        // Without the text table the string stays empty, and FormatAmountText then shows the
        // amount alone.
        if (g_Texts) {
            CQStringW strLocal;
            g_Texts->GetText(strLocal, pszTextKey, 0);
            strText = CQString::FromUtf16(strLocal).GetText();
        }
        kActor.ShowFloatingText(FormatAmountText(strText, iAmount).c_str());
    }
};

CActorDrawLooks s_Looks;
// The comma expression turns the call into an initialiser, so the looks are installed during
// static initialisation. s_Looks is defined above it and therefore exists by then.
const bool s_bLooksInstalled = (IActorLooks::SetCurrent(&s_Looks), true);
}  // namespace
