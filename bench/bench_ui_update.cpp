// The scripted interface's frame update of 500 visible windows, each with
// an empty OnUpdate handler, against 500 plain protected calls of the same
// Lua functions with their tables.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <lua.hpp>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/ui/UIElements.h"

namespace
{
// Both benchmarks build a TScene, which loads a generated script from an in-memory file container
// into an interface that draws nothing. One then times the interface's own Update, while the other
// takes the handlers and window tables out of the same Lua state and calls them directly. The gap
// between the two times is what the interface adds around the Lua calls. Both count one item per
// window, so their item rates can be compared too.
const int WINDOWS = 500;

std::string MakeScript()
{
    std::string s = "DESKTOP = uiwnd {}\nlocal function make() return function(self) end end\n";
    // Adds one global per window, from W1 to W500; BM_PlainPcall500Handlers looks the windows up
    // by these names.
    for (int i = 1; i <= WINDOWS; ++i)
        s += "W" + std::to_string(i) + " = uiwnd { hidden = false, OnUpdate = make() }\n";
    return s;
}

class ScriptFiles : public CQFileContainer
{
public:
    ScriptFiles() : CQFileContainer("bench/"), m_strMain(MakeScript()) {}
    CQFile* Open(const char* pszPath, uint32_t, uint32_t) override
    {
        // The names are compared without the "bench/" prefix given to the container. The index
        // names main.lua, which holds the generated script; other paths give null.
        const std::string* pText = std::strcmp(pszPath, "index.txt") == 0 ? &m_strIndex
                                   : std::strcmp(pszPath, "main.lua") == 0 ? &m_strMain
                                                                            : nullptr;
        if (!pText)
            return nullptr;
        // Points at the text held by this container, which is filled at construction and not
        // changed by this class afterwards.
        return new CQMemFile(pszPath, this, reinterpret_cast<uint8_t*>(const_cast<char*>(pText->data())),
                             uint32_t(pText->size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    std::string m_strIndex = "main.lua\n";
    std::string m_strMain;
};

// Accepts the drawing calls and does nothing, so the interface can run without a device or
// textures. Calls that return an object give null, and GetPixelColor hands back the caller's
// buffer untouched.
class NoDraw : public CQUI::Draw
{
public:
    CQTexture* CreateTexture(const CQString&) override { return nullptr; }
    bool Begin() override { return true; }
    void SetTransform(const float*) override {}
    void End() override {}
    void DrawBox(int32_t&, float, float, float, float, float, float, float, float, bool) override {}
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

struct TScene
{
    TScene()
    {
        // Each benchmark call builds a new scene, and the library may call a benchmark several
        // times while it looks for an iteration count. The file system is therefore made once and
        // kept.
        if (!g_Files)
        {
            g_Files = new CQFiles;
            g_Files->AddContainer(new ScriptFiles);
        }
        // The drawing object, the screen size and the Lua state are set before Load runs the
        // script. One Render follows, before the visible list is read.
        m_kUI.SetDraw(new NoDraw);
        m_kUI.Resize(1280, 960);
        m_kUI.InitScriptThread(m_kEnvironment.GetScriptState());
        m_kUI.Load("bench/");
        m_kUI.Render(0.0f);
    }

    // Declared before m_kUI so that it is built first and destroyed last, because the interface
    // works on its Lua state.
    GameLogicEnvironment m_kEnvironment;
    CQUI m_kUI;
};

void BM_InterfaceUpdate500Windows(benchmark::State& state)
{
    TScene scene;
    // The 500 windows plus one for DESKTOP make 501. Another number means the script did not load
    // as intended, and the timing would be meaningless.
    if (scene.m_kUI.GetVisibleList().size() != size_t(WINDOWS + 1))
    {
        state.SkipWithError("the windows were not loaded");
        return;
    }
    float fNow = 0.0f;
    for (auto _ : state)
    {
        // Moves the time forward by 16 ms per turn, about one frame at 60 Hz, so no two updates
        // see the same time.
        fNow += 0.016f;
        scene.m_kUI.Update(fNow);
    }
    state.SetItemsProcessed(state.iterations() * WINDOWS);
}

void BM_PlainPcall500Handlers(benchmark::State& state)
{
    TScene scene;
    lua_State* L = scene.m_kUI.GetLuaState();
    // The same functions and tables, gathered once.
    lua_newtable(L);
    // Absolute stack indices, which stay valid while other values are pushed above the two tables.
    const int iFunctions = lua_gettop(L);
    lua_newtable(L);
    const int iTables = lua_gettop(L);
    lua_getglobal(L, "ui");
    for (int i = 1; i <= WINDOWS; ++i)
    {
        // Pushes the window and then its handler on top of the ui table. The first lua_rawseti
        // pops the handler and the second pops the window, so ui is on top again for the next
        // turn.
        lua_getfield(L, -1, ("W" + std::to_string(i)).c_str());
        lua_getfield(L, -1, "OnUpdate");
        lua_rawseti(L, iFunctions, i);
        lua_rawseti(L, iTables, i);
    }
    lua_pop(L, 1);
    for (auto _ : state)
        for (int i = 1; i <= WINDOWS; ++i)
        {
            // The function goes first and its window table second, as the self argument.
            lua_rawgeti(L, iFunctions, i);
            lua_rawgeti(L, iTables, i);
            // A failed call leaves one error message, which is popped so that the stack does not
            // grow; a successful call asks for no results and leaves nothing.
            if (lua_pcall(L, 1, 0, 0) != 0)
                lua_pop(L, 1);
        }
    // Removes both tables and brings the stack back to its height before they were made.
    lua_settop(L, iFunctions - 1);
    state.SetItemsProcessed(state.iterations() * WINDOWS);
}
}  // namespace

BENCHMARK(BM_InterfaceUpdate500Windows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPcall500Handlers)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
