; The Windows installer of the music box. Built by the Windows build
; (cmake/BuildInstaller.cmake):
;   makensis -INPUTCHARSET UTF8 -DPROGRAM=<exe> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z.w>
;            [-DTARGET=amd64-unicode] [-DSIGN=<command>] rurive-musicbox.nsi
; (TARGET: the installer's own architecture, for a 64-bit program; the
; default is a 32-bit installer. SIGN: a command that signs the file named
; after it in place, run on the uninstaller and on the installer once each is
; written.)
;
; Installs for the current user (the default, also with /S) or, on the
; choice page or with /ALLUSERS, for all users. It runs with the rights of
; whoever starts it, so a per-user install never asks for elevation; only
; once all users are chosen does it start itself again with the
; administrators' rights (the system asks for them) and wait for that copy.
; The uninstaller finds the mode from where the uninstall entry for its own
; folder lives, and elevates in the same way for an all-users install. A
; copy of the program running from the install folder is asked to close
; (with /S: closed) before anything is replaced or removed. The uninstaller
; removes the program, itself, the Start-menu shortcut, the Add/Remove
; Programs entry and the browser-control setting the installer wrote.
Unicode true
!ifdef TARGET
Target ${TARGET}
!endif
SetCompressor /SOLID lzma
!ifdef SIGN
!uninstfinalize '${SIGN} "%1"' = 0
!finalize '${SIGN} "%1"' = 0
!endif

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define NAME "Rurive儿歌音乐盒"
!define EXE "rurive-musicbox.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RuriveMusicBox"
; The browser control renders the program's page in the newest document mode
; the machine has (11001: IE11 edge mode) only with this value for the
; program file's name.
!define EMULATION_KEY "Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION"
!define EMULATION_MODE 11001
; Window classes of the program: every running copy has its hidden
; application window from the start, and its main window once shown.
!define APPLICATION_CLASS "RuriveApplication"
!define FORM_CLASS "RuriveForm"

!define SEE_MASK_NOCLOSEPROCESS 0x40
!define SYNCHRONIZE 0x00100000
!define PROCESS_TERMINATE 0x0001
!define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
!define ERROR_ACCESS_DENIED 5

Name "${NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
ShowInstDetails nevershow
ShowUninstDetails nevershow

LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

Var AllUsers
; 1 in the copy started again with the administrators' rights.
Var Elevated
; The folder given with /D=, or empty.
Var GivenDir
Var ModeDialog
Var CurrentUserRadio
Var AllUsersRadio

Page custom ModePage ModePageLeave
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; /ALLUSERS: install for all users. /ELEVATED: this copy was started again
; with the administrators' rights, and must not start another.
!macro ReadOptions
    StrCpy $AllUsers 0
    StrCpy $Elevated 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/ELEVATED" $R1
    ${IfNot} ${Errors}
        StrCpy $Elevated 1
    ${EndIf}
!macroend

!macro Functions UN
Function ${UN}ApplyMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

; Whether this process has the administrators' rights: "Admin" only when
; elevated (or where the system has no UAC), "User" for a UAC-limited
; administrator. Pushes 1 or 0.
Function ${UN}IsAdmin
    Push $R0
    UserInfo::GetAccountType
    Pop $R0
    ${If} $R0 == "Admin"
        StrCpy $R0 1
    ${Else}
        StrCpy $R0 0
    ${EndIf}
    Exch $R0
FunctionEnd

