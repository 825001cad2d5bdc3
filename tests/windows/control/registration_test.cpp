// regsvr32 and regsvr32 /u on Tarvox.dll, 32- and 64-bit, with the records
// read back key by key: the type library, its two interfaces, the control's
// class and ProgID, the property page and the two safety categories. The
// module sits in the install folder, whose CP949 name the records carry.
#include "control_wine.h"

namespace wine_tests {
namespace {

constexpr char kClsid[] = "{7DDE00B2-E254-4316-B4BE-12ACE186AC0C}";
constexpr char kLibId[] = "{BB4BDEC6-95BA-4F46-9763-17BF57BC1BD1}";
constexpr char kDispatchIid[] = "{8D1193BE-5C11-401A-9D27-DE150F620FCB}";
constexpr char kEventsIid[] = "{93C75824-51B6-4042-9A89-CBB761D7C87D}";
constexpr char kPageClsid[] = "{210C4BBC-7EB8-4873-B11A-66E0E1908732}";
constexpr char kScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kPsDispatch[] = "{00020420-0000-0000-C000-000000000046}";

std::string Key(const std::string& path) { return "[" + path + "]\n"; }
std::string Value(const std::string& name, const std::string& value) {
  return "  " + name + " = REG_SZ " + value + "\n";
}

class Registration : public ControlWine {
 protected:
  std::string ClassKey() const { return std::string("CLSID\\") + kClsid; }
  std::string TypeLibKey() const { return std::string("TypeLib\\") + kLibId; }

