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

# The code of an executable's folder (its subsystem folders too), less its main, as a library
# the tests link too. While a folder has only its main the library is an interface that
# forwards the links.
function(vesk_add_program_library target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  list(REMOVE_ITEM sources ${folder}/main.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARGN})
    vesk_configure_target(${target})
    vesk_precompile_headers(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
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

# Headers nearly every file of ours includes, compiled once per target: Qt's and QCoro's for
# every target, GoogleTest's too for the tests.
set(VESK_PRECOMPILED_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject>
    <QJsonValue> <QList> <QMap> <QObject> <QString> <QStringList> <QCoro/QCoroFuture>
    <QCoro/QCoroTask> <functional> <memory> <optional> <variant> <vector>)
function(vesk_precompile_headers target)
  target_precompile_headers(${target} PRIVATE ${VESK_PRECOMPILED_HEADERS} ${ARGN})
endfunction()
