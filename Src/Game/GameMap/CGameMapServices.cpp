// The game map's smaller services: the selection and its events, the stall
// panel, flocks, animated decals, shadow variants, footprint settings, root
// updates, bars and the environment changers' models. The footprint and
// impact decals are in GameMapServicesDraw.cpp.
#include <algorithm>
#include <bit>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IDecalsManager.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapLooks.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/GameMap/TickParts.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQRandom.h"

namespace
{
// Runs the map's smaller services: it announces selection changes, shows which players hold up a
// network game, and keeps flocks, animated decals, bars and scene roots up to date. Selection
// changes set a flag and are then posted at once or left pending, going first to the interface and
// then to the event manager. The map owns its flocks and deletes them here, while it holds a
// counted reference to each animated decal until the animation ends. Work on looks, such as shadow
// variants and bar geometry, is handed to IGameMapLooks.
void PostSelectionEvent(const char* pszUIEvent, const uint32_t* pId)
{
    IGameMapHost& kHost = IGameMapHost::Get();
    if (IGameMapUI* pUI = kHost.GetUI())
    {
        CGameMapUILock lock(*pUI);
        // The list is set before the event because the interface's handler reads it as an
        // argument, and it is cleared afterwards only if it was really pushed.
        const bool bTable = pUI->PushActorList("argSel");
        pUI->PostEvent(pszUIEvent);
        if (bTable)
            pUI->SetArgNil("argSel");
    }
    CQEventManager* pManager = kHost.GetEventManager();
    if (pManager && pId)
    {
        // The event lives on the stack, so a receiver must not keep its address after delivery.
        // This part runs even when there is no interface.
        CQEvent kEvent(pId);
        pManager->Deliver(&kEvent);
    }
}

float ServiceFloat(TFixp x)
{
    // A TFixp holds the bit pattern of a float, so both helpers copy the bits without converting
    // the value.
    return std::bit_cast<float>(x.m_uBits);
}

TFixp ServiceFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}
}

//----------------------------------------------------------------------------
// The selection and its events

void CGameMap::CreateSelection()
{
    IGameMapLooks::Get().CreateSelection(*this);
}

const uint32_t* CGameMap::GetSelChangeEventId()
{
    return IGameMapLooks::Get().GetSelChangeEventId();
}

const uint32_t* CGameMap::GetSelSelectEventId()
{
    return IGameMapLooks::Get().GetSelSelectEventId();
}

void CGameMap::OnSelectionChanged(bool bPost)
{
    // Without bPost the flag stays set as a mark of a change not yet announced. With it, the flag
    // is cleared once both events have gone out.
    m_bSelectionChanged = true;
    if (!bPost)
        return;
    PostSelectionEvent("SEL_CHANGE", GetSelChangeEventId());
    m_bSelectionChanged = false;
}

void CGameMap::OnSelectSecondary(bool bPost)
{
    m_bSelectionSecondaryChanged = true;
    if (bPost)
        PostSelectSecondary();
}

void CGameMap::PostSelectSecondary()
{
    // Also usable by itself, to send a secondary selection that OnSelectSecondary left pending.
    PostSelectionEvent("SEL_SELECT", GetSelSelectEventId());
    m_bSelectionSecondaryChanged = false;
}

//----------------------------------------------------------------------------
// The stall panel

void CGameMap::ShowStall(bool bShow)
{
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    IGameMapUI* pUI = IGameMapHost::Get().GetUI();
    if (!pMP || !pMP->IsStarted() || !pUI)
        return;
    CGameMapUILock lock(*pUI);
    auto setSlot = [pUI](int iIndex, int iColour) {
        // The arguments must be in place before the event is posted, and they are cleared after it
        // so that they do not leak into later events.
        pUI->SetArgInt("argIdx", iIndex);
        pUI->SetArgInt("argColorIdx", iColour);
        pUI->SetArgInt("argShow", 1);
        pUI->PostEvent("MPSTALL_SET");
        pUI->SetArgNil("argShow");
        pUI->SetArgNil("argColorIdx");
        pUI->SetArgNil("argIdx");
    };
    // The first call resets the panel even when bShow is false. All slots get colour 1, which
    // matches the cleared slot bits, so the comparison below starts from what is on screen.
    if (!(m_uStallState & STALL_INITIALISED))
    {
        pUI->PostEvent("MPSTALL_HIDE");
        m_uStallState = STALL_INITIALISED;
        for (int iIndex = 1; iIndex <= STALL_SLOTS; iIndex++)
            setSlot(iIndex, 1);
    }
    if (!bShow)
    {
        if (m_uStallState & STALL_SHOWN)
        {
            m_uStallState &= ~STALL_SHOWN;
            pUI->PostEvent("MPSTALL_HIDE");
        }
        // The slot bits are kept while the panel is hidden, so showing it again sends just the
        // slots that have changed.
        return;
    }
    if (!(m_uStallState & STALL_SHOWN))
    {
        m_uStallState |= STALL_SHOWN;
        pUI->PostEvent("MPSTALL_SHOW");
    }
    for (int d = 0; d < STALL_SLOTS; d++)
    {
        const bool bPresent = pMP->HasPlayer(d);
        const bool bLagging = pMP->IsLagging(d);
        const int iIndex = pMP->GetPlayerValue(d);
        // Colour 1 stands for an absent player, 2 for a present one and 3 for one who lags.
        const int iColour = !bPresent ? 1 : (bLagging ? 3 : 2);
        // The state word keeps lagging in bit d and presence in bit 8 + d, so a lagging player in
        // slot 2 sets bits 2 and 10. The two ranges stay apart as long as there are at most eight
        // slots.
        const bool bWasPresent = (m_uStallState & (1u << (8 + d))) != 0;
        const bool bWasLagging = (m_uStallState & (1u << d)) != 0;
        const int iStored = !bWasPresent ? 1 : (bWasLagging ? 3 : 2);
        if (iColour == iStored)
            continue;
        setSlot(iIndex, iColour);
        m_uStallState &= ~((1u << (8 + d)) | (1u << d));
        if (bPresent)
            m_uStallState |= 1u << (8 + d);
        // Lagging is stored for present players only, so an absent one reads back as colour 1.
        if (bPresent && bLagging)
            m_uStallState |= 1u << d;
    }
}

