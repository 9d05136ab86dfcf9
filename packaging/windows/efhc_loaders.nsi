; The EFHC loaders' installer for 64-bit Windows (tools/build_windows.sh runs
; makensis on it): EFHC.exe and EFHC2.exe in Program Files with their console
; twins EFHC.com and EFHC2.com (what cmd runs for "EFHC") and Start-menu
; shortcuts that start in that folder, EFHC.scr and EFHC2.scr in System32 where Screen Saver Settings
; lists them, and an uninstaller that takes every file and key of ours away.
; /S installs and uninstalls silently.
; makensis -DVERSION=1.0.0 -DFILES=DIR -DOUTFILE=SETUP.exe [-DICON=FILE.ico]
Unicode true
!include "FileFunc.nsh"
; A 64-bit installer: wine64 alone runs no 32-bit one, and a 32-bit
; installer's System32 would be redirected to SysWOW64.
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "EFHC loaders"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_KEY "Software\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
; Both offer "Show details" and start with it closed.
ShowInstDetails hide
ShowUninstDetails hide
!ifdef ICON
Icon "${ICON}"
UninstallIcon "${ICON}"
!endif
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${FILES}/EFHC.exe"
  File "${FILES}/EFHC2.exe"
  File "${FILES}/EFHC.com"
  File "${FILES}/EFHC2.com"
  File "${FILES}/README.txt"
  File "${FILES}/LICENSE.txt"
  File "${FILES}/BBS.txt"
  File "${FILES}/install-xtrn.ini"
  SetOutPath "$SYSDIR"
  File "${FILES}/EFHC.scr"
  File "${FILES}/EFHC2.scr"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  ; A shortcut starts in the output folder current when it is made.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\EFHC.lnk" "$INSTDIR\EFHC.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\EFHC2.lnk" "$INSTDIR\EFHC2.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\EFHC.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; Apps & features shows the size: the install folder's and the two savers', in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${GetSize} "$SYSDIR" "/M=EFHC*.scr /S=0K /G=0" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section Uninstall
  SetRegView 64
  SetShellVarContext all
  Delete "$INSTDIR\EFHC.exe"
  Delete "$INSTDIR\EFHC2.exe"
  Delete "$INSTDIR\EFHC.com"
  Delete "$INSTDIR\EFHC2.com"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\BBS.txt"
  Delete "$INSTDIR\install-xtrn.ini"
  Delete "$SYSDIR\EFHC.scr"
  Delete "$SYSDIR\EFHC2.scr"
  Delete "$SMPROGRAMS\${PRODUCT}\EFHC.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\EFHC2.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The screensavers' settings, of the user who uninstalls.
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
