# The event source runs on SDL2. Its headers stay inside this folder's
# sources; tests that push SDL events include them too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform_window PUBLIC PkgConfig::SDL2)
# The X screen is read back through Xlib for the checks of what a player sees.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(platform_window PUBLIC PkgConfig::X11)
