// The console's own commands and the registered command table: help with its
// patterns and ordering, aliases, bindings made by the bind command, the
// statement forms of a line and the report of lines naming no command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Src/Game/Console/CGameCommand.h"
#include "Src/Game/Console/CGameConsole.h"
#include "Src/Game/Console/ConsoleCommands.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQSIDBinding.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// The 253 command words as the console's reference lists them, family by
// family.
const char* const s_apszGameCommands[] = {
    "batch_render", "batch_render_stats", "changexptexture", "compscreenshot", "dof", "dump_scene", "dumpminimap",
    "evictmanagedres", "export_minimap", "export_offscreencopy", "export_ref", "export_shadow", "export_texcache",
    "export_vo", "export_zpass", "far_plane", "fog_dist", "near_plane", "or", "osr", "patch_grid", "persp_grid",
    "qtexlod", "save_fog_tex", "save_obj_env", "save_tex", "set_shader", "setfdf", "setndf", "shad_user_cull",
    "simpleref", "swap_ter_mat", "texinfo", "texlod", "toggle_render", "wr", "zaascreenshot", "zcompscreenshot",
    "zscreenshot", "anim", "attachment", "auto_clone", "blod", "boom", "bound", "build", "ca", "checkrefpt", "col",
    "cv", "del", "dist", "drag_bound", "face", "info", "laser_lights", "list_obj", "model", "model_info", "oi",
    "ra", "replace_obj", "rot", "rota", "scale_mul", "select", "select_nearest", "shield", "tp", "updf", "v", "vc",
    "vis", "vn", "dbgproj", "detail_objects", "effect", "enum", "expl_emit", "flock", "flocks", "ftext", "move",
    "play", "rw_build", "shoot", "smoke", "spawn", "stats", "tpl", "tracefx", "vp", "ah", "ass", "cond",
    "draw_passability", "dump_vc", "fix_heights", "fog", "girls", "ihm", "nav", "resnap_all", "revert_heights",
    "smo", "sunorbit", "trends", "vg", "abi", "abi_always", "abistats", "acc", "actionsequence", "addhealth",
    "addpower", "ai", "command_all", "damage", "die", "dmptgt", "dps", "drop", "explore", "gaction", "gems",
    "gimmepts", "give_item", "ib", "is", "nai", "pdamage", "rar", "react", "res", "scatter", "ts", "xp",
    "cam_distance", "cam_info", "cam_pos", "console", "cp", "demo", "dl", "dl_dir", "dw", "dwset", "follow",
    "follow_mode", "grf", "load_state", "lups", "main_menu", "map", "mis", "movie", "quit", "rmap", "save_demo",
    "save_state", "uiv", "win", "winfo", "alog", "backwardlogs", "bc", "bfg", "bl", "cap_dir", "cap_start",
    "cap_stop", "checksumfreq", "desyncnotify", "df", "dt", "dumpchecksum", "dumpdata", "exec", "fd", "gba",
    "gbupd", "gln", "hk", "killinglogs", "ld", "logs", "lua", "max_attachments", "max_impacts", "mem", "plog",
    "prof", "rl", "snd", "sv", "ui", "updskip", "xd", "pp_bloom", "pp_bright", "sun_color", "amb_color",
    "fog_color", "shadows", "shad_t", "tershadows", "high_obj", "rf", "toggle_reflections", "screenshot",
    "aascreenshot", "rinfo", "reload_shaders", "rd", "selection", "feedback", "camera_shake", "camera",
    "free_camera", "fps_camera", "w_activate", "w_system", "w_pause", "w_emitter_size", "w_particle_size",
    "w_fall_time", "w_gen_rate", "w_var_psize", "w_wind", "w_specular", "w_predef", "w_lightning", "w_polar_scale",
    "w_polar_rotate", "w_polar_color", "w_polar_alpha", "w_scale", "hi", "key", "ver", "pause", "ro", "cxp", "ping",
    "netstat", "gsay", "tsay", "action", "mark", "mmping", "help", "alias", "bind",
};

// Every call appends its arguments.
std::vector<std::string> s_Recorded;

