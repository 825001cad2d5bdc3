// The agent's own texts, as CP949 bytes. They are defined in varnik_texts.cpp,
// which is written in UTF-8 and compiled into CP949.
#pragma once

namespace varnik::text {

// Installation and start-up.
extern const char kRegistryKeyPath[];        // under HKEY_LOCAL_MACHINE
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

// NMS reporter log labels.
extern const char kNmsSendFailedLabel[];

// Tray.
extern const char kTrayTip[];

}  // namespace varnik::text
