# HLSL reaches SPIR-V through glslang's HLSL front end and GLSL through
# SPIRV-Cross's C interface. Debian's glslang CMake package names tools that
# glslang-dev does not ship, so the static libraries are linked by name.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPIRV_TOOLS REQUIRED IMPORTED_TARGET SPIRV-Tools)
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
target_link_libraries(platform_hlsl PUBLIC glslang SPIRV MachineIndependent GenericCodeGen OGLCompiler
                      OSDependent HLSL glslang-default-resource-limits PkgConfig::SPIRV_TOOLS
                      PkgConfig::SPIRV_CROSS pthread)
# glslang is built without RTTI, so UBSan's vptr check cannot see its classes.
if(QUANDOR_SANITIZE OR QUANDOR_FUZZ)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/hlsl/HlslCompiler.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
