#include "browser_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace integration {
namespace {

// The driver page: it loads tarvox.js from the host, then runs the commands
// it long-polls for, each without waiting for the one before, and reports
// what every call gives and every event brings.
constexpr char kDriverPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Tarvox driver</title></head>
<body><pre id="log"></pre>
<script src="http://127.0.0.1:@PORT@/tarvox.js"></script>
<script>
"use strict";
const page = new URLSearchParams(location.search).get("page") || "main";
const controls = [];
function report(o) {
  o.page = page;
  document.getElementById("log").textContent += JSON.stringify(o) + "\n";
  return fetch("/report?page=" + page, { method: "POST", body: JSON.stringify(o) });
}
async function handle(c) {
  try {
    switch (c.op) {
      case "create": {
        const ctrl = await Tarvox.create(c.options);
        const i = controls.push(ctrl) - 1;
        ctrl.OnRecvData = (text) => report({ event: "OnRecvData", ctrl: i, text: text });
        ctrl.addEventListener("recvdata", (e) => report({ event: "recvdata", ctrl: i, text: e.detail }));
        ctrl.addEventListener("messagebox", (e) => report({ event: "messagebox", ctrl: i, text: e.detail }));
        report({ op: "create", ctrl: i, clsid: ctrl.clsid, progId: ctrl.progId, typeLib: ctrl.typeLib });
        break;
      }
      case "reqvan":
        // "repeat" makes a long text on the page itself.
        report({ op: "reqvan", ctrl: c.ctrl,
                 value: await controls[c.ctrl].ReqVan(c.repeat ? c.text.repeat(c.repeat) : c.text) });
        break;
      case "lastdata":
        report({ op: "lastdata", ctrl: c.ctrl, value: await controls[c.ctrl].ReqLastData() });
        break;
      case "about":
        report({ op: "about-called", ctrl: c.ctrl });
        report({ op: "about", ctrl: c.ctrl, value: await controls[c.ctrl].AboutBox() });
        break;
      case "close":
        controls[c.ctrl].close();
        report({ op: "close", ctrl: c.ctrl });
        break;
    }
  } catch (e) {
    report({ op: c.op, error: String(e && e.message || e), name: String(e && e.name), code: String(e && e.code) });
  }
}
(async () => {
  report({ op: "loaded", tarvox: typeof Tarvox });
  for (;;) {
    try {
      const r = await fetch("/next?page=" + page);
      if (r.status === 200) handle(await r.json());
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
})();
</script></body></html>
)";

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

}  // namespace

std::string BrowserSystem::ChromiumPath() {
  if (const char* chosen = std::getenv("CHROMIUM"); chosen != nullptr && *chosen != '\0') {
    return IsExecutable(chosen) ? chosen : "";
  }
  return IsExecutable("/usr/bin/chromium") ? "/usr/bin/chromium" : "";
}

void BrowserSystem::SetUp() {
  AgentSystem::SetUp();
  chromium_ = ChromiumPath();
  pages_ = std::make_unique<PageServer>();
  ASSERT_GT(pages_->port(), 0);
}

void BrowserSystem::TearDown() {
  // The browsers first (each is the leader of its own process group, so
  // its helpers go with it), then the host and the rest.
  for (auto& browser : browsers_) {
    if (browser->running()) ::kill(-browser->pid(), SIGTERM);
    browser->Stop(std::chrono::seconds(5));
    ::kill(-browser->pid(), SIGKILL);
  }
  if (HasFailure()) {
    for (const auto& browser : browsers_) {
      std::fprintf(stderr, "---- browser %d stderr (tail) ----\n%s\n", browser->pid(),
                   browser->Stderr()
                       .substr(browser->Stderr().size() > 3000 ? browser->Stderr().size() - 3000 : 0)
                       .c_str());
    }
  }
  browsers_.clear();
  AgentSystem::TearDown();
  pages_.reset();
}

Process& BrowserSystem::StartAgentWithTerminal(const std::string& script) {
  const std::string line = dir_.File("ttyCOM3");
  WriteRegistry({{3, line}});
  WriteSettings(3);
  Process& terminal = StartTerminal(line, "answer-probe \"@\"\n" + script);
  StartAgent();
  EXPECT_TRUE(agent_->running()) << agent_->Stderr();
  return terminal;
}

std::string BrowserSystem::Origin(const std::string& origin_host) const {
  return "http://" + origin_host + ":" + std::to_string(pages_->port());
}

int BrowserSystem::StartHost(const std::vector<std::string>& extra,
                             const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {
      Program("control/linux/tarvox-host"), "--port", "0", "--allow-origin", Origin(), "--trace"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::map<std::string, std::string> host_env = Env();
  for (const auto& [key, value] : env) host_env[key] = value;
  auto p = std::make_unique<Process>();
  EXPECT_TRUE(p->Start(argv, host_env, logs_, "tarvox-host"));
  host_ = p.get();
  processes_.push_back(std::move(p));
  const std::string marker = "listening on 127.0.0.1:";
  // Generous: on a display, a first start may build the font cache.
  if (!host_->WaitForOutput(marker, std::chrono::seconds(60))) {
    ADD_FAILURE() << "tarvox-host did not start: " << host_->Stderr();
    return 0;
  }
  const std::string out = host_->Stdout();
  host_port_ = std::atoi(out.c_str() + out.find(marker) + marker.size());
  pages_->AddPage("/driver.html", Replace(kDriverPage, "@PORT@", std::to_string(host_port_)));
  return host_port_;
}

std::vector<std::string> BrowserSystem::HeadlessChromium(const std::string& profile) const {
  // setsid: the browser leads a process group of its own, which the test
  // ends whole.
  std::vector<std::string> argv = {"/usr/bin/setsid",
                                   chromium_,
                                   "--headless=new",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-extensions",
                                   "--user-data-dir=" + profile};
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  return argv;
}

void BrowserSystem::OpenPage(const std::string& page, const std::string& origin_host) {
  ASSERT_FALSE(chromium_.empty());
  const std::string profile = dir_.File("chromium-" + page);
  std::filesystem::create_directories(profile + "/home");
  // A proxy that nobody serves keeps the browser from reaching anything but
  // this machine's loopback addresses, which bypass it.
  std::vector<std::string> argv = HeadlessChromium(profile);
  argv.push_back("--proxy-server=http://127.0.0.1:9");
  argv.push_back(Origin(origin_host) + "/driver.html?page=" + page);
  std::map<std::string, std::string> env = Env();
  env["HOME"] = profile + "/home";
  auto browser = std::make_unique<Process>();
  ASSERT_TRUE(browser->Start(argv, env, logs_, "chromium-" + page));
  browsers_.push_back(std::move(browser));
  const QJsonObject loaded = pages_->WaitReport(
      page, [](const QJsonObject& r) { return r["op"] == "loaded"; }, std::chrono::seconds(60));
  ASSERT_FALSE(loaded.isEmpty()) << "the page did not load";
  ASSERT_EQ(loaded["tarvox"].toString(), "object") << "tarvox.js did not load from the host";
}

QJsonObject BrowserSystem::Do(const std::string& page, const std::string& command_json, const std::string& op,
                              std::chrono::milliseconds limit) {
  pages_->Command(page, command_json);
  return pages_->WaitReport(
      page, [&](const QJsonObject& r) { return r["op"].toString().toStdString() == op; }, limit);
}

QJsonObject BrowserSystem::WaitEvent(const std::string& page, int ctrl, const std::string& how,
                                     std::chrono::milliseconds limit) {
  return pages_->WaitReport(
      page,
      [&](const QJsonObject& r) {
        return r["event"].toString().toStdString() == how && r["ctrl"].toInt() == ctrl;
      },
      limit);
}

int BrowserSystem::EventCount(const std::string& page, const std::string& how) {
  int n = 0;
  for (const QJsonObject& r : pages_->Reports(page)) {
    if (r["event"].toString().toStdString() == how) ++n;
  }
  return n;
}

std::string BrowserSystem::Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace integration