; Starts this program again with the administrators' rights and the
; parameters on the stack, waits for it and ends with its exit code. Returns
; only when the rights could not be had (the user said no).
Function ${UN}RunElevated
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    System::Call '*(&l4, i ${SEE_MASK_NOCLOSEPROCESS}, p $HWNDPARENT, w "runas", w "$EXEPATH", w R0, p 0, \
                   i ${SW_SHOWNORMAL}, p 0, p 0, p 0, p 0, i 0, p 0, p 0) p .R1'
    System::Call 'shell32::ShellExecuteExW(p R1) i .R2'
    ${If} $R2 != 0
        System::Call '*$R1(i, i, p, p, p, p, p, i, p, p, p, p, i, p, p .R3)'
        ${If} $HWNDPARENT != 0
            HideWindow
        ${EndIf}
        System::Call 'kernel32::WaitForSingleObject(p R3, i -1)'
        System::Call 'kernel32::GetExitCodeProcess(p R3, *i .R4)'
        System::Call 'kernel32::CloseHandle(p R3)'
        System::Free $R1
        SetErrorLevel $R4
        Quit
    ${EndIf}
    System::Free $R1
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; The process id of a running copy of the installed program (its program
; file $INSTDIR\${EXE}), or 0, on the stack.
Function ${UN}FindRunningProgram
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    StrCpy $R0 0
    StrCpy $R1 0
    ${Do}
        FindWindow $R1 "${APPLICATION_CLASS}" "" "" $R1
        ${If} $R1 == 0
            ${ExitDo}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p R1, *i .R2)'
        System::Call 'kernel32::OpenProcess(i ${PROCESS_QUERY_LIMITED_INFORMATION}, i 0, i R2) p .R3'
        ${If} $R3 != 0
            System::Call 'kernel32::QueryFullProcessImageNameW(p R3, i 0, w .R4, *i ${NSIS_MAX_STRLEN}) i .s'
            System::Call 'kernel32::CloseHandle(p R3)'
            Pop $R3
            ${If} $R3 != 0
            ${AndIf} $R4 == "$INSTDIR\${EXE}"
                StrCpy $R0 $R2
                ${ExitDo}
            ${EndIf}
        ${EndIf}
    ${Loop}
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Nothing is replaced or removed while the program runs from the install
; folder: the user is asked to close it and try again (or to cancel, which
; aborts); when silent, its windows are closed as by the user, and a copy
; that does not end within ten seconds is ended.
Function ${UN}CloseRunningProgram
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrCpy $R5 0
    ${Do}
        Call ${UN}FindRunningProgram
        Pop $R0
        ${If} $R0 == 0
            ${ExitDo}
        ${EndIf}
        ${IfNot} ${Silent}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                "${NAME} 正在运行。$\r$\n请先关闭它，然后点击“重试”继续；点击“取消”退出。" IDRETRY retry
            Abort
          retry:
            ${Continue}
        ${EndIf}
        IntOp $R5 $R5 + 1
        ${If} $R5 > 3
            Abort
        ${EndIf}
        System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}|${PROCESS_TERMINATE}, i 0, i R0) p .R1'
        StrCpy $R2 0
        ${Do}
            FindWindow $R2 "${FORM_CLASS}" "" "" $R2
            ${If} $R2 == 0
                ${ExitDo}
            ${EndIf}
            System::Call 'user32::GetWindowThreadProcessId(p R2, *i .R3)'
            ${If} $R3 == $R0
                System::Call 'user32::PostMessageW(p R2, i ${WM_CLOSE}, p 0, p 0)'
            ${EndIf}
        ${Loop}
        ${If} $R1 != 0
            System::Call 'kernel32::WaitForSingleObject(p R1, i 10000) i .R4'
            ${If} $R4 != 0
                System::Call 'kernel32::TerminateProcess(p R1, i 1)'
                System::Call 'kernel32::WaitForSingleObject(p R1, i 5000)'
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p R1)'
        ${EndIf}
    ${Loop}
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro Functions ""
!insertmacro Functions "un."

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

