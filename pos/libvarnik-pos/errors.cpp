#include "varnik_pos.h"

extern "C" const char* varnik_pos_strerror(int code) {
  switch (code) {
    case VARNIK_POS_OK: return "success";
    case VARNIK_POS_ENOTFOUND: return "the agent Varnik is not running (no window found)";
    case VARNIK_POS_EREFUSED: return "the agent refused the message (result -1)";
    case VARNIK_POS_ETIMEDOUT: return "timed out";
    case VARNIK_POS_EIO: return "input/output error talking to the agent";
    case VARNIK_POS_ETOOLONG: return "request longer than 3998 bytes; not sent";
    case VARNIK_POS_EINVAL: return "invalid argument";
    case VARNIK_POS_ENOAREA: return "the shared areas MemMapDouble2/MemMapInt are not there";
    case VARNIK_POS_EUNSAFE: return "the runtime folder is not private to this user; refusing to use it";
    case VARNIK_POS_ESTATUS: return "the status file Reqstatus.ini could not be written";
    case VARNIK_POS_ENOMEM: return "out of memory";
    case VARNIK_POS_ENOAGENT:
      return "agent not running: its shared areas are left over from an agent that ended";
    case VARNIK_POS_ENOANSWER: return "no answer within the time limit (the agent took the message)";
    case VARNIK_POS_ENOACK:
      return "the answer came, but the agent did not take its acknowledgement (WM_SP_MSG 5)";
    case VARNIK_POS_EBUSY: return "another POS program's exchange held the agent for the whole time limit";
    case VARNIK_POS_ETERMREFUSED:
      return "the terminal refused or ended the request, or it was cancelled or the line was lost";
    case VARNIK_POS_ENOCANCEL:
      return "no answer in time, and the agent did not take the cancel: the request may still be open";
    default: return "unknown error";
  }
}
