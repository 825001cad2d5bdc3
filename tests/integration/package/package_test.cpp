// The Debian package made from this build folder: what it holds, its unit
// files, desktop entries and manual pages, lintian's verdict; and, installed
// into throw-away roots (which takes root), the owners and modes its scripts
// give, the installed agent run by an ordinary user against the simulated
// terminal, and what removing and purging leave.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "package_root.h"
#include "platform/profile_file.h"
#include "platform/registry.h"
#include "process.h"
#include "test_support.h"
#include "texts/varnik_texts.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kPackage[] = "rurivo-d1";
constexpr char kFolder[] = "/opt/rurivo_d1";
constexpr char kRegistry[] = "/etc/rurivo_d1/registry.ini";
constexpr char kGroup[] = "rurivo";
// The ordinary user: nobody, who owns no file and belongs to no group of
// ours until the test gives it the package's group (and dialout).
constexpr uid_t kUser = 65534;
constexpr gid_t kUserGroup = 65534;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) st.st_mode = 0;
  return st;
}

std::string Octal(unsigned mode) {
  std::ostringstream out;
  out << std::oct << mode;
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of `key=` in a desktop entry or unit file ("" when absent).
std::string Value(const std::string& text, const std::string& key) {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// The value of the field `name` of a control file ("" when absent).
std::string Field(const std::string& control, const std::string& name) {
  for (const std::string& line : Lines(control)) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return "";
}

std::string FirstWord(const std::string& command) { return command.substr(0, command.find(' ')); }

// The program a desktop entry's Exec= line starts: its first word, or the
// one after "env NAME=VALUE...".
std::string ExecProgram(const std::string& exec) {
  std::istringstream words(exec);
  std::string word;
  words >> word;
  if (word == "env" || word == "/usr/bin/env") {
    while (words >> word && word.find('=') != std::string::npos) {
    }
  }
  return word;
}

// Files below `folder` whose names end with `suffix`.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Paths below `root` (links not followed) that anybody may write to.
std::vector<std::string> WorldWritable(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::none)) {
    if (entry.is_symlink()) continue;
    if ((Stat(entry.path().string()).st_mode & S_IWOTH) != 0) found.push_back(entry.path().string());
  }
  return found;
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deb_ = PackageFile();
    // The ordinary user of the run test must reach what is below.
    ::chmod(dir_.path().c_str(), 0755);
    fs::create_directories(logs());
  }
  std::string logs() const { return dir_.path() + "/logs"; }
  integration::RunResult Run(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env = {}) const {
    return integration::Run(argv, env, logs(), 60s);
  }
  // The package's files, unpacked into a folder of the test (no script runs).
  std::string Unpacked() {
    const std::string tree = dir_.path() + "/tree";
    if (!Exists(tree)) {
      const integration::RunResult x = Run({"/usr/bin/dpkg-deb", "--extract", deb_, tree});
      EXPECT_EQ(x.status, 0) << x.err;
    }
    return tree;
  }

  testing_support::TempDir dir_;
  std::string deb_;
};

// ---- What the package holds -------------------------------------------------

struct Shipped {
  const char* path;
  char type;
  const char* mode;  // nullptr for links
};

