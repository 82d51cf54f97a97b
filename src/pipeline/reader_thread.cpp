#include "pipeline/reader_thread.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "pipeline/digest_thread.h"
#include "platform/thread.h"
#include "text/progress.h"

// Each lane's reader keeps the name it opened last in a slot of its own.
static_assert(kProgressLanes == kMaxLanes, "one name slot of the progress line a lane");

namespace {

// A second thread that makes one positional read at a time for the reader,
// so that two reads of a file that bypasses the system's cache are in flight
// (the system reads ahead of cached reads itself). Started at its first use.
class SecondReader {
 public:
  SecondReader(platform::FileService& files, platform::Interrupts& interrupts)
      : files_(files), interrupts_(interrupts) {}
  SecondReader(const SecondReader&) = delete;
  SecondReader& operator=(const SecondReader&) = delete;
  ~SecondReader() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      state_ = State::Stop;
    }
    asked_.notify_one();
    thread_.Join();
  }

  // False when its thread cannot start; the reader then reads alone.
  bool Available() {
    if (!tried_) {
      tried_ = true;
      started_ = thread_
                     .Start(
                         interrupts_, [this] { Serve(); }, platform::kWorkerStackBytes)
                     .ok();
    }
    return started_;
  }

  void Submit(const platform::FileHandle& file, std::uint64_t offset, void* buffer, std::uint32_t capacity) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      file_ = file;
      offset_ = offset;
      buffer_ = buffer;
      capacity_ = capacity;
      state_ = State::Asked;
    }
    asked_.notify_one();
  }

  platform::Result<std::uint32_t> Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return state_ == State::Done; });
    state_ = State::Idle;
    return result_;
  }

 private:
  enum class State { Idle, Asked, Done, Stop };

  void Serve() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      asked_.wait(hold, [this] { return state_ == State::Asked || state_ == State::Stop; });
      if (state_ == State::Stop) return;
      hold.unlock();
      platform::Result<std::uint32_t> result = files_.ReadAt(file_, offset_, buffer_, capacity_);
      hold.lock();
      result_ = result;
      state_ = State::Done;
      done_.notify_one();
    }
  }

  platform::FileService& files_;
  platform::Interrupts& interrupts_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::condition_variable done_;
  State state_ = State::Idle;  // guarded by mutex_, as is the request and its result
  platform::FileHandle file_;
  std::uint64_t offset_ = 0;
  void* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;
  platform::Result<std::uint32_t> result_ = 0u;
  bool tried_ = false;
  bool started_ = false;
  platform::Thread thread_;
};

// The file a reader has open.
struct OpenFile {
  std::unique_ptr<Job> job;  // until its first chunk takes it to the lane
  platform::OwnedFile file;
  std::uint64_t offset = 0;     // bytes read so far
  platform::FileHandle second;  // the second reader's handle, once it has one
  bool noSecond = false;        // the system gave none: read alone
  bool standardInput = false;   // "-": its turn ends with the file
};

// One reader thread: takes the next job, opens its file and reads it block
// by block onto its lane's hash queue, with a second read ahead where that
// pays, or hashes a small file itself where the schedule says so.
class Reader {
 public:
  Reader(const LaneParts& parts, LaneStarter& starter, std::size_t lane, BlockPool& pool, platform::FileService& files,
         platform::HashService& hashes)
      : board_(parts.board),
        descriptors_(parts.descriptors),
        input_(parts.input),
        chunks_(parts.hashQueues[lane]),
        results_(parts.results),
        counts_(parts.counts),
        starter_(starter),
        lane_(lane),
        pool_(pool),
        files_(files),
        hashes_(hashes),
        second_(files, parts.interrupts) {}

  void Run() {
    for (;;) {
      bool emptied = false;
      std::unique_ptr<Job> job = board_.Take(lane_, &emptied);
      if (job == nullptr) {
        RunDry();
        if (!board_.AwaitJobs()) break;
        continue;
      }
      // The last job for now: its open may wait (a FIFO), so what is queued
      // goes out first.
      if (emptied) RunDry();
      if (!Open(std::move(job))) continue;
      while (!ReadStep()) {
      }
      Close();
    }
    if (digest_ == Digest::Running) {
      ChunkMessage end;
      end.kind = ChunkKind::End;
      PostChunk(chunks_, std::move(end));
    }
    results_.Flush();
  }

 private:
  // Before this thread waits: the lane and the collector get what it left
  // queued, rather than wait for more.
  void RunDry() {
    chunks_.Flush();
    results_.Flush();
  }

