# Shared compile settings for the project's own targets.
add_library(plyndra_warnings INTERFACE)
if(MSVC)
  target_compile_options(plyndra_warnings INTERFACE /W4 /permissive- /utf-8)
  if(PLYNDRA_WERROR)
    target_compile_options(plyndra_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(plyndra_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(PLYNDRA_WERROR)
    target_compile_options(plyndra_warnings INTERFACE -Werror)
  endif()
endif()
# Qt strings from char* must be spelled out; no silent ASCII casts.
target_compile_definitions(plyndra_warnings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS QT_DISABLE_DEPRECATED_UP_TO=0x060400)

# plyndra_add_library(NAME <name> SOURCES ... [LINK ...])
# A static library of ours: warnings on, src/ on the include path so headers
# are included as "merge/MergeFrame.h", "settings/Settings.h", ...
function(plyndra_add_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LINK" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINK} PRIVATE plyndra_warnings)
endfunction()

# PLYNDRA_SANITIZE: everything (our libraries, the program, the tests) built
# with AddressSanitizer and UndefinedBehaviorSanitizer; any undefined
# behaviour stops the program. scripts/test.sh runs the tests so built too.
option(PLYNDRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(PLYNDRA_SANITIZE)
  set(plyndra_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(${plyndra_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${plyndra_sanitizers})
endif()
