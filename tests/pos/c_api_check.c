/* The library's header as a C program sees it, linked against the shared
 * library. */
#include "varnik_pos.h"

int c_side_find_agent(void);
int c_side_constants_agree(void);
int c_side_tells_requests_apart(void);

int c_side_find_agent(void) { return varnik_pos_find_agent(); }

int c_side_constants_agree(void) {
  varnik_pos_reader* reader = varnik_pos_reader_new();
  const int made = reader != NULL;
  int (*take_turn)(int) = varnik_pos_take_turn;
  int (*give_turn)(void) = varnik_pos_give_turn;
  varnik_pos_reader_free(reader);
  return made && take_turn != NULL && give_turn != NULL && VARNIK_POS_EBUSY == -14 &&
         VARNIK_POS_ETERMREFUSED == -15 && VARNIK_POS_ENOCANCEL == -16 && VARNIK_POS_MAX_REQUEST == 3998u &&
         VARNIK_POS_WM_SP_MSG == 0x0464u && VARNIK_POS_SP_ANSWER_TAKEN == 5 &&
         VARNIK_POS_ANSWER_AREA_SIZE == 3000u && VARNIK_POS_NO_ANSWER > (int)VARNIK_POS_ANSWER_AREA_SIZE &&
         VARNIK_POS_SP_FRAME_BYTES == 6u;
}

/* A card request gets an answer, a cancel none; the whole exchanges are
 * there for C callers. */
int c_side_tells_requests_apart(void) {
  static const char card[] = "\002M0010ABCDEFGHIJ\003";
  static const char cancel[] = "\002F0000\003";
  int (*request)(const void*, size_t, int, char*, size_t) = varnik_pos_request;
  int (*frame_request)(int64_t, int, char*, size_t) = varnik_pos_frame_request;
  int (*exchange)(uint32_t, uint64_t, int64_t, const void*, size_t, unsigned, int, int, int64_t*, char*,
                  size_t) = varnik_pos_exchange;
  return request != NULL && frame_request != NULL && exchange != NULL &&
         varnik_pos_request_gets_answer(card, sizeof card - 1) == 1 &&
         varnik_pos_request_gets_answer(cancel, sizeof cancel - 1) == 0;
}
