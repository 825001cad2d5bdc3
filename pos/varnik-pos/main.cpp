// varnik-pos: the POS side of the agent as a command line, over libvarnik-pos.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "options.h"
#include "output.h"
#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

namespace varnik_pos_cli {
namespace {

enum ExitCode {
  kExitOk = 0,
  kExitUsage = 1,
  kExitNotFound = 2,
  kExitRefused = 3,
  kExitTimedOut = 4,
  kExitIo = 5,
  kExitNoAreas = 6,
  kExitUnsafe = 7,
  kExitOther = 8,
  kExitNotTaken = 9,
  kExitTerminalRefused = 10,
  kExitBusy = 11,
  kExitNotCancelled = 12,
};

// How long an answer is waited for without --wait.
constexpr double kDefaultWaitSeconds = 30.0;

int ExitFor(int code) {
  switch (code) {
    case VARNIK_POS_OK: return kExitOk;
    case VARNIK_POS_ENOTFOUND:
    case VARNIK_POS_ENOAGENT: return kExitNotFound;
    case VARNIK_POS_EREFUSED:
    case VARNIK_POS_ETOOLONG: return kExitRefused;
    case VARNIK_POS_ETIMEDOUT:
    case VARNIK_POS_ENOANSWER: return kExitTimedOut;
    case VARNIK_POS_EIO: return kExitIo;
    case VARNIK_POS_ENOAREA: return kExitNoAreas;
    case VARNIK_POS_EUNSAFE: return kExitUnsafe;
    case VARNIK_POS_ENOACK: return kExitNotTaken;
    case VARNIK_POS_ETERMREFUSED: return kExitTerminalRefused;
    case VARNIK_POS_EBUSY: return kExitBusy;
    case VARNIK_POS_ENOCANCEL: return kExitNotCancelled;
    default: return kExitOther;
  }
}

int Fail(const char* what, int code) {
  std::fprintf(stderr, "varnik-pos: %s: %s\n", what, varnik_pos_strerror(code));
  return ExitFor(code);
}

std::string Shown(std::string_view bytes, Format format) {
  switch (format) {
    case Format::kText: return Readable(bytes);
    case Format::kPlain: return Escaped(bytes);
    case Format::kHex: return Hex(bytes);
  }
  return {};
}

struct ReaderDeleter {
  void operator()(varnik_pos_reader* r) const { varnik_pos_reader_free(r); }
};
using Reader = std::unique_ptr<varnik_pos_reader, ReaderDeleter>;

int ShowStatus(const Options& options) {
  for (const char* key : {VARNIK_POS_APP_STATUS, VARNIK_POS_CARD_STATUS, VARNIK_POS_SIGN_STATUS}) {
    char value[256];
    const int n = varnik_pos_read_status(key, value, sizeof value);
    if (n < 0) return Fail("reading the status file", n);
    std::printf("%s=%s\n", key,
                Shown(std::string_view(value, static_cast<std::size_t>(n)), options.format).c_str());
  }
  const Reader reader(varnik_pos_reader_new());
  if (!reader) return Fail("reading the flag", VARNIK_POS_ENOMEM);
  int flag = 0;
  const int got = varnik_pos_read_flag(reader.get(), &flag);
  if (got == VARNIK_POS_ENOAREA) {
    std::printf("flag=-\n");
  } else if (got == VARNIK_POS_ENOAGENT) {
    // What a killed agent left behind is no flag of a running one.
    std::printf("flag=- (agent not running)\n");
  } else if (got != VARNIK_POS_OK) {
    return Fail("reading the flag", got);
  } else {
    std::printf("flag=%d\n", flag);
  }
  // The agent's own word on what keeps it from its whole work (a status
  // file it cannot write), behind the flag; shown only when there is one.
  platform::SharedAreaView area;
  if (got == VARNIK_POS_OK &&
      area.Open(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) == platform::ViewStatus::kOk) {
    const char* note = reinterpret_cast<const char*>(area.data() + rurivo::kFlagAreaNoteOffset);
    const std::size_t length = ::strnlen(note, rurivo::kFlagAreaNoteBytes);
    if (length > 0 && length < rurivo::kFlagAreaNoteBytes) {
      std::printf("agent=%s\n", Shown(std::string_view(note, length), options.format).c_str());
    }
  }
  return kExitOk;
}

struct Message {
  std::uint32_t number = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
};

Message MessageOf(const Options& options) {
  Message m;
  switch (options.action) {
    case Action::kRequest:
      m.number = VARNIK_POS_WM_COPYDATA;
      m.wparam = options.wparam.value_or(options.request.size());
      m.bytes = options.request.data();
      m.count = options.request.size();
      break;
    case Action::kSpMsg: {
      const bool frame =
          options.operation == VARNIK_POS_SP_CARD_FRAME || options.operation == VARNIK_POS_SP_SIGN_FRAME;
      m.number = VARNIK_POS_WM_SP_MSG;
      m.wparam = options.wparam.value_or(frame ? VARNIK_POS_SP_FRAME_BYTES : 0);
      m.lparam = options.operation;
      break;
    }
    case Action::kCommand:
      m.number = VARNIK_POS_WM_COMMAND;
      m.wparam = options.command;
      break;
    default: break;
  }
  return m;
}

// What a message that gets no answer is, for the line that says so.
std::string Unanswered(const Options& options) {
  if (options.action == Action::kRequest) {
    switch (rurivo::ClassifyRequest(options.request.data(), options.request.size())) {
      case rurivo::RequestClass::kDirectCommand: return "a direct command";
      case rurivo::RequestClass::kCancel: return "a cancel";
      case rurivo::RequestClass::kUnframed: return "a request without STX and ETX";
      default: return "this request";
    }
  }
  if (options.action == Action::kSpMsg) return "WM_SP_MSG " + std::to_string(options.operation);
  return "WM_COMMAND";
}

// Whether the agent's result came: success, or a failure of the wait that
// follows it.
bool Replied(int code) {
  return code >= 0 || code == VARNIK_POS_ENOANSWER || code == VARNIK_POS_ENOAREA ||
         code == VARNIK_POS_ENOAGENT || code == VARNIK_POS_ENOACK || code == VARNIK_POS_ETERMREFUSED ||
         code == VARNIK_POS_ENOCANCEL;
}

// Cancels go at once: they end an exchange under way, whoever's it is.
bool IsCancel(const Message& m) {
  if (m.number == VARNIK_POS_WM_COPYDATA) {
    return rurivo::ClassifyRequest(m.bytes, m.count) == rurivo::RequestClass::kCancel;
  }
  return m.number == VARNIK_POS_WM_SP_MSG && m.lparam == VARNIK_POS_SP_CANCEL;
}

// --wait takes up to a year; the library's limit is an int of milliseconds.
int Milliseconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

void PrintResult(const Options& options, std::int64_t result) {
  if (options.format == Format::kText) std::printf("result: %lld\n", static_cast<long long>(result));
}

int Run(const Options& options) {
  const Message m = MessageOf(options);
  const double wait = options.wait_seconds.value_or(kDefaultWaitSeconds);
  std::int64_t result = 0;
  if (wait <= 0) {
    // Handed over only, as asked: nothing is waited for or taken. The turn
    // is had for the sending, within the reply's limit (or the default wait).
    struct TurnHeld {
      bool held = false;
      ~TurnHeld() {
        if (held) varnik_pos_give_turn();
      }
    } turn;
    const int limit_ms =
        options.reply_timeout_ms >= 0 ? options.reply_timeout_ms : Milliseconds(kDefaultWaitSeconds);
    if (!IsCancel(m)) {
      const int taken = varnik_pos_take_turn(limit_ms);
      if (taken != VARNIK_POS_OK) return Fail("waiting for the turn", taken);
      turn.held = true;
    }
    const int sent = m.number == VARNIK_POS_WM_COPYDATA
                         ? varnik_pos_copy_data(m.wparam, 0, m.bytes, m.count, limit_ms, &result)
                         : varnik_pos_send_message(m.number, m.wparam, m.lparam, limit_ms, &result);
    if (sent != VARNIK_POS_OK) return Fail("sending", sent);
    PrintResult(options, result);
    return kExitOk;
  }

  const int timeout_ms = Milliseconds(wait);
  char answer[VARNIK_POS_ANSWER_AREA_SIZE + 1];
  const unsigned flags = options.acknowledge ? 0u : VARNIK_POS_KEEP_ANSWER;
  const int got = varnik_pos_exchange(m.number, m.wparam, m.lparam, m.bytes, m.count, flags,
                                      options.reply_timeout_ms, timeout_ms, &result, answer, sizeof answer);
  if (!Replied(got)) return Fail("sending", got);
  PrintResult(options, result);
  if (got == VARNIK_POS_NO_ANSWER) {
    const std::string what = Unanswered(options);
    if (options.wait_seconds) {
      std::fprintf(stderr, "varnik-pos: --wait ignored: %s gets no answer\n", what.c_str());
    }
    if (options.format == Format::kText) std::printf("answer: none (%s gets no answer)\n", what.c_str());
    return kExitOk;
  }
  if (got == VARNIK_POS_ENOANSWER) {
    std::fprintf(stderr, "varnik-pos: no answer within %g s; the request was cancelled\n", wait);
    return kExitTimedOut;
  }
  if (got < 0 && got != VARNIK_POS_ENOACK) return Fail("waiting for the answer", got);

  // Taken or not, an answer that came is shown: it may be a completed payment.
  const std::string_view text(answer, got >= 0 ? static_cast<std::size_t>(got) : std::strlen(answer));
  if (options.format == Format::kText) {
    std::printf("answer (%zu bytes): %s\n", text.size(), Readable(text).c_str());
    std::printf("hex: %s\n", Hex(text).c_str());
  } else {
    std::printf("%s\n", Shown(text, options.format).c_str());
  }
  std::fflush(stdout);
  if (got == VARNIK_POS_ENOACK) return Fail("acknowledging the answer", got);
  return kExitOk;
}

}  // namespace
}  // namespace varnik_pos_cli

int main(int argc, char** argv) {
  using namespace varnik_pos_cli;
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "varnik-pos: %s\nTry 'varnik-pos --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.action == Action::kHelp) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.action == Action::kStatus) return ShowStatus(options);
  return Run(options);
}
