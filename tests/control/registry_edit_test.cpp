// Registry edits on the Linux registry file: values set and replaced, trees
// removed without touching their neighbours, an invalid edit refused whole,
// the file's own lines and line ends kept.
#include "platform/registry_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"
#include "test_support.h"

namespace tarvox_test {
namespace {

using platform::RegistryEdit;
using platform::RegistryEditStatus;

class RegistryEditFile : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.File("registry.ini"); }
  std::string Text() { return testing_support::ReadFile(path_); }
  testing_support::TempDir dir_;
  std::string path_;
  testing_support::ScopedEnv env_{"RURIVO_D1_REGISTRY", nullptr};
};

TEST_F(RegistryEditFile, SetsReplacesAndAddsAfterTheSectionsLastValue) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  testing_support::WriteFile(path_, "; kept\n[A]\nx=1\n\n[B]\ny=2\n");
  RegistryEdit edit;
  edit.SetValue("a", "X", "10");  // names match without regard to case
  edit.SetValue("A", "z", "3");
  edit.SetValue("C\\D", "", "default");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), "; kept\n[A]\nX=10\nz=3\n\n[B]\ny=2\n[C\\D]\n@=default\n");
}

TEST_F(RegistryEditFile, CreatesAMissingFile) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  RegistryEdit edit;
  edit.CreateKey("K\\Marker");
  edit.CreateKey("k\\marker");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), "[K\\Marker]\n");
}

TEST_F(RegistryEditFile, DeleteTreeTakesSubkeysButNotNeighbours) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  testing_support::WriteFile(
      path_,
      "[R\\K]\r\n@=1\r\n[R\\K\\Sub]\r\n[R\\KK]\r\nv=2\r\n[r\\k\\sub\\deeper]\r\nw=3\r\n"
      "[Other]\r\n");
  RegistryEdit edit;
  edit.DeleteTree("R\\K");
  edit.DeleteTree("R\\Missing");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), "[R\\KK]\r\nv=2\r\n[Other]\r\n");
}

TEST_F(RegistryEditFile, DeleteIfEmptyLeavesKeysThatStillHoldSomething) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  testing_support::WriteFile(path_, "[E]\n; a comment is no value\n[F]\n[F\\Sub]\n[G]\nv=1\n");
  RegistryEdit edit;
  edit.DeleteIfEmpty("E");
  edit.DeleteIfEmpty("F");
  edit.DeleteIfEmpty("G");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), "[F]\n[F\\Sub]\n[G]\nv=1\n");
}

TEST_F(RegistryEditFile, AnInvalidChangeRefusesTheWholeEdit) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  testing_support::WriteFile(path_, "[A]\nx=1\n");
  for (const auto& [key, name, value] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"A", "y", "two\nlines"}, {"A]", "y", "1"}, {"A", "y=z", "1"}, {"", "y", "1"}, {"A", "[y", "1"}}) {
    RegistryEdit edit;
    edit.SetValue("A", "fine", "1");
    edit.SetValue(key, name, value);
    EXPECT_EQ(edit.Apply(), RegistryEditStatus::kInvalid) << key << " " << name;
  }
  EXPECT_EQ(Text(), "[A]\nx=1\n");
}

TEST_F(RegistryEditFile, Cp949KeysAreWrittenAsUtf8) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  const std::string utf8_name = "\xeb\xa3\xa8\xeb\xaa\xa8";  // two Hangul syllables
  RegistryEdit edit;
  edit.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + platform::Utf8ToCp949(utf8_name), "v", "1");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + utf8_name + "]\nv=1\n");
}

TEST_F(RegistryEditFile, AFolderThatIsMissingCannotBeWritten) {
  const std::string missing = dir_.File("missing/registry.ini");
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", missing.c_str());
  RegistryEdit edit;
  edit.SetValue("A", "x", "1");
  EXPECT_EQ(edit.Apply(), RegistryEditStatus::kCannotWrite);
}

}  // namespace
}  // namespace tarvox_test
