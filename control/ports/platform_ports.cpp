#include "ports/platform_ports.h"

#include "platform/files.h"
#include "platform/install_folder.h"
#include "platform/profile_file.h"
#include "platform/registry_edit.h"
#include "platform/shared_area.h"
#include "platform/window_client.h"
#include "platform/window_request.h"
#include "rurivo/shared.h"

namespace tarvox {
namespace {

constexpr char kAnswerFileName[] = "lumo_app.txt";

class PlatformAreaView final : public IAreaView {
 public:
  OpenResult Open(std::string_view name, std::size_t size) override {
    switch (m_View.Open(name, size)) {
      case platform::ViewStatus::kOk: return OpenResult::kOk;
      case platform::ViewStatus::kMissing:
      case platform::ViewStatus::kFailed: return OpenResult::kOpenFailed;
      case platform::ViewStatus::kTooSmall: return OpenResult::kMapFailed;
    }
    return OpenResult::kOpenFailed;
  }
  void Close() override { m_View.Close(); }
  const unsigned char* view() const override { return m_View.data(); }
  std::size_t size() const override { return m_View.size(); }
  // The agent holds its areas while it runs and removes their names when
  // it ends; a new agent makes new ones under the same names.
  bool IsCurrent() const override { return m_View.is_open() && !m_View.IsStale() && m_View.OwnerAlive(); }

 private:
  platform::SharedAreaView m_View;
};

}  // namespace

bool PlatformAgentWindow::Find(std::string_view title) {
  return platform::FindWindowByTitle(title, kFindTimeoutMs) == platform::WindowClientStatus::kOk;
}

bool PlatformAgentWindow::SendCopyData(std::string_view title, std::uint64_t wparam, std::uint64_t dwdata,
                                       const std::uint8_t* bytes, std::size_t count) {
  platform::WindowRequest request;
  request.message = rurivo::kWmCopyData;
  request.wparam = wparam;
  request.dwdata = dwdata;
  request.data = bytes;
  request.size = count;
  std::int64_t result = 0;
  return platform::SendWindowMessage(title, request, kSendTimeoutMs, result) ==
         platform::WindowClientStatus::kOk;
}

bool PlatformAgentWindow::SendSpMsg(std::string_view title, std::uint64_t wparam, std::int64_t lparam) {
  platform::WindowRequest request;
  request.message = rurivo::kWmSpMsg;
  request.wparam = wparam;
  request.lparam = lparam;
  std::int64_t result = 0;
  return platform::SendWindowMessage(title, request, kSendTimeoutMs, result) ==
         platform::WindowClientStatus::kOk;
}

std::unique_ptr<IAreaView> PlatformAreaOpener::NewView() { return std::make_unique<PlatformAreaView>(); }

PlatformStatusFile::PlatformStatusFile()
    : m_Path(platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName)) {}

std::size_t PlatformStatusFile::Read(std::string_view section, std::string_view key,
                                     std::string_view fallback, char* out, std::size_t size) {
  return platform::GetProfileString(m_Path, section, key, fallback, out, size);
}

bool PlatformStatusFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  return platform::WriteProfileString(m_Path, section, key, value);
}

long PlatformFileReader::ReadPrefix(std::string_view path, void* buffer, std::size_t capacity) {
  return platform::ReadFilePrefix(path, buffer, capacity);
}

std::string AnswerFilePath() {
  return platform::JoinPath(platform::JoinPath(platform::InstallFolder(), rurivo::kLogFolderName),
                            kAnswerFileName);
}

bool PlatformRegistry::Apply(const std::vector<RegistryChange>& changes) {
  platform::RegistryEdit edit;
  for (const RegistryChange& change : changes) {
    switch (change.kind) {
      case RegistryChange::Kind::kSetValue: edit.SetValue(change.key, change.name, change.value); break;
      case RegistryChange::Kind::kCreateKey: edit.CreateKey(change.key); break;
      case RegistryChange::Kind::kDeleteTree: edit.DeleteTree(change.key); break;
      case RegistryChange::Kind::kDeleteIfEmpty: edit.DeleteIfEmpty(change.key); break;
    }
  }
  return edit.Apply() == platform::RegistryEditStatus::kOk;
}

}  // namespace tarvox
