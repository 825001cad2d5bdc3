// varnik-pos: the POS side of the agent as a command line, over libvarnik-pos.
#include <cstdio>
#include <memory>
#include <string>

#include "options.h"
#include "output.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

namespace varnik_pos_cli {
namespace {

// These numbers are the exit statuses that kUsage promises to callers, so a change here needs the
// same change in that text.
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
};

// How often the flag is looked at while waiting for an answer.
constexpr int kPollMs = 20;

// A request that is too long shares status 3 with a refused one, as kUsage says. Codes without a
// case, such as VARNIK_POS_ENOMEM, end as 8.
int ExitFor(int code) {
  switch (code) {
    case VARNIK_POS_OK: return kExitOk;
    case VARNIK_POS_ENOTFOUND: return kExitNotFound;
    case VARNIK_POS_EREFUSED:
    case VARNIK_POS_ETOOLONG: return kExitRefused;
    case VARNIK_POS_ETIMEDOUT: return kExitTimedOut;
    case VARNIK_POS_EIO: return kExitIo;
    case VARNIK_POS_ENOAREA: return kExitNoAreas;
    case VARNIK_POS_EUNSAFE: return kExitUnsafe;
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
  // The first key that cannot be read ends the command; lines already printed stay. The returned
  // length, not a terminator, sets how much of the buffer is shown.
  for (const char* key : {VARNIK_POS_APP_STATUS, VARNIK_POS_CARD_STATUS, VARNIK_POS_SIGN_STATUS}) {
    char value[256];
    const int n = varnik_pos_read_status(key, value, sizeof value);
    if (n < 0) return Fail("reading the status file", n);
    std::printf("%s=%s\n", key, Shown(std::string_view(value, static_cast<std::size_t>(n)), options.format).c_str());
  }
  const Reader reader(varnik_pos_reader_new());
  if (!reader) return Fail("reading the flag", VARNIK_POS_ENOMEM);
  int flag = 0;
  const int got = varnik_pos_read_flag(reader.get(), &flag);
  // Missing areas are a state to report here, not a failure: the line reads flag=- and the exit
  // status stays 0.
  if (got == VARNIK_POS_ENOAREA) {
    std::printf("flag=-\n");
  } else if (got != VARNIK_POS_OK) {
    return Fail("reading the flag", got);
  } else {
    std::printf("flag=%d\n", flag);
  }
  return kExitOk;
}

// The return value tells whether the call worked; what the agent itself gave back goes to result.
int Send(const Options& options, std::int64_t& result) {
  switch (options.action) {
    case Action::kRequest:
      return varnik_pos_copy_data(options.wparam.value_or(options.request.size()), 0,
                                  options.request.data(), options.request.size(),
                                  options.reply_timeout_ms, &result);
    case Action::kSpMsg: {
      const bool frame = options.operation == rurivo::kSpSendCardFrame ||
                         options.operation == rurivo::kSpSendSignFrame;
      return varnik_pos_sp_msg(options.wparam.value_or(frame ? 6 : 0), options.operation,
                               options.reply_timeout_ms, &result);
    }
    case Action::kCommand:
      return varnik_pos_command(options.command, options.reply_timeout_ms, &result);
    default:
      // kNone, kHelp and kStatus are settled by ParseOptions and main before Run is called, so
      // this answers just for an action added without a case.
      return VARNIK_POS_EINVAL;
  }
}

// Requests and the two frame operations are answered in the areas; the other
// messages are not, unless the caller asks to wait.
double WaitSeconds(const Options& options) {
  // The optional keeps a given --wait 0 apart from no --wait: with a request, the first returns
  // right after sending, the second waits up to 30 seconds.
  if (options.wait_seconds) return *options.wait_seconds;
  const bool answered =
      options.action == Action::kRequest ||
      (options.action == Action::kSpMsg && (options.operation == rurivo::kSpSendCardFrame ||
                                            options.operation == rurivo::kSpSendSignFrame));
  return answered ? 30.0 : 0.0;
}

// Works in a fixed order: clear an old answer, send, wait for the flag, read, print, acknowledge.
// The reader is made before anything is sent, so running out of memory there leaves the agent
// untouched. With no wait the reader stays null, and the function returns before it would be used.
int Run(const Options& options) {
  const double wait = WaitSeconds(options);
  Reader reader;
  if (wait > 0) {
    reader.reset(varnik_pos_reader_new());
    if (!reader) return Fail("preparing the reader", VARNIK_POS_ENOMEM);
    // The frame operations leave the flag as it is: an answer nobody took
    // would pass for theirs, so it is taken first.
    int flag = 0;
    // A flag that cannot be read does not stop the send; missing areas are reported later, if the
    // wait times out.
    if (options.action == Action::kSpMsg &&
        varnik_pos_read_flag(reader.get(), &flag) == VARNIK_POS_OK &&
        flag == VARNIK_POS_FLAG_ANSWER_READY) {
      const int taken = varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, options.reply_timeout_ms, nullptr);
      if (taken != VARNIK_POS_OK) return Fail("taking the earlier answer", taken);
    }
  }

  std::int64_t result = 0;
  const int sent = Send(options, result);
  if (sent != VARNIK_POS_OK) return Fail("sending", sent);
  // The plain and hex formats promise the answer alone on stdout, so this line is left out for
  // them.
  if (options.format == Format::kText) std::printf("result: %lld\n", static_cast<long long>(result));
  if (wait <= 0) return kExitOk;

  const int timeout_ms = static_cast<int>(wait * 1000.0 + 0.5);
  const int waited = varnik_pos_wait_flag(reader.get(), VARNIK_POS_FLAG_ANSWER_READY, timeout_ms, kPollMs);
  if (waited == VARNIK_POS_ETIMEDOUT) {
    // Without the areas no answer could ever have come: say that instead.
    int flag = 0;
    if (varnik_pos_read_flag(reader.get(), &flag) == VARNIK_POS_ENOAREA) {
      return Fail("waiting for the answer", VARNIK_POS_ENOAREA);
    }
    std::fprintf(stderr, "varnik-pos: no answer within %g s\n", wait);
    return kExitTimedOut;
  }
  if (waited != VARNIK_POS_OK) return Fail("waiting for the answer", waited);

  char answer[VARNIK_POS_ANSWER_AREA_SIZE + 1];
  const int length = varnik_pos_read_answer(reader.get(), answer, sizeof answer);
  if (length < 0) return Fail("reading the answer", length);
  // Built from the length, so a zero byte inside the answer is kept and does not end the text.
  const std::string_view text(answer, static_cast<std::size_t>(length));
  if (options.format == Format::kText) {
    std::printf("answer (%d bytes): %s\n", length, Readable(text).c_str());
    std::printf("hex: %s\n", Hex(text).c_str());
  } else {
    std::printf("%s\n", Shown(text, options.format).c_str());
  }
  // Pushes the answer out before the agent is told it was taken. If the acknowledgement then
  // fails, the answer has been printed although the exit status is not 0.
  std::fflush(stdout);

  if (options.acknowledge) {
    const int taken = varnik_pos_sp_msg(0, VARNIK_POS_SP_ANSWER_TAKEN, options.reply_timeout_ms, nullptr);
    if (taken != VARNIK_POS_OK) return Fail("acknowledging the answer", taken);
  }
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
  // Help ends with status 0 and goes to stdout, while a usage error goes to stderr with status 1.
  if (options.action == Action::kHelp) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // Status skips Run, so it sends nothing and acknowledges nothing.
  if (options.action == Action::kStatus) return ShowStatus(options);
  return Run(options);
}
