/*
 * libvarnik-pos: the POS side of the agent Varnik on Linux.
 *
 * A POS program hands requests to the agent's window "Varnik" (on Linux a
 * SOCK_SEQPACKET socket in the user's runtime folder), then watches the flag
 * area "MemMapInt" for "1", takes the answer from "MemMapDouble2" and
 * acknowledges it with WM_SP_MSG operation 5. varnik_pos_request does all of
 * that, and only for requests that get an answer. The status file
 * Reqstatus.ini in the install folder serves readers that do not use the
 * areas.
 *
 * All texts are CP949 bytes. Functions return 0 (or a count) on success and
 * a negative VARNIK_POS_E* code on failure; varnik_pos_strerror names it.
 * The environment is read at every call: $XDG_RUNTIME_DIR (the socket's
 * folder, else /tmp/varnik-<uid>), $RURIVO_D1_DIR (the install folder, else
 * /opt/rurivo_d1) and $RURIVO_D1_NAMESPACE (put before the area names).
 *
 * The library keeps two things for the process: one connection to the agent
 * (made anew when the agent or the folder changed, or in a child of fork),
 * and the turn's lock file (see "Taking turns"). A reader may be used by one
 * thread at a time; everything else may be called from any thread.
 */
#ifndef VARNIK_POS_H
#define VARNIK_POS_H

#include <stddef.h>
#include <stdint.h>

#if defined(VARNIK_POS_BUILDING_SHARED)
#define VARNIK_POS_API __attribute__((visibility("default")))
#else
#define VARNIK_POS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------ */
#define VARNIK_POS_OK 0
#define VARNIK_POS_ENOTFOUND (-1) /* no agent: no socket, or nobody listening */
#define VARNIK_POS_EREFUSED (-2)  /* the agent answered -1 (message refused) */
#define VARNIK_POS_ETIMEDOUT (-3) /* no reply (or no answer) within the time limit */
#define VARNIK_POS_EIO (-4)       /* the connection failed or broke, or a bad reply */
#define VARNIK_POS_ETOOLONG (-5)  /* over VARNIK_POS_MAX_REQUEST bytes: not sent */
#define VARNIK_POS_EINVAL (-6)    /* a bad argument */
#define VARNIK_POS_ENOAREA (-7)   /* the shared areas are not there */
#define VARNIK_POS_EUNSAFE (-8)   /* the runtime folder is not private to this user */
#define VARNIK_POS_ESTATUS (-9)   /* the status file could not be written */
#define VARNIK_POS_ENOMEM (-10)
#define VARNIK_POS_ENOAGENT (-11)  /* the areas are left over from an agent that has ended */
#define VARNIK_POS_ENOANSWER (-12) /* the agent took the message; no answer came in time */
#define VARNIK_POS_ENOACK (-13)    /* the answer came (and was copied); operation 5 failed */
#define VARNIK_POS_EBUSY (-14)     /* the turn was not had within the time limit: nothing sent */
/* The terminal refused or ended the request, it was cancelled, or the line
 * was lost: the request's status key read "2". */
#define VARNIK_POS_ETERMREFUSED (-15)
/* No answer in time, and the agent did not take the cancel: the request may
 * still be open at the terminal. */
#define VARNIK_POS_ENOCANCEL (-16)

/* A short English text for a result code; never NULL. */
VARNIK_POS_API const char* varnik_pos_strerror(int code);

/* ---- Fixed values ------------------------------------------------------- */
#define VARNIK_POS_WM_COPYDATA 0x004Au
#define VARNIK_POS_WM_COMMAND 0x0111u
#define VARNIK_POS_WM_SP_MSG 0x0464u

/* WM_SP_MSG operations (lParam). */
#define VARNIK_POS_SP_CARD_FRAME 0 /* wParam: byte count (6) */
#define VARNIK_POS_SP_SIGN_FRAME 1 /* wParam: byte count (6) */
#define VARNIK_POS_SP_PRINT_FILE 2 /* wParam: byte count of printdata.txt to send */
#define VARNIK_POS_SP_NOTHING 3
#define VARNIK_POS_SP_CANCEL 4
#define VARNIK_POS_SP_ANSWER_TAKEN 5 /* also purges the terminal's input */

