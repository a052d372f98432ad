; Installer of the probe for 64-bit Windows: one copy per machine in Program
; Files, the tray program started at every user's log-on, and an uninstaller
; that takes all of it away again. The user's settings stay in the user's
; registry, as with any program that is removed and may come back.
;
;   makensis -DVERSION=x.y.z -DSOURCE=<deployed folder> -DOUTFILE=<setup.exe> qova-network-test.nsi

Unicode true
Target amd64-unicode
!include "x64.nsh"
!include "MUI2.nsh"

!define NAME "Qova Network Test"
!define EXE "qova-network-test.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QovaNetworkTest"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${NAME}"
OutFile "${OUTFILE}"
; Always Program Files, whatever a command line (/D=) or an earlier
; installation says: the machine's Run key starts the program for every user,
; and a folder of the administrator's choosing (C:\Qova) inherits from the
; drive that ordinary users may add and change files in it. No directory page.
InstallDir "$PROGRAMFILES64\${NAME}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${NAME} needs 64-bit Windows."
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Install"
    ; Set again here: /D= is applied after .onInit.
    StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${RUN_KEY}" "${NAME}" '"$INSTDIR\${EXE}"'

    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "BrenvikInc"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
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
SectionEnd
