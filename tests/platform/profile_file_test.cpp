#include "platform/profile_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk_flushes.h"
#include "locked_folder.h"
#include "test_support.h"

namespace {

using testing_support::Entries;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The default fallback "none" tells a key that was not found from one with an empty value.
std::string Get(const std::string& path, std::string_view section, std::string_view key,
                std::string_view fallback = "none") {
  char out[256];
  const std::size_t n = platform::GetProfileString(path, section, key, fallback, out, sizeof out);
  // The returned count must equal the length up to the first NUL: it leaves out the terminator,
  // and no NUL may sit inside the returned text.
  EXPECT_EQ(n, std::string(out).size());
  return std::string(out, n);
}

// A literal with NUL bytes inside, taken whole.
template <std::size_t N>
std::string S(const char (&bytes)[N]) {
  // N - 1 drops the terminator the compiler adds and keeps inner NULs: S("1\0") has N = 3 and
  // gives two bytes. Building from a plain pointer would stop at the first NUL.
  return std::string(bytes, N - 1);
}

struct ReadCase {
  // Becomes the suffix of the test name, so it must be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  std::string content;
  std::string section;
  std::string key;
  std::string expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueAsWindowsWould) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  WriteFile(path, c.content);
  EXPECT_EQ(Get(path, c.section, c.key), c.expected);
}

