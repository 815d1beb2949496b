; Installer of the Kestova launcher, in one of two modes:
; - for the user who runs it (the default for a person): no administrator rights, below
;   %LOCALAPPDATA%\Programs\Kestova, the user's own shortcuts and uninstall entry (HKCU);
; - for every user of the PC (/ALLUSERS, the choice on the first page, or the default when run as
;   the machine, SYSTEM, as deployment tools do): below %ProgramFiles%\Kestova, the common
;   shortcuts and an uninstall entry under HKLM; only this mode asks for elevation.
; No mode of install or uninstall touches a client home (%LOCALAPPDATA%\Kestova of any user: the
; saved server and the log). Exit codes: see EXIT_* below and the README.
; makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<folder with kestova.exe and shared\> -DOUTFILE=<setup.exe>
;   [-DSIGN_FILE=<command that signs the file it is given> -DUNINSTALLER_COPY=<where the signed uninstaller is kept>]
; (packaging/windows/make-installer calls it so.)
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; Elevation is asked for at run time, by starting the setup again, and only for all users.
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

!define PRODUCT "케스토바"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova"
; The Windows Installer package writes this key (packaging/windows/kestova.wxs).
!define MSI_KEY "Software\Kestova\Package"
; Every running kestova.exe holds this mutex in its session's namespace and in the global one
; (clients/launcher/app.cpp): a per-user install looks in its own session, a per-machine one in
; every session.
!define RUNNING_MARK "Kestova.Launcher.Running"
; A silent run waits this many half seconds for the launcher to end, then fails and changes nothing.
!define SILENT_WAIT_STEPS 20
; Exit codes besides 0 (done) and NSIS's own 1 (cancelled by the user); each leaves everything as it was.
!define EXIT_LAUNCHER_RUNNING 2
!define EXIT_OTHER_INSTALL 3
; ERROR_ELEVATION_REQUIRED: a silent run for all users without administrator rights.
!define EXIT_NEEDS_ADMIN 740
; Files that could not be written after the program was: run the setup again.
!define EXIT_INCOMPLETE 4

; The uninstaller is signed before it is packed into the setup, and the setup once it is written;
; each command signs the file in place and fails the build when it fails.
!ifdef SIGN_FILE
  !uninstfinalize '${SIGN_FILE} "%1" "${UNINSTALLER_COPY}"' = 0
  !finalize '${SIGN_FILE} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "Kestova"
VIAddVersionKey /LANG=1042 "FileDescription" "Kestova launcher setup"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "LegalCopyright" "© Kestova"

; 1 when installing for every user of the PC.
Var AllUsers
; 1 when the mode was given on the command line, or the setup was started again to elevate.
Var ModeGiven
; 1 when /D= named the folder.
Var DirGiven
Var RadioCurrentUser
Var RadioAllUsers

!define MUI_ICON "kestova.ico"
!define MUI_UNICON "kestova.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestova.exe"
!define MUI_FINISHPAGE_RUN_TEXT "지금 ${PRODUCT} 열기"
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

LangString LAUNCHER_RUNNING ${LANG_KOREAN} "케스토바가 실행 중이라 설치를 계속할 수 없어요.$\r$\n$\r$\n연결 화면이 열려 있으면 서버에 연결하거나 작업 관리자에서 kestova.exe를 끝낸 다음 [다시 시도]를 눌러 주세요."
LangString LAUNCHER_STILL_RUNNING ${LANG_KOREAN} "케스토바가 실행 중이라 설치하지 않았어요."
LangString un.LAUNCHER_RUNNING ${LANG_KOREAN} "케스토바가 실행 중이라 제거를 계속할 수 없어요.$\r$\n$\r$\n연결 화면이 열려 있으면 서버에 연결하거나 작업 관리자에서 kestova.exe를 끝낸 다음 [다시 시도]를 눌러 주세요."
LangString un.LAUNCHER_STILL_RUNNING ${LANG_KOREAN} "케스토바가 실행 중이라 제거하지 않았어요."
LangString MODE_TITLE ${LANG_KOREAN} "설치 방식"
LangString MODE_SUBTITLE ${LANG_KOREAN} "이 PC에서 누가 ${PRODUCT}를 쓸지 골라 주세요."
LangString MODE_CURRENT_USER ${LANG_KOREAN} "나만 쓰기: 이 사용자 계정에만 설치해요."
LangString MODE_ALL_USERS ${LANG_KOREAN} "이 PC의 모든 사용자: 모든 계정에 설치해요. 관리자 권한이 필요해요."
LangString ALREADY_FOR_ALL_USERS ${LANG_KOREAN} "${PRODUCT}가 이미 이 PC의 모든 사용자용으로 설치되어 있어요. 업데이트하려면 [이 PC의 모든 사용자]를 골라 주세요."
LangString MANAGED_BY_MSI ${LANG_KOREAN} "${PRODUCT}가 Windows Installer 패키지(.msi)로 설치되어 있어요. 새 .msi 패키지로 업데이트해 주세요."
LangString NO_ELEVATION ${LANG_KOREAN} "관리자 권한을 얻지 못해 모든 사용자용으로 설치하지 않았어요."
LangString un.NO_ELEVATION ${LANG_KOREAN} "관리자 권한을 얻지 못해 제거하지 않았어요."
LangString FILES_NOT_WRITTEN ${LANG_KOREAN} "연결 화면 파일을 쓰지 못해 설치를 마치지 못했어요. 설치 프로그램을 다시 실행해 주세요."

