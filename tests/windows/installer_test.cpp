// The Windows installer (packaging/windows) under Wine, each test in a
// fresh prefix of its own: the silent install and what it writes (files,
// HomeDir, the access list, the control's records, the session start and
// the Start menu), the installed agent serving a card request, the control
// created from a script, the upgrade from the previous package (the same
// sources with a lower version) with the agent running, and the removal.
//
// The packages are made here with packaging/windows/build-installer from
// the 32-bit build (the package holds the 32-bit programs).
//
// Wine keeps no access lists of files (its icacls does nothing, and
// SetNamedSecurityInfo's list is not stored), so the access list is read
// back as the installer asks for it: icacls of the prefix is replaced by a
// recorder of its command line.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "wine_system.h"

namespace wine_tests {
namespace {
namespace fs = std::filesystem;

constexpr char kPreviousVersion[] = "0.0.1";
constexpr char kClsid[] = "{7DDE00B2-E254-4316-B4BE-12ACE186AC0C}";
constexpr char kPageClsid[] = "{210C4BBC-7EB8-4873-B11A-66E0E1908732}";
constexpr char kLibId[] = "{BB4BDEC6-95BA-4F46-9763-17BF57BC1BD1}";
constexpr char kProgId[] = "TARVOX.TarvoxCtrl.1";
constexpr char kRunKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RURIVO_D1";

// The program files of the package.
const std::set<std::string>& ProgramFiles() {
  static const std::set<std::string> files = {"Varnik.exe",       "Tarvox.dll",     "Quillo.dll",
                                              "varnik-pos.dll",   "varnik-pos.exe", "varnik-portcheck.exe",
                                              "varnik-doctor.exe"};
  return files;
}

// Where each program file lies in the Windows build.
std::string BuildPathOf(const std::string& file) {
  if (file == "Varnik.exe") return "agent/Varnik.exe";
  if (file == "Tarvox.dll") return "control/win32/Tarvox.dll";
  if (file == "Quillo.dll") return "signature/Quillo.dll";
  if (file == "varnik-pos.dll") return "pos/libvarnik-pos/varnik-pos.dll";
  if (file == "varnik-pos.exe") return "pos/varnik-pos/varnik-pos.exe";
  if (file == "varnik-portcheck.exe") return "tools/portcheck/varnik-portcheck.exe";
  return "doctor/varnik-doctor.exe";
}

// UTF-16LE (what `reg export` writes) as UTF-8, without the byte-order mark
// and the carriage returns.
std::string Utf8OfUtf16(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    i = 2;
  }
  auto unit = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  for (; i + 1 < bytes.size(); i += 2) {
    unsigned code = unit(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    if (code == '\r') continue;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// The last line of a text, without its line end.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.ends_with("\n") ? text.size() - 1 : text.size();
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

// A .reg file's text without its header line.
std::string WithoutRegHeader(const std::string& text) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  return text.starts_with(header) ? text.substr(header.size()) : text;
}

// A path of the Unix side as Windows names it (drive Z:).
std::string WindowsPathOf(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Every file and folder under `folder`, relative to it ("log/" for a folder).
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = fs::relative(it->path(), folder).generic_string();
    if (it->is_directory()) name += "/";
    names.insert(name);
  }
  return names;
}

class Installer : public WineFixture {
 protected:
  std::string BuildOfTest() const override { return "win32"; }

  // The two packages, made once for the suite.
  static void SetUpTestSuite() {
    const std::string build = Environment("RURIVO_WINDOWS_BUILD_win32");
    const std::string source = Environment("RURIVO_SOURCE_DIR");
    if (build.empty() || source.empty()) return;  // SetUp says so
    char folder[] = "/tmp/rurivo-packages-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    packages_ = folder;
    const std::string script = source + "/packaging/windows/build-installer";
    const std::string log = packages_ + "/build.log";
    const std::string current =
        script + " '" + build + "' '" + packages_ + "/rurivo-d1-setup.exe' >'" + log + "' 2>&1";
    const std::string previous = script + " --version " + kPreviousVersion + " '" + build + "' '" +
                                 packages_ + "/rurivo-d1-setup-previous.exe' >>'" + log + "' 2>&1";
    built_ = std::system(current.c_str()) == 0 && std::system(previous.c_str()) == 0;
    version_ = ReadVersion(build + "/CMakeCache.txt");
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!packages_.empty()) fs::remove_all(packages_, ignored);
  }
  static std::string ReadVersion(const std::string& cache) {
    const std::string text = ReadFile(cache);
    const std::string key = "CMAKE_PROJECT_VERSION:STATIC=";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    return text.substr(at + key.size(), text.find('\n', at) - at - key.size());
  }

