#include "platform/windows_names.h"

namespace platform {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool SameLetters(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Win32 takes the ISO 8859-1 superscripts ¹ ² ³ for digits in port names.
bool IsPortDigit(char16_t c) { return (c >= u'1' && c <= u'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3; }

}  // namespace

bool NamesDosDevice(std::u16string_view name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsSeparator(name[i])) start = i + 1;
  }
  // A drive-relative name ("C:nul") names its component after the colon.
  if (start == 0 && name.size() >= 2 && name[1] == u':' && Upper(name[0]) >= u'A' && Upper(name[0]) <= u'Z') {
    start = 2;
  }
  std::u16string_view base = name.substr(start);
  // What counts is the part before the first dot or colon, blanks at its end
  // left out: "nul.txt", "nul .txt", "nul:" and "nul  " all open the device.
  // Cutting at every dot and colon may refuse a name that some Windows
  // version opens as a file; one too many costs an open failure, one too few
  // opens a port.
  base = base.substr(0, base.find_first_of(u".:"));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  if (SameLetters(base, u"CON") || SameLetters(base, u"PRN") || SameLetters(base, u"AUX") ||
      SameLetters(base, u"NUL")) {
    return true;
  }
  return base.size() == 4 && (SameLetters(base.substr(0, 3), u"COM") || SameLetters(base.substr(0, 3), u"LPT")) &&
         IsPortDigit(base[3]);
}

bool HasTrimmedComponent(std::u16string_view name) {
  if (name.starts_with(u"\\\\?\\")) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    std::u16string_view component = name.substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == u"." || component == u"..") continue;
    if (component.back() == u'.' || component.back() == u' ') return true;
  }
  return false;
}

namespace {

// "\\.\" or "\\?\" with either separator ("//?/", "\\./"): the device
// namespace, as GetFullPathNameW reads it.
bool InDeviceNamespace(std::u16string_view path) {
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'.' || path[2] == u'?') &&
         (path.size() == 3 || IsSeparator(path[3]));
}

// The components of `path` after its namespace prefix. `normalised`: as
// GetFullPathNameW resolves them (either separator, empty ones and "."
// dropped, ".." taking the one before away); otherwise as the verbatim form
// reaches the system, split at "\" only.
std::vector<std::u16string_view> NamespaceComponents(std::u16string_view path, bool normalised) {
  std::vector<std::u16string_view> components;
  std::size_t start = 4;
  for (std::size_t i = start; i <= path.size(); ++i) {
    const bool end = i == path.size() || (normalised ? IsSeparator(path[i]) : path[i] == u'\\');
    if (!end) continue;
    std::u16string_view component = path.substr(start, i - start);
    start = i + 1;
    if (normalised && (component.empty() || component == u".")) continue;
    if (normalised && component == u"..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  return components;
}

bool IsDrive(std::u16string_view c) {
  return c.size() == 2 && c[1] == u':' && Upper(c[0]) >= u'A' && Upper(c[0]) <= u'Z';
}

bool IsVolume(std::u16string_view c) {
  return c.size() > 8 && SameLetters(c.substr(0, 7), u"VOLUME{") && c.back() == u'}';
}

// A path in the device namespace that names a file: a path below a drive, a
// share or a volume's root (never the volume, share or device itself), and
// outside the verbatim form a named pipe. Anything else there is a device
// (\\.\COM10, \\?\PhysicalDrive0, \\.\GLOBALROOT\...), whatever its name.
bool NamesFileInNamespace(std::u16string_view path, bool verbatim) {
  const std::vector<std::u16string_view> c = NamespaceComponents(path, !verbatim);
  auto after = [&c](std::size_t root) {
    for (std::size_t i = root; i < c.size(); ++i) {
      if (!c[i].empty()) return true;
    }
    return false;
  };
  if (c.empty()) return false;
  if (IsDrive(c[0]) || IsVolume(c[0])) return after(1);
  if (SameLetters(c[0], u"UNC")) return c.size() > 2 && !c[1].empty() && !c[2].empty() && after(3);
  if (!verbatim && SameLetters(c[0], u"PIPE")) return after(1);
  return false;
}

}  // namespace

bool NamesDevice(std::u16string_view name, std::u16string_view fullPath) {
  // Only a name that begins exactly so reaches the system unresolved.
  if (name.starts_with(u"\\\\?\\")) return !NamesFileInNamespace(name, true);
  if (InDeviceNamespace(name) && !NamesFileInNamespace(name, false)) return true;
  // The running system's word: Windows 10 makes "nul.txt" \\.\nul.
  return InDeviceNamespace(fullPath) && !NamesFileInNamespace(fullPath, fullPath.starts_with(u"\\\\?\\"));
}

std::vector<std::u16string_view> FoldersOf(std::u16string_view name) {
  std::vector<std::u16string_view> folders;
  for (std::size_t i = name.size(); i-- > 1;) {
    if (!IsSeparator(name[i]) || IsSeparator(name[i - 1])) continue;
    std::u16string_view folder = name.substr(0, i);
    if (folder.back() == u':' || folder == u"\\\\?" || folder == u"\\\\.") continue;
    folders.push_back(folder);
  }
  return folders;
}

bool HasListedColon(std::u16string_view name) {
  if (name.starts_with(u"\\\\?\\")) return false;
  std::size_t colon = name.find(u':');
  if (colon == std::u16string_view::npos) return false;
  bool drive =
      colon == 1 && Upper(name[0]) >= u'A' && Upper(name[0]) <= u'Z' && name.size() > 2 && IsSeparator(name[2]);
  return !drive || name.find(u':', 2) != std::u16string_view::npos;
}

std::u16string NameToOpen(std::u16string_view name, std::u16string_view fullPath) {
  constexpr std::size_t kMaxPath = 260;  // MAX_PATH, the end included
  if (name.starts_with(u"\\\\?\\") || fullPath.empty() || fullPath.size() < kMaxPath) return std::u16string(name);
  if (fullPath.starts_with(u"\\\\?\\")) return std::u16string(fullPath);
  if (fullPath.starts_with(u"\\\\.\\")) return u"\\\\?\\" + std::u16string(fullPath.substr(4));
  if (fullPath.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + std::u16string(fullPath.substr(2));
  return u"\\\\?\\" + std::u16string(fullPath);
}

}  // namespace platform