; Files of a running launcher can't be replaced or removed: the installer would leave an old
; kestova.exe beside new files, the uninstaller the files without their registry entry. So both
; stop before they change anything until no launcher runs: the user retries or cancels, a silent
; run waits a bounded time. Abort ends the run with exit code 2. For all users the launchers of
; every session count, also those of other users (their marks exist but can't be opened:
; ERROR_ACCESS_DENIED).
!macro DEFINE_WAIT_FOR_LAUNCHER PREFIX
Function ${PREFIX}LauncherMarkHeld ; name on the stack; pushes 1 when held, else 0
  Exch $R3
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w R3) p .R0 ?e'
  Pop $R2
  ${If} $R0 P<> 0
    System::Call 'kernel32::CloseHandle(p R0)'
    StrCpy $R3 1
  ${ElseIf} $R2 = 5
    StrCpy $R3 1
  ${Else}
    StrCpy $R3 0
  ${EndIf}
  Exch $R3
FunctionEnd

Function ${PREFIX}WaitForLauncher
  StrCpy $R1 ${SILENT_WAIT_STEPS}
  ${Do}
    Push "Local\${RUNNING_MARK}"
    Call ${PREFIX}LauncherMarkHeld
    Pop $R4
    ${If} $R4 = 0
    ${AndIf} $AllUsers = 1
      Push "Global\${RUNNING_MARK}"
      Call ${PREFIX}LauncherMarkHeld
      Pop $R4
    ${EndIf}
    ${If} $R4 = 0
      Return
    ${EndIf}
    ${If} ${Silent}
      ${If} $R1 <= 0
        SetErrorLevel ${EXIT_LAUNCHER_RUNNING}
        Abort "$(${PREFIX}LAUNCHER_STILL_RUNNING)"
      ${EndIf}
      IntOp $R1 $R1 - 1
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${PREFIX}LAUNCHER_RUNNING)" IDRETRY retry
      SetErrorLevel ${EXIT_LAUNCHER_RUNNING}
      Abort "$(${PREFIX}LAUNCHER_STILL_RUNNING)"
      retry:
    ${EndIf}
  ${Loop}
FunctionEnd

; Pushes 1 when this process may write below %ProgramFiles% and HKLM, else 0.
Function ${PREFIX}IsAdmin
  System::Call 'shell32::IsUserAnAdmin() i .R0'
  ${If} $R0 <> 0
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_FOR_LAUNCHER ""
!insertmacro DEFINE_WAIT_FOR_LAUNCHER "un."

