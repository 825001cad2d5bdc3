#include "pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace termsim {

PtyPair::~PtyPair() {
  CloseMaster();
  ReleaseSlave();
}

bool PtyPair::Create(std::string* error) {
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    CloseMaster();
    ReleaseSlave();
    return false;
  };
  m_Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_Master < 0) return fail("posix_openpt");
  if (::grantpt(m_Master) != 0 || ::unlockpt(m_Master) != 0) return fail("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(m_Master, name, sizeof name) != 0) return fail("ptsname_r");
  m_SlavePath = name;
  // The line's settings are left as the kernel makes them: setting them up
  // is the agent's part, and tests must see what the agent's Open does.
  m_SlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_SlaveKeep < 0) return fail("open slave");
  return true;
}

void PtyPair::CloseMaster() {
  if (m_Master >= 0) ::close(m_Master);
  m_Master = -1;
}

void PtyPair::ReleaseSlave() {
  if (m_SlaveKeep >= 0) ::close(m_SlaveKeep);
  m_SlaveKeep = -1;
}

}  // namespace termsim