// Names match without regard to ASCII case, and the search ends with the first matching section:
// in first_section_wins, [A] lacks k, so the k in the later [a] is not found. Blanks around a
// value go but inner ones stay, so "  1 2 \t" reads as "1 2". One matched pair of quotes is
// removed, and the blanks inside it survive. In garbage_lines_skipped, "[A" is no header, so its
// k=1 belongs to no section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"crlf", "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=2\r\n", "LUMOCHK", "CardStatus", "2"},
        ReadCase{"lf_only", "[LUMOCHK]\nAppStatus=1\nCardStatus=2\n", "LUMOCHK", "CardStatus", "2"},
        ReadCase{"last_line_open", "[LUMOCHK]\r\nAppStatus=7", "LUMOCHK", "AppStatus", "7"},
        ReadCase{"any_case", "[lumochk]\r\nAPPSTATUS=1\r\n", "LumoChk", "appStatus", "1"},
        ReadCase{"blanks_trimmed", "  [ LUMOCHK ]  \r\n\t AppStatus \t=  1 2 \t\r\n", " LUMOCHK",
                 "AppStatus ", "1 2"},
        ReadCase{"quotes_dropped", "[S]\r\nk=\" quoted \"\r\n", "S", "k", " quoted "},
        ReadCase{"unmatched_quote_kept", "[S]\r\nk=\"half\r\n", "S", "k", "\"half"},
        ReadCase{"empty_value", "[S]\r\nk=\r\n", "S", "k", ""},
        ReadCase{"other_section_not_used", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", "B", "k", "none"},
        ReadCase{"first_section_wins", "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k", "none"},
        ReadCase{"first_key_wins", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
        ReadCase{"key_before_any_section", "k=1\r\n[A]\r\nj=2\r\n", "A", "k", "none"},
        ReadCase{"comment_not_a_key", "[A]\r\n;k=1\r\n#k=2\r\nk=3\r\n", "A", "k", "3"},
        ReadCase{"garbage_lines_skipped", "[A\r\nk=1\r\n[A]\r\nnoise\r\n=x\r\nk=2\r\n", "A", "k", "2"},
        ReadCase{"text_after_header", "[A] trailing ; words\r\nk=1\r\n", "A", "k", "1"},
        ReadCase{"value_holds_equals", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        ReadCase{"cp949_value", "[A]\r\nk=\xB0\xA1\xB3\xAA\r\n", "A", "k", "\xB0\xA1\xB3\xAA"},
        ReadCase{"cp949_names", "[\xB0\xA1]\r\n\xB3\xAA=1\r\n", "\xB0\xA1", "\xB3\xAA", "1"},
        // "\x81\x41" and "\x81\x61" are two different Hangul syllables whose
        // trail bytes happen to be 'A' and 'a'.
        ReadCase{"cp949_trail_byte_not_folded", "[\x81\x41]\r\nk=1\r\n", "\x81\x61", "k", "none"},
        ReadCase{"nul_in_value", S("[A]\r\nk=ab\0cd\r\n"), "A", "k", "ab"},
        ReadCase{"nul_elsewhere", S("\0\0[A]\0\r\n[A]\r\nk=1\r\n"), "A", "k", "1"}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST(ProfileReadEdges, FallbackCutAndTrimmed) {
  TempDir dir;
  const std::string missing = dir.File("missing.ini");
  EXPECT_EQ(Get(missing, "LUMOCHK", "AppStatus", ""), "");
  // The fallback loses its trailing blanks too, even when there is no file to read.
  EXPECT_EQ(Get(missing, "LUMOCHK", "AppStatus", "dflt  \t"), "dflt");

  WriteFile(dir.File("a.ini"), "[A]\r\nk=123456\r\n");
  // Filled with 'x' so that it shows which bytes a call has written.
  char out[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three characters and the terminator, so "123456" is cut to "123" and the count
  // is 3, not the full length.
  EXPECT_EQ(platform::GetProfileString(dir.File("a.ini"), "A", "k", "", out, sizeof out), 3u);
  EXPECT_STREQ(out, "123");
  // With room for one byte, just the terminator fits.
  EXPECT_EQ(platform::GetProfileString(dir.File("a.ini"), "A", "k", "", out, 1), 0u);
  EXPECT_EQ(out[0], '\0');
  out[0] = 'x';
  // With size 0 not even a terminator may be written, so the 'x' has to survive.
  EXPECT_EQ(platform::GetProfileString(dir.File("a.ini"), "A", "k", "", out, 0), 0u);
  EXPECT_EQ(out[0], 'x');
  // A folder or a FIFO where the file should be reads as a missing file,
  // and is not written over.
  EXPECT_EQ(Get(dir.path(), "A", "k"), "none");
  const std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that treated it
  // as a plain file would hang here.
  EXPECT_EQ(Get(fifo, "A", "k"), "none");
  EXPECT_FALSE(platform::WriteProfileString(fifo, "A", "k", "v"));
}

struct WriteCase {
  const char* name;
  std::string before;  // "-" for no file
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyTheKey) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  if (c.before != "-") WriteFile(path, c.before);
  ASSERT_TRUE(platform::WriteProfileString(path, c.section, c.key, c.value));
  EXPECT_EQ(ReadFile(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"creates_file", "-", "LUMOCHK", "AppStatus", "0", "[LUMOCHK]\r\nAppStatus=0\r\n"},
        WriteCase{"replaces_value_keeps_spelling", "[lumochk]\r\n  appstatus = 1 \r\n", "LUMOCHK",
                  "AppStatus", "0", "[lumochk]\r\n  appstatus =0\r\n"},
        WriteCase{"keeps_everything_else",
                  "; written by the POS\r\n[Other]\nAppStatus=9\n\n[LUMOCHK]\r\nCardStatus=1\r\n"
                  "AppStatus=1\r\nSignStatus=2\r\n\r\n[Tail]\r\nx=y",
                  "LUMOCHK", "AppStatus", "2",
                  "; written by the POS\r\n[Other]\nAppStatus=9\n\n[LUMOCHK]\r\nCardStatus=1\r\n"
                  "AppStatus=2\r\nSignStatus=2\r\n\r\n[Tail]\r\nx=y"},
        WriteCase{"new_key_after_last_entry", "[LUMOCHK]\r\nAppStatus=1\r\n; note\r\n\r\n[Next]\r\na=b\r\n",
                  "LUMOCHK", "CardStatus", "1",
                  "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\n; note\r\n\r\n[Next]\r\na=b\r\n"},
        WriteCase{"new_key_in_empty_section", "[LUMOCHK]\r\n\r\n[Next]\r\n", "LUMOCHK", "k", "v",
                  "[LUMOCHK]\r\nk=v\r\n\r\n[Next]\r\n"},
        WriteCase{"new_key_after_open_last_line", "[LUMOCHK]\nAppStatus=1", "LUMOCHK", "SignStatus", "2",
                  "[LUMOCHK]\nAppStatus=1\r\nSignStatus=2\r\n"},
        WriteCase{"new_section_at_end", "[A]\r\nx=1", "LUMOCHK", "AppStatus", "0",
                  "[A]\r\nx=1\r\n[LUMOCHK]\r\nAppStatus=0\r\n"},
        WriteCase{"names_trimmed", "-", "  LUMOCHK\t", " AppStatus ", " 1", "[LUMOCHK]\r\nAppStatus= 1\r\n"},
        WriteCase{"cp949_bytes_as_they_are", "[A]\r\n\xB0\xA1=\xB3\xAA\r\n", "A", "\xB0\xA1", "\xB4\xD9",
                  "[A]\r\n\xB0\xA1=\xB4\xD9\r\n"},
        // A status file that is no INI at all: its bytes stay, the section
        // is added behind them.
        WriteCase{"not_ini", S("\x89PNG\0\x1A garbage"), "LUMOCHK", "AppStatus", "1",
                  S("\x89PNG\0\x1A garbage\r\n[LUMOCHK]\r\nAppStatus=1\r\n")}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

TEST(ProfileWriteEdges, RefusesWhatWouldBreakTheFile) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  const std::string before = "[LUMOCHK]\r\nAppStatus=1\r\n";
  WriteFile(path, before);
  struct Bad {
    std::string section, key, value;
  };
  const std::vector<Bad> bad = {{"", "k", "v"},
                                {"  ", "k", "v"},
                                {"A]B", "k", "v"},
                                {"A\nB", "k", "v"},
                                {"LUMOCHK", "", "v"},
                                {"LUMOCHK", "a=b", "v"},
                                {"LUMOCHK", "[k", "v"},
                                {"LUMOCHK", ";k", "v"},
                                {"LUMOCHK", "#k", "v"},
                                {"LUMOCHK", "k\rj", "v"},
                                {"LUMOCHK", "k", "1\r\n[X]"},
                                {"LUMOCHK", "k", S("1\0")},
                                {"LUMOCHK", S("k\0x"), "v"}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(platform::WriteProfileString(path, b.section, b.key, b.value))
        << b.section << " / " << b.key << " / " << b.value;
  }
  EXPECT_EQ(ReadFile(path), before);
  // A folder that does not exist: no file, no report of success.
  EXPECT_FALSE(platform::WriteProfileString(dir.File("no/such/folder.ini"), "A", "k", "v"));
}

TEST(ProfileWriteEdges, OversizedFileIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  std::string huge = "[LUMOCHK]\r\nAppStatus=1\r\n";
  // The valid entry stays at the front, so the "none" below can come only from the size and not
  // from a missing key.
  huge.resize(platform::kMaxProfileFileBytes + 1, 'x');
  WriteFile(path, huge);
  EXPECT_EQ(Get(path, "LUMOCHK", "AppStatus"), "none");
  EXPECT_FALSE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0"));
  EXPECT_EQ(ReadFile(path), huge);

  // Exactly at the limit the file is still ours, but a write that would
  // carry it past the limit is refused.
  huge.resize(platform::kMaxProfileFileBytes);
  WriteFile(path, huge);
  EXPECT_EQ(Get(path, "LUMOCHK", "AppStatus"), "1");
  // The new line "CardStatus=1\r\n" would add 14 bytes to a file already at the limit.
  EXPECT_FALSE(platform::WriteProfileString(path, "LUMOCHK", "CardStatus", "1"));
  EXPECT_EQ(ReadFile(path), huge);
}

TEST(ProfileWriteEdges, LockFileIsPrivateAndNoTemporaryStays) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0"));
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "1"));
  struct stat st {};
  ASSERT_EQ(::stat((path + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"Reqstatus.ini", "Reqstatus.ini.lock"}));
}

// Whoever may write the profile may take its lock, and nobody else: a
// status file shared by a group gets a lock file the group can open.
TEST(ProfileWriteEdges, LockFileOpensToTheProfilesWritersOnly) {
  const struct {
    mode_t profile;
    mode_t lock;
  } cases[] = {{0644, 0600}, {0664, 0660}, {0660, 0660}, {0666, 0666}, {0444, 0600}, {0622, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    TempDir dir;
    const std::string path = dir.File("Reqstatus.ini");
    WriteFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), c.profile), 0);
    (void)platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0");
    struct stat st {};
    ASSERT_EQ(::stat((path + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.lock);
  }
}

// A value the key holds already: the file is left as it is, not replaced
// by the same bytes; a synced write replaces it all the same.
TEST(ProfileWriteEdges, SameValueLeavesTheFileAlone) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0"));
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(platform::WriteProfileString(path, "lumochk", "APPSTATUS", "0"));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(platform::WriteProfileValue(path, "LUMOCHK", "AppStatus", "0", platform::Durability::kSynced),
            platform::ProfileWriteResult::kWritten);
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "1"));
  EXPECT_EQ(ReadFile(path), "[LUMOCHK]\r\nAppStatus=1\r\n");
}