//----------------------------------------------------------------------------
// Flocks

void CGameMap::UpdateFlocks(TFixp xTime)
{
    IGameMapHost& kHost = IGameMapHost::Get();
    if (!kHost.IsGameMap())
        return;
    for (auto it = m_lstFlocks.begin(); it != m_lstFlocks.end(); ++it)
    {
        if ((*it)->GetMemberCount() <= 0)
        {
            delete *it;
            m_lstFlocks.erase(it);
            // Erasing invalidates the iterator, so the loop ends here. One empty flock goes per
            // call, and the flocks behind it are updated next time.
            break;
        }
        (*it)->Update(xTime);
    }
    // A negative time means that no spawn is planned. At time 100 a draw of 7.5 plans one for
    // 107.5, and the first update after that moment may spawn it.
    if (m_xNextFlockTime < 0)
    {
        const float fDraw = RandomFloat(*GetRandom(), 0.0f, kHost.GetFlockSpawnInterval());
        m_xNextFlockTime = xTime + ServiceFixp(fDraw);
    }
    // While the flock limit is reached the planned time stays in place, so a new flock can follow
    // as soon as there is room.
    if (static_cast<int>(m_lstFlocks.size()) < kHost.GetMaxFlocks() && m_xNextFlockTime < xTime)
    {
        // Reset before the spawn, so a new delay is drawn next time even if no flock could be
        // made.
        m_xNextFlockTime = FixpFromInt(-1);
        SpawnFlock();
    }
}

IFlock* CGameMap::SpawnFlock()
{
    IGameMapHost& kHost = IGameMapHost::Get();
    const int iDefinitions = kHost.GetFlockDefinitionCount();
    if (!m_bFlocksAllowed || iDefinitions <= 0)
        return nullptr;
    CQMTRandom& kRandom = *GetRandom();
    const float fW = ServiceFloat(m_xWorldWidth);
    const float fH = ServiceFloat(m_xWorldHeight);
    const uint32_t uSide = kRandom.Next() & 3;
    const TFixp xHeight = FixpFromInt(500);
    // Odd sides are the edges along the width and even sides those along the height, so both
    // random points are drawn from the length of the chosen edge.
    const float fSpan = (uSide & 1) ? fW : fH;
    const float r1 = RandomRangeF(kRandom, 0.0f, fSpan);
    const float r2 = RandomRangeF(kRandom, 0.0f, fSpan);
    Vec3 kB{}, kA{};
    switch (uSide)
    {
    case 0: kB = {TFixp{}, ServiceFixp(r1), xHeight}; kA = {m_xWorldWidth, ServiceFixp(r2), xHeight}; break;
    // In a world 1000 wide and 800 high, draws of 200 and 600 on side 1 give the line from (200,
    // 0) to (600, 800), and the flock is centred on (400, 400).
    case 1: kB = {ServiceFixp(r1), TFixp{}, xHeight}; kA = {ServiceFixp(r2), m_xWorldHeight, xHeight}; break;
    case 2: kB = {m_xWorldWidth, ServiceFixp(r1), xHeight}; kA = {TFixp{}, ServiceFixp(r2), xHeight}; break;
    default: kB = {ServiceFixp(r1), m_xWorldHeight, xHeight}; kA = {ServiceFixp(r2), TFixp{}, xHeight}; break;
    }
    IFlock* pFlock = kHost.CreateFlock();
    if (!pFlock)
        return nullptr;
    // With a single definition no number is drawn, so the count of definitions affects how far the
    // generator moves.
    const int iDefinition = iDefinitions == 1 ? 0 : static_cast<int>(kRandom.Next() % static_cast<uint32_t>(iDefinitions));
    // The flock circles the middle of the line from one edge to the other.
    const TFixp xTwo = FixpFromInt(2);
    pFlock->Init(iDefinition, Vec3{(kB.x + kA.x) / xTwo, (kB.y + kA.y) / xTwo, xHeight});
    // The list now owns the flock. The returned pointer is valid until UpdateFlocks or RemoveFlock
    // deletes it.
    m_lstFlocks.push_back(pFlock);
    return pFlock;
}

