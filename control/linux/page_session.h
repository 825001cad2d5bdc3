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
#include "linux/page_socket.h"
#include "linux/protocol.h"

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
  // Takes `socket` over (as its child) and starts reading it.
  PageSession(PageSocket* socket, SessionContext& context, int number, QObject* parent = nullptr);
  ~PageSession() override;

  int number() const { return m_Number; }
  std::size_t controls() const { return m_Controls.size(); }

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
  void CloseOverflowing();

  PageSocket* m_Socket;
  SessionContext& m_Context;
  int m_Number;
  TarvoxModule m_Module;
  std::map<std::int64_t, std::unique_ptr<Control>> m_Controls;
  std::int64_t m_NextCtrl = 1;
  bool m_Finished = false;
  bool m_Overflowed = false;  // closed for its unread replies; nothing more is sent or read
};

}  // namespace tarvox::host