  // The records the control's registration makes, as the table of its
  // identity has them.
  std::string ExpectedClass() const {
    const std::string c = ClassKey();
    return Key(c) + Value("@", "Tarvox Control") +                  //
           Key(c + "\\Control") +                                   //
           Key(c + "\\Implemented Categories") +                    //
           Key(c + "\\Implemented Categories\\" + kScripting) +     //
           Key(c + "\\Implemented Categories\\" + kInitializing) +  //
           Key(c + "\\InprocServer32") + Value("@", ControlPath()) + Value("ThreadingModel", "Apartment") +
           Key(c + "\\MiscStatus") + Value("@", "0") +                         //
           Key(c + "\\MiscStatus\\1") + Value("@", "131473") +                 //
           Key(c + "\\ProgID") + Value("@", "TARVOX.TarvoxCtrl.1") +           //
           Key(c + "\\ToolboxBitmap32") + Value("@", ControlPath() + ", 1") +  //
           Key(c + "\\TypeLib") + Value("@", kLibId) +                         //
           Key(c + "\\Version") + Value("@", "1.0");
  }
  std::string ExpectedProgId() const {
    return Key("TARVOX.TarvoxCtrl.1") + Value("@", "Tarvox Control") + Key("TARVOX.TarvoxCtrl.1\\CLSID") +
           Value("@", kClsid);
  }
  std::string ExpectedPage() const {
    const std::string p = std::string("CLSID\\") + kPageClsid;
    return Key(p) + Value("@", "Tarvox Property Page") + Key(p + "\\InprocServer32") +
           Value("@", ControlPath()) + Value("ThreadingModel", "Apartment");
  }
  std::string ExpectedTypeLib() const {
    const std::string v = TypeLibKey() + "\\1.0";
    // FLAGS: LIBFLAG_FCONTROL (2); Wine's oleaut32 writes the flags of the
    // library as it loaded it, with LIBFLAG_FHASDISKIMAGE (8) as well.
    return Key(TypeLibKey()) + Key(v) + Value("@", "Tarvox ActiveX Control module") + Key(v + "\\409") +
           Key(v + "\\409\\" + PlatformKey()) + Value("@", ControlPath()) + Key(v + "\\FLAGS") +
           Value("@", "10") + Key(v + "\\HELPDIR") + Value("@", WindowsInstall());
  }
  std::string ExpectedInterface(const char* iid, const char* name) const {
    const std::string i = std::string("Interface\\") + iid;
    return Key(i) + Value("@", name) + Key(i + "\\ProxyStubClsid") + Value("@", kPsDispatch) +
           Key(i + "\\ProxyStubClsid32") + Value("@", kPsDispatch) + Key(i + "\\TypeLib") +
           Value("@", kLibId) + Value("Version", "1.0");
  }
  std::string ExpectedCategories() const {
    return Key(std::string("Component Categories\\") + kScripting) +
           "  409 = REG_SZ Controls that are safely scriptable\n" +
           Key(std::string("Component Categories\\") + kInitializing) +
           "  409 = REG_SZ Controls safely initializable from persistent data\n";
  }
};

TEST_P(Registration, Regsvr32WritesTheRecordsOfTheControlsIdentity) {
  InstallAndRegister();
  EXPECT_EQ(Dump({ClassKey()}), ExpectedClass());
  EXPECT_EQ(Dump({"TARVOX.TarvoxCtrl.1"}), ExpectedProgId());
  EXPECT_EQ(Dump({std::string("CLSID\\") + kPageClsid}), ExpectedPage());
  EXPECT_EQ(WithoutSubtree(Dump({TypeLibKey()}), TypeLibKey() + "\\1.0\\409\\" + OtherPlatformKey()),
            ExpectedTypeLib());
  EXPECT_EQ(Dump({std::string("Interface\\") + kDispatchIid}), ExpectedInterface(kDispatchIid, "_DTarvox"));
  EXPECT_EQ(Dump({std::string("Interface\\") + kEventsIid}), ExpectedInterface(kEventsIid, "_DTarvoxEvents"));
  EXPECT_EQ(Dump({std::string("Component Categories\\") + kScripting,
                  std::string("Component Categories\\") + kInitializing}),
            ExpectedCategories());
  // Not insertable: no "Insertable" key under the class.
  EXPECT_EQ(Dump({ClassKey() + "\\Insertable"}), "[" + ClassKey() + "\\Insertable] missing\n");
}

TEST_P(Registration, Regsvr32UnregisterRemovesAllButTheCategories) {
  InstallAndRegister();
  const RunResult removed = Builtin("regsvr32", {"/s", "/u", ControlPath()});
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  for (const std::string& key :
       {ClassKey(), std::string("TARVOX.TarvoxCtrl.1"), std::string("CLSID\\") + kPageClsid,
        TypeLibKey() + "\\1.0\\409\\" + PlatformKey(), std::string("Interface\\") + kDispatchIid,
        std::string("Interface\\") + kEventsIid}) {
    EXPECT_EQ(Dump({key}), "[" + key + "] missing\n");
  }
  EXPECT_EQ(Dump({std::string("Component Categories\\") + kScripting,
                  std::string("Component Categories\\") + kInitializing}),
            ExpectedCategories());
  // Unregistering what is not registered is no failure.
  const RunResult again = Builtin("regsvr32", {"/s", "/u", ControlPath()});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}

TEST_P(Registration, AModuleWithoutItsTypeLibraryFailsWithSelfregTypelibAndWritesNothing) {
  InstallAndRegister();
  // A copy whose type library resource goes by another type name, so that
  // the module holds no TYPELIB 1.
  std::string bytes = ReadFile(Install("Tarvox.dll"));
  const std::string type_name("T\0Y\0P\0E\0L\0I\0B\0", 14);
  const std::size_t at = bytes.find(type_name);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 12] = 'X';
  ASSERT_EQ(bytes.find(type_name), std::string::npos);
  WriteFile(Install("Stripped.dll"), bytes);
  const std::string stripped = WindowsInstall("Stripped.dll");
  // What the stripped module would point at.
  const std::vector<std::string> keys = {ClassKey(), "TARVOX.TarvoxCtrl.1", TypeLibKey()};
  const std::string before = Dump(keys);
  const RunResult call = Container({"call", stripped, "DllRegisterServer"});
  EXPECT_EQ(call.out, "DllRegisterServer 0x80040200\n") << call.err;
  EXPECT_EQ(Dump(keys), before);
  EXPECT_EQ(before.find("Stripped.dll"), std::string::npos);
}

TEST_P(Registration, TheVersionBlockSaysTheModuleRegistersItself) {
  InstallAndRegister();
  const RunResult version = Container({"version", ControlPath()});
  EXPECT_EQ(version.out, "translation 0409 1200\nOLESelfRegister present\n") << version.err;
}

INSTANTIATE_TEST_SUITE_P(Windows, Registration, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests
