// The message boxes the port initialisation must show, written out whole
// (UTF-8 in the source, CP949 in the program), independently of the agent's
// own text table.
#pragma once

namespace nms_probe_test::expected {

extern const char kNoAnswer[];
// No terminal, configured COM7 missing, COM1 and COM2 openable.
extern const char kReportCom7WithCom1Com2[];
// No serial port at all, configured COM3.
extern const char kReportCom3NoPort[];
// Configured COM10 missing, COM9 openable.
extern const char kReportCom10WithCom9[];
// The NMS send failure's label.
extern const char kSendFailedLabel[];
// An 8-byte CP949 merchant name (four Hangul syllables).
extern const char kShopName8[];

}  // namespace nms_probe_test::expected
