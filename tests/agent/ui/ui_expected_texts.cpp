// This file is UTF-8; the build compiles its strings into CP949.
#include "ui_expected_texts.h"

namespace ui_expected {

const char kTip[] = "LUMOPC4.1_IC(S1_다온바우처)";
const char kMenuExit[] = "종료";
const char kDialogTitle[] = "COM Port 설정";
const char kTabs[4][16] = {"통신 포트", "서버 설정", "NMS 설정", "NMS 정보"};
const char kPositiveInteger[] = "양의 정수를 입력하십시오.";
const char kAlreadyRunning[] = "프로그램이 이미 실행중입니다.";
const char kNoTerminal[] =
    "[[단말기 연결을 확인해 주세요.!!!]]\n\n단말기 전원 확인과 PC와의 연결 케이블을 확인해 주세요.!!!"
    "\n\n\n\n루모체크 프로그램에 세팅 되어 있는 포트 정보로 오픈합니다. \n단말기 사용이 가능할 수 있습니다.";
const char kSearchingLine[] = "단말기를 찾는 중...";
const char kFoundOnCom3[] = "단말기: COM3";
const char kAboutTitle[] = "Varnik 정보";
const char kNone[] = "없음";
const char kButtonOk[] = "확인";
const char kLongShopName[] = "가나다라마바사아자차카";
const char kLongShopNameCut[] = "가나다라마바사아자차";

}  // namespace ui_expected
