/*
 * Gives map scenery its lists of hole points and its move handling, and runs an emitter that
 * throws out breakable pieces at random intervals. Start sets the clock and the first due time;
 * PostUpdate compares the time with it, plans the next emission and creates one object, whose
 * model's first child is cloned, scattered and passed to CBoomObject::Shatter. The due time
 * carries over between updates, so Start must come first. The settings are object variables read
 * again at each use.
 */
#include "Src/Game/Buildings/Embelishments.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Weapons/BoomParts.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// A missing variable reads as 0, so callers cannot tell it from a stored 0.
float EmbelishmentFloat(CWorldObject& kObject, const char* pszName)
{
    FLOAT kValue;
    return kObject.GetVar(CQSID(pszName, true), kValue) ? kValue.m_fValue : 0.0f;
}

int EmbelishmentInt(CWorldObject& kObject, const char* pszName)
{
    int_ kValue;
    return kObject.GetVar(CQSID(pszName, true), kValue) ? kValue.m_iValue : 0;
}

// The ambient-occlusion range and constants follow a moved object's model
// (presentation only); then the map object's move: decals, flags.
void CommitEmbelishmentMove(CGameObject& kObject)
{
    if (kObject.GetChangeFlags() & CWorldObject::CHANGE_TRANSFORM)
        kObject.UpdateAO();
}

// The result is never null; without a model the list is returned and only the mark is left out.
std::vector<TNavPoint>* MarkedHoles(CWorldObject& kObject, std::vector<TNavPoint>& vecHoles)
{
    if (TModelData* pModel = kObject.GetModel())
        pModel->m_uFlags |= CExplosionEmitter::MODEL_HOLES_MARK;
    return &vecHoles;
}
} // namespace

// The mere presence of "passable" decides, not its value: the list is then returned without
// marking the model. Otherwise a radius below 200 gives null, and 200 or more marks the model.
std::vector<TNavPoint>* CEmbelishment::GetHoles()
{
    CQVariant* pPassable = FindVar(CQSID("passable", true));
    if (pPassable)
        return &m_vecHoles;
    TFixp xRadius{};
    GetRadius(xRadius);
    if (FixpDetail::ToFloat(xRadius) < 200.0f)
        return nullptr;
    return MarkedHoles(*this, m_vecHoles);
}

// The argument is ignored; the base is told true even when the caller passes false.
void CEmbelishment::SetNoHufx(bool)
{
    CGameObject::SetNoHufx(true);
}

void CEmbelishment::CommitMove()
{
    CommitEmbelishmentMove(*this);
    CGameObject::CommitMove();
}

void CRuin::CommitMove()
{
    CommitEmbelishmentMove(*this);
    CGameObject::CommitMove();
}

// Unlike CEmbelishment, a ruin has no size or "passable" test.
std::vector<TNavPoint>* CRuin::GetHoles()
{
    return MarkedHoles(*this, m_vecHoles);
}

void CRuin::SetNoHufx(bool)
{
    CGameObject::SetNoHufx(true);
}

// The application's generator comes first, then the map's runtime one; null when neither exists,
// which NextDraw turns into 0.
CQRandom* CExplosionEmitter::Random()
{
    CQAppServices* pApp = CQAppServices::GetCurrent();
    CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
    return pRandom ? pRandom : (m_pMap ? m_pMap->GetRuntimeRandom() : nullptr);
}

uint32_t CExplosionEmitter::NextDraw()
{
    CQRandom* pRandom = Random();
    return pRandom ? pRandom->Next() : 0u;
}

bool CExplosionEmitter::Start()
{
    m_fNow = CQAppServices::CurrentTime();
    ScheduleEmission();
    return true;
}

void CExplosionEmitter::ScheduleEmission()
{
    // Times beyond a million seconds are cut there, so that the 1/128 s
    // counts fit their integers.
    auto Ticks = [this](const char* pszName) {
        return static_cast<int>(std::clamp(EmbelishmentFloat(*this, pszName), -1.0e6f, 1.0e6f) * 128.0f);
    };
    const int a = Ticks("emit_object_time_min");
    const int b = Ticks("emit_object_time_max");
    uint32_t n = static_cast<uint32_t>(a);
    // Both ends are included: 0.5 s and 1 s give 64 and 128 ticks, so draw % 65 adds 0 to 64.
    // Equal limits take no draw.
    if (a != b)
        n = static_cast<uint32_t>(a) + NextDraw() % (static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u);
    m_fNextEmission = m_fNow + static_cast<float>(n) / 128.0f;
}

