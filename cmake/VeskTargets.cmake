# Warnings are errors in our own code only; Qt and system headers come in as SYSTEM.
function(vesk_configure_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  if(VESK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# The code of an executable's folder (its subsystem folders too), less its main and the
# folders named after PLUGINS (plug-ins of their own), as a library the tests link too. While
# a folder has only its main the library is an interface that forwards the links.
function(vesk_add_program_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 program "" "" "PLUGINS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  list(REMOVE_ITEM sources ${folder}/main.cpp)
  foreach(plugin IN LISTS program_PLUGINS)
    list(FILTER sources EXCLUDE REGEX "^${folder}/${plugin}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${program_UNPARSED_ARGUMENTS})
    vesk_configure_target(${target})
    vesk_precompile_headers(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${program_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# Qt plug-ins in the bundle's Contents/PlugIns, each from a folder of the calling directory,
# mapped by QPluginLoader only when an operation first needs one: the heavy engines (browser,
# video) and the broker's desktop commands. Neither program links the browser engine, QtPdf
# or FFmpeg, and the broker starts on QtCore alone, so starting them stays cheap. Each plug-in
# takes from the library only the objects it uses.
function(vesk_add_engine_plugin target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  add_library(${target} MODULE ${sources})
  target_link_libraries(${target} PRIVATE VeskShellCore ${ARGN})
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${VESK_BUNDLE_CONTENTS}/PlugIns")
  add_dependencies(vesk-programs ${target})
  vesk_configure_target(${target})
  vesk_set_bundle_modes(${target} ${VESK_BUNDLE_DIR})
endfunction()

# What each program is entitled to travels inside it, as a property list in this ELF
# section; VeskSignedEntitlements reads it back. Added after linking, and a changed
# property list relinks the program so the section is always the current one. In an iCloud
# build the programs of VESK_ICLOUD_PROGRAMS get the iCloud keys added to theirs.
set(VESK_ENTITLEMENTS_SECTION "vesk_entitlements")
function(vesk_embed_entitlements target plist)
  if(VESK_ICLOUD_CONTAINER_IDENTIFIER AND target IN_LIST VESK_ICLOUD_PROGRAMS)
    file(READ ${plist} content)
    string(REPLACE "</dict>" "${VESK_ICLOUD_ENTITLEMENTS}</dict>" content "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${plist})
    set(plist "${CMAKE_BINARY_DIR}/entitlements/${target}.entitlements")
    file(WRITE ${plist} "${content}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --add-section ${VESK_ENTITLEMENTS_SECTION}=${plist}
                             $<TARGET_FILE:${target}>
                     VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${plist})
endfunction()

# Every build of a target that writes into `folder` (the bundle, or the simulated runtime beside
# it) gives the whole folder its fixed modes afterwards: the linker and the folders CMake makes
# take the umask's, and configure_file the checkout's.
function(vesk_set_bundle_modes target folder)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${PROJECT_SOURCE_DIR}/scripts/set-bundle-modes.sh ${folder}
                     VERBATIM)
endfunction()

# Headers nearly every file of ours includes, compiled once per target: Qt's and QCoro's for
# every target, GoogleTest's too for the tests.
set(VESK_PRECOMPILED_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject>
    <QJsonValue> <QList> <QMap> <QObject> <QString> <QStringList> <QCoro/QCoroFuture>
    <QCoro/QCoroTask> <functional> <memory> <optional> <variant> <vector>)
function(vesk_precompile_headers target)
  target_precompile_headers(${target} PRIVATE ${VESK_PRECOMPILED_HEADERS} ${ARGN})
endfunction()
