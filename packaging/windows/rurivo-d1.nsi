; The Windows installer of RURIVO D1: Varnik.exe, Tarvox.dll, Quillo.dll and
; the POS-side tools in the one fixed install folder, silent-installable for
; deployment tools. packaging/windows/build-installer runs makensis on it
; with:
;   -DVERSION=X.Y.Z      the package's version (the CMake project's)
;   -DSTAGE=DIR          `cmake --install` of the 32-bit build
;   -DOUTFILE=FILE       the setup program to make
;   -DSIGN_COMMAND=CMD   optional: signs a file named by %1 in place
;
; Command line (also for /S, the silent install):
;   /ORIGINS=https://a.example.com,https://b.example.com
;                 the pages allowed to script Tarvox (Tarvox.ini,
;                 [AllowedOrigins]); without it an existing Tarvox.ini is kept
;   /SDK=1        installs the SDK (headers, import libraries, integrating.md)
;   /REMOVE       removes an installed package (as uninstall.exe /S would),
;                 and waits until it is done
;   /PURGE        with /REMOVE: the merchant's data goes too
; Exit codes: 0 done, 1 cancelled by the user, 2 a refusal or failure, whose
; text is the last line of %TEMP%\rurivo-d1-setup.log.
;
; One package, with the 32-bit programs: it runs on 32- and 64-bit Windows;
; the fixed folder can hold one Tarvox.dll and one Quillo.dll, and the hosts
; that load them (POS programs, the browsers that host ActiveX controls) are
; 32-bit; a 64-bit POS program reaches the 32-bit agent as well through its
; window, the shared areas and the files.

Unicode true
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh
!include Sections.nsh
!include x64.nsh

!ifndef VERSION
  !error "VERSION must be defined (packaging/windows/build-installer)"
!endif
!ifndef STAGE
  !error "STAGE must be defined (packaging/windows/build-installer)"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be defined (packaging/windows/build-installer)"
!endif

!define COMPANY "루모정보통신(주)"
; Every POS program and Tarvox.dll know this folder: it is not chosen.
!define INSTALL_FOLDER "C:\Program Files\${COMPANY}\RURIVO_D1"
!define COMPANY_FOLDER "C:\Program Files\${COMPANY}"
; The agent's key, in the 32-bit view both builds read.
!define COMPANY_KEY "SOFTWARE\${COMPANY}"
!define HOME_KEY "SOFTWARE\${COMPANY}\RuriVO_D1"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RURIVO_D1"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Varnik"
!define START_MENU_FOLDER "RURIVO_D1"
; The agent's hidden window, and its tray menu's exit command.
!define AGENT_WINDOW_CLASS "RurivoD1ProgramWindow"
!define AGENT_WINDOW_TITLE "Varnik"
!define AGENT_EXIT_COMMAND 57665
; How long the agent and the files get to be free after its exit command,
; in 100 ms steps: 15 s.
!define AGENT_END_STEPS 150
; The reader of Tarvox.ini takes Origin1 to Origin100, each under 512 bytes.
!define MAX_ORIGINS 100
!define MAX_ORIGIN_LENGTH 511
; The users of the PC (BUILTIN\Users), by SID: the group's name is
; translated ("사용자" on a Korean Windows).
!define USERS_SID "*S-1-5-32-545"

Name "RURIVO D1"
Caption "RURIVO D1 ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${INSTALL_FOLDER}"
BrandingText "RURIVO D1 ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Korean.nlf"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "RURIVO D1"
VIAddVersionKey /LANG=1042 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1042 "FileDescription" "RURIVO D1 ${VERSION} 설치"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "LegalCopyright" "${COMPANY}"

!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND}'
  !uninstfinalize '${SIGN_COMMAND}'
!endif

Var Origins        ; /ORIGINS= as given
Var OriginsGiven   ; 1 when /ORIGINS= was on the command line
Var Installed      ; the installed package's version, or empty
Var Purge          ; the uninstaller's /PURGE

Page components
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The program files of the package, the same list for install, the in-use
; check and removal.
!macro ForEachProgramFile MACRO
  !insertmacro ${MACRO} "Varnik.exe"
  !insertmacro ${MACRO} "Tarvox.dll"
  !insertmacro ${MACRO} "Quillo.dll"
  !insertmacro ${MACRO} "varnik-pos.dll"
  !insertmacro ${MACRO} "varnik-pos.exe"
  !insertmacro ${MACRO} "varnik-portcheck.exe"
  !insertmacro ${MACRO} "varnik-doctor.exe"