void CGameMap::RemoveFlock(IFlock* pFlock)
{
    for (auto it = m_lstFlocks.begin(); it != m_lstFlocks.end(); ++it)
    {
        if (*it == pFlock)
        {
            // The flock is destroyed here, so the caller's pointer is dead afterwards. A pointer
            // that is not in the list is left alone.
            delete *it;
            m_lstFlocks.erase(it);
            return;
        }
    }
}

//----------------------------------------------------------------------------
// Animated decals

void CGameMap::AddAnimatedDecal(CDecal* pDecal)
{
    if (!pDecal || std::find(m_vecAnimatedDecals.begin(), m_vecAnimatedDecals.end(), pDecal) != m_vecAnimatedDecals.end())
        return;
    // This reference belongs to the list and is given back when the animation ends. Refusing
    // duplicates keeps it at one per decal.
    pDecal->AddRef();
    m_vecAnimatedDecals.push_back(pDecal);
}

void CGameMap::UpdateAnimatedDecals(float fTime)
{
    if (IDecalsManager* pDecals = IGameMapHost::Get().GetDecalsManager())
        pDecals->SetTime(GetTime());
    for (size_t i = 0; i < m_vecAnimatedDecals.size();)
    {
        CDecal* pDecal = m_vecAnimatedDecals[i];
        if (!pDecal->IsAnimationFinished(fTime))
        {
            pDecal->UpdateAnimation(fTime);
            i++;
            continue;
        }
        // Out of the animated list, then out of the map's decals.
        m_vecAnimatedDecals.erase(m_vecAnimatedDecals.begin() + static_cast<std::ptrdiff_t>(i));
        // The list's reference is released last, so the decal is still alive while RemoveDecal
        // works on it. The index is not advanced, because erasing moved the next decal into this
        // place.
        RemoveDecal(pDecal);
        pDecal->Release();
    }
}

//----------------------------------------------------------------------------
// Shadow variants and footprint settings

void CGameMap::ToggleFloraShadowVariants()
{
    IGameMapLooks::Get().ToggleShadowVariants(*this, false);
}

void CGameMap::ToggleTreeShadowVariants()
{
    IGameMapLooks::Get().ToggleShadowVariants(*this, true);
}

void CGameMap::ReadFootprintSettings()
{
    CQSID sidId;
    // If the host has no id, the earlier setting remains.
    if (IGameMapHost::Get().GetFootprintSettingsId(sidId))
        m_sidFootprints = sidId;
}

//----------------------------------------------------------------------------
// Roots

namespace
{
void UpdateRoot(NiNode* pkRoot, float fTime)
{
    if (!pkRoot)
        return;
    // The subtree is updated first, because the pass up through the parents builds on its new
    // bounds.
    pkRoot->UpdateDownward(fTime, true);
    if (NiNode* pkParent = pkRoot->GetParent())
        pkParent->UpdateUpward();
}
}

CBarsManager* CGameMap::GetBarsManager()
{
    // The manager is made on first request. UpdateBars does not create it, so a map that never
    // asked for bars does no work there.
    if (!m_pBars)
        m_pBars = IGameMapLooks::Get().CreateBarsManager(*this);
    return m_pBars;
}

void CGameMap::UpdateBars()
{
    if (m_pBars)
        IGameMapLooks::Get().BuildBarsGeometry(*m_pBars);
}

void CGameMap::UpdateSelectionRoot(float fTime)
{
    UpdateRoot(GetSceneRoot(ROOT_SEL), fTime);
}

void CGameMap::UpdateSpareRoot(float fTime)
{
    UpdateRoot(GetSceneRoot(ROOT_SPARE), fTime);
}

void CGameMap::UpdateEarthRoot(float fTime)
{
    UpdateRoot(GetSceneRoot(ROOT_EARTH), fTime);
}

void CGameMap::UpdateWeather(float fTime)
{
    if (m_pWeather)
        m_pWeather->Update(fTime);
}

//----------------------------------------------------------------------------
// Environment changers

void CGameMap::HideEnvChangerModels()
{
    for (IEnvChanger* pChanger : m_vecEnvChangers)
    {
        // Each step may yield null: the changer, its object, the cast to a world object, the model
        // and its root. Such entries are skipped.
        CWorldObject* pObject = pChanger ? CWorldObject::DynamicCast(pChanger->GetEnvObject()) : nullptr;
        TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
        if (NiNode* pkRoot = pModel ? pModel->GetRoot() : nullptr)
            pkRoot->SetAppCulled(true);
    }
}