  void SetUp() override {
    WineFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(built_) << "the packages were not made: " << ReadFile(packages_ + "/build.log");
    ASSERT_FALSE(version_.empty());
    ASSERT_NE(version_, kPreviousVersion);
    // A prefix of this test alone, as a new PC has it: no install folder,
    // no HomeDir. COM1 to COM9 lead to links in `ports_`.
    char folder[] = "/tmp/rurivo-installer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    fresh_ = folder;
    prefix_ = fresh_ + "/prefix";
    ports_ = fresh_ + "/ports";
    fs::create_directories(ports_);
    Process boot;
    std::map<std::string, std::string> env = Env();
    env["WINEARCH"] = "win64";
    ASSERT_TRUE(boot.Start({"env", "-u", "DISPLAY", "wineboot", "--init"}, env, logs_, "wineboot"));
    ASSERT_EQ(boot.Wait(120s), 0) << boot.Stderr();
    ASSERT_EQ(
        Wine("reg", {"add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f"}).status,
        0);
    for (int n = 1; n <= 9; ++n) {
      const std::string com = "COM" + std::to_string(n);
      ASSERT_EQ(Wine("reg", {"add", "HKLM\\Software\\Wine\\Ports", "/v", com, "/d",
                             ports_ + "/com" + std::to_string(n), "/f"})
                    .status,
                0);
    }
    // The desktop process wineboot started does not draw with the null
    // driver yet: the next program starts the prefix afresh.
    StopServer();
    ASSERT_FALSE(Exists(Install())) << "a fresh prefix has no install folder";
    // icacls as a recorder (see above), in the system folder of the 32-bit
    // installer.
    record_ = fresh_ + "/icacls.txt";
    ::setenv("RURIVO_RECORD_FILE", WindowsPathOf(record_).c_str(), 1);
    fs::copy_file(Helper("command_recorder.exe"), prefix_ + "/drive_c/windows/syswow64/icacls.exe",
                  fs::copy_options::overwrite_existing);
  }

  void TearDown() override {
    WineFixture::TearDown();
    // The prefix's server goes before its folder.
    if (!fresh_.empty()) {
      StopServer();
      std::error_code ignored;
      fs::remove_all(fresh_, ignored);
    }
    ::unsetenv("RURIVO_RECORD_FILE");
  }

  // Ends every program of the prefix and its server.
  void StopServer() {
    for (const char* how : {"-k", "-w"}) {
      Process stop;
      if (stop.Start({"wineserver", how}, Env(), logs_, "wineserver")) stop.Wait(30s);
    }
  }

  RunResult Setup(const std::string& package, const std::vector<std::string>& args) {
    return Wine(packages_ + "/" + package, args, 180s);
  }
  // The last line of the installer's log (%TEMP%\rurivo-d1-setup.log).
  std::string SetupLog() {
    // Wine's user folder is named after the Unix user.
    const passwd* user = ::getpwuid(::getuid());
    const std::string name = user != nullptr ? user->pw_name : Environment("USER");
    return Utf8OfUtf16(ReadFile(prefix_ + "/drive_c/users/" + name + "/Temp/rurivo-d1-setup.log"));
  }

  // A key and everything under it, as `reg export` writes it (in the
  // 32-bit view, or the 64-bit one); nothing when the key is not there.
  std::optional<std::string> Export(const std::string& key, bool view64 = false) {
    const std::string file = fresh_ + "/export.reg";
    std::error_code ignored;
    fs::remove(file, ignored);
    Process p;
    std::vector<std::string> argv = {
        view64 ? "/usr/lib/wine/wine64" : "wine", "reg", "export", key, WindowsPathOf(file), "/y"};
    if (!view64) argv.emplace_back("/reg:32");
    EXPECT_TRUE(p.Start(argv, Env(), logs_, "reg-export"));
    const std::optional<int> status = p.Wait(30s);
    if (status != 0 || !Exists(file)) return std::nullopt;
    return WithoutRegHeader(Utf8OfUtf16(ReadFile(file)));
  }
  // The control's records: its class, ProgID, property page and type library.
  std::string ControlRecords() {
    std::string all;
    for (const std::string& key :
         {std::string("HKCR\\CLSID\\") + kClsid, std::string("HKCR\\") + kProgId,
          std::string("HKCR\\CLSID\\") + kPageClsid, std::string("HKCR\\TypeLib\\") + kLibId}) {
      all += Export(key).value_or("[" + key + "] missing\n");
    }
    return all;
  }