const Shipped kShipped[] = {
    {"/opt/rurivo_d1", 'd', "rwxr-xr-x"},
    {"/opt/rurivo_d1/bin/varnik", '-', "rwxr-xr-x"},
    {"/opt/rurivo_d1/bin/varnik-desktop", '-', "rwxr-xr-x"},
    {"/opt/rurivo_d1/bin/varnik-pos", '-', "rwxr-xr-x"},
    {"/opt/rurivo_d1/bin/quillo", '-', "rwxr-xr-x"},
    {"/opt/rurivo_d1/bin/quillo-make", '-', "rwxr-xr-x"},
    {"/opt/rurivo_d1/bin/varnik-portcheck", '-', "rwxr-xr-x"},
    {"/opt/rurivo_d1/lib/libquillo.so", '-', "rw-r--r--"},
    {"/opt/rurivo_d1/lib/libvarnik-pos.so", 'l', nullptr},
    {"/opt/rurivo_d1/lib/libvarnik-pos.so.0", 'l', nullptr},
    {"/opt/rurivo_d1/include/varnik_pos.h", '-', "rw-r--r--"},
    {"/opt/rurivo_d1/include/quillo/quillo.h", '-', "rw-r--r--"},
    {"/opt/rurivo_d1/share/lumocfg.ini", '-', "rw-r--r--"},
    {"/etc/rurivo_d1/registry.ini", '-', "rw-r--r--"},
    {"/usr/lib/systemd/user/varnik.service", '-', "rw-r--r--"},
    {"/usr/bin/varnik", 'l', nullptr},
    {"/usr/bin/varnik-pos", 'l', nullptr},
    {"/usr/bin/quillo", 'l', nullptr},
    {"/usr/share/man/man1/varnik.1.gz", '-', "rw-r--r--"},
    {"/usr/share/man/man1/varnik-pos.1.gz", '-', "rw-r--r--"},
    {"/usr/share/man/man1/quillo.1.gz", '-', "rw-r--r--"},
    {"/usr/share/doc/rurivo-d1/copyright", '-', "rw-r--r--"},
    {"/usr/share/doc/rurivo-d1/changelog.gz", '-', "rw-r--r--"},
    {"/usr/share/doc/rurivo-d1/installing.md", '-', "rw-r--r--"},
    {"/usr/share/doc/rurivo-d1/integrating.md", '-', "rw-r--r--"},
    {"/usr/share/doc/rurivo-d1/examples/60-rurivo-terminal.rules", '-', "rw-r--r--"},
};

TEST_F(PackageTest, HoldsTheProgramsLibrariesHeadersAndSystemFiles) {
  const std::vector<Entry> entries = Contents(deb_);
  std::map<std::string, Entry> by_path;
  for (const Entry& e : entries) by_path[e.path] = e;
  for (const Shipped& want : kShipped) {
    SCOPED_TRACE(want.path);
    const auto it = by_path.find(want.path);
    ASSERT_NE(it, by_path.end()) << "not in the package";
    EXPECT_EQ(it->second.type, want.type);
    if (want.mode != nullptr) {
      EXPECT_EQ(it->second.mode, want.mode);
    }
  }
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(e.owner, "root/root");
    if (e.type != 'l') {
      EXPECT_NE(e.mode.size() > 7 ? e.mode[7] : '-', 'w') << "world-writable in the package";
    }
  }
}

TEST_F(PackageTest, EveryCommandLeadsToAProgramOfThePackageAndHasItsManualPage) {
  std::map<std::string, Entry> by_path;
  for (const Entry& e : Contents(deb_)) by_path[e.path] = e;
  std::size_t commands = 0;
  for (const auto& [path, entry] : by_path) {
    if (path.rfind("/usr/bin/", 0) != 0 || entry.type == 'd') continue;
    ++commands;
    const std::string name = path.substr(9);
    SCOPED_TRACE(name);
    EXPECT_EQ(entry.type, 'l');
    EXPECT_EQ(entry.link, std::string(kFolder) + "/bin/" + name);
    EXPECT_EQ(by_path.count(std::string(kFolder) + "/bin/" + name), 1U);
    EXPECT_EQ(by_path.count("/usr/share/man/man1/" + name + ".1.gz"), 1U) << "no manual page";
  }
  EXPECT_GE(commands, 3U);
  // The browser control's host, when the tree builds it, comes with its
  // command, manual page and systemd user unit.
  if (by_path.count(std::string(kFolder) + "/bin/tarvox-host") != 0) {
    EXPECT_EQ(by_path.count("/usr/bin/tarvox-host"), 1U);
    EXPECT_EQ(by_path.count("/usr/share/man/man1/tarvox-host.1.gz"), 1U);
    EXPECT_EQ(by_path.count("/usr/lib/systemd/user/tarvox-host.service"), 1U);
  }
}