#define VARNIK_POS_SP_FRAME_BYTES 6u /* the byte count of either frame */

#define VARNIK_POS_MAX_REQUEST 3998u /* bytes of one WM_COPYDATA request */
#define VARNIK_POS_ANSWER_AREA_SIZE 3000u
#define VARNIK_POS_FLAG_AREA_SIZE 1024u

/* Flag values. */
#define VARNIK_POS_FLAG_REQUEST_WRITTEN 0
#define VARNIK_POS_FLAG_ANSWER_READY 1
#define VARNIK_POS_FLAG_ACCEPTED 2

/* The status file's keys (section "LUMOCHK"). */
#define VARNIK_POS_APP_STATUS "AppStatus"
#define VARNIK_POS_CARD_STATUS "CardStatus"
#define VARNIK_POS_SIGN_STATUS "SignStatus"

/* ---- Sending to the agent ----------------------------------------------
 * Each call finds the agent anew (as FindWindow would), sends one message and
 * waits for its result, which the agent gives once it has handled the
 * message, as SendMessage would. `timeout_ms` limits the whole exchange; a
 * negative value waits as long as it takes. `result` may be NULL. */

/* 0 when the agent is there, else VARNIK_POS_ENOTFOUND (or EUNSAFE, EIO). */
VARNIK_POS_API int varnik_pos_find_agent(void);

/* Any message: number, wParam, lParam; no data. */
VARNIK_POS_API int varnik_pos_send_message(uint32_t message, uint64_t wparam, int64_t lparam, int timeout_ms,
                                           int64_t* result);

/* WM_COPYDATA with `count` request bytes (at most VARNIK_POS_MAX_REQUEST;
 * more is refused with VARNIK_POS_ETOOLONG before anything is sent). Tarvox
 * puts the request length in wParam; dwData is not used by the agent. */
VARNIK_POS_API int varnik_pos_copy_data(uint64_t wparam, uint64_t dwdata, const void* bytes, size_t count,
                                        int timeout_ms, int64_t* result);

/* WM_SP_MSG: `operation` is lParam, `wparam` the byte count for 0 to 2. */
VARNIK_POS_API int varnik_pos_sp_msg(uint64_t wparam, int64_t operation, int timeout_ms, int64_t* result);

/* WM_COMMAND with a command identifier (1000: "Port Init"). */
VARNIK_POS_API int varnik_pos_command(uint32_t id, int timeout_ms, int64_t* result);

/* ---- Taking turns --------------------------------------------------------
 * The agent holds one request at a time: a request sent while another
 * program's is pending replaces it, and its answer goes to whoever looks
 * first. So the programs of the agent's user take turns, each for one whole
 * exchange (request, answer, operation 5). The whole exchanges below take
 * the turn themselves for every message that brings an answer (a request,
 * a card or signature frame): cancels and menu commands go at once without
 * it, so a command whose sender waits on a dialog never holds up a payment.
 * A program that builds its exchange from the parts above takes it around
 * them. On Linux the turn is an flock on "Varnik.turn" in the socket's
 * folder, which any program can take too (see docs/integrating.md); on
 * Windows the named mutex "Varnik.turn".
 *
 * varnik_pos_take_turn waits at most `timeout_ms` (negative: no limit; 0:
 * only when it is free now): 0, VARNIK_POS_EBUSY when another holder kept it
 * that long, VARNIK_POS_ENOTFOUND when no agent has made its folder, EUNSAFE,
 * EIO. A thread that holds the turn may take it again (a whole exchange
 * inside does); it gives it back as often, from the same thread, with
 * varnik_pos_give_turn (VARNIK_POS_EINVAL when this thread holds none).
 * A process that ends gives its turn back. */
VARNIK_POS_API int varnik_pos_take_turn(int timeout_ms);
VARNIK_POS_API int varnik_pos_give_turn(void);