; What an install puts in DIR and the Start menu and desktop of the current shell context; the
; uninstaller and the per-machine setup (replacing the user's own install) remove it with this.
; kestova.exe goes first: when it can't (it runs after all), nothing else goes and REMOVED is 0.
!macro REMOVE_PROGRAM DIR REMOVED
  StrCpy ${REMOVED} 1
  ClearErrors
  Delete "${DIR}\kestova.exe"
  ${If} ${Errors}
    StrCpy ${REMOVED} 0
  ${Else}
    RMDir /r "${DIR}\shared"
    Delete "${DIR}\uninstall.exe"
    RMDir "${DIR}"
    Delete "$SMPROGRAMS\${PRODUCT}\케스토바.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\케스토바 서버 주소 바꾸기.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$DESKTOP\케스토바.lnk"
  ${EndIf}
!macroend

; Pushes 1 when this process runs as the machine (LocalSystem), else 0: the profile of SYSTEM is
; nobody's, so an install of its own would reach no user.
Function IsLocalSystem
  StrCpy $R4 0
  System::Call 'kernel32::GetCurrentProcess() p .R1'
  System::Call 'advapi32::OpenProcessToken(p R1, i 0x0008, *p .R2) i .R3'
  ${If} $R3 <> 0
    ; TokenUser (1): a TOKEN_USER, whose first member points at the user's SID.
    System::Alloc 256
    Pop $R5
    System::Call 'advapi32::GetTokenInformation(p R2, i 1, p R5, i 256, *i .R6) i .R3'
    ${If} $R3 <> 0
      System::Call '*$R5(p .R7)'
      ; WinLocalSystemSid (22).
      System::Call 'advapi32::IsWellKnownSid(p R7, i 22) i .R4'
    ${EndIf}
    System::Free $R5
    System::Call 'kernel32::CloseHandle(p R2)'
  ${EndIf}
  ${If} $R4 <> 0
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd

; Sets the shell context and, unless /D= named it, the folder of the chosen mode: where that mode's
; install already is, else its default.
Function ApplyMode
  ${If} $AllUsers = 1
    SetShellVarContext all
    ${If} $DirGiven <> 1
      ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$PROGRAMFILES64\Kestova"
      ${EndIf}
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $DirGiven <> 1
      ReadRegStr $INSTDIR HKCU "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Kestova"
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; Starts this setup again elevated, for all users, and ends this one. The elevated setup goes on
; from the next page; a refused elevation comes back here.
Function RelaunchElevated
  ClearErrors
  ExecShell "runas" "$EXEPATH" "/ALLUSERS"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(NO_ELEVATION)"
    Return
  ${EndIf}
  Quit
FunctionEnd

Function .onInit
  ${If} $INSTDIR != ""
    StrCpy $DirGiven 1
  ${EndIf}
  ; A package of the Windows Installer is updated by a newer package, never by this setup.
  ReadRegStr $R0 HKLM "${MSI_KEY}" "ProductCode"
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(MANAGED_BY_MSI)" /SD IDOK
    SetErrorLevel ${EXIT_OTHER_INSTALL}
    Quit
  ${EndIf}
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/ALLUSERS" $R2
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    StrCpy $ModeGiven 1
  ${Else}
    ClearErrors
    ${GetOptions} $R1 "/CURRENTUSER" $R2
    ${IfNot} ${Errors}
      StrCpy $ModeGiven 1
      ; Beside an install for all users a second launcher of the user's own would disagree with it.
      ${If} $R0 != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(ALREADY_FOR_ALL_USERS)" /SD IDOK
        SetErrorLevel ${EXIT_OTHER_INSTALL}
        Quit
      ${EndIf}
      StrCpy $AllUsers 0
    ${ElseIf} $R0 != ""
      ; Without a mode the setup updates what is installed.
      StrCpy $AllUsers 1
    ${Else}
      Call IsLocalSystem
      Pop $AllUsers
    ${EndIf}
  ${EndIf}
  Call ApplyMode
  ; For all users (asked for, or to update such an install) without the rights: by hand the setup
  ; starts again elevated, silent it can't ask.
  ${If} $AllUsers = 1
    Call IsAdmin
    Pop $R3
    ${If} $R3 = 0
      ${IfNot} ${Silent}
        Call RelaunchElevated
      ${EndIf}
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The choice of mode, by hand and only for someone who can be an administrator: an elevated
; administrator, or one whose rights the UAC holds back (TokenElevationTypeLimited).
Function ModePage
  ${If} $ModeGiven = 1
    Abort
  ${EndIf}
  Call IsAdmin
  Pop $R0
  ${If} $R0 = 0
    System::Call 'kernel32::GetCurrentProcess() p .R1'
    System::Call 'advapi32::OpenProcessToken(p R1, i 0x0008, *p .R2) i .R3'
    ${If} $R3 = 0
      Abort
    ${EndIf}
    ; TokenElevationType (18), one DWORD.
    System::Call 'advapi32::GetTokenInformation(p R2, i 18, *i .R4, i 4, *i .R5) i .R3'
    System::Call 'kernel32::CloseHandle(p R2)'
    ${If} $R3 = 0
    ${OrIf} $R4 <> 3
      Abort
    ${EndIf}
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(MODE_TITLE)" "$(MODE_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateRadioButton} 0 10u 100% 14u "$(MODE_CURRENT_USER)"
  Pop $RadioCurrentUser
  ${NSD_CreateRadioButton} 0 34u 100% 14u "$(MODE_ALL_USERS)"
  Pop $RadioAllUsers
  ${If} $AllUsers = 1
    ${NSD_Check} $RadioAllUsers
  ${Else}
    ${NSD_Check} $RadioCurrentUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAllUsers $R0
  ${If} $R0 = ${BST_CHECKED}
    Call IsAdmin
    Pop $R1
    ${If} $R1 = 0
      Call RelaunchElevated
      Abort
    ${EndIf}
    StrCpy $AllUsers 1
  ${Else}
    ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R1 != ""
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(ALREADY_FOR_ALL_USERS)"
      Abort
    ${EndIf}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyMode
FunctionEnd

; For all users, the user's own install goes (its files, shortcuts and uninstall entry, never the
; client home): two launchers on one PC would disagree about which one the shortcuts start.
Function RemoveOwnInstall
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == ""
  ${OrIf} $R0 == $INSTDIR
    Return
  ${EndIf}
  SetShellVarContext current
  !insertmacro REMOVE_PROGRAM "$R0" $R1
  SetShellVarContext all
  ; A copy that still runs stays whole, entry and all.
  ${If} $R1 = 1
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
FunctionEnd

