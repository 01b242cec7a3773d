# The Windows build: the Win32 backend, the program file's resources and
# the installer. Included by the top-level CMakeLists.txt when WIN32.
enable_language(RC)

# The Windows tests run from the Linux build, under Wine.
if(NOT DEFINED BUILD_TESTING)
    set(BUILD_TESTING OFF CACHE BOOL "Build the tests")
endif()

add_library(platform_backend OBJECT
    src/platform/win32/Application.cpp
    src/platform/win32/BrowserEvents.cpp
    src/platform/win32/BrowserSite.cpp
    src/platform/win32/Buttons.cpp
    src/platform/win32/Controls.cpp
    src/platform/win32/Images.cpp
    src/platform/win32/Launcher.cpp
    src/platform/win32/MemoryTrim.cpp
    src/platform/win32/PageChannel.cpp
    src/platform/win32/SessionVolume.cpp
    src/platform/win32/Settings.cpp
    src/platform/win32/Skin.cpp
    src/platform/win32/SystemWatch.cpp
    src/platform/win32/Timer.cpp
    src/platform/win32/WebView.cpp)
target_compile_definitions(platform_backend PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                                                    _WIN32_WINNT=0x0601)
target_link_libraries(platform_backend PUBLIC platform_core ole32 oleaut32 uuid urlmon windowscodecs msimg32 shell32
                      gdi32 user32 advapi32 iphlpapi)

# The program's manifest, for this build's processor.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MANIFEST_ARCH amd64)
else()
    set(MANIFEST_ARCH x86)
endif()
configure_file(resources/windows/rurive-musicbox.manifest.in ${PROJECT_BINARY_DIR}/manifest/rurive-musicbox.manifest
               @ONLY)

# add_program_resources(target): a GUI program with the icon, the version
# block and the manifest (windres).
function(add_program_resources target)
    set(rc ${PROJECT_SOURCE_DIR}/resources/windows/rurive-musicbox.rc)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/icon
                                                                  ${PROJECT_BINARY_DIR}/manifest)
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/icon/MAINICON.ico
                                                             ${PROJECT_BINARY_DIR}/manifest/rurive-musicbox.manifest)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# The installer of rurive-musicbox, which carries the program without its
# debugging symbols (cmake/BuildInstaller.cmake). With a certificate (a
# PKCS#12 file and a file holding its password) the program, the uninstaller
# and the installer are signed with Authenticode by osslsigncode, time-stamped
# when a time-stamp server is named; without one they stay unsigned.
set(RURIVE_SIGN_PKCS12 "$ENV{RURIVE_SIGN_PKCS12}" CACHE FILEPATH "PKCS#12 file to sign the Windows programs with")
set(RURIVE_SIGN_PASSWORD_FILE "$ENV{RURIVE_SIGN_PASSWORD_FILE}" CACHE FILEPATH "File holding the PKCS#12 password")
set(RURIVE_SIGN_TIMESTAMP "$ENV{RURIVE_SIGN_TIMESTAMP}" CACHE STRING "RFC 3161 time-stamp server for signing")
find_program(MAKENSIS makensis)
if(MAKENSIS)
    set(setup ${PROJECT_BINARY_DIR}/rurive-musicbox-setup.exe)
    set(target_arch "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(target_arch -DTARGET=amd64-unicode)
    endif()
    set(signing "")
    if(RURIVE_SIGN_PKCS12)
        find_program(OSSLSIGNCODE osslsigncode REQUIRED)
        set(signing -DPKCS12=${RURIVE_SIGN_PKCS12} -DPASSWORD_FILE=${RURIVE_SIGN_PASSWORD_FILE}
                    -DOSSLSIGNCODE=${OSSLSIGNCODE} -DTIMESTAMP=${RURIVE_SIGN_TIMESTAMP})
        message(STATUS "Signing the program, its uninstaller and installer with ${RURIVE_SIGN_PKCS12}")
    endif()
    add_custom_command(
        OUTPUT ${setup}
        COMMAND ${CMAKE_COMMAND} -DSTRIP=${CMAKE_STRIP} -DMAKENSIS=${MAKENSIS} -DPROGRAM=$<TARGET_FILE:rurive-musicbox>
                -DSTAGE=${PROJECT_BINARY_DIR}/installer -DSETUP=${setup} -DVERSION=${PROJECT_VERSION} ${target_arch}
                -DNSI=${PROJECT_SOURCE_DIR}/installer/rurive-musicbox.nsi ${signing}
                -P ${PROJECT_SOURCE_DIR}/cmake/BuildInstaller.cmake
        DEPENDS rurive-musicbox ${PROJECT_SOURCE_DIR}/installer/rurive-musicbox.nsi
                ${PROJECT_SOURCE_DIR}/cmake/BuildInstaller.cmake ${PROJECT_SOURCE_DIR}/cmake/SignFile.cmake
        COMMENT "Building the installer"
        VERBATIM)
    add_custom_target(installer ALL DEPENDS ${setup})
else()
    message(STATUS "makensis not found: no installer")
endif()
