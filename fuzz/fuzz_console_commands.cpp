// The rendering, camera, weather, game and network commands with arguments
// from the input, typed and as console events, with and without a map. The
// first byte picks the command, whether a map (with factions, objects, the
// real weather, a lockstep queue and a camera) is there and whether its
// weather starts as rain or snow; the rest up to the first zero byte is the
// argument text. The weather runs a frame after every event.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/App/ICameraController.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/IMapCommands.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/IWeatherHost.h"
#include "Src/Game/Console/CGameConsole.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/TexturePrefs.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

namespace
{
// The first input byte modulo the table's length picks the entry, so adding, removing or moving a
// name changes which command a stored input runs.
const char* const s_apszCommands[] = {
    "pp_bloom", "pp_bright", "sun_color", "amb_color", "fog_color", "shadows", "shad_t", "tershadows", "high_obj",
    "rf", "toggle_reflections", "screenshot", "aascreenshot", "rinfo", "rd", "selection", "feedback",
    "camera_shake", "camera", "free_camera", "fps_camera", "w_activate", "w_system", "w_pause", "w_emitter_size",
    "w_particle_size", "w_fall_time", "w_gen_rate", "w_var_psize", "w_wind", "w_specular", "w_predef",
    "w_lightning", "w_polar_scale", "w_polar_rotate", "w_polar_color", "w_polar_alpha", "w_scale", "hi", "key",
    "ping", "netstat", "gsay", "tsay", "mark", "mmping",
};
const size_t COMMAND_COUNT = sizeof(s_apszCommands) / sizeof(s_apszCommands[0]);

// Aborts in all builds, unlike assert, which NDEBUG removes; the fuzzer reports the abort as a
// crash.
void FuzzCheck(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The real weather's services without an application: a camera above the
// ground, textures for every name, a raindrop of one streak, no sound and a
// map clock that the input's runs advance.
class FuzzWeatherHost : public IWeatherHost
{
public:
    FuzzWeatherHost()
    {
        m_spCamera = new NiCamera;
        Matrix3 kAxes;
        // The third column is the cross product of the first two, so the matrix is a pure rotation
        // without mirroring.
        kAxes.SetColumns(Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 0.0f, 0.0f));
        m_spCamera->SetRotate(kAxes);
        m_spCamera->SetTranslate(Point3(100.0f, 200.0f, 800.0f));
        // Carries the rotation and position set above into the camera's world transform.
        m_spCamera->Update(0.0f);
        m_spTerrain = new NiNode;
        m_spTerrain->AttachProperty(new NiMaterialProperty);
    }
    NiCamera* GetCamera() override { return m_spCamera; }
    CQRandom& GetRandom() override { return m_Random; }
    // Moves on by 17 with each call, so two readings are never equal in a row and code waiting for
    // time to pass gets there. The first reading is 17, and the count goes on from run to run.
    uint32_t GetMilliseconds() override { return m_uMilliseconds += 17; }
    // Made on first use and then shared by all names; the host keeps a reference, so the returned
    // pointer stays valid.
    NiTexture* GetTexture(const char*) override
    {
        if (!m_spTexture)
            m_spTexture = NiSourceTexture::Create(TexturePrefs(), nullptr);
        return m_spTexture;
    }
    NiNode* AcquireModel(const char*) override
    {
        // Only one model may be out at a time: a second request before ReleaseModel aborts. As the
        // host outlives the maps, a model that one run keeps would trip this in a later run.
        FuzzCheck(!m_spModel);
        m_spModel = new NiNode;
        auto* pkDrop = new NiNode;
        // The arrays come from the engine's allocator and are handed to the shape, so they aren't
        // freed here.
        auto* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 3));
        auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3));
        for (uint16_t i = 0; i < 3; i++) {
            // The points (0,0,0), (1,0,0) and (2,0,0) lie on one line, so the triangle has no
            // area.
            pkVertex[i] = Point3(static_cast<float>(i), 0.0f, 0.0f);
            pusList[i] = i;
        }
        pkDrop->AttachChild(new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList));
        m_spModel->AttachChild(pkDrop);
        return m_spModel;
    }
    void ReleaseModel(NiNode* pkRoot) override
    {
        // Accepts only the root AcquireModel gave out. Clearing the pointer drops the host's
        // reference and allows the next request; giving the same root back twice fails the check.
        FuzzCheck(pkRoot == m_spModel.Get());
        m_spModel = nullptr;
    }
    NiAudioSource* PlayEffectSound(const char*) override { return nullptr; }
    void AddPostEffect(const char*, const char*) override { ++m_iPostEffects; }
    void RemovePostEffects(const char*) override { m_iPostEffects = 0; }
    void SetGeometryShader(NiGeometry*, const char*) override {}
    void ExcludeFromSkyLight(NiNode*) override {}
    bool HasMap() override { return true; }
    float GetMapTime() override { return m_fTime; }
    NiNode* GetTerrainRoot() override { return m_spTerrain; }
    void SetLightning(float, float) override {}
    // These two numbers are fixed, while GetSunAngles returns whatever SetSunAngles stored last,
    // even in an earlier run.
    bool GetSunVariables(float& fAltitude, float& fAzimuth) override
    {
        fAltitude = 45.0f;
        fAzimuth = 10.0f;
        return true;
    }
    bool GetSunAngles(float& fAltitude, float& fAzimuth) override
    {
        fAltitude = m_fAltitude;
        fAzimuth = m_fAzimuth;
        return true;
    }
    void SetSunAngles(float fAltitude, float fAzimuth) override
    {
        m_fAltitude = fAltitude;
        m_fAzimuth = fAzimuth;
    }

    RefPtr<NiCamera> m_spCamera;
    RefPtr<NiNode> m_spTerrain;
    RefPtr<NiTexture> m_spTexture;
    RefPtr<NiNode> m_spModel;
    CQMTRandom m_Random;
    uint32_t m_uMilliseconds = 0;
    int m_iPostEffects = 0;
    // Moved forward by the test after each event and never set back, so a new map's weather starts
    // at a time well above zero.
    float m_fTime = 0.0f;
    float m_fAltitude = 45.0f;
    float m_fAzimuth = 10.0f;
};

