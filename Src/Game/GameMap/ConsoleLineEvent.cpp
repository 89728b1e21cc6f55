/*
 * Carries a console line and the selected object ids through an event queue. Construction asks the
 * installed IConsoleLines for the selection, and Execute hands the event back to it, so a loaded
 * event acts on the recorded ids and not the live selection. Save and Load go through the same
 * fields in the same order, which a stream's fixed layout relies on.
 */
#include "Src/Game/GameMap/ConsoleLineEvent.h"

#include <algorithm>
#include <cstdint>

#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
CQSID ObjectVarName(int i)
{
    CQString name;
    name.Format("object_%d", i);
    return CQSID(name.GetText());
}
}  // namespace

void IConsoleLines::GetSelectedIds(std::vector<uint32_t>&, size_t) {}

void IConsoleLines::Run(const CConsoleLineEvent&) {}

CConsoleLineEvent::CConsoleLineEvent() = default;
CConsoleLineEvent::~CConsoleLineEvent() = default;

CConsoleLineEvent::CConsoleLineEvent(const CQString& command) : m_strCommand(command)
{
    IConsoleLines::Get().GetSelectedIds(m_kObjectIds, MAX_OBJECTS);
}

int CConsoleLineEvent::GetDataSize()
{
    // A line of 5 characters with 3 ids adds 5 + 1 + 4 + 12 = 22 bytes to the base size. The
    // 64-bit sum lets an oversized total be capped instead of wrapping negative.
    const int64_t iSize = int64_t(CQEventQueue::CEvent::GetDataSize()) + m_strCommand.GetLength() + 1 + 4 +
                          4 * int64_t(m_kObjectIds.size());
    return iSize < INT32_MAX ? static_cast<int>(iSize) : INT32_MAX;
}

void CConsoleLineEvent::Execute()
{
    IConsoleLines::Get().Run(*this);
}

bool CConsoleLineEvent::Save(CQVarObject& target)
{
    if (!CQEventQueue::CEvent::Save(target) || !target.SetVar(CQSID("command"), str(m_strCommand)) ||
        !target.SetVar(CQSID("object_count"), int_(static_cast<int>(m_kObjectIds.size()))))
        return false;
    for (size_t i = 0; i < m_kObjectIds.size(); ++i)
        if (!target.SetVar(ObjectVarName(static_cast<int>(i)), int_(static_cast<int>(m_kObjectIds[i]))))
            return false;
    return true;
}

bool CConsoleLineEvent::Load(CQVarObject& source)
{
    m_strCommand = CQString();
    m_kObjectIds.clear();
    CQString command;
    int iCount = 0;
    if (!CQEventQueue::CEvent::Load(source) || !source.GetStr(command, CQSID("command")) ||
        !source.GetInt(CQSID("object_count"), iCount))
        return false;
    // A stream has a fixed layout: a count it cannot hold is a cut packet.
    const bool bStream = dynamic_cast<CQMemoryStream*>(&source) != nullptr;
    if (iCount < 0 || (bStream && iCount > MAX_OBJECTS))
        return false;
    // Only a keyed source gets here with too large a count: 300 is cut to 255.
    iCount = std::min<int>(iCount, MAX_OBJECTS);
    // The ids gather in a local list, so a failure part way leaves the members cleared.
    std::vector<uint32_t> ids;
    for (int i = 0; i < iCount; ++i)
    {
        int iId = 0;
        if (!source.GetInt(ObjectVarName(i), iId))
        {
            if (bStream)
                return false;
            break;
        }
        // Undoes the cast in Save: an id above INT32_MAX was written as a negative number.
        ids.push_back(static_cast<uint32_t>(iId));
    }
    m_strCommand = command;
    m_kObjectIds = std::move(ids);
    return true;
}

QCLASS_REGISTER_NAMED(CConsoleLineEvent, CQEventQueue::CEvent, "CGameConsole::CEvent")
