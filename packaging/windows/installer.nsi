; Per-user installer of the Kestova launcher: no administrator rights, installs below
; %LOCALAPPDATA%\Programs\Kestova, and its uninstaller keeps the user's client home
; (%LOCALAPPDATA%\Kestova: the saved server and the log).
; makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<folder with kestova.exe and shared\> -DOUTFILE=<setup.exe>
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!define PRODUCT "케스토바"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova"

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

Section "${PRODUCT} (필수)" SectionProgram
  SectionIn RO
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
