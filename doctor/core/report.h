// varnik-doctor's lines: one per check, its verdict, what it found and, for
// a WARN or FAIL, the fix; printed as text or as one JSON document.
#pragma once

#include <string>
#include <vector>

namespace doctor {

enum class Verdict { kOk, kWarn, kFail };

struct CheckLine {
  std::string name;  // "install.folder", "van.connect", ...
  Verdict verdict = Verdict::kOk;
  std::string found;  // what was found, one sentence
  std::string fix;    // the exact fix; empty for OK
};

const char* VerdictText(Verdict verdict);

// "OK   install.folder  /opt/rurivo_d1 exists and is writable", with the
// fix on an indented line below each WARN and FAIL.
std::string FormatText(const std::vector<CheckLine>& lines);

// {"checks":[{"name":...,"verdict":"OK","found":...,"fix":...}],"exit":0}
std::string FormatJson(const std::vector<CheckLine>& lines);

// 0 when every check is OK, 1 when the worst is a WARN, 2 for any FAIL.
int ExitStatus(const std::vector<CheckLine>& lines);

}  // namespace doctor
