// ReqLastData's three answers: the answer area while an answer is handed
// over, else the answer file "log/lumo_app.txt", else the no-history
// answer; card and signature answers give the blank answer.
#include <gtest/gtest.h>

#include <string>

#include "control_fakes.h"
#include "core/tarvox_ctrl.h"
#include "platform/text_codec.h"

namespace tarvox_test {
namespace {

const std::string kBlank(225, ' ');

class LastData : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = rig_.NewControl();
    rig_.Ask(*control_);
  }
  // The agent's answer to a new request, delivered at the next tick.
  void Deliver(const std::string& answer) {
    rig_.status.Set("AppStatus", "0");  // the request
    TarvoxRig::Advance(*control_, 200);
    rig_.agent.SetAnswer(answer);
    rig_.agent.SetFlag('1');
    rig_.status.Set("AppStatus", "1");
    TarvoxRig::Advance(*control_, 200);
    ASSERT_TRUE(control_->ctrl->req_cat());
  }
  std::vector<std::string>& trace() { return control_->rig.trace.points; }
  TarvoxRig rig_;
  std::unique_ptr<TarvoxRig::Control> control_;
};

TEST_F(LastData, NoAnswerAndNoFileIsTheNoHistoryAnswer) {
  const std::string answer = control_->ctrl->ReqLastData();
  ASSERT_EQ(answer.size(), 225u);
  // The word is Korean text: six syllables, 12 bytes of CP949, at 166.
  std::string word;
  ASSERT_TRUE(platform::Utf8ToCp949(
      "\xea\xb1\xb0\xeb\x9e\x98\xeb\x82\xb4\xec\x97\xad\xec\x97\x86\xec\x9d\x8c", word));
  ASSERT_EQ(word.size(), 12u);
  EXPECT_EQ(answer.substr(0, 166), std::string(166, ' '));
  EXPECT_EQ(answer.substr(166, 12), word);
  EXPECT_EQ(answer.substr(178), std::string(47, ' '));
  EXPECT_EQ(rig_.files.reads, std::vector<std::string>{kAnswerFile});
}

TEST_F(LastData, AnswerAreaWhileAnAnswerIsHandedOver) {
  Deliver("I0003ABCxyz");
  trace().clear();
  EXPECT_EQ(control_->ctrl->ReqLastData(), "I0003ABCxyz") << "the whole text, without the length rule";
  EXPECT_EQ(trace(), std::vector<std::string>{"lpMapFile READ : I0003ABCxyz"});
  EXPECT_TRUE(rig_.files.reads.empty());
}

TEST_F(LastData, CardAndSignatureAnswersInTheAreaAreBlank) {
  for (const char* answer : {"B0004CARD", "C0001X", "D0001Y", "G0002SG"}) {
    Deliver(answer);
    EXPECT_EQ(control_->ctrl->ReqLastData(), kBlank) << answer;
  }
}

TEST_F(LastData, AnswerFileWhenNothingIsHandedOver) {
  rig_.files.files[kAnswerFile] = std::string("I0004LAST") + '\0' + "after the zero byte";
  EXPECT_EQ(control_->ctrl->ReqLastData(), "I0004LAST");
  EXPECT_EQ(trace().back(), "lumo_app.txt READ: I0004LAST");
}

TEST_F(LastData, AnswerFileOfACardAnswerIsBlank) {
  rig_.files.files[kAnswerFile] = "G0001S";
  EXPECT_EQ(control_->ctrl->ReqLastData(), kBlank);
  rig_.files.files[kAnswerFile] = "B0001S";
  EXPECT_EQ(control_->ctrl->ReqLastData(), kBlank);
}

TEST_F(LastData, AnswerFileIsReadUpTo2100Bytes) {
  rig_.files.files[kAnswerFile] = "I" + std::string(3000, 'q');
  const std::string answer = control_->ctrl->ReqLastData();
  EXPECT_EQ(answer.size(), 2100u);
  rig_.files.files[kAnswerFile] = "";
  EXPECT_EQ(control_->ctrl->ReqLastData(), "") << "an empty file is an empty answer";
}

TEST_F(LastData, SuspendedWithoutTheAreaReadsTheFile) {
  Deliver("I0003ABC");
  rig_.agent.Stop();
  TarvoxRig::Advance(*control_, 200);  // the areas close; still suspended
  ASSERT_TRUE(control_->ctrl->req_cat());
  EXPECT_EQ(control_->ctrl->ReqLastData().size(), 225u) << "no file: the no-history answer";
}

}  // namespace
}  // namespace tarvox_test
