#include "pipeline/run_parts.h"

#include <algorithm>
#include <utility>

namespace {

// The intake thread's stack: the text decoders and the messages (the line
// buffers, up to 128 KiB, are on the heap).
constexpr std::size_t kIntakeStackBytes = std::max<std::size_t>(platform::kWorkerStackBytes, std::size_t{256} * 1024);

}  // namespace

// Made by their declaration's order; the lanes need the pipeline's parts and
// the pool, and learn of nothing made after them.
RunParts::RunParts(std::unique_ptr<BlockPool> pool, ProgressCounts& counts, platform::Interrupts& interrupts,
                   platform::FileService& files, platform::HashService& hashes)
    : counts_(counts),
      interrupts_(interrupts),
      pipeline_(std::make_unique<Pipeline>()),
      pool_(std::move(pool)),
      lanes_(LaneParts{pipeline_->board, pipeline_->descriptors, pipeline_->input, pipeline_->hashQueues,
                       pipeline_->results, counts, interrupts},
             *pool_, files, hashes) {
  pipeline_->board.SetLaneStarter(&lanes_);
}

RunParts::~RunParts() {
  intake_.Join();
  lanes_.JoinAll();
  ForgetPostedJobs(pipeline_->board);
  DestroyBlockPool(std::move(pool_));
}

void RunParts::StartIntake(const std::function<void()>& takeIn) {
  pipeline_->window.Bound();
  if (intake_.Start(interrupts_, takeIn, kIntakeStackBytes)) return;
  pipeline_->window.Unbound();
  takeIn();
}