/* ---- Reading the shared areas ------------------------------------------
 * A reader maps both areas read-only (holding the readers' lock while it
 * has them) and notices by itself when the agent has made them anew, or
 * released them; it then opens them again at its next read. */
typedef struct varnik_pos_reader varnik_pos_reader;

/* NULL only when out of memory. The areas are opened at the first read. */
VARNIK_POS_API varnik_pos_reader* varnik_pos_reader_new(void);
VARNIK_POS_API void varnik_pos_reader_free(varnik_pos_reader* reader);

/* Every read checks that the agent which made the areas still runs (it holds
 * a lock on them while it does). A killed agent's areas stay behind, holding
 * its last flag and answer: they read as VARNIK_POS_ENOAGENT, never as
 * current, until a new agent makes the areas anew.
 *
 * The agent stores the answer before it sets the flag "1"; the flag is read
 * with acquire ordering, so an answer read after a "1" is complete. */

/* The flag area's value: the decimal number its text starts with, 0 when it
 * starts with no digit, at most INT32_MAX. VARNIK_POS_ENOAREA when the areas
 * are not there, VARNIK_POS_ENOAGENT when their agent has ended. */
VARNIK_POS_API int varnik_pos_read_flag(varnik_pos_reader* reader, int* flag);

/* Copies the answer area's text, up to its first NUL and never more than
 * VARNIK_POS_ANSWER_AREA_SIZE bytes, into `out` (cut to `size` - 1 bytes and
 * ended with a NUL). Returns the text's whole length, like snprintf: a result
 * of `size` or more means the copy was cut. ENOAREA and ENOAGENT as for the
 * flag, with `out` empty. */
VARNIK_POS_API int varnik_pos_read_answer(varnik_pos_reader* reader, char* out, size_t size);

/* Sleeps until the flag reads `wanted` (the agent wakes the sleeper when it
 * stores the flag): 0 then, VARNIK_POS_ETIMEDOUT after `timeout_ms`
 * (negative: no limit). `poll_ms` (at least 1) is the longest sleep between
 * looks at whether the agent still runs and whether missing areas have come;
 * on Windows the flag itself is looked at after sleeps of 1 ms.
 * Missing areas are waited for too: the agent may be starting. Areas whose
 * agent has ended give VARNIK_POS_ENOAGENT at once: the request waited for
 * is lost with it. */
VARNIK_POS_API int varnik_pos_wait_flag(varnik_pos_reader* reader, int wanted, int timeout_ms, int poll_ms);

/* ---- Whole exchanges -----------------------------------------------------
 * A message, the answer it brings, and the acknowledgement. Only card,
 * signature and general requests (see varnik_pos_request_gets_answer) and
 * the frame operations (WM_SP_MSG 0 and 1) get an answer. The agent sets the
 * flag to "0" before it replies to such a message, so the "1" waited for
 * after the reply is this message's answer, never an earlier one nobody
 * took. Other messages (direct commands, cancels, unframed bytes, the other
 * operations, WM_COMMAND) are handed over only: no wait, no acknowledgement,
 * and the result is VARNIK_POS_NO_ANSWER with `answer` empty.
 *
 * The areas hold one answer: each exchange takes the turn (above) first,
 * waiting for it within the caller's time limit, and holds it to the end.
 * The request's status key ("CardStatus", "SignStatus", or "AppStatus" for a
 * general request) is reset from "2" to "0" before the request goes; while
 * the answer is waited for, a "2" in it or in "AppStatus" (a refusal, a
 * cancel, a lost line) ends the wait within 10 ms.
 *
 * The result is the answer's whole length (0 to 3,000), like snprintf: a
 * result of `size` or more means the copy in `answer` was cut; `answer` may
 * be NULL when `size` is 0. Failures: those of the senders above, and
 *   VARNIK_POS_EBUSY      another program held the turn for the whole time
 *                         limit: nothing was sent;
 *   VARNIK_POS_ETIMEDOUT  the agent did not take the message in time: the
 *                         connection is closed, and the agent drops a
 *                         message whose sender has gone;
 *   VARNIK_POS_ETERMREFUSED  the terminal refused or ended the request, or
 *                         it was cancelled, or the line was lost;
 *   VARNIK_POS_ENOANSWER  the agent took the message, but no answer came in
 *                         time: the request was cancelled (WM_SP_MSG 4)
 *                         before the call returned, so a late answer is
 *                         never the next request's (an answer that came
 *                         before the cancel is returned as on success);
 *   VARNIK_POS_ENOCANCEL  as ENOANSWER, but the agent did not take the
 *                         cancel: the request may still be open;
 *   VARNIK_POS_ENOAREA    no answer, and the areas were not there at the end;
 *   VARNIK_POS_ENOAGENT   the areas' agent has ended: no answer will come;
 *   VARNIK_POS_ENOACK     the answer came and is in `answer` as on success,
 *                         but the agent did not take operation 5 (no reply,
 *                         or -1).
 * After any other failure `answer` is empty. */