TEST_F(PackageTest, ControlDataNamesTheConffileAndTheScripts) {
  const std::string control = dir_.path() + "/control";
  const integration::RunResult x = Run({"/usr/bin/dpkg-deb", "--control", deb_, control});
  ASSERT_EQ(x.status, 0) << x.err;
  // Every file below /etc is a conffile, the registry file among them.
  std::string etc_files;
  for (const Entry& e : Contents(deb_)) {
    if (e.type == '-' && e.path.rfind("/etc/", 0) == 0) etc_files += e.path + "\n";
  }
  std::vector<std::string> listed = Lines(testing_support::ReadFile(control + "/conffiles"));
  std::vector<std::string> wanted = Lines(etc_files);
  std::sort(listed.begin(), listed.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(listed, wanted);
  EXPECT_NE(std::find(listed.begin(), listed.end(), kRegistry), listed.end());
  for (const char* script : {"postinst", "postrm"}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(Stat(control + "/" + script).st_mode & 07777, 0755U);
    EXPECT_EQ(testing_support::ReadFile(control + "/" + script).rfind("#!/bin/sh\n", 0), 0U);
  }
  const std::string fields = testing_support::ReadFile(control + "/control");
  EXPECT_EQ(Field(fields, "Package"), kPackage);
  EXPECT_EQ(Field(fields, "Version"), RURIVO_PACKAGE_VERSION);
  EXPECT_NE(Field(fields, "Depends").find("passwd"), std::string::npos) << "groupadd makes the group";
}

TEST_F(PackageTest, TheRegistryFileNamesTheInstallFolderUnderTheAgentsKey) {
  const std::string registry = Unpacked() + kRegistry;
  const testing_support::ScopedEnv use("RURIVO_D1_REGISTRY", registry.c_str());
  char home[256] = {};
  ASSERT_EQ(platform::ReadRegistryText(platform::RegistryRoot::kLocalMachine, varnik::text::kRegistryKeyPath,
                                       varnik::text::kRegistryHomeDirValue, home, sizeof home, 100),
            platform::RegistryStatus::kOk)
      << testing_support::ReadFile(registry);
  EXPECT_STREQ(home, kFolder);
  // The mapping it shows is the name the udev rule example gives.
  const std::string rule =
      testing_support::ReadFile(Unpacked() + "/usr/share/doc/rurivo-d1/examples/60-rurivo-terminal.rules");
  EXPECT_NE(rule.find("SYMLINK+=\"rurivo-terminal\""), std::string::npos);
  EXPECT_NE(testing_support::ReadFile(registry).find(";COM3=/dev/rurivo-terminal"), std::string::npos);
}

TEST_F(PackageTest, TheSettingsRecordStartsWithThePortProbedFirst) {
  const std::string record = testing_support::ReadFile(Unpacked() + "/opt/rurivo_d1/share/lumocfg.ini");
  ASSERT_EQ(record.size(), 118U);
  EXPECT_EQ(record.substr(0, 8), "01115200") << "COM1 at 115200";
  EXPECT_EQ(record.find_first_not_of(" 0", 8), std::string::npos) << "no servers or merchant details";
}

// ---- Unit files, desktop entries, manual pages, lintian -----------------------

// A copy of the unit `unit` whose absolute program paths lead into `tree`,
// so that systemd-analyze finds the installed programs without them being
// installed on this machine.
std::string UnitIntoTree(const std::string& unit, const std::string& tree, const std::string& out_folder) {
  static const std::regex exec(R"(^(Exec[A-Za-z]*=[-@:+!]*)(/.*)$)");
  std::string text;
  for (const std::string& line : Lines(testing_support::ReadFile(unit))) {
    text += std::regex_replace(line, exec, "$1" + tree + "$2") + "\n";
  }
  const std::string copy = out_folder + "/" + fs::path(unit).filename().string();
  testing_support::WriteFile(copy, text);
  return copy;
}

TEST_F(PackageTest, UserUnitsPassSystemdAnalyzeVerify) {
  if (!Exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string tree = Unpacked();
  const std::vector<std::string> units = FilesEndingWith(tree + "/usr/lib/systemd/user", ".service");
  ASSERT_FALSE(units.empty());
  const std::string mapped = dir_.path() + "/units";
  const std::string runtime = dir_.path() + "/run";
  fs::create_directories(mapped);
  fs::create_directories(runtime);
  for (const std::string& unit : units) {
    SCOPED_TRACE(unit);
    const std::string text = testing_support::ReadFile(unit);
    const std::string program = FirstWord(Value(text, "ExecStart"));
    ASSERT_EQ(program.rfind("/", 0), 0U) << "ExecStart names its program by its path";
    EXPECT_EQ(program.rfind(std::string(kFolder) + "/bin/", 0), 0U) << program;
    EXPECT_EQ(::access((tree + program).c_str(), X_OK), 0) << program << " is not an installed program";
    // The manual pages the units name are looked up in the package's own.
    const integration::RunResult verified =
        Run({"/usr/bin/systemd-analyze", "--user", "verify", UnitIntoTree(unit, tree, mapped)},
            {{"XDG_RUNTIME_DIR", runtime}, {"MANPATH", tree + "/usr/share/man"}, {"SYSTEMD_PAGER", "cat"}});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out + verified.err, "") << "systemd-analyze has something to say";
  }
}

TEST_F(PackageTest, DesktopEntriesStartInstalledProgramsWithInstalledIcons) {
  const std::string tree = Unpacked();
  std::vector<std::string> entries = FilesEndingWith(tree + "/usr/share/applications", ".desktop");
  for (const std::string& autostart : FilesEndingWith(tree + "/etc/xdg/autostart", ".desktop")) {
    entries.push_back(autostart);
  }
  if (entries.empty()) GTEST_SKIP() << "this tree installs no desktop entry";
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    const std::string text = testing_support::ReadFile(entry);
    EXPECT_EQ(Value(text, "Type"), "Application");
    std::string program = ExecProgram(Value(text, "Exec"));
    if (program.rfind("/", 0) != 0) program = "/usr/bin/" + program;
    EXPECT_TRUE(Exists(tree + program)) << program << " is not in the package";
    const std::string icon = Value(text, "Icon");
    if (!icon.empty() && icon.rfind("/", 0) != 0) {
      bool found = false;
      for (const auto& file : fs::recursive_directory_iterator(tree + "/usr/share/icons/hicolor")) {
        found = found || file.path().stem() == icon;
      }
      EXPECT_TRUE(found) << "no icon " << icon << " in the hicolor theme of the package";
    }
    if (Exists("/usr/bin/desktop-file-validate")) {
      const integration::RunResult valid = Run({"/usr/bin/desktop-file-validate", entry});
      EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    }
  }
}

