// A pseudo-terminal pair standing in for a serial cable: the agent opens the
// slave's path as its serial device; the simulated terminal works the master.
#pragma once

#include <string>

namespace termsim {

class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Creates the pair. The slave keeps the kernel's settings (cooked: echo,
  // line editing, CR/NL mapping, 38400) until the agent's Open sets the line
  // up, as a serial port has whatever settings its last user left. Bytes the
  // terminal sends before that are echoed back to the master and discarded
  // by the agent's Open, so a scenario waits for the agent's first bytes
  // before it sends (bytes sent to a port nobody has opened are lost on a
  // real line too). The pair keeps a slave descriptor of its own, so the
  // master stays usable and the agent's settings stay while the agent closes
  // and reopens its end.
  bool Create(std::string* error = nullptr);
  // Closes the master: the agent's end sees the line hang up, as when a USB
  // adapter is pulled.
  void CloseMaster();
  // Drops the pair's own slave descriptor (the master then sees the agent
  // closing its end as a hang-up).
  void ReleaseSlave();

  int master() const { return m_Master; }
  // The pair's own slave descriptor, to look at the line's settings; -1
  // after ReleaseSlave.
  int slave() const { return m_SlaveKeep; }
  const std::string& slave_path() const { return m_SlavePath; }

 private:
  int m_Master = -1;
  int m_SlaveKeep = -1;
  std::string m_SlavePath;
};

}  // namespace termsim
