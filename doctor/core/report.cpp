#include "doctor/core/report.h"

#include <algorithm>
#include <cstdio>

namespace doctor {

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "OK";
    case Verdict::kWarn: return "WARN";
    case Verdict::kFail: return "FAIL";
  }
  return "FAIL";
}

std::string FormatText(const std::vector<CheckLine>& lines) {
  std::size_t width = 0;
  for (const CheckLine& line : lines) width = std::max(width, line.name.size());
  std::string out;
  for (const CheckLine& line : lines) {
    std::string verdict = VerdictText(line.verdict);
    verdict.resize(5, ' ');
    std::string name = line.name;
    name.resize(width + 2, ' ');
    out += verdict + name + line.found + "\n";
    if (line.verdict != Verdict::kOk && !line.fix.empty()) {
      out += std::string(5 + width + 2, ' ') + "fix: " + line.fix + "\n";
    }
  }
  return out;
}

namespace {

// JSON text: quotes, backslashes and control bytes escaped. The texts are
// UTF-8 (paths are converted before they reach a line).
void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string FormatJson(const std::vector<CheckLine>& lines) {
  std::string out = "{\"checks\":[";
  bool first = true;
  for (const CheckLine& line : lines) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    AppendJsonString(out, line.name);
    out += ",\"verdict\":";
    AppendJsonString(out, VerdictText(line.verdict));
    out += ",\"found\":";
    AppendJsonString(out, line.found);
    out += ",\"fix\":";
    AppendJsonString(out, line.fix);
    out += '}';
  }
  out += "],\"exit\":" + std::to_string(ExitStatus(lines)) + "}\n";
  return out;
}

int ExitStatus(const std::vector<CheckLine>& lines) {
  int status = 0;
  for (const CheckLine& line : lines) {
    if (line.verdict == Verdict::kFail) return 2;
    if (line.verdict == Verdict::kWarn) status = 1;
  }
  return status;
}

}  // namespace doctor