; All users chosen: without the administrators' rights, the install goes on
; in a copy started with them. Returns when this process may install (it
; has the rights, or is that copy); pushes 0 when the rights were refused.
Function ElevateForAllUsers
    Push $R0
    StrCpy $R0 1
    ${If} $Elevated == 0
        Call IsAdmin
        Pop $R0
        ${If} $R0 == 0
            StrCpy $R0 "/ALLUSERS /ELEVATED"
            ${If} ${Silent}
                StrCpy $R0 "$R0 /S"
            ${EndIf}
            ${If} $GivenDir != ""
                StrCpy $R0 "$R0 /D=$GivenDir"
            ${EndIf}
            Push $R0
            Call RunElevated
            StrCpy $R0 0
        ${EndIf}
    ${EndIf}
    Exch $R0
FunctionEnd

Function .onInit
    !insertmacro ReadOptions
    ; A folder given with /D= is kept.
    StrCpy $GivenDir $INSTDIR
    ${If} ${Silent}
    ${AndIf} $AllUsers == 1
        Call ElevateForAllUsers
        Pop $R0
        ${If} $R0 == 0
            SetErrorLevel ${ERROR_ACCESS_DENIED}
            Quit
        ${EndIf}
    ${EndIf}
    Call ApplyMode
    ${If} $INSTDIR == ""
        Call DefaultDirectory
    ${EndIf}
FunctionEnd

Function ModePage
    ; The copy started with the administrators' rights has its mode already.
    ${If} $Elevated == 1
        Abort
    ${EndIf}
    nsDialogs::Create 1018
    Pop $ModeDialog
    ${NSD_CreateLabel} 0 0 100% 24u "请选择为谁安装 ${NAME}："
    Pop $0
    ${NSD_CreateRadioButton} 10u 30u 100% 12u "仅为我安装"
    Pop $CurrentUserRadio
    ${NSD_CreateRadioButton} 10u 46u 100% 12u "为这台电脑的所有用户安装（需要管理员权限）"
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
        Call ElevateForAllUsers
        Pop $0
        ${If} $0 == 0
            MessageBox MB_OK|MB_ICONEXCLAMATION "为所有用户安装需要管理员权限。您也可以选择仅为自己安装。"
            Abort
        ${EndIf}
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call ApplyMode
    ${If} $GivenDir == ""
        Call DefaultDirectory
    ${EndIf}
FunctionEnd

Section
    Call CloseRunningProgram
    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}"

    ; SHCTX is HKLM for all users, HKCU for one.
    WriteRegDWORD SHCTX "${EMULATION_KEY}" "${EXE}" ${EMULATION_MODE}
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${NAME}"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "Rurive"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $1
SectionEnd

; The install this uninstaller belongs to is the one whose uninstall entry
; names its folder: for all users when that entry is the machine's.
Function un.onInit
    !insertmacro ReadOptions
    StrCpy $AllUsers 0
    ReadRegStr $R0 HKLM "${UNINST_KEY}" "InstallLocation"
    ${If} $R0 != ""
    ${AndIf} $R0 == $INSTDIR
        StrCpy $AllUsers 1
    ${EndIf}
    ${If} $AllUsers == 1
    ${AndIf} $Elevated == 0
        Call un.IsAdmin
        Pop $R0
        ${If} $R0 == 0
            ; "_?=" must come last.
            StrCpy $R0 "/ELEVATED"
            ${If} ${Silent}
                StrCpy $R0 "$R0 /S"
            ${EndIf}
            Push "$R0 _?=$INSTDIR"
            Call un.RunElevated
            MessageBox MB_OK|MB_ICONEXCLAMATION "${NAME} 是为所有用户安装的，卸载它需要管理员权限。" /SD IDOK
            SetErrorLevel ${ERROR_ACCESS_DENIED}
            Quit
        ${EndIf}
    ${EndIf}
    Call un.ApplyMode
FunctionEnd

Section Uninstall
    Call un.CloseRunningProgram
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegValue SHCTX "${EMULATION_KEY}" "${EXE}"
    ; The program writes the same value for the user who runs it, at every
    ; start: the current user's goes as well, whichever the install's mode.
    DeleteRegValue HKCU "${EMULATION_KEY}" "${EXE}"
    DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
