// Any input as a typed console line: statements, brackets, aliases (which
// may call each other), key bindings, help patterns and command lookup, with
// the echo and the report. Aliases and bindings the input made are removed
// afterwards, so that each input starts from the same console.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Src/Game/Console/CGameConsole.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"

namespace
{
bool ForgetAliasAndBinding(uint16_t uNode, const char*, void*)
{
    static const CQSID s_sidAlias("alias");
    static const CQSID s_sidBind("bind");
    if (CQVarList* pList = CQSID::FromValue(uNode).GetProperties<CQVarList>(false))
    {
        pList->RemoveVar(s_sidAlias);
        pList->RemoveVar(s_sidBind);
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The console's log lines go to standard output.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::string text(reinterpret_cast<const char*>(pData), uSize);
    CGameConsole console;
    console.ExecuteAndReport(text.c_str());
    // The same bytes as a bounded text, zero bytes included.
    console.Execute(text.data(), text.data() + text.size());
    CQSID::EnumNodes(ForgetAliasAndBinding, nullptr);
    return 0;
}