TEST_F(PackageTest, ManualPagesRenderWithoutWarnings) {
  const std::vector<std::string> pages = FilesEndingWith(Unpacked() + "/usr/share/man/man1", ".1.gz");
  ASSERT_GE(pages.size(), 3U);
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    // What lintian runs on every page.
    const integration::RunResult shown =
        Run({"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page},
            {{"LC_ALL", "C.UTF-8"}, {"MANROFFSEQ", ""}, {"MANWIDTH", "80"}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_FALSE(shown.out.empty());
  }
}

TEST_F(PackageTest, LintianFindsNoErrorOrWarning) {
  if (!Exists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed";
  const integration::RunResult lint = integration::Run(
      {"/usr/bin/lintian", "--fail-on", "error,warning", deb_}, {}, logs(), std::chrono::seconds(170));
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  for (const std::string& line : Lines(lint.out)) {
    EXPECT_TRUE(line.rfind("E:", 0) != 0 && line.rfind("W:", 0) != 0) << line;
  }
}

// ---- Installed into a throw-away root -----------------------------------------

class InstalledPackage : public PackageTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installing into a throw-away root takes root";
    PackageTest::SetUp();
    machine_ = MachineFingerprint();
    root_ = std::make_unique<PackageRoot>(dir_.path() + "/root");
  }
  void TearDown() override {
    if (!root_) return;
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) (*it)->Stop(5s);
    // Shared areas of an agent that had to be killed.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
      if (!ns_.empty() && entry.path().filename().string().rfind(ns_, 0) == 0)
        fs::remove(entry.path(), error);
    }
    EXPECT_EQ(MachineFingerprint(), machine_) << "the test changed the machine itself";
    if (HasFailure()) {
      for (const auto& p : processes_) {
        std::fprintf(stderr, "---- pid %d stdout ----\n%s\n---- stderr ----\n%s\n", p->pid(),
                     p->Stdout().c_str(), p->Stderr().c_str());
      }
    }
  }

  void Install() {
    const integration::RunResult installed = root_->Install(deb_);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    ASSERT_EQ(root_->Status(kPackage), "install ok installed");
  }
  std::string Installed(const std::string& path) const { return root_->Path(path); }
  gid_t Group() const { return root_->GroupId(kGroup).value_or(0); }

  std::string machine_;
  std::unique_ptr<PackageRoot> root_;
  std::vector<std::unique_ptr<integration::Process>> processes_;
  std::string ns_;
};

struct Owned {
  const char* path;
  mode_t type;
  bool group_is_ours;  // the package's group, else root's
  unsigned mode;
};

