// What a game object shows and plays on one machine: sounds (none for an
// object the local player cannot see), the camera shake, the selection
// colour and the flash-selection marker. The marker is stepped on the frame
// clock by the map's per-frame pass and wants no update phase, so it never
// puts its object into the updated-object list, and it stays out of the
// checksum record.
#include <cstring>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/WorldSounds.h"

namespace
{
// Goes by the exact, case-sensitive name of the definition's own class, so a class under another
// name does not count. A missing definition, class or name gives false.
bool IsBomber(const CObjectDef* pDef)
{
    return pDef && pDef->m_pClass && pDef->m_pClass->m_pszName && std::strcmp(pDef->m_pClass->m_pszName, "Bomber") == 0;
}

// Looks the class up by name on each call; while no such class is registered the answer is false.
bool IsEmbellishment(const CQObject& kObject)
{
    const TClassRecord* pEmbelishment = FindClassByName("CEmbelishment");
    return pEmbelishment && IsClassDerivedFrom(kObject.GetClass(), pEmbelishment);
}

// Built once on first use. Begin tags the marker with this id and StepFlashMarkers finds it by the
// same id, so the two must stay in step.
const CQSID& FlashSelectionId()
{
    static const CQSID s_sid("flash_selection", true);
    return s_sid;
}

// The flash marker: shown three times, 0.1 s on and 0.1 s off, on the frame
// clock; active, not dumped, no update phase.
class CFlashSelectionController : public CWorldObject::CController
{
public:
    static constexpr uint32_t kNotDumped = 0x2;
    CFlashSelectionController() { m_uFlags = uint32_t(CONTROLLER_ACTIVE) | kNotDumped; }
    // A record can be null, since the default services make none. Once the map is being torn down
    // the record is left alone here.
    ~CFlashSelectionController() override
    {
        if (m_pRecord && !m_bMapGone)
            IGameObjectServices::Get().DeleteSelectionRecord(m_pRecord);
    }

    // The owner is set before the record is made. Walkers, crawlers and objects without a movement
    // controller get the ground part; other movement types get the corner part.
    void Begin(CGameObject& kObject)
    {
        SetId(FlashSelectionId());
        SetOwner(&kObject);
        const int iType = GetMovementType(kObject);
        const bool bGround = !kObject.CWorldObject::GetMovementController() || iType == MOVEMENT_WALK ||
                             iType == MOVEMENT_CRAWL;
        float afColour[3];
        kObject.GetSelectionColor(afColour);
        m_pRecord = IGameObjectServices::Get().CreateSelectionRecord(kObject.CMapObject::GetHandle(), bGround,
                                                                    afColour);
    }

    // True once the third showing has been hidden.
    bool Step(float fTime)
    {
        IGameObjectServices& kServices = IGameObjectServices::Get();
        // Zero stands for "not started", so the first step shows the record whatever the time is.
        if (m_fNextSwitch == 0.0f) {
            kServices.ShowSelectionRecord(m_pRecord, true);
            m_bShown = true;
            m_iShowings = 1;
            m_fNextSwitch = fTime + 0.1f;
            return false;
        }
        if (fTime < m_fNextSwitch || m_bFinished)
            return m_bFinished;
        // The next switch counts from this step's time, not from the planned one, so a slow frame
        // stretches the flash but never skips a showing. Started at 10.0 it hides at 10.1, shows
        // at 10.2, hides at 10.3, shows at 10.4 and finishes hidden at 10.5.
        m_fNextSwitch = fTime + 0.1f;
        m_bShown = !m_bShown;
        kServices.ShowSelectionRecord(m_pRecord, m_bShown);
        if (m_bShown)
            ++m_iShowings;
        else if (m_iShowings >= 3)
            m_bFinished = true;
        return m_bFinished;
    }

    void ForgetRecordWithMap() { m_bMapGone = true; }

private:
    CQObject* m_pRecord = nullptr;
    float m_fNextSwitch = 0.0f;
    int m_iShowings = 0;
    bool m_bShown = false;
    bool m_bFinished = false;
    bool m_bMapGone = false;
};
}  // namespace