// Answers as a running multiplayer queue with a transport, so commands that ask for a network game
// find one.
class FuzzQueue : public IGameEventQueue
{
public:
    TKind GetKind() override { return QUEUE_MULTIPLAYER; }
    bool IsNetworked() override { return true; }
    bool IsPaused() override { return false; }
    void SetPause(bool, uint8_t, bool) override {}
    void Poll() override {}
    // Nothing is carried out here; the test copies the lines after the typed command and runs them
    // as console events.
    void PostConsoleLine(const CQString& text) override { m_Lines.push_back(text.GetText()); }
    bool HasTransport() override { return true; }
    void SendText(int, const char16_t* pszText, uint8_t, float, float) override
    {
        if (!pszText)
            abort();
    }
    std::vector<std::string> m_Lines;
};

// Stands in for the map behind the commands: setters mostly drop their values, while several calls
// check the handles, names and indices they get.
class FuzzCommands : public IMapCommands
{
public:
    void GetSunColor(float af[3]) override { af[0] = af[1] = af[2] = 1.0f; }
    void SetSunColor(const float*) override {}
    void SetSavedSunColor(const float*) override {}
    void ApplySunColor() override {}
    void GetAmbientColor(float af[3]) override { af[0] = af[1] = af[2] = 0.5f; }
    void SetAmbientColor(const float*) override {}
    void SetSavedAmbientColor(const float*) override {}
    void RefreshAllObjects() override {}
    void GetFogColor(float af[3]) override { af[0] = af[1] = af[2] = 0.0f; }
    void SetFogColor(const float*) override {}
    bool HasSkySet() override { return true; }
    void ClearSky() override {}
    bool GetReflections() override { return m_bReflections; }
    void SetReflections(bool bOn) override { m_bReflections = bOn; }
    int GetWaterBasinCount() override { return 3; }
    // With a count of 3 only basins 1 and 2 are accepted, so the caller must start at 1 and stop
    // below the count.
    void RenderWaterReflection(int iBasin, NiCamera*, float) override { FuzzCheck(iBasin >= 1 && iBasin < 3); }
    bool GetHighObjectsTransparency() override { return false; }
    void SetHighObjectsTransparency(bool) override {}
    void RebuildShadows() override {}
    CQVarList& GetVars() override { return m_Vars; }
    void ClearSelection() override {}
    void SelectOnly(uint32_t) override {}
    // Numbers 1 to 4 exist, with 3 on team 2 and the others on team 1, so there are both allies
    // and opponents. Outside that range rInfo is left untouched.
    bool GetFaction(int iNumber, TFactionInfo& rInfo) override
    {
        if (iNumber < 1 || iNumber > 4)
            return false;
        rInfo.m_iTeam = iNumber == 3 ? 2 : 1;
        rInfo.m_iPlayer = iNumber;
        return true;
    }
    CQVarList& GetMarkTable() override { return m_Marks; }
    bool GetObjectPosition(uint32_t uHandle, float af[3]) override
    {
        // Written before the handle is judged, so the array is filled even when the result is
        // false. Handle 7 gives (7, 7, 7) and true, handle 21 gives false.
        af[0] = af[1] = af[2] = float(uHandle);
        return uHandle >= 1 && uHandle <= 20;
    }
    // Even handles succeed and odd ones fail, so callers meet both outcomes.
    bool CreateReact(uint32_t uHandle, const CQSID&) override { return uHandle % 2 == 0; }
    // Holds callers to the handles for which GetObjectPosition returns true.
    void StopReact(uint32_t uHandle, const CQSID&) override { FuzzCheck(uHandle >= 1 && uHandle <= 20); }
    void CreateMapObject(const CQSID& id, const float*) override { FuzzCheck(!id.IsNull()); }
    void LoadMapPingDef(const CQSID&) override {}
    void AttachMapPing(uint32_t uHandle, const CQSID& ping, bool) override
    {
        FuzzCheck(uHandle != 0 && !ping.IsNull());
    }
    // Not zero, so AttachMapPing accepts it, yet outside the 1 to 20 that GetObjectPosition knows.
    uint32_t CreatePingHolder(float, float) override { return 1000; }

