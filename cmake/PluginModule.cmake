# palekiln_add_module(TARGET OUTPUT_NAME name EXPORTS map SOURCES src... [OUTPUT_DIRECTORY dir]
#                     [SUFFIX .so] [INCLUDES dir...] [GENERIC_KERNELS])
#
# One plug-in module of any format: the format's adapter sources over the core
# archive. It exports only what EXPORTS lists, is built without exceptions and
# carries its own copies of the C++ runtime pieces it needs (plugin/Runtime.cpp
# and the static libstdc++), so it imports libc, libm and the loader alone and
# keeps to the glibc floor. GENERIC_KERNELS leaves out the AVX2 clones: a
# build for tests and benchmarks that must run the generic path.
function(palekiln_add_module target)
  cmake_parse_arguments(M "GENERIC_KERNELS" "OUTPUT_NAME;EXPORTS;OUTPUT_DIRECTORY;SUFFIX"
                        "SOURCES;INCLUDES" ${ARGN})
  if(NOT M_SUFFIX)
    set(M_SUFFIX .so)
  endif()
  if(M_GENERIC_KERNELS)
    set(cpu palekiln_cpu_generic)
  else()
    set(cpu palekiln_cpu)
  endif()
  add_library(${target} MODULE ${M_SOURCES} $<TARGET_OBJECTS:${cpu}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(M_INCLUDES)
    target_include_directories(${target} SYSTEM PRIVATE ${M_INCLUDES})
  endif()
  target_link_libraries(${target} PRIVATE palekiln_warnings palekiln_core m)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${M_OUTPUT_NAME} SUFFIX ${M_SUFFIX}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${M_EXPORTS})
  if(M_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY})
  endif()
  if(PALEKILN_SANITIZE)
    # A sanitized module leaves the sanitizer runtime's symbols for the host
    # executable to supply (so no --no-undefined), and must use that runtime's
    # operator new and delete rather than a private copy of the C++ library, or
    # the sanitizer would not see the module's allocations as C++ ones.
    target_link_options(${target} PRIVATE -Wl,-O1)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/plugin/Runtime.cpp)
    target_link_options(${target} PRIVATE
      -static-libstdc++ -static-libgcc
      -Wl,--version-script=${M_EXPORTS}
      -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--as-needed -Wl,-O1)
  endif()
endfunction()

# palekiln_check_module(TARGET EXPORTS FILE_TEST SYSCALL_TEST)
#
# The checks every shipped module passes, as two tests: its exports are
# exactly EXPORTS (comma-separated) and it needs libc, libm and the loader
# only, at the glibc floor (FILE_TEST); it reaches the kernel only through
# the functions it imports, which the allocation tests count (SYSCALL_TEST).
# A sanitized build links differently, so it has neither.
function(palekiln_check_module target exports file_test syscall_test)
  if(PALEKILN_SANITIZE)
    return()
  endif()
  add_test(NAME ${file_test}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/check_library.sh $<TARGET_FILE:${target}> ${exports})
  add_test(NAME ${syscall_test}
    COMMAND sh ${PROJECT_SOURCE_DIR}/plugin/tests/alloc/check_no_raw_syscalls.sh ${CMAKE_OBJDUMP}
            $<TARGET_FILE:${target}>)
endfunction()