// An object of the local player's own slot is never hidden. Another faction's object is hidden
// below alpha 0.7: 0.5 is hidden, 0.8 is not. Bombers are exempt only when the question is about
// sound.
bool CGameObject::IsHiddenFromLocalPlayer(bool bForSound)
{
    if (bForSound && IsBomber(m_pDefinition))
        return false;
    return GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot() && GetAlpha() < 0.7f;
}

CQObject* CGameObject::PlaySound(const char* pszFile, uint32_t uFlags)
{
    if (IsHiddenFromLocalPlayer(true))
        return nullptr;
    return CMapObject::PlaySound(pszFile, uFlags);
}

// A non-empty context decides alone: its section is returned unchecked, without falling back to
// the object's own table.
CQVarObjectPtr CGameObject::GetSoundSet()
{
    static const CQSID s_sidContext("sounds_context", true);
    static const CQSID s_sidSounds("sounds", true);
    CQString strContext;
    if (GetStr(strContext, s_sidContext) && !strContext.IsEmpty())
        return g_Data ? g_Data->GetSection(CQSID(strContext.GetText(), true)) : CQVarObjectPtr();
    return GetSubObject(s_sidSounds, false);
}

// True means that a valid sound was found for the event, not that it is heard: a one-shot may
// still be dropped by a suspended frame or by the visibility test in PlaySound.
bool CGameObject::PlayEventSound(const char* pszEvent, uint32_t uFlags)
{
    if (!pszEvent)
        return false;
    if (!IsBomber(m_pDefinition) && !IsEmbellishment(*this) && IsHiddenFromLocalPlayer(false))
        return false;
    CQVarObjectPtr spSet = GetSoundSet();
    if (!spSet)
        return false;
    CQString strPath;
    if (!spSet->GetStr(strPath, CQSID(pszEvent, true)) || strPath.IsEmpty())
        return false;
    if (!IsSoundTreePath(strPath.GetText()))
        return false;
    IGameObjectServices& kServices = IGameObjectServices::Get();
    // A loop is bound to the object even while the frame is suspended; a one-shot is skipped then.
    if (IWorldSounds::Get().IsSoundFolderLooped(strPath.GetText()))
        kServices.AddLoopSound(*this, strPath.GetText(), uFlags);
    else if (!kServices.IsFrameSuspended())
        PlaySound(strPath.GetText(), uFlags);
    return true;
}

void CGameObject::ShakeCamera()
{
    IGameObjectServices::Get().ShakeCamera(GetPosition());
}

void CGameObject::GetSelectionColor(float* pfOut)
{
    // White goes in first, so the caller has a defined colour when there is no data or no section.
    pfOut[0] = pfOut[1] = pfOut[2] = 1.0f;
    static const CQSID s_sidSection("selection_colors", true);
    static const CQSID s_sidNeutral("neutral", true);
    if (g_Data)
        if (CQVarObjectPtr spSection = g_Data->GetSection(s_sidSection))
            spSection->GetColor(s_sidNeutral, pfOut);
}

CWorldObject::CController* CGameObject::CreateSelectionMarker()
{
    CFlashSelectionController* pController = new CFlashSelectionController;
    // The temporary reference holds the marker through Begin. It is given back before returning,
    // so the caller receives no reference of its own.
    pController->AddRef();
    pController->Begin(*this);
    pController->Release();
    return pController;
}

void CGameObject::StepFlashMarkers(float fFrameTime)
{
    CController* pFound = FindControllerById(FlashSelectionId());
    CFlashSelectionController* pFlash = dynamic_cast<CFlashSelectionController*>(pFound);
    if (!pFlash)
        return;
    // Must come before the marker can be let go below, because its destructor reads this flag.
    if (m_pMap && m_pMap->IsTearingDown())
        pFlash->ForgetRecordWithMap();
    if (pFlash->Step(fFrameTime))
        pFlash->SetOwner(nullptr);
}
