/*
 * Turns input bytes into Lua element tables and runs the interface made from them. RunOneInput
 * points the shared s_pTables and s_Input at the current run, then creates a CQUI whose scripts
 * come from ScriptContainer and whose drawing goes to NullDraw. FuzzBuild, offered to those
 * scripts as ui.FuzzBuild, consumes the input through PushElement and PushValue and stores the
 * windows in ui. The Lua environment outlives single inputs, so each run clears the global ui
 * first and collects garbage at the end.
 */
#pragma once
// Scripted-interface fuzzing shared by the element and control targets:
// element tables built from the input under a target's classes, keys and
// strings, loaded by a CQUI over a drawing that does nothing, then driven by
// the target's own events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "fuzz/MemoryInput.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/ui/UIElements.h"

namespace uifuzz
{
// The arrays are borrowed and must stay alive during RunOneInput. The class, key and string counts
// are used as divisors and must not be 0; nChildNames matters only when ppszChildNames is set.
struct TTables
{
    const char* pszMain; // the interface's main.lua
    const char* const* ppszClasses;
    size_t nClasses;
    const char* const* ppszKeys;
    size_t nKeys;
    const char* const* ppszStrings; // at least 9
    size_t nStrings;
    // Names children are stored under; null: "e1", "e2", ... (or an index).
    const char* const* ppszChildNames;
    size_t nChildNames;
};

// Must be set before the scripts load, since both ScriptContainer and the table builders read it.
inline const TTables* s_pTables = nullptr;

class ScriptContainer : public MemoryInputContainer
{
public:
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        const char* pszText = std::strcmp(pszPath, "index.txt") == 0 ? "main.lua\n"
                              : std::strcmp(pszPath, "main.lua") == 0 ? s_pTables->pszMain
                                                                       : nullptr;
        if (!pszText || uMode != QFILE_READ)
            return nullptr;
        return new CQMemFile(pszPath, this, reinterpret_cast<uint8_t*>(const_cast<char*>(pszText)),
                             uint32_t(std::strlen(pszText)), false);
    }
};

class NullDraw : public CQUI::Draw
{
public:
    CQTexture* CreateTexture(const CQString&) override { return nullptr; }
    bool Begin() override { return true; }
    void SetTransform(const float*) override {}
    void End() override {}
    // Reports a non-zero handle, as if a box had been made.
    void DrawBox(int32_t& iHandle, float, float, float, float, float, float, float, float, bool) override { iHandle = 1; }
    void DrawText(const CQStringW&, int32_t, float, float, float, float, uint32_t, CQFont*, float, float, float, float,
                  float*, const int32_t*) override
    {
    }
    NiGeometry* DrawImage(int32_t&, CQTexture*, int32_t, int32_t, int32_t, int32_t, float, float, float, float, bool,
                          const int32_t*, const ColorA*, bool, const char*) override
    {
        return nullptr;
    }
    float* GetPixelColor(float* pf, int32_t, CQTexture*, int32_t, int32_t, int32_t, int32_t, float, float, float, float,
                         int32_t, int32_t) override
    {
        return pf;
    }
    void OnScreenResize(int32_t, int32_t) override {}
    void ResetCache() override {}
    void SetExtraInt(int32_t, const CQSID&, int32_t, const int32_t*) override {}
    void SetMaterial(int32_t, const char*) override {}
    void AttachObject(NiAVObject*, float, float, float) override {}
    void DetachObject(NiAVObject*) override {}
    void PlaceObject(NiAVObject*, float, float, float) override {}
};

struct TInput
{
    const uint8_t* m_pData = nullptr;
    size_t m_uSize = 0;
    size_t m_uPos = 0;

    bool More() const { return m_uPos < m_uSize; }
    // Past the end this gives 0, so counts taken modulo something become 0 and choices fall to
    // their first entry. That lets the builders finish on a short input.
    uint8_t Byte() { return More() ? m_pData[m_uPos++] : 0; }
};
inline TInput s_Input;

inline void PushString(lua_State* L)
{
    lua_pushstring(L, s_pTables->ppszStrings[s_Input.Byte() % s_pTables->nStrings]);
}

// Leaves exactly one value on the stack. Of the seven choices, 3 and 4 both make a table, so
// tables come up twice as often as the others, and 6 gives nil.
inline void PushValue(lua_State* L, int iDepth)
{
    switch (s_Input.Byte() % 7)
    {
    // The signed byte gives -960 to 952.5 in steps of 7.5; for example, 0xFE is -2 and becomes
    // -15.
    case 0: lua_pushnumber(L, double(int8_t(s_Input.Byte())) * 7.5); break;
    case 1: PushString(L); break;
    case 2: lua_pushboolean(L, s_Input.Byte() & 1); break;
    case 3:
    case 4:
    {
        lua_newtable(L);
        const int n = s_Input.Byte() % 5;
        for (int i = 1; i <= n; ++i)
        {
            // Values nest through depths 0 to 3; at depth 3 a table holds just numbers and
            // strings.
            if (iDepth < 3 && (s_Input.Byte() & 3) == 0)
                PushValue(L, iDepth + 1);
            else if (s_Input.Byte() & 1)
                lua_pushnumber(L, double(int16_t(s_Input.Byte() << 8 | s_Input.Byte())));
            else
                PushString(L);
            lua_rawseti(L, -2, i);
        }
        if (iDepth < 3 && (s_Input.Byte() & 1))
        {
            PushValue(L, iDepth + 1);
            // Names come from the first nine strings, which is why the table must have at least 9.
            lua_setfield(L, -2, s_pTables->ppszStrings[s_Input.Byte() % 9]);
        }
        break;
    }
    case 5:
        // A callback that ignores its arguments and returns true.
        lua_pushcfunction(L, [](lua_State* T) -> int {
            lua_pushboolean(T, 1);
            return 1;
        });
        break;
    default: lua_pushnil(L); break;
    }
}

