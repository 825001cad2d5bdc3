#include "area_owner.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/shared_area.h"
#include "rurivo/shared.h"

namespace testing_support {

AreaOwnerProcess::AreaOwnerProcess(char flag, const std::string& answer) {
  int report[2];
  int hold[2];
  if (::pipe(report) != 0) return;
  if (::pipe(hold) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    for (const int fd : {report[0], report[1], hold[0], hold[1]}) ::close(fd);
    return;
  }
  if (pid_ == 0) {
    ::close(report[0]);
    ::close(hold[1]);
    platform::SharedArea answer_area;
    platform::SharedArea flag_area;
    const bool made =
        answer_area.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize) == platform::AreaStatus::kOk &&
        flag_area.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize) == platform::AreaStatus::kOk;
    if (made) {
      std::memcpy(answer_area.data(), answer.data(), std::min(answer.size(), answer_area.size() - 1));
      std::atomic_ref<unsigned char>(flag_area.data()[0])
          .store(static_cast<unsigned char>(flag), std::memory_order_release);
    }
    const char byte = made ? 1 : 0;
    (void)!::write(report[1], &byte, 1);
    char ignored;
    (void)!::read(hold[0], &ignored, 1);
    ::_exit(0);  // no destructors: the areas are left as a crash leaves them
  }
  ::close(report[1]);
  ::close(hold[0]);
  hold_ = hold[1];
  char byte = 0;
  created_ = ::read(report[0], &byte, 1) == 1 && byte == 1;
  ::close(report[0]);
}

AreaOwnerProcess::~AreaOwnerProcess() { Kill(); }

void AreaOwnerProcess::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (hold_ >= 0) ::close(hold_);
  hold_ = -1;
}

}  // namespace testing_support
