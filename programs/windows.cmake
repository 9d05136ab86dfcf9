# EFHC.exe and EFHC2.exe: GUI programs (no console window of their own), each
# one file with the C++ runtime inside, an icon when the build is given the
# desktop icon's picture, a version resource and a manifest that makes them
# per-monitor DPI aware.
add_library(loader_program_layer STATIC program_options.cpp program_main_windows.cpp help_as_paragraphs.cpp)
target_include_directories(loader_program_layer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(loader_program_layer PRIVATE LOADER_VERSION="${PROJECT_VERSION}")
target_compile_definitions(loader_program_layer PUBLIC LOADER_HAVE_WIN32=1)
target_link_libraries(loader_program_layer PUBLIC loader_frontend_common loader_win32)
if(LOADER_DOOR)
  target_link_libraries(loader_program_layer PUBLIC loader_door)
  target_compile_definitions(loader_program_layer PUBLIC LOADER_HAVE_DOOR=1)
endif()

# A folder of PNG icons (16..256 px, one folder a size as packaging/ lays them
# out) from a native build: LOADER_WIN32_ICONS=BUILD/packaging/icons.
set(LOADER_WIN32_ICONS "" CACHE PATH "The native build's packaging/icons folder, for the programs' .ico")
find_package(Python3 COMPONENTS Interpreter)

# The licence's own copyright line, for the version resources.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE LOADER_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(LOADER_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
foreach(program EFHC EFHC2)
  string(TOLOWER ${program} stem)
  set(app_id ${LOADER_APP_ID_PREFIX}.${stem})
  set(LOADER_ICON_LINE "")
  if(LOADER_WIN32_ICONS AND Python3_FOUND)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/${stem}.ico)
    set(pngs)
    foreach(size 16 24 32 48 64 128 256)
      list(APPEND pngs ${LOADER_WIN32_ICONS}/${size}x${size}/${app_id}.png)
    endforeach()
    add_custom_command(OUTPUT ${ico}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py ${ico} ${pngs}
      DEPENDS ${pngs} ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py
      COMMENT "${program}'s icon as an .ico")
    set(LOADER_ICON_LINE "1 ICON \"${ico}\"")
  endif()
  set(LOADER_NAME ${program})
  set(LOADER_VERSION ${PROJECT_VERSION})
  set(LOADER_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${stem}.manifest)
  configure_file(windows.manifest.in ${LOADER_MANIFEST} @ONLY)
  # The program and its screensaver: one program, which takes the saver's
  # arguments when its file is named .scr (Screen Saver Settings lists the
  # .scr by its file description).
  foreach(kind exe scr)
    set(LOADER_FILE_NAME ${program}.${kind})
    set(LOADER_DESCRIPTION ${program})
    if(kind STREQUAL scr)
      set(LOADER_DESCRIPTION "${program} screensaver")
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${stem}_${kind}.rc)
    configure_file(windows_resources.rc.in ${rc} @ONLY)
    set(target ${program})
    if(kind STREQUAL scr)
      set(target ${program}_scr)
    endif()
    add_executable(${target} WIN32 ${stem}_main.cpp ${rc})
    # The resource script includes the settings dialog's ids.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/frontends/win32)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${program} SUFFIX .${kind})
    if(LOADER_ICON_LINE)
      set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
    endif()
    target_link_libraries(${target} PRIVATE loader_program_layer)
    # One file with nothing beside it: the C++ runtime and winpthreads go inside.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endforeach()
endforeach()

# EFHC.com and EFHC2.com: console twins that cmd and PowerShell pick for
# "EFHC" before EFHC.exe. Each starts the .exe beside it on its own console
# handles and waits, so the prompt waits too and gets its exit status.
foreach(program EFHC EFHC2)
  add_executable(${program}_console console_twin_windows.cpp)
  set_target_properties(${program}_console PROPERTIES OUTPUT_NAME ${program} SUFFIX .com)
  target_compile_definitions(${program}_console PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
  target_link_options(${program}_console PRIVATE -municode -static-libgcc -s)
endforeach()
