# The Ogg Vorbis reader decodes through libvorbisfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(shell PUBLIC PkgConfig::VORBISFILE)
# The scripted interface drives its Lua thread through the Lua 5.1 API.
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
target_link_libraries(shell PUBLIC PkgConfig::LUA51)