struct ResultCase {
  const char* name;
  // Prepares the test folder and gives the path to write.
  std::function<std::string(const TempDir&)> make;
  std::string section, key, value;
  platform::ProfileWriteResult result;
};

class ProfileWriteResults : public ::testing::TestWithParam<ResultCase> {};

// Each way a write can end has its own result, so that a caller can tell
// a file it cannot write from a value it must not write.
TEST_P(ProfileWriteResults, SaysWhyNothingWasWritten) {
  const ResultCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir);
  EXPECT_EQ(platform::WriteProfileValue(path, c.section, c.key, c.value, platform::Durability::kVisible),
            c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteResults,
    ::testing::Values(ResultCase{"written", [](const TempDir& d) { return d.File("a.ini"); }, "LUMOCHK",
                                 "AppStatus", "1", platform::ProfileWriteResult::kWritten},
                      ResultCase{"bad_key", [](const TempDir& d) { return d.File("a.ini"); }, "LUMOCHK",
                                 "a=b", "1", platform::ProfileWriteResult::kRefused},
                      ResultCase{"bad_value", [](const TempDir& d) { return d.File("a.ini"); }, "LUMOCHK",
                                 "k", "1\n2", platform::ProfileWriteResult::kRefused},
                      ResultCase{"would_grow_too_large",
                                 [](const TempDir& d) {
                                   WriteFile(d.File("a.ini"),
                                             std::string(platform::kMaxProfileFileBytes - 4, ';'));
                                   return d.File("a.ini");
                                 },
                                 "LUMOCHK", "AppStatus", "1", platform::ProfileWriteResult::kRefused},
                      ResultCase{"too_large",
                                 [](const TempDir& d) {
                                   WriteFile(d.File("a.ini"),
                                             std::string(platform::kMaxProfileFileBytes + 1, ';'));
                                   return d.File("a.ini");
                                 },
                                 "LUMOCHK", "AppStatus", "1", platform::ProfileWriteResult::kUnusable},
                      ResultCase{"fifo",
                                 [](const TempDir& d) {
                                   ::mkfifo(d.File("a.ini").c_str(), 0600);
                                   return d.File("a.ini");
                                 },
                                 "LUMOCHK", "AppStatus", "1", platform::ProfileWriteResult::kUnusable},
                      ResultCase{"folder", [](const TempDir& d) { return d.path(); }, "LUMOCHK", "AppStatus",
                                 "1", platform::ProfileWriteResult::kUnusable},
                      ResultCase{"missing_folder", [](const TempDir& d) { return d.File("no/such/a.ini"); },
                                 "LUMOCHK", "AppStatus", "1", platform::ProfileWriteResult::kCannotWrite},
                      ResultCase{"links_in_a_circle",
                                 [](const TempDir& d) {
                                   std::filesystem::create_symlink(d.File("y.ini"), d.File("x.ini"));
                                   std::filesystem::create_symlink(d.File("x.ini"), d.File("y.ini"));
                                   return d.File("x.ini");
                                 },
                                 "LUMOCHK", "AppStatus", "1", platform::ProfileWriteResult::kCannotWrite}),
    [](const ::testing::TestParamInfo<ResultCase>& param) { return std::string(param.param.name); });

