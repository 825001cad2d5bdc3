#include "scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tools {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

enum class Separator { kSemicolon, kBlank };

// Splits at the separator outside double quotes. Steps keep their empty
// parts (they are skipped later, by the same rule as blank lines); words
// drop them, so runs of blanks separate once.
std::vector<std::string> SplitOutsideQuotes(const std::string& text, Separator separator) {
  const bool keep_empty = separator == Separator::kSemicolon;
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && quoted && i + 1 < text.size()) {
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    const bool split = !quoted && (separator == Separator::kBlank ? IsBlank(c) : c == ';');
    if (split) {
      if (keep_empty || !current.empty()) parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (keep_empty || !current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

bool AppendScenarioFile(const char* path, std::string& scenario) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  scenario += text.str();
  scenario += '\n';
  return true;
}

bool ForEachScenarioStep(const std::string& scenario, const StepTaker& take, std::string& error) {
  std::istringstream lines(scenario);
  std::string line;
  int line_number = 0;
  while (std::getline(lines, line)) {
    ++line_number;
    for (const std::string& part : SplitOutsideQuotes(line, Separator::kSemicolon)) {
      ScenarioStep step;
      step.text = TrimBlanks(part);
      if (step.text.empty() || step.text.front() == '#') continue;
      step.line = line_number;
      FirstWord split = SplitFirstWord(step.text);
      step.command = std::move(split.word);
      step.args = std::move(split.rest);
      std::string why;
      if (!take(step, why)) {
        error = "line " + std::to_string(line_number) + ": " + why + " in '" + step.text + "'";
        return false;
      }
    }
  }
  return true;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

FirstWord SplitFirstWord(const std::string& text) {
  const auto blank = text.find_first_of(" \t");
  if (blank == std::string::npos) return {text, {}};
  return {text.substr(0, blank), TrimBlanks(text.substr(blank))};
}

std::vector<std::string> SplitWords(const std::string& text) {
  return SplitOutsideQuotes(text, Separator::kBlank);
}

bool ParseDecimal(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace tools
