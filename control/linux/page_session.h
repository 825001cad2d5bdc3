// One page's connection: one module of the control. Each "create" is a
// control of that module, with its own window timer; the module names the
// most recently created of them, and every OnRecvData event of the page's
// controls goes through it, never through another page's. The session
// lives on the host's one thread, as the controls of a page live on its
// user-interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

#include "core/tarvox_module.h"
#include "core/tarvox_ports.h"
#include "linux/protocol.h"

class QWebSocket;

namespace tarvox::host {

// What all sessions share.
struct SessionContext {
  TarvoxServices& services;
  bool trace = false;    // trace points on standard error (labels and lengths)
  bool display = false;  // boxes and the About box can be shown
  // A page has at most this many controls at once.
  std::size_t max_controls = 64;
};

class PageSession final : public QObject {
  Q_OBJECT

 public:
  // Takes `socket` over (as its child).
  PageSession(QWebSocket* socket, SessionContext& context, int number, QObject* parent = nullptr);
  ~PageSession() override;

  int number() const { return number_; }
  std::size_t controls() const { return controls_.size(); }

  // Sends one message to the page now.
  void Send(const QString& message);

 signals:
  // The page went away; its controls are destroyed.
  void Finished(tarvox::host::PageSession* session);

 private:
  class Control;

  void OnText(const QString& text);
  void OnDisconnected();
  void Create(const protocol::Request& request);
  void Invoke(const protocol::Request& request);
  void Destroy(const protocol::Request& request);
  void DestroyAll();

  QWebSocket* socket_;
  SessionContext& context_;
  int number_;
  TarvoxModule module_;
  std::map<std::int64_t, std::unique_ptr<Control>> controls_;
  std::int64_t next_ctrl_ = 1;
  bool finished_ = false;
};

}  // namespace tarvox::host