// An element table of a class on top of the stack.
inline void PushElement(lua_State* L, int iDepth)
{
    // The stack height to return to if the class call fails.
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "ui");
    lua_getfield(L, -1, s_pTables->ppszClasses[s_Input.Byte() % s_pTables->nClasses]);
    lua_newtable(L);
    const int nKeys = s_Input.Byte() % 8;
    for (int i = 0; i < nKeys; ++i)
    {
        PushValue(L, 0);
        lua_setfield(L, -2, s_pTables->ppszKeys[s_Input.Byte() % s_pTables->nKeys]);
    }
    // Up to three children per element, down to depth 3, where elements have none.
    const int nChildren = iDepth < 3 ? s_Input.Byte() % 4 : 0;
    for (int i = 0; i < nChildren; ++i)
    {
        PushElement(L, iDepth + 1);
        if (!s_pTables->ppszChildNames)
        {
            // Without given names, the low bit picks the array index or the name, so the first
            // child is stored at 1 or "e1".
            const std::string name = "e" + std::to_string(i + 1);
            if (s_Input.Byte() & 1)
                lua_rawseti(L, -2, i + 1);
            else
                lua_setfield(L, -2, name.c_str());
        }
        else if ((s_Input.Byte() & 7) == 0)
            lua_rawseti(L, -2, i + 1);
        else
            lua_setfield(L, -2, s_pTables->ppszChildNames[s_Input.Byte() % s_pTables->nChildNames]);
    }
    // Calls the class with the filled table. An error, or a result that is not a table, is
    // replaced by an empty table, so the caller gets one table either way.
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_istable(L, -1))
    {
        lua_settop(L, iTop);
        lua_newtable(L);
        return;
    }
    // Removes the ui table left under the result, so the net effect is one pushed value.
    lua_remove(L, -2);
}

inline int FuzzBuild(lua_State* L)
{
    const int nWindows = 1 + s_Input.Byte() % 4;
    // Makes W1 to at most W4 and stops early once the input is used up.
    for (int i = 0; i < nWindows && s_Input.More(); ++i)
    {
        PushElement(L, 0);
        const std::string name = "W" + std::to_string(i + 1);
        lua_getglobal(L, "ui");
        // Moves ui below the element, since lua_setfield takes its value from the top.
        lua_insert(L, -2);
        lua_setfield(L, -2, name.c_str());
        lua_pop(L, 1);
    }
    return 0;
}

// Created by the first RunOneInput, shared by later ones and deleted at exit by Cleanup.
inline GameLogicEnvironment* s_pEnvironment = nullptr;

inline void Cleanup()
{
    delete s_pEnvironment;
    s_pEnvironment = nullptr;
}

// Builds the input's interface under the tables, lays it out at two screen
// sizes, draws and updates it, hands it to fnDrive, draws it and deletes it.
template <typename TDrive>
int RunOneInput(const TTables& kTables, const uint8_t* pData, size_t uSize, TDrive&& fnDrive)
{
    static ScriptContainer* s_pContainer = nullptr;
    s_pTables = &kTables;
    if (!s_pContainer)
    {
        s_pContainer = new ScriptContainer;
        InstallMemoryInput(s_pContainer);
        CQInput::RegisterKeyEvents();
        CQInput::RegisterMouseEvents();
        s_pEnvironment = new GameLogicEnvironment;
        std::atexit(&Cleanup);
    }
    lua_State* L = s_pEnvironment->GetState();
    if (!L)
        return 0;
    s_Input = {pData, uSize, 0};
    // Drops the windows of the previous input, which hang from this global in the shared state.
    lua_pushnil(L);
    lua_setglobal(L, "ui");
    {
        // The scope destroys the CQUI before the stack is cleared and garbage collected, so
        // collection runs when the interface is gone.
        CQUI ui;
        ui.SetDraw(new NullDraw);
        ui.Resize(1024, 768);
        ui.InitScriptThread(s_pEnvironment->GetScriptState());
        lua_State* T = ui.GetLuaState();
        lua_getglobal(T, "ui");
        // Registered before Load, so that the loaded main.lua can call it.
        lua_pushcfunction(T, &FuzzBuild);
        lua_setfield(T, -2, "FuzzBuild");
        lua_pop(T, 1);
        ui.Load("mem/");
        ui.Resize(1920, 1080);
        ui.PostEvent("APP_START");
        ui.Render(0.0f);
        ui.Update(0.05f);
        fnDrive(ui);
        ui.Render(0.0f);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
} // namespace uifuzz