TEST(ProfileWriteEdges, Cp949PathReachesTheUtf8Name) {
  TempDir dir;
  // A Korean syllable, B0 A1 in CP949; the file system sees its UTF-8 spelling.
  const std::string cp949_path = dir.path() + "/\xB0\xA1.ini";
  ASSERT_TRUE(platform::WriteProfileString(cp949_path, "A", "k", "v"));
  // Reading by the UTF-8 name shows where the bytes landed; the Get below shows that reading
  // converts the path the same way as writing.
  EXPECT_EQ(ReadFile(dir.path() + "/\xEA\xB0\x80.ini"), "[A]\r\nk=v\r\n");
  EXPECT_EQ(Get(cp949_path, "A", "k"), "v");
}

// An independent INI reader (Python's configparser) reads what we wrote.
TEST(ProfileInterop, PythonConfigParserReadsOurFile) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0"));
  ASSERT_TRUE(platform::WriteProfileString(path, "Other", "Name", "\xB0\xA1\xB3\xAA"));
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "CardStatus", "1"));
  // CardStatus had to go into the first section although [Other] already followed it. This call,
  // in other case, must update the existing entry; a second [lumochk] section would show up as an
  // extra line in the output.
  ASSERT_TRUE(platform::WriteProfileString(path, "lumochk", "appstatus", "1"));
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "SignStatus", "2"));

  const std::string script = dir.File("read.py");
  // Setting optionxform to str stops configparser from lower-casing keys, so the output shows the
  // spelling in the file. Its default strict mode raises an error on a repeated section or key,
  // which then shows as a non-zero exit status.
  WriteFile(script,
            "import configparser, sys\n"
            "p = configparser.ConfigParser(interpolation=None)\n"
            "p.optionxform = str\n"
            "with open(sys.argv[1], encoding='cp949', newline='') as f:\n"
            "    p.read_file(f)\n"
            "for s in p.sections():\n"
            "    for k, v in p.items(s):\n"
            "        sys.stdout.buffer.write(f'{s}|{k}|{v}\\n'.encode('utf-8'))\n");
  const std::string command = "/usr/bin/python3 " + script + " " + path;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  // Sections and keys come out in file order, and the CP949 value appears as UTF-8 because the
  // script encodes it so.
  EXPECT_EQ(output,
            "LUMOCHK|AppStatus|1\n"
            "LUMOCHK|CardStatus|1\n"
            "LUMOCHK|SignStatus|2\n"
            "Other|Name|\xEA\xB0\x80\xEB\x82\x98\n");
}

