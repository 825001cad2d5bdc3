// The scenario texts of the simulators: steps given with -e or in files, and
// the tokenizing both simulators share. Each simulator keeps its own steps.
//
// A scenario has one step per line, or several on a line separated by ';'
// outside double quotes (inside them a backslash protects the next
// character). A step is a command, then its arguments after a blank or tab.
// Blank steps and steps starting with '#' are skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tools {

// Appends the file's text and a line end to `scenario`; false when the file
// cannot be read.
bool AppendScenarioFile(const char* path, std::string& scenario);

// One step as written.
struct ScenarioStep {
  int line = 0;         // counted from 1
  std::string text;     // trimmed
  std::string command;  // up to the first blank or tab
  std::string args;     // the rest, trimmed
};

// Takes one step; false with `why` set refuses it.
using StepTaker = std::function<bool(const ScenarioStep& step, std::string& why)>;

// Hands the scenario's steps to `take` in order. At the first refusal sets
// `error` to "line N: <why> in '<step>'" and returns false.
bool ForEachScenarioStep(const std::string& scenario, const StepTaker& take, std::string& error);

// `text` without leading and trailing blanks, tabs and carriage returns.
std::string TrimBlanks(const std::string& text);

// The first word of `text` (up to a blank or tab, quotes or not) and the
// trimmed rest.
struct FirstWord {
  std::string word;
  std::string rest;
};
FirstWord SplitFirstWord(const std::string& text);

// The words of `text`, separated by blanks and tabs outside double quotes.
std::vector<std::string> SplitWords(const std::string& text);

// The whole of `text` as a decimal number from `low` to `high`.
bool ParseDecimal(const std::string& text, long low, long high, long& value);

}  // namespace tools
