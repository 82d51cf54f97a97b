#include "pipeline/reader_thread.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "pipeline/digest_thread.h"
#include "platform/thread.h"

namespace {

// A second thread that makes one positional read at a time for the reader,
// so that two reads of a file that bypasses the system's cache are in flight
// (the system reads ahead of cached reads itself). Started at its first use.
class SecondReader {
 public:
  explicit SecondReader(platform::FileService& files) : files_(files) {}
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
      started_ = thread_.Start([this] { Serve(); }, platform::kWorkerStackBytes);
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

  platform::ReadResult Wait() {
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
      platform::ReadResult result = files_.ReadAt(file_, offset_, buffer_, capacity_);
      hold.lock();
      result_ = result;
      state_ = State::Done;
      done_.notify_one();
    }
  }

  platform::FileService& files_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::condition_variable done_;
  State state_ = State::Idle;  // guarded by mutex_, as is the request and its result
  platform::FileHandle file_;
  std::uint64_t offset_ = 0;
  void* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;
  platform::ReadResult result_;
  bool tried_ = false;
  bool started_ = false;
  platform::Thread thread_;
};

// The file being read.
struct Slot {
  Job* job = nullptr;  // null: the slot is free
  platform::OwnedFile file;
  std::uint64_t offset = 0;     // bytes read so far
  platform::FileHandle second;  // the second reader's handle, once it has one
  bool noSecond = false;        // the system gave none: read alone
  bool standardInput = false;   // "-": its turn ends with the file
};

void FreeSlot(Pipeline& pipeline, platform::FileService& files, Slot& slot) {
  if (slot.second.IsValid()) files.CloseSecond(slot.second);
  // The job is not touched: once its last message is out, a lane and the
  // collector may be done with it.
  if (slot.standardInput) FinishStandardInput(pipeline);
  slot = Slot();  // the file closed once its last message is out
}

// Takes jobs until one opens, posting the open failures on the way; false
// when the queue is empty.
bool OpenNext(Pipeline& pipeline, platform::FileService& files, std::size_t lane, Slot& slot) {
  while (Job* job = TakeJob(pipeline)) {
    // "-" of a compute run is standard input, read as it comes and never
    // closed; a second one finds it used up and hashes nothing.
    platform::OwnedFile file;
    if (job->fromStandardInput) {
      AwaitStandardInput(pipeline, *job);
      file = platform::OwnedFile(platform::StandardInput());
    } else if (job->listed && platform::RefusedWhenListed(job->name)) {
      // Written elsewhere, it means a file that this platform cannot name.
      file = platform::OwnedFile(platform::FailedOpen(platform::OpenFailure::Missing));
    } else {
      file = platform::OwnedFile(files.Open(job->name, platform::FileCaching::Bypass), &files);
    }
    if (!file.IsValid()) {
      if (job->fromStandardInput) FinishStandardInput(pipeline);  // none to read: the next "-" finds the same
      ResultMessage failed;
      failed.kind = ResultKind::OpenFailed;
      failed.openFailure = file.Get().failure;
      failed.job = job;
      PostResult(pipeline, failed);
      continue;
    }
    job->lane = static_cast<std::uint32_t>(lane);
    slot.job = job;
    slot.standardInput = job->fromStandardInput;
    slot.file = std::move(file);
    return true;
  }
  return false;
}

// A file read whole in one chunk of at most this many bytes is hashed by its
// reader while its lane has nothing left to hash. Handing it over would cost a
// wake of the lane and the queue's lock on both sides, several microseconds,
// for a hash of at most some tens (64 KiB of SHA-1 takes about 40).
constexpr std::uint64_t kReaderHashBytes = 64 * 1024;

// One reader and what it works with.
struct Reader {
  Reader(Pipeline& pipeline_, std::size_t lane_, BlockPool& pool_, platform::FileService& files_,
         platform::HashService& hashes_)
      : pipeline(pipeline_), lane(lane_), pool(pool_), files(files_), hashes(hashes_), second(files_) {
    std::lock_guard<std::mutex> hold(pipeline.jobMutex);
    manyFiles = pipeline.jobsPosted > pipeline.laneCount;
  }

  // The reader's own hash context, acquired when it first hashes a file.
  platform::HashContext& Context() {
    if (context == nullptr) context = AcquireHashContext(hashes);
    return *context;
  }
  // Whether to hash a small file read whole here: only in a run of more
  // files than lanes, where the context of its own (about a millisecond to
  // acquire) pays off, and only while the lane has done every file handed
  // to it.
  bool HashesItself() const {
    return manyFiles && pipeline.filesFinished[lane].load(std::memory_order_acquire) == filesHanded;
  }

  Pipeline& pipeline;
  const std::size_t lane;
  BlockPool& pool;
  platform::FileService& files;
  platform::HashService& hashes;
  SecondReader second;
  std::unique_ptr<platform::HashContext> context;
  std::uint64_t filesHanded = 0;  // files whose last message went to the lane
  bool manyFiles = false;         // more files queued than lanes, when the reader starts
  Slot slot;
};

