; The Windows installer of the music box. Built by the Windows build:
;   makensis -INPUTCHARSET UTF8 -DPROGRAM=<exe> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z.w>
;            [-DTARGET=amd64-unicode] rurive-musicbox.nsi
; (TARGET: the installer's own architecture, for a 64-bit program; the
; default is a 32-bit installer.)
; Installs for the current user (the default, also with /S) or, on the
; choice page or with /ALLUSERS, for all users. The uninstaller removes the
; program, itself, the Start-menu shortcut and its Add/Remove Programs entry.
Unicode true
!ifdef TARGET
Target ${TARGET}
!endif
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define NAME "Rurive儿歌音乐盒"
!define EXE "rurive-musicbox.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RuriveMusicBox"

Name "${NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel highest
ShowInstDetails nevershow
ShowUninstDetails nevershow

LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

Var AllUsers
Var ModeDialog
Var CurrentUserRadio
Var AllUsersRadio

Page custom ModePage ModePageLeave
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; /ALLUSERS on the command line: 1, otherwise 0.
!macro ReadMode
    StrCpy $AllUsers 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
!macroend

!macro ApplyMode UN
Function ${UN}ApplyMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd
!macroend
!insertmacro ApplyMode ""
!insertmacro ApplyMode "un."

Function DefaultDirectory
    ${If} $AllUsers == 1
!if "${TARGET}" == "amd64-unicode"
        StrCpy $INSTDIR "$PROGRAMFILES64\RuriveMusicBox"
!else
        StrCpy $INSTDIR "$PROGRAMFILES\RuriveMusicBox"
!endif
    ${Else}
        StrCpy $INSTDIR "$LOCALAPPDATA\RuriveMusicBox"
    ${EndIf}
FunctionEnd

Function .onInit
    !insertmacro ReadMode
    Call ApplyMode
    ; A folder given with /D= is kept.
    ${If} $INSTDIR == ""
        Call DefaultDirectory
    ${EndIf}
FunctionEnd

Function ModePage
    nsDialogs::Create 1018
    Pop $ModeDialog
    ${NSD_CreateLabel} 0 0 100% 24u "请选择为谁安装 ${NAME}："
    Pop $0
    ${NSD_CreateRadioButton} 10u 30u 100% 12u "仅为我安装"
    Pop $CurrentUserRadio
    ${NSD_CreateRadioButton} 10u 46u 100% 12u "为这台电脑的所有用户安装"
    Pop $AllUsersRadio
    ${If} $AllUsers == 1
        ${NSD_Check} $AllUsersRadio
    ${Else}
        ${NSD_Check} $CurrentUserRadio
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $AllUsersRadio $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call ApplyMode
    Call DefaultDirectory
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}"

    ; SHCTX is HKLM for all users, HKCU for one.
    ${If} $AllUsers == 1
        StrCpy $0 " /ALLUSERS"
    ${Else}
        StrCpy $0 ""
    ${EndIf}
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${NAME}"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "Rurive"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"$0'
    WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}"$0 /S'
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $1
SectionEnd

Function un.onInit
    !insertmacro ReadMode
    Call un.ApplyMode
FunctionEnd

Section Uninstall
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
