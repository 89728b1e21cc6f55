/*
 * Keeps the records that static initialisers hand in through RegisterTypeRecord; once the table is
 * full further ones are only counted, and CheckScriptRegistrations turns that count into one log
 * line and a failed check.
 */
#include "library/script/TScriptReg.h"

#include "library/foundation/CQLog.h"
#include "platform/os/OSDebug.h"

bool CQScriptRegTable::Register(const TScriptReg& record)
{
    if (m_iCount >= SCRIPT_REG_MAX)
    {
        ++m_iRefused;
        return false;
    }
    m_aRecords[m_iCount++] = record;
    return true;
}

CQScriptRegTable& GetScriptRegTable()
{
    static CQScriptRegTable s_Table;
    return s_Table;
}

bool RegisterTypeRecord(const TScriptReg& record)
{
    return GetScriptRegTable().Register(record);
}

bool CheckScriptRegistrations(const CQScriptRegTable& table)
{
    if (table.GetRefusedCount() == 0)
        return true;
    // The total is kept plus refused: 1030 attempts log 6 of 1030.
    LogPrintf("script", "TScriptReg: %d of %d script registrations refused (room for %d)\r\n",
              table.GetRefusedCount(), table.GetCount() + table.GetRefusedCount(),
              static_cast<int>(CQScriptRegTable::SCRIPT_REG_MAX));
    return false;
}
