// The programs: quillo-make builds records, quillo runs GetBmp on them and
// shows or copies the bitmap.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "maker/picture.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

// exit_code stays -1 when popen fails, and is -1 when the command did not exit normally; a real
// exit code is never negative.
struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs the command through the shell and reads its output to the end before pclose, so a program
// that prints more than the pipe holds does not block while the test waits for it.
RunResult RunCommand(const std::string& command) {
  RunResult r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(pipe);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The quotes keep spaces and dollar signs in a path from the shell. The path must not contain a
// single quote itself.
std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class QuilloTools : public ::testing::Test {
 protected:
  RunResult Make(const std::string& args) { return RunCommand(std::string(QUILLO_MAKE_PATH) + " " + args); }
  RunResult Quillo(const std::string& args) { return RunCommand(std::string(QUILLO_CLI_PATH) + " " + args); }
  std::filesystem::path In(const char* name) const { return folder_.Path() / name; }

  test::TempInstallFolder folder_;
};

TEST_F(QuilloTools, MakeThenDrawThenCopyToPngAndBack) {
  auto made = Make("--pattern corner --form 0 " + Quote(In("corner.bin")));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_NE(made.output.find("1046 bytes, form '0', plain (flag 30), digest"), std::string::npos)
      << made.output;

  auto shown = Quillo("--ascii --png " + Quote(In("corner.png")) + " " + Quote(In("corner.bin")));
  ASSERT_EQ(shown.exit_code, 0) << shown.output;
  EXPECT_NE(shown.output.find("GetBmp: 1, written"), std::string::npos) << shown.output;
  // Frame, then the top pixel row pair: only the top-left pixel is ink.
  const std::string first_row = "|\"" + std::string(127, ' ') + "|\n";
  EXPECT_NE(shown.output.find("+" + std::string(128, '-') + "+\n" + first_row), std::string::npos)
      << shown.output;
  const test::Bytes corner_bitmap = test::ReadWholeFile(folder_.Bitmap());

  // Python's PIL reads the PNG copy as the same picture.
  const auto pil = RunCommand(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "im = Image.open(sys.argv[1]).convert('L'); "
      "print(im.size, [(x, y) for y in range(64) for x in range(128) "
      "if im.getpixel((x, y)) < 128])\" " +
      Quote(In("corner.png")));
  EXPECT_EQ(pil.output, "(128, 64) [(0, 0)]\n");

  // The PNG as a picture for a compressed, enciphered record.
  folder_.WriteKey(test::kTestKeyHex);
  made = Make("--image " + Quote(In("corner.png")) + " --form 1 --key " + test::kTestKeyHex + " " +
              Quote(In("again.bin")));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  EXPECT_NE(made.output.find("form '1', compressed (count 1, 4 bytes with the count), enciphered"),
            std::string::npos)
      << made.output;
  std::filesystem::remove(folder_.Bitmap());
  shown = Quillo(Quote(In("again.bin")));
  ASSERT_EQ(shown.exit_code, 0) << shown.output;
  EXPECT_EQ(test::ReadWholeFile(folder_.Bitmap()), corner_bitmap);
}

TEST_F(QuilloTools, ResultsAndErrorsInWords) {
  ASSERT_EQ(Make("--pattern signature --form 3 " + Quote(In("form3.bin"))).exit_code, 0);
  ASSERT_EQ(Make("--pattern signature --wrong-digest " + Quote(In("wrong.bin"))).exit_code, 0);
  test::WriteWholeFile(In("long.bin"), test::Bytes(1199, '0'));
  const struct {
    const char* name;
    bool maker;
    std::string args;
    int exit_code;
    const char* says;
  } cases[] = {
      {"no record", false, "", 2, "usage: quillo"},
      {"unknown option", false, "--bmp x", 2, "unknown option --bmp"},
      {"missing record file", false, Quote(In("nothing.bin")), 2, "cannot read"},
      {"bad form", false, Quote(In("form3.bin")), 1, "GetBmp: -2, refused"},
      {"too long", false, Quote(In("long.bin")), 1, "GetBmp: -2, refused"},
      {"wrong digest", false, Quote(In("wrong.bin")), 1, "GetBmp: -1, refused: the record's digest"},
      {"maker without a picture", true, Quote(In("x.bin")), 2, "give --pattern, --text or --image"},
      {"maker with a short key", true, "--pattern corner --key 1234 x.bin", 2, "16 hex digits"},
      {"maker with an unknown pattern", true, "--pattern swirl x.bin", 1, "unknown pattern 'swirl'"},
      {"maker form 2 without a key", true, "--pattern corner --form 2 x.bin", 1, "a key is needed"},
      {"maker with a missing picture", true, "--image " + Quote(In("none.png")) + " x.bin", 1, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = c.maker ? Make(c.args) : Quillo(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Bitmap()));

  folder_.PointAtMissingFolder();
  ASSERT_EQ(Make("--pattern corner " + Quote(In("ok.bin"))).exit_code, 0);
  const RunResult r = Quillo(Quote(In("ok.bin")));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("GetBmp: -3, failed"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace quillo
