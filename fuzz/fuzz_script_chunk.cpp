// Feeds the input as a script file to the chunk reader and the Lua loader
// (compiled, never run): any bytes must load or fail cleanly.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <lua.h>
}

#include "fuzz/MemoryInput.h"
#include "library/foundation/CQFiles.h"
#include "library/script/TScriptState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MemoryInputContainer* s_pInput = nullptr;
    static TScriptState s_State;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pInput = new MemoryInputContainer;
        s_pFiles->AddContainer(s_pInput);
        g_Files = s_pFiles;
        CreateMainLuaState(s_State);
        OpenScriptLibraries(s_State);
    }
    s_pInput->m_pData = pData;
    s_pInput->m_uSize = static_cast<uint32_t>(uSize);
    lua_State* pState = s_State.m_pState;
    CQFile* pFile = g_Files->Open("mem/in", QFILE_READ, QFILE_SHARE_READ);
    if (!pFile)
        return 0;
    TScriptChunkReader reader;
    reader.m_pFile = pFile;
    lua_load(pState, &ReadScriptChunk, &reader, "mem/in");
    delete pFile;
    lua_settop(pState, 0);
    lua_gc(pState, LUA_GCSTEP, 0);
    return 0;
}
