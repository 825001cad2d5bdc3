// varnik-portcheck: writes one request to a terminal through the agent's own
// terminal port and shows, as a hex trace, the framed request going out and
// whatever the terminal answers arriving in the receive queue.
//
//   varnik-portcheck [--quiet-ms N] [--wait-ms N] PORT BODY
//
// PORT is a port name (COM3, mapped through the registry file's
// [SerialPorts]) or a device path; BODY is the request body between STX and
// ETX, as text with C-style escapes ("MS\x1C"). Exit status 0 when the
// terminal answered, 1 when it stayed silent, 2 when the port did not open.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_text.h"
#include "core/frame.h"
#include "link/terminal_port.h"
#include "platform/message_queue.h"
#include "platform/notifier.h"
#include "platform/serial_device.h"
#include "platform/wait_handle.h"

int main(int argc, char** argv) {
  int quiet_ms = 300;
  int wait_ms = 3000;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    const std::string option = argv[arg];
    if (option == "--quiet-ms") {
      quiet_ms = std::atoi(argv[arg + 1]);
    } else if (option == "--wait-ms") {
      wait_ms = std::atoi(argv[arg + 1]);
    } else {
      break;
    }
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: varnik-portcheck [--quiet-ms N] [--wait-ms N] PORT BODY\n");
    return 2;
  }
  const std::string port_name = argv[arg];
  std::vector<std::uint8_t> body;
  std::string error;
  if (!tools::ParseEscaped(argv[arg + 1], body, &error)) {
    std::fprintf(stderr, "varnik-portcheck: bad body: %s\n", error.c_str());
    return 2;
  }

  platform::StderrNotifier notifier;
  platform::PostedMessageQueue main_loop;
  varnik::CTerminalPort port(platform::CreateSerialDevice(), notifier);
  port.SetNotifyTarget(&main_loop);
  if (port.Open(port_name, 115200, 0, 1) != 1) {
    std::fprintf(stderr, "varnik-portcheck: cannot open %s (%s)\n", port_name.c_str(),
                 std::strerror(port.LastError()));
    return 2;
  }

  std::vector<std::uint8_t> frame;
  frame.push_back(varnik::kStx);
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(varnik::kEtx);
  frame.push_back(0);
  varnik::AppendLrc(frame.data(), frame.size() - 1, frame.size());
  std::printf("agent -> %s   (LRC %02X)\n", tools::FormatTrace(frame).c_str(), frame.back());
  std::fflush(stdout);
  port.Write(frame.data(), static_cast<int>(frame.size()));

  // The main loop: each notification of the watch thread drains the queue.
  bool answered = false;
  int limit = wait_ms;
  for (;;) {
    if (platform::WaitForHandle(main_loop.wait_handle(), limit) <= 0) break;
    platform::WindowMessage message;
    while (main_loop.Take(message)) {
      std::vector<std::uint8_t> queued;
      std::uint8_t b = 0;
      while (port.m_QueueRead.Get(b) == 1) queued.push_back(b);
      if (queued.empty()) continue;
      std::printf("agent <- %s   (queue: %zu bytes, notification 0x%04X)\n",
                  tools::FormatTrace(queued).c_str(), queued.size(), message.message);
      std::fflush(stdout);
      answered = true;
    }
    limit = quiet_ms;
  }
  port.Close();
  if (!answered) std::printf("agent: no answer within %d ms\n", wait_ms);
  return answered ? 0 : 1;
}
