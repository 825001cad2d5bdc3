// Which pages may drive the control, the same for every binding: origins in
// their serialized form and the allow-list of them, which the in-process
// control on Windows checks a page's address against; and what tarvox-host
// does with a connection, decided from its HTTP request head before
// anything else happens: serve tarvox.js, upgrade to the control's
// WebSocket, or refuse. A Host header must name the loopback address with
// the host's port (a page on another name that resolves to 127.0.0.1, as a
// DNS rebinding attack makes one, says so in its Host header), and a
// WebSocket's Origin must be on the allow-list. Pure functions over text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvox::host {

// The head of a request: at most this many bytes up to its empty line.
inline constexpr std::size_t kMaxRequestHeadBytes = 8192;

inline constexpr char kScriptPath[] = "/tarvox.js";
inline constexpr char kSocketPath[] = "/tarvox";

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

  // The values of the header `name` (matched without regard to case).
  std::vector<std::string> Values(std::string_view name) const;
};

enum class HeadStatus {
  kIncomplete = 0,  // no empty line yet (and fewer than kMaxRequestHeadBytes)
  kOk,
  kMalformed,  // not an HTTP/1.1 request head, or longer than allowed
};

// Parses the head at the start of `bytes`; with kOk, `head_length` is its
// length including the empty line.
HeadStatus ParseRequestHead(std::string_view bytes, RequestHead& head, std::size_t& head_length);

// The origin in its serialized form ("http://127.0.0.1:8080", "https://pos.example"):
// scheme and host in lower case, the scheme's default port left out; "null"
// as it is. Nothing for a text that is no origin (a path, user information,
// another scheme than http or https, a bad port).
std::optional<std::string> NormalizeOrigin(std::string_view origin);

class AllowList {
 public:
  // False for a text that is no origin (nothing is added).
  bool Add(std::string_view origin);
  bool Allows(std::string_view origin) const;
  const std::vector<std::string>& origins() const { return m_Origins; }

 private:
  std::vector<std::string> m_Origins;
};

// A Host header naming this host: "127.0.0.1:PORT" or "localhost:PORT".
bool IsOurHost(std::string_view host, std::uint16_t port);

enum class Verdict {
  kServeScript = 0,  // GET or HEAD of /tarvox.js
  kUpgrade,          // a WebSocket handshake for /tarvox from an allowed origin
  kForeignHost,      // 403: the Host header names another host or port
  kForeignOrigin,    // 403: no Origin, or one not on the allow-list
  kNotFound,         // 404
  kNotAllowed,       // 405: another method
  kBadRequest,       // 400: two Host or Origin headers, or no Host
};

struct Decision {
  Verdict verdict = Verdict::kBadRequest;
  std::string reason;  // for the log: what was refused and why
};

Decision Decide(const RequestHead& head, std::uint16_t port, const AllowList& allowed);

// The status line's code and text of a refusal.
int StatusCode(Verdict verdict);
const char* StatusText(Verdict verdict);

// Text from a peer, fit for one line of the log: printable ASCII only, cut.
std::string Printable(std::string_view text, std::size_t limit = 200);

}  // namespace tarvox::host
