// Any input as a console event from the map's queue: the saved form (the
// command text up to the first zero byte, then a 32-bit object count and
// 32-bit ids from the bytes that follow) is loaded and run through the
// filter of simulation lines. A line the filter accepts is one printable
// statement of at most SIMULATION_LINE_MAX characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Src/Game/Console/CGameConsole.h"
#include "Src/Game/Console/ConsoleEventFilter.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
int32_t ReadInt(const uint8_t* pData, size_t uSize, size_t uAt)
{
    uint32_t u = 0;
    if (uAt + 4 <= uSize)
        memcpy(&u, pData + uAt, 4);
    return static_cast<int32_t>(u);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    size_t uText = 0;
    while (uText < uSize && pData[uText])
        ++uText;
    const std::string command(reinterpret_cast<const char*>(pData), uText);
    size_t uAt = uText < uSize ? uText + 1 : uSize;

    CQVarList saved;
    saved.SetVar(CQSID("command"), str(CQString(command.c_str())));
    const int32_t iCount = ReadInt(pData, uSize, uAt);
    uAt += 4;
    saved.SetVar(CQSID("object_count"), int_(iCount));
    for (int i = 0; uAt + 4 <= uSize && i < 300; ++i, uAt += 4)
        saved.SetVar(CQSID(("object_" + std::to_string(i)).c_str()), int_(ReadInt(pData, uSize, uAt)));

    TSimulationLine line;
    if (ParseSimulationLine(CQString(command.c_str()), line))
    {
        if (command.size() > SIMULATION_LINE_MAX || !line.m_pCommand)
            abort();
        for (char c : command)
        {
            if (c < 0x20 || c >= 0x7F || c == ';')
                abort();
        }
    }

    CGameConsole console;
    CGameConsole::CEvent event;
    if (event.Load(saved))
    {
        if (event.GetObjectIds().size() > CGameConsole::CEvent::MAX_OBJECTS)
            abort();
        RunConsoleEvent(event, console);
    }
    return 0;
}
