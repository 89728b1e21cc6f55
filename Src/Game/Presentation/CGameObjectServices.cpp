/*
 * Carries out what game objects ask for: camera shakes, and selection records that
 * CreateSelectionRecord makes hidden, ShowSelectionRecord switches and DeleteSelectionRecord
 * frees.
 */
#include "Src/Game/Presentation/CGameObjectServices.h"

#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Game/Camera/CameraShake.h"
#include "Src/Game/Presentation/SelectionDraw.h"

void CGameObjectServices::ShakeCamera(const Vec3& kAt)
{
    CCameraShake::Create(ScenePoint(kAt));
}

CQObject* CGameObjectServices::CreateSelectionRecord(uint32_t uHandle, bool bGroundPart, const float* pfColour)
{
    CSelectionObject* pRecord = MakeSelectionRecord(uHandle, bGroundPart ? "CGroundSelectionPart" : "CCornerSelectionPart",
                                                    bGroundPart ? "GroundSelection" : "GameSelectionGreen");
    // The colour goes only to ground parts that have a decal; corner parts, or a call with a null
    // colour, keep what MakeSelectionRecord gave them.
    for (CSelectionPart* pPart : pRecord->GetParts())
        if (auto* pGround = CGroundSelectionPart::DynamicCast(pPart); pGround && pGround->GetDecal() && pfColour)
            pGround->GetDecal()->SetColor(pfColour[0], pfColour[1], pfColour[2]);
    pRecord->SetVisible(false);
    return pRecord;
}

void CGameObjectServices::ShowSelectionRecord(CQObject* pRecord, bool bShow)
{
    // The cast guards the call: an object of another class is left alone.
    if (CSelectionObject* pSelection = CSelectionObject::DynamicCast(pRecord))
        pSelection->SetVisible(bShow);
}

void CGameObjectServices::DeleteSelectionRecord(CQObject* pRecord)
{
    delete pRecord;
}
