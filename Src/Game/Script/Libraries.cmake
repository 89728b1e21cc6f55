# The game-logic script host opens LuaFileSystem and the LuaSocket cores;
# only its source reads their headers, so it compiles on its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUAEXT REQUIRED IMPORTED_TARGET lua5.1-filesystem lua5.1-socket lua5.1-mime)
target_link_libraries(${name} PUBLIC PkgConfig::LUAEXT)
set_source_files_properties(${CMAKE_SOURCE_DIR}/Src/Game/Script/CGameLua.cpp PROPERTIES
    COMPILE_OPTIONS "${LUAEXT_CFLAGS}")
