# The Ogg Vorbis reader decodes through libvorbisfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(shell PUBLIC PkgConfig::VORBISFILE)
# The scripted interface drives its Lua thread through the Lua 5.1 API.
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
target_link_libraries(shell PUBLIC PkgConfig::LUA51)
# The scripted interface reaches its elements (library/ui, which builds on
# shell) only through their virtual operations; the sanitizers' dynamic type
# check would make shell need the elements' type records, so the file is
# compiled without that one check (and on its own, for the option to apply).
if(QUANDOR_SANITIZE OR QUANDOR_FUZZ)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/CQUI.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