  // The job's file, opened for reading.
  platform::Result<platform::FileHandle> OpenFileOf(const Job& job) {
    // "-" of a compute run is standard input, read as it comes and never
    // closed; a second one finds it used up and hashes nothing.
    if (job.fromStandardInput) {
      RunDry();
      input_.Await(job);
      platform::FileHandle input = platform::StandardInput();
      if (!input.IsValid()) return platform::SystemError{};  // the system gave no handle for it
      return input;
    }
    if (job.listed && platform::RefusedWhenListed(job.name)) {
      // Written elsewhere, it means a file that this platform cannot name.
      return platform::SystemError{0, platform::ErrorKind::Missing};
    }
    // No descriptor left while other data files of the run are open is no
    // failure of this file: it opens once one of them has closed.
    for (;;) {
      const std::uint64_t closedBefore = descriptors_.Opening();
      platform::Result<platform::FileHandle> file = files_.Open(job.name, platform::FileCaching::Bypass);
      if (file) return file;
      const bool tooMany = file.error().kind == platform::ErrorKind::TooManyOpen;
      if (tooMany) {
        RunDry();
        board_.DescriptorsRanOut();  // a lane more would only wait for a descriptor too
      }
      if (!descriptors_.NotOpened(tooMany, closedBefore)) return file;
    }
  }

  // Opens the job's file; false when it cannot, its failure posted.
  bool Open(std::unique_ptr<Job> job) {
    platform::Result<platform::FileHandle> file = OpenFileOf(*job);
    counts_.Opened(lane_, job->sequence, job->name,
                   file && file->sizeAtOpen > 0 ? static_cast<std::uint64_t>(file->sizeAtOpen) : 0,
                   !file || file->sizeAtOpen >= 0);
    if (!file) {
      if (job->fromStandardInput) input_.Finish();  // none to read: the next "-" finds the same
      ResultMessage failed;
      failed.kind = ResultKind::OpenFailed;
      failed.failure = file.error();
      failed.job = std::move(job);
      PostResult(results_, std::move(failed));
      board_.ReaderOpenFailed(lane_);
      return false;
    }
    open_.file = platform::OwnedFile(*file, job->fromStandardInput ? nullptr : &files_);
    open_.standardInput = job->fromStandardInput;
    open_.job = std::move(job);
    return true;
  }

  void Close() {
    if (open_.second.IsValid()) files_.CloseSecond(open_.second);
    const bool standardInput = open_.standardInput;
    open_ = OpenFile();  // the file closed
    if (standardInput) {
      input_.Finish();
    } else {
      descriptors_.Closed();
    }
  }

  // Reads the next block, and with a second read the one after it; true
  // once the file's last message is out.
  bool ReadStep() {
    Block* block = TakeBlock();
    Block* ahead = StartReadAhead();
    ChunkMessage chunk = ReadInto(block);
    if (ahead == nullptr) return Deliver(std::move(chunk));
    std::optional<ChunkMessage> next = FinishReadAhead(ahead, chunk.kind != ChunkKind::Part);
    if (!next) return Deliver(std::move(chunk));
    Hand(std::move(chunk));  // a full block: the read ahead follows it
    return Deliver(std::move(*next));
  }

  // A block for the next read, waited for if need be.
  Block* TakeBlock() {
    const BlockRequest request{lane_, BlocksForRead(open_.file.Get().leftAtOpen)};
    Block* block = TryAcquireBlock(pool_, request);
    if (block != nullptr) return block;
    // Every block this reader may take is queued or being hashed: the lane
    // sees all of them before this thread waits for one.
    RunDry();
    return AcquireBlock(pool_, request);
  }

  // Reads into `block`: the file's next chunk, or its read failure.
  ChunkMessage ReadInto(Block* block) {
    ChunkMessage chunk;
    platform::ReadResult read = files_.Read(open_.file.Get(), block->data, static_cast<std::uint32_t>(block->capacity));
    if (!read.status) {
      ReleaseBlock(pool_, block);
      chunk.kind = ChunkKind::ReadFailed;
      chunk.failure = read.status.error();
      return chunk;
    }
    chunk.kind = read.count < kBlockBytes ? ChunkKind::Last : ChunkKind::Part;
    chunk.block = block;
    chunk.byteCount = read.count;
    open_.offset += read.count;
    counts_.Read(read.count);
    return chunk;
  }

