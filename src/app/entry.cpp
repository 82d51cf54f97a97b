#include "app/entry.h"

#include <system_error>
#include <thread>

#include "app/messages.h"
#include "intake/check_file.h"
#include "intake/name_list.h"
#include "pipeline/block_pool.h"
#include "pipeline/digest_thread.h"
#include "pipeline/reader_thread.h"
#include "report/collector.h"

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

[[noreturn]] void WriteUsageAndExit() {
  WriteMessage(MessageId::UsageText);
  EndProcess(0);
}

void ScanCommandLine(Pipeline& pipeline, const std::vector<std::u16string>& words) {
  bool wbomEnabled = true;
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
    bool check = IsOption(word, u"-c");
    if (check || IsOption(word, u"-l")) {
      if (wbomEnabled) WriteByteOrderMarks();
      auto load = check ? LoadCheckFile : LoadNameList;
      if (i + 1 == count) {
        load(pipeline, std::u16string(kStdinName));
      } else {
        for (std::size_t j = i + 1; j < count; ++j) load(pipeline, words[j]);
      }
      return;
    }
    if (i == 1 && IsOption(word, u"--help")) {
      if (wbomEnabled) WriteByteOrderMarks();
      WriteUsageAndExit();
    }
    if (wbomEnabled) WriteByteOrderMarks();
    for (std::size_t j = IsOption(word, u"-b") ? i + 1 : i; j < count; ++j) {
      EnqueueName(pipeline, words[j]);
    }
    return;
  }
}

// A thread that cannot be started ends the run at once with -1; a worker
// already running is not waited for.
std::thread StartWorker(int (*procedure)()) {
  try {
    return std::thread(procedure);
  } catch (const std::system_error&) {
    EndProcess(-1);
  }
}

}  // namespace

void EnqueueName(Pipeline& pipeline, const std::u16string& name) {
  Job* job = new Job;
  job->name = name;
  PostJob(pipeline, job);
}

void RunTool(const std::vector<std::u16string>& words) {
  SwitchStandardStreams();
  if (words.size() < 2) {
    WriteByteOrderMarks();
    WriteUsageAndExit();
  }
  gPipeline = CreatePipeline();
  gBlockPool = CreateBlockPool(kPoolRequestBytes);
  ScanCommandLine(*gPipeline, words);

  std::thread digest = StartWorker(DigestThread);
  std::thread reader = StartWorker(ReaderThread);
  int status = Collector();
  digest.join();
  reader.join();
  DestroyPipeline(gPipeline);
  gPipeline = nullptr;
  DestroyBlockPool(gBlockPool);
  gBlockPool = nullptr;
  EndProcess(status);
}
