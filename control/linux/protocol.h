// The wire protocol between a page (tarvox.js, or any WebSocket client) and
// the host: one JSON object per text message. docs/tarvox.md describes it.
//
//   host -> page  {"type":"hello", ...the control's identity...}
//   page -> host  {"id":1,"op":"create"}
//                 {"id":2,"op":"invoke","ctrl":1,"dispid":1,"args":["B0010ABCDEFGHIJ"]}
//                 {"id":3,"op":"destroy","ctrl":1}
//   host -> page  {"type":"result","id":2,"value":1}
//                 {"type":"error","id":2,"message":"..."}
//                 {"type":"event","ctrl":1,"dispid":1,"name":"OnRecvData","args":["..."]}
//                 {"type":"messagebox","ctrl":1,"text":"hFileMapInt Open Failure"}
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox::host::protocol {

inline constexpr int kVersion = 1;
// The largest message a page may send; a request text is at most 3,999
// bytes of CP949 however it is escaped.
inline constexpr std::uint64_t kMaxMessageBytes = 256 * 1024;
// A page that leaves more than this of the host's messages unread (a page
// that sends and never reads) is closed with 1008: the host would otherwise
// keep every reply for it, without bound.
inline constexpr std::int64_t kMaxUnsentBytes = 1024 * 1024;

QString Hello();

struct Request {
  enum class Op { kCreate, kInvoke, kDestroy };
  std::int64_t id = 0;
  // Whether the message had a usable id (any integer, negative ones too).
  bool has_id = false;
  Op op = Op::kCreate;
  std::int64_t ctrl = 0;
  int dispid = 0;
  QJsonArray args;
};

// False with `error` (and `id`, `has_id` when the message had a usable one).
bool ParseRequest(const QString& text, Request& request, QString& error);

QString Result(std::int64_t id, const QJsonValue& value);
// The error names the request by its id, whatever integer it was; null
// only for a message that had none.
QString Error(std::optional<std::int64_t> id, const QString& message);
QString RecvDataEvent(std::int64_t ctrl, const QString& recv_data);
QString MessageBoxNotice(std::int64_t ctrl, const QString& text);

// The control's CP949 texts and the page's strings (UTF-8 on the wire). A
// byte that is no CP949 becomes U+FFFD; a character that CP949 cannot hold
// becomes '?', as the system's conversion of a BSTR does.
QString FromCp949(std::string_view cp949);
std::string ToCp949(const QString& text);

}  // namespace tarvox::host::protocol
