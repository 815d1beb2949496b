; Per-user installer of the Kestova launcher: no administrator rights, installs below
; %LOCALAPPDATA%\Programs\Kestova, and its uninstaller keeps the user's client home
; (%LOCALAPPDATA%\Kestova: the saved server and the log).
; makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<folder with kestova.exe and shared\> -DOUTFILE=<setup.exe>
;   [-DSIGN_FILE=<command that signs the file it is given> -DUNINSTALLER_COPY=<where the signed uninstaller is kept>]
; (packaging/windows/make-installer calls it so.)
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "케스토바"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova"
; Every running kestova.exe holds this mutex of the session (clients/launcher/app.cpp).
!define RUNNING_MARK "Local\Kestova.Launcher.Running"
; A silent run waits this many half seconds for the launcher to end, then fails and changes nothing.
!define SILENT_WAIT_STEPS 20

; The uninstaller is signed before it is packed into the setup, and the setup once it is written;
; each command signs the file in place and fails the build when it fails.
!ifdef SIGN_FILE
  !uninstfinalize '${SIGN_FILE} "%1" "${UNINSTALLER_COPY}"' = 0
  !finalize '${SIGN_FILE} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestova"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "Kestova"
VIAddVersionKey /LANG=1042 "FileDescription" "Kestova launcher setup"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "LegalCopyright" "© Kestova"

!define MUI_ICON "kestova.ico"
!define MUI_UNICON "kestova.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestova.exe"
!define MUI_FINISHPAGE_RUN_TEXT "지금 ${PRODUCT} 열기"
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

; Files of a running launcher can't be replaced or removed: the installer would leave an old
; kestova.exe beside new files, the uninstaller the files without their registry entry. So both
; stop before they change anything until no launcher runs: the user retries or cancels, a silent
; run waits a bounded time. Abort ends the run with exit code 2.
!macro DEFINE_WAIT_FOR_LAUNCHER PREFIX
Function ${PREFIX}WaitForLauncher
  StrCpy $R1 ${SILENT_WAIT_STEPS}
  ${Do}
    ; A mutex that exists but can't be opened (ERROR_ACCESS_DENIED) is held by a launcher too.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p .R0 ?e'
    Pop $R2
    ${If} $R0 P<> 0
      System::Call 'kernel32::CloseHandle(p R0)'
    ${ElseIf} $R2 <> 5
      Return
    ${EndIf}
    ${If} ${Silent}
      ${If} $R1 <= 0
        Abort "$(${PREFIX}LAUNCHER_STILL_RUNNING)"
      ${EndIf}
      IntOp $R1 $R1 - 1
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${PREFIX}LAUNCHER_RUNNING)" IDRETRY retry
      Abort "$(${PREFIX}LAUNCHER_STILL_RUNNING)"
      retry:
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_FOR_LAUNCHER ""
!insertmacro DEFINE_WAIT_FOR_LAUNCHER "un."

Section "${PRODUCT} (필수)" SectionProgram
  SectionIn RO
  Call WaitForLauncher
  SetOutPath "$INSTDIR"
  File "${STAGE}\kestova.exe"
  SetOutPath "$INSTDIR\shared"
  File /r "${STAGE}\shared\*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\케스토바.lnk" "$INSTDIR\kestova.exe" "" "$INSTDIR\kestova.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\케스토바 서버 주소 바꾸기.lnk" "$INSTDIR\kestova.exe" "--setup" \
    "$INSTDIR\kestova.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kestova"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestova.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "바탕 화면 바로 가기" SectionDesktop
  CreateShortcut "$DESKTOP\케스토바.lnk" "$INSTDIR\kestova.exe" "" "$INSTDIR\kestova.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "케스토바 런처와 연결 화면 파일을 설치해요."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "바탕 화면에 케스토바 바로 가기를 만들어요."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  Call un.WaitForLauncher
  Delete "$INSTDIR\kestova.exe"
  RMDir /r "$INSTDIR\shared"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\케스토바.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\케스토바 서버 주소 바꾸기.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$DESKTOP\케스토바.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The client home (%LOCALAPPDATA%\Kestova) stays: it holds the user's saved server and log.
SectionEnd
