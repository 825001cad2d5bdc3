// The agent's two areas held by a process of their own, so that a test can
// end their owner as SIGKILL or a crash does: without releasing them. The
// child makes them in this process's namespace ($RURIVO_D1_NAMESPACE).
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class AreaOwnerProcess {
 public:
  // Makes both areas, then stores `answer` and sets the flag to `flag`, as
  // the agent does when an answer is complete.
  AreaOwnerProcess(char flag, const std::string& answer);
  ~AreaOwnerProcess();  // kills the child if it still runs
  AreaOwnerProcess(const AreaOwnerProcess&) = delete;
  AreaOwnerProcess& operator=(const AreaOwnerProcess&) = delete;

  // True once the child holds both areas.
  bool created() const { return created_; }
  // SIGKILL and reaped: the areas stay behind, nobody holding them.
  void Kill();

 private:
  pid_t pid_ = -1;
  int hold_ = -1;  // the child runs until this closes
  bool created_ = false;
};

}  // namespace testing_support