    bool m_bReflections = false;
    CQVarList m_Vars;
    CQVarList m_Marks;
};

class FuzzMap : public IGameMap
{
public:
    // The weather under roots of the map's own, snow or rain as asked.
    FuzzMap(FuzzWeatherHost& kHost, bool bRain) : m_Weather(kHost)
    {
        // The roots are made and handed over before SetSystem, so the weather has a place for its
        // nodes when a system starts.
        m_spObjects = new NiNode;
        m_spPlanes = new NiNode;
        m_Weather.SetSceneRoots(m_spObjects, m_spPlanes);
        m_Weather.SetSystem(bRain ? CWeatherEffect::KIND_RAIN : CWeatherEffect::KIND_SNOW);
    }
    void UpdateFrame() override {}
    IGameEventQueue* GetEventQueue() override { return &m_Queue; }
    bool IsRunning() override { return true; }
    uint8_t GetPauseCount() override { return 0; }
    void SetPauseCount(uint8_t) override {}
    void BuildMinimap(bool) override {}
    bool IsMinimapReady() override { return true; }
    IWeatherEffect* GetWeatherEffect() override { return &m_Weather; }
    IMapCommands* GetCommands() override { return &m_Commands; }

    RefPtr<NiNode> m_spObjects;
    RefPtr<NiNode> m_spPlanes;
    FuzzQueue m_Queue;
    // Declared after the roots and the queue, so it is destroyed before them; it also works on the
    // host it was built with, which must outlive the map.
    CWeatherEffect m_Weather;
    FuzzCommands m_Commands;
};

