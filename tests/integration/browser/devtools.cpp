#include "devtools.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <fstream>
#include <sstream>
#include <thread>

namespace integration {

bool DevTools::Connect(const std::string& profile, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int port = 0;
  std::string path;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream file(profile + "/DevToolsActivePort");
    if (file >> port >> path && port > 0 && !path.empty()) break;
    port = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port == 0) return false;
  if (client_.Connect("127.0.0.1", port) != 0) return false;
  // No Origin: the browser takes DevTools clients that are not pages.
  if (!client_.Send(Handshake("127.0.0.1:" + std::to_string(port), "", path))) return false;
  return client_.Receive(std::chrono::seconds(5), "\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
}

QJsonObject DevTools::Call(const std::string& method, const QJsonObject& params, const std::string& session,
                           std::chrono::milliseconds limit) {
  const int id = next_id_++;
  QJsonObject command{{"id", id}, {"method", QString::fromStdString(method)}, {"params", params}};
  if (!session.empty()) command["sessionId"] = QString::fromStdString(session);
  if (!client_.SendText(QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString())) return {};
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    const std::optional<std::string> text = client_.ReceiveText(left);
    if (!text) return {};
    // Events come in between; only the answer to this command is taken.
    const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object();
    if (message["id"].toInt(-1) == id) return message;
  }
}

std::string DevTools::AttachToPage() {
  const QJsonObject targets = Call("Target.getTargets");
  for (const QJsonValue target : targets["result"].toObject()["targetInfos"].toArray()) {
    if (target["type"].toString() != "page") continue;
    const QJsonObject attached =
        Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    return attached["result"].toObject()["sessionId"].toString().toStdString();
  }
  return {};
}

QJsonValue DevTools::Evaluate(const std::string& session, const std::string& expression) {
  const QJsonObject answer = Call(
      "Runtime.evaluate",
      {{"expression", QString::fromStdString(expression)}, {"awaitPromise", true}, {"returnByValue", true}},
      session);
  const QJsonObject result = answer["result"].toObject();
  if (result.contains("exceptionDetails")) return QJsonObject{{"exception", result["exceptionDetails"]}};
  return result["result"].toObject()["value"];
}

bool DevTools::Screenshot(const std::string& session, const std::string& file) {
  const QJsonObject answer = Call("Page.captureScreenshot", {{"format", "png"}}, session);
  const QByteArray png = QByteArray::fromBase64(answer["result"].toObject()["data"].toString().toLatin1());
  if (png.isEmpty()) return false;
  std::ofstream out(file, std::ios::binary);
  out.write(png.constData(), png.size());
  return static_cast<bool>(out);
}

}  // namespace integration
