# The physics layer runs on Bullet (single precision).
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
target_link_libraries(platform_physics PUBLIC PkgConfig::BULLET)
