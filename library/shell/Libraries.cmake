# The Ogg Vorbis reader decodes through libvorbisfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(shell PUBLIC PkgConfig::VORBISFILE)
