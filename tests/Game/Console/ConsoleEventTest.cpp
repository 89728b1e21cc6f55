// Console lines as simulation events: weather commands queue themselves and
// act when their event runs, with the same arguments; a queued line is run
// only in the simulation forms, whoever sent it; the event keeps the objects
// selected when the line was entered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Console/CBindEvents.h"
#include "Src/Game/Console/CGameConsole.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/net/CQSPEventQueue.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Calls are kept as text such as "SetSystem(1)", so a whole sequence can be compared with one
// vector, and a failure prints readably.
std::string Call(const char* pszName, const std::string& args)
{
    return std::string(pszName) + "(" + args + ")";
}

// One formatter serves bool, int and float, since each converts to double. %g drops trailing
// zeros, giving "1" for true, "2.5" for 2.5f and "3000" for 3000.0f. It keeps six significant
// digits, so test values should need no more.
std::string Num(double d)
{
    char acText[32];
    snprintf(acText, sizeof(acText), "%g", d);
    return acText;
}

// Stands in for the map's weather and turns each call into a line of text, so the tests can tell
// which setter a console command reached, with which values and in which order.
class RecordingWeather : public IWeatherEffect
{
public:
    void SetActive(bool b) override { Add(Call("SetActive", Num(b))); }
    void SetSystem(int i) override { Add(Call("SetSystem", Num(i))); }
    void SetPaused(bool b) override { Add(Call("SetPaused", Num(b))); }
    void SetEmitterSize(int i) override { Add(Call("SetEmitterSize", Num(i))); }
    void SetParticleSize(float f) override { Add(Call("SetParticleSize", Num(f))); }
    void SetFallTime(float f) override { Add(Call("SetFallTime", Num(f))); }
    void SetGenerationRate(float f) override { Add(Call("SetGenerationRate", Num(f))); }
    void SetVariableParticleSize(bool b) override { Add(Call("SetVariableParticleSize", Num(b))); }
    void SetWindMode(int i) override { Add(Call("SetWindMode", Num(i))); }
    void ToggleTerrainSpecular() override { Add("ToggleTerrainSpecular()"); }
    void SetPreset(int i) override { Add(Call("SetPreset", Num(i))); }
    void StartLightning() override { Add("StartLightning()"); }
    void SetPolarScale(float f) override { Add(Call("SetPolarScale", Num(f))); }
    void SetPolarRotateSpeed(float f) override { Add(Call("SetPolarRotateSpeed", Num(f))); }
    void SetPolarColor(float r, float g, float b) override
    {
        Add(Call("SetPolarColor", Num(r) + "," + Num(g) + "," + Num(b)));
    }
    void SetPolarAlpha(float f) override { Add(Call("SetPolarAlpha", Num(f))); }
    void SetSnowScale(bool b, float f1, float f2) override
    {
        Add(Call("SetSnowScale", Num(b) + "," + Num(f1) + "," + Num(f2)));
    }

    void Add(const std::string& call)
    {
        m_Calls.push_back(call);
        // The selection is asked for at the moment of the call, because it can differ while an
        // event is being run. The global console therefore has to exist whenever a weather method
        // is called.
        m_Selected.push_back(g_pGameConsole->GetSelectedObject());
    }

    // Several tests clear this between cases but leave m_Selected alone, so the entries of the two
    // vectors correspond only in a test that does not clear.
    std::vector<std::string> m_Calls;
    // What the console's commands saw as the selected object at each call.
    std::vector<CWorldObject*> m_Selected;
};

// A null m_pWeather plays a map that has no weather effect, which is also the state before the
// fixture fills it in.
class WeatherMap : public FakeMap
{
public:
    IWeatherEffect* GetWeatherEffect() override { return m_pWeather; }
    IWeatherEffect* m_pWeather = nullptr;
};