// A block for the slot's next read, waited for if need be.
Block* BlockFor(Pipeline& pipeline, BlockPool& pool, std::size_t lane, const Slot& slot) {
  const std::uint64_t left = slot.file.Get().leftAtOpen;  // size at open not yet read, plus one; 0: unknown
  const std::uint64_t below = left != 0 && left <= kBlockBytes ? kSmallFileBlocks : UINT64_MAX;
  Block* block = TryAcquireBlock(pool, below, lane);
  if (block == nullptr) {
    // Every block it may take is queued or being hashed: let the lanes see
    // all of them before this thread waits for one.
    FlushChunks(pipeline);
    block = AcquireBlock(pool, below, lane);
  }
  return block;
}

// A free block for the second reader to fill with the block after the next,
// when the file is read uncached and both lie whole within its size at open;
// otherwise null.
Block* BlockAhead(BlockPool& pool, std::size_t lane, platform::FileService& files, SecondReader& second, Slot& slot) {
  const platform::FileHandle& file = slot.file.Get();
  if (!platform::WantsSecondReader(file.mode) || file.leftAtOpen <= 2 * kBlockBytes || slot.noSecond ||
      !second.Available()) {
    return nullptr;
  }
  if (!slot.second.IsValid()) {
    slot.second = files.OpenSecond(file);
    slot.noSecond = !slot.second.IsValid();
    if (slot.noSecond) return nullptr;
  }
  return TryAcquireBlock(pool, UINT64_MAX, lane);  // never waited for: without one the reader reads alone
}

// Reads the slot's next block onto its lane's hash queue, and with the second
// reader the one after it; after the file's last chunk or its read failure,
// closes the file and frees the slot. A small file read whole may be hashed
// here instead (kReaderHashBytes).
void ReadBlock(Reader& reader) {
  Pipeline& pipeline = reader.pipeline;
  BlockPool& pool = reader.pool;
  platform::FileService& files = reader.files;
  SecondReader& second = reader.second;
  Slot& slot = reader.slot;
  Block* block = BlockFor(pipeline, pool, reader.lane, slot);
  Block* ahead = BlockAhead(pool, reader.lane, files, second, slot);
  if (ahead != nullptr) {
    second.Submit(slot.second, slot.offset + kBlockBytes, ahead->data, static_cast<std::uint32_t>(kBlockBytes));
  }
  platform::FileHandle& file = slot.file.Get();
  ChunkMessage chunk;
  chunk.job = slot.job;
  platform::ReadResult read = files.Read(file, block->data, static_cast<std::uint32_t>(block->capacity));
  if (read.failed) {
    ReleaseBlock(pool, block);
    chunk.kind = ChunkKind::ReadFailed;
  } else {
    chunk.kind = read.count < kBlockBytes ? ChunkKind::Last : ChunkKind::Part;
    chunk.block = block;
    chunk.byteCount = read.count;
    if (chunk.kind == ChunkKind::Last && slot.offset == 0 && read.count <= kReaderHashBytes && ahead == nullptr &&
        reader.HashesItself()) {
      HashChunk(pipeline, pool, reader.Context(), chunk);
      FreeSlot(pipeline, files, slot);
      return;
    }
    slot.offset += read.count;
  }
  PostChunk(pipeline, reader.lane, chunk);
  bool ended = chunk.kind != ChunkKind::Part;
  if (ahead != nullptr) {
    platform::ReadResult next = second.Wait();
    // The next block, read whole: the reader goes on after it, and its bytes
    // count as read. A refused or short read (the file has shrunk since it
    // was opened) is left to the reader, which reads on from where it is; a
    // failed one ends the file.
    if (!ended && !next.failed && next.count == kBlockBytes && files.Seek(file, slot.offset + kBlockBytes)) {
      ChunkMessage more;
      more.job = slot.job;
      more.block = ahead;
      more.byteCount = kBlockBytes;
      PostChunk(pipeline, reader.lane, more);
      slot.offset += kBlockBytes;
      file.leftAtOpen -= kBlockBytes;  // within the size at open (BlockAhead)
    } else {
      ReleaseBlock(pool, ahead);
      if (!ended && next.failed && !next.refused) {
        ChunkMessage failed;
        failed.kind = ChunkKind::ReadFailed;
        failed.job = slot.job;
        PostChunk(pipeline, reader.lane, failed);
        ended = true;
      }
    }
  }
  if (ended) {
    ++reader.filesHanded;
    FreeSlot(pipeline, files, slot);
  }
}

}  // namespace

void RunReader(Pipeline& pipeline, std::size_t lane, BlockPool& pool, platform::FileService& files,
               platform::HashService& hashes) {
  Reader reader(pipeline, lane, pool, files, hashes);
  while (OpenNext(pipeline, files, lane, reader.slot)) {
    while (reader.slot.job != nullptr) ReadBlock(reader);
  }
  ChunkMessage end;
  end.kind = ChunkKind::End;
  PostChunk(pipeline, lane, end);
}
