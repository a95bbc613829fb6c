; The Windows x64 installer: the VST 3 bundle (with the user guide inside) into the system VST 3
; folder, the factory presets into the system-wide VST 3 presets folder, torvex-host.exe and an
; uninstaller listed in the installed programs into its own folder.
; scripts/package.sh defines VERSION, STAGE (the folder with the bundle, the presets and the
; notices), OUTFILE, PRESET_LIST (an include file deleting each factory preset), SIZE_KB and,
; when a signing command is set, SIGN_COMMAND.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "x64.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Brannoway Torvex"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; With SetShellVarContext all, $APPDATA is the machine's ProgramData folder, where VST 3 hosts look
; for presets shared by every user.
!define PRESETS_ROOT "$APPDATA\VST3 Presets"
!define PRESETS_DIR "${PRESETS_ROOT}\Brannoway\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Brannoway"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!ifdef SIGN_COMMAND
!uninstfinalize '${SIGN_COMMAND} "%1"'
!endif

Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}\LICENSE.txt"

!macro UseSystemLocations
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
!macroend

Function .onInit
    !insertmacro UseSystemLocations
FunctionEnd

Function un.onInit
    !insertmacro UseSystemLocations
FunctionEnd

Section "Install"
    ; An earlier version's own uninstaller removes what that version installed (its factory presets
    ; by name, its bundle), so no file of it stays beside the new ones; presets the user saved stay.
    ; Run in place, it leaves itself, which WriteUninstaller replaces, and the entry is rewritten.
    ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
        ExecWait '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
    ${EndIf}
    RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    SetOutPath "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    File /r "${STAGE}\${PRODUCT}.vst3\*"
    SetOutPath "${PRESETS_DIR}"
    File "${STAGE}\Presets\*.vstpreset"
    SetOutPath "$INSTDIR"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\THIRD-PARTY-NOTICES.txt"
    File "${STAGE}\CHANGELOG.txt"
    File "${STAGE}\torvex-host.exe"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brannoway"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    RMDir "$COMMONFILES64\VST3"
    ; The presets folder may also hold presets the user saved there: only the factory files go, and
    ; the folders only when they are left empty.
    !include "${PRESET_LIST}"
    RMDir "${PRESETS_DIR}"
    RMDir "${PRESETS_ROOT}\Brannoway"
    RMDir "${PRESETS_ROOT}"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\CHANGELOG.txt"
    Delete "$INSTDIR\torvex-host.exe"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