// ---- Two writers and a reader in three processes --------------------------

constexpr int kWritesPerProcess = 1000;

// Each writer sets its own keys "<tag>0" .. "<tag>999" in order, one write
// each, so a lost update would show as a missing key at the end.
int RunWriter(const std::string& path, char tag, int writes = kWritesPerProcess) {
  for (int i = 0; i < writes; ++i) {
    const std::string n = std::to_string(i);
    if (!platform::WriteProfileString(path, "LUMOCHK", std::string(1, tag) + n, n)) return 1;
  }
  return 0;
}

// Checks that `content` is a whole file as the writers make it, and returns
// how many keys each writer has in it (they must run 0..count-1 in order).
bool WholeFile(const std::string& content, int& a_count, int& b_count) {
  // The keys of one writer must follow each other without gaps, but lines of the two writers may
  // interleave freely. This relies on new keys being added after the section's last entry.
  a_count = b_count = 0;
  if (content.empty()) return true;  // before the first write
  const std::string header = "[LUMOCHK]\r\n";
  if (content.compare(0, header.size(), header) != 0) return false;
  std::size_t at = header.size();
  while (at < content.size()) {
    const auto end = content.find("\r\n", at);
    if (end == std::string::npos) return false;  // a cut line
    const std::string line = content.substr(at, end - at);
    at = end + 2;
    const auto eq = line.find('=');
    // eq < 2 means there is no room for a tag and at least one digit. For "A12=12" eq is 3, so the
    // number is the two characters from position 1.
    if (eq == std::string::npos || eq < 2) return false;
    const char tag = line[0];
    const std::string number = line.substr(1, eq - 1);
    if (line.substr(eq + 1) != number) return false;
    // For an unknown tag the reference is bound to a_count merely as a placeholder; the next test
    // rejects the line before anything is counted.
    int& count = tag == 'A' ? a_count : tag == 'B' ? b_count : a_count;
    // The count so far is the next number expected: after A0 and A1 it is 2, so A3 or a second A1
    // fails.
    if ((tag != 'A' && tag != 'B') || number != std::to_string(count)) return false;
    ++count;
  }
  return true;
}

