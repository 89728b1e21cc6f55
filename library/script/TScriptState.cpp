/*
 * Sets up the main Lua state and carries scripts from disk to execution. CreateMainLuaState comes
 * first; OpenScriptLibraries and RegisterScriptClasses then fill the state, and
 * CreateScriptEnvironment turns registration records into module tables that can serve as
 * environments for loaded files. RunScriptFile loads through ReadScriptChunk and runs the chunk
 * under protection, while the folder runners, CallScript and ResumeScript pass failures to
 * ReportScriptError. Reports and stack dumps themselves run Lua code, so file-wide flags stop them
 * from nesting.
 */
#include "library/script/TScriptState.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQVariant.h"
#include "library/script/IScriptHost.h"
#include "platform/os/OSDebug.h"

uint32_t g_uScriptChecksum = 0;
TScriptErrorHook g_pfnScriptErrorHook = nullptr;

namespace
{
// Not owned: nothing here deletes it. While it is null, printing goes to the debugger output and
// error boxes to the operating system.
IScriptHost* s_pHost = nullptr;
// These two flags break the loop in which a report dumps the stack, the dump calls tostring or
// print, and a failure there asks for another report.
bool s_bReportingError = false;
bool s_bDumpingStack = false;
bool s_bNoMoreErrorBoxes = false;

enum : size_t { SCRIPT_PRINTF_BUFFER = 16384 };

// Ignores case for the letters A to Z only, so "UI" equals "ui". A null equals nothing, not even
// another null, which is why a record without module needs its own test in
// CreateScriptEnvironment.
bool ScriptNamesEqual(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (;; ++a, ++b)
    {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

// Lua's single entry for allocating, resizing and freeing. A resize always moves to a new block
// and copies the smaller of both sizes: growing from 40 to 100 bytes copies 40, shrinking from 100
// to 40 also copies 40.
void* ScriptAlloc(void*, void* pBlock, size_t uOldSize, size_t uNewSize)
{
    if (uNewSize == 0)
    {
        if (pBlock && uOldSize != 0)
            QFree(pBlock);
        return nullptr;
    }
    void* pNew = QAlloc(uNewSize);
    if (!pNew)
        return nullptr;  // Lua keeps the old block on a failed resize
    if (pBlock && uOldSize != 0)
    {
        std::memcpy(pNew, pBlock, uOldSize < uNewSize ? uOldSize : uNewSize);
        QFree(pBlock);
    }
    return pNew;
}

// Lua calls this for an error raised outside any protected call and ends the process once it
// returns, so the report is the last thing that can still be done.
int ScriptPanic(lua_State* pState)
{
    ReportScriptError(pState);
    return 0;
}

// The text of a string or number value; empty for anything else. Numbers
// are converted on a copy, so the value itself keeps its type.
CQString ScriptValueText(lua_State* pState, int iIndex)
{
    const int iType = lua_type(pState, iIndex);
    if (iType != LUA_TSTRING && iType != LUA_TNUMBER)
        return CQString();
    lua_pushvalue(pState, iIndex);
    CQString text(lua_tostring(pState, -1));
    lua_pop(pState, 1);
    return text;
}

void ScriptPrintLine(const char* pszText)
{
    CQString line(": ");
    line.Append(pszText);
    IScriptHost* pHost = s_pHost;
    CQConsole* pConsole = pHost ? pHost->GetConsole() : nullptr;
    if (pConsole)
    {
        pConsole->Print(line.GetText());
        return;
    }
    line.Append("\r\n");
    OSDebugOutput(line.GetText());
}

// print: only the last argument is shown.
int ScriptPrint(lua_State* pState)
{
    if (lua_gettop(pState) == 0)
        return 0;
    CQString text;
    const int iType = lua_type(pState, -1);
    if (iType == LUA_TSTRING || iType == LUA_TNUMBER)
    {
        text = lua_tostring(pState, -1);
        lua_pop(pState, 1);
    }
    else
    {
        // The value lies below the function just pushed, hence index -2. The call is protected
        // because a __tostring metamethod is script code and may fail.
        lua_getglobal(pState, "tostring");
        lua_pushvalue(pState, -2);
        if (lua_pcall(pState, 1, 1, 0) != 0)
            ReportScriptError(pState);
        else
        {
            text = ScriptValueText(pState, -1);
            lua_pop(pState, 1);
        }
        // No text came back, so the stack is dumped instead. The dump hands strings to print, and
        // those take the first branch above, so it does not lead back here.
        if (text.IsEmpty())
        {
            DumpScriptStack(pState);
            return 0;
        }
    }
    ScriptPrintLine(text.GetText());
    return 0;
}

// Logs, and breaks only with a debugger attached; a script never ends the
// process.
int ScriptBreak(lua_State*)
{
    LogPrintf("script", "cbreak\r\n");
    if (OSIsDebuggerPresent())
        OSDebugBreak();
    return 0;
}

int ScriptGetGlobal(lua_State* pState)
{
    if (lua_gettop(pState) == 0)
        return 0;
    // Reads the thread's global table rather than the caller's environment, so a script running
    // inside a module environment can still reach a true global. Only the last argument counts.
    const CQString name = ScriptValueText(pState, -1);
    lua_getfield(pState, LUA_GLOBALSINDEX, name.GetText());
    return 1;
}

// Takes the place of Lua's assert: a false condition raises no error and no value comes back, so a
// script that wraps a call in assert receives nothing from it.
int ScriptAssert(lua_State*)
{
    return 0;
}

// Lua 5.1 expects its library openers to be called as Lua functions with the library name as
// argument, not directly from C++.
void OpenLibrary(lua_State* pState, lua_CFunction pfnOpen, const char* pszName)
{
    lua_pushcfunction(pState, pfnOpen);
    lua_pushstring(pState, pszName);
    lua_call(pState, 1, 0);
}

// Scripts come with the game's data, which may come from anyone: they may
// require other scripts, but never load native code from the disk.
void RemoveNativeLoaders(lua_State* pState)
{
    lua_getglobal(pState, LUA_LOADLIBNAME);
    if (!lua_istable(pState, -1))
    {
        lua_pop(pState, 1);
        return;
    }
    lua_pushnil(pState);
    lua_setfield(pState, -2, "loadlib");
    lua_pushstring(pState, "");
    lua_setfield(pState, -2, "cpath");
    lua_getfield(pState, -1, "loaders");
    if (lua_istable(pState, -1))
    {
        // The preload and Lua-file searchers stay; the C and all-in-one go.
        lua_pushnil(pState);
        // Lua 5.1 lists the searchers as preload, Lua file, C and all-in-one. Clearing slot 4 and
        // then slot 3 leaves slots 1 and 2 without a hole; require stops at the first empty slot.
        lua_rawseti(pState, -2, 4);
        lua_pushnil(pState);
        lua_rawseti(pState, -2, 3);
    }
    lua_pop(pState, 2);
}

void SetGlobalFunction(lua_State* pState, const char* pszName, lua_CFunction pfn)
{
    lua_pushcclosure(pState, pfn, 0);
    lua_setglobal(pState, pszName);
}

// Makes the table on top the environment of the function at iFunction; a
// name that is not a table leaves the function's environment alone.
void SetFunctionEnvironment(lua_State* pState, int iFunction, const char* pszEnvironment)
{
    if (!pszEnvironment)
        return;
    // The environment pushed next would shift a relative index, so it is made absolute first: with
    // five values on the stack, -1 becomes 5.
    iFunction = iFunction < 0 ? lua_gettop(pState) + iFunction + 1 : iFunction;
    lua_getglobal(pState, pszEnvironment);
    if (!lua_istable(pState, -1))
    {
        LogPrintf("script", "no script environment \"%s\"\r\n", pszEnvironment);
        lua_pop(pState, 1);
        return;
    }
    if (!lua_setfenv(pState, iFunction))
        return;  // not a Lua function: the table was popped
}

// Builds one class table and, through recursion, the tables of its bases in the same module.
// iModule must be an absolute index because the stack grows here. A name already present in the
// module is left untouched, and the depth limit bounds the walk up the bases. The stack top is put
// back on each way out.
void CreateClassTableAt(lua_State* pState, int iModule, const TScriptReg& record, int iDepth)
{
    const char* pszClass = record.m_pszTable;
    if (!pszClass || iDepth > 64)
        return;
    const int iTop = lua_gettop(pState);
    const TScriptReg* pBase = FindScriptClass(pszClass);
    lua_getfield(pState, iModule, pszClass);
    if (!lua_isnil(pState, -1))
    {
        lua_settop(pState, iTop);
        return;
    }
    lua_pop(pState, 1);
    lua_newtable(pState);
    // One reference goes into the module and one stays on the stack. Storing the table before its
    // base is built lets a request for the same name further up find it and stop.
    lua_pushvalue(pState, -1);
    lua_setfield(pState, iModule, pszClass);
    const int iClass = lua_gettop(pState);
    if (!pBase)
    {
        // A class without base and constructor stays a plain table with no metatable, and so has
        // no __class either.
        if (!record.m_pfnConstructor)
        {
            lua_settop(pState, iTop);
            return;
        }
        lua_newtable(pState);
        lua_pushcclosure(pState, record.m_pfnConstructor, 0);
        lua_setfield(pState, -2, "__call");
        // With __metatable set, getmetatable in a script returns this string and setmetatable on
        // the class table raises an error. The C API still sees the real metatable.
        lua_pushstring(pState, pszClass);
        lua_setfield(pState, -2, "__metatable");
    }
    else
    {
        // The base may not have been reached yet in registration order, so it is made on demand
        // and then fetched again, since the recursive call leaves nothing on the stack.
        lua_getfield(pState, iModule, pBase->m_pszTable);
        if (lua_isnil(pState, -1))
        {
            lua_pop(pState, 1);
            CreateClassTableAt(pState, iModule, *pBase, iDepth + 1);
            lua_getfield(pState, iModule, pBase->m_pszTable);
        }
        const int iBase = lua_gettop(pState);
        lua_newtable(pState);
        // A member missing in the class is looked up in the base table, whose own metatable
        // carries the search on to the next base.
        lua_pushvalue(pState, iBase);
        lua_setfield(pState, -2, "__index");
        if (record.m_pfnConstructor)
        {
            lua_pushcclosure(pState, record.m_pfnConstructor, 0);
            lua_setfield(pState, -2, "__call");
        }
        else if (lua_getmetatable(pState, iBase))
        {
            lua_getfield(pState, -1, "__call");
            if (!lua_isnil(pState, -1))
                lua_setfield(pState, -3, "__call");
            else
                lua_pop(pState, 1);
            lua_pop(pState, 1);
        }
        // A derived class shows the name of its direct base here, while a root class shows its
        // own: for B derived from A, getmetatable(B) gives "A" and getmetatable(A) gives "A". The
        // class's own name is in __class.
        const TClassRecord* pClass = FindClassByName(pszClass);
        const TClassRecord* pBaseClass = pClass ? pClass->m_pBaseClass : nullptr;
        lua_pushstring(pState, pBaseClass ? pBaseClass->m_pszName : pBase->m_pszTable);
        lua_setfield(pState, -2, "__metatable");
    }
    lua_pushstring(pState, pszClass);
    lua_setfield(pState, -2, "__class");
    lua_setmetatable(pState, iClass);
    lua_settop(pState, iTop);
}

// A report of a file that could not be opened must not take a value of the
// caller for its message: it pushes its own.
void ReportFailedFile(lua_State* pState, const char* pszPath, int iStatus)
{
    if (iStatus == SCRIPT_STATUS_NO_FILE)
        lua_pushfstring(pState, "cannot open %s", pszPath);
    ReportScriptError(pState);
}
}

IScriptHost* GetScriptHost()
{
    return s_pHost;
}

void SetScriptHost(IScriptHost* pHost)
{
    s_pHost = pHost;
}

// When Lua cannot allocate the state, m_pState stays null; OpenScriptLibraries and
// RegisterScriptClasses test for that and do nothing.
TScriptState& CreateMainLuaState(TScriptState& state)
{
    lua_State* pState = lua_newstate(&ScriptAlloc, nullptr);
    state.m_pState = pState;
    state.m_strName = "extlua";
    if (!pState)
        return state;
    lua_atpanic(pState, &ScriptPanic);
    lua_newtable(pState);
    lua_setglobal(pState, "cql");
    lua_pushstring(pState, "extlua");
    lua_setglobal(pState, "_STATENAME");
    lua_pushthread(pState);
    lua_setglobal(pState, "_STATE");
    return state;
}

void OpenScriptLibraries(TScriptState& state)
{
    lua_State* pState = state.m_pState;
    if (!pState)
        return;
    OpenLibrary(pState, luaopen_base, "");
    // These must follow the base library, which would otherwise put its own print and assert back
    // over them.
    SetGlobalFunction(pState, "print", &ScriptPrint);
    SetGlobalFunction(pState, "cbreak", &ScriptBreak);
    SetGlobalFunction(pState, "getglobal", &ScriptGetGlobal);
    SetGlobalFunction(pState, "assert", &ScriptAssert);
    OpenLibrary(pState, luaopen_package, LUA_LOADLIBNAME);
    // Needs the package table that the line before creates, and runs before any script can call
    // require.
    RemoveNativeLoaders(pState);
    OpenLibrary(pState, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(pState, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(pState, luaopen_debug, LUA_DBLIBNAME);
}

void RegisterScriptClasses(TScriptState& state)
{
    if (!state.m_pState)
        return;
    const int nClasses = GetClassRecordCount();
    for (int i = 0; i < nClasses; ++i)
    {
        const TClassRecord* pRecord = GetClassRecordAt(i);
        if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
            continue;
        // RegisterScriptType is called on an object, so each variant class with a factory is
        // instantiated just for this call and deleted right after, whether or not the cast
        // succeeded.
        CQObject* pObject = pRecord->m_pfnFactory();
        CQVariant* pVariant = CastToVariant(pObject);
        if (pVariant)
            pVariant->RegisterScriptType(state.m_pState);
        delete pObject;
    }
}

// May be called again for the same module: an existing table is reused, class tables already there
// are kept, and functions are stored anew.
void CreateScriptEnvironment(lua_State* pState, const char* pszModule)
{
    if (!pState || !pszModule)
        return;
    const int iTop = lua_gettop(pState);
    lua_getglobal(pState, pszModule);
    if (!lua_istable(pState, -1))
    {
        lua_pop(pState, 1);
        lua_newtable(pState);
        lua_pushvalue(pState, -1);
        lua_setglobal(pState, pszModule);
    }
    const int iModule = lua_gettop(pState);
    lua_pushvalue(pState, iModule);
    lua_setfield(pState, iModule, "_M");
    lua_pushstring(pState, pszModule);
    lua_setfield(pState, iModule, "_NAME");

    const CQScriptRegTable& table = GetScriptRegTable();
    // Class tables come before functions. Otherwise a function record would create a plain table
    // under the class name, and CreateClassTableAt, finding the name taken, would leave it without
    // base or constructor. Any record with a table field counts here, function records included,
    // but not those without a module.
    for (int i = 0; i < table.GetCount(); ++i)
    {
        const TScriptReg& record = *table.GetAt(i);
        if (record.m_pszTable && ScriptNamesEqual(record.m_pszModule, pszModule))
            CreateClassTableAt(pState, iModule, record, 0);
    }
    for (int i = 0; i < table.GetCount(); ++i)
    {
        const TScriptReg& record = *table.GetAt(i);
        if (!record.m_pszName || !record.m_pfnFunction)
            continue;
        if (record.m_pszModule && !ScriptNamesEqual(record.m_pszModule, pszModule))
            continue;
        if (!record.m_pszTable)
        {
            lua_pushcclosure(pState, record.m_pfnFunction, 0);
            lua_setfield(pState, iModule, record.m_pszName);
            continue;
        }
        // The table is usually there from the first pass. It can be missing for a record without
        // module, which that pass skips, and then a plain table is made. A value of another type
        // under the name is kept and the function is not stored.
        lua_getfield(pState, iModule, record.m_pszTable);
        if (lua_isnil(pState, -1))
        {
            lua_pop(pState, 1);
            lua_newtable(pState);
            lua_pushvalue(pState, -1);
            lua_setfield(pState, iModule, record.m_pszTable);
        }
        if (lua_istable(pState, -1))
        {
            lua_pushcclosure(pState, record.m_pfnFunction, 0);
            lua_setfield(pState, -2, record.m_pszName);
        }
        lua_pop(pState, 1);
    }
    lua_settop(pState, iTop);
}

void CopyGlobalFields(const char* pszList, lua_State* pState, const char* pszSource, const char* pszTarget)
{
    if (!pszList || !pState)
        return;
    const char* p = pszList;
    // Names are taken exactly as they stand between commas: "min, max" gives "min" and " max" with
    // its space. Each round pushes one value and consumes it, so the stack stays level; a missing
    // source stores nil and thereby clears the target field.
    while (true)
    {
        const char* pEnd = std::strchr(p, ',');
        const size_t uLength = pEnd ? static_cast<size_t>(pEnd - p) : std::strlen(p);
        const CQString name = CQString::FromBuffer(p, static_cast<int>(uLength));
        if (!pszSource)
            lua_getglobal(pState, name.GetText());
        else
            GetGlobalTableField(pState, pszSource, name.GetText());
        SetGlobalTableField(pState, pszTarget, name.GetText());
        if (!pEnd)
            break;
        p = pEnd + 1;
    }
}

const char* ReadScriptChunk(lua_State*, void* pReader, size_t* puSize)
{
    TScriptChunkReader& reader = *static_cast<TScriptChunkReader*>(pReader);
    *puSize = 0;
    if (!reader.m_pFile || !reader.m_pFile->ReadLine(reader.m_strLine))
        return nullptr;
    // Lua takes a block of size zero as the end of the chunk. The appended line end makes a blank
    // line two bytes long, so it does not cut the script short.
    reader.m_strLine.Append("\r\n");
    const char* pszText = reader.m_strLine.GetText();
    const size_t uLength = std::strlen(pszText);
    // Bytes from 0x80 up count as negative: 0xE9 adds -23. A line "A" adds 65 + 13 + 10 = 88. The
    // sum wraps at 32 bits and carries on from file to file, and being a plain sum it does not
    // depend on the order of the files.
    for (size_t i = 0; i < uLength; ++i)
        g_uScriptChecksum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(pszText[i])));
    *puSize = uLength;
    // Lua reads this text until it asks for the next piece, so it lives in the reader and not in a
    // local string.
    return pszText;
}

int RunScriptFile(const char* pszPath, lua_State* pState, const char* pszEnvironment)
{
    CQFile* pFile = g_Files && pszPath ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_READ) : nullptr;
    if (!pFile)
        return SCRIPT_STATUS_NO_FILE;
    // The lower-case path becomes the chunk name, which Lua uses in error messages and the stack
    // dump prints as the source.
    CQString chunkName(pszPath ? pszPath : "?");
    chunkName.MakeLower();
    TScriptChunkReader reader;
    reader.m_pFile = pFile;
    int iStatus = lua_load(pState, &ReadScriptChunk, &reader, chunkName.GetText());
    delete pFile;
    if (iStatus != 0)
        return iStatus;
    // The environment belongs to the function that loading has just made, so it is set between
    // load and call. Functions the script defines while running inherit it.
    SetFunctionEnvironment(pState, -1, pszEnvironment);
    return lua_pcall(pState, 0, 0, 0);
}

int RunScriptFolder(const char* pszPattern, lua_State* pState, const char* pszEnvironment)
{
    if (!pszPattern || !*pszPattern || !g_Files)
        return 0;
    CQString pattern(pszPattern);
    const char cLast = pszPattern[std::strlen(pszPattern) - 1];
    if (cLast == '/')
        pattern.Append("*.lua");
    CQFileFind* pFind = g_Files->FindFirst(pattern.GetText());
    if (!pFind)
        return 0;
    int nGood = 0;
    while (pFind->Next())
    {
        if (pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY)
            continue;
        const CQString path(pFind->GetPath());
        const int iStatus = RunScriptFile(path.GetText(), pState, pszEnvironment);
        if (iStatus == 0)
            ++nGood;
        else
            ReportFailedFile(pState, path.GetText(), iStatus);
    }
    delete pFind;
    return nGood;
}

int RunScriptFolderInOrder(const char* pszPattern, lua_State* pState, const char* pszEnvironment)
{
    if (!pszPattern || !*pszPattern || !g_Files)
        return 0;
    CQString pattern(pszPattern);
    if (pszPattern[std::strlen(pszPattern) - 1] == '/')
        pattern.Append("*.lua");
    // The paths are collected and the search is closed before the first script runs, because
    // sorting needs the whole list.
    std::vector<std::string> vecPaths;
    if (CQFileFind* pFind = g_Files->FindFirst(pattern.GetText()))
    {
        while (pFind->Next())
            if (!(pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY))
                vecPaths.emplace_back(CQString(pFind->GetPath()).GetText());
        delete pFind;
    }
    // Plain byte order: "B.lua" runs before "a.lua", and "10.lua" before "2.lua".
    std::sort(vecPaths.begin(), vecPaths.end());
    int nGood = 0;
    for (const std::string& strPath : vecPaths)
    {
        const int iTop = lua_gettop(pState);
        const int iStatus = RunScriptFile(strPath.c_str(), pState, pszEnvironment);
        if (iStatus == 0)
            ++nGood;
        else
            ReportFailedFile(pState, strPath.c_str(), iStatus);
        lua_settop(pState, iTop);
    }
    return nGood;
}

int CallScript(lua_State* pState, int nArgs, int nResults, const char* pszEnvironment)
{
    // The function lies below its arguments: with two arguments it is at -3.
    SetFunctionEnvironment(pState, -(nArgs + 1), pszEnvironment);
    const int iStatus = lua_pcall(pState, nArgs, nResults < 0 ? LUA_MULTRET : nResults, 0);
    // On failure Lua has replaced function and arguments by one message, which the report
    // consumes. No results are then on the stack, so callers must look at the status before
    // reading any.
    if (iStatus != 0)
        ReportScriptError(pState);
    return iStatus;
}

int ResumeScript(lua_State* pThread, int nArgs)
{
    const int iStatus = lua_resume(pThread, nArgs);
    if (iStatus != 0 && iStatus != LUA_YIELD)
    {
        // A failed resume leaves the coroutine's stack as it was, with the message on top, so the
        // dump can still show its calls. Room is requested first because the report pushes more
        // values.
        lua_checkstack(pThread, lua_gettop(pThread) + 4);
        ReportScriptError(pThread);
    }
    return iStatus;
}

void ReportScriptError(lua_State* pState)
{
    if (!pState)
        return;
    // A nested report only swallows its value, so the stack stays balanced.
    if (s_bReportingError)
    {
        lua_pop(pState, 1);
        return;
    }
    s_bReportingError = true;
    // A script can take over error display by defining ui._ERROR. It receives the original error
    // value and the title "LUA ERROR"; the error value itself stays on the stack for the print at
    // the end.
    GetGlobalTableField(pState, "ui", "_ERROR");
    if (!lua_isnil(pState, -1))
    {
        DumpScriptStack(pState);
        lua_pushvalue(pState, -2);
        const CQString text = ScriptValueText(pState, -1);
        if (g_pfnScriptErrorHook)
            g_pfnScriptErrorHook(text.GetText());
        lua_pushstring(pState, "LUA ERROR");
        if (lua_pcall(pState, 2, 0, 0) != 0)
            lua_pop(pState, 1);
    }
    else
    {
        lua_pop(pState, 1);
        const CQString text = ScriptValueText(pState, -1);
        if (g_pfnScriptErrorHook)
            g_pfnScriptErrorHook(text.GetText());
        // Only the box is held back by this flag; the hook and print still receive the error.
        // Cancel sets it when no debugger is attached, and ResetScriptErrorBoxes clears it.
        if (!s_bNoMoreErrorBoxes)
        {
            IScriptHost* pHost = s_pHost;
            const uint32_t uStyle = MB_OKCANCEL | MB_ICONERROR;
            const int iAnswer = pHost ? pHost->MessageBox(text.GetText(), "Lua Error", uStyle)
                                      : OSMessageBox(text.GetText(), "Lua Error", uStyle);
            // Cancel stops further boxes; only a debugger is broken into.
            if (iAnswer == IDCANCEL)
            {
                if (OSIsDebuggerPresent())
                    OSDebugBreak();
                else
                    s_bNoMoreErrorBoxes = true;
            }
        }
    }
    // Insert moves print below the error value, so this call uses that value up as its argument
    // and the stack ends one lower than it began.
    lua_getglobal(pState, "print");
    lua_insert(pState, -2);
    if (lua_pcall(pState, 1, 0, 0) != 0)
        lua_pop(pState, 1);
    s_bReportingError = false;
}

void ResetScriptErrorBoxes()
{
    s_bNoMoreErrorBoxes = false;
}

void DumpScriptStack(lua_State* pState)
{
    if (s_bDumpingStack || !pState)
        return;
    s_bDumpingStack = true;
    ScriptPrintf(pState, "====== Lua dump ======");
    // Taken after the heading is printed, which leaves the stack level. Values are listed from the
    // top down, for example "2. 17 (number)".
    const int iTop = lua_gettop(pState);
    for (int i = iTop; i >= 1; --i)
    {
        CQString text;
        lua_getglobal(pState, "tostring");
        lua_pushvalue(pState, i);
        if (CallScript(pState, 1, 1, nullptr) == 0)
            text = ScriptValueText(pState, -1);
        // Drops the result of tostring, so index i still means the same slot. When tostring
        // failed, the text stays empty and the line is printed all the same.
        lua_settop(pState, iTop);
        const int iType = lua_type(pState, i);
        CQString typeName(iType == LUA_TNONE ? "no value" : lua_typename(pState, iType));
        // A string __typename in the metatable replaces the basic Lua type name, so engine objects
        // need not all appear as userdata.
        if (lua_getmetatable(pState, i))
        {
            lua_getfield(pState, -1, "__typename");
            if (lua_type(pState, -1) == LUA_TSTRING)
                typeName = lua_tostring(pState, -1);
            lua_pop(pState, 2);
        }
        ScriptPrintf(pState, "%i. %s (%s)", i, text.GetText(), typeName.GetText());
    }
    if (iTop == 0)
        ScriptPrintf(pState, "no vars");
    ScriptPrintf(pState, "----------------------");
    lua_Debug info;
    int iLevel = 0;
    // Level 0 is the function running now and higher levels are its callers. A C function has no
    // source line and is shown by name; a Lua function appears as source and line, such as
    // "ui/main.lua(12)".
    for (; lua_getstack(pState, iLevel, &info); ++iLevel)
    {
        lua_getinfo(pState, "nSlu", &info);
        if (info.what && std::strcmp(info.what, "C") == 0)
            ScriptPrintf(pState, "%s (%s, C)", info.name ? info.name : "?", info.namewhat ? info.namewhat : "");
        else
            ScriptPrintf(pState, "%s(%d)", info.source ? info.source : "?", info.currentline);
    }
    if (iLevel == 0)
        ScriptPrintf(pState, "no calls");
    ScriptPrintf(pState, "----------------------");
    s_bDumpingStack = false;
}

void ScriptPrintf(lua_State* pState, const char* pszFormat, ...)
{
    if (!pState || !pszFormat)
        return;
    char* pBuffer = static_cast<char*>(QAlloc(SCRIPT_PRINTF_BUFFER));
    if (!pBuffer)
        return;
    va_list args;
    va_start(args, pszFormat);
    FormatTextV(pBuffer, SCRIPT_PRINTF_BUFFER, pszFormat, args);
    va_end(args);
    // Forces an end to the text, which lua_pushstring needs, and so limits it to 16383 characters.
    // Lua makes its own copy, so the buffer can be freed below.
    pBuffer[SCRIPT_PRINTF_BUFFER - 1] = 0;
    lua_getglobal(pState, "print");
    lua_pushstring(pState, pBuffer);
    // A failing print has its message dropped rather than reported, since a report may dump the
    // stack and print through here again.
    if (lua_pcall(pState, 1, 0, 0) != 0)
        lua_pop(pState, 1);
    QFree(pBuffer);
}

bool GetGlobalTableField(lua_State* pState, const char* pszTable, const char* pszField)
{
    lua_getglobal(pState, pszTable);
    if (!lua_istable(pState, -1))
    {
        lua_pop(pState, 1);
        lua_pushnil(pState);
        return false;
    }
    // The field is pushed above its table, and removing the table leaves just the value. True says
    // only that the global is a table; the field may still be nil.
    lua_getfield(pState, -1, pszField);
    lua_remove(pState, -2);
    return true;
}

bool SetGlobalTableField(lua_State* pState, const char* pszTable, const char* pszField)
{
    if (!pszTable)
    {
        lua_pop(pState, 1);
        return false;
    }
    lua_getglobal(pState, pszTable);
    if (!lua_istable(pState, -1))
    {
        lua_pop(pState, 2);
        return false;
    }
    // Puts the table below the value, the order lua_setfield needs; the value is consumed there
    // and the table popped after it.
    lua_insert(pState, -2);
    lua_setfield(pState, -2, pszField);
    lua_pop(pState, 1);
    return true;
}

// The table itself stays on the stack below the pushed value. One value is pushed in either case,
// so the caller can pop the same number whatever the result.
bool TakeTableField(lua_State* pState, const char* pszField)
{
    if (!lua_istable(pState, -1))
    {
        lua_pushnil(pState);
        return false;
    }
    lua_getfield(pState, -1, pszField);
    lua_pushnil(pState);
    lua_setfield(pState, -3, pszField);
    return !lua_isnil(pState, -1);
}

// Answers with the record of the base, not of the class asked for. Only the direct base counts: if
// C derives from B and B from A, and B has no record, the result for C is null even when A has
// one, and C is then built as a root class.
const TScriptReg* FindScriptClass(const char* pszClass)
{
    const TClassRecord* pClass = pszClass ? FindClassByName(pszClass) : nullptr;
    const TClassRecord* pBase = pClass ? pClass->m_pBaseClass : nullptr;
    if (!pBase)
        return nullptr;
    const CQScriptRegTable& table = GetScriptRegTable();
    for (int i = 0; i < table.GetCount(); ++i)
    {
        const TScriptReg* pRecord = table.GetAt(i);
        if (pRecord->m_pszTable && ScriptNamesEqual(pRecord->m_pszTable, pBase->m_pszName))
            return pRecord;
    }
    return nullptr;
}

// Does nothing unless the module already exists as a global table, so CreateScriptEnvironment or
// other code has to make it first.
void CreateClassMetatable(lua_State* pState, const char* pszModule, const TScriptReg& record)
{
    const int iTop = lua_gettop(pState);
    lua_getglobal(pState, pszModule);
    if (lua_istable(pState, -1))
        CreateClassTableAt(pState, lua_gettop(pState), record, 0);
    lua_settop(pState, iTop);
}
