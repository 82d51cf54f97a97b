#include "intake/tree_walk.h"

#include <algorithm>
#include <optional>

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

// An entry the walk came to, by its whole name.
struct WalkEntry {
  std::u16string name;
  platform::EntryKind kind = platform::EntryKind::Other;
  platform::FileId id;
};

// A walk down from one folder, depth first: the folders open on the way
// down, the innermost last. Next takes their entries one by one, each
// folder's in WalksBefore order, and leaves a folder once it has given them
// all; a folder it gives is walked only when handed to Enter.
class TreeWalk {
 public:
  // Lists `folder` as the next level down, unless it cannot be read or is met
  // again below itself (a bind mount): then it is reported and passed over,
  // and false.
  bool Enter(std::u16string folder);
  // The next entry of the innermost folder not yet walked to its end; none
  // when every folder entered has been.
  std::optional<WalkEntry> Next();

 private:
  std::vector<Level> path_;
};

bool TreeWalk::Enter(std::u16string folder) {
  Level level;
  platform::Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(folder, &level.id);
  if (!entries) {
    WriteOpenFailure(entries.error(), folder);
    return false;
  }
  if (std::any_of(path_.begin(), path_.end(), [&](const Level& above) { return above.id == level.id; })) {
    WriteMessage(MessageId::FileSystemLoop, {folder});
    return false;
  }
  level.entries = std::move(*entries);
  std::sort(level.entries.begin(), level.entries.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
              return WalksBefore(a, b, platform::kPathSeparator);
            });
  level.name = std::move(folder);
  if (!EndsInSeparator(level.name)) level.name += platform::kPathSeparator;
  path_.push_back(std::move(level));
  return true;
}

std::optional<WalkEntry> TreeWalk::Next() {
  while (!path_.empty() && path_.back().next == path_.back().entries.size()) path_.pop_back();
  if (path_.empty()) return std::nullopt;
  Level& level = path_.back();
  const platform::FolderEntry& entry = level.entries[level.next++];
  return WalkEntry{level.name + entry.name, entry.kind, entry.id};
}

// The names a list or checksum line holds, and so every name written.
constexpr std::size_t kLongestName = ListLineChars - 2;

// What a name that is too long to write shows of itself.
constexpr std::size_t kShownUnits = 64;

// Reports `name` if it is too long to write, a folder's as a file's (every
// name below such a folder is longer still); whether it did.
bool ReportedTooLong(const std::u16string& name) {
  if (name.size() <= kLongestName) return false;
  WriteMessage(MessageId::FileNameTooLong, {name.substr(0, kShownUnits) + u"..."});
  return true;
}

// Whether `operand` is a folder to walk; "-" is standard input whatever the
// current folder holds.
bool WalksAsFolder(const std::u16string& operand) {
  platform::Result<platform::EntryKind> kind = platform::KindOfPath(operand);
  return operand != kStdinName && kind && *kind == platform::EntryKind::Folder;
}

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
  auto queue = [&](const std::u16string& name, bool listed) {
    QueueComputeJob(pipeline, name, listed);
    ++result.jobs;
  };
  // A drive-relative folder on Windows is refused as such a listed name is;
  // anything but a folder is queued as a compute run queues it.
  const bool refused = platform::RefusedWhenListed(operand);
  if (refused || !WalksAsFolder(operand)) {
    queue(operand, refused);
    return result;
  }
  TreeWalk walk;
  auto enter = [&](std::u16string folder) {
    if (ReportedTooLong(folder)) {
      result.failed = true;
      return;
    }
    FlushJobs(pipeline);  // a folder's listing may take a while (a network share)
    if (!walk.Enter(std::move(folder))) result.failed = true;
  };
  enter(operand);
  while (std::optional<WalkEntry> entry = walk.Next()) {
    if (entry->kind == platform::EntryKind::Folder) {
      enter(std::move(entry->name));
    } else if (entry->kind == platform::EntryKind::File &&
               std::none_of(passOver.begin(), passOver.end(),
                            [&](const platform::FileId& id) { return id == entry->id; })) {
      if (ReportedTooLong(entry->name)) {
        result.failed = true;
      } else {
        queue(entry->name, true);
      }
    }
  }
  return result;
}
