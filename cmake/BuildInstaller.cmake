# Makes the installer of rurive-musicbox (run by the Windows build, and by
# the test of signing):
#   cmake -DSTRIP=<strip> -DMAKENSIS=<makensis> -DPROGRAM=<built exe> -DSTAGE=<dir>
#         -DSETUP=<setup.exe> -DVERSION=<x.y.z.w> -DNSI=<rurive-musicbox.nsi> [-DTARGET=<nsis target>]
#         [-DPKCS12=<certificate.p12> -DPASSWORD_FILE=<file> -DOSSLSIGNCODE=<tool> [-DTIMESTAMP=<url>]]
#         -P BuildInstaller.cmake
# The installer carries the program without its debugging symbols. Given a
# certificate, the program, the uninstaller and the installer are each
# signed with it (the program after stripping, which would break a
# signature); without one, all three stay unsigned.
file(MAKE_DIRECTORY ${STAGE})
set(program ${STAGE}/rurive-musicbox.exe)
execute_process(COMMAND ${STRIP} -o ${program} ${PROGRAM} COMMAND_ERROR_IS_FATAL ANY)
set(defines -DPROGRAM=${program} -DOUTFILE=${SETUP} -DVERSION=${VERSION})
if(TARGET)
    list(APPEND defines -DTARGET=${TARGET})
endif()
if(PKCS12)
    # makensis runs the signing of the uninstaller and of itself from
    # another folder: the paths must not be relative.
    get_filename_component(PKCS12 "${PKCS12}" ABSOLUTE)
    get_filename_component(PASSWORD_FILE "${PASSWORD_FILE}" ABSOLUTE)
    if(NOT EXISTS "${PKCS12}" OR NOT EXISTS "${PASSWORD_FILE}")
        message(FATAL_ERROR "Signing needs the certificate (${PKCS12}) and its password file (${PASSWORD_FILE})")
    endif()
    set(sign ${CMAKE_COMMAND} -DOSSLSIGNCODE=${OSSLSIGNCODE} -DPKCS12=${PKCS12} -DPASSWORD_FILE=${PASSWORD_FILE})
    if(TIMESTAMP)
        list(APPEND sign -DTIMESTAMP=${TIMESTAMP})
    endif()
    list(APPEND sign -P ${CMAKE_CURRENT_LIST_DIR}/SignFile.cmake)
    execute_process(COMMAND ${sign} ${program} COMMAND_ERROR_IS_FATAL ANY)
    list(JOIN sign " " command)
    list(APPEND defines "-DSIGN=${command}")
endif()
execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 ${defines} ${NSI} COMMAND_ERROR_IS_FATAL ANY)