  // A .reg text's quoting of a path.
  static std::string RegQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  }
  std::string HomeKey() const { return "HKLM\\SOFTWARE\\" + CompanyFolderUtf8() + "\\RuriVO_D1"; }
  std::string StartMenuEntry() const {
    return prefix_ + "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/RURIVO_D1/Varnik.lnk";
  }

  // The agent as the session starts it: the Run value's command line.
  Process& StartAgentAsTheSessionDoes() {
    const std::optional<std::string> run = Export(kRunKey, true);
    EXPECT_TRUE(run.has_value());
    const std::string prefix = "\"Varnik\"=\"\\\"";
    const std::size_t at = run ? run->find(prefix) : std::string::npos;
    EXPECT_NE(at, std::string::npos) << run.value_or("");
    std::string program;
    if (at != std::string::npos) {
      // "Varnik"="\"C:\\...\\Varnik.exe\"": the program between the quotes.
      const std::size_t from = at + prefix.size();
      const std::size_t to = run->find("\\\"\"", from);
      for (std::size_t i = from; i < to; ++i) {
        if ((*run)[i] == '\\' && i + 1 < to) ++i;
        program += (*run)[i];
      }
    }
    EXPECT_EQ(program, WindowsInstall("Varnik.exe"));
    Process& agent = StartWine(program, {}, "varnik");
    agent_ = &agent;
    const auto end = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < end && agent.running()) {
      if (Wine(Helper("pos_client.exe"), {"find"}, 10s).status == 0) return agent;
      std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "the installed agent's window did not appear: " << agent.Stderr();
    return agent;
  }

  // The program files in the install folder are those of the build.
  void ExpectTheBuildsProgramFiles() {
    for (const std::string& file : ProgramFiles()) {
      EXPECT_EQ(ReadFile(Install(file)), ReadFile(WindowsProgram(BuildPathOf(file)))) << file;
    }
  }

  // Every file of the install folder that is not the package's own, with
  // its bytes: the merchant's data.
  std::map<std::string, std::string> DataFiles() {
    std::map<std::string, std::string> files;
    for (const std::string& name : Listing(Install())) {
      if (name.ends_with("/") || ProgramFiles().contains(name) || name == "uninstall.exe" ||
          name.starts_with("sdk/")) {
        continue;
      }
      files[name] = ReadFile(Install(name));
    }
    return files;
  }

  // After removal: no program file, none of the package's keys or values.
  void ExpectNothingOfThePackageLeft() {
    for (const std::string& file : ProgramFiles()) EXPECT_FALSE(Exists(Install(file))) << file;
    EXPECT_FALSE(Exists(Install("uninstall.exe")));
    EXPECT_FALSE(Exists(Install("sdk")));
    EXPECT_EQ(Export("HKLM\\SOFTWARE\\" + CompanyFolderUtf8()), std::nullopt);
    EXPECT_EQ(Export(kUninstallKey), std::nullopt);
    EXPECT_EQ(Export(std::string("HKCR\\CLSID\\") + kClsid), std::nullopt);
    EXPECT_EQ(Export(std::string("HKCR\\") + kProgId), std::nullopt);
    EXPECT_EQ(Export(std::string("HKCR\\CLSID\\") + kPageClsid), std::nullopt);
    EXPECT_EQ(Export(std::string("HKCR\\TypeLib\\") + kLibId), std::nullopt);
    const std::optional<std::string> run = Export(kRunKey, true);
    EXPECT_EQ(run.value_or("").find("Varnik"), std::string::npos) << run.value_or("");
    EXPECT_FALSE(Exists(fs::path(StartMenuEntry()).parent_path().string()));
  }

  static inline std::string packages_;
  static inline std::string version_;
  static inline bool built_ = false;
  std::string fresh_;
  std::string record_;
};