  // A free block for the second reader, asked to fill it with the block
  // after the next, when the schedule wants a read ahead; otherwise null.
  Block* StartReadAhead() {
    const platform::FileHandle& file = open_.file.Get();
    if (!ReadsAhead(platform::WantsSecondReader(file.mode), file.leftAtOpen) || open_.noSecond ||
        !second_.Available()) {
      return nullptr;
    }
    if (!open_.second.IsValid()) {
      platform::Result<platform::FileHandle> second = files_.OpenSecond(file);
      open_.noSecond = !second;
      if (open_.noSecond) return nullptr;
      open_.second = *second;
    }
    // Never waited for: without one the reader reads alone.
    Block* ahead = TryAcquireBlock(pool_, BlockRequest{lane_});
    if (ahead != nullptr) {
      second_.Submit(open_.second, open_.offset + kBlockBytes, ahead->data, static_cast<std::uint32_t>(kBlockBytes));
    }
    return ahead;
  }

  // The second read's outcome, once the reader's own read (`ended`: its
  // file's last) is in: the block after it read whole, and the reader goes
  // on after it; or its failure, which ends the file. A refused or short
  // read (the file has shrunk since it was opened) is left to the reader,
  // which reads on from where it is.
  std::optional<ChunkMessage> FinishReadAhead(Block* ahead, bool ended) {
    platform::Result<std::uint32_t> next = second_.Wait();
    platform::FileHandle& file = open_.file.Get();
    if (!ended && next && *next == kBlockBytes && files_.Seek(file, open_.offset + kBlockBytes)) {
      ChunkMessage more;
      more.block = ahead;
      more.byteCount = kBlockBytes;
      open_.offset += kBlockBytes;
      file.leftAtOpen -= kBlockBytes;  // within the size at open (ReadsAhead)
      counts_.Read(kBlockBytes);
      return more;
    }
    ReleaseBlock(pool_, ahead);
    if (ended || next || next.error().kind == platform::ErrorKind::Refused) return std::nullopt;
    ChunkMessage failed;
    failed.kind = ChunkKind::ReadFailed;
    failed.failure = next.error();
    return failed;
  }

  // A chunk to the lane, or, for a small file read whole, hashed here when
  // the schedule says so; true when it was the file's last message.
  bool Deliver(ChunkMessage chunk) {
    if (chunk.kind == ChunkKind::Part) {
      Hand(std::move(chunk));
      return false;
    }
    const bool whole = chunk.kind == ChunkKind::Last && open_.offset == chunk.byteCount;
    if (board_.ReaderHashes(lane_, whole ? chunk.byteCount : UINT64_MAX)) {
      FileHash file{std::move(open_.job), nullptr};
      HashChunk(results_, pool_, Context(), file, chunk);
    } else {
      Hand(std::move(chunk));
    }
    return true;
  }

  // To the lane, whose digest thread starts with the first chunk it gets;
  // the file's first chunk takes its job along. Hashed here when that thread
  // cannot start.
  void Hand(ChunkMessage chunk) {
    if (open_.job != nullptr) chunk.job = std::move(open_.job);
    if (digest_ == Digest::NotStarted) {
      digest_ = starter_.StartDigest(lane_) ? Digest::Running : Digest::Unavailable;
    }
    if (digest_ == Digest::Running) {
      PostChunk(chunks_, std::move(chunk));
    } else if (HashChunk(results_, pool_, Context(), handedHere_, chunk)) {
      board_.FileHashed(lane_);
    }
  }

  // The reader's own hash context, acquired when it first hashes a file.
  platform::HashContext& Context() {
    if (context_ == nullptr) context_ = AcquireHashContext(hashes_);
    return *context_;
  }

  JobBoard& board_;
  DescriptorBudget& descriptors_;
  InputTurns& input_;
  HashQueue& chunks_;  // this lane's
  ResultQueue& results_;
  ProgressCounts& counts_;
  LaneStarter& starter_;
  const std::size_t lane_;
  BlockPool& pool_;
  platform::FileService& files_;
  platform::HashService& hashes_;
  SecondReader second_;
  enum class Digest : std::uint8_t { NotStarted, Running, Unavailable };
  Digest digest_ = Digest::NotStarted;
  FileHash handedHere_;  // a file handed on while the lane has no digest thread
  std::unique_ptr<platform::HashContext> context_;
  OpenFile open_;
};

}  // namespace

void RunReader(const LaneParts& parts, LaneStarter& starter, std::size_t lane, BlockPool& pool,
               platform::FileService& files, platform::HashService& hashes) {
  Reader(parts, starter, lane, pool, files, hashes).Run();
}
