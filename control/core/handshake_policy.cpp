#include "core/handshake_policy.h"

#include <cctype>

namespace tarvox::host {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) { return LowerCase(a) == LowerCase(b); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A host name or IPv4 address of an origin: letters, digits, '-' and '.'.
// (Bracketed IPv6 literals are allowed too.)
bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return true;
}

// The header's value when it appears exactly once.
bool Single(const RequestHead& head, std::string_view name, std::string& value, std::size_t& count) {
  const std::vector<std::string> values = head.Values(name);
  count = values.size();
  if (count != 1) return false;
  value = values[0];
  return true;
}

bool HasToken(const std::string& list, std::string_view token) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = list.find(',', at);
    const std::string_view item =
        Trim(std::string_view(list).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (SameText(item, token)) return true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> RequestHead::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [header, value] : headers) {
    if (SameText(header, name)) values.push_back(value);
  }
  return values;
}

HeadStatus ParseRequestHead(std::string_view bytes, RequestHead& head, std::size_t& head_length) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    return bytes.size() >= kMaxRequestHeadBytes ? HeadStatus::kMalformed : HeadStatus::kIncomplete;
  }
  if (end + 4 > kMaxRequestHeadBytes) return HeadStatus::kMalformed;
  head = RequestHead{};
  head_length = end + 4;
  const std::string_view text = bytes.substr(0, end);

  std::size_t line_end = text.find("\r\n");
  const std::string_view request_line = text.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space =
      first_space == std::string_view::npos ? first_space : request_line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos ||
      request_line.find(' ', second_space + 1) != std::string_view::npos) {
    return HeadStatus::kMalformed;
  }
  head.method = std::string(request_line.substr(0, first_space));
  head.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  head.version = std::string(request_line.substr(second_space + 1));
  if (head.method.empty() || head.target.empty() || head.version != "HTTP/1.1") return HeadStatus::kMalformed;
  for (const char c : head.method) {
    if (!IsTokenChar(c)) return HeadStatus::kMalformed;
  }
  for (const char c : head.target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return HeadStatus::kMalformed;
  }

  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = text.find("\r\n", start);
    const std::string_view line =
        text.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    // Folded lines are obsolete; a lone CR or LF has no place in a head.
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return HeadStatus::kMalformed;
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
      return HeadStatus::kMalformed;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return HeadStatus::kMalformed;
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
      if (!IsTokenChar(c)) return HeadStatus::kMalformed;
    }
    head.headers.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
  }
  return HeadStatus::kOk;
}

std::optional<std::string> NormalizeOrigin(std::string_view origin) {
  if (origin == "null") return std::string(origin);
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = LowerCase(origin.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = origin.substr(scheme_end + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);  // "http://host/" as people write it
  if (rest.empty()) return std::nullopt;
  if (rest.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  std::string_view host = rest;
  std::string_view port;
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && (rest.front() != '[' || colon > rest.find(']'))) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (!IsDigits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535) return std::nullopt;
  }
  if (!IsHostName(host)) return std::nullopt;
  std::string out = scheme + "://" + LowerCase(host);
  if (!port.empty()) {
    const unsigned long number = std::stoul(std::string(port));
    const unsigned long default_port = scheme == "http" ? 80 : 443;
    if (number != default_port) out += ":" + std::to_string(number);
  }
  return out;
}

bool AllowList::Add(std::string_view origin) {
  const std::optional<std::string> normal = NormalizeOrigin(origin);
  if (!normal) return false;
  for (const std::string& known : m_Origins) {
    if (known == *normal) return true;
  }
  m_Origins.push_back(*normal);
  return true;
}

bool AllowList::Allows(std::string_view origin) const {
  const std::optional<std::string> normal = NormalizeOrigin(origin);
  if (!normal) return false;
  for (const std::string& known : m_Origins) {
    if (known == *normal) return true;
  }
  return false;
}

bool IsOurHost(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || SameText(name, "localhost");
}

Decision Decide(const RequestHead& head, std::uint16_t port, const AllowList& allowed) {
  std::string host;
  std::size_t hosts = 0;
  if (!Single(head, "Host", host, hosts)) {
    return {Verdict::kBadRequest, hosts == 0 ? "no Host header" : "more than one Host header"};
  }
  if (!IsOurHost(host, port)) return {Verdict::kForeignHost, "Host " + Printable(host) + " is not this host"};

  // The path alone; a query is no part of the name.
  const std::string path = head.target.substr(0, head.target.find('?'));
  if (path == kScriptPath) {
    if (head.method != "GET" && head.method != "HEAD") return {Verdict::kNotAllowed, "method " + head.method};
    return {Verdict::kServeScript, {}};
  }
  if (path != kSocketPath) return {Verdict::kNotFound, "no " + Printable(path)};
  if (head.method != "GET") return {Verdict::kNotAllowed, "method " + head.method};

  std::string origin;
  std::size_t origins = 0;
  if (!Single(head, "Origin", origin, origins)) {
    if (origins > 1) return {Verdict::kBadRequest, "more than one Origin header"};
    return {Verdict::kForeignOrigin, "a WebSocket without an Origin"};
  }
  if (!allowed.Allows(origin)) {
    return {Verdict::kForeignOrigin, "Origin " + Printable(origin) + " is not on the allow-list"};
  }
  std::string upgrade;
  std::size_t upgrades = 0;
  if (!Single(head, "Upgrade", upgrade, upgrades) || !SameText(upgrade, "websocket")) {
    return {Verdict::kBadRequest, "/tarvox is a WebSocket"};
  }
  bool connection_upgrade = false;
  for (const std::string& value : head.Values("Connection")) connection_upgrade |= HasToken(value, "upgrade");
  if (!connection_upgrade) return {Verdict::kBadRequest, "/tarvox is a WebSocket"};
  return {Verdict::kUpgrade, {}};
}

int StatusCode(Verdict verdict) {
  switch (verdict) {
    case Verdict::kServeScript: return 200;
    case Verdict::kUpgrade: return 101;
    case Verdict::kForeignHost:
    case Verdict::kForeignOrigin: return 403;
    case Verdict::kNotFound: return 404;
    case Verdict::kNotAllowed: return 405;
    case Verdict::kBadRequest: return 400;
  }
  return 400;
}

const char* StatusText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kServeScript: return "OK";
    case Verdict::kUpgrade: return "Switching Protocols";
    case Verdict::kForeignHost:
    case Verdict::kForeignOrigin: return "Forbidden";
    case Verdict::kNotFound: return "Not Found";
    case Verdict::kNotAllowed: return "Method Not Allowed";
    case Verdict::kBadRequest: return "Bad Request";
  }
  return "Bad Request";
}

std::string Printable(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 32 && u < 127) ? c : '?';
  }
  return out;
}

}  // namespace tarvox::host
