; The Windows installer of the program: planogram-setup.exe.
;
;   makensis -INPUTCHARSET UTF8 -DOUTFILE=<setup.exe> -DVERSION=<x.y.z> -DPUBLISHER=<name>
;            -DICON=<planogram.ico> -DINSTALL_FILES=<nsh> -DUNINSTALL_FILES=<nsh>
;            [-DCOMPRESSOR=zlib] planogram.nsi
;
; INSTALL_FILES and UNINSTALL_FILES (PackageFiles.cmake) install and remove
; exactly the files of the deployed program folder.
;
; For all users of the PC: the program under Program Files, its shortcuts in
; the common Start menu and desktop. The shortcuts start it in its program
; folder, where it turns to the Documents\Планограмма of whoever starts it
; (made on the first start): it keeps settings.ini and processing.log in the
; folder it works in, and Program Files takes no files from a user. Neither
; the installer nor the uninstaller touches that folder.
;
; Nothing changes while the program runs (its files could not be replaced):
; with pages the user is asked to close it (Retry/Cancel); silent (/S) the
; installer ends with EXIT_RUNNING. An installed version goes first, by its
; own uninstaller, which knows its files; a newer one is replaced only when
; the user says so, never silently.

Unicode true
Target amd64-unicode
!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "WinVer.nsh"
!include "WordFunc.nsh"

!define APP_NAME "Планограмма"
!define APP_EXE "planogram.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Planogram"
; The mutex that a running program holds (app/windows/RunningMark.h).
!define RUNNING_MARK "Global\Planogram.Running"

; Exit codes beside NSIS's own (1 cancelled by the user, 2 aborted).
!define EXIT_RUNNING 3
!define EXIT_NEWER_INSTALLED 4
!define EXIT_OLD_WINDOWS 5
!define EXIT_OLD_NOT_REMOVED 6

Name "${APP_NAME}"
OutFile "${OUTFILE}"
; The program folder is named in ASCII: a shortcut also records its target
; in the ANSI code page, and a folder name outside it cannot be resolved
; through that form.
InstallDir "$PROGRAMFILES64\Planogram"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка программы ${APP_NAME}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

Var InstalledVersion

; An update goes into the folder of the installed version.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpdate
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; ProgramRunning: $R0 is 1 while a program of this folder runs, else 0.
; CheckNotRunning: asks to close it until it is closed (Retry), or ends
; with EXIT_RUNNING (Cancel, and always when silent). <what> names the
; interrupted job in the question.
!macro RUNNING_CHECKS un what
Function ${un}ProgramRunning
  StrCpy $R0 0
  ; The mark of any running program, in any session; one made by another
  ; account may refuse access, which still tells it is there.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p.r1 ?e'
  Pop $2
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $R0 1
  ${ElseIf} $2 = 5
    StrCpy $R0 1
  ${EndIf}
  ; A program without the mark (versions before it) is found by its file,
  ; which Windows does not let anyone write while the program runs.
  ${If} $R0 = 0
  ${AndIf} ${FileExists} "$INSTDIR\${APP_EXE}"
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${APP_EXE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r1 ?e'
    Pop $2
    ${If} $1 P= -1
      ${If} $2 = 32
        StrCpy $R0 1
      ${EndIf}
    ${Else}
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${un}CheckNotRunning
  retry:
    Call ${un}ProgramRunning
    ${If} $R0 = 1
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Программа «${APP_NAME}» запущена. Закройте её (у всех пользователей этого компьютера) и нажмите «Повтор». «Отмена» прерывает ${what}." \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro RUNNING_CHECKS "" "установку"
!insertmacro RUNNING_CHECKS "un." "удаление"

Function .onInit
  SetRegView 64
  ; Qt 6 needs Windows 10 or later: an older Windows would install and then
  ; fail at the program's start.
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP \
      "Программа «${APP_NAME}» работает только в 64-разрядных Windows 10 и Windows 11. На этом компьютере более ранняя версия Windows, установка прервана." \
      /SD IDOK
    SetErrorLevel ${EXIT_OLD_WINDOWS}
    Quit
  ${EndIf}

  ReadRegStr $InstalledVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $InstalledVersion != ""
    ${VersionCompare} "$InstalledVersion" "${VERSION}" $0
    ${If} $0 = 1
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
        "Установлена более новая версия программы «${APP_NAME}»: $InstalledVersion. Заменить её версией ${VERSION}?" \
        /SD IDNO IDYES older_confirmed
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
      older_confirmed:
    ${EndIf}
  ${EndIf}

  Call CheckNotRunning
FunctionEnd

Function SkipFolderOnUpdate
  ${If} $InstalledVersion != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Program"
  SetShellVarContext all
  ; Again: the program may have been started while the pages were open.
  Call CheckNotRunning

  ; The installed version is removed first by its own uninstaller, in
  ; place, so that no file it had and this version lacks stays behind.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    DetailPrint "Удаление прежней версии $InstalledVersion"
    ClearErrors
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR' $0
    ${If} ${Errors}
    ${OrIf} $0 <> 0
      MessageBox MB_OK|MB_ICONSTOP \
        "Не удалось удалить прежнюю версию программы «${APP_NAME}» из папки $INSTDIR (код $0). Установка прервана." \
        /SD IDOK
      SetErrorLevel ${EXIT_OLD_NOT_REMOVED}
      Quit
    ${EndIf}
    ; In place, the old uninstaller cannot remove itself.
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}

  !include "${INSTALL_FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; A shortcut starts the program in the folder that is current when it is
  ; made (SetOutPath): the program folder, which the program leaves for the
  ; user's Documents\Планограмма.
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0
  CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  Call un.CheckNotRunning
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.CheckNotRunning

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  ; Version 0.1.0 made its shortcuts for the installing user only.
  SetShellVarContext current
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  SetShellVarContext all

  ; Only what the installer put there: the users' working folders
  ; (settings, log, workbooks) live elsewhere and stay.
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
