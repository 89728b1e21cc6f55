// The console commands that are registered with their help texts and have no
// effect: a statement that names one succeeds, and running one reads nothing,
// changes nothing and prints nothing.
#include <iterator>
#include <utility>

#include "Src/Game/Console/CGameCommand.h"

namespace
{
// Turns a constant table of name and help pairs into one static command object per row. The
// table's length gives an index sequence at compile time, the sequence selects a registry type,
// and the registry holds an array with one element per index. Constructing the single registry
// object runs the base-class constructor for the rows from first to last, and no other code here
// reads the table. Adding or removing a row therefore needs no second list or size constant, only
// the hand-written count in its section heading. The rows depend on field order, so the name must
// stay the first member and the help text the second.
struct TInertCommand
{
    // The name comes first in each row, for example "batch_render" in row 0. Nothing here compares
    // names with each other or with commands defined elsewhere, so a new row needs a manual check
    // for a duplicate. When a command gains a real handler in another file, its row has to leave
    // this table, or two command objects are constructed under the same name.
    const char* pszName;
    // Handed on exactly as written, including any leading space, dash or bracket; no code here
    // splits it or reads an argument pattern out of it. Both fields have the same type, so a row
    // with the two strings swapped still compiles. A row that leaves the help out compiles as
    // well, because aggregate initialisation fills the missing pointer with null, and that null
    // then goes to the base constructor.
    const char* pszHelp;
};

// One class serves the whole table: it adds no data members, and its objects differ just in the
// two strings given to the base class. A command that is to do real work should not be added as a
// special case here, because the shared OnExecute would then need to tell rows apart. Give it a
// class or handler of its own and take its row out of the table.
class CInertCommand : public CGameCommand
{
public:
    // Passes on the two pointers, not the row. They point to string literals, which live until the
    // program ends, so they stay valid whether the base class keeps the pointers or copies the
    // text. Because the constructor is explicit, a table row does not convert silently to a
    // command; that is why the registry spells out CInertCommand(...) for each element instead of
    // listing the bare rows.
    explicit CInertCommand(const TInertCommand& command) : CGameCommand(command.pszName, command.pszHelp) {}