// What the package and its postinst make, as they make it.
const Owned kOwned[] = {
    {"/opt/rurivo_d1", S_IFDIR, true, 02775},
    {"/opt/rurivo_d1/log", S_IFDIR, true, 02775},
    {"/opt/rurivo_d1/lumocfg.ini", S_IFREG, true, 0664},
    {"/opt/rurivo_d1/bin", S_IFDIR, false, 0755},
    {"/opt/rurivo_d1/bin/varnik", S_IFREG, false, 0755},
    {"/opt/rurivo_d1/bin/varnik-desktop", S_IFREG, false, 0755},
    {"/opt/rurivo_d1/bin/varnik-pos", S_IFREG, false, 0755},
    {"/opt/rurivo_d1/lib", S_IFDIR, false, 0755},
    {"/opt/rurivo_d1/lib/libquillo.so", S_IFREG, false, 0644},
    {"/opt/rurivo_d1/lib/libvarnik-pos.so.0.1.0", S_IFREG, false, 0644},
    {"/opt/rurivo_d1/include", S_IFDIR, false, 0755},
    {"/etc/rurivo_d1", S_IFDIR, false, 0755},
    {"/etc/rurivo_d1/registry.ini", S_IFREG, false, 0644},
    {"/usr/lib/systemd/user/varnik.service", S_IFREG, false, 0644},
};

TEST_F(InstalledPackage, PostinstSharesTheInstallFolderWithItsGroupAndNothingElse) {
  Install();
  const std::optional<gid_t> group = root_->GroupId(kGroup);
  ASSERT_TRUE(group.has_value()) << "postinst made no group " << kGroup;
  EXPECT_EQ(::getgrgid(*group), nullptr) << "the group's id belongs to a group of this machine";
  for (const Owned& want : kOwned) {
    SCOPED_TRACE(want.path);
    const struct stat st = Stat(Installed(want.path));
    ASSERT_EQ(st.st_mode & S_IFMT, want.type);
    EXPECT_EQ(st.st_uid, 0U);
    EXPECT_EQ(st.st_gid, want.group_is_ours ? *group : 0U);
    EXPECT_EQ(Octal(st.st_mode & 07777), Octal(want.mode));
  }
  EXPECT_EQ(testing_support::ReadFile(Installed("/opt/rurivo_d1/lumocfg.ini")),
            testing_support::ReadFile(Installed("/opt/rurivo_d1/share/lumocfg.ini")));
  for (const char* top : {"/opt", "/etc", "/usr"}) {
    EXPECT_EQ(WorldWritable(Installed(top)), std::vector<std::string>{});
  }
  const integration::RunResult conffiles =
      Run({"/usr/bin/dpkg-query", "--admindir=" + root_->root() + "/var/lib/dpkg", "--show",
           "--showformat=${Conffiles}", kPackage});
  EXPECT_NE(conffiles.out.find(kRegistry), std::string::npos) << conffiles.out;

  // Installing again changes nothing: one group, the same owners and modes,
  // the settings left as they are.
  testing_support::WriteFile(Installed("/opt/rurivo_d1/lumocfg.ini"), "03115200");
  Install();
  EXPECT_EQ(root_->GroupId(kGroup), group);
  const std::string groups = testing_support::ReadFile(Installed("/etc/group"));
  EXPECT_EQ(groups.find("\n" + std::string(kGroup) + ":"), groups.rfind("\n" + std::string(kGroup) + ":"));
  EXPECT_EQ(Octal(Stat(Installed(kFolder)).st_mode & 07777), "2775");
  EXPECT_EQ(testing_support::ReadFile(Installed("/opt/rurivo_d1/lumocfg.ini")), "03115200");
}

