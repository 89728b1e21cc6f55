/*
 * Drives the script state through real Lua chunks and looks at what they leave behind: globals,
 * printed lines, message boxes and return statuses. Static registrars at the top add test classes
 * and functions to the process-wide registration table, from which a module is later built. The
 * middle tests cover error reporting, stack discipline of the table helpers, coroutines and the
 * logic environments. The last group writes script files to a test disk and runs them singly or by
 * folder.
 */
#include "library/script/TScriptState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/foundation/CQObject.h"
#include "platform/os/OSDebug.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/script/TestScriptFixture.h"

namespace
{
class TestScriptBase : public CQObject
{
    QCLASS_DECLARE(TestScriptBase)
};
class TestScriptDerived : public TestScriptBase
{
    QCLASS_DECLARE(TestScriptDerived)
};
// Has no registrar below, unlike its base and its leaf, which leaves a gap in the chain of script
// classes.
class TestScriptMiddle : public TestScriptBase
{
    QCLASS_DECLARE(TestScriptMiddle)
};
class TestScriptLeaf : public TestScriptMiddle
{
    QCLASS_DECLARE(TestScriptLeaf)
};

// The fixed 42 lets a test tell that this constructor ran, even when the call was made on a
// derived class.
int TestScriptConstruct(lua_State* pState)
{
    lua_pushnumber(pState, 42);
    return 1;
}
int TestScriptHello(lua_State* pState)
{
    lua_pushstring(pState, "hello");
    return 1;
}

// Counts lines, not occurrences: a line holding the part twice adds one.
int CountPrinted(const std::vector<std::string>& lines, const std::string& part)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// The script error hook is a plain function pointer and can't carry state, so its texts go to this
// shared list. It outlives a test, so a user has to clear it first.
std::vector<std::string>& HookTexts()
{
    static std::vector<std::string> s_Texts;
    return s_Texts;
}
void RecordHook(const char* pszText)
{
    HookTexts().push_back(pszText);
}
}

QCLASS_REGISTER(TestScriptBase, CQObject)
QCLASS_REGISTER(TestScriptDerived, TestScriptBase)
QCLASS_REGISTER(TestScriptMiddle, TestScriptBase)
QCLASS_REGISTER(TestScriptLeaf, TestScriptMiddle)

static const TScriptRegistrar s_BaseRecord({"tmoda", nullptr, "TestScriptBase", nullptr, &TestScriptConstruct});
// The module name differs in case from the tmodb of the next records, yet the class lands in the
// same module.
static const TScriptRegistrar s_DerivedRecord({"TMODB", nullptr, "TestScriptDerived", nullptr, nullptr});
static const TScriptRegistrar s_LeafRecord({"tmodb", nullptr, "TestScriptLeaf", nullptr, nullptr});
static const TScriptRegistrar s_HelloRecord({"tmodb", "Hello", nullptr, &TestScriptHello, nullptr});
// The third field names a sub-table, so scripts reach this as tmodb.game.Sub.
static const TScriptRegistrar s_SubRecord({"tmodb", "Sub", "game", &TestScriptHello, nullptr});
// With no module name the function is offered to a module whatever that is called; tmodb gets it
// as tmodb.Everywhere.
static const TScriptRegistrar s_EveryRecord({nullptr, "Everywhere", nullptr, &TestScriptHello, nullptr});

TEST_F(ScriptStateTest, MainStateHasItsGlobalsAndNoIoOrOs)
{
    ASSERT_EQ(Run("t_cql = type(cql); t_state = type(_STATE); t_io = type(io); t_os = type(os); "
                  "t_co = type(coroutine); t_dbg = type(debug); t_loadlib = type(package.loadlib); "
                  "t_loaders = #package.loaders; t_cpath = package.cpath"),
              0);
    EXPECT_EQ(Global("t_cql"), "table");
    EXPECT_EQ(Global("_STATENAME"), "extlua");
    EXPECT_EQ(Global("t_state"), "thread");
    EXPECT_EQ(Global("t_io"), "nil");
    EXPECT_EQ(Global("t_os"), "nil");
    EXPECT_EQ(Global("t_co"), "table");
    EXPECT_EQ(Global("t_dbg"), "table");
    EXPECT_EQ(Global("t_loadlib"), "nil");
    // Stock Lua has four entries in package.loaders. With two left, no loadlib and an empty cpath,
    // the usual ways to load a C library from a script are gone.
    EXPECT_EQ(Global("t_loaders"), "2");
    EXPECT_EQ(Global("t_cpath"), "");
    EXPECT_STREQ(m_pEnvironment->GetScriptState().m_strName.GetText(), "extlua");
}

