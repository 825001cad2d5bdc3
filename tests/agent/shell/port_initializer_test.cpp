#include "shell/port_initializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nms_probe_support.h"
#include "platform/message_queue.h"
#include "platform/serial_device.h"
#include "probe_expected_texts.h"
#include "pty_pair.h"
#include "script.h"
#include "session_test_setter.h"
#include "term_peer.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using nms_probe_test::Bytes;
using nms_probe_test::Child;
using nms_probe_test::ProbeClock;
using nms_probe_test::UdpListener;
using testing_support::ReadFile;
using testing_support::RecordingNotifier;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using Sleeps = std::vector<std::uint32_t>;

// The view's own settings store over the real settings file.
class ViewSettingsStore final : public varnik::ISettingsStore {
 public:
  ViewSettingsStore(std::array<char, varnik::kHomeDirBytes>& home, varnik::Settings& settings)
      : home_(home), settings_(settings) {}
  int LoadSettings() override {
    ++loads;
    return varnik::SettingsStore::LoadSettings(home_, varnik::RecordReader::kView, settings_);
  }
  int SaveSettings() override {
    ++saves;
    return varnik::SettingsStore::SaveSettings(home_, settings_);
  }
  int loads = 0;
  int saves = 0;

 private:
  std::array<char, varnik::kHomeDirBytes>& home_;
  varnik::Settings& settings_;
};

// A serial line with something on its far end: a terminal that records what
// it receives and never answers, or one that plays a termsim scenario.
class FarEnd {
 public:
  FarEnd() {
    std::string error;
    created_ = line_.Create(&error);
    EXPECT_TRUE(created_) << error;
  }
  ~FarEnd() { Finish(); }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  void Record() {
    thread_ = std::thread([this] {
      termsim::TermPeer peer(line_.master(), nullptr);
      while (!stop_.load()) {
        const Bytes got = peer.ReadBurst(10, 5);
        std::lock_guard<std::mutex> guard(lock_);
        received_.insert(received_.end(), got.begin(), got.end());
      }
    });
  }

  void Play(const std::string& scenario) {
    std::vector<termsim::Step> steps;
    std::string error;
    ASSERT_TRUE(termsim::ParseScript(scenario, steps, error)) << error;
    thread_ = std::thread([this, steps] {
      termsim::TermPeer peer(line_.master(), nullptr);
      std::string why;
      const bool ok = termsim::RunScript(steps, peer, line_, why);
      std::lock_guard<std::mutex> guard(lock_);
      script_ok_ = ok;
      script_error_ = why;
    });
  }

  // Ends the recorder, or waits for the scenario to end.
  void Finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  std::string received() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::string(received_.begin(), received_.end());
  }
  bool script_ok() {
    std::lock_guard<std::mutex> guard(lock_);
    return script_ok_;
  }
  std::string script_error() {
    std::lock_guard<std::mutex> guard(lock_);
    return script_error_;
  }
  const std::string& path() const { return line_.slave_path(); }

 private:
  termsim::PtyPair line_;
  bool created_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  Bytes received_;
  bool script_ok_ = false;
  std::string script_error_;
};

std::string TermsimPath() { return testing_support::ToolsDir() + "/termsim/termsim"; }

// The waits of a port that opened and never answered: forty looks 50 ms
// apart, then the 300 ms pause.
void AddSilentPort(Sleeps& sleeps) {
  sleeps.insert(sleeps.end(), 40, 50);
  sleeps.push_back(300);
}

class PortInitTest : public ::testing::Test {
 protected:
  PortInitTest() {
    std::filesystem::create_directories(dir_.File("install/log"));
    port_.SetNotifyTarget(&posted_);
  }

  ~PortInitTest() override {
    reporter_.Stop();
    port_.Close();
    for (auto& [number, end] : ends_) end->Finish();
  }

  FarEnd& Silent(int number) {
    auto& end = ends_[number];
    end = std::make_unique<FarEnd>();
    mapped_[number] = end->path();
    end->Record();
    return *end;
  }

