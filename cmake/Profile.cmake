# SPDX-License-Identifier: Apache-2.0
# The build profile for releases and the Debian package (GCC only):
#   TARNWICK_LTO  link-time optimisation of the converter and what links it
#   TARNWICK_PGO  profile-guided optimisation of the converter: the build
#                 first makes an instrumented console program in
#                 BUILD/pgo-train, converts the bundled example pages and
#                 generated pages (bench/gen-page) with it, and compiles the
#                 core with the profile that run wrote (BUILD/pgo-profile).
# Both are off by default, so that a plain Release build needs no training
# run and gives the same objects each time; ./dev package turns both on.
option(TARNWICK_LTO "Link-time optimisation (GCC)" OFF)
option(TARNWICK_PGO "Profile-guided optimisation trained on example and generated pages (GCC)" OFF)
# Set only inside the training build: where the instrumented program writes
# its profile.
set(TARNWICK_PGO_GENERATE "" CACHE PATH "Internal: build the core instrumented, writing its profile here")
mark_as_advanced(TARNWICK_PGO_GENERATE)

if(TARNWICK_SANITIZE OR TARNWICK_TSAN OR TARNWICK_FUZZ)
  if(TARNWICK_LTO OR TARNWICK_PGO)
    message(STATUS "tarnwick: sanitizer build, LTO and PGO left off")
  endif()
  set(TARNWICK_LTO OFF)
  set(TARNWICK_PGO OFF)
endif()
if((TARNWICK_LTO OR TARNWICK_PGO OR TARNWICK_PGO_GENERATE) AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "TARNWICK_LTO and TARNWICK_PGO need GCC (g++)")
endif()

if(TARNWICK_LTO)
  # Fat objects: the static library also works for a host linking without
  # LTO.  gcc-ar writes the archive's index of the LTO symbols.
  add_compile_options(-flto=auto -ffat-lto-objects)
  add_link_options(-flto=auto)
  if(CMAKE_CXX_COMPILER_AR)
    set(CMAKE_AR "${CMAKE_CXX_COMPILER_AR}")
  endif()
  if(CMAKE_CXX_COMPILER_RANLIB)
    set(CMAKE_RANLIB "${CMAKE_CXX_COMPILER_RANLIB}")
  endif()
endif()

# Profile files are named after the objects' paths below the build folder,
# so that the training build's profile fits this build's objects.
set(tarnwick_profile_dir "${CMAKE_BINARY_DIR}/pgo-profile")
if(TARNWICK_PGO_GENERATE)
  add_link_options(-fprofile-generate)
endif()

# Compiles the core target instrumented (training build) or with the
# training run's profile (TARNWICK_PGO).
function(tarnwick_profile target)
  if(TARNWICK_PGO_GENERATE)
    target_compile_options(${target} PRIVATE -fprofile-generate=${TARNWICK_PGO_GENERATE}
                           -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    return()
  endif()
  if(NOT TARNWICK_PGO)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Code the training does not reach (the callable entries, the gateway's
  # paths) stays optimised as without a profile.
  target_compile_options(${target} PRIVATE -fprofile-use=${tarnwick_profile_dir}
                         -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-partial-training -Wno-missing-profile)
  # The training build runs inside this one's build tool, which does not
  # share its job slots with it: it gets a number of its own.
  include(ProcessorCount)
  ProcessorCount(tarnwick_train_jobs)
  if(tarnwick_train_jobs LESS 1)
    set(tarnwick_train_jobs 2)
  elseif(tarnwick_train_jobs GREATER 6)
    set(tarnwick_train_jobs 6)
  endif()
  get_target_property(sources ${target} SOURCES)
  set(stamp "${tarnwick_profile_dir}/trained")
  set(train "${CMAKE_BINARY_DIR}/pgo-train")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${tarnwick_profile_dir}
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${train}
            -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
            -DTARNWICK_TESTS=OFF -DTARNWICK_GATEWAY=OFF -DTARNWICK_PGO=OFF -DTARNWICK_LTO=OFF
            -DTARNWICK_SCANNER=${TARNWICK_SCANNER}
            -DTARNWICK_PGO_GENERATE=${tarnwick_profile_dir}
    COMMAND ${CMAKE_COMMAND} --build ${train} --target tarnwick --parallel ${tarnwick_train_jobs}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/pgo-train ${train}/tarnwick
            ${PROJECT_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/tools/pgo-train ${PROJECT_SOURCE_DIR}/bench/gen-page
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Training run for profile-guided optimisation"
    VERBATIM)
  add_custom_target(${target}_profile DEPENDS ${stamp})
  add_dependencies(${target} ${target}_profile)
  # Every object of the core is compiled again after a new training run.
  # The scanner and parser that flex and bison write into each build folder
  # name that folder in their line directives, so their functions' source
  # locations differ from the training build's: the profile still fits
  # (same code), and the warning that says so is left out.
  foreach(source ${sources})
    set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${stamp})
    if(source MATCHES "^${CMAKE_CURRENT_BINARY_DIR}/")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -Wno-coverage-mismatch)
    endif()
  endforeach()
endfunction()
