// A file to hash, and the messages that carry it between the threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/digest_profile.h"
#include "platform/result.h"

// How long a waiting thread sleeps before it looks again without being woken.
// Nothing needs it to make progress: every wait is ended by the thread that
// makes the awaited thing (a build with TOOLS_POLL_MILLIS=10000 runs every
// test at the same pace). It is a last safety net, and keeps a result seen
// when its producer blocks in an open that never returns (a FIFO).
#ifndef TOOLS_POLL_MILLIS
#define TOOLS_POLL_MILLIS 20
#endif
inline constexpr int kPollMillis = TOOLS_POLL_MILLIS;

struct Block;

// One file to hash. Made by the job board's Take from its packed form, then
// owned by one thread at a time: its reader; the lane that hashes it, from
// the file's first chunk on; the collector, from its result on.
struct Job {
  std::u16string name;
  bool isCheck = false;            // a check job: `expected` holds the digest to compare
  bool fromStandardInput = false;  // "-" in a compute run: the bytes of standard input
  bool listed = false;             // named in a name list or checksum file, not on the command line
  std::uint32_t source = 0;        // a check job: which checksum file listed it, from 0
  std::uint64_t sequence = 0;      // its place among the jobs taken, from 0
  std::uint64_t inputTurn = 0;     // a "-" job: its place among those taken, from 0
  std::uint8_t expected[DigestBytes] = {};
};

enum class ChunkKind : std::uint8_t {
  Part,        // a full block of the file; more follows
  Last,        // the file's last block, short or empty
  ReadFailed,  // the read failed: no block; the file's last message
  End,         // no more files
};

// A lane's files come one after another: every chunk of one file, then the
// next file's. The first chunk of a file carries its job to the lane.
struct ChunkMessage {
  ChunkKind kind = ChunkKind::Part;
  Block* block = nullptr;
  std::uint64_t byteCount = 0;
  std::unique_ptr<Job> job;       // on a file's first chunk only
  platform::SystemError failure;  // why, when ReadFailed
};

enum class ResultKind : std::uint8_t {
  Digest,       // read whole: `digest`, and for a check job `mismatch`
  OpenFailed,   // `failure` says why
  ReadFailed,   // `failure` says why
  IntakeEnded,  // no more jobs: `jobCount` results in all
};

struct ResultMessage {
  ResultKind kind = ResultKind::Digest;
  platform::SystemError failure;  // why, when OpenFailed or ReadFailed
  bool mismatch = false;
  std::uint8_t digest[DigestBytes] = {};
  std::uint64_t jobCount = 0;  // IntakeEnded: every job posted
  std::unique_ptr<Job> job;    // every other kind
};
