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

  // Creates the pair with raw line settings (no echo, no translation, 8 bits,
  // no flow control), so every byte value passes unchanged both ways. The
  // pair keeps a slave descriptor of its own, so the master stays usable
  // while the agent closes and reopens its end.
  bool Create(std::string* error = nullptr);
  // Closes the master: the agent's end sees the line hang up, as when a USB
  // adapter is pulled.
  void CloseMaster();
  // Drops the pair's own slave descriptor (the master then sees the agent
  // closing its end as a hang-up).
  void ReleaseSlave();

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  int slave_keep_ = -1;
  std::string slave_path_;
};

}  // namespace termsim
