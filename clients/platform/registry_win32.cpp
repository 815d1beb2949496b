#include "platform/registry.h"

#include <vector>

#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

class Key {
 public:
  Key(HKEY root, const std::wstring& subkey) {
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::string> registry_default_value(Hive hive, const std::string& subkey) {
  const Key key(hive == Hive::LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                win32::widen(subkey));
  if (key.get() == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may grow between the two calls: ask again with the size it then reports.
  for (;;) {
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = RegQueryValueExW(key.get(), nullptr, nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (status == ERROR_MORE_DATA) {
      size = bytes;
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // A stored string need not end with its terminator, and may hold one before its end.
    const std::wstring_view stored(buffer.data(), bytes / sizeof(wchar_t));
    return win32::narrow(stored.substr(0, stored.find(L'\0')));
  }
}

}  // namespace kestova::platform