// Both objects declared below are later found by name through the console's table although nothing
// here enters them, so constructing a CCommand is what registers it. They live at namespace scope
// and are therefore present in every test of this binary, help listings included.
class TestRecordCommand : public CQConsole::CCommand
{
public:
    using CCommand::CCommand;
    // The text is copied into a std::string, so the record stays valid after the executed line is
    // gone. A std::string cannot be built from null, so pszArgs has to be a real string, empty
    // when there are no arguments.
    void OnExecute(CQConsole*, const char* pszArgs) override { s_Recorded.push_back(pszArgs); }
};

// Test commands of this binary: one with capitals, to show that help sorts
// without regard to case.
TestRecordCommand s_Record("ct_rec", " - records its arguments");
// A command may have no help text; help then prints the two leading blanks and the bare name.
TestRecordCommand s_Upper("CT_Upper", nullptr);

// The cast to unsigned char matters because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 can become.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Aliases are set through static functions of CQConsole, so they outlive the console member of a
// single test. A test that defines one names it with ForgetAlias, and TearDown removes it.
class ConsoleCommandsTest : public testing::Test
{
protected:
    void SetUp() override { s_Recorded.clear(); }
    void TearDown() override
    {
        // Passing null as the text removes the alias, as "alias <name> ." does on the command
        // line.
        for (const std::string& name : m_Aliases)
            CQConsole::SetAlias(nullptr, CQSID(name.c_str()));
    }

    // What the console printed since the last call, oldest first.
    std::vector<std::string> Printed()
    {
        std::vector<std::string> lines;
        const auto& output = m_Console.GetOutputLines();
        // The newest line is at index 0, so the unseen lines are the first size - m_uSeen entries,
        // walked from high index to low. With 5 lines of which 3 were seen, i starts at 2 and the
        // loop reads index 1, then 0. This needs an output list that does not shrink between
        // calls, since the unsigned difference would wrap.
        for (size_t i = output.size() - m_uSeen; i-- > 0;)
            lines.push_back(output[i].GetText());
        m_uSeen = output.size();
        return lines;
    }
    std::vector<std::string> Run(const char* pszLine)
    {
        // Execute gives only what the commands themselves print. ExecuteAndReport, used by Report,
        // adds the "> " echo of the line and the closing message about unrecognised commands, so
        // the two helpers expect different output for the same line.
        m_Console.Execute(pszLine, nullptr);
        return Printed();
    }
    std::vector<std::string> Report(const char* pszLine)
    {
        m_Console.ExecuteAndReport(pszLine);
        return Printed();
    }
    // Call this before the alias is defined: the removal then happens in TearDown even when an
    // assertion ends the test early.
    void ForgetAlias(const char* pszName) { m_Aliases.push_back(pszName); }

    CGameConsole m_Console;
    size_t m_uSeen = 0;
    std::vector<std::string> m_Aliases;
};
}  // namespace

TEST_F(ConsoleCommandsTest, EveryGameCommandIsRegisteredOnceAsAGameCommand)
{
    // Sorting a copy brings equal words next to each other, so adjacent_find returning end proves
    // that the list holds no word twice.
    std::vector<std::string> names(std::begin(s_apszGameCommands), std::end(s_apszGameCommands));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const char* pszName : s_apszGameCommands)
    {
        // Finding the name is not enough, because the test commands share this table. The cast
        // shows that the entry is a CGameCommand and not some other command registered under the
        // same word.
        CQConsole::CCommand* pCommand = CQConsole::FindCommand(CQSIDLookup(pszName));
        ASSERT_NE(pCommand, nullptr) << pszName;
        EXPECT_NE(dynamic_cast<CGameCommand*>(pCommand), nullptr) << pszName;
    }
    // The loop proves that each listed word is registered. The count catches the opposite case, a
    // game command registered without being listed, so adding a command means changing the list
    // and this number together.
    EXPECT_EQ(CGameCommand::GetInstanceCount(), 253);
    EXPECT_TRUE(CheckGameCommands());
}

