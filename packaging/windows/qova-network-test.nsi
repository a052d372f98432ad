; Installer of the probe for 64-bit Windows: one copy per machine in Program
; Files, the tray program started at every user's log-on, and an uninstaller
; that takes all of it away again. The user's settings stay in the user's
; registry, as with any program that is removed and may come back, unless the
; user says otherwise: the uninstaller asks (keeping them is the default), and
; a silent uninstallation removes them only when told to
; (uninstall.exe /S /REMOVESETTINGS).
;
;   makensis -DVERSION=x.y.z -DSOURCE=<deployed folder> -DOUTFILE=<setup.exe> qova-network-test.nsi
;
; The client API's credentials come from the command line, for the provider's
; deployment tools (setup.exe /S /USER=name /PASSWORD=secret), or from a page
; of the interactive installation; they go into the installing user's
; settings, which the program makes private to that user and administrators
; when it starts.

Unicode true
Target amd64-unicode
!include "x64.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

!define NAME "Qova Network Test"
!define EXE "qova-network-test.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QovaNetworkTest"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\BrenvikInc\Qova Network Test"

Var ApiUser
Var ApiPassword
Var UserField
Var PasswordField
Var RemoveSettings

Name "${NAME}"
OutFile "${OUTFILE}"
; Always Program Files, whatever a command line (/D=) or an earlier
; installation says: the machine's Run key starts the program for every user,
; and a folder of the administrator's choosing (C:\Qova) inherits from the
; drive that ordinary users may add and change files in it. No directory page.
InstallDir "$PROGRAMFILES64\${NAME}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

Page custom CredentialsPage CredentialsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The program starts at every log-on, so an upgrade or an uninstallation
; meets it running, in every user's session, and Windows refuses to replace
; or delete its DLLs. It is ended the way it ends left-over updaters: each
; process whose image lies in the installation folder, matched by its full
; path, ended with exit code 9 and waited for.
!macro EndRunningProgram un
Function ${un}EndRunningProgram
    ; Other users' processes need the debug privilege, which an
    ; administrator holds but has not enabled.
    System::Call 'kernel32::GetCurrentProcess() p .r0'
    System::Call 'advapi32::OpenProcessToken(p r0, i 0x28, *p .r1) i .r2'
    ${If} $2 <> 0
        ; TOKEN_PRIVILEGES with one entry, SE_PRIVILEGE_ENABLED; its LUID at
        ; offset 4.
        System::Call '*(i 1, l 0, i 2) p .r3'
        IntPtrOp $4 $3 + 4
        System::Call 'advapi32::LookupPrivilegeValueW(p 0, w "SeDebugPrivilege", p r4) i .r2'
        ${If} $2 <> 0
            System::Call 'advapi32::AdjustTokenPrivileges(p r1, i 0, p r3, i 0, p 0, p 0)'
        ${EndIf}
        System::Free $3
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}

    System::Call 'kernel32::GetCurrentProcessId() i .r9'
    StrCpy $8 "$INSTDIR\"
    StrLen $7 $8
    ; TH32CS_SNAPPROCESS; a PROCESSENTRY32W of 568 bytes, the process ID at
    ; offset 8.
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r6'
    ${If} $6 P<> -1
        System::Call '*(i 568, i, i, i, l, i, i, i, i, i, &w260, i) p .r5'
        System::Call 'kernel32::Process32FirstW(p r6, p r5) i .r0'
        ${DoWhile} $0 <> 0
            System::Call '*$5(i, i, i .r1)'
            ${If} $1 <> $9
                ; SYNCHRONIZE, PROCESS_QUERY_LIMITED_INFORMATION, PROCESS_TERMINATE
                System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i r1) p .r2'
                ${If} $2 P<> 0
                    StrCpy $3 ${NSIS_MAX_STRLEN}
                    System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r4, *i r3 r3) i .r0'
                    StrCpy $4 $4 $7
                    ${If} $0 <> 0
                    ${AndIf} $4 == $8
                        DetailPrint "Ending the running program (process $1)"
                        System::Call 'kernel32::TerminateProcess(p r2, i 9)'
                        System::Call 'kernel32::WaitForSingleObject(p r2, i 15000)'
                    ${EndIf}
                    System::Call 'kernel32::CloseHandle(p r2)'
                ${EndIf}
            ${EndIf}
            System::Call 'kernel32::Process32NextW(p r6, p r5) i .r0'
        ${Loop}
        System::Free $5
        System::Call 'kernel32::CloseHandle(p r6)'
    ${EndIf}
FunctionEnd
!macroend
!insertmacro EndRunningProgram ""
!insertmacro EndRunningProgram "un."

