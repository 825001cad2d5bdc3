// Registry edits on the Linux registry file: values set and replaced, trees
// removed without touching their neighbours, an invalid edit refused whole,
// the file's own lines and line ends kept.
#include "platform/registry_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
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
           {"A", "y", "two\nlines"},
           {"A]", "y", "1"},
           {"A", "y=z", "1"},
           {"", "y", "1"},
           {"A", "[y", "1"},
           // Read back trimmed, a key with blanks at an end would be another
           // key (the fuzz target found "\v\xFC" added again at every edit).
           {" A", "y", "1"},
           {"A\t", "y", "1"},
           {"\vA", "y", "1"}}) {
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

// A key set is the key the registry's reader finds afterwards: in files
// whose lines the edit once took otherwise than the reader (the fuzz target
// found both: text after a header's ']', and a letter after a Hangul
// syllable, whose last UTF-8 byte the reader takes for a CP949 lead byte so
// that the letter must match exactly), and in a key of two sections.
struct ReadBackCase {
  const char* name;
  std::string before;
  std::string key;  // under HKEY_LOCAL_MACHINE, CP949
  std::string after;
};

class RegistryReadBack : public RegistryEditFile, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(RegistryReadBack, AValueSetIsTheValueRead) {
  const ReadBackCase& c = GetParam();
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  testing_support::WriteFile(path_, c.before);
  RegistryEdit edit;
  edit.SetValue("HKEY_LOCAL_MACHINE\\" + c.key, "v", "2");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), c.after);
  char value[8] = {};
  ASSERT_EQ(platform::ReadRegistryText(platform::RegistryRoot::kLocalMachine, c.key, "v", value, sizeof value,
                                       sizeof value),
            platform::RegistryStatus::kOk);
  EXPECT_STREQ(value, "2");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryReadBack,
    ::testing::Values(ReadBackCase{"TextAfterTheHeader", "[HKEY_LOCAL_MACHINE\\K]x]\nv=1\n", "K",
                                   "[HKEY_LOCAL_MACHINE\\K]x]\nv=2\n"},
                      // "\xC7\xD1" is the syllable in CP949, "\xED\x95\x9C" in UTF-8.
                      ReadBackCase{"LetterAfterAHangulSyllable",
                                   "[HKEY_LOCAL_MACHINE\\\xED\x95\x9C"
                                   "a]\nv=1\n",
                                   "\xC7\xD1"
                                   "A",
                                   "[HKEY_LOCAL_MACHINE\\\xED\x95\x9C"
                                   "a]\nv=1\n[HKEY_LOCAL_MACHINE\\\xED\x95\x9C"
                                   "A]\nv=2\n"},
                      ReadBackCase{"TwoSectionsOfOneName",
                                   "[HKEY_LOCAL_MACHINE\\K]\n[X]\n[hkey_local_machine\\k]\nv=1\n", "K",
                                   "[HKEY_LOCAL_MACHINE\\K]\nv=2\n[X]\n[hkey_local_machine\\k]\nv=1\n"}),
    [](const ::testing::TestParamInfo<ReadBackCase>& param) { return std::string(param.param.name); });

// A key written as several sections is empty only when all of them are,
// and then goes whole: removing only the first (found empty) would bring
// the next one into the reader's view, and a second edit would remove that
// too (the fuzz target found it).
TEST_F(RegistryEditFile, AKeyOfSeveralSectionsIsEmptyOnlyWhenAllAre) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  struct Case {
    std::string before, after;
  };
  for (const Case& c : std::vector<Case>{{"[F]\n[X]\nx=1\n[f]\n; nothing\n", "[X]\nx=1\n"},
                                         {"[F]\n[X]\nx=1\n[f]\nv=1\n", "[F]\n[X]\nx=1\n[f]\nv=1\n"}}) {
    testing_support::WriteFile(path_, c.before);
    for (int i = 0; i < 2; ++i) {
      RegistryEdit edit;
      edit.DeleteIfEmpty("F");
      ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
      EXPECT_EQ(Text(), c.after) << c.before << " edit " << i;
    }
  }
}

// A last line without an end that closes with CR gets CR LF, whatever the
// file's own line end: its CR stays part of the line as the reader saw it,
// and the edit comes out the same whole or in steps (the fuzz target found
// the steps taking the file's style from a line made CR LF so).
TEST_F(RegistryEditFile, ALastLineClosingWithCrKeepsItsCr) {
  testing_support::ScopedEnv registry("RURIVO_D1_REGISTRY", path_.c_str());
  testing_support::WriteFile(path_, "[A]\nx=1\r");
  RegistryEdit edit;
  edit.SetValue("B", "y", "1");
  ASSERT_EQ(edit.Apply(), RegistryEditStatus::kOk);
  EXPECT_EQ(Text(), "[A]\nx=1\r\r\n[B]\ny=1\n");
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