TEST_F(ConsoleCommandsTest, HelpListsEveryCommandInCaseInsensitiveOrderAndLeavesTheTableSorted)
{
    // Taken before help runs, because help reorders the table in place. The lookup near the end
    // has to return this same object, which shows that finding a command by name survives the
    // reordering.
    CQConsole::CCommand* pWind = CQConsole::FindCommand(CQSIDLookup("w_wind"));
    std::vector<std::string> expected(std::begin(s_apszGameCommands), std::end(s_apszGameCommands));
    // The test commands of this binary are listed too.
    for (int i = 0; i < CQConsole::GetCommandCount(); ++i)
    {
        // Whatever is in the table but is not a game command comes from test code, so its name is
        // read from the table instead of being written out here. The expectation then holds
        // whichever test commands are linked in.
        if (!dynamic_cast<CGameCommand*>(CQConsole::GetCommandAt(i)))
            expected.push_back(CQConsole::GetCommandAt(i)->GetName().GetTextPointer());
    }
    // Without a name in capitals the order check would prove little. In a plain byte comparison
    // 'C' (67) sorts before 'a' (97) and CT_Upper would come first; ignoring case, it belongs
    // among the words starting with c.
    ASSERT_NE(std::find(expected.begin(), expected.end(), "CT_Upper"), expected.end());
    // std::sort is not stable, so two names differing only in case would have no defined order
    // here. The comparison with the listing relies on there being no such pair.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });

    const std::vector<std::string> lines = Run("help");
    // An ASSERT, since the loop below indexes lines by the positions of expected.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, 2 + expected[i].size()), "  " + expected[i]) << i;

    // The text follows the name as stored, its leading blank included.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  dump_scene - dumps the entire scene graph .. lol :)"),
              lines.end());
    // The stored text of far_plane starts with a bracket, and help puts nothing between name and
    // text. A blank appears only where the stored text brings its own.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  far_plane[<distance>/def] - changes/prints/resets the far plane distance of the camera"),
              lines.end());
    // The command is "move" and its stored text is "test moving logic", so the two run together in
    // the listing.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  movetest moving logic"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  CT_Upper"), lines.end());

    // Read after help has run, so this checks the order of the table itself and not only that of
    // the printed lines.
    for (int i = 0; i < CQConsole::GetCommandCount(); ++i)
        EXPECT_EQ(CQConsole::GetCommandAt(i)->GetName().GetTextPointer(), expected[static_cast<size_t>(i)]);
    EXPECT_EQ(CQConsole::FindCommand(CQSIDLookup("w_wind")), pWind);
    // After the reordering two commands are still reached by name from one line. The recorded
    // argument is "after" alone, because the semicolon ends the statement, and w_wind without a
    // number prints nothing.
    EXPECT_TRUE(Run("ct_rec after; w_wind").empty());
    EXPECT_EQ(s_Recorded, (std::vector<std::string>{"after"}));
}