TEST_F(Installer, SilentInstallSetsUpTheAgentAndTheControlWhichServeARequestAndPurgeRemovesAll) {
  const RunResult installed =
      Setup("rurivo-d1-setup.exe", {"/S", "/ORIGINS=https://pos.example.com,https://b.example.com:8443"});
  ASSERT_EQ(installed.status, 0) << SetupLog();
  EXPECT_TRUE(SetupLog().ends_with("RURIVO D1 " + version_ + ": installed in " + WindowsInstall() + "\n"))
      << SetupLog();

  // The files: the programs of the build, the log folder, the first
  // settings record, the allow-list; no SDK unless asked for.
  std::set<std::string> expected = ProgramFiles();
  expected.insert({"log/", "lumocfg.ini", "Tarvox.ini", "uninstall.exe"});
  EXPECT_EQ(Listing(Install()), expected);
  ExpectTheBuildsProgramFiles();
  EXPECT_EQ(ReadFile(Install("lumocfg.ini")), ReadFile(WindowsProgram("packaging/lumocfg.ini")));
  EXPECT_EQ(ReadFile(Install("lumocfg.ini")).size(), 118u);
  EXPECT_EQ(ReadFile(Install("Tarvox.ini")),
            "[AllowedOrigins]\r\nOrigin1=https://pos.example.com\r\nOrigin2=https://b.example.com:8443\r\n");

  // HomeDir in the 32-bit view, where both builds read it, and only there.
  EXPECT_EQ(Export("HKLM\\SOFTWARE\\" + CompanyFolderUtf8()),
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + CompanyFolderUtf8() + "]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\" +
                CompanyFolderUtf8() + "\\RuriVO_D1]\n\"HomeDir\"=\"" + RegQuoted(WindowsInstall()) +
                "\"\n\n");
  EXPECT_EQ(Export(HomeKey(), true), std::nullopt);

  // The users' right to change the folder, by the Users group's SID.
  EXPECT_EQ(ReadFile(record_), "\"C:\\windows\\system32\\icacls.exe\" \"" + WindowsInstall() +
                                   "\" /grant *S-1-5-32-545:(OI)(CI)M /Q\n");

  // The session start, the Start menu, the uninstall record.
  const std::optional<std::string> run = Export(kRunKey, true);
  EXPECT_NE(run.value_or("").find("\"Varnik\"=\"\\\"" + RegQuoted(WindowsInstall("Varnik.exe")) + "\\\"\"\n"),
            std::string::npos)
      << run.value_or("");
  const std::string shortcut = ReadFile(StartMenuEntry());
  EXPECT_TRUE(shortcut.starts_with(std::string("L\0\0\0", 4))) << "not a shell link";
  EXPECT_NE(shortcut.find("RURIVO_D1"), std::string::npos);
  EXPECT_NE(shortcut.find("Varnik.exe"), std::string::npos);
  const std::optional<std::string> uninstall = Export(kUninstallKey);
  EXPECT_NE(uninstall.value_or("").find("\"DisplayVersion\"=\"" + version_ + "\"\n"), std::string::npos);
  EXPECT_NE(uninstall.value_or("").find("\"QuietUninstallString\"=\"\\\"" +
                                        RegQuoted(WindowsInstall("uninstall.exe")) + "\\\" /S\"\n"),
            std::string::npos)
      << uninstall.value_or("");

  // The control's records are its own registration's: what regsvr32 writes
  // after a regsvr32 /u is the same, byte for byte.
  const std::string records = ControlRecords();
  EXPECT_NE(records.find("[HKEY_CLASSES_ROOT\\CLSID\\" + std::string(kClsid) + "\\InprocServer32]\n@=\"" +
                         RegQuoted(WindowsInstall("Tarvox.dll")) + "\"\n\"ThreadingModel\"=\"Apartment\"\n"),
            std::string::npos)
      << records;
  EXPECT_NE(records.find("[HKEY_CLASSES_ROOT\\" + std::string(kProgId) + "\\CLSID]\n@=\"" + kClsid + "\"\n"),
            std::string::npos)
      << records;
  EXPECT_EQ(Wine("regsvr32", {"/s", "/u", WindowsInstall("Tarvox.dll")}).status, 0);
  EXPECT_EQ(Export(std::string("HKCR\\CLSID\\") + kClsid), std::nullopt);
  EXPECT_EQ(Wine("regsvr32", {"/s", WindowsInstall("Tarvox.dll")}).status, 0);
  EXPECT_EQ(ControlRecords(), records);

  // The installed agent, started as the session starts it, serves a card
  // request of a POS program with the terminal on COM3.
  WriteSettings(3);
  Process& terminal = StartTerminal(
      3,
      "answer-probe \"@\"\ntimeout 30000\nexpect-frame\nsend 06\nframe \"APPROVED 0000123456\"\nexpect 06\n");
  Process& agent = StartAgentAsTheSessionDoes();
  ASSERT_TRUE(agent.running()) << agent.Stderr();
  ASSERT_TRUE(terminal.WaitForOutput("term -> 40", 30s)) << terminal.Stdout();
  const RunResult card = Wine(WindowsInstall("varnik-pos.exe"),
                              {"--format", "plain", "--wait", "20", "\\x02B0010ABCDEFGHIJ\\x03"}, 40s);
  EXPECT_EQ(card.status, 0) << card.err;
  EXPECT_EQ(card.out, "APPROVED 0000123456\n") << card.err;
  EXPECT_EQ(terminal.Wait(20s), 0) << terminal.Stdout() << terminal.Stderr();
  EXPECT_EQ(ReadFile(Install("CardData.txt")), "APPROVED 0000123456");

  // A script creates the control from the installed DLL by its ProgID.
  WriteFile(fresh_ + "/create.js",
            "var ctrl = new ActiveXObject(\"TARVOX.TarvoxCtrl.1\");\n"
            "WScript.Echo(\"created \" + typeof ctrl);\n");
  const RunResult script = Wine("cscript", {"//nologo", WindowsPathOf(fresh_ + "/create.js")}, 60s);
  EXPECT_EQ(script.out, "created object\n") << script.err;

  // Removal with /PURGE, the agent still running: it is asked to end, and
  // the folder goes with the merchant's data.
  const RunResult removed = Setup("rurivo-d1-setup.exe", {"/S", "/REMOVE", "/PURGE"});
  EXPECT_EQ(removed.status, 0) << SetupLog();
  EXPECT_EQ(agent.Wait(20s), 0) << "the agent did not end on its exit command";
  EXPECT_NE(SetupLog().find("Varnik.exe was running; its exit command was sent\n"), std::string::npos);
  ExpectNothingOfThePackageLeft();
  EXPECT_FALSE(Exists(Install())) << ::testing::PrintToString(Listing(Install()));
  EXPECT_FALSE(Exists(fs::path(Install()).parent_path().string()));
}

