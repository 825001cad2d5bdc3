// The agent's texts. This file is UTF-8; the build compiles its strings into
// CP949, and a character that CP949 cannot hold stops the build.
#include "texts/varnik_texts.h"

namespace varnik::text {

const char kRegistryKeyPath[] = "SOFTWARE\\루모정보통신(주)\\RuriVO_D1";
const char kRegistryHomeDirValue[] = "HomeDir";
const char kRegistryMissing[] = "LUMO Check가 삭제 되었습니다.\n다시 설치해 주십시오.";
const char kMutexName[] = "프로그램 실행중 감시..";
const char kAlreadyRunning[] = "프로그램이 이미 실행중입니다.";
const char kEmptyDocumentFailed[] = "빈 문서 작성 실패.";

const char kAnswerAreaCreateFailed[] = "hFileMap Open Failure";
const char kAnswerAreaExists[] =
    "WEB 또는 POS 프로그램을 종료 하고 실행하십시요.bIsFileOpen \nERROR_ALREADY_EXISTS";
const char kAnswerAreaMapFailed[] = "lpMapFile Open Failure";
const char kFlagAreaCreateFailed[] = "hFileMapInt Open Failure";
const char kFlagAreaExists[] =
    "WEB 또는 POS 프로그램을 종료 하고 실행하십시요.bIsFileOpenInt \nERROR_ALREADY_EXISTS";
const char kFlagAreaMapFailed[] = "lpMapFileInt Open Failure";

const char kNoTerminalAnswer[] =
    "[[단말기 연결을 확인해 주세요.!!!]]\n\n단말기 전원 확인과 PC와의 연결 케이블을 확인해 주세요.!!!"
    "\n\n\n\n루모체크 프로그램에 세팅 되어 있는 포트 정보로 오픈합니다. \n단말기 사용이 가능할 수 있습니다.";
const char kPortReportHead[] = "[포트 연결 오류 이거나, 프로그램이 이미 실행 중입니다.\n\n";
const char kPortReportConfigured[] =
    "현재 루모체크 프로그램에 세팅되어 있는 포트는 [ %s ]이며, \n해당 포트가 정상적이지 않거나, "
    "다른 프로그램에서 사용중 일 수 있습니다.!!!\n";
const char kPortReportListHead[] =
    "\n연결된 포트를 확인 하시고, 재설정 해주세요!!!\n\n연결 가능한 포트는 아래와 같으며, 10번 포트 "
    "이후는 직접 확인 하세요.!!!\n\n";
const char kPortReportListEntry[] = "COM%d \n";
const char kPortReportNone[] = "\n[현재 PC에 연결 가능한 포트는 없습니다.]\n\n";
const char kPortReportInUseNote[] =
    "\n연결 가능한 포트에는 다른 프로그램에서 이미 사용 중인 포트는 포함하지 않으니, \n반드시 해당 "
    "PC의 시리얼 포트 사용 프로그램을 체크 하십시요.!!!\n또한 포트 세팅은 정상적이더라도 케이블을 "
    "해당 포트에 연결 하지 않으면 정상적인 거래가 불가능합니다.!!!\n";
const char kPortReportDownloadNote[] =
    "\n\n루모체크 프로그램을 통해서는 가맹점 다운로드를 지원하지 않습니다.(IC 카드 다운로드 제외)!!!\n";

// The agent's own choice of words: the result reached the shared areas but
// its file could not be written.
const char kCardResultWriteFailed[] =
    "카드 결과 파일(CardData.txt)을 저장하지 못했습니다.\n설치 폴더와 디스크 공간을 확인해 주십시오.";
const char kSignResultWriteFailed[] =
    "서명 결과 파일(SignData.txt)을 저장하지 못했습니다.\n설치 폴더와 디스크 공간을 확인해 주십시오.";

// The agent's own choice of words: a field of the settings record is
// damaged (the agent still runs on the record as read, and Configure's OK
// writes a sound one), or a value would not fit its field.
const char kSettingsRecordUnusable[] =
    "설정 파일(lumocfg.ini)의 [%s] 항목이 잘못되었습니다.\n"
    "에이전트는 이 파일을 읽은 그대로 사용합니다.\n"
    "트레이 메뉴의 Configure에서 값을 확인하고 [확인]을 누르면 바로잡힙니다.";
const char kSettingTooLong[] =
    "[%s] 값이 너무 깁니다. (최대 %d자)\n설정 파일(lumocfg.ini)은 바뀌지 않았습니다.";
const char kFieldVanAddress[] = "서버 설정 IP 주소";
const char kFieldVanPort[] = "서버 설정 Port";
const char kFieldNmsAddress[] = "NMS 설정 IP 주소";
const char kFieldNmsPort[] = "NMS 설정 Port";

const char kNmsSendFailedLabel[] = "NMS 서버 연결 실패";

const char kTrayTip[] = "LUMOPC4.1_IC(S1_다온바우처)";
const char kTrayMenuCaption[] = "Varnik";
const char kMenuAbout[] = "About...";
const char kMenuConfigure[] = "Configure";
const char kMenuExit[] = "종료";

const char kMenuPortSetting[] = "Port Setting";
const char kMenuHelp[] = "도움말(&H)";
const char kMenuAboutVarnik[] = "Varnik 정보(&A)...";

// The agent's own choice of words: the tip's second line must leave the
// whole tip within 63 bytes.
const char kTipSearching[] = "단말기를 찾는 중...";
const char kTipFound[] = "단말기: %s";
const char kTipConfiguredOpen[] = "단말기 응답 없음 (%s 열림)";
const char kTipNoPort[] = "단말기 포트 없음";
const char kTipNotConfigured[] = "단말기 포트 설정 없음";
const char kBalloonSearching[] = "단말기를 찾고 있습니다. 잠시 기다려 주십시오.";
const char kBalloonFound[] = "단말기를 %s에서 찾았습니다.";
const char kBalloonConfiguredOpen[] = "단말기를 찾지 못했습니다.\n설정된 포트를 열었습니다: %s";
const char kBalloonNoPort[] = "단말기를 찾지 못했습니다.\n열 수 있는 단말기 포트가 없습니다.";
const char kBalloonNotConfigured[] =
    "단말기 포트가 설정되어 있지 않습니다.\n트레이 메뉴의 Configure에서 설정해 주십시오.";
const char kTipStatusFileAreasOnly[] = "Reqstatus.ini 기록 불가";
const char kTipStatusFileRefusing[] = "Reqstatus.ini 기록 불가: 요청 거절";
const char kStatusFileAreasOnly[] =
    "Reqstatus.ini에 기록할 수 없습니다 (디스크가 가득 찼거나 읽기 전용).\n"
    "결제는 공유 메모리로 계속 처리합니다. 이전 고객의 상태는 읽히지 않습니다.";
const char kStatusFileRefusing[] =
    "Reqstatus.ini에 기록할 수도 지울 수도 없습니다 (읽기 전용 디스크?).\n"
    "이전 고객의 상태가 읽히지 않도록 POS 요청을 거절합니다.";
const char kStatusFileWritten[] = "Reqstatus.ini에 다시 기록할 수 있습니다. POS 요청을 정상 처리합니다.";

const char kPortSettingTitle[] = "COM Port 설정";
const char kTabPort[] = "통신 포트";
const char kTabServer[] = "서버 설정";
const char kTabNms[] = "NMS 설정";
const char kTabNmsInfo[] = "NMS 정보";
const char kLabelPort[] = "통신 포트";
const char kLabelSpeed[] = "최대 속도";
const char kLabelAddress[] = "IP 주소";
const char kLabelPortNumber[] = "Port";
const char kLabelCatId[] = "CAT-ID";
const char kLabelShopName[] = "가맹점명";
const char kLabelShopPhone[] = "전화번호";
const char kLabelVersion[] = "Version";
// The buttons of a Korean dialog resource.
const char kButtonOk[] = "확인";
const char kButtonCancel[] = "취소";
const char kPositiveInteger[] = "양의 정수를 입력하십시오.";
// An address part above 255, in the words of the Windows address control.
const char kAddressPartRange[] = "%s은(는) 올바른 항목이 아닙니다. 0에서 255 사이의 값을 지정하십시오.";

// The About box: its title after the Help menu's item; the lines below the
// name and version are the agent's own choice of words.
const char kAboutTitle[] = "Varnik 정보";
const char kAboutNameVersion[] = "Varnik 버전 %s";
const char kAboutPort[] = "단말기 포트: %s";
const char kAboutVan[] = "VAN 서버: %s";
const char kAboutNms[] = "NMS 서버: %s";
const char kAboutLastAnswer[] = "마지막 단말기 응답: %s";
const char kAboutPortClosed[] = "열리지 않음";
const char kAboutNone[] = "없음";

}  // namespace varnik::text
