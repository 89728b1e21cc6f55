# The Lua binding layer is built on Debian's Lua 5.1 (its number is a double).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
target_link_libraries(script PUBLIC PkgConfig::LUA51)
