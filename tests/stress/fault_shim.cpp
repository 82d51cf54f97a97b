// A library preloaded into the real programs by fault_test.cpp: it makes the
// platform's services under the programs fail on demand. The programs know
// nothing of it; the settings are the shim's own, read from its environment.
//   FAULT_REGION_LIMIT=N  anonymous writable mappings over N bytes are refused
//   FAULT_HASH=OP:I       call I (0 = first) of OP fails: fetch (the context),
//                         new (a hash object), update (hash data), final (the
//                         digest); through EVP or the low-level SHA1_* and MD5_*
//   FAULT_READ=PREFIX:I   read I of every file whose name starts with PREFIX fails
//                         (-1: none fails)
//   FAULT_READ_LOG=PATH   each read of such a file that moved data or met the
//                         end appends one byte to PATH: its size counts them
//   FAULT_WRITE=FD:I      write I (0 = first) to descriptor FD fails with EIO
//   FAULT_OPEN=PREFIX:E   every open of a file whose name starts with PREFIX
//                         fails with errno E
//   FAULT_NO_DROP_BEHIND=1  cache-dropping reads (RWF_DONTCACHE) are refused as
//                         by a kernel without them (EOPNOTSUPP), so files are read
//                         with direct I/O; =EINVAL: refused with EINVAL instead
//   FAULT_THREAD=I        thread start I (0 = first) fails with EAGAIN; I+: every
//                         start from I on
//   FAULT_CORES=N         the programs see N cores (1 unless set)
// The programs under it see one core, so they hash with one digest lane:
// with several, the order of the counted hash calls would not be fixed.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Settings {
  long regionLimit = -1;
  std::string hashOp;
  long hashAt = -1;
  std::string readPrefix;
  long readAt = -1;
  std::string writeFd;
  long writeAt = -1;
  std::string openPrefix;
  long openError = 0;
  std::string readLog;
  int dropBehindError = 0;  // 0: cache-dropping reads are not refused
  long threadAt = -1;
  bool threadsFromThere = false;
  long cores = 1;
};

const Settings& Config() {
  static const Settings settings = [] {
    Settings s;
    if (const char* v = std::getenv("FAULT_REGION_LIMIT")) s.regionLimit = std::atol(v);
    auto split = [](const char* v, std::string& word, long& index) {
      if (v == nullptr) return;
      const char* colon = std::strchr(v, ':');
      if (colon == nullptr) return;
      word.assign(v, colon);
      index = std::atol(colon + 1);
    };
    split(std::getenv("FAULT_HASH"), s.hashOp, s.hashAt);
    split(std::getenv("FAULT_READ"), s.readPrefix, s.readAt);
    split(std::getenv("FAULT_WRITE"), s.writeFd, s.writeAt);
    split(std::getenv("FAULT_OPEN"), s.openPrefix, s.openError);
    if (const char* v = std::getenv("FAULT_READ_LOG")) s.readLog = v;
    if (const char* v = std::getenv("FAULT_NO_DROP_BEHIND")) {
      s.dropBehindError = std::strcmp(v, "1") == 0 ? EOPNOTSUPP : std::strcmp(v, "EINVAL") == 0 ? EINVAL : 0;
    }
    if (const char* v = std::getenv("FAULT_THREAD")) {
      s.threadAt = std::atol(v);
      s.threadsFromThere = std::strchr(v, '+') != nullptr;
    }
    if (const char* v = std::getenv("FAULT_CORES")) s.cores = std::atol(v);
    return s;
  }();
  return settings;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::atomic<long> gHashCalls{0};
std::atomic<long> gWrites{0};

bool HashFails(const char* op) {
  const Settings& s = Config();
  return s.hashOp == op && gHashCalls.fetch_add(1) == s.hashAt;
}

// Per descriptor: 0 when untracked, else 1 + the reads done so far on a file
// whose name has the prefix.
constexpr int kMaxFd = 4096;
std::atomic<long> gReads[kMaxFd];

bool NameStartsWith(const char* path, const std::string& prefix) {
  const char* base = std::strrchr(path, '/');
  base = base == nullptr ? path : base + 1;
  return !prefix.empty() && std::strncmp(base, prefix.c_str(), prefix.size()) == 0;
}

void Track(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFd) return;
  gReads[fd] = NameStartsWith(path, Config().readPrefix) ? 1 : 0;
}

// Called after a read that moved data or met the end (a read the file system
// refused, which the programs then make another way, is not counted): true
// when it must fail instead.
bool ReadFails(int fd) {
  if (fd < 0 || fd >= kMaxFd || gReads[fd] == 0) return false;
  if (!Config().readLog.empty()) {
    static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
    static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    static auto realClose = Next<int (*)(int)>("close");
    int log = realOpen(Config().readLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      realWrite(log, "r", 1);
      realClose(log);
    }
  }
  return gReads[fd].fetch_add(1) - 1 == Config().readAt;
}

}  // namespace

