// vansim: a simulated VAN server on 127.0.0.1, plain TCP or TLS, playing the
// server's side of the relay exchange from a scenario (see script.h).
//
//   vansim [--port N] [--timeout S] [--cert F --key F --ca F]
//          (--script FILE | -e STEPS)...
//
// Prints "vansim: port N" first, then one trace line per step, each flushed.
// Exits 0 when every step was played and met, 1 at the first that was not
// (or when the time limit ends the run), 2 on a usage or scenario error.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link.h"
#include "scenario.h"
#include "script.h"
#include "session.h"
#include "van_cipher.h"

namespace {

constexpr int kDefaultTimeoutSeconds = 120;
// ParseNumber holds the option between 1 and this value. Zero has to stay out, because alarm(0)
// sets no timer at all.
constexpr int kMaxTimeoutSeconds = 3600;

int Usage() {
  std::fprintf(stderr,
               "usage: vansim [--port N] [--timeout S] [--cert FILE --key FILE --ca FILE]\n"
               "              (--script FILE | -e STEPS)...\n"
               "steps: accept, greet, expect, confirm, expect-text, expect-close, reply,\n"
               "       reply-partial, reply-lead, send, drip, sleep, stall, timeout, close, abort\n"
               "       (see tools/vansim/script.h)\n");
  return 2;
}

// Runs as a signal handler, possibly in the middle of a printf, so it uses only write and _exit,
// which are allowed there. _exit does not flush stdio, so text that was printed but not yet
// flushed would be lost.
void OnTimeLimit(int) {
  static const char kText[] = "vansim: time limit reached\n";
  (void)!::write(STDOUT_FILENO, kText, sizeof kText - 1);
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}

bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The end pointer stops at the first character that is not part of the number, so "80x" is
  // refused, and an empty string needs its own test. The output is written only on success.
  if (*text == '\0' || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long timeout_seconds = kDefaultTimeoutSeconds;
  std::string cert, key, ca, scenario;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      if (!ParseNumber(argv[++i], 0, 65535, port)) return Usage();
    } else if (arg == "--timeout" && has_value) {
      if (!ParseNumber(argv[++i], 1, kMaxTimeoutSeconds, timeout_seconds)) return Usage();
    } else if (arg == "--cert" && has_value) {
      cert = argv[++i];
    } else if (arg == "--key" && has_value) {
      key = argv[++i];
    } else if (arg == "--ca" && has_value) {
      ca = argv[++i];
    } else if (arg == "-e" && has_value) {
      scenario += argv[++i];
      scenario += '\n';
    } else if (arg == "--script" && has_value) {
      if (!tools::AppendScenarioFile(argv[++i], scenario)) {
        std::fprintf(stderr, "vansim: cannot read %s\n", argv[i]);
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (scenario.empty()) return Usage();

  std::vector<vansim::Connection> connections;
  std::string error;
  if (!vansim::ParseScript(scenario, connections, error)) {
    std::fprintf(stderr, "vansim: %s\n", error.c_str());
    return 2;
  }

  // Every TLS context is made before listening, so a bad file stops the run
  // before the agent is started against it. Connections with the same files
  // share one, as a real server does, so a client may resume its session.
  std::vector<std::shared_ptr<vansim::TlsServerContext>> contexts(connections.size());
  std::map<std::string, std::shared_ptr<vansim::TlsServerContext>> by_files;
  bool needs_cipher = false;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const auto& c = connections[i];
    needs_cipher = needs_cipher || c.mode != vansim::Mode::kPlain;
    if (c.mode != vansim::Mode::kTls) continue;
    const std::string& use_cert = c.cert.empty() ? cert : c.cert;
    const std::string& use_key = c.key.empty() ? key : c.key;
    const std::string& use_ca = c.ca.empty() ? ca : c.ca;
    if (use_cert.empty() || use_key.empty() || use_ca.empty()) {
      std::fprintf(stderr, "vansim: line %d: a TLS connection needs --cert, --key and --ca\n", c.line);
      return 2;
    }
    std::string files_key = use_cert;
    files_key.append(1, '\n').append(use_key).append(1, '\n').append(use_ca);
    std::shared_ptr<vansim::TlsServerContext>& shared = by_files[files_key];
    if (!shared) {
      shared = std::make_shared<vansim::TlsServerContext>();
      if (!shared->Load(use_cert, use_key, use_ca, error)) {
        std::fprintf(stderr, "vansim: line %d: %s\n", c.line, error.c_str());
        return 2;
      }
    }
    contexts[i] = shared;
  }
  vansim::VanCipher cipher;
  if (needs_cipher && !cipher.Load()) {
    std::fprintf(stderr, "vansim: OpenSSL's legacy provider (SEED-CBC) is not available\n");
    return 1;
  }

  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGALRM, OnTimeLimit);
  ::alarm(static_cast<unsigned>(timeout_seconds));

  vansim::Listener listener;
  if (!listener.Open(static_cast<int>(port), error)) {
    std::fprintf(stderr, "vansim: %s\n", error.c_str());
    return 1;
  }
  std::printf("vansim: port %d\n", listener.port());
  std::fflush(stdout);

  vansim::RunState state;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const auto& c = connections[i];
    const int number = static_cast<int>(i) + 1;
    std::string peer;
    const int fd = listener.Accept(peer, error);
    if (fd < 0) {
      std::fprintf(stderr, "vansim: %s\n", error.c_str());
      return 1;
    }
    std::printf("#%d accept %s from %s\n", number, vansim::ModeName(c.mode), peer.c_str());
    std::fflush(stdout);
    vansim::Link link(fd);
    if (c.mode == vansim::Mode::kTls) {
      const bool up = link.StartTls(contexts[i]->get(), state.read_timeout_ms, error);
      if (up == c.handshake_fails) {
        const std::string what = up ? "the handshake succeeded but was to fail" : error;
        std::printf("#%d FAILED line %d: %s\n", number, c.line, what.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "vansim: connection %d: %s\n", number, what.c_str());
        return 1;
      }
      // The name the agent asked for (SNI), when it asked for one.
      const std::string up_text = link.server_name().empty() ? "tls up" : "tls up, sni " + link.server_name();
      std::printf("#%d %s\n", number, up ? up_text.c_str() : ("tls refused as expected: " + error).c_str());
      std::fflush(stdout);
      if (!up) continue;
    }
    vansim::Session session(c, link, cipher, state, stdout, number);
    if (!session.Run(error)) {
      std::fprintf(stderr, "vansim: connection %d: %s\n", number, error.c_str());
      return 1;
    }
  }
  std::printf("vansim: done, %zu connection%s\n", connections.size(), connections.size() == 1 ? "" : "s");
  std::fflush(stdout);
  return 0;
}
