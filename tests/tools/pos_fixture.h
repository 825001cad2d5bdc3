// The POS side's world in a test: a private runtime folder (where the agent's
// socket lives), an install folder (for Reqstatus.ini), a namespace for the
// shared areas, and the areas themselves made with the agent's SharedArea.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/shared_area.h"
#include "rurivo/shared.h"
#include "test_support.h"

namespace testing_support {

inline std::string AreaNamespace() {
  std::string ns = "p" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
  std::replace(ns.begin(), ns.end(), '/', '_');
  return ns;
}

class PosFixture : public ::testing::Test {
 protected:
  PosFixture()
      : ns_(AreaNamespace()),
        runtime_env_(rurivo::kRuntimeDirEnv, runtime_.path().c_str()),
        install_env_(rurivo::kInstallFolderEnv, install_.path().c_str()),
        namespace_env_(rurivo::kNamespaceEnv, ns_.c_str()) {}

  void CreateAreas() {
    ASSERT_EQ(answer_.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize),
              platform::AreaStatus::kOk);
    ASSERT_EQ(flag_.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::AreaStatus::kOk);
  }
  void ReleaseAreas() {
    answer_.Release();
    flag_.Release();
  }
  // As the agent does: the digit and a NUL at offset 0 (nothing once the
  // areas are released).
  void SetFlag(char digit) {
    if (!flag_.is_open()) return;
    flag_.data()[0] = static_cast<unsigned char>(digit);
    flag_.data()[1] = 0;
  }
  void StoreAnswer(const std::string& body) {
    if (!answer_.is_open()) return;
    std::memset(answer_.data(), 0, answer_.size());
    std::memcpy(answer_.data(), body.data(), std::min(body.size(), answer_.size()));
    if (body.size() < answer_.size()) answer_.data()[body.size()] = 0;
  }

  TempDir runtime_;
  TempDir install_;
  std::string ns_;
  ScopedEnv runtime_env_;
  ScopedEnv install_env_;
  ScopedEnv namespace_env_;
  platform::SharedArea answer_;
  platform::SharedArea flag_;
};

}  // namespace testing_support