/* Larger than any answer: the message was handed over and gets no answer. */
#define VARNIK_POS_NO_ANSWER 0x7FFFFFFF

/* Kept for programs that name it: a reply limit of 5 s. varnik_pos_request
 * and varnik_pos_frame_request no longer use it: their replies are limited
 * by the caller's `timeout_ms`. */
#define VARNIK_POS_REPLY_TIMEOUT_MS 5000

/* 1 when a WM_COPYDATA request of these bytes gets an answer (a card,
 * signature or general request), 0 when not (a direct command, a cancel such
 * as 02 'F' "0000" 03, bytes not framed by STX and ETX). VARNIK_POS_EINVAL
 * for NULL bytes with a count. */
VARNIK_POS_API int varnik_pos_request_gets_answer(const void* bytes, size_t count);

/* A request as Tarvox sends it (WM_COPYDATA, wParam the byte count), its
 * answer and operation 5. `timeout_ms` limits the whole exchange: the wait
 * for the turn, the agent's reply and the answer (negative: no limit).
 * Operation 5 and the cancel are given what is left, but at least 1 s, so
 * the call may return up to that much later when the agent is slow. */
VARNIK_POS_API int varnik_pos_request(const void* bytes, size_t count, int timeout_ms, char* answer,
                                      size_t size);

/* The same for WM_SP_MSG operation VARNIK_POS_SP_CARD_FRAME or
 * VARNIK_POS_SP_SIGN_FRAME (VARNIK_POS_EINVAL for any other), wParam
 * VARNIK_POS_SP_FRAME_BYTES. */
VARNIK_POS_API int varnik_pos_frame_request(int64_t operation, int timeout_ms, char* answer, size_t size);

/* Flags of varnik_pos_exchange. */
#define VARNIK_POS_KEEP_ANSWER 1u /* no operation 5: the caller takes the answer itself */

/* Any message, every choice open (varnik-pos uses it). `bytes` and `count`
 * go with WM_COPYDATA only (dwData 0). `answer_timeout_ms` limits the whole
 * exchange: the turn, the agent's reply and the answer (negative: no limit).
 * `reply_timeout_ms` limits each of the agent's replies besides (negative:
 * only the whole limit); operation 5 and the cancel get at least 1 s of it
 * even when the whole limit has passed. `result` (may be NULL) gets the
 * agent's result for the message once it came. */
VARNIK_POS_API int varnik_pos_exchange(uint32_t message, uint64_t wparam, int64_t lparam, const void* bytes,
                                       size_t count, unsigned flags, int reply_timeout_ms,
                                       int answer_timeout_ms, int64_t* result, char* answer, size_t size);

/* ---- The status file ------------------------------------------------------
 * Keys of section "LUMOCHK" in <install folder>/Reqstatus.ini. */

/* Copies the value (empty when the file, section or key is missing) into
 * `out`, cut to `size` - 1 bytes and NUL-ended; returns the bytes copied. */
VARNIK_POS_API int varnik_pos_read_status(const char* key, char* out, size_t size);

/* Writes a key, as Tarvox writes "AppStatus" and POS programs reset
 * "CardStatus" and "SignStatus". */
VARNIK_POS_API int varnik_pos_write_status(const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif /* VARNIK_POS_H */
