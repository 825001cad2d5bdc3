// The reader of the agent's two shared areas, as the library's own code sees
// it.
#pragma once

#include <cstddef>

#include "platform/shared_area.h"

struct varnik_pos_reader {
  platform::SharedAreaView answer;
  platform::SharedAreaView flag;
};

namespace varnik_pos {

// Reads the flag: VARNIK_POS_OK, VARNIK_POS_ENOAREA when the areas are not
// there, VARNIK_POS_ENOAGENT when the agent that made them has ended.
int ReadFlag(varnik_pos_reader& reader, int& flag);

// Copies the answer from the areas the last ReadFlag found live, without
// opening them anew, so that the answer comes from the same areas as the
// flag; the answer's whole length.
std::size_t CopyAnswer(const varnik_pos_reader& reader, char* out, std::size_t size);

}  // namespace varnik_pos
