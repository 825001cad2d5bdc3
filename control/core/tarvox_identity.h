// Who the control is: its class and type library identifiers, names,
// version, dispatch identifiers and the safety categories it implements.
// The Windows control declares the same in its type library and
// registration; the Linux host sends them in its hello message and writes
// them into the registry file.
#pragma once

#include <cstdint>

namespace tarvox::identity {

// The type library.
inline constexpr char kTypeLibName[] = "TARVOXLib";
inline constexpr char kTypeLibId[] = "{BB4BDEC6-95BA-4F46-9763-17BF57BC1BD1}";
inline constexpr unsigned kTypeLibMajor = 1;
inline constexpr unsigned kTypeLibMinor = 0;
inline constexpr char kTypeLibVersion[] = "1.0";
inline constexpr std::uint32_t kTypeLibLcid = 0x0409;
inline constexpr char kTypeLibHelpString[] = "Tarvox ActiveX Control module";
inline constexpr char kTypeLibHelpFile[] = "Tarvox.hlp";
// LIBFLAG_FCONTROL: the library describes controls.
inline constexpr unsigned kTypeLibFlags = 2;

// The dispatch and event interfaces.
inline constexpr char kDispatchName[] = "_DTarvox";
inline constexpr char kDispatchIid[] = "{8D1193BE-5C11-401A-9D27-DE150F620FCB}";
inline constexpr char kDispatchHelpString[] = "Dispatch interface for Tarvox Control";
inline constexpr char kEventsName[] = "_DTarvoxEvents";
inline constexpr char kEventsIid[] = "{93C75824-51B6-4042-9A89-CBB761D7C87D}";
inline constexpr char kEventsHelpString[] = "Event interface for Tarvox Control";
// The marshaller of dispatch interfaces (PSDispatch).
inline constexpr char kDispatchProxyStubClsid[] = "{00020420-0000-0000-C000-000000000046}";

// The control class.
inline constexpr char kCoclassName[] = "Tarvox";
inline constexpr char kClsid[] = "{7DDE00B2-E254-4316-B4BE-12ACE186AC0C}";
inline constexpr char kProgId[] = "TARVOX.TarvoxCtrl.1";
inline constexpr char kTypeName[] = "Tarvox Control";  // string resource 1
inline constexpr char kThreadingModel[] = "Apartment";
inline constexpr std::uint32_t kMiscStatus = 131473;  // 0x00020191
inline constexpr unsigned kToolboxBitmap = 1;
// The control's version as it persists it: major 1, minor 0.
inline constexpr std::uint32_t kControlVersion = 0x00010000;

// The property page.
inline constexpr char kPropPageClsid[] = "{210C4BBC-7EB8-4873-B11A-66E0E1908732}";
inline constexpr char kPropPageProgId[] = "TARVOX.TarvoxPropPage.1";
inline constexpr char kPropPageTypeName[] = "Tarvox Property Page";  // string resource 2

// The component categories the control implements.
inline constexpr char kCatidSafeForScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr char kSafeForScriptingDescription[] = "Controls that are safely scriptable";
inline constexpr char kCatidSafeForInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr char kSafeForInitializingDescription[] =
    "Controls safely initializable from persistent data";
// A category's description is registered cut to this many characters.
inline constexpr unsigned kCategoryDescriptionLimit = 127;

// Dispatch identifiers of the methods, and of the event.
inline constexpr int kDispidReqVan = 1;
inline constexpr int kDispidReqLastData = 2;
inline constexpr int kDispidAboutBox = -552;  // DISPID_ABOUTBOX
inline constexpr int kDispidOnRecvData = 1;

// The About box.
inline constexpr char kAboutCaption[] = "About Tarvox Control";
inline constexpr char kAboutLine[] = "Tarvox Control, Version 1.0";

// Registration's results (HRESULTs).
inline constexpr std::uint32_t kSOk = 0;
inline constexpr std::uint32_t kSelfRegTypeLibError = 0x80040200;  // SELFREG_E_TYPELIB
inline constexpr std::uint32_t kSelfRegClassError = 0x80040201;    // SELFREG_E_CLASS

}  // namespace tarvox::identity