TEST_F(Installer, UpgradeWithTheAgentRunningKeepsTheMerchantsFilesAndRemovalKeepsThemByDefault) {
  ASSERT_EQ(
      Setup("rurivo-d1-setup-previous.exe", {"/S", "/ORIGINS=https://old.example.com", "/SDK=1"}).status, 0)
      << SetupLog();
  // The SDK, asked for.
  for (const char* file : {"sdk/integrating.md", "sdk/include/varnik_pos.h", "sdk/include/quillo/quillo.h",
                           "sdk/libQuillo.dll.a", "sdk/libvarnik-pos.dll.a"}) {
    EXPECT_TRUE(Exists(Install(file))) << file;
  }
  EXPECT_NE(Export(kUninstallKey).value_or("").find("\"DisplayVersion\"=\"" + std::string(kPreviousVersion)),
            std::string::npos);

  // An agent that does not end on its exit command: the upgrade changes
  // nothing, says so, and ends with status 2.
  WriteFile(Install("varnik-doctor.exe"), "a program file of the installed version");
  const std::string before = ReadFile(Install("uninstall.exe"));
  Process& stubborn = StartWine(Helper("stubborn_window.exe"), {"60"}, "stubborn");
  ASSERT_TRUE(stubborn.WaitForOutput("ready", 20s)) << stubborn.Stderr();
  const RunResult refused = Setup("rurivo-d1-setup.exe", {"/S"});
  EXPECT_EQ(refused.status, 2);
  // The refusal names the file in use.
  EXPECT_TRUE(LastLine(SetupLog()).starts_with("RURIVO D1 " + version_ + ": Varnik.exe")) << SetupLog();
  EXPECT_EQ(ReadFile(Install("varnik-doctor.exe")), "a program file of the installed version");
  EXPECT_EQ(ReadFile(Install("uninstall.exe")), before);
  EXPECT_NE(Export(kUninstallKey).value_or("").find("\"DisplayVersion\"=\"" + std::string(kPreviousVersion)),
            std::string::npos);
  EXPECT_EQ(Wine("taskkill", {"/f", "/im", "stubborn_window.exe"}).status, 0);
  EXPECT_TRUE(stubborn.Wait(20s).has_value());

  // The merchant's files as the agent and the POS side leave them, and the
  // agent running with its terminal on COM3 (it writes its status and its
  // day's log too).
  WriteSettings(3, 0, 9, "1234567890");
  const std::string settings = ReadFile(Install("lumocfg.ini"));
  ASSERT_EQ(settings.size(), 118u);
  EXPECT_EQ(ReadFile(Install("Tarvox.ini")), "[AllowedOrigins]\r\nOrigin1=https://old.example.com\r\n");
  WriteFile(Install("Reqstatus.ini"), "[LUMOCHK]\r\nAppStatus=1\r\nCardStatus=1\r\n");
  WriteFile(Install("CardData.txt"), "APPROVED 0000123456");
  WriteFile(Install("SignData.txt"),
            "SIGN\x1c"
            "77");
  WriteFile(Install("log/VUR20270101.log"), "10:00:00 > a line of the day\r\n");
  WriteFile(Install("server2.pem"), "-----BEGIN CERTIFICATE-----\n");
  Process& terminal = StartTerminal(3, "answer-probe \"@\"\ntimeout 60000\nexpect-silence 50000\n");
  Process& agent = StartAgentAsTheSessionDoes();
  ASSERT_TRUE(agent.running()) << agent.Stderr();
  ASSERT_TRUE(terminal.WaitForOutput("term -> 40", 30s)) << terminal.Stdout();
  const std::map<std::string, std::string> kept = DataFiles();
  for (const char* name : {"lumocfg.ini", "Tarvox.ini", "Reqstatus.ini", "CardData.txt", "SignData.txt",
                           "log/VUR20270101.log", "server2.pem"}) {
    EXPECT_TRUE(kept.contains(name)) << name;
  }

  // The newer package over the older one, without /ORIGINS=.
  const RunResult upgraded = Setup("rurivo-d1-setup.exe", {"/S"});
  ASSERT_EQ(upgraded.status, 0) << SetupLog();
  EXPECT_EQ(agent.Wait(20s), 0) << "the agent did not end on its exit command";
  EXPECT_NE(SetupLog().find("Varnik.exe was running; its exit command was sent\n"), std::string::npos);
  ExpectTheBuildsProgramFiles();
  EXPECT_NE(Export(kUninstallKey).value_or("").find("\"DisplayVersion\"=\"" + version_ + "\""),
            std::string::npos);
  EXPECT_EQ(DataFiles(), kept);
  EXPECT_EQ(ReadFile(Install("lumocfg.ini")), settings);
  // The SDK was there: the upgrade brought it up to date.
  EXPECT_EQ(ReadFile(Install("sdk/include/varnik_pos.h")),
            ReadFile(Environment("RURIVO_SOURCE_DIR") + "/pos/libvarnik-pos/include/varnik_pos.h"));
  EXPECT_NE(ControlRecords().find(RegQuoted(WindowsInstall("Tarvox.dll"))), std::string::npos);

  // The older package over the newer one: refused, nothing changed.
  const std::string agent_bytes = ReadFile(Install("Varnik.exe"));
  const RunResult downgraded = Setup("rurivo-d1-setup-previous.exe", {"/S"});
  EXPECT_EQ(downgraded.status, 2);
  EXPECT_NE(SetupLog().find("RURIVO D1 " + std::string(kPreviousVersion) + ": RURIVO D1 " + version_),
            std::string::npos)
      << SetupLog();
  EXPECT_EQ(ReadFile(Install("Varnik.exe")), agent_bytes);

  // A bad origin list is refused before anything changes.
  const RunResult bad = Setup("rurivo-d1-setup.exe", {"/S", "/ORIGINS=https://pos.example.com/path"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(SetupLog().find("'https://pos.example.com/path'\n"), std::string::npos) << SetupLog();
  EXPECT_EQ(ReadFile(Install("Tarvox.ini")), kept.at("Tarvox.ini"));

  // The default removal keeps the merchant's data, and only that.
  const RunResult removed = Setup("rurivo-d1-setup.exe", {"/S", "/REMOVE"});
  EXPECT_EQ(removed.status, 0) << SetupLog();
  ExpectNothingOfThePackageLeft();
  std::set<std::string> data = {"log/"};
  for (const auto& [name, bytes] : kept) data.insert(name);
  EXPECT_EQ(Listing(Install()), data);
  EXPECT_EQ(DataFiles(), kept);
}

}  // namespace
}  // namespace wine_tests