; For the installing user, not with the installer's administrator rights:
; Explorer starts it in the user's own, unelevated session.
Function StartProgram
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

Function .onInstSuccess
    ; The finish page offers it; a silent installation has none.
    ${If} ${Silent}
        Call StartProgram
    ${EndIf}
FunctionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${NAME} needs 64-bit Windows."
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/USER=" $ApiUser
    ${If} ${Errors}
        StrCpy $ApiUser ""
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/PASSWORD=" $ApiPassword
    ${If} ${Errors}
        StrCpy $ApiPassword ""
    ${EndIf}
FunctionEnd

; Asked only when neither the command line nor an earlier installation gave
; a password: an upgrade keeps the one the probe has.
Function CredentialsPage
    ${If} $ApiPassword == ""
        ReadRegStr $ApiPassword HKCU "${SETTINGS_KEY}" "client_api_password"
        ${If} $ApiPassword != ""
            StrCpy $ApiPassword ""
            Abort
        ${EndIf}
    ${EndIf}
    ${If} $ApiUser == ""
        ReadRegStr $ApiUser HKCU "${SETTINGS_KEY}" "client_api_user"
    ${EndIf}
    ${If} $ApiUser == ""
        StrCpy $ApiUser "zlk"
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Client API access" \
        "The user name and password your provider gave for this probe."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 12u "User name:"
    Pop $0
    ${NSD_CreateText} 0 13u 100% 12u "$ApiUser"
    Pop $UserField
    ${NSD_CreateLabel} 0 32u 100% 12u "Password:"
    Pop $0
    ${NSD_CreatePassword} 0 45u 100% 12u "$ApiPassword"
    Pop $PasswordField
    ${NSD_CreateLabel} 0 66u 100% 24u \
        "Without a password the probe cannot take orders from your provider or report to it."
    Pop $0
    nsDialogs::Show
FunctionEnd

Function CredentialsPageLeave
    ${NSD_GetText} $UserField $ApiUser
    ${NSD_GetText} $PasswordField $ApiPassword
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    StrCpy $RemoveSettings 0
    ${un.GetParameters} $R0
    ClearErrors
    ${un.GetOptions} $R0 "/REMOVESETTINGS" $R1
    ${IfNot} ${Errors}
        StrCpy $RemoveSettings 1
    ${EndIf}
FunctionEnd

Section "Install"
    ; Set again here: /D= is applied after .onInit.
    StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
    Call EndRunningProgram
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${RUN_KEY}" "${NAME}" '"$INSTDIR\${EXE}"'

    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}"

    ; Only what was given: an upgrade without them keeps the probe's own.
    ${If} $ApiUser != ""
        WriteRegStr HKCU "${SETTINGS_KEY}" "client_api_user" "$ApiUser"
    ${EndIf}
    ${If} $ApiPassword != ""
        WriteRegStr HKCU "${SETTINGS_KEY}" "client_api_password" "$ApiPassword"
    ${EndIf}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "BrenvikInc"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
    Call un.EndRunningProgram
    DeleteRegValue HKLM "${RUN_KEY}" "${NAME}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    ; Only what the installer put there, and the log the program writes
    ; beside itself; never a folder the user may have pointed elsewhere.
    !include "${FILELIST}"
    Delete "$INSTDIR\zelk.log"
    Delete "$INSTDIR\zelk.log.1"
    Delete "$INSTDIR\autoupdater\launch-autoupdate-windows.exe"
    RMDir "$INSTDIR\autoupdater"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    ; The settings hold the client API password; a user who is done with the
    ; probe may want them gone, one who reinstalls would have to ask the
    ; provider again. Silently the answer is no, as before.
    ${If} $RemoveSettings <> 1
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
            "Also remove your settings of ${NAME}, with its user name and password, and its log?$\r$\n$\r$\nKeep them if you will install it again." \
            /SD IDNO IDNO +2
        StrCpy $RemoveSettings 1
    ${EndIf}
    ${If} $RemoveSettings = 1
        DetailPrint "Removing your settings and log"
        DeleteRegKey HKCU "${SETTINGS_KEY}"
        DeleteRegKey /ifempty HKCU "Software\BrenvikInc"
        ; The log the program writes where a standard user can, when the
        ; installation folder takes no file from them; the user's own folder,
        ; not the one shared by all users.
        SetShellVarContext current
        Delete "$LOCALAPPDATA\BrenvikInc\${NAME}\zelk.log"
        Delete "$LOCALAPPDATA\BrenvikInc\${NAME}\zelk.log.1"
        RMDir "$LOCALAPPDATA\BrenvikInc\${NAME}"
        RMDir "$LOCALAPPDATA\BrenvikInc"
        SetShellVarContext all
    ${EndIf}
SectionEnd