// Ids are positions in m_All counted from 1, which leaves 0 free to mean no object. With m_All =
// {a, b, c}, b has id 2 and FindObject(2) gives b back.
class FakeSelection : public CGameConsoleBase::ISelection
{
public:
    void GetSelected(std::vector<CWorldObject*>& rObjects) override
    {
        // Appends to the caller's vector and does not clear it, in the order in which the objects
        // were selected.
        rObjects.insert(rObjects.end(), m_Selected.begin(), m_Selected.end());
    }
    uint32_t GetObjectId(CWorldObject* pObject) override
    {
        for (size_t i = 0; i < m_All.size(); ++i)
        {
            if (m_All[i] == pObject)
                return static_cast<uint32_t>(i + 1);
        }
        return 0;
    }
    CWorldObject* FindObject(uint32_t uId) override
    {
        // Both bounds are needed: for id 0 the subtraction would wrap to a huge index, and an id
        // past the end names no object.
        return uId >= 1 && uId <= m_All.size() ? m_All[uId - 1] : nullptr;
    }

    std::vector<CWorldObject*> m_All;
    std::vector<CWorldObject*> m_Selected;
};

class ConsoleEventTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        MakeApp();
        // The map is fully wired before the app receives it, and MakeApp comes earlier because
        // m_pApp is used here. Each test starts with an empty queue and weather record.
        m_Map.m_pQueue = &m_Queue;
        m_Map.m_pWeather = &m_Weather;
        m_pApp->SetMap(&m_Map);
    }
    void TearDown() override
    {
        // The selection sources are locals of the tests and are already destroyed at this point,
        // so the console must let go of its pointer before the base class tears down the rest. The
        // console may be absent, hence the check.
        if (g_pGameConsole)
            g_pGameConsole->SetSelectionSource(nullptr);
        GameAppFixture::TearDown();
    }

    // The queue's next line, run as its event inside the simulation step.
    bool RunEvent(const std::string& line)
    {
        // Constructing the event also captures the ids of the objects selected now. The player is
        // left as constructed; tests that care about the sender build their own event instead.
        const CGameConsole::CEvent event(CQString(line.c_str()));
        // The command looks at this state: outside it a weather command queues itself, inside it
        // acts. The two calls must stay paired, or lines typed afterwards would act at once.
        m_pApp->EnterDeterministic();
        const bool bRan = RunConsoleEvent(event, *g_pGameConsole);
        m_pApp->LeaveDeterministic();
        return bRan;
    }

    RecordingWeather m_Weather;
    FakeQueue m_Queue;
    // Declared after the queue and the weather because it holds pointers to both; members are
    // destroyed in reverse order, so the map goes first.
    WeatherMap m_Map;
};
}  // namespace

