/* The floor of a one-file run: the least a program that links the shared
 * libcrypto and hashes through the same calls as ours (SHA1_* or MD5_*, no
 * provider) can do: open, read, hash, print "DIGEST  NAME". Built by run.sh
 * as min-sha1 and min-md5 (-DMIN_MD5), and as load-only (-DMIN_LOAD_ONLY),
 * which loads libcrypto and ends before any work: what loading it costs. */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
#ifdef MIN_LOAD_ONLY
  /* Never true, but keeps libcrypto linked and loaded. */
  (void)argv;
  if (argc > 1000) SHA1_Init(NULL);
  return 0;
#else
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) {
      perror(argv[i]);
      return 1;
    }
    static unsigned char buffer[65536];
    unsigned char digest[20];
#ifdef MIN_MD5
    MD5_CTX context;
    MD5_Init(&context);
#else
    SHA_CTX context;
    SHA1_Init(&context);
#endif
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
#ifdef MIN_MD5
      MD5_Update(&context, buffer, (size_t)n);
#else
      SHA1_Update(&context, buffer, (size_t)n);
#endif
    }
    close(fd);
#ifdef MIN_MD5
    MD5_Final(digest, &context);
    const int length = 16;
#else
    SHA1_Final(digest, &context);
    const int length = 20;
#endif
    for (int j = 0; j < length; ++j) printf("%02x", digest[j]);
    printf("  %s\n", argv[i]);
  }
  return 0;
#endif
}
