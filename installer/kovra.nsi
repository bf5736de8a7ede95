; Kovra's installer: per user (no administrator rights), into %LOCALAPPDATA%\Programs\Kovra,
; with a Start-menu entry and an uninstaller registered for the user's "Apps" list.
;
;   makensis -DKOVRA_EXE=path\to\kovra.exe -DOUT_FILE=kovra-2.3.0-setup.exe installer/kovra.nsi
;
; Silent: kovra-2.3.0-setup.exe /S [/D=C:\some\folder]   uninstall: uninstall.exe /S
; A 64-bit installer for a 64-bit program (and for wine64, which runs no 32-bit code).
Target amd64-unicode
; makensis works in this file's folder: relative paths start here.
SetCompressor /SOLID lzma

!ifndef KOVRA_EXE
  !error "KOVRA_EXE: the path of kovra.exe to install"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "kovra-setup.exe"
!endif
!define PRODUCT "Kovra"
!ifndef VERSION
  !error "VERSION: the program's version (scripts/build-installer takes it from CMakeLists.txt)"
!endif
!define PUBLISHER "kovra"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.kovra.connect"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
Icon "../icons/icon.ico"
UninstallIcon "../icons/icon.ico"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

; A running Kovra holds kovra.exe open: replacing or removing it then would stop half way. Its
; single-instance mutex says whether it runs: "Local\com.kovra.connect-" and the user's SID, in
; this logon session. Silent runs end with exit code 2.
!macro REFUSE_WHILE_RUNNING
  ; The SID as text: the token's TokenUser (class 1) begins with a pointer to the SID.
  StrCpy $6 ""
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x8, *p .r1) i .r0'
  IntCmp $0 0 no_sid
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
  System::Alloc $2
  Pop $3
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r0'
  IntCmp $0 0 token_read
  System::Call '*$3(p .r4)'
  System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r5) i .r0'
  IntCmp $0 0 token_read
  System::Call '*$5(&w${NSIS_MAX_STRLEN} .r6)'
  System::Call 'kernel32::LocalFree(p r5)'
  token_read:
  System::Free $3
  System::Call 'kernel32::CloseHandle(p r1)'
  no_sid:
  ; Without the SID there is no name to look for: refusing then would lock the user out.
  StrCmp $6 "" not_running
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\com.kovra.connect-$6") p .r0'
  IntPtrCmp $0 0 not_running
  System::Call 'kernel32::CloseHandle(p r0)'
  MessageBox MB_ICONSTOP "${PRODUCT} 正在运行，请先退出 ${PRODUCT} 再试。" /SD IDOK
  Abort
  not_running:
!macroend
Function .onInit
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd
Function un.onInit
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

; Kovra's users read Simplified Chinese: the installer's pages and buttons too.
LoadLanguageFile "${NSISDIR}/Contrib/Language files/SimpChinese.nlf"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Kovra"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=kovra.exe" "${KOVRA_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kovra.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kovra.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes only what the installer put there: the user's data folder (.kovra) and the tools'
; configuration stay.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\kovra.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