  FarEnd& Terminal(int number, const std::string& scenario) {
    auto& end = ends_[number];
    end = std::make_unique<FarEnd>();
    mapped_[number] = end->path();
    end->Play(scenario);
    return *end;
  }

  // COM1 to COM10 all named in the registry file: a line of this test, or a
  // device that does not exist (never a real serial port of the machine).
  void WriteRegistry() {
    std::string text = "[SerialPorts]\r\n";
    for (int n = 1; n <= 10; ++n) {
      const auto found = mapped_.find(n);
      text += "COM" + std::to_string(n) + "=" +
              (found != mapped_.end() ? found->second : dir_.File("missing-COM" + std::to_string(n))) +
              "\r\n";
    }
    WriteFile(dir_.File("registry.ini"), text);
  }

  // The settings file with the configured port, read as the view does at
  // start-up.
  void Configure(int port_number) {
    varnik::Settings s;
    s.m_PortNumber = port_number;
    s.m_BaudRate = 9600;
    std::snprintf(s.m_VanIp.data(), s.m_VanIp.size(), "10.9.8.7");
    s.m_VanPort = 5000;
    std::snprintf(s.m_NmsIp.data(), s.m_NmsIp.size(), "127.0.0.1");
    s.m_NmsPort = nms_.port();
    std::snprintf(s.m_CatId.data(), s.m_CatId.size(), "A123456789");
    std::snprintf(s.m_ShopName.data(), s.m_ShopName.size(), "SHOP");
    std::snprintf(s.m_ShopPhone.data(), s.m_ShopPhone.size(), "0212345678");
    std::snprintf(s.m_Version.data(), s.m_Version.size(), "V1.0");
    std::array<char, varnik::kSettingsRecordBytes> record{};
    varnik::FormatSettingsRecord(s, record);
    WriteFile(SettingsFile(), std::string(record.data(), record.size()));
    ASSERT_EQ(varnik::SettingsStore::LoadSettings(home_, varnik::RecordReader::kView, settings_), 1);
    ASSERT_EQ(settings_.m_PortNumber, port_number);
  }

  std::string SettingsFile() const { return dir_.File("install/lumocfg.ini"); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : notifier_.boxes()) {
      EXPECT_EQ(box.caption, "Varnik");
      texts.push_back(box.text);
    }
    return texts;
  }

  int PostedCount() {
    int n = 0;
    platform::WindowMessage m;
    while (posted_.Take(m)) ++n;
    return n;
  }

  // A report reached the NMS listener: the reporter runs.
  bool ReportArrives(std::chrono::milliseconds within = 3s) {
    const auto datagram = nms_.Receive(within);
    return datagram.has_value() && datagram->size() == varnik::kNmsReportBytes &&
           std::string(datagram->begin(), datagram->begin() + 10) == "A123456789";
  }

  TempDir dir_;
  ScopedEnv install_{"RURIVO_D1_DIR", dir_.File("install").c_str()};
  ScopedEnv registry_{"RURIVO_D1_REGISTRY", dir_.File("registry.ini").c_str()};
  std::map<int, std::string> mapped_;
  std::map<int, std::unique_ptr<FarEnd>> ends_;  // outlive the port
  UdpListener nms_;
  std::array<char, varnik::kHomeDirBytes> home_{};
  varnik::Settings settings_;
  ViewSettingsStore store_{home_, settings_};
  ProbeClock clock_;
  RecordingNotifier notifier_;
  platform::PostedMessageQueue posted_;
  varnik::CTerminalPort port_{platform::CreateSerialDevice(), notifier_};
  varnik::TerminalSession session_;
  varnik::NmsReporter reporter_{clock_, home_};
  int nms_started_ = 0;
  varnik::PortInitializer init_{port_,  settings_, store_,    session_,
                                clock_, notifier_, reporter_, nms_started_};
};