    // The parameters are left unnamed because neither is used. Argument forms promised by the help
    // texts have no meaning at this point: "texlod" with 0, with 2 or with nothing takes the same
    // empty path, and malformed arguments produce no message. The console pointer is never
    // dereferenced either, so this override makes no demand on what the caller passes for it.
    void OnExecute(CQConsole*, const char*) override {}
};

// Registered in this order.
const TInertCommand s_aInertCommands[] = {
    // Rendering, textures and screenshots (39)
    {"batch_render", " - enables/disables batch rendering"},
    {"batch_render_stats", " - prints batch rendering stats"},
    {"changexptexture", " 0+ changes xp level texture"},
    {"compscreenshot", " [2..8] - get a composite screenshot with size Param X Param"},
    {"dof", " - sets dof planes, from selected unit or terrain point, nNear, fFar, e.g. dof n300, f500"},
    {"dump_scene", " - dumps the entire scene graph .. lol :)"},
    {"dumpminimap", " - dumps the minimap to a file"},
    {"evictmanagedres", " evicts managed device resources"},
    {"export_minimap", " - exports minimap texture"},
    {"export_offscreencopy", " - exports the offscreen copy texture"},
    {"export_ref", " - exports reflections texture"},
    {"export_shadow", " - exports shadow texture"},
    {"export_texcache", " - exports interface cache texture"},
    {"export_vo", " - exports vo texture"},
    {"export_zpass", " - exports zpass texture"},
    {"far_plane", "[<distance>/def] - changes/prints/resets the far plane distance of the camera"},
    {"fog_dist", " fog_distance, fog_far_plane - changes the depth fog planes, like the maps vars with the same name in the editor"},
    {"near_plane", "[<distance>/def] - changes/prints/resets the near plane distance of the camera"},
    {"or", " - toggles reflection optimizations"},
    {"osr", " [0|1] - turn offscreen rendering off/on"},
    {"patch_grid", " 0/1 - hide/show the patch grid"},
    {"persp_grid", " 0/1 - hide/show a perspective grid to assist in painting over screenshots"},
    {"qtexlod", " [0/1/2] - quick device based texture level of detail; 0 - highest, 2 - lowest"},
    {"save_fog_tex", " - saves the fog of war texture to the cache directory"},
    {"save_obj_env", " - save the objects environment map in local/cache/ObjectEnvMap.dds"},
    {"save_tex", " <texture_name> - save a copy of a game texture to an external file in Cache/"},
    {"set_shader", " shader_name - replaces all shaders in the selected object with the given one"},
    {"setfdf", " - set far DOF focus distance"},
    {"setndf", " - set near DOF focus distance"},
    {"shad_user_cull", " - toggles user culling planes while drawing shadows"},
    {"simpleref", " toggles simple reflections for all water basins"},
    {"swap_ter_mat", " - swap terrain materials 0 and 1 (debug)"},
    {"texinfo", " - prints all loaded textures"},
    {"texlod", " [0/1/2] - texture level of detail; 0 - highest, 2 - lowest"},
    {"toggle_render", " - toggles all rendering"},
    {"wr", " toggles water rectangles"},
    {"zaascreenshot", " - get a depth aa screenshot"},
    {"zcompscreenshot", " [2..8] - get a composite screenshot with size Param X Param"},
    {"zscreenshot", " - get a depth screenshot"},

    // Selected objects and models (35)
    {"anim", " [[+|-|*]{anim_id|anim_name}] - lists/plays animations of the selected object"},
    {"attachment", " 0|1 node [nif] - attaches/detaches an animation with model 'nif' to all nodes with names starting with 'node' on the selected object"},
    {"auto_clone", " max_clones [extra_clones] - set up mob auto cloning for selected mobs"},
    {"blod", " [level] - displays / changes selected objects bone LOD"},
    {"boom", " - explode the selected object"},
    {"bound", " [box|sphere|abv|obb|aabb|vel] - toggles selected object bounding volume display"},
    {"build", " - initiates a building effect on the first selected object"},
    {"ca", " id - plays composite animation with the specified id on the selected object"},
    {"checkrefpt", " - checks all units reference points"},
    {"col", " - checks if selected object would collide at mouse position"},
    {"cv", " [cotrollerid[/varid[=value]]] - lists/gets/sets selected object controller varaibles"},
    {"del", " - deletes the selected object"},
    {"dist", " [c|p|o[t|c|p|o]][2] - measures distance between selected object and mouse"},
    {"drag_bound", " [on|off] - turns on/off bounding volume display when dragging a construction"},
    {"face", " - make selected objects face the mouse pointer"},
    {"info", " - shows geometry info about the selected map object"},
    {"laser_lights", " - toggles attached laser point light"},
    {"list_obj", " [view] [/<class>] - lists objects on map"},
    {"model", " [* | model_id | *objdef_id] - shows/changes selected object's model"},
    {"model_info", " - dump model info for the selected object"},
    {"oi", " - displays information for the object under the mouse"},
    {"ra", " *[src_anim] | [src_anim [dst_anim [priority]]] - view / change animation remapping"},
    {"replace_obj", " id - replace selected object(s) with a new object"},
    {"rot", " <roll>, <pitch>, <yaw> - rotates the selected objects around the x, y and z axes"},
    {"rota", " [+/-/= degree] - rotates the selected objects by the angle"},
    {"scale_mul", " <scale> - multiplies selected object's scale"},
    {"select", " [+|-] [id] [/class] [impassable] [dist [<|=|>|<=|>=|!=] <dist>] [nearest [<count>]] [var {<|=|>|<=|>=|!=} value] - select map objects"},
    {"select_nearest", " [/class | id | name] - selects the nearest map object"},
    {"shield", " appear | idle | disappear - Creates visual effect for an appearing shield on a shielded object"},
    {"tp", " - teleports selected objects at mouse cursor"},
    {"updf", "[*][u][t][r][p] - shows / changes selected object's selective update flags"},
    {"v", " [varid[=value]] - lists/gets/sets selected object varaibles"},
    {"vc", " [clear|set|copy|paste|add|paste_template] [var_name[ value]] - variables clipboard control"},
    {"vis", " 0|1 [class [...]] - shows or hides a class of object on the map"},
    {"vn", " [<node name>] - displays selected object (or its child) bounds and orientation"},

    // Spawning, effects and test objects (18)
    {"dbgproj", "[1|0] - enable / disable projectiles debug visuals"},
    {"detail_objects", " <fDensity> - specifies density of detail objects on map and generates them"},
    {"effect", " [id] - creates that effect on selected unit(s)"},
    {"enum", " - test map objects enumeration logic"},
    {"expl_emit", " - creates explosion emitter"},
    {"flock", " flock_id - spawn flock"},
    {"flocks", "[1|0] - enable / disable new flocks creation"},
    {"ftext", " - spawns a float text message"},
    {"move", "test moving logic"},
    {"play", " file - Plays .nif .kfm file from predefined directory"},
    {"rw_build", " - spawns a robot workshop test building"},
    {"shoot", "[id] - test shooting logic"},
    {"smoke", " - add a test smoke sphere above the mouse location"},
    {"spawn", " [#position#] [faction:]{type | mask[ index] | /class[ index]} - spawns objects or lists defined objects"},
    {"stats", " - lists selected bot stats"},
    {"tpl", " - test object placement"},
    {"tracefx", " - add a random test trace effect inside the map for 10 seconds"},
    {"vp", "view selected unit's path"},

    // Map, terrain, vision and navigation (16)
    {"ah", " toggles alternative heights"},
    {"ass", " - dumps A* stats"},
    {"cond", " list | {new|set|clear|toggle} <name> | view | dt | <name> | <param> [<value>]- view / change conditions"},
    {"draw_passability", " - draws passability mesh"},
    {"dump_vc", " - dumps maps vision counters"},
    {"fix_heights", " - shift the map along the z axis to eliminate negative terrain heights"},
    {"fog", " - toggle vision (exploration and fog of war)"},
    {"girls", " - show/hide GIRLs grid"},
    {"ihm", " max_height_in_meters - import a height map in BMP format (shows a dialog box to open a bitmap)."},
    {"nav", " [build | opt | del | pick | line | path | cut | uncut | wave | lsa | benchmark] - navmesh commands"},
    {"resnap_all", " - resnaps all objects"},
    {"revert_heights", " [map name] - force object heights to how they are in the saved map"},
    {"smo", " - toggles showing of mission objects"},
    {"sunorbit", " - toggles orbit sun"},
    {"trends", " - display TRENDs for targetted spot"},
    {"vg", " - view selected actor's dest GIRL"},

    // Units, items, abilities and players (29)
    {"abi", " [[+|-]ability] - list/add/delete/perform ability of selected actor"},
    {"abi_always", " - toggles ability always mode"},
    {"abistats", " - prints and resets ability stats"},
    {"acc", " [0-9] - sets player account dev status"},
    {"actionsequence", "[1|0] - enable / disable action sequence for some units"},
    {"addhealth", " - adds health to selected units"},
    {"addpower", " - adds power to selected units"},
    {"ai", "[faction | *] [on|off|spawn|eval] - AI commands"},
    {"command_all", " - Toggles command all mode!"},
    {"damage", " [points] - inflicts damage on selected objects"},
    {"die", " - makes the selected objects die miserably"},
    {"dmptgt", " Dumps the target list of the selected unit(s)"},
    {"dps", " [reset] - measures incomming / outgoing dps"},
    {"drop", " [<drop_id> | lists | list <list_id> [h|m|a][1-5] | mis | item <item_id> | stats [<drop_id>]] - item drops browser"},
    {"explore", " - text explore command"},
    {"gaction", " [id] - executes the global action with this (numeric) ID"},
    {"gems", " [count] - sets the gems count"},
    {"gimmepts", " - gievs battle points"},
    {"give_item", "[name] | [preff*] | [preff*] [index] - gives the item in inventory"},
    {"ib", " - item browser"},
    {"is", " [import | export] - imports or exports the item table"},
    {"nai", " [random | [+|-][<count>]humans|mutants|aliens] - view change next ai random race overrides"},
    {"pdamage", " [points] - inflicts damage on pointed object"},
    {"rar", " - remove artefacts"},
    {"react", " [react_id] - lists all reacts for the current unit or performs the specified react"},
    {"res", "[#faction#] [+|-|=] amount - adds resources to storage"},
    {"scatter", " - scatters the selected units"},
    {"ts", " [[+|-] [request_id] [[<amount>[%]] stat]] [duration] - view / change selectedobject's temporary stats"},
    {"xp", " - gives xp points to selected units"},

    // Game flow, camera and windows (26)
    {"cam_distance", " - measures the distance from camera to first selected oblect / mouse"},
    {"cam_info", " displays camera operator info"},
    {"cam_pos", "[save/load] [point index] - sets/shows/saves/loades cam position"},
    {"console", " - opens the console window"},
    {"cp", " [load|save] - simulate checkpoint load/save"},
    {"demo", " [file name] - starts playing a demo"},
    {"dl", " [line name] - displays/hides debug line"},
    {"dl_dir", " - displays/hides unit direction"},
    {"dw", " - toggle debug window"},
    {"dwset", " - adds debug line"},
    {"follow", " - activates follow camera mode"},
    {"follow_mode", " follow | lookat | orbit - sets the follow camera mode"},
    {"grf", " - show Graphic of func UI"},
    {"load_state", " [state name] - loads the current game state (the name is optional)"},
    {"lups", " [updates-per-second] - shows/sets the frequency of logic updates"},
    {"main_menu", " - quits to game's main menu"},
    {"map", " [map_file, race, players] - starts a new game on this map with the given race"},
    {"mis", " [name] - starts a mission with given name"},
    {"movie", " - toggles a movie controls"},
    {"quit", " - quits the appliaction"},
    {"rmap", " [terrain set, race, num_players] - starts random map with the specified template and race"},
    {"save_demo", " [file name] - saves the current game demo to file"},
    {"save_state", " [state name] - saves the current game state (the name is optional)"},
    {"uiv", " [sidWnd.sidVar[=value]] - gets/sets WND variable"},
    {"win", " - win current mission"},
    {"winfo", " - shows info wnd"},

    // Data, scripts, logs and diagnostics (35)
    {"alog", " - dumps competition service related game stats"},
    {"backwardlogs", " - enables/disables backward logs"},
    {"bc", " - balance check"},
    {"bfg", " - collisions broadphase information"},
    {"bl", " - toggles background loading"},
    {"cap_dir", " <directory> - sets the folder to which the captured files are saved to"},
    {"cap_start", " - starts capturing a video sequence"},
    {"cap_stop", " - stop capturing the video sequence"},
    {"checksumfreq", " - sets checksum frequency (every n-th tick is checksumed)"},
    {"desyncnotify", " - toggles desync notify message"},
    {"df", " - downloads a test file"},
    {"dt", " id - dump specified data subtree"},
    {"dumpchecksum", " dumps checksum data"},
    {"dumpdata", " dumps game data"},
    {"exec", " [file.cfg] - loads and executes a cfg file"},
    {"fd", " [pattern] - search for specified text in the data"},
    {"gba", " - toggles GB animations"},
    {"gbupd", " - toggles GB updates"},
    {"gln", " [<node name>] - lists game-logic nodes"},
    {"hk", " - execute physics command (use with no arguments for help)"},
    {"killinglogs", " - enables/disables killing network logs"},
    {"ld", " - connects to the Lua debugger"},
    {"logs", " - enables/disables network logs"},
    {"lua", " - a lua test do not use"},
    {"max_attachments", "[<remaining attachments>|max|off] - prints/sets how many more attachments the software should allow creation for"},
    {"max_impacts", "[<remaining impacts>|max|off] - prints/sets how many more impacts the software should allow creation for"},
    {"mem", " - outputs the memory status in the debug output window"},
    {"plog", " - dumps the online service's persistant log"},
    {"prof", " [reset|save] - performance profiling statistics"},
    {"rl", " - no params: reload UI and Lua scripts, snd: reload sound defs"},
    {"snd", " - toggles sound on/off"},
    {"sv", " - toggle sound velocity"},
    {"ui", " - executes lua code in ui context"},
    {"updskip", " [on|off|reset] - update skip statistics"},
    {"xd", " - reexports all the data"},
};

// Constructed in array order from the table above, so that each registers at
// static initialisation.
template <size_t... I>
struct TInertRegistry
{
    // The pack expands to one initialiser per index: for indices 0, 1, 2 it becomes
    // CInertCommand(s_aInertCommands[0]), then [1], then [2]. Braced initialisers are evaluated
    // left to right, which is what fixes the order of construction; destruction runs in reverse.
    // std::size already requires C++17, and under its rules each element is built in place, with
    // no temporary command that is constructed, copied and destroyed. That matters for a type
    // whose constructor has effects beyond the object itself.
    CInertCommand m_aCommands[sizeof...(I)] = {CInertCommand(s_aInertCommands[I])...};
};

// Declared without a body on purpose: it exists so that template deduction can pull the indices
// out of an index_sequence. Given std::index_sequence<0, 1, 2>, the return type is
// TInertRegistry<0, 1, 2>. It is named just inside decltype, which does not evaluate its operand,
// so no definition is needed; an ordinary call to it would fail to link.
template <size_t... I>
TInertRegistry<I...> MakeRegistry(std::index_sequence<I...>);

// The type comes from the table's length, so this line has to stay below the completed array. The
// table consists of pointers to literals and is constant-initialised, so it is filled before the
// constructors here run. No code reads the object afterwards; it is kept for what its constructors
// do. Order is fixed within this file, from "batch_render" to "xd", but C++ does not fix it
// against static objects in other source files, so nothing should depend on these commands
// existing before or after those.
decltype(MakeRegistry(std::make_index_sequence<std::size(s_aInertCommands)>())) s_InertRegistry;
}  // namespace