// The installed agent run by an ordinary user in the package's group and in
// dialout, on a terminal whose device belongs to dialout: the POS command
// line of the same user gets the card answer, the agent writes its status
// keys, the result file, the settings and the daily log, and Quillo writes
// SignBmp.bmp; every file it makes carries the group.
TEST_F(InstalledPackage, AnOrdinaryUserRunsTheInstalledAgentAndItsPosSide) {
  Install();
  const gid_t group = Group();
  ASSERT_NE(group, 0U);
  const struct group* dialout = ::getgrnam("dialout");
  ASSERT_NE(dialout, nullptr) << "this machine has no dialout group";
  const gid_t dialout_gid = dialout->gr_gid;

  const std::string folder = Installed(kFolder);
  const std::string registry = Installed(kRegistry);
  const std::string user_home = dir_.path() + "/home";
  const std::string runtime = dir_.path() + "/run";
  const std::string devices = dir_.path() + "/dev";
  for (const std::string& own : {user_home, runtime}) {
    fs::create_directories(own);
    ASSERT_EQ(::chown(own.c_str(), kUser, kUserGroup), 0);
  }
  ::chmod(runtime.c_str(), 0700);
  fs::create_directories(devices);
  ::chmod(devices.c_str(), 0755);

  // The merchant's mapping, added to the registry file as installed. Every
  // other port points nowhere, so no device of this machine is probed.
  const std::string line = devices + "/ttyTERM";
  std::string mapping;
  for (int n = 1; n <= 10; ++n) {
    mapping +=
        "COM" + std::to_string(n) + "=" + (n == 3 ? line : devices + "/absent" + std::to_string(n)) + "\n";
  }
  {
    std::ofstream append(registry, std::ios::app);
    append << mapping;
  }

  ns_ = "pkg" + std::to_string(::getpid()) + "-";
  const std::map<std::string, std::string> env = {{"RURIVO_D1_DIR", folder},
                                                  {"RURIVO_D1_REGISTRY", registry},
                                                  {"RURIVO_D1_NAMESPACE", ns_},
                                                  {"XDG_RUNTIME_DIR", runtime},
                                                  {"HOME", user_home},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"DISPLAY", integration::kUnset},
                                                  {"WAYLAND_DISPLAY", integration::kUnset}};
  const std::vector<std::string> as_user = {
      "/usr/bin/setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUserGroup),
      "--groups=" + std::to_string(group) + "," + std::to_string(dialout_gid), "--"};
  auto user = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), as_user.begin(), as_user.end());
    return argv;
  };

  // The terminal answers the probe, takes the card request and answers it,
  // then its line is pulled.
  const std::string script = dir_.path() + "/termsim.txt";
  testing_support::WriteFile(
      script, "answer-probe \"@\"\nexpect-frame\nsend 06\nframe \"1234\"\nexpect 06\nhangup\n");
  auto terminal = std::make_unique<integration::Process>();
  ASSERT_TRUE(terminal->Start(
      {testing_support::BinaryDir() + "/tools/termsim/termsim", "--link", line, "--script", script}, env,
      logs(), "termsim"));
  integration::Process& termsim = *terminal;
  processes_.push_back(std::move(terminal));
  for (int i = 0; i < 500 && !Exists(line); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(Exists(line));
  // The device as a USB adapter's is: root's, in dialout, 0660.
  const std::string device = fs::canonical(line).string();
  ASSERT_EQ(::chown(device.c_str(), 0, dialout_gid), 0);
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);

  auto agent_process = std::make_unique<integration::Process>();
  ASSERT_TRUE(agent_process->Start(user({folder + "/bin/varnik", "--headless"}), env, logs(), "varnik"));
  integration::Process& agent = *agent_process;
  processes_.push_back(std::move(agent_process));
  for (int i = 0; i < 1000 && !Exists(runtime + "/Varnik") && agent.running(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(agent.running()) << agent.Stderr();

  const integration::RunResult pos = integration::Run(
      user({folder + "/bin/varnik-pos", "--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"}),
      env, logs(), 40s);
  EXPECT_EQ(pos.status, 0) << pos.out << pos.err;
  EXPECT_EQ(pos.out, "1234\n");

  // The files the agent made as that user, in the package's group.
  for (const char* name : {"CardData.txt", "Reqstatus.ini", "lumocfg.ini"}) {
    SCOPED_TRACE(name);
    const struct stat st = Stat(folder + "/" + name);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, group);
  }
  EXPECT_EQ(testing_support::ReadFile(folder + "/CardData.txt"), "1234");
  auto key = [&](const char* name) {
    char value[32] = {};
    platform::GetProfileString(folder + "/Reqstatus.ini", "LUMOCHK", name, "", value, sizeof value);
    return std::string(value);
  };
  EXPECT_EQ(key("CardStatus"), "1");
  EXPECT_EQ(key("AppStatus"), "1");
  EXPECT_EQ(testing_support::ReadFile(folder + "/lumocfg.ini").substr(0, 2), "03")
      << "the probe's port is saved in the settings";

  // The user's POS reader reads what the agent wrote.
  const integration::RunResult status =
      integration::Run(user({folder + "/bin/varnik-pos", "--status"}), env, logs());
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("AppStatus=1\nCardStatus=1\n"), std::string::npos) << status.out;

  // The line is pulled: the agent says so in the daily log.
  EXPECT_EQ(termsim.Wait(15s), 0) << termsim.Stderr();
  std::string log_file;
  std::string logged;
  for (int i = 0; i < 500 && logged.find("line is gone") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::vector<std::string> logs_made = FilesEndingWith(folder + "/log", ".log");
    if (logs_made.size() == 1) {
      log_file = logs_made.front();
      logged = testing_support::ReadFile(log_file);
    }
  }
  EXPECT_NE(logged.find("line is gone"), std::string::npos) << "no daily log: " << log_file;
  if (!log_file.empty()) {
    EXPECT_EQ(fs::path(log_file).filename().string().rfind("VUR", 0), 0U) << log_file;
    EXPECT_EQ(Stat(log_file).st_uid, kUser);
    EXPECT_EQ(Stat(log_file).st_gid, group);
  }
  EXPECT_EQ(agent.Stop(10s), 0) << agent.Stderr();

  // Quillo, loaded by the installed command line, writes SignBmp.bmp.
  const std::string record = user_home + "/record.bin";
  const integration::RunResult made =
      integration::Run(user({folder + "/bin/quillo-make", "--pattern", "signature", record}), env, logs());
  ASSERT_EQ(made.status, 0) << made.err;
  const integration::RunResult drawn = integration::Run(user({folder + "/bin/quillo", record}), env, logs());
  EXPECT_EQ(drawn.status, 0) << drawn.out << drawn.err;
  const std::string bitmap = testing_support::ReadFile(folder + "/SignBmp.bmp");
  EXPECT_EQ(bitmap.size(), 1086U) << "128 x 64, one bit per pixel";
  EXPECT_EQ(bitmap.substr(0, 2), "BM");
  EXPECT_EQ(Stat(folder + "/SignBmp.bmp").st_uid, kUser);
  EXPECT_EQ(Stat(folder + "/SignBmp.bmp").st_gid, group);
}

