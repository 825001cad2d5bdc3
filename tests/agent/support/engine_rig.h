// All three engines wired to recording fakes, as the view wires them to the
// real world: a test feeds terminal bytes and POS messages and reads the
// event log.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/terminal_session.h"
#include "engine_fakes.h"
#include "engines/pos_channel.h"
#include "engines/pos_reply_reader.h"
#include "engines/terminal_machine.h"
#include "link/receive_queue.h"
#include "platform/message_queue.h"
#include "test_support.h"

namespace engine_fakes {

enum class Feed { kWhole, kBytewise };

inline std::vector<std::uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The main loop's timer that ends the reply reader's pause: it records what
// was asked, and the rig serves it as the loop would.
class RecordingResumeTimer final : public varnik::IResumeTimer {
 public:
  void ResumeAfter(std::uint32_t milliseconds) override {
    asked.push_back(milliseconds);
    armed = true;
    due_in = milliseconds;
  }
  std::vector<std::uint32_t> asked;
  bool armed = false;
  std::uint32_t due_in = 0;
};

struct EngineRig {
  EngineRig()
      : terminal(events),
        handoff(events),
        files(events),
        relay(events, session, terminal),
        reader(session, queue, terminal, handoff, files, clock, notifier),
        machine(session, queue, terminal, handoff, relay, reader, clock, &posted),
        channel(session, reader, queue, terminal, handoff, files) {
    machine.SetResumeTimer(&resume);
  }

  // The terminal sends `bytes`: all in one burst and one notification, or a
  // notification per byte. The notifications the machine posts to itself
  // when its batch was full are served as the main loop would.
  void Terminal(const std::vector<std::uint8_t>& bytes, Feed feed = Feed::kWhole) {
    if (feed == Feed::kWhole) {
      // In reads of at most 2,048 bytes, as the watch thread moves them.
      for (std::size_t at = 0; at < bytes.size() || at == 0; at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, bytes.size() - at);
        queue.PutAll(bytes.data() + at, static_cast<int>(n));
        machine.OnTerminalData();
        ServeLoop();
        if (bytes.empty()) break;
      }
      return;
    }
    for (std::uint8_t b : bytes) {
      queue.Put(b);
      machine.OnTerminalData();
    }
    ServeLoop();
  }

  // What the main loop does after a burst: the machine's own notifications,
  // and the end of a pause when its time has come.
  void ServeLoop() {
    for (;;) {
      platform::WindowMessage m;
      if (posted.Take(m)) {
        machine.OnTerminalData();
        continue;
      }
      if (!resume.armed) return;
      resume.armed = false;
      clock.Advance(resume.due_in);
      machine.OnTerminalData();
    }
  }

  // The events since the last call.
  Events Take() {
    Events out;
    out.swap(events);
    return out;
  }

  int Queued() const { return queue.Count(); }

  Events events;
  varnik::TerminalSession session;
  varnik::CReceiveQueue queue;
  testing_support::FakeClock clock;
  testing_support::RecordingNotifier notifier;
  RecordingPoster posted;
  RecordingTerminal terminal;
  RecordingHandoff handoff;
  RecordingFiles files;
  RecordingResumeTimer resume;
  ScriptedRelay relay;
  varnik::PosReplyReader reader;
  varnik::TerminalMachine machine;
  varnik::PosChannel channel;
};

}  // namespace engine_fakes
