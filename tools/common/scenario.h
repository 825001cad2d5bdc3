// The scenario texts of the simulators: steps given with -e or in files.
#pragma once

#include <string>

namespace tools {

// Appends the file's text and a line end to `scenario`; false when the file
// cannot be read.
bool AppendScenarioFile(const char* path, std::string& scenario);

}  // namespace tools
