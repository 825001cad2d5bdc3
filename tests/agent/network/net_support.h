// What the network tests share: the VAN simulator as a child process, the
// test certificates (made once per test process), and the agent's VAN side
// wired as the view wires it, with a recording terminal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/terminal_session.h"
#include "engine_fakes.h"
#include "network/van_relay.h"
#include "network/van_transport.h"
#include "stores/settings_store.h"
#include "test_support.h"

namespace net_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The folder holding the output of make-test-certs, made on first use.
const std::string& CertDir();

// Copies the named files of CertDir() into `folder`.
void CopyCerts(const std::string& folder, std::initializer_list<const char*> names);

// vansim on a free port of 127.0.0.1, playing `steps` (one scenario text),
// with the test CA's server certificate for its TLS connections.
class Vansim {
 public:
  explicit Vansim(const std::string& steps, int timeout_seconds = 30);
  ~Vansim();
  Vansim(const Vansim&) = delete;
  Vansim& operator=(const Vansim&) = delete;

  int port() const { return port_; }
  // Waits for the run's end (killing it after `timeout_ms`): its exit code.
  int Wait(int timeout_ms = 15000) { return child_.Wait(timeout_ms); }
  // Reads the trace until it holds `text`, up to `timeout_ms`: whether it
  // came (what the server has done so far, while it runs).
  bool WaitForTrace(const std::string& text, int timeout_ms = 10000);
  // Its trace so far (everything after Wait).
  const std::string& output() const { return child_.output(); }

 private:
  testing_support::ChildProcess child_;
  int port_ = 0;
};

// The 17-character destination naming 127.0.0.1 and `port`.
std::string LoopbackDestination(int port);

// A listening socket on 127.0.0.1 that accepts nothing by itself: a server
// that never speaks, and a witness that nobody connected.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  // True when a connection waits to be accepted.
  bool Connected(int wait_ms = 0) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A server whose queue of connections is full: a listener that never
// accepts, its one place taken by a connection of its own, so that the
// system answers no further connect (it drops their SYNs, and the client
// tries again for minutes).
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// The agent asked to end while it waits: SIGTERM blocked in this thread (as
// the main loop holds it) and, with `raise_now`, sent to it at once, so that
// it is pending for the scope (else another thread sends it later). At the
// end it is taken and the thread's mask is as it was.
class PendingTermination {
 public:
  explicit PendingTermination(bool raise_now = true);
  ~PendingTermination();
  PendingTermination(const PendingTermination&) = delete;
  PendingTermination& operator=(const PendingTermination&) = delete;
  // True when SIGTERM still waits, untaken by the code under test (the main
  // loop is to read it); it is taken now.
  bool StillPending();

 private:
  sigset_t old_mask_{};
  bool taken_ = false;
};

// The view's settings store over a real "lumocfg.ini" in `folder`, which is
// also the install folder for the scope of the object.
class FileSettingsStore final : public varnik::ISettingsStore {
 public:
  FileSettingsStore(const std::string& folder, std::array<char, varnik::kHomeDirBytes>& home_dir,
                    varnik::Settings& settings);
  // Writes the settings file with this VAN server.
  void Configure(const char* van_ip, int van_port);
  int LoadSettings() override;
  int SaveSettings() override;
  int loads = 0;

 private:
  std::string folder_;
  testing_support::ScopedEnv install_;
  std::array<char, varnik::kHomeDirBytes>& home_dir_;
  varnik::Settings& settings_;
};

// The VAN side of the agent: session, settings, home folder (a TempDir with
// the certificates), transport and relay, writing to a recording terminal.
struct RelayRig {
  explicit RelayRig(varnik::VanTimeouts timeouts = {2000, 2000}, int greeting_seconds = 2,
                    std::initializer_list<const char*> certs = {"server2.pem", "ca.pem"});

  // Puts the destination in the message buffer as the machine leaves it,
  // sets the mode and opens the session.
  std::int16_t Open(std::uint8_t mode, const std::string& destination);
  std::int16_t OpenTo(std::uint8_t mode, const Vansim& server) {
    return Open(mode, LoopbackDestination(server.port()));
  }
  // Relays `message` from the session's buffer, as the machine does.
  std::int16_t Relay(const Bytes& message);
  // What the terminal received since the last call.
  Bytes TakeWritten();

  testing_support::TempDir home;
  std::array<char, varnik::kHomeDirBytes> home_dir{};
  engine_fakes::Events events;
  engine_fakes::RecordingTerminal terminal{events};
  varnik::TerminalSession session;
  varnik::Settings settings;
  testing_support::RecordingNotifier notifier;
  FileSettingsStore store;
  varnik::VanTransport transport;
  varnik::VanRelay relay;
};

}  // namespace net_support
