#include "Src/Game/Console/CGameConsole.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/Console/CGameConsoleBase.h"
#include "Src/Game/Console/ConsoleEventFilter.h"
#include "Src/Game/UI/CConsoleUI.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

CGameConsole* g_pGameConsole = nullptr;

namespace
{
// A dropped line from outside is logged cut short and with its unprintable
// bytes replaced, so it cannot fill or garble the log.
constexpr int DROPPED_LINE_SHOWN = 80;

CQString Printable(const CQString& text)
{
    std::string shown;
    const char* p = text.GetText();
    for (int i = 0; p[i] && i < DROPPED_LINE_SHOWN; ++i)
        shown.push_back(p[i] >= 0x20 && p[i] < 0x7F ? p[i] : '?');
    if (text.GetLength() > DROPPED_LINE_SHOWN)
        shown += "...";
    return CQString(shown.c_str());
}

CQSID ObjectVarName(int i)
{
    CQString name;
    name.Format("object_%d", i);
    return CQSID(name.GetText());
}
}  // namespace

CGameConsole::~CGameConsole() = default;

void DestroyGameConsole()
{
    delete g_pGameConsole;
    g_pGameConsole = nullptr;
}

void CGameConsole::Log(const char* pszText)
{
    const char* pszLine = pszText ? pszText : "";
    fputs(pszLine, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    DebugPrintf("%s\n", pszLine);
}

void CGameConsole::Print(const char* pszText)
{
    const char* p = pszText ? pszText : "";
    Log(p);
    // A CR LF pair is one break; a break at the very end starts no line.
    const char* pLine = p;
    while (true)
    {
        const char* pEnd = pLine;
        while (*pEnd && *pEnd != '\r' && *pEnd != '\n')
            ++pEnd;
        m_kOutput.push_front(CQString::FromBuffer(pLine, static_cast<int>(pEnd - pLine)));
        if (m_kOutput.size() > size_t(OUTPUT_LINES_KEPT))
            m_kOutput.pop_back();
        if (m_pWindow)
            m_pWindow->ResetScroll();
        if (!*pEnd)
            break;
        if (pEnd[0] == '\r' && pEnd[1] == '\n')
            ++pEnd;
        pLine = pEnd + 1;
        if (!*pLine)
            break;
    }
}

void CGameConsole::ExecuteAndReport(const char* pszText)
{
    if (!m_bQuiet)
        Printf("> %s", pszText ? pszText : "");
    CGameConsoleBase::ExecuteAndReport(pszText);
}

void CGameConsole::AddToHistory(const CQString& line)
{
    if (!m_kHistory.empty() && m_kHistory.front().Equals(line.GetText()))
        return;
    m_kHistory.push_front(line);
}

void CGameConsole::ToggleWindow()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    if (!pApp)
        return;
    const bool bWasOpen = IsWindowOpen();
    pApp->ToggleConsoleWindow();
    if (IsWindowOpen())
        Log("Console window opened");
    else
        Log(bWasOpen ? "Console window closed" : "Console window: the layout \"console\" did not load");
}

//----------------------------------------------------------------------------
// The console event

CGameConsole::CEvent::CEvent() = default;
CGameConsole::CEvent::~CEvent() = default;

CGameConsole::CEvent::CEvent(const CQString& command) : m_strCommand(command)
{
    CGameConsoleBase::ISelection* pSelection = g_pGameConsole ? g_pGameConsole->GetSelectionSource() : nullptr;
    if (!pSelection)
        return;
    std::vector<CWorldObject*> objects;
    pSelection->GetSelected(objects);
    for (CWorldObject* pObject : objects)
    {
        if (static_cast<int>(m_kObjectIds.size()) >= MAX_OBJECTS)
            break;
        m_kObjectIds.push_back(pSelection->GetObjectId(pObject));
    }
}

int CGameConsole::CEvent::GetDataSize()
{
    const int64_t iSize = int64_t(CQEventQueue::CEvent::GetDataSize()) + m_strCommand.GetLength() + 1 + 4 +
                          4 * int64_t(m_kObjectIds.size());
    return iSize < INT32_MAX ? static_cast<int>(iSize) : INT32_MAX;
}

void CGameConsole::CEvent::Execute()
{
    if (g_pGameConsole)
        Execute(*g_pGameConsole);
}

bool CGameConsole::CEvent::Save(CQVarObject& target)
{
    if (!CQEventQueue::CEvent::Save(target) || !target.SetVar(CQSID("command"), str(m_strCommand)) ||
        !target.SetVar(CQSID("object_count"), int_(static_cast<int>(m_kObjectIds.size()))))
        return false;
    for (size_t i = 0; i < m_kObjectIds.size(); ++i)
        if (!target.SetVar(ObjectVarName(static_cast<int>(i)), int_(static_cast<int>(m_kObjectIds[i]))))
            return false;
    return true;
}

bool CGameConsole::CEvent::Load(CQVarObject& source)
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
    iCount = std::min<int>(iCount, MAX_OBJECTS);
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
        ids.push_back(static_cast<uint32_t>(iId));
    }
    m_strCommand = command;
    m_kObjectIds = std::move(ids);
    return true;
}

bool CGameConsole::CEvent::IsFromLocalPlayer() const
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    if (!pQueue || pQueue->GetKind() == IGameEventQueue::QUEUE_REPLAY || m_ucPlayer == PLAYER_UNSET)
        return false;
    return m_ucPlayer == pApp->GetLocalPlayerSlot();
}

bool CGameConsole::CEvent::Execute(CGameConsole& console) const
{
    TSimulationLine line;
    const bool bSimulation = ParseSimulationLine(m_strCommand, line);
    const bool bLocal = !bSimulation && IsFromLocalPlayer();
    if (!bSimulation && !bLocal)
    {
        const CQString shown = Printable(m_strCommand);
        LogPrintf("NET", "CGameConsole::CEvent::Execute: dropped the line of player %d: %s\r\n",
                  static_cast<int>(m_ucPlayer), shown.GetText());
        CQString message;
        message.Format("Console event dropped: %s", shown.GetText());
        Log(message.GetText());
        return false;
    }
    ISelection* pSelection = console.GetSelectionSource();
    std::vector<CWorldObject*>& captured = console.GetCapturedObjects();
    for (uint32_t uId : m_kObjectIds)
        captured.push_back(pSelection && uId ? pSelection->FindObject(uId) : nullptr);
    // A simulation form calls its command directly on every machine, the
    // sender's too: aliases are local to each machine.
    bool bRan = true;
    if (bSimulation)
        line.m_pCommand->Execute(&console, line.m_strArgs.GetText());
    else
        bRan = console.Execute(m_strCommand.GetText(), nullptr);
    console.ClearCapturedObjects();
    return bRan;
}

QCLASS_REGISTER_NAMED(CGameConsole::CEvent, CQEventQueue::CEvent, "CGameConsole::CEvent")
