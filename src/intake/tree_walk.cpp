#include "intake/tree_walk.h"

#include <algorithm>

#include "catalogue/messages.h"
#include "platform/file.h"

namespace {

// The unit of an entry's order key at `i`, the separator after a folder's,
// then -1.
int OrderUnit(const platform::FolderEntry& entry, std::size_t i, char16_t separator) {
  if (i < entry.order.size()) return entry.order[i];
  if (i == entry.order.size() && entry.kind == platform::EntryKind::Folder) return separator;
  return -1;
}

bool EndsInSeparator(std::u16string_view path) {
  // On Windows "/" separates folders as well as "\".
  return !path.empty() && (path.back() == platform::kPathSeparator || path.back() == u'/');
}

// A folder on the way down: its name as written, its identity, and its
// entries, sorted, from `next` on still to walk.
struct Level {
  std::u16string name;
  platform::FileId id;
  std::vector<platform::FolderEntry> entries;
  std::size_t next = 0;
};

// What a name that is too long to write shows of itself.
constexpr std::size_t kShownUnits = 64;

}  // namespace

bool WalksBefore(const platform::FolderEntry& a, const platform::FolderEntry& b, char16_t separator) {
  for (std::size_t i = 0;; ++i) {
    const int x = OrderUnit(a, i, separator), y = OrderUnit(b, i, separator);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

IntakeResult WalkTree(Pipeline& pipeline, const std::u16string& operand,
                      const std::vector<platform::FileId>& passOver) {
  IntakeResult result;
  if (platform::RefusedWhenListed(operand)) {
    // A drive-relative folder on Windows: refused as such a listed name is.
    QueueComputeJob(pipeline, operand, true);
    ++result.jobs;
    return result;
  }
  platform::Result<platform::EntryKind> kind = platform::KindOfPath(operand);
  if (operand == kStdinName || !kind || *kind != platform::EntryKind::Folder) {
    QueueComputeJob(pipeline, operand, false);
    ++result.jobs;
    return result;
  }
  // The names a list or checksum line holds, and so every name written.
  constexpr std::size_t kLongestName = ListLineChars - 2;
  std::vector<Level> path;
  // Lists `name` as the next level down, unless it cannot be read or is met
  // again below itself (a bind mount): then it is reported and passed over.
  auto enter = [&](std::u16string name) {
    if (name.size() > kLongestName) {
      WriteMessage(MessageId::FileNameTooLong, {name.substr(0, kShownUnits) + u"..."});
      result.failed = true;
      return;
    }
    Level level;
    FlushJobs(pipeline);  // a folder's listing may take a while (a network share)
    platform::Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(name, &level.id);
    if (!entries) {
      WriteOpenFailure(entries.error(), name);
      result.failed = true;
      return;
    }
    if (std::any_of(path.begin(), path.end(), [&](const Level& above) { return above.id == level.id; })) {
      WriteMessage(MessageId::FileSystemLoop, {name});
      result.failed = true;
      return;
    }
    level.entries = std::move(*entries);
    std::sort(level.entries.begin(), level.entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                return WalksBefore(a, b, platform::kPathSeparator);
              });
    level.name = std::move(name);
    if (!EndsInSeparator(level.name)) level.name += platform::kPathSeparator;
    path.push_back(std::move(level));
  };
  enter(operand);
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.entries.size()) {
      path.pop_back();
      continue;
    }
    platform::FolderEntry& entry = level.entries[level.next++];
    std::u16string name = level.name + entry.name;
    if (entry.kind == platform::EntryKind::Folder) {
      enter(std::move(name));  // `level` may move
      continue;
    }
    if (entry.kind != platform::EntryKind::File) continue;
    if (std::any_of(passOver.begin(), passOver.end(), [&](const platform::FileId& id) { return id == entry.id; })) {
      continue;
    }
    if (name.size() > kLongestName) {
      WriteMessage(MessageId::FileNameTooLong, {name.substr(0, kShownUnits) + u"..."});
      result.failed = true;
      continue;
    }
    QueueComputeJob(pipeline, name, true);
    ++result.jobs;
  }
  return result;
}
