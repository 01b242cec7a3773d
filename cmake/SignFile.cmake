# Signs one Windows program file in place with Authenticode (SHA-256):
#   cmake -DOSSLSIGNCODE=<tool> -DPKCS12=<certificate.p12> -DPASSWORD_FILE=<file>
#         [-DTIMESTAMP=<RFC 3161 server address>] -P SignFile.cmake <file.exe>
# The password is read from its file, never from a command line. Written for
# osslsigncode 2.5 (Debian 12) and later.
math(EXPR last "${CMAKE_ARGC} - 1")
set(file "${CMAKE_ARGV${last}}")
set(timestamp "")
if(TIMESTAMP)
    set(timestamp -ts ${TIMESTAMP})
endif()
file(REMOVE "${file}.signed")
execute_process(
    COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${PKCS12} -readpass ${PASSWORD_FILE} -h sha256
            -n "Rurive儿歌音乐盒" ${timestamp} -in ${file} -out ${file}.signed
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${file}.signed")
    message(FATAL_ERROR "osslsigncode could not sign ${file}")
endif()
file(RENAME "${file}.signed" "${file}")