extern "C" {

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static auto real = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  long limit = Config().regionLimit;
  if (limit >= 0 && (flags & MAP_ANONYMOUS) && !(flags & (MAP_STACK | MAP_NORESERVE)) &&
      (protection & PROT_WRITE) && length > static_cast<size_t>(limit)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return real(address, length, protection, flags, fd, offset);
}

int open(const char* path, int flags, ...) {
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (NameStartsWith(path, Config().openPrefix)) {
    errno = static_cast<int>(Config().openError);
    return -1;
  }
  int fd = real(path, flags, mode);
  Track(fd, path);
  return fd;
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  if (fd >= 0 && fd < kMaxFd) gReads[fd] = 0;
  return real(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t got = real(fd, buffer, count);
  if (got >= 0 && ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return got;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const Settings& s = Config();
  if (!s.writeFd.empty() && std::atol(s.writeFd.c_str()) == fd && gWrites.fetch_add(1) == s.writeAt) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}

ssize_t preadv2(int fd, const struct iovec* spans, int count, off_t offset, int flags) {
  static auto real = Next<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv2");
  constexpr int kDropBehind = 0x80;  // RWF_DONTCACHE, newer than some headers
  if (Config().dropBehindError != 0 && (flags & kDropBehind) != 0) {
    errno = Config().dropBehindError;
    return -1;
  }
  ssize_t got = real(fd, spans, count, offset, flags);
  if (got >= 0 && ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return got;
}

int sched_getaffinity(pid_t, size_t size, cpu_set_t* set) {
  CPU_ZERO_S(size, set);
  for (long cpu = 0; cpu < Config().cores; ++cpu) CPU_SET_S(static_cast<size_t>(cpu), size, set);
  return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  static auto real = Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  static std::atomic<long> starts{0};
  const Settings& s = Config();
  const long at = starts.fetch_add(1);
  if (s.threadAt >= 0 && (at == s.threadAt || (s.threadsFromThere && at > s.threadAt))) return EAGAIN;
  return real(thread, attributes, start, argument);
}

EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* context, const char* algorithm, const char* properties) {
  static auto real = Next<EVP_MD* (*)(OSSL_LIB_CTX*, const char*, const char*)>("EVP_MD_fetch");
  return HashFails("fetch") ? nullptr : real(context, algorithm, properties);
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
  static auto real = Next<EVP_MD_CTX* (*)()>("EVP_MD_CTX_new");
  return HashFails("new") ? nullptr : real();
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t length) {
  static auto real = Next<int (*)(EVP_MD_CTX*, const void*, size_t)>("EVP_DigestUpdate");
  return HashFails("update") ? 0 : real(context, data, length);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* length) {
  static auto real = Next<int (*)(EVP_MD_CTX*, unsigned char*, unsigned int*)>("EVP_DigestFinal_ex");
  return HashFails("final") ? 0 : real(context, digest, length);
}

// Only where the programs call them: through EVP, the default provider calls
// them itself, and each file's calls would count twice.
#ifndef TOOLS_HASH_THROUGH_EVP
int SHA1_Init(SHA_CTX* state) {
  static auto real = Next<int (*)(SHA_CTX*)>("SHA1_Init");
  return HashFails("new") ? 0 : real(state);
}

int SHA1_Update(SHA_CTX* state, const void* data, size_t length) {
  static auto real = Next<int (*)(SHA_CTX*, const void*, size_t)>("SHA1_Update");
  return HashFails("update") ? 0 : real(state, data, length);
}

int SHA1_Final(unsigned char* digest, SHA_CTX* state) {
  static auto real = Next<int (*)(unsigned char*, SHA_CTX*)>("SHA1_Final");
  return HashFails("final") ? 0 : real(digest, state);
}

int MD5_Init(MD5_CTX* state) {
  static auto real = Next<int (*)(MD5_CTX*)>("MD5_Init");
  return HashFails("new") ? 0 : real(state);
}

int MD5_Update(MD5_CTX* state, const void* data, size_t length) {
  static auto real = Next<int (*)(MD5_CTX*, const void*, size_t)>("MD5_Update");
  return HashFails("update") ? 0 : real(state, data, length);
}

int MD5_Final(unsigned char* digest, MD5_CTX* state) {
  static auto real = Next<int (*)(unsigned char*, MD5_CTX*)>("MD5_Final");
  return HashFails("final") ? 0 : real(digest, state);
}
#endif

}  // extern "C"
