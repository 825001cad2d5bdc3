/* The library's header as a C program sees it, linked against the shared
 * library. */
#include "varnik_pos.h"

int c_side_find_agent(void);
int c_side_constants_agree(void);

int c_side_find_agent(void) { return varnik_pos_find_agent(); }

int c_side_constants_agree(void) {
  varnik_pos_reader* reader = varnik_pos_reader_new();
  const int made = reader != NULL;
  varnik_pos_reader_free(reader);
  return made && VARNIK_POS_MAX_REQUEST == 3998u && VARNIK_POS_WM_SP_MSG == 0x0464u &&
         VARNIK_POS_SP_ANSWER_TAKEN == 5 && VARNIK_POS_ANSWER_AREA_SIZE == 3000u;
}
