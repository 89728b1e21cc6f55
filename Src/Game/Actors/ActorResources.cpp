// The actor's energy charges with their attached models, what it consumes,
// the faction resources it gains and loses, and its linked objects.
#include "Src/Game/Actors/Actor.h"

#include <algorithm>
#include <cstdio>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/ActorLooks.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

namespace
{
CQSID ResKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The faction's counter of a resource index, or null.
int* FactionResourceField(CRes& kRes, int iResource)
{
    // Indexes 1 to 5 name a counter. For any other index ChangeActorResource gets null and returns
    // before it touches the faction.
    switch (iResource) {
    case 1:
        return &kRes.m_iRes;
    case 2:
        return &kRes.m_iPoints;
    case 3:
        return &kRes.m_iSpare;
    case 4:
        return &kRes.m_iPower;
    case 5:
        return &kRes.m_iTime;
    default:
        return nullptr;
    }
}

// The stock grows by the change; the local player's money changes float
// above the actor with the amount as given.
void ChangeActorResource(Actor& kActor, int iResource, int iChange, int iShown, const char* pszText)
{
    CBaseFaction* pFaction = kActor.GetFactionObject();
    if (!pFaction)
        return;
    CBaseFaction::CFactRes& kRes = pFaction->GetRes();
    int* pField = FactionResourceField(kRes, iResource);
    if (!pField)
        return;
    *pField += iChange;
    // Called after the counter is written, so it runs with the new amount in place.
    kRes.OnChanged();
    if (iResource != 1 || kActor.GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return;
    IActorLooks::Get().ShowAmountText(kActor, pszText, iShown);
}
}  // namespace

// ------------------------------------------------------------ charges

int Actor::GetEnergyCharges()
{
    return GetIntDefault(ResKey("energy_charges"), 0);
}

int Actor::GetMaxEnergyCharges()
{
    return GetIntDefault(ResKey("max_energy_charges"), 0);
}

// True even at the maximum, where the clamp in SetEnergyCharges keeps the count as it was.
// CanAddEnergyCharge is the test for free room.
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
    return GetIntDefault(ResKey("consumable"), 0) != 0;
}

bool Actor::IsConsumer()
{
    return GetIntDefault(ResKey("consumer"), 0) != 0;
}

bool Actor::IsChargeTarget()
{
    // The map is tested first, so an actor without one answers false before the charge mode is
    // read.
    return m_pMap && m_pMap->GetChargeMode() && (GetStateBits() & 1u) == 0 && !IsDead();
}

void Actor::SetEnergyCharges(int iCount)
{
    // With a maximum of 3, a request for 5 stores 3. An actor without the maximum variable has a
    // maximum of 0, so it can't hold a charge.
    iCount = std::min(iCount, GetMaxEnergyCharges());
    // An unchanged count stops here, which keeps the attached model from being removed and
    // attached again.
    if (iCount == GetEnergyCharges())
        return;
    // Stored before the looks are handled, so actors without an attachment point still count their
    // charges.
    SetInt(ResKey("energy_charges"), iCount);
    CQString strPoint;
    if (!GetStr(strPoint, ResKey("charge_attachment_point")) || strPoint.IsEmpty())
        return;
    auto* pAttachments = static_cast<CAttachmentsController*>(GetAttachments(true));
    if (!pAttachments)
        return;
    // The model depends on the count, so the old one goes first. At zero charges the node is then
    // left empty.
    pAttachments->RemoveByNode(strPoint.GetText(), false);
    if (iCount <= 0)
        return;
    char acVar[32];
    // The number is padded to two digits: 3 charges read charge_attachment03, 12 read
    // charge_attachment12.
    std::snprintf(acVar, sizeof(acVar), "charge_attachment%.2d", iCount);
    CQString strModel;
    if (!GetStr(strModel, ResKey(acVar)) || strModel.IsEmpty())
        return;
    // Stays null unless the actor asks for no orientation, so usual attachments pass no extra
    // variables.
    CQVarObjectPtr spVars;
    if (GetIntDefault(ResKey("charge_no_orientation"), 0) != 0) {
        spVars = CQVarObjectPtr(new CQVarList);
        spVars->SetInt(ResKey("no_orientation"), 1);
    }
    pAttachments->AttachModel(strPoint.GetText(), strModel.GetText(), spVars.Get(), nullptr);
}

// ------------------------------------------------------------ resources

void Actor::ShowResourceGain(int iResource, int iAmount)
{
    // Changes the stock as well as showing it: a gain of 50 adds 50 and passes 50 to the text.
    ChangeActorResource(*this, iResource, iAmount, iAmount, "ft_add_res");
}

void Actor::ShowResourceLoss(int iResource, int iAmount)
{
    // A loss of 50 adds -50 to the stock but passes 50 to the text, so iAmount is given as a
    // positive number.
    ChangeActorResource(*this, iResource, -iAmount, iAmount, "ft_sub_res");
}

// ------------------------------------------------------------ linked

void Actor::AddLinkedObject(CQObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    if (!pMapObject)
        return;
    // The list holds handles, not pointers, so linking neither owns the object nor keeps it alive.
    // Adding the same object twice leaves a single entry.
    const uint32_t h = static_cast<uint32_t>(pMapObject->GetHandle());
    if (std::find(m_kLinkedObjects.begin(), m_kLinkedObjects.end(), h) == m_kLinkedObjects.end())
        m_kLinkedObjects.push_back(h);
}

void Actor::RemoveLinkedObject(CQObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    if (!pMapObject)
        return;
    const uint32_t h = static_cast<uint32_t>(pMapObject->GetHandle());
    // An object that was never linked matches nothing, and the list stays as it is.
    m_kLinkedObjects.erase(std::remove(m_kLinkedObjects.begin(), m_kLinkedObjects.end(), h), m_kLinkedObjects.end());
}
