// The agent's own texts, as CP949 bytes. They are defined in varnik_texts.cpp,
// which is written in UTF-8 and compiled into CP949.
#pragma once

namespace varnik::text {

// Installation and start-up.
extern const char kRegistryKeyPath[];  // under HKEY_LOCAL_MACHINE
extern const char kRegistryHomeDirValue[];
extern const char kRegistryMissing[];
extern const char kMutexName[];
extern const char kAlreadyRunning[];
extern const char kEmptyDocumentFailed[];

// Shared areas.
extern const char kAnswerAreaCreateFailed[];
extern const char kAnswerAreaExists[];
extern const char kAnswerAreaMapFailed[];
extern const char kFlagAreaCreateFailed[];
extern const char kFlagAreaExists[];
extern const char kFlagAreaMapFailed[];

// Port initialisation.
extern const char kNoTerminalAnswer[];
extern const char kPortReportHead[];          // piece 1
extern const char kPortReportConfigured[];    // piece 2, "%s" = the configured port
extern const char kPortReportListHead[];      // piece 3
extern const char kPortReportListEntry[];     // piece 4, "%d" = the port number
extern const char kPortReportNone[];          // piece 5
extern const char kPortReportInUseNote[];     // piece 6
extern const char kPortReportDownloadNote[];  // piece 7

// POS results.
extern const char kCardResultWriteFailed[];
extern const char kSignResultWriteFailed[];

// The settings record: a record read that is not sound, and a value that
// does not fit its field ("%s" the field's name, "%d" its width). The
// names of the server fields that the dialog's labels alone do not tell.
extern const char kSettingsRecordUnusable[];
extern const char kSettingTooLong[];
extern const char kFieldVanAddress[];
extern const char kFieldVanPort[];
extern const char kFieldNmsAddress[];
extern const char kFieldNmsPort[];

// NMS reporter log labels.
extern const char kNmsSendFailedLabel[];

// Tray: the tip, and the menu 134 (its caption is never shown).
extern const char kTrayTip[];
extern const char kTrayMenuCaption[];
extern const char kMenuAbout[];
extern const char kMenuConfigure[];
extern const char kMenuExit[];

// The main window's menu 128 (the window stays hidden).
extern const char kMenuPortSetting[];
extern const char kMenuHelp[];
extern const char kMenuAboutVarnik[];

// The tray's word on the search for the terminal: a second line of the tip
// and a balloon. "%s" is a port name such as COM3.
extern const char kTipSearching[];
extern const char kTipFound[];
extern const char kTipConfiguredOpen[];
extern const char kTipNoPort[];
extern const char kTipNotConfigured[];
extern const char kBalloonSearching[];
extern const char kBalloonFound[];
extern const char kBalloonConfiguredOpen[];
extern const char kBalloonNoPort[];
extern const char kBalloonNotConfigured[];

// The tray's word, and the headless agent's line on standard error, when the
// status file "Reqstatus.ini" stops or starts taking the requests' marks.
extern const char kTipStatusFileAreasOnly[];
extern const char kTipStatusFileRefusing[];
extern const char kStatusFileAreasOnly[];
extern const char kStatusFileRefusing[];
extern const char kStatusFileWritten[];

// The settings dialog 130.
extern const char kPortSettingTitle[];
extern const char kTabPort[];
extern const char kTabServer[];
extern const char kTabNms[];
extern const char kTabNmsInfo[];
extern const char kLabelPort[];
extern const char kLabelSpeed[];
extern const char kLabelAddress[];
extern const char kLabelPortNumber[];
extern const char kLabelCatId[];
extern const char kLabelShopName[];
extern const char kLabelShopPhone[];
extern const char kLabelVersion[];
extern const char kButtonOk[];
extern const char kButtonCancel[];
extern const char kPositiveInteger[];
extern const char kAddressPartRange[];

// The About box. "%s" is the value of the line.
extern const char kAboutTitle[];
extern const char kAboutNameVersion[];
extern const char kAboutPort[];
extern const char kAboutVan[];
extern const char kAboutNms[];
extern const char kAboutLastAnswer[];
extern const char kAboutPortClosed[];
extern const char kAboutNone[];

}  // namespace varnik::text
