// quorva-server: keeps one set of books and serves them as web pages on this computer.

#include <malloc.h>

#include "server_main.hpp"

int main(int argc, char** argv) {
  // Each pool thread would otherwise keep a malloc arena of its own, and glibc raises its mmap
  // threshold after the first large page is freed, so a few big pages (the bank screen and the
  // outstanding documents of large books run to megabytes) left hundreds of megabytes resident.
  // Two arenas and a fixed threshold hand large buffers back as soon as a page is sent.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  return quorva::server_main(argc, argv);
}