TEST_F(PortInitTest, TerminalOnCom4BehindThreeSilentPortsIsFoundAndSaved) {
  FarEnd& com1 = Silent(1);
  FarEnd& com2 = Silent(2);
  FarEnd& com3 = Silent(3);
  // The terminal is the termsim program: it answers '@' and seven more bytes
  // in one write, then answers "GO" with "Z".
  Child termsim(TermsimPath(), {"--quiet", "--linger", "100", "-e",
                                "timeout 20000; answer-probe \"@1234567\"; expect \"GO\"; send \"Z\""});
  const std::string first = termsim.ReadLine();
  ASSERT_EQ(first.rfind("termsim: line ", 0), 0u) << first;
  mapped_[4] = first.substr(14);
  WriteRegistry();
  Configure(2);
  const std::string record_before = ReadFile(SettingsFile());

  init_.OnPortInit();

  EXPECT_TRUE(BoxTexts().empty());
  Sleeps expected;
  for (int i = 0; i < 3; ++i) AddSilentPort(expected);
  const Sleeps sleeps = clock_.sleeps();
  ASSERT_GT(sleeps.size(), expected.size());
  EXPECT_EQ(Sleeps(sleeps.begin(), sleeps.begin() + static_cast<long>(expected.size())), expected);
  const Sleeps answer_wait(sleeps.begin() + static_cast<long>(expected.size()), sleeps.end());
  EXPECT_LT(answer_wait.size(), 40u) << "COM4 answered within its 2 seconds";
  EXPECT_EQ(answer_wait, Sleeps(answer_wait.size(), 50));

  EXPECT_TRUE(port_.IsOpen());
  EXPECT_TRUE(port_.IsWatched());
  EXPECT_EQ(port_.PortName(), "COM4");
  EXPECT_EQ(port_.m_ProbeState.load(), varnik::kProbeAnswered);
  EXPECT_EQ(port_.m_QueueRead.Count(), 0) << "the answer's leftover bytes are dropped";
  EXPECT_EQ(PostedCount(), 0) << "nothing of the answer reaches the view";
  EXPECT_EQ(settings_.m_PortNumber, 4);
  EXPECT_EQ(store_.saves, 1);
  const std::string record_after = ReadFile(SettingsFile());
  ASSERT_EQ(record_after.size(), varnik::kSettingsRecordBytes);
  EXPECT_EQ(record_after.substr(0, 2), "04");
  EXPECT_EQ(record_after.substr(2), record_before.substr(2)) << "the other settings are kept";
  EXPECT_EQ(nms_started_, 1);
  EXPECT_TRUE(ReportArrives());

  // The link works: bytes from the terminal now reach the view.
  const std::uint8_t go[] = {'G', 'O'};
  ASSERT_EQ(port_.Write(go, 2), 2);
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (port_.m_QueueRead.Count() < 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  std::uint8_t z = 0;
  ASSERT_EQ(port_.m_QueueRead.Get(z), 1);
  EXPECT_EQ(z, 'Z');
  // The watch thread posts its notice just after it queued the bytes.
  int posted = 0;
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] {
        posted += PostedCount();
        return posted >= 1;
      },
      3s));
  EXPECT_EQ(termsim.Wait(), 0) << termsim.output();

  for (FarEnd* silent : {&com1, &com2, &com3}) {
    silent->Finish();
    EXPECT_EQ(silent->received(), "***");
  }
}

// Bytes left in the queue from before (the tail of a batch the terminal
// ended with EOT) are not the probe's answer: the queue is emptied before
// each probe is written.
TEST_F(PortInitTest, LeftoverBytesInTheQueueAreNotTakenForTheAnswer) {
  FarEnd& com1 = Terminal(1, "timeout 20000; answer-probe \"@\"");
  WriteRegistry();
  Configure(5);
  const std::uint8_t leftovers[] = {'X', 'Y', 'Z'};
  ASSERT_TRUE(port_.m_QueueRead.PutAll(leftovers, 3));

  init_.OnPortInit();

  EXPECT_TRUE(BoxTexts().empty()) << "the terminal answered '@'";
  EXPECT_EQ(port_.PortName(), "COM1");
  EXPECT_EQ(port_.m_ProbeState.load(), varnik::kProbeAnswered);
  EXPECT_EQ(settings_.m_PortNumber, 1);
  com1.Finish();
  EXPECT_TRUE(com1.script_ok()) << com1.script_error();
}