TEST_F(InstalledPackage, RemovingKeepsTheMerchantsFilesAndPurgingRemovesThem) {
  Install();
  // What the agent and the merchant leave: status, results, a log, an
  // edited registry file.
  const std::string folder = Installed(kFolder);
  testing_support::WriteFile(folder + "/Reqstatus.ini", "[LUMOCHK]\r\nAppStatus=1\r\n");
  testing_support::WriteFile(folder + "/CardData.txt", "1234");
  testing_support::WriteFile(folder + "/log/VUR20261218.log", "10:00:00 > sendto\n");
  testing_support::WriteFile(folder + "/lumocfg.ini", "04115200");
  const std::string edited = testing_support::ReadFile(Installed(kRegistry)) + "COM4=/dev/rurivo-terminal\n";
  testing_support::WriteFile(Installed(kRegistry), edited);

  const integration::RunResult removed = root_->Dpkg({"--remove", kPackage});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(root_->Status(kPackage), "deinstall ok config-files");
  for (const char* gone : {"/opt/rurivo_d1/bin/varnik", "/opt/rurivo_d1/lib/libquillo.so", "/usr/bin/varnik",
                           "/usr/lib/systemd/user/varnik.service", "/usr/share/man/man1/varnik.1.gz"}) {
    EXPECT_FALSE(Exists(Installed(gone))) << gone;
  }
  for (const char* kept : {"/opt/rurivo_d1/Reqstatus.ini", "/opt/rurivo_d1/CardData.txt",
                           "/opt/rurivo_d1/log/VUR20261218.log", "/opt/rurivo_d1/lumocfg.ini"}) {
    EXPECT_TRUE(Exists(Installed(kept))) << kept;
  }
  EXPECT_EQ(testing_support::ReadFile(Installed(kRegistry)), edited);
  EXPECT_TRUE(root_->GroupId(kGroup).has_value());

  // Installed again, the merchant's settings and registry file are theirs.
  Install();
  EXPECT_EQ(testing_support::ReadFile(folder + "/lumocfg.ini"), "04115200");
  EXPECT_EQ(testing_support::ReadFile(Installed(kRegistry)), edited);

  const integration::RunResult purged = root_->Dpkg({"--purge", kPackage});
  ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
  EXPECT_EQ(root_->Status(kPackage), "");
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Exists(Installed("/etc/rurivo_d1")));
}

}  // namespace
}  // namespace package_test