int RunPoller(const std::string& path, const std::string& stop_file) {
  int reads = 0;
  int last_a = 0;
  int last_b = 0;
  for (;;) {
    // Sampled before the read, so once the stop file is seen one more full read follows, and that
    // read covers the finished file.
    const bool stopping = ::access(stop_file.c_str(), F_OK) == 0;
    int a = 0;
    int b = 0;
    // Takes the raw bytes instead of going through GetProfileString, so a half-written file would
    // be noticed as a cut line or a broken sequence.
    if (!WholeFile(ReadFile(path), a, b)) return 2;
    if (a < last_a || b < last_b) return 3;  // a key vanished
    last_a = a;
    last_b = b;
    ++reads;
    if (stopping) break;
  }
  // A single read would mean that the poller did not watch the writers at work, so it counts as a
  // failure, with code 4.
  return reads > 1 ? 0 : 4;
}

pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // The child ends here with the body's result as its exit code and does not return into the test,
  // where it would run the parent's checks a second time.
  if (pid == 0) ::_exit(body());
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A death by signal is put above the codes the bodies return: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProfileConcurrency, TwoWritersLoseNothingAndAReaderSeesWholeFiles) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  const std::string stop = dir.File("stop");
  // Started before the writers, so that it can also meet the file before the first write.
  const pid_t poller = Spawn([&] { return RunPoller(path, stop); });
  const pid_t a = Spawn([&] { return RunWriter(path, 'A'); });
  const pid_t b = Spawn([&] { return RunWriter(path, 'B'); });
  // EXPECT rather than ASSERT: the test must go on to create the stop file even if a writer
  // failed, or the poller would loop without end.
  EXPECT_EQ(ExitCodeOf(a), 0);
  EXPECT_EQ(ExitCodeOf(b), 0);
  WriteFile(stop, "");
  EXPECT_EQ(ExitCodeOf(poller), 0) << "2: a malformed file was seen, 3: a key vanished";

  int a_count = 0;
  int b_count = 0;
  ASSERT_TRUE(WholeFile(ReadFile(path), a_count, b_count));
  // A writer working from an old copy would drop the other's latest key, so full counts on both
  // sides show that the updates ran one after the other.
  EXPECT_EQ(a_count, kWritesPerProcess);
  EXPECT_EQ(b_count, kWritesPerProcess);
  // Looks up A999 under another case, in a section that now holds 2000 keys.
  EXPECT_EQ(Get(path, "lumochk", "a999"), "999");
  EXPECT_EQ(Get(path, "LUMOCHK", "B0"), "0");
}

// ---- Writes that respect the installation ---------------------------------

// Makes this process a user whom folder permissions stop: it stays as it
// is, or becomes nobody (65534) when it runs as root, whom they do not stop.
bool BecomeOrdinaryUser() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

pid_t SpawnAsOrdinaryUser(const std::function<int()>& body) {
  return Spawn([&] { return BecomeOrdinaryUser() ? body() : 100; });
}