TEST_F(ConsoleEventTest, ATypedWeatherCommandActsOnlyWhenItsEventRunsWithTheSameArguments)
{
    struct TCase
    {
        const char* pszTyped;
        const char* pszQueued;
        std::vector<std::string> calls;
    };
    // The queued text is the command word, a blank and the trimmed arguments, so a command without
    // arguments is queued with a blank at its end. Values out of range, such as "w_wind 9", are
    // queued all the same and dropped by the command when the event runs. Wind modes 5 and 6
    // change places on the way to the weather: "w_wind 5" calls SetWindMode(6) and "w_wind 6"
    // calls SetWindMode(5).
    const TCase aCases[] = {
        {"w_wind 5", "w_wind 5", {"SetWindMode(6)"}},
        {"w_wind 6", "w_wind 6", {"SetWindMode(5)"}},
        {"w_wind   3  ", "w_wind 3", {"SetWindMode(3)"}},
        {"w_wind 9", "w_wind 9", {}},
        {"w_wind -1", "w_wind -1", {}},
        {"w_system 2", "w_system 2", {}},
        {"w_system 1", "w_system 1", {"SetSystem(1)"}},
        {"w_predef 5", "w_predef 5", {}},
        {"w_predef 4", "w_predef 4", {"SetPreset(4)"}},
        // No number is nothing for the command.
        {"w_activate", "w_activate ", {}},
        {"w_activate 0", "w_activate 0", {"SetActive(0)"}},
        {"w_polar_scale +2.5", "w_polar_scale +2.5", {"SetPolarScale(2.5)"}},
        {"w_pause 7", "w_pause 7", {"SetPaused(1)"}},
        {"w_emitter_size -3", "w_emitter_size -3", {"SetEmitterSize(-3)"}},
        {"w_var_psize 1", "w_var_psize 1", {"SetVariableParticleSize(1)"}},
        {"w_particle_size 2.5", "w_particle_size 2.5", {"SetParticleSize(2.5)"}},
        {"w_fall_time 1e1", "w_fall_time 1e1", {"SetFallTime(10)"}},
        {"w_gen_rate .25", "w_gen_rate .25", {"SetGenerationRate(0.25)"}},
        {"w_specular", "w_specular ", {"ToggleTerrainSpecular()"}},
        {"w_lightning", "w_lightning ", {"StartLightning()"}},
        {"w_polar_scale 3", "w_polar_scale 3", {"SetPolarScale(3)"}},
        {"w_polar_rotate -45", "w_polar_rotate -45", {"SetPolarRotateSpeed(-45)"}},
        {"w_polar_color 1, 0.5,0", "w_polar_color 1, 0.5,0", {"SetPolarColor(1,0.5,0)"}},
        {"w_polar_alpha 0.75", "w_polar_alpha 0.75", {"SetPolarAlpha(0.75)"}},
        {"w_scale 1,0.5,3000", "w_scale 1,0.5,3000", {"SetSnowScale(1,0.5,3000)"}},
    };
    for (const TCase& c : aCases)
    {
        m_Queue.m_Lines.clear();
        m_Weather.m_Calls.clear();
        g_pGameConsole->ExecuteAndReport(c.pszTyped);
        // Checked between typing and running: the typed command must not touch the weather, or it
        // would act on the typing machine before the others.
        EXPECT_TRUE(m_Weather.m_Calls.empty()) << c.pszTyped;
        // An ASSERT, because the next line reads the first entry.
        ASSERT_EQ(m_Queue.m_Lines, (std::vector<std::string>{c.pszQueued})) << c.pszTyped;
        // The result tells that the line was accepted and its command called, not that the weather
        // changed: it is also true for the cases whose list of calls is empty.
        EXPECT_TRUE(RunEvent(m_Queue.m_Lines[0])) << c.pszTyped;
        EXPECT_EQ(m_Weather.m_Calls, c.calls) << c.pszTyped;
        // Running the event queues nothing more.
        EXPECT_EQ(m_Queue.m_Lines.size(), 1u) << c.pszTyped;
    }
}

TEST_F(ConsoleEventTest, AWeatherArgumentThatIsNotANumberDoesNothing)
{
    for (const char* pszLine : {"w_activate off", "w_fall_time fast", "w_wind x5", "w_scale on,1,2", "w_predef ?"})
    {
        m_Queue.m_Lines.clear();
        m_Weather.m_Calls.clear();
        g_pGameConsole->ExecuteAndReport(pszLine);
        // The test does not say whether such a line is refused on typing or on running; it runs
        // whatever was queued and demands only that the weather stays untouched. Running an event
        // must not add to m_Lines, since growing the vector would invalidate this loop.
        for (const std::string& strLine : m_Queue.m_Lines)
            RunEvent(strLine);
        EXPECT_TRUE(m_Weather.m_Calls.empty()) << pszLine;
    }
}

TEST_F(ConsoleEventTest, WithoutAMapOrItsWeatherNothingIsQueued)
{
    m_Map.m_pWeather = nullptr;
    g_pGameConsole->ExecuteAndReport("w_lightning");
    EXPECT_TRUE(m_Queue.m_Lines.empty());
    // The snow scale is queued anyway and does nothing when it runs.
    g_pGameConsole->ExecuteAndReport("w_scale 1,2,3");
    // The command does not look for the weather when it is typed. The event then runs successfully
    // and simply finds no effect to call.
    ASSERT_EQ(m_Queue.m_Lines, (std::vector<std::string>{"w_scale 1,2,3"}));
    EXPECT_TRUE(RunEvent(m_Queue.m_Lines[0]));

    // Now there is no map at all, so there is no queue to post to either and the command has to
    // cope with both missing.
    m_pApp->SetMap(nullptr);
    m_Queue.m_Lines.clear();
    g_pGameConsole->ExecuteAndReport("w_wind 1");
    EXPECT_TRUE(m_Queue.m_Lines.empty());
    EXPECT_TRUE(m_Weather.m_Calls.empty());
}