!macroend

; The outcome, for deployment tools that show no window: one line per run
; in %TEMP%\rurivo-d1-setup.log.
!macro LogLine PREFIX
Function ${PREFIX}LogLine
  Exch $0
  Push $1
  ClearErrors
  FileOpen $1 "$TEMP\rurivo-d1-setup.log" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWriteUTF16LE $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro LogLine ""
!insertmacro LogLine "un."

; Says why the run stops (a box unless silent, the details, the log) and
; ends it with exit code 2. Nothing may have been changed before a refusal.
!macro Refuse PREFIX TEXT
  DetailPrint "${TEXT}"
  Push "RURIVO D1 ${VERSION}: ${TEXT}"
  Call ${PREFIX}LogLine
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; Asks every agent this session can reach to end through its exit command,
; and waits for it to be gone; then every program file must be free (a
; program still running, in this or another user's session, or a DLL loaded
; by a POS program or a browser cannot be opened for writing). Leaves on the
; stack "" when all is free, else the name of the first file in use.
; One file of the list: $1 becomes its name when it cannot be opened for
; writing (and is left alone once a file has been found).
!macro CheckOneFile FILE
  ${If} $1 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $2 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      StrCpy $1 "${FILE}"
    ${Else}
      FileClose $2
    ${EndIf}
  ${EndIf}
!macroend
!macro EndAgentAndCheckFiles PREFIX
Function ${PREFIX}EndAgentAndCheckFiles
  Push $0
  Push $1
  Push $2
  Push $3
  FindWindow $0 "${AGENT_WINDOW_CLASS}" "${AGENT_WINDOW_TITLE}"
  ${If} $0 <> 0
    DetailPrint "Varnik.exe가 실행 중입니다: 끝내기 명령을 보냅니다."
    Push "RURIVO D1 ${VERSION}: Varnik.exe was running; its exit command was sent"
    Call ${PREFIX}LogLine
  ${EndIf}
  ; Posted, not sent: an agent busy with the terminal or a dialog takes it
  ; when it is free again; once more half-way, in case it was lost.
  StrCpy $3 0
  ${Do}
    ${If} $0 = 0
    ${OrIf} $3 >= ${AGENT_END_STEPS}
      ${Break}
    ${EndIf}
    ${If} $3 = 0
    ${OrIf} $3 = 75
      System::Call 'user32::PostMessageW(p r0, i ${WM_COMMAND}, p ${AGENT_EXIT_COMMAND}, p 0)'
    ${EndIf}
    Sleep 100
    IntOp $3 $3 + 1
    FindWindow $0 "${AGENT_WINDOW_CLASS}" "${AGENT_WINDOW_TITLE}"
  ${Loop}
  ; The window goes before the process: the files are free a moment later.
  ${Do}
    StrCpy $1 ""
    !insertmacro ForEachProgramFile CheckOneFile
    ${If} $1 == ""
    ${OrIf} $3 >= ${AGENT_END_STEPS}
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $3 $3 + 1
  ${Loop}
  ${If} $1 == ""
  ${AndIf} $0 <> 0
    StrCpy $1 "Varnik.exe"
  ${EndIf}
  Pop $3
  Pop $2
  Exch
  Pop $0
  Exch $1
FunctionEnd
!macroend
!insertmacro EndAgentAndCheckFiles ""
!insertmacro EndAgentAndCheckFiles "un."

; In CheckOrigins: the verdict $5 when the part after the scheme ($2) holds
; TEXT.
!macro OriginMustNotHold TEXT WHAT
  ${If} $5 == ""
    ClearErrors
    ${WordFind} $2 "${TEXT}" "E*" $4
    ${IfNot} ${Errors}
      StrCpy $5 "/ORIGINS=의 출처에 ${WHAT}: '$1'"
    ${EndIf}
  ${EndIf}
!macroend

