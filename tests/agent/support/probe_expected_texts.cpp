// UTF-8 source compiled into CP949 (rurivo_text_table).
#include "probe_expected_texts.h"

#define PIECE1 "[포트 연결 오류 이거나, 프로그램이 이미 실행 중입니다.\n\n"
#define PIECE2_BEFORE "현재 루모체크 프로그램에 세팅되어 있는 포트는 [ "
#define PIECE2_AFTER " ]이며, \n해당 포트가 정상적이지 않거나, 다른 프로그램에서 사용중 일 수 있습니다.!!!\n"
#define PIECE3                                                                                                            \
  "\n연결된 포트를 확인 하시고, 재설정 해주세요!!!\n\n연결 가능한 포트는 아래와 같으며, " \
  "10번 포트 이후는 직접 확인 하세요.!!!\n\n"
#define PIECE5 "\n[현재 PC에 연결 가능한 포트는 없습니다.]\n\n"
#define PIECE6                                                                                                                    \
  "\n연결 가능한 포트에는 다른 프로그램에서 이미 사용 중인 포트는 포함하지 않으니, \n반드시 " \
  "해당 PC의 시리얼 포트 사용 프로그램을 체크 하십시요.!!!\n또한 포트 세팅은 정상적이더라도 "  \
  "케이블을 해당 포트에 연결 하지 않으면 정상적인 거래가 불가능합니다.!!!\n"
#define PIECE7 \
  "\n\n루모체크 프로그램을 통해서는 가맹점 다운로드를 지원하지 않습니다.(IC 카드 다운로드 제외)!!!\n"

namespace nms_probe_test::expected {

const char kNoAnswer[] =
    "[[단말기 연결을 확인해 주세요.!!!]]\n\n단말기 전원 확인과 PC와의 연결 케이블을 확인해 "
    "주세요.!!!\n\n\n\n루모체크 프로그램에 세팅 되어 있는 포트 정보로 오픈합니다. \n단말기 사용이 "
    "가능할 수 있습니다.";

const char kReportCom7WithCom1Com2[] = PIECE1 PIECE2_BEFORE "COM7" PIECE2_AFTER PIECE3
                                                            "COM1 \n"
                                                            "COM2 \n" PIECE6 PIECE7;

const char kReportCom3NoPort[] = PIECE1 PIECE2_BEFORE "COM3" PIECE2_AFTER PIECE3 PIECE5 PIECE6 PIECE7;

const char kReportCom10WithCom9[] = PIECE1 PIECE2_BEFORE "COM10" PIECE2_AFTER PIECE3 "COM9 \n" PIECE6 PIECE7;

const char kSendFailedLabel[] = "NMS 서버 연결 실패";

const char kShopName8[] = "루모가게";

}  // namespace nms_probe_test::expected
