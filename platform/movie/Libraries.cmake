# Movies decode through libtheora, their sound through libvorbis, both in Ogg.
find_package(PkgConfig REQUIRED)
pkg_check_modules(THEORADEC REQUIRED IMPORTED_TARGET theoradec vorbis ogg)
target_link_libraries(platform_movie PUBLIC PkgConfig::THEORADEC)