; Checks /ORIGINS=: a comma-separated list of origins, each "http://" or
; "https://" and a host with an optional port, nothing after it. Leaves ""
; on the stack when the list is sound, else what is wrong with it.
Function CheckOrigins
  Push $0  ; the rest of the list
  Push $1  ; one origin
  Push $2  ; its part after the scheme
  Push $3  ; count
  Push $4  ; scratch
  Push $5  ; the verdict
  StrCpy $0 $Origins
  StrCpy $3 0
  StrCpy $5 ""
  ${Do}
    ${WordFind} $0 "," "+1{" $1
    ${If} $1 == $0
      StrCpy $0 ""
    ${Else}
      StrLen $4 $1
      IntOp $4 $4 + 1
      StrCpy $0 $0 "" $4
    ${EndIf}
    IntOp $3 $3 + 1
    StrLen $4 $1
    ${If} $4 > ${MAX_ORIGIN_LENGTH}
      StrCpy $5 "/ORIGINS=의 출처가 너무 깁니다 (${MAX_ORIGIN_LENGTH}자까지): $1"
    ${ElseIf} $3 > ${MAX_ORIGINS}
      StrCpy $5 "/ORIGINS=에 출처가 너무 많습니다 (${MAX_ORIGINS}개까지)."
    ${Else}
      StrCpy $2 ""
      StrCpy $4 $1 8
      ${If} $4 == "https://"
        StrCpy $2 $1 "" 8
      ${Else}
        StrCpy $4 $1 7
        ${If} $4 == "http://"
          StrCpy $2 $1 "" 7
        ${EndIf}
      ${EndIf}
      ${If} $2 == ""
        StrCpy $5 "/ORIGINS=의 출처는 http:// 또는 https://와 호스트입니다: '$1'"
      ${Else}
        ; Nothing but the host and its port: no path, query, user, space or quote.
        !insertmacro OriginMustNotHold "/" "경로가 있습니다"
        !insertmacro OriginMustNotHold "?" "물음이 있습니다"
        !insertmacro OriginMustNotHold "#" "조각이 있습니다"
        !insertmacro OriginMustNotHold "@" "사용자 이름이 있습니다"
        !insertmacro OriginMustNotHold " " "공백이 있습니다"
        !insertmacro OriginMustNotHold "$\"" "따옴표가 있습니다"
      ${EndIf}
    ${EndIf}
    ${If} $5 != ""
    ${OrIf} $0 == ""
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $0 $5
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Tarvox.ini's [AllowedOrigins] from /ORIGINS=: Origin1, Origin2, ... in
; the order given; the rest of the file stays.
Function WriteOrigins
  Push $0
  Push $1
  Push $2
  Push $3
  DeleteINISec "$INSTDIR\Tarvox.ini" "AllowedOrigins"
  StrCpy $0 $Origins
  StrCpy $3 0
  ${DoWhile} $0 != ""
    ${WordFind} $0 "," "+1{" $1
    ${If} $1 == $0
      StrCpy $0 ""
    ${Else}
      StrLen $2 $1
      IntOp $2 $2 + 1
      StrCpy $0 $0 "" $2
    ${EndIf}
    IntOp $3 $3 + 1
    WriteINIStr "$INSTDIR\Tarvox.ini" "AllowedOrigins" "Origin$3" $1
  ${Loop}
  FlushINI "$INSTDIR\Tarvox.ini"
  DetailPrint "Tarvox.ini: 허용된 출처 $3개"
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

!macro InstallProgramFile FILE
  File "${STAGE}\${FILE}"
!macroend

