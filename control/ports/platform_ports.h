// The control's ports realised over the platform layer: the agent's window
// through the window client, the areas as read-only shared-area views, the
// status file and the answer file in the install folder, and the registry
// edits of registration. They hold no state of their own beyond the paths,
// so one set serves every control of a binding.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/registration.h"
#include "core/tarvox_ports.h"

namespace tarvox {

// FindWindowByTitle and SendWindowMessage. A window too busy to take a
// message within the limit is taken for none.
class PlatformAgentWindow final : public IAgentWindow {
 public:
  // How long a lookup waits for a busy window, and how long a message may
  // take to be handled (the agent writes a frame to the terminal before it
  // replies).
  static constexpr int kFindTimeoutMs = 2000;
  static constexpr int kSendTimeoutMs = 30000;

  bool Find(std::string_view title) override;
  bool SendCopyData(std::string_view title, std::uint64_t wparam, std::uint64_t dwdata,
                    const std::uint8_t* bytes, std::size_t count) override;
  bool SendSpMsg(std::string_view title, std::uint64_t wparam, std::int64_t lparam) override;
};

class PlatformAreaOpener final : public IAreaOpener {
 public:
  std::unique_ptr<IAreaView> NewView() override;
};

// "Reqstatus.ini" in the install folder.
class PlatformStatusFile final : public IStatusFile {
 public:
  PlatformStatusFile();
  std::size_t Read(std::string_view section, std::string_view key, std::string_view fallback, char* out,
                   std::size_t size) override;
  bool Write(std::string_view section, std::string_view key, std::string_view value) override;
  const std::string& path() const { return m_Path; }

 private:
  std::string m_Path;
};

class PlatformFileReader final : public IFileReader {
 public:
  long ReadPrefix(std::string_view path, void* buffer, std::size_t capacity) override;
};

// "log/lumo_app.txt" (log\lumo_app.txt on Windows) in the install folder.
std::string AnswerFilePath();

// Registration's changes as one registry edit each.
class PlatformRegistry final : public IRegistry {
 public:
  bool Apply(const std::vector<RegistryChange>& changes) override;
};

}  // namespace tarvox
