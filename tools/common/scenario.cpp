/*
 * Adds a whole file to the scenario text, with a line end so that joined steps stay apart.
 */
#include "scenario.h"

#include <fstream>
#include <sstream>

namespace tools {

bool AppendScenarioFile(const char* path, std::string& scenario) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  scenario += text.str();
  scenario += '\n';
  return true;
}

}  // namespace tools