TEST_F(ConsoleEventTest, AQueuedLineRunsOnlyInTheSimulationFormsWithWellFormedArguments)
{
    // The refused lines fall into groups: commands that act only on the local machine, a wrong
    // case, brackets, separators or control characters, and arguments of the wrong form or number.
    // Numbers are stricter than in the C library, whose strtod would accept "0x10" and "inf".
    // "w_wind 12345678901" has only digits but exceeds a 32-bit int, whose largest value is
    // 2147483647.
    const char* const apszDropped[] = {
        "bind F8 w_lightning",
        "alias ct_evil w_lightning",
        "reload_shaders",
        "quit",
        "hi",
        "mark ping",
        "W_LIGHTNING",
        "(w_lightning)",
        "w_wind 5; bind F8 w_lightning",
        "w_wind 5\nw_lightning",
        "w_wind\t5",
        "w_wind five",
        "w_wind 5 6",
        "w_wind 12345678901",
        "w_gen_rate 0x10",
        "w_gen_rate inf",
        "w_polar_color 1,2",
        "w_polar_color",
        "mark #h12 ping",
        "mark #1,2 ping 2",
        "mark @",
        "mmping #12,2",
        "mmping 1,2,ping",
        "w_wind \x80",
        "",
    };
    for (const char* pszLine : apszDropped)
    {
        EXPECT_FALSE(RunEvent(pszLine)) << pszLine;
        EXPECT_TRUE(m_Weather.m_Calls.empty()) << pszLine;
    }
    // A line of 312 characters, 12 for the word with its blank and 300 digits, is refused as well.
    EXPECT_FALSE(RunEvent("w_lightning " + std::string(300, '1')));
    // The lines above tried to bind F8, alone and behind a valid weather command, and to define
    // ct_evil. Neither may exist now, which shows that a refused line is dropped whole and not run
    // up to its first bad part.
    EXPECT_TRUE(GetKeyBinding(CQSIDLookup("F8")).IsEmpty());
    EXPECT_TRUE(CQConsole::GetAlias(CQSIDLookup("ct_evil")).IsEmpty());
    EXPECT_TRUE(m_Queue.m_Lines.empty());

    // These are the accepted counterparts. Coordinates may be separated by commas or blanks and
    // may carry a sign, a fraction or an exponent, and blanks around a line are ignored. Compare
    // "mark #h12 ping 2" here with "mark #h12 ping" above, which lacks the final number.
    const char* const apszRun[] = {
        "mark #h12 ping 2", "mark #1.5,2,-3e2 ping -1", "mark #1 2 3 ping 2", "mark @ping",
        "mmping #12,2,ping", "mmping 1.000000,2.500000,2,ping", "  w_lightning  ",
    };
    for (const char* pszLine : apszRun)
        EXPECT_TRUE(RunEvent(pszLine)) << pszLine;
    // The record was not cleared since the test began, so the single entry covers the refused
    // lines too: only "  w_lightning  " reached the weather.
    EXPECT_EQ(m_Weather.m_Calls, (std::vector<std::string>{"StartLightning()"}));
}

TEST_F(ConsoleEventTest, AQueuedLineIgnoresTheLocalAliases)
{
    // The alias gives the word w_wind the text "w_lightning". If the event went through the alias
    // table, StartLightning() would be recorded in place of SetWindMode(2), and machines with
    // different aliases would diverge.
    CQConsole::SetAlias("w_lightning", CQSID("w_wind"));
    EXPECT_TRUE(RunEvent("w_wind 2"));
    CQConsole::SetAlias(nullptr, CQSID("w_wind"));
    EXPECT_EQ(m_Weather.m_Calls, (std::vector<std::string>{"SetWindMode(2)"}));
}

