#pragma once
// The Lua binding layer: the one main Lua state of the process, its
// libraries and the engine's base functions, modules built from the script
// registration table, class tables with inheritance, script files read
// through the engine file system (their bytes summed into a checksum),
// protected calls and resumes, and the one place where script errors are
// reported. Every call into Lua is protected: no script error reaches the
// engine's code.
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQString.h"
#include "library/script/TScriptReg.h"

class CQFile;

// The holder of the main state, named "extlua". Every other script thread is
// a Lua thread of this state.
struct TScriptState
{
    lua_State* m_pState = nullptr;
    CQString m_strName;
};

// Lua status of a script file that cannot be opened.
enum : int { SCRIPT_STATUS_NO_FILE = 6 };

// The running sum of every byte (as a signed 8-bit value) of the script text
// the chunk reader delivers, CR LF line ends included.
extern uint32_t g_uScriptChecksum;
// Called with the text of every reported error; empty at start.
using TScriptErrorHook = void (*)(const char* pszText);
extern TScriptErrorHook g_pfnScriptErrorHook;

// Creates the state on the engine memory manager with its panic handler and
// the globals cql (an empty table), _STATENAME = "extlua" and _STATE.
TScriptState& CreateMainLuaState(TScriptState& state);
// The base library (with coroutine), the engine's print, cbreak, getglobal
// and assert, then package, string, table, math and debug. No io, no os.
void OpenScriptLibraries(TScriptState& state);
// RegisterScriptType of a temporary instance of every variant class.
void RegisterScriptClasses(TScriptState& state);
// Builds (or completes) the global table of the module from the
// registration table: _M, _NAME, class tables, functions and sub-tables.
void CreateScriptEnvironment(lua_State* pState, const char* pszModule);
// For each name of the comma list: the global (pszSource null) or the field
// of global pszSource is stored as that field of global pszTarget.
void CopyGlobalFields(const char* pszList, lua_State* pState, const char* pszSource, const char* pszTarget);

// Loads and runs one file, in the environment named by pszEnvironment when
// given. Returns the Lua status (SCRIPT_STATUS_NO_FILE, nothing pushed, when
// the file cannot be opened); an error message stays on the stack.
int RunScriptFile(const char* pszPath, lua_State* pState, const char* pszEnvironment);
// Runs every file of the pattern ("*.lua" appended to a folder ending in
// '/'), reporting the failures; returns how many ran without error.
int RunScriptFolder(const char* pszPattern, lua_State* pState, const char* pszEnvironment);
// The same, the files taken in byte order of their paths whatever order the
// folder lists them in.
int RunScriptFolderInOrder(const char* pszPattern, lua_State* pState, const char* pszEnvironment);
// Protected call of the value below the nArgs arguments; -1 results keeps
// them all. A failure is reported (its message consumed).
int CallScript(lua_State* pState, int nArgs, int nResults, const char* pszEnvironment);
// Resumes a coroutine; errors (not yields) are reported.
int ResumeScript(lua_State* pThread, int nArgs);
// Consumes the error value on top of the stack. A report or dump already
// running makes a nested request return at once.
void ReportScriptError(lua_State* pState);
void DumpScriptStack(lua_State* pState);
// The engine's formatting into a 16 KB buffer, handed to the global print.
void ScriptPrintf(lua_State* pState, const char* pszFormat, ...);

// Pushes exactly one value: the field of the global table, or nil (false)
// when the global is not a table.
bool GetGlobalTableField(lua_State* pState, const char* pszTable, const char* pszField);
// Consumes the value on top; false (dropped) when the global is not a table.
bool SetGlobalTableField(lua_State* pState, const char* pszTable, const char* pszField);
// Pushes the field of the table on top and clears it there; true when the
// value was not nil.
bool TakeTableField(lua_State* pState, const char* pszField);

// The registration record of the class's direct base (by the class
// registry), or null.
const TScriptReg* FindScriptClass(const char* pszClass);
// The class table of the record in the module (see the layer's rules for
// __index, __call, __metatable and __class); the stack is left as found.
void CreateClassMetatable(lua_State* pState, const char* pszModule, const TScriptReg& record);

// The chunk reader: the file and the current line (given CR LF).
struct TScriptChunkReader
{
    CQFile* m_pFile = nullptr;
    CQString m_strLine;
};
const char* ReadScriptChunk(lua_State* pState, void* pReader, size_t* puSize);

// The "Lua Error" box's Cancel stops further boxes; this opens them again.
void ResetScriptErrorBoxes();