using testing_support::LockedFolder;

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A status file made writable in a folder that is not: its keys are still
// written, and the other keys kept.
TEST(ProfileInLockedFolder, KeysAreWrittenIntoTheFileItself) {
  LockedFolder folder;
  const std::string path = folder.File("Reqstatus.ini");
  folder.Put("Reqstatus.ini", "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=2\r\n", 0666);
  const ino_t inode = InodeOf(path);
  folder.Lock();
  const pid_t writer = SpawnAsOrdinaryUser([&] {
    using platform::ProfileWriteResult;
    if (platform::WriteProfileValue(path, "LUMOCHK", "AppStatus", "0", platform::Durability::kVisible) !=
        ProfileWriteResult::kWritten) {
      return 1;
    }
    return platform::WriteProfileValue(path, "LUMOCHK", "SignStatus", "1", platform::Durability::kVisible) ==
                   ProfileWriteResult::kWritten
               ? 0
               : 2;
  });
  ASSERT_EQ(ExitCodeOf(writer), 0);
  EXPECT_EQ(ReadFile(path), "[LUMOCHK]\r\nAppStatus=0\r\nCardStatus=2\r\nSignStatus=1\r\n");
  EXPECT_EQ(InodeOf(path), inode);
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"Reqstatus.ini"});
}

// What an ordinary user cannot write there is reported as such, and left.
TEST(ProfileInLockedFolder, WhatCannotBeWrittenIsReported) {
  LockedFolder folder;
  folder.Put("Reqstatus.ini", "[LUMOCHK]\r\nAppStatus=1\r\n", 0444);
  folder.Lock();
  for (const char* name : {"Reqstatus.ini", "Missing.ini"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.File(name);
    const pid_t writer = SpawnAsOrdinaryUser([&] {
      return static_cast<int>(
          platform::WriteProfileValue(path, "LUMOCHK", "AppStatus", "0", platform::Durability::kVisible));
    });
    EXPECT_EQ(ExitCodeOf(writer), static_cast<int>(platform::ProfileWriteResult::kCannotWrite));
  }
  EXPECT_EQ(ReadFile(folder.File("Reqstatus.ini")), "[LUMOCHK]\r\nAppStatus=1\r\n");
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"Reqstatus.ini"});
}

TEST(ProfileThroughLink, TheTargetIsWrittenAndTheLinkStays) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("elsewhere"));
  WriteFile(dir.File("elsewhere/status.ini"), "[Other]\r\nx=1\r\n");
  const std::string link = dir.File("Reqstatus.ini");
  std::filesystem::create_symlink("elsewhere/status.ini", link);
  ASSERT_TRUE(platform::WriteProfileString(link, "LUMOCHK", "AppStatus", "1"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(dir.File("elsewhere/status.ini")), "[Other]\r\nx=1\r\n[LUMOCHK]\r\nAppStatus=1\r\n");
  EXPECT_EQ(Get(link, "LUMOCHK", "AppStatus"), "1");
  EXPECT_EQ(Entries(dir.File("elsewhere")), (std::vector<std::string>{"status.ini", "status.ini.lock"}));
}

