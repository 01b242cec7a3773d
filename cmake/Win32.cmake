# The Windows build: the Win32 backend, the program file's resources and
# the installer. Included by the top-level CMakeLists.txt when WIN32.
enable_language(RC)

add_library(platform_win32 OBJECT
    src/platform/win32/Application.cpp
    src/platform/win32/Buttons.cpp
    src/platform/win32/Controls.cpp
    src/platform/win32/Images.cpp
    src/platform/win32/Launcher.cpp
    src/platform/win32/MemoryTrim.cpp
    src/platform/win32/Skin.cpp
    src/platform/win32/Timer.cpp
    src/platform/win32/WebView.cpp)
target_compile_definitions(platform_win32 PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_link_libraries(platform_win32 PUBLIC platform_core ole32 oleaut32 uuid windowscodecs msimg32 shell32 gdi32
                      user32)
set(PLATFORM_BACKEND platform_win32)
# The icon and the version block (windres).
set(PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/resources/windows/rurive-musicbox.rc)
set_property(SOURCE ${PLATFORM_SOURCES} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/icon)
set_property(SOURCE ${PLATFORM_SOURCES} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/icon/MAINICON.ico)

# add_windows_program_parts(target): a GUI program, and its installer.
function(add_windows_program_parts target)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    find_program(MAKENSIS makensis)
    if(NOT MAKENSIS)
        message(STATUS "makensis not found: no installer")
        return()
    endif()
    set(setup ${PROJECT_BINARY_DIR}/rurive-musicbox-setup.exe)
    set(stripped ${PROJECT_BINARY_DIR}/installer/${target}.exe)
    set(target_arch "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(target_arch -DTARGET=amd64-unicode)
    endif()
    # The installer carries the program without its debugging symbols.
    add_custom_command(
        OUTPUT ${setup}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/installer
        COMMAND ${CMAKE_STRIP} -o ${stripped} $<TARGET_FILE:${target}>
        COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DPROGRAM=${stripped} -DOUTFILE=${setup}
                -DVERSION=${PROJECT_VERSION} ${target_arch} ${PROJECT_SOURCE_DIR}/installer/rurive-musicbox.nsi
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/installer/rurive-musicbox.nsi
        COMMENT "Building the installer"
        VERBATIM)
    add_custom_target(installer ALL DEPENDS ${setup})
endfunction()