TEST_F(PortInitTest, AnAnswerWithAnotherFirstByteIsGivenUpAtOnce) {
  // '@' coming second does not count.
  FarEnd& com1 = Terminal(1, "timeout 20000; answer-probe \"X@12\"");
  FarEnd& com2 = Terminal(2, "timeout 20000; answer-probe \"@\"");
  WriteRegistry();
  Configure(5);

  init_.OnPortInit();

  const Sleeps sleeps = clock_.sleeps();
  const auto pause = std::find(sleeps.begin(), sleeps.end(), 300u);
  ASSERT_NE(pause, sleeps.end()) << "COM1 was given up";
  // The wait looks at the answer before each sleep, so an answer that is in
  // before the first look ends it with no sleep at all.
  const auto com1_looks = pause - sleeps.begin();
  EXPECT_LT(com1_looks, 40) << "the wrong answer ended the wait before its 2 seconds";
  EXPECT_TRUE(std::all_of(sleeps.begin(), pause, [](std::uint32_t ms) { return ms == 50; }));
  EXPECT_EQ(port_.PortName(), "COM2");
  EXPECT_EQ(settings_.m_PortNumber, 2);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(nms_started_, 1);
  EXPECT_TRUE(ReportArrives());
  com1.Finish();
  com2.Finish();
  EXPECT_TRUE(com1.script_ok()) << com1.script_error();
  EXPECT_TRUE(com2.script_ok()) << com2.script_error();
}

// ---- No terminal answers ----------------------------------------------------

struct NoAnswerCase {
  const char* name;
  std::vector<int> lines;  // COM numbers with a line that never answers
  int configured;
  std::vector<const char*> boxes;
  const char* open_port;  // nullptr: the link stays closed
  Sleeps sleeps;
};
void PrintTo(const NoAnswerCase& c, std::ostream* out) { *out << c.name; }

class NoAnswerTest : public PortInitTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NoAnswerTest, MessagesPortAndReporterAsTheCaseWants) {
  const NoAnswerCase& c = GetParam();
  for (int n : c.lines) Silent(n);
  WriteRegistry();
  Configure(c.configured);
  const std::string record_before = ReadFile(SettingsFile());
  varnik::SessionTestSetter::SetTermState(session_, varnik::TS_WAIT_ACK);
  nms_started_ = 0;

  init_.OnPortInit();

  std::vector<std::string> expected_boxes(c.boxes.begin(), c.boxes.end());
  EXPECT_EQ(BoxTexts(), expected_boxes);
  EXPECT_EQ(clock_.sleeps(), c.sleeps);
  if (c.open_port != nullptr) {
    EXPECT_TRUE(port_.IsOpen());
    EXPECT_TRUE(port_.IsWatched());
    EXPECT_EQ(port_.PortName(), c.open_port);
    EXPECT_EQ(port_.m_ProbeState.load(), varnik::kProbeIdle) << "received bytes must reach the view";
    EXPECT_EQ(nms_started_, 1);
    EXPECT_TRUE(ReportArrives());
  } else {
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_FALSE(port_.IsWatched());
    EXPECT_EQ(nms_started_, 0);
    EXPECT_FALSE(reporter_.HoldsThread());
    EXPECT_FALSE(ReportArrives(200ms));
  }
  if (c.configured != 0) {
    EXPECT_EQ(session_.machine().term_state(), varnik::TS_IDLE) << "ResetSession ran";
  } else {
    EXPECT_EQ(session_.machine().term_state(), varnik::TS_WAIT_ACK) << "port 0 touches nothing";
  }
  EXPECT_EQ(store_.saves, 0);
  EXPECT_EQ(ReadFile(SettingsFile()), record_before);
  // Every line of COM1 to COM9 got the probe (the configured port 0 probes
  // nothing); a line on COM10 never does.
  for (int n : c.lines) {
    ends_[n]->Finish();
    EXPECT_EQ(ends_[n]->received(), (n <= 9 && c.configured != 0) ? "***" : "") << "COM" << n;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("install/log")));
}

