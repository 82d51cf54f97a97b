#include "pipeline/pipeline.h"

Pipeline* gPipeline = nullptr;

void SignalEvent(AutoResetEvent& event) {
  {
    std::lock_guard<std::mutex> hold(event.lock);
    event.set = true;
  }
  event.changed.notify_one();
}

void AwaitEvent(AutoResetEvent& event, int millis) {
  std::unique_lock<std::mutex> hold(event.lock);
  event.changed.wait_for(hold, std::chrono::milliseconds(millis), [&] { return event.set; });
  event.set = false;
}

namespace {

template <typename Message>
void Post(PolledQueue<Message>& queue, const Message& message) {
  {
    std::lock_guard<std::mutex> hold(queue.mutex);
    queue.items.push_back(message);
  }
  SignalEvent(queue.event);
}

template <typename Message>
Message Take(PolledQueue<Message>& queue) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(queue.mutex);
      if (!queue.items.empty()) {
        Message message = queue.items.front();
        queue.items.pop_front();
        return message;
      }
    }
    // Woken at once by an append; the time-out bounds every other case.
    AwaitEvent(queue.event, kPollMillis);
  }
}

}  // namespace

std::unique_ptr<Pipeline> CreatePipeline() { return std::make_unique<Pipeline>(); }

void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  pipeline.jobs.push_back(std::move(job));
}

Job* TakeJob(Pipeline& pipeline) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  if (pipeline.jobs.empty()) return nullptr;
  // Released here, adopted again by the Collector with the file's result.
  Job* job = pipeline.jobs.front().release();
  pipeline.jobs.pop_front();
  return job;
}

void PostChunk(Pipeline& pipeline, const ChunkMessage& message) { Post(pipeline.hashQueue, message); }
ChunkMessage TakeChunk(Pipeline& pipeline) { return Take(pipeline.hashQueue); }
void PostResult(Pipeline& pipeline, const ResultMessage& message) { Post(pipeline.resultQueue, message); }
ResultMessage TakeResult(Pipeline& pipeline) { return Take(pipeline.resultQueue); }

void DestroyPipeline(std::unique_ptr<Pipeline> pipeline) { pipeline.reset(); }
