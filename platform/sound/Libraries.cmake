# The device layer plays through OpenAL Soft.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
target_link_libraries(platform_sound PUBLIC PkgConfig::OPENAL)