TEST_F(ScriptStateTest, PrintShowsOnlyItsLastArgument)
{
    ASSERT_EQ(Run("print('a', 'b'); print(); print(1.5)"), 0);
    // Three calls give two lines: 'a' is dropped, and print() without arguments shows nothing.
    EXPECT_EQ(Printed(), (std::vector<std::string>{": b", ": 1.5"}));
}

TEST_F(ScriptStateTest, PrintOfATableUsesTostringAndAnEmptyTextDumpsTheStack)
{
    ASSERT_EQ(Run("print({})"), 0);
    ASSERT_EQ(Printed().size(), 1u);
    // Only the beginning is compared, since the address after it changes from run to run.
    EXPECT_EQ(Printed()[0].rfind(": table: ", 0), 0u) << Printed()[0];
    Printed().clear();
    // The text is what __tostring returns, so an empty one reaches print although the argument is
    // a table. The dump then lists the call stack and the values, with that table in slot 1.
    ASSERT_EQ(Run("print(setmetatable({}, {__tostring = function() return '' end}))"), 0);
    ASSERT_FALSE(Printed().empty());
    EXPECT_EQ(Printed()[0], ": ====== Lua dump ======");
    EXPECT_EQ(CountPrinted(Printed(), "----------------------"), 2);
    EXPECT_EQ(CountPrinted(Printed(), "print (global, C)"), 1);
    EXPECT_EQ(CountPrinted(Printed(), "=test(1)"), 1);
    EXPECT_EQ(CountPrinted(Printed(), ": 1.  (table)"), 1);
}

TEST_F(ScriptStateTest, ErrorWithInterfaceHandlerShowsNoBoxAndPrintsAfterwards)
{
    g_pfnScriptErrorHook = &RecordHook;
    // The list is static and may still hold texts from an earlier test.
    HookTexts().clear();
    // A global ui._ERROR takes the place of the message box and receives the message and a
    // caption.
    ASSERT_EQ(Run("ui = {_ERROR = function(m, c) got_m = m; got_c = c end}"), 0);
    EXPECT_NE(Run("error('boom')"), 0);
    EXPECT_TRUE(m_ScriptHost.m_Boxes.empty());
    EXPECT_EQ(Global("got_c"), "LUA ERROR");
    EXPECT_NE(Global("got_m").find("boom"), std::string::npos);
    ASSERT_EQ(HookTexts().size(), 1u);
    EXPECT_NE(HookTexts()[0].find("boom"), std::string::npos);
    ASSERT_FALSE(Printed().empty());
    // The message is the last line, so it is printed after the stack dump.
    EXPECT_NE(Printed().back().find("boom"), std::string::npos);
    EXPECT_EQ(CountPrinted(Printed(), "Lua dump"), 1);
}

TEST_F(ScriptStateTest, AnErrorWhileReportingIsNeitherShownNorPrinted)
{
    ASSERT_EQ(Run("ui = {_ERROR = function(m, c) error('nested') end}"), 0);
    EXPECT_NE(Run("error('first')"), 0);
    // The failure inside the handler is swallowed, while the first error is still printed once
    // with its chunk name and line.
    EXPECT_EQ(CountPrinted(Printed(), ": test:1: first"), 1);
    EXPECT_EQ(CountPrinted(Printed(), "nested"), 0);
    EXPECT_TRUE(m_ScriptHost.m_Boxes.empty());
}

TEST_F(ScriptStateTest, ErrorBoxCancelStopsFurtherBoxesAndTheProcessGoesOn)
{
    m_ScriptHost.m_iAnswer = IDCANCEL;
    EXPECT_NE(Run("error('one')"), 0);
    ASSERT_EQ(m_ScriptHost.m_Boxes.size(), 1u);
    EXPECT_EQ(m_ScriptHost.m_Boxes[0].m_strCaption, "Lua Error");
    EXPECT_NE(m_ScriptHost.m_Boxes[0].m_strText.find("one"), std::string::npos);
    EXPECT_EQ(m_ScriptHost.m_Boxes[0].m_uStyle, static_cast<uint32_t>(MB_OKCANCEL | MB_ICONERROR));
    // After Cancel an error still fails the call and is still printed; just the box is left out.
    EXPECT_NE(Run("error('two')"), 0);
    EXPECT_EQ(m_ScriptHost.m_Boxes.size(), 1u);
    EXPECT_EQ(CountPrinted(Printed(), "two"), 1);
    // cbreak() returns to the script even after Cancel, so the assignment behind it runs.
    EXPECT_EQ(Run("cbreak(); after = 'yes'"), 0);
    EXPECT_EQ(Global("after"), "yes");
}

