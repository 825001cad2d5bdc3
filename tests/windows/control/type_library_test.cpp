// The type library, read back through ITypeLib and ITypeInfo: as the module
// embeds it (TYPELIB 1), as registration made it known, and as the control
// itself hands it out (IDispatch::GetTypeInfo, IProvideClassInfo2, its
// connection point), with the dispatch identifiers by name.
#include "control_wine.h"

namespace wine_tests {
namespace {

constexpr char kLibrary[] =
    "library TARVOXLib {BB4BDEC6-95BA-4F46-9763-17BF57BC1BD1} 1.0 lcid=409 control=1 "
    "help=\"Tarvox ActiveX Control module\" helpfile=\"Tarvox.hlp\"\n"
    "dispinterface _DTarvox {8D1193BE-5C11-401A-9D27-DE150F620FCB} flags=hidden,dispatchable "
    "help=\"Dispatch interface for Tarvox Control\"\n"
    "  method 1 long ReqVan(BSTR SendBuf)\n"
    "  method 2 BSTR ReqLastData()\n"
    "  method -552 void AboutBox()\n"
    "dispinterface _DTarvoxEvents {93C75824-51B6-4042-9A89-CBB761D7C87D} flags=dispatchable "
    "help=\"Event interface for Tarvox Control\"\n"
    "  method 1 void OnRecvData(BSTR RecvData)\n"
    "coclass Tarvox {7DDE00B2-E254-4316-B4BE-12ACE186AC0C} flags=creatable,control help=\"Tarvox Control\"\n"
    "  implements _DTarvox default\n"
    "  implements _DTarvoxEvents default source\n";

constexpr char kDispatch[] =
    "dispinterface _DTarvox {8D1193BE-5C11-401A-9D27-DE150F620FCB} flags=hidden,dispatchable "
    "help=\"Dispatch interface for Tarvox Control\"\n"
    "  method 1 long ReqVan(BSTR SendBuf)\n"
    "  method 2 BSTR ReqLastData()\n"
    "  method -552 void AboutBox()\n";

constexpr char kCoclass[] =
    "coclass Tarvox {7DDE00B2-E254-4316-B4BE-12ACE186AC0C} flags=creatable,control help=\"Tarvox Control\"\n"
    "  implements _DTarvox default\n"
    "  implements _DTarvoxEvents default source\n";

using TypeLibrary = ControlWine;

TEST_P(TypeLibrary, MembersAndDispatchIdentifiersReadBackThroughITypeInfo) {
  InstallAndRegister();
  const RunResult info = Container({"typeinfo", ControlPath()});
  EXPECT_EQ(info.status, 0) << info.err;
  const std::string expected = std::string("== the module's TYPELIB 1: 0x00000000\n") + kLibrary +
                               "== registered 1.0 lcid 409: 0x00000000\n" + kLibrary +
                               "== the control TARVOX.TarvoxCtrl.1: 0x00000000\n" + "type infos 1\n" +
                               kDispatch +
                               "dispid ReqVan 1\n"
                               "dispid ReqLastData 2\n"
                               "dispid AboutBox -552\n"
                               "dispid reqvan 1\n"
                               "dispid NoSuchMember 0x80020006\n" +  // DISP_E_UNKNOWNNAME
                               kCoclass +
                               "default source {93C75824-51B6-4042-9A89-CBB761D7C87D}\n"
                               "connection point {93C75824-51B6-4042-9A89-CBB761D7C87D}\n";
  EXPECT_EQ(info.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Windows, TypeLibrary, ::testing::Values("win32", "win64"), ArchName);

}  // namespace
}  // namespace wine_tests
