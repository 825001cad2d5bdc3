// A small client of Chromium's DevTools protocol: the browser started with
// --remote-debugging-port=0 names its port in DevToolsActivePort in its
// user-data folder; commands and their answers are JSON over a WebSocket.
// Enough to grant a permission, open a page, evaluate in it and take its
// picture.
#pragma once

#include <QJsonObject>

#include <chrono>
#include <string>

#include "raw_client.h"

namespace integration {

class DevTools {
 public:
  // Connects to the browser of the user-data folder `profile`, waiting up
  // to `limit` for it to listen. False when it does not.
  bool Connect(const std::string& profile, std::chrono::milliseconds limit);

  // Sends a command (to the page session `session`, or the browser) and
  // returns its answer: {"result": ...} or {"error": {...}}; empty when no
  // answer comes within `limit`.
  QJsonObject Call(const std::string& method, const QJsonObject& params = {}, const std::string& session = "",
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Attaches to the browser's first page; its session, or empty.
  std::string AttachToPage();
  // Evaluates `expression` in the page (awaiting a promise) and returns its
  // value, or a JSON "exception" object.
  QJsonValue Evaluate(const std::string& session, const std::string& expression);
  // Takes a PNG picture of the page's viewport into `file`.
  bool Screenshot(const std::string& session, const std::string& file);

 private:
  RawClient client_;
  int next_id_ = 1;
};

}  // namespace integration