TEST_F(ScriptStateTest, AssertFalsePassesAndGetglobalReadsByName)
{
    // Unlike the standard assert, this one does not raise on false. getglobal takes the name from
    // its second argument.
    EXPECT_EQ(Run("assert(false); x_name = 'v'; got = getglobal('ignored', 'x_name')"), 0);
    EXPECT_EQ(Global("got"), "v");
    EXPECT_TRUE(m_ScriptHost.m_Boxes.empty());
}

TEST_F(ScriptStateTest, GlobalTableFieldsPushExactlyOneValue)
{
    const int iTop = lua_gettop(L);
    // A nil is pushed even when the table is missing, so a caller can pop one value whatever the
    // result.
    EXPECT_FALSE(GetGlobalTableField(L, "no_such_table", "f"));
    EXPECT_EQ(lua_gettop(L), iTop + 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    ASSERT_EQ(Run("tab = {f = 7}"), 0);
    EXPECT_TRUE(GetGlobalTableField(L, "tab", "f"));
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    lua_pop(L, 1);
    lua_pushstring(L, "stored");
    EXPECT_TRUE(SetGlobalTableField(L, "tab", "g"));
    lua_pushstring(L, "dropped");
    // The value is popped on failure too. Both stores therefore leave the stack at iTop, as the
    // next line checks.
    EXPECT_FALSE(SetGlobalTableField(L, "no_such_table", "g"));
    EXPECT_EQ(lua_gettop(L), iTop);
    lua_getglobal(L, "tab");
    // Takes means read and remove: the field is there for the first call and gone for the second.
    EXPECT_TRUE(TakeTableField(L, "g"));
    EXPECT_STREQ(lua_tostring(L, -1), "stored");
    lua_pop(L, 1);
    EXPECT_FALSE(TakeTableField(L, "g"));
    lua_settop(L, iTop);
}

TEST_F(ScriptStateTest, ModulesTakeTheirFunctionsSubTablesAndClassesWithBasesAcrossModules)
{
    // Builds the tmodb table from the registrations. The base class is registered under tmoda but
    // still appears here, because the derived class needs it. TestScriptDerived has no constructor
    // of its own, so calling it runs the base's and gives 42.
    CreateScriptEnvironment(L, "tmodb");
    ASSERT_EQ(Run("r_hello = tmodb.Hello(); r_sub = tmodb.game.Sub(); r_every = tmodb.Everywhere(); "
                  "r_name = tmodb._NAME; r_self = tostring(tmodb._M == tmodb); "
                  "r_base = type(tmodb.TestScriptBase); r_call = tmodb.TestScriptDerived(); "
                  "r_meta = getmetatable(tmodb.TestScriptDerived); r_leafmeta = type(getmetatable(tmodb.TestScriptLeaf))"),
              0);
    EXPECT_EQ(Global("r_hello"), "hello");
    EXPECT_EQ(Global("r_sub"), "hello");
    EXPECT_EQ(Global("r_every"), "hello");
    EXPECT_EQ(Global("r_name"), "tmodb");
    EXPECT_EQ(Global("r_self"), "true");
    EXPECT_EQ(Global("r_base"), "table");
    EXPECT_EQ(Global("r_call"), "42");
    EXPECT_EQ(Global("r_meta"), "TestScriptBase");
    // The leaf's direct base has no record: it is a root without constructor.
    EXPECT_EQ(Global("r_leafmeta"), "nil");

    lua_getglobal(L, "tmodb");
    lua_getfield(L, -1, "TestScriptDerived");
    // The C call returns the real metatable, whereas getmetatable in the script above got the
    // base's name, as Lua does when a __metatable field is set.
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__index");
    // The stack now holds tmodb, the class, its metatable and __index, so -4 is the module.
    lua_getfield(L, -4, "TestScriptBase");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // With the base pushed on top, -3 is the metatable, which also carries the class name.
    lua_getfield(L, -3, "__class");
    EXPECT_STREQ(lua_tostring(L, -1), "TestScriptDerived");
    lua_settop(L, 0);
}

TEST_F(ScriptStateTest, RegistrationTableRefusesThe1025thAndTheStartUpCheckSaysSo)
{
    // A table of its own, so filling it leaves the process-wide one untouched; the check without
    // arguments further down still passes.
    auto pTable = std::make_unique<CQScriptRegTable>();
    const TScriptReg record = {"tfill", "f", nullptr, &TestScriptHello, nullptr};
    // The same record goes in 1024 times: duplicates are not refused, and each takes a slot.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(pTable->Register(record));
    EXPECT_TRUE(CheckScriptRegistrations(*pTable));
    EXPECT_FALSE(pTable->Register(record));
    // The refused record is counted apart and does not change the count. That one refusal is
    // enough to make the check fail.
    EXPECT_EQ(pTable->GetCount(), 1024);
    EXPECT_EQ(pTable->GetRefusedCount(), 1);
    EXPECT_FALSE(CheckScriptRegistrations(*pTable));
    EXPECT_TRUE(CheckScriptRegistrations());
    EXPECT_TRUE(m_pEnvironment->AreRegistrationsComplete());
}

TEST_F(ScriptStateTest, CopiedNamesAndEnvironmentsOfCalls)
{
    ASSERT_EQ(Run("src = {a = 1, b = 2}; dst = {}; top_a = 'top'"), 0);
    CopyGlobalFields("a,b", L, "src", "dst");
    // A null source means the globals themselves.
    CopyGlobalFields("top_a", L, nullptr, "dst");
    // A missing target or source table is passed over without an error.
    CopyGlobalFields("a", L, "src", "no_such_target");
    CopyGlobalFields("a", L, "no_such_source", "dst2");
    ASSERT_EQ(Run("r = dst.a + dst.b; r_top = dst.top_a"), 0);
    EXPECT_EQ(Global("r"), "3");
    EXPECT_EQ(Global("r_top"), "top");
    // The chunk runs with dst as its environment, so the assignment creates dst.inside and no
    // global.
    EXPECT_EQ(Run("inside = 5", "dst"), 0);
    EXPECT_EQ(Global("inside"), "");
    ASSERT_EQ(Run("r_in = dst.inside"), 0);
    EXPECT_EQ(Global("r_in"), "5");
}

TEST_F(ScriptStateTest, CoroutinesYieldAndTheirErrorsAreReported)
{
    ASSERT_EQ(Run("co = coroutine.create(function(a) local b = coroutine.yield(a + 1); error('in co ' .. b) end)"), 0);
    lua_getglobal(L, "co");
    lua_State* pThread = lua_tothread(L, -1);
    // The global co still refers to the thread, which keeps it from being collected after the pop.
    lua_pop(L, 1);
    lua_pushnumber(pThread, 1);
    // The first resume passes 1 as the function's argument a, and the yield hands back a + 1 = 2.
    EXPECT_EQ(ResumeScript(pThread, 1), LUA_YIELD);
    EXPECT_EQ(lua_tonumber(pThread, -1), 2);
    // Clears the yielded value so that "x" alone is passed to the second resume, where it becomes
    // b and ends up in the error text.
    lua_settop(pThread, 0);
    lua_pushstring(pThread, "x");
    EXPECT_EQ(ResumeScript(pThread, 1), LUA_ERRRUN);
    ASSERT_EQ(m_ScriptHost.m_Boxes.size(), 1u);
    EXPECT_NE(m_ScriptHost.m_Boxes[0].m_strText.find("in co x"), std::string::npos);
}

TEST_F(ScriptStateTest, LogicEnvironmentsHaveTheirListsAndStartWithoutScripts)
{
    ASSERT_TRUE(m_pEnvironment->InitGameLogicScripts());
    // Joining the type names checks several fields at once: sys has print, pairs and math but no
    // io, and actors has string but no math.
    ASSERT_EQ(Run("r_sys = type(sys.print) .. type(sys.pairs) .. type(sys.math) .. type(sys.io); "
                  "r_actors = type(actors.string) .. type(actors.math); r_cql = type(cql.GetDistance); "
                  "r_map = type(map.cbreak) .. type(map.coroutine)"),
              0);
    EXPECT_EQ(Global("r_sys"), "functionfunctiontablenil");
    EXPECT_EQ(Global("r_actors"), "tablenil");
    EXPECT_EQ(Global("r_cql"), "function");
    EXPECT_EQ(Global("r_map"), "functiontable");
    // Removes the map environment, so the global itself reads as nil afterwards.
    m_pEnvironment->ClearMap();
    EXPECT_EQ(Run("r_gone = type(map)"), 0);
    EXPECT_EQ(Global("r_gone"), "nil");
}

class ScriptFilesTest : public ScriptStateTest
{
protected:
    // Files are written by relative path and opened by scripts with the DISK/ prefix in front.
    TestDiskFiles m_Disk{"script", "DISK/"};
};

TEST_F(ScriptFilesTest, FoldersRunEveryMatchingFileAndCountTheGoodOnes)
{
    m_Disk.Write("s/a.lua", "good_a = 1\n");
    m_Disk.Write("s/b.lua", "good_b = 2\n");
    m_Disk.Write("s/c.lua", "error('bad file')\n");
    m_Disk.Write("s/x.txt", "x_ran = 'yes'\n");
    // A folder without a pattern runs its .lua files. Of the three, c.lua fails: it shows a box,
    // is not counted and does not stop the run, hence 2.
    EXPECT_EQ(RunScriptFolder("DISK/s/", L, nullptr), 2);
    EXPECT_EQ(Global("good_a"), "1");
    EXPECT_EQ(Global("good_b"), "2");
    EXPECT_EQ(Global("x_ran"), "");
    ASSERT_EQ(m_ScriptHost.m_Boxes.size(), 1u);
    EXPECT_NE(m_ScriptHost.m_Boxes[0].m_strText.find("bad file"), std::string::npos);
    // A pattern in the path replaces the default, so the .txt file now runs.
    EXPECT_EQ(RunScriptFolder("DISK/s/*.txt", L, nullptr), 1);
    EXPECT_EQ(Global("x_ran"), "yes");
    EXPECT_EQ(RunScriptFolder("", L, nullptr), 0);
    EXPECT_EQ(RunScriptFolder(nullptr, L, nullptr), 0);
}

TEST_F(ScriptFilesTest, AMissingFileGivesStatusSixAndPushesNothing)
{
    const int iTop = lua_gettop(L);
    EXPECT_EQ(RunScriptFile("DISK/none.lua", L, nullptr), SCRIPT_STATUS_NO_FILE);
    // No error message is left on the stack for the caller to pop.
    EXPECT_EQ(lua_gettop(L), iTop);
}

TEST_F(ScriptFilesTest, LfAndCrLfFilesGiveOneChecksum)
{
    const std::string crlf = "v = 'caf\xc3\xa9'\r\nw = 2\r\n";
    m_Disk.Write("lf.lua", "v = 'caf\xc3\xa9'\nw = 2\n");
    m_Disk.Write("crlf.lua", crlf);
    uint32_t uExpected = 0;
    // The sum adds each byte as a signed char, so the two bytes of the accented letter add -61 and
    // -87, wrapping in 32 bits. The expected value comes from the CR LF form: a bare line feed in
    // the other file must count as 13 + 10.
    for (char c : crlf)
        uExpected += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    // Running a file adds to this global, so it is reset before each run.
    g_uScriptChecksum = 0;
    ASSERT_EQ(RunScriptFile("DISK/lf.lua", L, nullptr), 0);
    EXPECT_EQ(g_uScriptChecksum, uExpected);
    g_uScriptChecksum = 0;
    ASSERT_EQ(RunScriptFile("DISK/crlf.lua", L, nullptr), 0);
    EXPECT_EQ(g_uScriptChecksum, uExpected);
    EXPECT_EQ(Global("w"), "2");
}

TEST_F(ScriptFilesTest, FilesRunInTheirEnvironmentWithALowerCasedChunkName)
{
    m_Disk.Write("Env.lua", "inner = 1; where = debug.getinfo(1, 'S').source\n");
    // The file sees nothing but this table, so debug has to be put in for its getinfo call to
    // work.
    ASSERT_EQ(Run("envt = {debug = debug}"), 0);
    ASSERT_EQ(RunScriptFile("DISK/Env.lua", L, "envt"), 0);
    EXPECT_EQ(Global("inner"), "");
    ASSERT_EQ(Run("r_inner = envt.inner; r_where = envt.where"), 0);
    EXPECT_EQ(Global("r_inner"), "1");
    // The chunk name is the path in lower case, although the file was opened as DISK/Env.lua.
    EXPECT_EQ(Global("r_where"), "disk/env.lua");
}