TEST_F(ConsoleEventTest, TheEventActsOnTheObjectsSelectedWhenTheLineWasEntered)
{
    CWorldObject a, b, c;
    FakeSelection selection;
    selection.m_All = {&a, &b, &c};
    // b comes before a on purpose: the ids must come out as 2, 1, in the order of selection and
    // not in the order of m_All.
    selection.m_Selected = {&b, &a};
    g_pGameConsole->SetSelectionSource(&selection);

    CGameConsole::CEvent event(CQString("w_lightning"));
    EXPECT_EQ(event.GetObjectIds(), (std::vector<uint32_t>{2, 1}));
    CQVarList saved;
    ASSERT_TRUE(event.Save(saved));
    CGameConsole::CEvent loaded;
    // The ids and the command go through the keyed form before the event runs, so the check below
    // covers a saved and reloaded event and not just the one built here.
    ASSERT_TRUE(loaded.Load(saved));
    EXPECT_STREQ(loaded.GetCommand().GetText(), "w_lightning");
    EXPECT_EQ(loaded.GetObjectIds(), event.GetObjectIds());

    // Typed outside the simulation, a command sees the live selection.
    EXPECT_EQ(g_pGameConsole->GetSelectedObject(), &b);
    // The selection changes between entering the line and running it. The event must still show b,
    // the first of its own ids, to the command and not the newly selected c.
    selection.m_Selected = {&c};
    m_pApp->EnterDeterministic();
    EXPECT_TRUE(RunConsoleEvent(loaded, *g_pGameConsole));
    m_pApp->LeaveDeterministic();
    EXPECT_EQ(m_Weather.m_Selected, (std::vector<CWorldObject*>{&b}));
    // The captured objects last only for the run. Were they left behind, the next typed command
    // would see them instead of the live selection.
    EXPECT_TRUE(g_pGameConsole->GetCapturedObjects().empty());
}

// The stream form the queues send and copy through: time, player, the line
// with its terminator, the count and the ids, little-endian.
TEST_F(ConsoleEventTest, TheEventTravelsAsItsStreamBytesWithTheLineAndTheIds)
{
    CWorldObject a, b;
    FakeSelection selection;
    selection.m_All = {&a, &b};
    selection.m_Selected = {&b, &a};
    g_pGameConsole->SetSelectionSource(&selection);
    CGameConsole::CEvent event(CQString("w_pause 1"));
    // The bit pattern is chosen so that byte order shows: 0x40400000 written low byte first gives
    // 00 00 40 40.
    event.m_fTime = FixpFromBits(0x40400000u);
    event.m_ucPlayer = 4;

    // The layout adds up to 27 bytes: 4 for the time, 1 for the player, 10 for the nine characters
    // and their terminator, 4 for the count and 4 for each of the two ids, 2 and then 1.
    const uint8_t aucExpected[] = {0x00, 0x00, 0x40, 0x40, 4,   'w', '_', 'p', 'a', 'u', 's', 'e', ' ', '1', 0,
                                   2,    0,    0,    0,    2,   0,   0,   0,   1,   0,   0,   0};
    // The announced size is only required to be large enough; the position after saving is what
    // fixes the exact length.
    ASSERT_GE(event.GetDataSize(), static_cast<int>(sizeof(aucExpected)));
    // Filled with a value that does not occur in the expected bytes, so a byte that Save skips
    // cannot pass for a written zero.
    std::vector<uint8_t> vecBytes(static_cast<size_t>(event.GetDataSize()), 0xEE);
    CQMemoryStream kOut(vecBytes.data(), static_cast<uint32_t>(vecBytes.size()));
    ASSERT_TRUE(event.Save(kOut));
    ASSERT_EQ(kOut.GetPosition(), sizeof(aucExpected));
    EXPECT_TRUE(std::equal(aucExpected, aucExpected + sizeof(aucExpected), vecBytes.begin()));
    // One byte short of the ids refuses the load.
    CGameConsole::CEvent cut;
    CQMemoryStream kShort(vecBytes.data(), static_cast<uint32_t>(sizeof(aucExpected) - 1));
    EXPECT_FALSE(cut.Load(kShort));
    // The first id was complete in the shortened stream, but a refused load must not keep part of
    // the list.
    EXPECT_TRUE(cut.GetObjectIds().empty());

    // The single-player queue hands out a copy made from these bytes.
    CQSPEventQueue queue;
    // The event passed in stays with the caller: it is a local object and is read again below,
    // while the queue hands out a different one.
    ASSERT_TRUE(queue.AddEvent(&event));
    CQEventQueue::CEvent* pTaken = nullptr;
    ASSERT_TRUE(queue.GetEvent(pTaken));
    CGameConsole::CEvent* pCopy = CGameConsole::CEvent::DynamicCast(pTaken);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, &event);
    EXPECT_STREQ(pCopy->GetCommand().GetText(), "w_pause 1");
    EXPECT_EQ(pCopy->GetObjectIds(), (std::vector<uint32_t>{2, 1}));
    // The copy carries player 1 although the event was saved with 4, so the single-player queue
    // sets the sender itself. The original keeps its value.
    EXPECT_EQ(pCopy->m_ucPlayer, 1);
    EXPECT_EQ(event.m_ucPlayer, 4);
    // A taken event goes back to the queue to be deleted, and pCopy points at the same object, so
    // neither pointer may be used after this.
    queue.DeleteEvent(pTaken);
}

