// The host's judgement of a request head, from arbitrary bytes: the head
// found lies inside the bytes and ends at its empty line; a longer read of
// the same connection finds the same head; a WebSocket is granted only to a
// GET of /tarvox on our host from an allowed origin; origins normalise to a
// fixed point; the log's text of a peer is printable and cut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/handshake_policy.h"

namespace {

using tarvox::host::HeadStatus;
using tarvox::host::RequestHead;

constexpr std::uint16_t kPort = 27949;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool SameHead(const RequestHead& a, const RequestHead& b) {
  return a.method == b.method && a.target == b.target && a.version == b.version && a.headers == b.headers;
}

const tarvox::host::AllowList& Allowed() {
  static const tarvox::host::AllowList list = [] {
    tarvox::host::AllowList l;
    l.Add("http://127.0.0.1:8080");
    l.Add("https://pos.example");
    l.Add("null");
    return l;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RequestHead head;
  std::size_t length = 0;
  const HeadStatus status = tarvox::host::ParseRequestHead(bytes, head, length);
  const std::size_t end = bytes.find("\r\n\r\n");
  if (status == HeadStatus::kIncomplete &&
      (end != std::string_view::npos || size >= tarvox::host::kMaxRequestHeadBytes)) {
    Broken("a whole head taken for an incomplete one");
  }
  if (status == HeadStatus::kOk) {
    if (length != end + 4 || length > size || length > tarvox::host::kMaxRequestHeadBytes)
      Broken("the head's length");
    RequestHead again;
    std::size_t again_length = 0;
    if (tarvox::host::ParseRequestHead(bytes.substr(0, length), again, again_length) != HeadStatus::kOk ||
        again_length != length || !SameHead(head, again)) {
      Broken("the head alone does not read as the head");
    }
    const tarvox::host::Decision d = tarvox::host::Decide(head, kPort, Allowed());
    if (d.verdict == tarvox::host::Verdict::kUpgrade) {
      const auto hosts = head.Values("Host");
      const auto origins = head.Values("Origin");
      if (head.method != "GET" || head.target.substr(0, head.target.find('?')) != tarvox::host::kSocketPath ||
          hosts.size() != 1 || !tarvox::host::IsOurHost(hosts[0], kPort) || origins.size() != 1 ||
          !Allowed().Allows(origins[0])) {
        Broken("a WebSocket granted that is not to be");
      }
    }
    for (const char c : d.reason) {
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127)
        Broken("an unprintable reason");
    }
  }

  // The bytes as an origin.
  const std::optional<std::string> normal = tarvox::host::NormalizeOrigin(bytes);
  if (normal) {
    const std::optional<std::string> twice = tarvox::host::NormalizeOrigin(*normal);
    if (!twice || *twice != *normal) Broken("a normal origin does not normalise to itself");
    tarvox::host::AllowList list;
    if (!list.Add(bytes) || !list.Allows(*normal) || !list.Allows(bytes))
      Broken("an origin added is not allowed");
  }
  const std::size_t limit = size > 0 ? data[0] : 0;
  const std::string shown = tarvox::host::Printable(bytes, limit);
  if (shown.size() > limit + 3) Broken("a printable text not cut");
  for (const char c : shown) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127)
      Broken("an unprintable text");
  }
  return 0;
}
