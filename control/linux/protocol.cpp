#include "linux/protocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "core/tarvox_identity.h"
#include "platform/text_codec.h"

namespace tarvox::host::protocol {
namespace {

namespace id = identity;

QString Compact(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An integer that a JavaScript number holds exactly.
bool IntegerOf(const QJsonValue& value, std::int64_t& out) {
  if (!value.isDouble()) return false;
  const double d = value.toDouble();
  constexpr double kSafe = 9007199254740991.0;  // 2^53 - 1
  if (!std::isfinite(d) || std::floor(d) != d || d < -kSafe || d > kSafe) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

}  // namespace

QString Hello() {
  QJsonObject dispatch{{"name", id::kDispatchName},
                       {"iid", id::kDispatchIid},
                       {"members", QJsonObject{{"ReqVan", id::kDispidReqVan},
                                               {"ReqLastData", id::kDispidReqLastData},
                                               {"AboutBox", id::kDispidAboutBox}}}};
  QJsonObject events{{"name", id::kEventsName},
                     {"iid", id::kEventsIid},
                     {"members", QJsonObject{{"OnRecvData", id::kDispidOnRecvData}}}};
  QJsonObject type_lib{{"name", id::kTypeLibName},
                       {"id", id::kTypeLibId},
                       {"version", id::kTypeLibVersion},
                       {"lcid", static_cast<int>(id::kTypeLibLcid)}};
  return Compact(QJsonObject{{"type", "hello"},
                             {"protocol", kVersion},
                             {"clsid", id::kClsid},
                             {"progId", id::kProgId},
                             {"typeName", id::kTypeName},
                             {"typeLib", type_lib},
                             {"dispatch", dispatch},
                             {"events", events}});
}

bool ParseRequest(const QString& text, Request& request, QString& error) {
  request = Request{};
  request.id = -1;
  QJsonParseError parse_error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parse_error);
  if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
    error = QStringLiteral("a message is one JSON object");
    return false;
  }
  const QJsonObject object = document.object();
  std::int64_t id_value = 0;
  if (!IntegerOf(object.value("id"), id_value)) {
    error = QStringLiteral("a request needs an integer \"id\"");
    return false;
  }
  request.id = id_value;
  request.has_id = true;
  const QString op = object.value("op").toString();
  if (op == "create") {
    request.op = Request::Op::kCreate;
    return true;
  }
  if (op != "invoke" && op != "destroy") {
    error = QStringLiteral("unknown \"op\"");
    return false;
  }
  request.op = op == "invoke" ? Request::Op::kInvoke : Request::Op::kDestroy;
  if (!IntegerOf(object.value("ctrl"), request.ctrl)) {
    error = QStringLiteral("\"ctrl\" names no control");
    return false;
  }
  if (request.op == Request::Op::kDestroy) return true;
  std::int64_t dispid = 0;
  if (!IntegerOf(object.value("dispid"), dispid) || dispid < INT32_MIN || dispid > INT32_MAX) {
    error = QStringLiteral("\"invoke\" needs an integer \"dispid\"");
    return false;
  }
  request.dispid = static_cast<int>(dispid);
  const QJsonValue args = object.value("args");
  if (!args.isUndefined() && !args.isArray()) {
    error = QStringLiteral("\"args\" is an array");
    return false;
  }
  request.args = args.toArray();
  return true;
}

QString Result(std::int64_t id_value, const QJsonValue& value) {
  return Compact(QJsonObject{{"type", "result"}, {"id", static_cast<double>(id_value)}, {"value", value}});
}

QString Error(std::optional<std::int64_t> id_value, const QString& message) {
  const QJsonValue id_field =
      id_value.has_value() ? QJsonValue(static_cast<double>(*id_value)) : QJsonValue(QJsonValue::Null);
  return Compact(QJsonObject{{"type", "error"}, {"id", id_field}, {"message", message}});
}

QString RecvDataEvent(std::int64_t ctrl, const QString& recv_data) {
  return Compact(QJsonObject{{"type", "event"},
                             {"ctrl", static_cast<double>(ctrl)},
                             {"dispid", id::kDispidOnRecvData},
                             {"name", "OnRecvData"},
                             {"args", QJsonArray{recv_data}}});
}

QString MessageBoxNotice(std::int64_t ctrl, const QString& text) {
  return Compact(QJsonObject{{"type", "messagebox"}, {"ctrl", static_cast<double>(ctrl)}, {"text", text}});
}

QString FromCp949(std::string_view cp949) {
  const std::string utf8 = platform::Cp949ToUtf8(cp949);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp949(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return platform::Utf8ToCp949(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace tarvox::host::protocol
