/*
 * Holds the log switches and an optional play-mode callback in file-level variables, and writes
 * objects and targets as text lines to the "NET" channel. The two dump functions ask NetLogEnabled
 * themselves and do not look at the switches, which are only stored and answered here. A target
 * dump ends in an object dump, so it shares that function's line format and null handling.
 */
#include "Src/Common/World/SyncLog.h"

#include "Src/Common/Movement/MoveTarget.h"
#include "Src/Common/Settings/IAppHost.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQString.h"

namespace
{
bool s_abSyncLogSwitches[SYNCLOG_SWITCHES] = {false, false, false};
TPlayModeQuery s_pfnPlayModeQuery = nullptr;
}  // namespace

bool GetSyncLogSwitch(ESyncLogSwitch eSwitch)
{
    // The enum is an int underneath, so both ends are checked: SYNCLOG_SWITCHES itself (3) or a
    // negative value answers false instead of reading outside the array.
    return eSwitch >= 0 && eSwitch < SYNCLOG_SWITCHES && s_abSyncLogSwitches[eSwitch];
}

void ApplySyncLogSwitches(bool bNetLogs, bool bObjects, bool bMovement, bool bDetail)
{
    // Each call overwrites all three switches, so nothing stays on from an earlier game. (true,
    // true, false, true) leaves objects and detail on; the same call with bNetLogs false clears
    // all three.
    s_abSyncLogSwitches[SYNCLOG_OBJECTS] = bNetLogs && bObjects;
    s_abSyncLogSwitches[SYNCLOG_MOVEMENT] = bNetLogs && bMovement;
    s_abSyncLogSwitches[SYNCLOG_DETAIL] = bNetLogs && bDetail;
}

void ResetSyncLogSwitches()
{
    ApplySyncLogSwitches(false, false, false, false);
}

void DumpSyncObject(CWorldObject* pObject)
{
    if (!NetLogEnabled())
        return;
    if (!pObject) {
        LogPrintf("NET", "OBJ: NULL\r\n");
        return;
    }
    Vec3 kPos;
    pObject->GetPos(kPos);
    const uint32_t uState = pObject->GetStateWord();
    const CQString strName = pObject->GetDefinitionId().GetText();
    const CQString strX = FixpToText(kPos.x);
    const CQString strY = FixpToText(kPos.y);
    const CQString strZ = FixpToText(kPos.z);
    // Sync is the inverse of state bit 0x1, while Dead is bit 0x8 as it stands. A state word of
    // 0x9 prints "Dead: 1, Sync: 0"; a word of 0 prints "Dead: 0, Sync: 1".
    LogPrintf("NET", "OBJ: %s %s(%d): Pos: (%s, %s, %s), Dead: %d, Sync: %d\r\n", pObject->GetClass()->m_pszName,
              strName.GetText() ? strName.GetText() : "", static_cast<int>(pObject->GetObjectHandle()),
              strX.GetText(), strY.GetText(), strZ.GetText(), (uState & 0x8u) ? 1 : 0, (uState & 0x1u) ? 0 : 1);
}

void DumpSyncTarget(const CTarget* pTarget)
{
    if (!NetLogEnabled())
        return;
    if (!pTarget) {
        LogPrintf("NET", "Target(NULL)\r\n");
        return;
    }
    const CQString strX = FixpToText(pTarget->m_kPoint.x);
    const CQString strY = FixpToText(pTarget->m_kPoint.y);
    const CQString strZ = FixpToText(pTarget->m_kPoint.z);
    LogPrintf("NET", "Target(%d): Pos: (%s, %s, %s)\r\n", static_cast<int>(pTarget->m_uHandle), strX.GetText(),
              strY.GetText(), strZ.GetText());
    // Handle 0 means the target names no object, so the table is not searched.
    CQObject* pObject = pTarget->m_uHandle ? FindObjectByID(pTarget->m_uHandle) : nullptr;
    DumpSyncObject(CWorldObject::DynamicCast(pObject));
}

TPlayModeQuery SetPlayModeQuery(TPlayModeQuery pfnQuery)
{
    // The old query is handed back so that the caller can reinstall it later; installing null
    // returns to asking the application host.
    TPlayModeQuery pfnOld = s_pfnPlayModeQuery;
    s_pfnPlayModeQuery = pfnQuery;
    return pfnOld;
}

int GetSyncPlayMode()
{
    // An installed query wins outright: the host is not consulted, even when the query answers 0.
    if (s_pfnPlayModeQuery)
        return s_pfnPlayModeQuery();
    IAppHost* pHost = IAppHost::GetCurrent();
    return pHost ? pHost->GetPlayMode() : 0;
}