class FuzzCamera : public ICameraController
{
public:
    void SetEdgeScroll(float, float) override {}
    void SetActive(bool) override {}
    TOperator GetActiveOperator() override { return m_eActive; }
    // The name is null exactly when no operator is active, so callers must be ready for a null.
    const char* GetActiveOperatorName() override { return m_eActive == OPERATOR_NONE ? nullptr : "op"; }
    void SetOperator(TOperator e) override { m_eActive = e; }
    void AddToCycle(const char* pszName) override
    {
        if (!pszName || !pszName[0])
            abort();
        // Gives an operator from 1 to 9: "a" is 97, whose remainder by 9 is 7, so it becomes 8.
        // The cast keeps bytes from 128 up from turning negative where char is signed.
        m_eActive = TOperator(1 + static_cast<unsigned char>(pszName[0]) % 9);
    }
    TOperator m_eActive = OPERATOR_PLAY;
};

// Both are made once in LLVMFuzzerInitialize and shared by all inputs, so their state carries over
// from one run to the next.
CGameApp* s_pApp = nullptr;
FuzzWeatherHost* s_pWeatherHost = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Throws away what is printed to standard output; the fuzzer's own reports go to standard
    // error.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    // The application's own file system over a local folder of its own.
    static std::string s_strLine =
        "-local_dir " + (std::filesystem::temp_directory_path() / "quandor_fuzz_console_commands").string() + "/";
    // The line is static, so the pointer passed here stays valid as long as the process runs.
    s_pApp = new CGameApp(s_strLine.c_str());
    s_pApp->SetCameraController(new FuzzCamera);
    // Comes before the weather host, whose constructor already creates engine objects.
    NiMainStartup();
    s_pWeatherHost = new FuzzWeatherHost;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0)
        return 0;
    const uint8_t ucPick = pData[0];
    // Stops at the first zero or at the end, so an input of one byte gives empty arguments and a
    // line that ends in a blank.
    size_t uText = 1;
    while (uText < uSize && pData[uText])
        ++uText;
    const std::string args(reinterpret_cast<const char*>(pData + 1), uText - 1);
    // One byte serves three choices. 0xC5 is 197, which leaves 13 when divided by the 46 names and
    // so picks "rinfo"; its two top bits are both set, so the map is there and starts with rain.
    const std::string line = std::string(s_apszCommands[ucPick % COMMAND_COUNT]) + " " + args;

    // Built even when the application isn't given it, because the queue is read and the weather
    // updated below in both cases.
    FuzzMap map(*s_pWeatherHost, (ucPick & 0x40) != 0);
    const bool bMap = (ucPick & 0x80) != 0;
    s_pApp->SetMap(bMap ? &map : nullptr);
    CGameConsole console;
    console.Execute(line.c_str(), nullptr);
    // What the commands queued, and the line itself, as console events.
    std::vector<std::string> events = map.m_Queue.m_Lines;
    // Comes last, after the queued lines. The list is a copy, so lines that the events post in
    // turn don't grow it and aren't run.
    events.push_back(line);
    for (const std::string& event : events) {
        // Entered and left around each event, so the typed command before and the weather frame
        // after run outside the deterministic part.
        s_pApp->EnterDeterministic();
        RunConsoleEvent(CGameConsole::CEvent(CQString(event.c_str())), console);
        s_pApp->LeaveDeterministic();
        // A frame of weather after each event, the clock a little later.
        s_pWeatherHost->m_fTime += 0.37f;
        // The clock has already moved by 0.37, so each frame gets a later time than the one
        // before.
        map.m_Weather.Update(s_pWeatherHost->m_fTime);
    }
    // The map is a local of this call, so the application must let go of it before it is
    // destroyed.
    s_pApp->SetMap(nullptr);
    return 0;
}