void CExplosionEmitter::PostUpdate(float fTime)
{
    m_fNow = fTime;
    // A late update emits once and does not catch up, because the next due time counts from fTime.
    if (!(m_fNextEmission > fTime))
    {
        ScheduleEmission();
        EmitObjects();
    }
    CGameObject::PostUpdate(fTime);
}

void CExplosionEmitter::ScatterPieces(NiNode& kRoot, NiAVObject* pPiece, int nCount)
{
    CQRandom* pRandom = Random();
    const float fScaleMin = EmbelishmentFloat(*this, "emit_object_scale_min");
    const float fScaleMax = EmbelishmentFloat(*this, "emit_object_scale_max");
    // The reference keeps the piece alive while it is off the root; it is the source of the clones
    // and goes back last.
    RefPtr<NiAVObject> spFirst = kRoot.DetachChild(pPiece);
    for (int i = 0; i < nCount; i++)
    {
        RefPtr<NiAVObject> spPiece = i == 0 ? spFirst : RefPtr<NiAVObject>(static_cast<NiAVObject*>(spFirst->Clone()));
        // Whole offsets from -50 to 50; a draw of 0 gives -50.
        const float x = static_cast<float>(static_cast<int>(NextDraw() % 101u) - 50);
        const float y = static_cast<float>(static_cast<int>(NextDraw() % 101u) - 50);
        spPiece->SetTranslate(Point3(x, y, 50.0f));
        const float fScale = pRandom ? RandomFloat(*pRandom, fScaleMin, fScaleMax) : fScaleMin;
        spPiece->SetScale(std::fabs(fScale));
        if (i > 0)
            kRoot.AttachChild(spPiece);
    }
    kRoot.AttachChild(spFirst);
}

void CExplosionEmitter::EmitObjects()
{
    const int iMin = EmbelishmentInt(*this, "emit_objects_num_min");
    const int iMax = EmbelishmentInt(*this, "emit_objects_num_max");
    uint32_t uCount = static_cast<uint32_t>(iMin);
    if (iMin != iMax)
        uCount += NextDraw() % (static_cast<uint32_t>(iMax) - static_cast<uint32_t>(iMin) + 1u);
    // The counts come from the data: the sum wraps instead of overflowing,
    // and one emission clones at most MAX_PIECES pieces.
    const int nCount = std::min(static_cast<int>(uCount), static_cast<int>(MAX_PIECES));
    // Also ends here when the count variables are missing, as both then read 0.
    if (nCount <= 0)
        return;
    CQString strObject;
    if (!GetStr(strObject, CQSID("emit_object_sid", true)) || !strObject.GetText()[0])
        return;
    // Made on each machine for itself: an asynchronous object whatever class
    // the definition names, so no synchronised handle is taken.
    CMapObject* pObject = CMapObject::Create(CQSID(strObject.GetText(), true), GetPosition(), 0, nullptr, "",
                                             &CAsyncGameObject::s_ClassRecord, 0);
    if (!pObject)
        return;
    NiNode* pRoot = pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr;
    NiAVObject* pPiece = nullptr;
    // Child slots can be empty, so the first filled one is taken.
    for (uint32_t i = 0; pRoot && !pPiece && i < pRoot->GetArrayCount(); i++)
        pPiece = pRoot->GetAt(i);
    if (!pPiece)
    {
        if (!(pObject->GetStateBits() & CMapObject::STATE_SILENT))
            LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", __FILE__, __LINE__);
        // The object is already created, so it must be destroyed when it has no piece to scatter.
        DestroyMapObject(pObject);
        return;
    }
    ScatterPieces(*pRoot, pPiece, nCount);
    // Brings the world transforms of the moved and added pieces up to date before the object is
    // shattered.
    pRoot->Update(m_fNow, true);
    CQString strTrail;
    CQSID sidTrail;
    if (GetStr(strTrail, CQSID("emit_trail_object_sid", true)) && strTrail.GetText()[0])
        sidTrail = CQSID(strTrail.GetText(), true);
    CBoomObject::Shatter(pObject, sidTrail);
}

QCLASS_REGISTER(CEmbelishment, CGameObject)
QCLASS_REGISTER(CRuin, CGameObject)
QCLASS_REGISTER(CExplosionEmitter, CEmbelishment)