Section "RURIVO D1 (Varnik, Tarvox, Quillo)" SectionPrograms
  SectionIn RO
  SetShellVarContext all
  SetRegView 32
  ${If} $Installed == ""
    DetailPrint "RURIVO D1 ${VERSION}을(를) $INSTDIR에 설치합니다."
  ${Else}
    DetailPrint "RURIVO D1 $Installed을(를) ${VERSION}(으)로 바꿉니다."
  ${EndIf}

  ; Before anything changes: the running agent ends, every program file is free.
  Call EndAgentAndCheckFiles
  Pop $0
  ${If} $0 != ""
    !insertmacro Refuse "" "$0이(가) 사용 중입니다 (Varnik.exe가 끝내기 명령에 끝나지 않았거나, POS 프로그램이나 브라우저가 쓰고 있습니다). 프로그램을 끝내고 다시 설치하십시오. 아무것도 바뀌지 않았습니다."
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  ClearErrors
  !insertmacro ForEachProgramFile InstallProgramFile
  ${If} ${Errors}
    !insertmacro Refuse "" "프로그램 파일을 $INSTDIR에 쓰지 못했습니다."
  ${EndIf}
  CreateDirectory "$INSTDIR\log"
  ; The settings record a new folder starts with: port COM1 (the agent then
  ; looks for the terminal on COM1 to COM9), no servers yet. Never replaced.
  SetOverwrite off
  File "${STAGE}\lumocfg.ini"
  SetOverwrite on

  ; The agent, the POS programs and the control write their settings, the
  ; status and result files and the logs here as the merchant's user.
  ClearErrors
  ExecWait '"$SYSDIR\icacls.exe" "$INSTDIR" /grant ${USERS_SID}:(OI)(CI)M /Q' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    !insertmacro Refuse "" "icacls가 $INSTDIR의 권한을 바꾸지 못했습니다 (끝 코드 $0)."
  ${EndIf}

  WriteRegStr HKLM "${HOME_KEY}" "HomeDir" "$INSTDIR"

  ; Tarvox.ini: the origins given now, or the file as it was; a new folder
  ; gets one with an empty list (the control then serves no page).
  ${If} $OriginsGiven == 1
    Call WriteOrigins
  ${ElseIfNot} ${FileExists} "$INSTDIR\Tarvox.ini"
    FileOpen $0 "$INSTDIR\Tarvox.ini" w
    FileWrite $0 "; The web pages allowed to script Tarvox: Origin1=https://pos.example.com, Origin2=...$\r$\n"
    FileWrite $0 "[AllowedOrigins]$\r$\n"
    FileClose $0
  ${EndIf}

  ; The control's records, written by its own registration.
  ClearErrors
  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\Tarvox.dll"' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    !insertmacro Refuse "" "Tarvox.dll을(를) 등록하지 못했습니다 (regsvr32 끝 코드 $0)."
  ${EndIf}

  ; Every user's session starts the agent; the Start menu has it too. The
  ; Run value goes into the system's own view (64-bit on 64-bit Windows).
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\Varnik.exe"'
  SetRegView 32
  CreateDirectory "$SMPROGRAMS\${START_MENU_FOLDER}"
  CreateShortCut "$SMPROGRAMS\${START_MENU_FOLDER}\Varnik.lnk" "$INSTDIR\Varnik.exe" "" "$INSTDIR\Varnik.exe" 0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "RURIVO D1"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Varnik.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  Push "RURIVO D1 ${VERSION}: installed in $INSTDIR"
  Call LogLine
SectionEnd

Section /o "SDK (POS 개발용)" SectionSdk
  SetOutPath "$INSTDIR\sdk"
  File /r "${STAGE}\sdk\*"
  SetOutPath "$INSTDIR"
SectionEnd

Section "-Size"
  SetRegView 32
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 32
  ; The folder is fixed, whatever /D= says.
  StrCpy $INSTDIR "${INSTALL_FOLDER}"
  ${GetParameters} $R0

  ; Program Files, HKLM and the registration are the administrators'.
  UserInfo::GetAccountType
  Pop $R1
  ${If} $R1 != "Admin"
    !insertmacro Refuse "" "RURIVO D1의 설치와 제거에는 관리자 권한이 필요합니다."
  ${EndIf}

  ; /REMOVE: the installed package's own uninstaller, waited for.
  ClearErrors
  ${GetOptions} $R0 "/REMOVE" $R1
  ${IfNot} ${Errors}
    Call RemoveInstalled
  ${EndIf}

  ReadRegStr $Installed HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $Installed != ""
    ${VersionCompare} $Installed "${VERSION}" $R1
    ${If} $R1 == 1
      !insertmacro Refuse "" "RURIVO D1 $Installed이(가) 설치되어 있습니다: 그보다 낮은 ${VERSION}은(는) 설치하지 않습니다."
    ${EndIf}
  ${EndIf}

  ; Not GetOptions: it ends a value at its next "/", and origins hold "//".
  ; The list runs to the next space (an origin holds none), or to the quote
  ; that ends a quoted option.
  ClearErrors
  ${WordFind} $R0 "/ORIGINS=" "E+1}" $Origins
  ${If} ${Errors}
    StrCpy $OriginsGiven 0
    StrCpy $Origins ""
  ${Else}
    StrCpy $OriginsGiven 1
    ${WordFind} $Origins " " "+1{" $Origins
    ${WordFind} $Origins '"' "+1{" $Origins
    ${If} $Origins != ""
      Call CheckOrigins
      Pop $R1
      ${If} $R1 != ""
        !insertmacro Refuse "" "$R1"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; The SDK: off unless asked for, or already installed (an upgrade keeps it
  ; and brings it up to date).
  ClearErrors
  ${GetOptions} $R0 "/SDK=" $R1
  ${If} $R1 == "1"
  ${OrIf} ${FileExists} "$INSTDIR\sdk\integrating.md"
    !insertmacro SelectSection ${SectionSdk}
  ${EndIf}
