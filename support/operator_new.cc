// The replaceable allocation functions of the programs other than velk++
// (the wrappers, the tests): malloc, and out_of_memory when it fails.
// velk++ defines all of them itself (driver/allocation_functions.cc), so
// the linker never takes this file into it.
#include "support/allocation.h"

#include <cstdlib>

#ifndef VELK_SANITIZER_ALLOCATOR

void* operator new(std::size_t bytes) {
  return velk::allocate_or_exit(bytes);
}
void* operator new[](std::size_t bytes) {
  return velk::allocate_or_exit(bytes);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return velk::allocate_aligned_or_exit(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return velk::allocate_aligned_or_exit(bytes, alignment);
}
// The nothrow forms keep their promise to return null.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}

#endif