Sleeps Waits(int silent_ports, int listed_ports) {
  Sleeps sleeps;
  for (int i = 0; i < silent_ports; ++i) AddSilentPort(sleeps);
  sleeps.insert(sleeps.end(), static_cast<std::size_t>(listed_ports), 200);
  return sleeps;
}

namespace expected = nms_probe_test::expected;

INSTANTIATE_TEST_SUITE_P(
    Cases, NoAnswerTest,
    ::testing::Values(
        NoAnswerCase{"ConfiguredCom2Exists", {2}, 2, {expected::kNoAnswer}, "COM2", Waits(1, 0)},
        NoAnswerCase{"ConfiguredCom7MissingCom1Com2Listed",
                     {1, 2},
                     7,
                     {expected::kNoAnswer, expected::kReportCom7WithCom1Com2},
                     nullptr,
                     Waits(2, 2)},
        NoAnswerCase{"NoSerialPortAtAll",
                     {},
                     3,
                     {expected::kNoAnswer, expected::kReportCom3NoPort},
                     nullptr,
                     Waits(0, 0)},
        // Port 10 is never probed nor listed, only opened as the configured port.
        NoAnswerCase{
            "ConfiguredCom10OpenedWithoutProbe", {10}, 10, {expected::kNoAnswer}, "COM10", Waits(0, 0)},
        NoAnswerCase{"ConfiguredCom10MissingNotListed",
                     {9},
                     10,
                     {expected::kNoAnswer, expected::kReportCom10WithCom9},
                     nullptr,
                     Waits(1, 1)},
        NoAnswerCase{"PortNumberZeroOpensNothing", {1}, 0, {}, nullptr, Waits(0, 0)}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- "Port Init" while the link is open ---------------------------------------

TEST_F(PortInitTest, PortInitWhileOpenStopsTheReporterAndClosesBeforeProbingAgain) {
  Silent(1);
  FarEnd& com3 = Terminal(3, "timeout 20000; answer-probe \"@\"; answer-probe \"@A\"");
  WriteRegistry();
  Configure(3);

  init_.OnPortInit();
  ASSERT_EQ(port_.PortName(), "COM3");
  ASSERT_EQ(nms_started_, 1);
  ASSERT_TRUE(ReportArrives());
  ASSERT_TRUE(reporter_.HoldsThread());

  // What the first wait of the new probe sees.
  bool looked = false;
  bool reporter_held = true;
  std::string probed_port;
  clock_.on_sleep = [&] {
    if (looked) return;
    looked = true;
    reporter_held = reporter_.HoldsThread();
    probed_port = port_.PortName();
  };
  clock_.ClearSleeps();
  init_.OnPortInit();

  ASSERT_TRUE(looked);
  EXPECT_FALSE(reporter_held) << "the reporter is stopped before the probe";
  EXPECT_EQ(probed_port, "COM1") << "the probe starts again from COM1";
  EXPECT_EQ(port_.PortName(), "COM3");
  EXPECT_TRUE(port_.IsWatched());
  EXPECT_EQ(nms_started_, 1);
  EXPECT_TRUE(ReportArrives()) << "the restarted reporter sends at once";
  EXPECT_TRUE(BoxTexts().empty());
  com3.Finish();
  EXPECT_TRUE(com3.script_ok()) << com3.script_error();
}

}  // namespace