TEST_F(ConsoleEventTest, ALoadRefusesAMissingOrOutOfRangeVariable)
{
    // Each case spoils one part of an otherwise complete set of variables, so a failed load can be
    // traced to that part.
    struct TCase
    {
        const char* pszName;
        bool bBase;
        bool bCommand;
        int iCount;
        int iIds;
    };
    const TCase aCases[] = {
        {"no time or player", false, true, 0, 0},
        {"no command", true, false, 0, 0},
        {"negative count", true, true, -1, 0},
    };
    for (const TCase& c : aCases)
    {
        CQVarList saved;
        if (c.bBase)
        {
            saved.SetFixp(CQSID("time", true), FixpFromInt(3));
            saved.SetVar(CQSID("player", true), char_(int8_t(1)));
        }
        if (c.bCommand)
            saved.SetVar(CQSID("command"), str(CQString("w_lightning")));
        saved.SetVar(CQSID("object_count"), int_(c.iCount));
        for (int i = 0; i < c.iIds; ++i)
            saved.SetVar(CQSID(("object_" + std::to_string(i)).c_str()), int_(i + 1));
        CGameConsole::CEvent event;
        EXPECT_FALSE(event.Load(saved)) << c.pszName;
        // In the first and last case the command itself was present and readable. It must still be
        // empty after the failed load, so a refusal leaves no half-filled event.
        EXPECT_TRUE(event.GetCommand().IsEmpty()) << c.pszName;
        EXPECT_TRUE(event.GetObjectIds().empty()) << c.pszName;
    }
}

TEST_F(ConsoleEventTest, PauseTogglesWhateverItsArgumentSays)
{
    // The queue begins paused, so the first request must be to resume, although the argument 1
    // reads like a request to pause. The second asks to pause although its argument is 0; the
    // result follows the state and not the number.
    m_Queue.m_bPaused = true;
    g_pGameConsole->ExecuteAndReport("pause 1");
    ASSERT_EQ(m_Queue.m_Pauses.size(), 1u);
    EXPECT_FALSE(m_Queue.m_Pauses[0].bPause);
    EXPECT_TRUE(m_Queue.m_Pauses[0].bPlayerRequest);
    g_pGameConsole->ExecuteAndReport("pause 0");
    ASSERT_EQ(m_Queue.m_Pauses.size(), 2u);
    EXPECT_TRUE(m_Queue.m_Pauses[1].bPause);
}

namespace
{
// One lockstep queue between machines: a line posted during step t runs in
// step t + 2 on every machine.
class LockstepQueue : public FakeQueue
{
public:
    // The line is stored with the step in which it is due and not run: one posted in step 1 is due
    // in step 3.
    void PostConsoleLine(const CQString& text) override { m_Scheduled.push_back({m_iStep + 2, text.GetText()}); }

    int m_iStep = 0;
    std::vector<std::pair<int, std::string>> m_Scheduled;
};
}  // namespace