TEST_F(ConsoleCommandsTest, HelpWithAPatternOrAnExactName)
{
    // The lines are compared as a whole and in order, so each case also fixes the alphabetical
    // order of the matches and the exact stored text, trailing blanks included.
    struct TCase
    {
        const char* pszLine;
        std::vector<std::string> lines;
    };
    // A star makes the word a pattern; without one it is an exact name, which is why "?elp" is
    // reported as missing instead of finding help. Once a star is present the question mark counts
    // too: "*_stat?" takes load_state as "load", "_stat", "e", but not abistats, which has no
    // underscore. A pattern without matches, such as "W_*", prints nothing, while an unknown exact
    // name gets a message.
    const TCase aCases[] = {
        {"help w_*",
         {"  w_activate - switches weather on/off", "  w_emitter_size - sets emitter size",
          "  w_fall_time - sets time (in secs) one particle reaches the ground",
          "  w_gen_rate - sets the generation rate of particles (0 -> min, 1 -> max)",
          "  w_lightning - starts a lightning", "  w_particle_size - sets particle size",
          "  w_pause - pauses weather on/off", "  w_polar_alpha - Sets alpha in galaxy mode wind",
          "  w_polar_color - Sets clouds color in galaxy mode",
          "  w_polar_rotate - Sets rotate speed of clouds in galaxy mode (degrees/sec)",
          "  w_polar_scale - Sets polar scale in galaxy mode",
          "  w_predef - sets predefined weather mode; 0 -> snow - light; 1 ->snow - hard; 2-> rain light; 3-> rain "
          "hard; 4->galaxy ",
          "  w_scale - Sets snow particle system scale (enable, minscale,maxdistance)",
          "  w_specular - toggles terrain specular on/off", "  w_system - switches 0 - snow, 1 - rain systems",
          "  w_var_psize - sets variable particle size runtime",
          "  w_wind - sets wind mode; 0 -> no wind; 1->snow storm mode 1; 2-> snow storm mode 1 (light); 3-> snow "
          "storm mode 2 (fast); 4-> snow storm mode 2 (light); 5-> toggles on/off particles wind; 6->rain storm; 7-> "
          "toggles on/off variable generate rate; 8 -> Galaxy (static blue wind) ) "}},
        {"help export_*",
         {"  export_minimap - exports minimap texture", "  export_offscreencopy - exports the offscreen copy texture",
          "  export_ref - exports reflections texture", "  export_shadow - exports shadow texture",
          "  export_texcache - exports interface cache texture", "  export_vo - exports vo texture",
          "  export_zpass - exports zpass texture"}},
        {"help ?elp", {"  ?elp: no such command"}},
        {"help helpme", {"  helpme: no such command"}},
        {"help #5", {"  #5: no such command"}},
        {"help dps", {"  dps [reset] - measures incomming / outgoing dps"}},
        {"help CT_Upper", {"  CT_Upper"}},
        {"help *_stat?",
         {"  batch_render_stats - prints batch rendering stats",
          "  load_state [state name] - loads the current game state (the name is optional)",
          "  save_state [state name] - saves the current game state (the name is optional)"}},
        {"help W_*", {}},
        {"help ct_rec*", {"  ct_rec - records its arguments"}},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(Run(c.pszLine), c.lines) << c.pszLine;
}

TEST(WildcardMatchTest, MatchesTheWholeTextCaseSensitively)
{
    struct TCase
    {
        const char* pszPattern;
        const char* pszText;
        bool bMatch;
    };
    // The harder cases need a star to give up its first choice. For "*ab" on "aab" an empty star
    // matches the first a, then meets a where b is wanted, so the star must take one letter and
    // try again. For "a*b*c" on "abbbcbc" the first c is not the end of the text, so the second
    // star must reach on to the last one.
    const TCase aCases[] = {
        {"", "", true},
        {"*", "", true},
        {"?", "", false},
        {"a", "A", false},
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "axxbc", false},
        {"a*b*c", "abbbcbc", true},
        {"a**", "a", true},
        {"*ab", "aab", true},
        {"?a?", "bab", true},
        {"w_*", "w_", true},
        {"w_*", "w", false},
        {"*x*", "abc", false},
        // Many stars before a letter the text lacks: fails quickly.
        {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(WildcardMatch(c.pszPattern, c.pszText), c.bMatch) << c.pszPattern << " / " << c.pszText;
}

TEST_F(ConsoleCommandsTest, AliasesAreSetShownListedAndRemoved)
{
    ForgetAlias("ct_x");
    EXPECT_TRUE(Run("alias ct_x ct_rec aliased").empty());
    EXPECT_EQ(Run("alias ct_x"), (std::vector<std::string>{"ct_x = ct_rec aliased"}));
    const std::vector<std::string> listing = Run("alias");
    EXPECT_NE(std::find(listing.begin(), listing.end(), "ct_x = ct_rec aliased"), listing.end());
    // What follows the alias name is appended to its text: "ct_rec aliased" and "more" become
    // "ct_rec aliased more", so the command receives "aliased more".
    EXPECT_TRUE(Run("ct_x more").empty());
    EXPECT_EQ(s_Recorded, (std::vector<std::string>{"aliased more"}));

    // A single dot as the text removes the alias. The name is afterwards neither alias nor
    // command, so Execute returns false.
    EXPECT_TRUE(Run("alias ct_x .").empty());
    EXPECT_EQ(Run("alias ct_x"), (std::vector<std::string>{"Alias \"ct_x\" is not defined"}));
    EXPECT_FALSE(m_Console.Execute("ct_x", nullptr));
}

TEST_F(ConsoleCommandsTest, BracketedStatementsKeepTheirSeparators)
{
    ForgetAlias("ct_two");
    ForgetAlias("ct_one");
    // The brackets make the whole line one statement, so alias receives the semicolon as part of
    // its text. Nothing is recorded until the alias is run, and only then does the semicolon split
    // the text into two commands.
    EXPECT_TRUE(Run("(alias ct_two ct_rec 1; ct_rec 2)").empty());
    EXPECT_EQ(Run("alias ct_two"), (std::vector<std::string>{"ct_two = ct_rec 1; ct_rec 2"}));
    EXPECT_TRUE(s_Recorded.empty());
    Run("ct_two");
    EXPECT_EQ(s_Recorded, (std::vector<std::string>{"1", "2"}));

    // Without brackets the second statement runs at once.
    s_Recorded.clear();
    Run("alias ct_one ct_rec 1; ct_rec 2");
    // The line was split before alias saw it, so the alias holds only the first half.
    EXPECT_EQ(Run("alias ct_one"), (std::vector<std::string>{"ct_one = ct_rec 1"}));
    EXPECT_EQ(s_Recorded, (std::vector<std::string>{"2"}));
}

TEST_F(ConsoleCommandsTest, ATypedLineReportsUnrecognisedOnceAfterAllItsStatements)
{
    // The first and third statements fail, yet the second still runs and the message appears once,
    // at the end. A failing statement therefore does not stop the rest of the line.
    EXPECT_EQ(Report("ct_nothing; ct_rec 1; ct_nothing_either"),
              (std::vector<std::string>{"> ct_nothing; ct_rec 1; ct_nothing_either", "Unrecognised command"}));
    EXPECT_EQ(s_Recorded, (std::vector<std::string>{"1"}));
    // Commands without effect succeed; quit and main_menu change nothing.
    EXPECT_EQ(Report("quit; main_menu; console"), (std::vector<std::string>{"> quit; main_menu; console"}));
    // An earlier statement that succeeds does not hide a later one that fails.
    EXPECT_EQ(Report("quit; ct_unknown"), (std::vector<std::string>{"> quit; ct_unknown", "Unrecognised command"}));
    // Quiet mode drops the "> " echo of the typed line but keeps what the command prints.
    m_Console.SetQuiet(true);
    EXPECT_EQ(Report("hi"), (std::vector<std::string>{"Hello :)"}));
}

TEST_F(ConsoleCommandsTest, AliasLoopsAndDeepChainsStopAtTheConsolesDepth)
{
    ForgetAlias("ct_self");
    // Defining the loop is allowed and prints nothing. It shows only on use, when the alias keeps
    // expanding to itself until the depth limit ends it and the line counts as unrecognised.
    Run("alias ct_self ct_self");
    EXPECT_EQ(Report("ct_self"), (std::vector<std::string>{"> ct_self", "Unrecognised command"}));

    // A chain of distinct aliases runs to its end while it is shallower than
    // the console's depth, and fails beyond it.
    auto MakeChain = [this](int iLinks) {
        for (int i = 0; i < iLinks; ++i)
        {
            const std::string name = "ct_chain" + std::to_string(i);
            // Each link names the next and the last one runs the recording command. With 10 links
            // ct_chain0 leads to ct_chain1 and so on to ct_chain9, whose text is "ct_rec end", so
            // "end" is recorded only if the whole chain was followed.
            const std::string next = i + 1 < iLinks ? "ct_chain" + std::to_string(i + 1) : "ct_rec end";
            ForgetAlias(name.c_str());
            CQConsole::SetAlias(next.c_str(), CQSID(name.c_str()));
        }
    };
    MakeChain(10);
    EXPECT_EQ(Report("ct_chain0"), (std::vector<std::string>{"> ct_chain0"}));
    EXPECT_EQ(s_Recorded, (std::vector<std::string>{"end"}));
    s_Recorded.clear();
    // The length is taken from the console's own constant, so the chain stays too deep if that
    // limit is changed. The command at its end must not run, which the empty record shows.
    MakeChain(CONSOLE_MAX_ALIAS_DEPTH + 6);
    EXPECT_EQ(Report("ct_chain0"), (std::vector<std::string>{"> ct_chain0", "Unrecognised command"}));
    EXPECT_TRUE(s_Recorded.empty());
}

// The string-id table's binding hook sees every key whose binding the bind
// command sets or removes, after the change.
std::vector<std::string> s_HookedBindings;
// The binding is read back from the key's id, where it is kept in the property list under "bind".
// An id without such a list leaves the line empty, so a removed binding is recorded as the key
// name and a bare equals sign.
void RecordBindingHook(const CQSID& sid)
{
    CQString line;
    if (CQVarList* pList = sid.GetProperties<CQVarList>(false))
        pList->GetStr(line, CQSID("bind"));
    s_HookedBindings.push_back(sid.GetText().GetText() + std::string("=") + line.GetText());
}

TEST_F(ConsoleCommandsTest, BindTellsTheBindingHookAfterEachChange)
{
    s_HookedBindings.clear();
    // The hook is global, so the previous one is kept and put back after the four commands;
    // otherwise binds made by later tests would still be recorded here.
    TSIDBindingHook pfnOld = GetSIDBindingHook();
    SetSIDBindingHook(&RecordBindingHook);
    Run("bind F4 ct_rec four");
    Run("bind F4");
    Run("bind F4 .");
    Run("bind NotAKey x");
    SetSIDBindingHook(pfnOld);
    // Four commands give two calls. Setting and removing change a binding; asking for one and
    // naming an invalid key do not.
    EXPECT_EQ(s_HookedBindings, (std::vector<std::string>{"F4=ct_rec four", "F4="}));
}

TEST_F(ConsoleCommandsTest, BindStoresTheLineOnTheKeysNameAndTheConsoleWord)
{
    // Cleared first, so that the key code read below can only come from the bind command.
    m_Console.SetConsoleKey(0);
    EXPECT_TRUE(Run("bind Tilde console").empty());
    EXPECT_EQ(m_Console.GetConsoleKey(), 348);
    EXPECT_EQ(Run("bind Tilde"), (std::vector<std::string>{"Tilde = console"}));

    EXPECT_TRUE(Run("bind F2 ct_rec f2").empty());
    // Binding a line other than the word "console" leaves the console key as it was.
    EXPECT_EQ(m_Console.GetConsoleKey(), 348);
    EXPECT_EQ(Run("bind F2"), (std::vector<std::string>{"F2 = ct_rec f2"}));
    const std::vector<std::string> listing = Run("bind");
    EXPECT_NE(std::find(listing.begin(), listing.end(), "F2 = ct_rec f2"), listing.end());
    EXPECT_NE(std::find(listing.begin(), listing.end(), "Tilde = console"), listing.end());
    Run("bind F2 .");
    EXPECT_EQ(Run("bind F2"), (std::vector<std::string>{"F2 is not bound"}));

    // Modifiers are part of the name; "ACS" is the order the names use.
    Run("(bind SC+F3 ct_rec 1; ct_rec 2)");
    // The key was bound as SC+F3 and is found and printed as CS+F3, so the order in which the
    // modifiers are typed does not matter. The brackets keep both statements in the binding, as
    // they do for an alias.
    EXPECT_EQ(Run("bind CS+F3"), (std::vector<std::string>{"CS+F3 = ct_rec 1; ct_rec 2"}));
    // Removed by hand, since TearDown clears aliases only and a binding stays with the key's id
    // after this console is gone.
    Run("bind CS+F3 .");

    // Three ways to be refused: a name that does not exist, the name NoKey, and a real key behind
    // a letter that is no modifier.
    EXPECT_EQ(Run("bind NotAKey x"), (std::vector<std::string>{"Invalid key"}));
    EXPECT_EQ(Run("bind NoKey x"), (std::vector<std::string>{"Invalid key"}));
    EXPECT_EQ(Run("bind X+F2 x"), (std::vector<std::string>{"Invalid key"}));
}
