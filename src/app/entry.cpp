#include "app/entry.h"

#include <algorithm>
#include <new>
#include <utility>

#include "catalogue/messages.h"
#include "intake/check_file.h"
#include "intake/name_list.h"
#include "intake/tree_walk.h"
#include "pipeline/block_pool.h"
#include "pipeline/run_parts.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "report/collector.h"
#include "text/interrupt_wiring.h"
#include "text/progress.h"
#include "text/text_output.h"

namespace {

// Whole-word comparison that ignores the case of A to Z only.
bool IsOption(const std::u16string& word, std::u16string_view option) {
  if (word.size() != option.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char16_t c = word[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != option[i]) return false;
  }
  return true;
}

[[noreturn]] void WriteAndExit(MessageId id) {
  WriteMessage(id);
  EndProcess(ExitStatus::Success);
}

// The options as GNU spells them, --no-progress among them: compared
// exactly, unlike the option words.
bool TakeFlag(const std::u16string& word, CommandLine& line) {
  if (word == u"--ignore-missing") {
    line.ignoreMissing = true;
  } else if (word == u"--quiet") {
    line.quiet = true;
  } else if (word == u"--status") {
    line.statusOnly = true;
  } else if (word == u"--tag") {
    line.tag = true;
  } else if (word == u"-z" || word == u"--zero") {
    line.zero = true;
  } else if (word == u"--strict") {
    line.strict = true;
  } else if (word == u"--no-progress") {
    line.noProgress = true;
  } else {
    return false;
  }
  return true;
}

// The option at words[i]: how many words it takes (0: none is there).
std::size_t TakeOption(const std::vector<std::u16string>& words, std::size_t i, CommandLine& line) {
  if (TakeFlag(words[i], line)) return 1;
  if (words[i] == u"-o" && i + 1 < words.size()) {
    line.outputFile = words[i + 1];
    return 2;
  }
  return 0;
}

constexpr std::u16string_view kEndOfOptions = u"--";

// What the intake of a whole run came to.
struct Intake {
  bool failed = false;               // a list or checksum file could not be opened or read, or gave nothing
  bool malformed = false;            // a checksum file held a line that is no checksum line
  std::vector<CheckSource> sources;  // the checksum files read, in order
};

// Reads every list or checksum file, or queues every name, in order.
Intake TakeIn(Pipeline& pipeline, const CommandLine& line) {
  Intake intake;
  // A walk passes over the files its own output goes to.
  const std::vector<platform::FileId> outputFiles =
      line.action == Action::Tree ? platform::StandardStreamFiles() : std::vector<platform::FileId>{};
  for (const std::u16string& operand : line.operands) {
    if (line.action == Action::Compute) {
      QueueComputeJob(pipeline, operand, false);
      continue;
    }
    IntakeResult one;
    if (line.action == Action::Tree) {
      one = WalkTree(pipeline, operand, outputFiles);
    } else if (line.action == Action::Check) {
      one = LoadCheckFile(pipeline, operand, static_cast<std::uint32_t>(intake.sources.size()), line.statusOnly);
      intake.sources.push_back({std::u16string(InputLabel(operand)), one.jobs});
    } else {
      one = LoadNameList(pipeline, operand, line.zero);
    }
    intake.failed |= one.failed;
    intake.malformed |= one.malformed;
  }
  return intake;
}

// -o FILE: standard output goes to FILE, refused before any work when FILE
// cannot be written or is one of the run's own inputs (emptying it would
// destroy what the run is to read).
void SendOutputToFile(const CommandLine& line) {
  const std::u16string& name = *line.outputFile;
  platform::Result<platform::FileId> id = platform::OpenOutputFile(name);
  if (!id) {
    WriteOpenFailure(id.error(), name);
    EndProcess(ExitStatus::Fatal);
  }
  const bool readsInputs = line.action == Action::Check || line.action == Action::List;
  for (const std::u16string& operand : line.operands) {
    // Standard input is an input whatever the run makes of it.
    if ((readsInputs || operand == kStdinName) && platform::IdentityOf(operand) == *id) {
      WriteMessage(MessageId::IsAnInputFile, {name});
      EndProcess(ExitStatus::Fatal);
    }
  }
  if (platform::Result<void> started = platform::StartOutputFile(); !started) {
    WriteOpenFailure(started.error(), name);
    EndProcess(ExitStatus::Fatal);
  }
  StandardOutputReplaced();
}

// Whether the run reads "-" and standard input is a terminal: intake reads
// names or checksum lines typed there (-c, -l), or the run hashes what is
// typed; the progress line would be drawn over it.
bool ReadsTyping(const CommandLine& line) {
  return std::find(line.operands.begin(), line.operands.end(), kStdinName) != line.operands.end() &&
         platform::StandardInputIsTerminal();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::u16string>& words) {
  CommandLine line;
  bool wbomEnabled = MarksByDefault();
  const std::size_t count = words.size();
  for (std::size_t i = 1; i < count; ++i) {
    const std::u16string& word = words[i];
    if (IsOption(word, u"-wbom")) {
      wbomEnabled = true;
      continue;
    }
    if (IsOption(word, u"-wbom-")) {
      wbomEnabled = false;
      continue;
    }
    if (const std::size_t taken = TakeOption(words, i, line); taken != 0) {
      i += taken - 1;
      continue;
    }
    // The action word decides the run; every later word is its data.
    line.writeMarks = wbomEnabled;
    std::size_t first = i + 1;
    if (word == kEndOfOptions) {
      // Every later word is a name, whatever it looks like.
      line.action = Action::Compute;
      line.operands.insert(line.operands.end(), words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
      return line;
    }
    if (IsOption(word, u"-c") || IsOption(word, u"--check") || IsOption(word, u"-l")) {
      line.action = IsOption(word, u"-l") ? Action::List : Action::Check;
    } else if (IsOption(word, u"-r")) {
      line.action = Action::Tree;
    } else if (i == 1 && IsOption(word, u"--help")) {
      line.action = Action::Usage;
    } else if (i == 1 && IsOption(word, u"--version")) {
      line.action = Action::Version;
    } else {
      line.action = Action::Compute;
      if (!IsOption(word, u"-b")) first = i;
    }
    // Right after an action word, up to the first other word.
    if (first != i) {
      for (std::size_t taken; first < count && (taken = TakeOption(words, first, line)) != 0;) first += taken;
      if (first < count && words[first] == kEndOfOptions) ++first;
    }
    if ((line.action == Action::Check || line.action == Action::List) && first == count) {
      line.operands.emplace_back(kStdinName);
    }
    if (line.action == Action::Tree && first == count) line.operands.emplace_back(u".");
    if (line.action != Action::Usage && line.action != Action::Version) {
      line.operands.insert(line.operands.end(), words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
    }
    return line;
  }
  return line;
}

void PrepareForMemoryFailure() {
  // No exception ever leaves a thread: the handler ends the run.
  SetOutOfMemoryText(kNotEnoughMemoryText);
  std::set_new_handler(FailForMemory);
}

namespace {

// How the collector writes the run's results.
ReportOptions ReportOptionsOf(const CommandLine& line) {
  ReportOptions options;
  options.ignoreMissing = line.ignoreMissing;
  options.quiet = line.quiet;
  options.statusOnly = line.statusOnly;
  options.tag = line.tag;
  options.zero = line.zero;
  return options;
}

}  // namespace

namespace {

// The command line's run over its parts: the options that end it at once,
// the progress line, intake, the lanes and the collector, in that order.
ExitStatus RunLine(RunParts& run, const std::vector<std::u16string>& words, ProgressCounts& counts,
                   platform::Interrupts& interrupts) {
  Pipeline& pipeline = run.pipeline();
  CommandLine line = ParseCommandLine(words);
  if (line.outputFile && line.action != Action::Usage && line.action != Action::Version) SendOutputToFile(line);
  if (line.writeMarks) WriteByteOrderMarks();
  if (line.action == Action::Usage) WriteAndExit(MessageId::UsageText);
  if (line.action == Action::Version) WriteAndExit(MessageId::VersionLine);
  if (line.zero && line.action == Action::Check) {
    // As GNU: checksum lines end with their line breaks.
    WriteMessage(MessageId::ZeroNotWithCheck);
    EndProcess(ExitStatus::Failure);
  }
  const bool typed = ReadsTyping(line);
  const bool readsLists = line.action == Action::Check || line.action == Action::List;
  StartProgress(!line.statusOnly && !line.noProgress && !(typed && !readsLists), typed && readsLists,
                ShowsOnConsole(OutStream::Error), counts, pipeline.board, interrupts);
  // Lists and checksum files are read on a thread of their own while the
  // files they name are hashed and written out, never more than a bound ahead
  // of the output. Names from the command line are all here already: they
  // are queued at once, ahead of the lanes. So is everything when that thread
  // cannot start.
  Intake intake;
  const auto takeIn = [&] {
    intake = TakeIn(pipeline, line);
    EndIntake(pipeline);
  };
  const bool fromCommandLine = line.action == Action::Compute;
  if (fromCommandLine) takeIn();
  const bool oneFile = RunsOneFile(fromCommandLine, line.operands.size());
  // Lanes start as the work needs them (the schedule), up to LaneLimit. The
  // first must start; the run goes on with those that do.
  if (oneFile) {
    run.KeepFirstReader();
  } else {
    run.LimitLanes(LaneLimit(platform::AvailableCores(), run.pool().blockCount));
  }
  if (!run.StartFirstLane()) {
    WriteMessage(MessageId::CannotStartThread, {platform::DescribeError(run.lanes().StartFailure())});
    EndProcess(ExitStatus::Fatal);
  }
  if (oneFile) run.RunFirstReader();
  if (!fromCommandLine) run.StartIntake(takeIn);
  ReportOptions options = ReportOptionsOf(line);
  Tally tally = CollectResults(pipeline.results, pipeline.window, counts, options);
  // Intake ended before the last result could be taken.
  run.JoinIntake();
  options.sources = std::move(intake.sources);
  ExitStatus status = WriteSummary(tally, options);
  if (intake.failed || (line.strict && intake.malformed)) status = Worse(status, ExitStatus::Failure);
  return status;
}

}  // namespace

void RunTool(const std::vector<std::u16string>& words) {
  SwitchStandardStreams();
  platform::Interrupts& interrupts = HandleInterrupts();
  // Again, now in the form standard error takes.
  SetOutOfMemoryText(MessageText(MessageId::NotEnoughMemory));
  SetWriteFailureText(MessageText(MessageId::WriteError));
  if (words.size() < 2) {
    if (MarksByDefault()) WriteByteOrderMarks();
    WriteAndExit(MessageId::UsageText);
  }
  // The run's counts outlast its parts: the progress line's tick reads them
  // until the process ends.
  ProgressCounts counts;
  ExitStatus status = ExitStatus::Success;
  {
    // Made before the command line is read: a pool the system cannot give
    // ends the run before any output.
    RunParts run(CreateBlockPool(kPoolRequestBytes), counts, interrupts, platform::SystemFiles(),
                 platform::SystemHashes());
    status = RunLine(run, words, counts, interrupts);
  }  // the run's parts taken down: every thread joined, the pool and the pipeline freed
  EndProcess(status);
}
