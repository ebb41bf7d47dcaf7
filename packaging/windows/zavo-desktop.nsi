; The Windows installer: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Zavo AI, a Start-menu entry and an uninstaller.
;   /S         silent (nothing shown)
;   /PASSIVE   the updater's mode: progress only, no questions; waits for the
;              running program to end, then starts the new version
;   /D=folder  where to install (last, unquoted)
; makensis -DVERSION=1.2.3 -DPROGRAM_DIR=<laid-out program> -DICON=<.ico> -DOUTFILE=<exe>
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Zavo AI"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.zavo.ai"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "Zavo AI"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Zavo AI"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\PortugueseBR.nlf"

Var Passive

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  StrCpy $Passive 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PASSIVE" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; The updater ends the program right after starting the installer: wait (at
; most 30 s) until its file can be replaced.
Function WaitForProgramToEnd
  StrCpy $R2 0
  ${DoWhile} $R2 < 60
    ClearErrors
    ${IfNot} ${FileExists} "$INSTDIR\zavo-desktop.exe"
      ${Break}
    ${EndIf}
    Rename "$INSTDIR\zavo-desktop.exe" "$INSTDIR\zavo-desktop.exe.old"
    ${IfNot} ${Errors}
      Delete "$INSTDIR\zavo-desktop.exe.old"
      ${Break}
    ${EndIf}
    Sleep 500
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext current
  Call WaitForProgramToEnd
  SetOverwrite on
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\zavo-desktop.exe"
  File "${PROGRAM_DIR}\WebView2Loader.dll"
  SetOutPath "$INSTDIR\zavo-worker"
  File "${PROGRAM_DIR}\zavo-worker\zavo-worker.exe"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zavo-desktop.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Zavo AI"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zavo-desktop.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Passive == 1
    Exec '"$INSTDIR\zavo-desktop.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\zavo-worker\zavo-worker.exe"
  RMDir "$INSTDIR\zavo-worker"
  Delete "$INSTDIR\zavo-desktop.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
