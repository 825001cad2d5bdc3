#include "engine_fakes.h"

#include <cstdio>
#include <cstring>

namespace engine_fakes {
namespace {

// The fuzz targets drive millions of inputs and read no event text.
bool g_events_logged = true;

}  // namespace

void LogEvents(bool on) { g_events_logged = on; }
bool EventsLogged() { return g_events_logged; }

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  // A table, not a formatted print per byte: the fuzz target logs much.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

int RecordingTerminal::Write(const std::uint8_t* bytes, int count) {
  if (EventsLogged()) events_.push_back("term " + Hex(bytes, static_cast<std::size_t>(count)));
  written.insert(written.end(), bytes, bytes + count);
  if (during_write) during_write();
  return count;
}

void RecordingTerminal::Purge() {
  if (EventsLogged()) events_.push_back("purge");
}

RecordingHandoff::RecordingHandoff(Events& events) : answer_area(3000, 0), events_(events) {}

void RecordingHandoff::SetFlag(char digit) {
  flag = digit;
  if (EventsLogged()) events_.push_back(std::string("flag ") + digit);
}

void RecordingHandoff::StoreAnswer(const std::uint8_t* body, std::size_t length, bool card_answer) {
  const std::size_t cleared = card_answer ? 40 : answer_area.size();
  std::memset(answer_area.data(), 0, cleared);
  std::memcpy(answer_area.data(), body, length);
  answer_area[length] = 0;
  if (EventsLogged())
    events_.push_back(std::string("answer ") + (card_answer ? "card " : "whole ") + Hex(body, length));
}

bool RecordingHandoff::WriteStatus(const char* key, const char* value) {
  if (EventsLogged()) {
    events_.push_back(std::string("status ") + key + "=" + value + (fail_status_writes ? " FAILED" : ""));
  }
  return !fail_status_writes;
}

bool RecordingHandoff::ForgetStatusFile() {
  if (EventsLogged()) events_.push_back(std::string("forget status") + (fail_forget ? " FAILED" : ""));
  return !fail_forget;
}

bool RecordingFiles::WriteResult(varnik::ResultFile which, const std::uint8_t* body, std::size_t length) {
  if (EventsLogged())
    events_.push_back(std::string("file ") + (which == varnik::ResultFile::kCard ? "card " : "sign ") +
                      Hex(body, length) + (fail_writes ? " FAILED" : ""));
  return !fail_writes;
}

long RecordingFiles::ReadPrintFile(std::uint8_t* buffer, std::size_t capacity) {
  if (EventsLogged()) events_.push_back("print-file");
  if (!print_file_exists) return -1;
  const std::size_t n = print_file.size() < capacity ? print_file.size() : capacity;
  if (n > 0) std::memcpy(buffer, print_file.data(), n);
  return static_cast<long>(n);
}

std::int16_t ScriptedRelay::SendDestinationPrompt() {
  if (EventsLogged()) events_.push_back("relay prompt");
  static const std::uint8_t kPrompt[] = "DESTINATION:";
  terminal_.Write(kPrompt, 12);
  return 1;
}

std::int16_t ScriptedRelay::OpenVanSession() {
  std::string dest;
  const std::uint8_t van_mode = session_.machine().van_mode();
  const char mode = static_cast<char>(van_mode);
  if (mode == 'E' || mode == 'N' || mode == 'S') {
    dest = " dest=" +
           std::string(reinterpret_cast<const char*>(session_.machine().msg_buf().data()),
                       strnlen(reinterpret_cast<const char*>(session_.machine().msg_buf().data()), 64));
  }
  if (EventsLogged()) events_.push_back(std::string("relay open ") + Hex(&van_mode, 1) + dest);
  std::int16_t r = 1;
  if (!open_results.empty()) {
    r = open_results.front();
    open_results.pop_front();
  }
  if (r >= 0) {
    session_.MarkVanConnected(RelayKey());
    open = true;
    terminal_.Write(greeting.data(), static_cast<int>(greeting.size()));
  }
  return r;
}

std::int16_t ScriptedRelay::RelayToVan(const std::uint8_t* message, int length) {
  if (EventsLogged()) events_.push_back("relay msg " + Hex(message, static_cast<std::size_t>(length)));
  std::int16_t r = 1;
  if (!relay_results.empty()) {
    r = relay_results.front();
    relay_results.pop_front();
  }
  session_.ResetSession();
  if (r > 0) terminal_.Write(reply.data(), static_cast<int>(reply.size()));
  if (r == 0) {
    const std::uint8_t nak = 0x15;
    terminal_.Write(&nak, 1);
  }
  if (r < 0) open = false;  // a failed send or read closed it already
  return r;
}

std::int16_t ScriptedRelay::RelayAck(const char* batch_text) {
  if (EventsLogged())
    events_.push_back("relay ack " +
                      Hex(reinterpret_cast<const std::uint8_t*>(batch_text), std::strlen(batch_text)));
  CloseVanConnection();
  return 1;
}

std::int16_t ScriptedRelay::RelayNak(const char* batch_text) {
  if (EventsLogged())
    events_.push_back("relay nak " +
                      Hex(reinterpret_cast<const std::uint8_t*>(batch_text), std::strlen(batch_text)));
  std::int16_t r = 1;
  if (!nak_results.empty()) {
    r = nak_results.front();
    nak_results.pop_front();
  }
  if (r >= 0) terminal_.Write(reply.data(), static_cast<int>(reply.size()));
  return r;
}

void ScriptedRelay::CloseVanConnection() {
  if (open && EventsLogged()) events_.push_back("relay close");
  open = false;
  session_.ResetSession();
}

}  // namespace engine_fakes