TEST_F(ConsoleEventTest, ATypedLightningStartsAtTheEventsStepOnBothMachines)
{
    // One queue is shared by both machines, which stands for the network delivering the same line
    // to each of them.
    LockstepQueue queue;
    struct TMachine
    {
        RecordingWeather weather;
        WeatherMap map;
        std::vector<int> steps;  // the step of each weather call
    };
    TMachine aMachines[2];
    for (TMachine& machine : aMachines) {
        machine.map.m_pQueue = &queue;
        machine.map.m_pWeather = &machine.weather;
    }
    // Six steps, 0 to 5, reach past step 3, so a line that ran a second time in a later step would
    // be noticed.
    for (int iStep = 0; iStep < 6; ++iStep) {
        queue.m_iStep = iStep;
        for (int i = 0; i < 2; ++i) {
            TMachine& machine = aMachines[i];
            // There is one app, so the two machines take turns in it by swapping the map, and with
            // it the weather that a command reaches.
            m_pApp->SetMap(&machine.map);
            // The first machine's player types the line in step 1.
            if (i == 0 && iStep == 1)
                g_pGameConsole->ExecuteAndReport("w_lightning");
            for (const auto& scheduled : queue.m_Scheduled) {
                // The line is typed just before this loop in step 1 but is due in step 3, so it
                // cannot run in the step in which it was typed, not even on the typing machine.
                if (scheduled.first == iStep) {
                    EXPECT_TRUE(RunEvent(scheduled.second));
                }
            }
            // resize fills only the new entries with the current step and leaves the earlier ones
            // alone, so each weather call keeps the step in which it first appeared. After step 3
            // both machines hold {3}.
            machine.steps.resize(machine.weather.m_Calls.size(), iStep);
        }
    }
    // The machines' maps are locals of this test, so the app gets the fixture's map back before
    // they are destroyed.
    m_pApp->SetMap(&m_Map);
    ASSERT_EQ(queue.m_Scheduled.size(), 1u);
    for (const TMachine& machine : aMachines) {
        EXPECT_EQ(machine.weather.m_Calls, (std::vector<std::string>{"StartLightning()"}));
        EXPECT_EQ(machine.steps, (std::vector<int>{3}));
    }
}

// The keyed form reads at most 255 ids and no more than the keys hold; the
// count written in it is not trusted.
TEST_F(ConsoleEventTest, AKeyedLoadReadsNoMoreIdsThanItsKeysOrTheLimit)
{
    struct TCase
    {
        int iCount;
        int iKeys;
        size_t uRead;
    };
    // The number read is the smallest of the count, the keys present and 255. A count of 1000 with
    // 2 keys reads 2, 256 with 256 keys reads 255, and 3 with 5 keys reads 3 and ignores the rest.
    const TCase aCases[] = {{1000, 2, 2}, {2, 1, 1}, {256, 256, 255}, {3, 5, 3}, {0, 4, 0}};
    for (const TCase& c : aCases)
    {
        CQVarList saved;
        saved.SetFixp(CQSID("time", true), FixpFromInt(3));
        saved.SetVar(CQSID("player", true), char_(int8_t(2)));
        saved.SetVar(CQSID("command"), str(CQString("w_lightning")));
        saved.SetVar(CQSID("object_count"), int_(c.iCount));
        for (int i = 0; i < c.iKeys; ++i)
            saved.SetVar(CQSID(("object_" + std::to_string(i)).c_str()), int_(100 + i));
        CGameConsole::CEvent event;
        // A count that is too large is cut down and the load succeeds, unlike a negative count,
        // which makes it fail.
        ASSERT_TRUE(event.Load(saved)) << c.iCount << " " << c.iKeys;
        ASSERT_EQ(event.GetObjectIds().size(), c.uRead) << c.iCount << " " << c.iKeys;
        // The stored values start at 100, so they cannot be confused with indexes, and the
        // comparison shows that the ids keep the order of their keys.
        for (size_t i = 0; i < c.uRead; ++i)
            EXPECT_EQ(event.GetObjectIds()[i], 100u + i);
        EXPECT_STREQ(event.GetCommand().GetText(), "w_lightning");
    }
}

namespace
{
std::vector<std::string> s_ConsoleNetLines;
// Null is turned into an empty entry because a std::string cannot be built from it; the number of
// entries then still equals the number of calls.
void CaptureConsoleNetLog(const char* pszLine)
{
    s_ConsoleNetLines.push_back(pszLine ? pszLine : "");
}
}  // namespace

