// The POS side's world in a test: a private runtime folder (where the agent's
// socket lives), an install folder (for Reqstatus.ini), a namespace for the
// shared areas, and the areas themselves made with the agent's SharedArea.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_agent.h"
#include "platform/flag_wait.h"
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
  // Areas that a killed owner left behind are not released by anyone.
  ~PosFixture() override {
    ::shm_unlink(("/" + ns_ + rurivo::kAnswerAreaName).c_str());
    ::shm_unlink(("/" + ns_ + rurivo::kFlagAreaName).c_str());
  }

  void CreateAreas() {
    ASSERT_EQ(answer_.Create(rurivo::kAnswerAreaName, rurivo::kAnswerAreaSize), platform::AreaStatus::kOk);
    ASSERT_EQ(flag_.Create(rurivo::kFlagAreaName, rurivo::kFlagAreaSize), platform::AreaStatus::kOk);
  }
  void ReleaseAreas() {
    answer_.Release();
    flag_.Release();
  }
  // As the agent does: the digit (a release store, after the answer) and a
  // NUL at offset 0 (nothing once the areas are released).
  void SetFlag(char digit) {
    if (!flag_.is_open()) return;
    flag_.data()[1] = 0;
    std::atomic_ref<unsigned char>(flag_.data()[0])
        .store(static_cast<unsigned char>(digit), std::memory_order_release);
    platform::WakeSharedWord(flag_.data());  // as the agent does
  }
  void StoreAnswer(const std::string& body) {
    if (!answer_.is_open()) return;
    std::memset(answer_.data(), 0, answer_.size());
    std::memcpy(answer_.data(), body.data(), std::min(body.size(), answer_.size()));
    if (body.size() < answer_.size()) answer_.data()[body.size()] = 0;
  }
  std::string FlagText() const { return std::string(1, static_cast<char>(flag_.data()[0])); }
  std::string AreaAnswer() const {
    const auto* text = reinterpret_cast<const char*>(answer_.data());
    return std::string(text, ::strnlen(text, answer_.size()));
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

// A fake agent that treats the areas as the real one does: a message that
// gets an answer sets the flag to "0" before its reply, and its answer is
// stored and the flag set to "1" a little later; operation 5 sets the flag
// to "0". Every other message leaves the areas as they are.
class AgentLikeFixture : public PosFixture {
 protected:
  using Packet = FakeAgent::Packet;

  AgentLikeFixture() {
    CreateAreas();
    agent_.SetHandler([this](const Packet& p) { return Handle(p); });
  }
  // An earlier answer that nobody took: the flag left at "1".
  void LeaveUntakenAnswer(const std::string& text) {
    StoreAnswer(text);
    SetFlag('1');
  }
  void JoinAnswers() {
    std::lock_guard<std::mutex> guard(answers_lock_);
    for (std::thread& t : answers_.list) t.join();
    answers_.list.clear();
  }

  static std::uint32_t MessageOf(const Packet& p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
  }
  static std::int64_t LparamOf(const Packet& p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[16 + i];
    return static_cast<std::int64_t>(value);
  }
  // The agent's own rule: card, signature and general requests and the two
  // frame operations are answered.
  static bool AgentAnswers(const Packet& p) {
    const std::uint32_t message = MessageOf(p);
    if (message == rurivo::kWmCopyData) {
      const std::uint8_t* data = p.data() + rurivo::kPacketHeaderBytes;
      return rurivo::RequestGetsAnswer(rurivo::ClassifyRequest(data, p.size() - rurivo::kPacketHeaderBytes));
    }
    const std::int64_t operation = LparamOf(p);
    return message == rurivo::kWmSpMsg &&
           (operation == rurivo::kSpSendCardFrame || operation == rurivo::kSpSendSignFrame);
  }

  // Set by a test before it sends.
  std::function<bool(const Packet&)> answers_for_ = AgentAnswers;
  std::string answer_text_ = "NEW ANSWER";
  std::chrono::milliseconds answer_after_{100};  // negative: the answer never comes
  std::int64_t result_ = 0;
  std::int64_t answer_taken_result_ = 0;  // the result for operation 5

 private:
  std::int64_t Handle(const Packet& p) {
    const bool taken = MessageOf(p) == rurivo::kWmSpMsg && LparamOf(p) == rurivo::kSpAnswerTaken;
    if (taken) {
      if (answer_taken_result_ != rurivo::kPacketRefused) SetFlag('0');
      return answer_taken_result_;
    }
    if (result_ == rurivo::kPacketRefused || !answers_for_(p)) return result_;
    SetFlag('0');
    if (answer_after_.count() >= 0) {
      std::lock_guard<std::mutex> guard(answers_lock_);
      answers_.list.emplace_back([this, text = answer_text_, after = answer_after_] {
        std::this_thread::sleep_for(after);
        StoreAnswer(text);
        SetFlag('1');
      });
    }
    return result_;
  }

  // Joined at the end too: after the agent below, which starts them, stops.
  struct Threads {
    ~Threads() {
      for (std::thread& t : list) t.join();
    }
    std::vector<std::thread> list;
  };
  std::mutex answers_lock_;
  Threads answers_;

 protected:
  FakeAgent agent_{runtime_.path()};
};

}  // namespace testing_support
