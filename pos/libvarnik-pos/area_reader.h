// The reader of the agent's two shared areas, as the library's own code sees
// it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shared_area.h"

struct varnik_pos_reader {
  platform::SharedAreaView answer;
  platform::SharedAreaView flag;
};

namespace varnik_pos {

// Reads the flag: VARNIK_POS_OK, VARNIK_POS_ENOAREA when the areas are not
// there, VARNIK_POS_ENOAGENT when the agent that made them has ended.
int ReadFlag(varnik_pos_reader& reader, int& flag);

// ReadFlag, with the flag area's first word as it was before the flag was
// read: a wait for the flag to change starts from that word, so a change
// made after the read wakes it.
int ReadFlagWord(varnik_pos_reader& reader, int& flag, std::uint32_t& word);

// Sleeps until the flag area's first word is no longer `word` (the agent
// wakes the sleepers after each store of the flag), `timeout_ms` at most.
void AwaitFlagChange(const varnik_pos_reader& reader, std::uint32_t word, int timeout_ms);

// Copies the answer from the areas the last ReadFlag found live, without
// opening them anew, so that the answer comes from the same areas as the
// flag; the answer's whole length.
std::size_t CopyAnswer(const varnik_pos_reader& reader, char* out, std::size_t size);

}  // namespace varnik_pos