// Another player's line runs only in the simulation forms; the local
// player's own line of a live map runs through the console, but a
// simulation form still calls its command directly as on the other machines.
TEST_F(ConsoleEventTest, AnotherPlayersLineRunsOnlyInTheSimulationFormsTheLocalPlayersAsTyped)
{
    struct TCase
    {
        uint8_t ucPlayer;
        IGameEventQueue::TKind eKind;
        const char* pszLine;
        bool bRan;
        bool bLogged;
        const char* pszOutput;  // the newest output line after the run
    };
    const uint8_t ucLocal = static_cast<uint8_t>(m_pApp->GetLocalPlayerSlot());
    // Any slot other than the local one would do; adding 2 makes it differ whatever the local slot
    // is.
    const uint8_t ucOther = static_cast<uint8_t>(ucLocal + 2);
    // "hi" is not a simulation form, so it runs only when the sender is the local player and the
    // queue is not a replay. The unset player counts as someone else. The last case fails for
    // another reason: the line was allowed to run but names no command, so nothing is logged.
    const TCase aCases[] = {
        {ucOther, IGameEventQueue::QUEUE_MULTIPLAYER, "quit", false, true, ""},
        {ucOther, IGameEventQueue::QUEUE_MULTIPLAYER, "hi", false, true, ""},
        {CQEventQueue::CEvent::PLAYER_UNSET, IGameEventQueue::QUEUE_MULTIPLAYER, "hi", false, true, ""},
        {ucLocal, IGameEventQueue::QUEUE_REPLAY, "hi", false, true, ""},
        {ucLocal, IGameEventQueue::QUEUE_MULTIPLAYER, "hi", true, false, "Hello :)"},
        {ucLocal, IGameEventQueue::QUEUE_SINGLE_PLAYER, "hi", true, false, "Hello :)"},
        {ucLocal, IGameEventQueue::QUEUE_MULTIPLAYER, "ct_no_such_command", false, false, ""},
    };
    for (const TCase& c : aCases)
    {
        m_Queue.m_eKind = c.eKind;
        // An empty line becomes the newest output, so a refused line is recognised by that line
        // still being in front, and a greeting left by an earlier case cannot be mistaken for a
        // new one.
        g_pGameConsole->Print("");
        s_ConsoleNetLines.clear();
        const TLogConsolePrint pfnOld = LogSetConsolePrint(&CaptureConsoleNetLog);
        TestLogChannel kLog("NET", "console_event_net.log", true);
        CGameConsole::CEvent event(CQString(c.pszLine));
        event.m_ucPlayer = c.ucPlayer;
        m_pApp->EnterDeterministic();
        const bool bRan = RunConsoleEvent(event, *g_pGameConsole);
        m_pApp->LeaveDeterministic();
        kLog.Close();
        // The print hook is global and is put back before the checks, because the ASSERT below can
        // leave the test.
        LogSetConsolePrint(pfnOld);
        EXPECT_EQ(bRan, c.bRan) << c.pszLine << " " << int(c.ucPlayer);
        // Exactly one log line for each refused line and none otherwise. It is an ASSERT because
        // the next check reads the first entry.
        ASSERT_EQ(s_ConsoleNetLines.size(), c.bLogged ? 1u : 0u) << c.pszLine << " " << int(c.ucPlayer);
        if (c.bLogged)
        {
            EXPECT_NE(s_ConsoleNetLines[0].find(std::string(": ") + c.pszLine), std::string::npos)
                << s_ConsoleNetLines[0];
        }
        EXPECT_STREQ(g_pGameConsole->GetOutputLines().front().GetText(), c.pszOutput) << c.pszLine;
    }
    EXPECT_TRUE(m_Weather.m_Calls.empty());

    // A remote rain system switch runs; the local player's aliases do not
    // change a simulation form on the sender's machine either.
    CQConsole::SetAlias("w_lightning", CQSID("w_system"));
    // With w_system aliased to w_lightning, both senders must still reach SetSystem(1). The local
    // player's line matters most here: it may normally use the console, aliases included, and
    // would then start lightning on one machine only.
    for (uint8_t ucPlayer : {ucOther, ucLocal})
    {
        CGameConsole::CEvent event(CQString("w_system 1"));
        event.m_ucPlayer = ucPlayer;
        m_pApp->EnterDeterministic();
        EXPECT_TRUE(RunConsoleEvent(event, *g_pGameConsole));
        m_pApp->LeaveDeterministic();
    }
    // Aliases are shared by the whole process, so this one is removed before later tests can meet
    // it.
    CQConsole::SetAlias(nullptr, CQSID("w_system"));
    EXPECT_EQ(m_Weather.m_Calls, (std::vector<std::string>{"SetSystem(1)", "SetSystem(1)"}));
}