FunctionEnd

; Runs the installed uninstaller in place and waits for it; ends the run
; with its exit code.
Function RemoveInstalled
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R2 == ""
  ${OrIfNot} ${FileExists} "$R2\uninstall.exe"
    !insertmacro Refuse "" "RURIVO D1이(가) 설치되어 있지 않습니다."
  ${EndIf}
  StrCpy $R3 ""
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    StrCpy $R3 " /PURGE"
  ${EndIf}
  ; _?= keeps the uninstaller in place, so that it can be waited for; it
  ; cannot delete itself then, which is done here.
  ClearErrors
  ExecWait '"$R2\uninstall.exe" /S$R3 _?=$R2' $R4
  ${If} ${Errors}
  ${OrIf} $R4 <> 0
    SetErrorLevel 2
    Quit
  ${EndIf}
  Delete "$R2\uninstall.exe"
  RMDir "$R2"
  RMDir "${COMPANY_FOLDER}"
  SetErrorLevel 0
  Quit
FunctionEnd

; Removal: the programs, the control's registration, HomeDir, the Run value,
; the Start-menu entry, the uninstall record. The merchant's data (the
; settings lumocfg.ini, Tarvox.ini, the status, print and result files, the
; certificate, the log folder) stays in the folder for a later install,
; unless /PURGE is given; the folder goes once nothing is left in it.
Function un.onInit
  SetShellVarContext all
  SetRegView 32
  StrCpy $INSTDIR "${INSTALL_FOLDER}"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${If} ${Errors}
    StrCpy $Purge 0
  ${Else}
    StrCpy $Purge 1
  ${EndIf}
FunctionEnd

!macro RemoveProgramFile FILE
  Delete /REBOOTOK "$INSTDIR\${FILE}"
!macroend

Section "Uninstall"
  SetShellVarContext all
  SetRegView 32
  Call un.EndAgentAndCheckFiles
  Pop $0
  ${If} $0 != ""
    !insertmacro Refuse "un." "$0이(가) 사용 중입니다 (Varnik.exe가 끝내기 명령에 끝나지 않았거나, POS 프로그램이나 브라우저가 쓰고 있습니다). 프로그램을 끝내고 다시 제거하십시오. 아무것도 바뀌지 않았습니다."
  ${EndIf}

  ; The control's records go with its own unregistration; the two safety
  ; categories are the system's, shared by every control, and stay.
  ${If} ${FileExists} "$INSTDIR\Tarvox.dll"
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\Tarvox.dll"' $0
    ${If} $0 <> 0
      DetailPrint "regsvr32 /u Tarvox.dll: 끝 코드 $0"
    ${EndIf}
  ${EndIf}

  !insertmacro ForEachProgramFile RemoveProgramFile
  RMDir /r "$INSTDIR\sdk"

  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  SetRegView 32
  Delete "$SMPROGRAMS\${START_MENU_FOLDER}\Varnik.lnk"
  RMDir "$SMPROGRAMS\${START_MENU_FOLDER}"

  DeleteRegValue HKLM "${HOME_KEY}" "HomeDir"
  DeleteRegKey /ifempty HKLM "${HOME_KEY}"
  DeleteRegKey /ifempty HKLM "${COMPANY_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} $Purge == 1
    RMDir /r /REBOOTOK "$INSTDIR"
  ${Else}
    DetailPrint "설정과 기록(lumocfg.ini, Tarvox.ini, 상태·결과 파일, log)은 $INSTDIR에 남습니다."
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "${COMPANY_FOLDER}"
  Push "RURIVO D1 ${VERSION}: removed"
  Call un.LogLine
SectionEnd
