// The texts the desktop must show, written out whole here (and compiled
// into CP949), so that a wrong text in the agent's table fails the tests.
#pragma once

namespace ui_expected {

extern const char kTip[];
extern const char kMenuExit[];
extern const char kDialogTitle[];
extern const char kTabs[4][16];
extern const char kPositiveInteger[];
extern const char kAlreadyRunning[];
// The box of a probe that found no terminal.
extern const char kNoTerminal[];
extern const char kSearchingLine[];
extern const char kFoundOnCom3[];
extern const char kAboutTitle[];
extern const char kNone[];
extern const char kButtonOk[];
// A merchant name of eleven Korean characters: 22 bytes, two over the field.
extern const char kLongShopName[];
extern const char kLongShopNameCut[];

}  // namespace ui_expected