Section "${PRODUCT} (필수)" SectionProgram
  SectionIn RO
  Call WaitForLauncher
  ; A file that can't be written (a launcher started after the check, a scanner holding it) must
  ; not leave an old program beside new files under a report of success. kestova.exe goes first:
  ; when it can't be written, nothing has changed.
  SetOverwrite try
  SetOutPath "$INSTDIR"
  ClearErrors
  File "${STAGE}\kestova.exe"
  ${If} ${Errors}
    SetErrorLevel ${EXIT_LAUNCHER_RUNNING}
    Abort "$(LAUNCHER_STILL_RUNNING)"
  ${EndIf}
  ; What an earlier version shipped and this one doesn't must not stay behind.
  RMDir /r "$INSTDIR\shared"
  SetOutPath "$INSTDIR\shared"
  File /r "${STAGE}\shared\*"
  ${If} ${Errors}
    SetErrorLevel ${EXIT_INCOMPLETE}
    Abort "$(FILES_NOT_WRITTEN)"
  ${EndIf}
  SetOverwrite on
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\케스토바.lnk" "$INSTDIR\kestova.exe" "" "$INSTDIR\kestova.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\케스토바 서버 주소 바꾸기.lnk" "$INSTDIR\kestova.exe" "--setup" \
    "$INSTDIR\kestova.exe" 0
  ; SHCTX is HKLM for all users, HKCU for one.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Kestova"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestova.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; Only now that this install is whole does the user's own one go.
  ${If} $AllUsers = 1
    Call RemoveOwnInstall
  ${EndIf}
SectionEnd

Section "바탕 화면 바로 가기" SectionDesktop
  CreateShortcut "$DESKTOP\케스토바.lnk" "$INSTDIR\kestova.exe" "" "$INSTDIR\kestova.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "케스토바 런처와 연결 화면 파일을 설치해요."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "바탕 화면에 케스토바 바로 가기를 만들어요."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The uninstaller removes the install it belongs to: the one for all users when the HKLM entry
; names its folder.
Function un.onInit
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
    SetShellVarContext all
    Call un.IsAdmin
    Pop $R1
    ${If} $R1 = 0
      ${IfNot} ${Silent}
        ClearErrors
        ExecShell "runas" "$EXEPATH" "_?=$INSTDIR"
        ${If} ${Errors}
          MessageBox MB_OK|MB_ICONEXCLAMATION "$(un.NO_ELEVATION)"
        ${Else}
          Quit
        ${EndIf}
      ${EndIf}
      SetErrorLevel ${EXIT_NEEDS_ADMIN}
      Quit
    ${EndIf}
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.WaitForLauncher
  !insertmacro REMOVE_PROGRAM "$INSTDIR" $R1
  ${If} $R1 = 0
    SetErrorLevel ${EXIT_LAUNCHER_RUNNING}
    Abort "$(un.LAUNCHER_STILL_RUNNING)"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The client home (%LOCALAPPDATA%\Kestova) stays: it holds the user's saved server and log.
SectionEnd