// A status file that another user turned into a link to the merchant's own
// file: the key is not written there, and the file keeps its bytes.
TEST(ProfileThroughLink, AnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempDir dir;
  WriteFile(dir.File("merchant.ini"), "[Books]\r\nowner=me\r\n");
  const std::string link = dir.File("Reqstatus.ini");
  std::filesystem::create_symlink(dir.File("merchant.ini"), link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_EQ(platform::WriteProfileValue(link, "LUMOCHK", "AppStatus", "1", platform::Durability::kVisible),
            platform::ProfileWriteResult::kLinkRefused);
  EXPECT_EQ(ReadFile(dir.File("merchant.ini")), "[Books]\r\nowner=me\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"Reqstatus.ini", "merchant.ini"}));
}

TEST(ProfileThroughLink, LinkIntoALockedFolderWritesTheTargetInPlace) {
  LockedFolder folder;
  folder.Put("Reqstatus.ini", "[LUMOCHK]\r\nAppStatus=1\r\n", 0666);
  folder.Lock();
  const std::string link = folder.outer().File("Reqstatus.ini");
  std::filesystem::create_symlink(folder.File("Reqstatus.ini"), link);
  const pid_t writer = SpawnAsOrdinaryUser(
      [&] { return platform::WriteProfileString(link, "LUMOCHK", "AppStatus", "2") ? 0 : 1; });
  EXPECT_EQ(ExitCodeOf(writer), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(folder.File("Reqstatus.ini")), "[LUMOCHK]\r\nAppStatus=2\r\n");
}

// Writers that rewrite the file in place lock it as the others do: neither
// loses the other's keys.
TEST(ProfileConcurrency, TwoWritersInPlaceLoseNothing) {
  LockedFolder folder;
  const std::string path = folder.File("Reqstatus.ini");
  folder.Put("Reqstatus.ini", "", 0666);
  folder.Lock();
  const pid_t a = SpawnAsOrdinaryUser([&] { return RunWriter(path, 'A'); });
  const pid_t b = SpawnAsOrdinaryUser([&] { return RunWriter(path, 'B'); });
  EXPECT_EQ(ExitCodeOf(a), 0);
  EXPECT_EQ(ExitCodeOf(b), 0);
  int a_count = 0;
  int b_count = 0;
  ASSERT_TRUE(WholeFile(ReadFile(path), a_count, b_count));
  EXPECT_EQ(a_count, kWritesPerProcess);
  EXPECT_EQ(b_count, kWritesPerProcess);
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"Reqstatus.ini"});
}

// One writer may replace the file (root, whom the folder does not stop),
// the other may only rewrite it (an ordinary user): the first's new file
// and the second's rewrite never miss each other, also while the first
// makes the lock file that the second could not make. Many short rounds, so
// that the moment the lock file appears falls inside a write often.
TEST(ProfileConcurrency, AReplacingAndARewritingWriterLoseNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs two users: run as root to have one the folder does not stop";
  constexpr int kRounds = 40;
  constexpr int kWrites = 60;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    LockedFolder folder;
    const std::string path = folder.File("Reqstatus.ini");
    folder.Put("Reqstatus.ini", "", 0666);
    folder.Lock();
    const pid_t rewriting = SpawnAsOrdinaryUser([&] { return RunWriter(path, 'B', kWrites); });
    const pid_t replacing = Spawn([&] { return RunWriter(path, 'A', kWrites); });
    ASSERT_EQ(ExitCodeOf(replacing), 0);
    ASSERT_EQ(ExitCodeOf(rewriting), 0);
    int a_count = 0;
    int b_count = 0;
    ASSERT_TRUE(WholeFile(ReadFile(path), a_count, b_count));
    ASSERT_EQ(a_count, kWrites);
    ASSERT_EQ(b_count, kWrites);
  }
}

// ---- Durability -------------------------------------------------------------

TEST(ProfileDurability, StatusWritesNeverWaitForTheDisk) {
  TempDir dir;
  const std::string path = dir.File("Reqstatus.ini");
  ASSERT_TRUE(platform::WriteProfileString(path, "LUMOCHK", "AppStatus", "0"));
  const auto write = [&](platform::Durability durability, const char* value) {
    return testing_support::DiskFlushesOf([&] {
      if (platform::WriteProfileValue(path, "LUMOCHK", "AppStatus", value, durability) !=
          platform::ProfileWriteResult::kWritten) {
        ::_exit(1);
      }
    });
  };
  const std::optional<int> visible = write(platform::Durability::kVisible, "1");
  if (!visible) GTEST_SKIP() << "no process may trace its child here";
  EXPECT_EQ(*visible, 0);
  EXPECT_EQ(Get(path, "LUMOCHK", "AppStatus"), "1");
  // The file, then the folder that holds its new name.
  EXPECT_EQ(write(platform::Durability::kSynced, "2"), 2);
  EXPECT_EQ(Get(path, "LUMOCHK", "AppStatus"), "2");
  // The plain profile-string call is the status files' kind of write.
  EXPECT_EQ(testing_support::DiskFlushesOf(
                [&] { (void)platform::WriteProfileString(path, "LUMOCHK", "CardStatus", "1"); }),
            0);
}

}  // namespace
