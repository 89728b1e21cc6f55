# The peer decodes with libvorbisfile's own ov_fopen; the file is encoded at
# start-up with libvorbisenc.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbisfile vorbis ogg)
target_link_libraries(${name} PRIVATE PkgConfig::BENCH_VORBISENC)
