/*
 * Tests that out_of_memory prints the program name and the requested size and exits with status 1,
 * and that a failing plain operator new does the same while the nothrow form returns null. The
 * operator new test is left out under AddressSanitizer or ThreadSanitizer, whose allocators take
 * over operator new.
 */
#include "support/allocation.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <new>

namespace velk {
namespace {

TEST(Allocation, ExhaustionIsReportedWithTheSize) {
  set_allocation_program_name("velk++");
  EXPECT_EXIT(out_of_memory(123), ::testing::ExitedWithCode(1),
              "^\nvelk\\+\\+: out of memory allocating 123 bytes\n$");
  set_allocation_program_name("");
  EXPECT_EXIT(out_of_memory(7), ::testing::ExitedWithCode(1),
              "^\nout of memory allocating 7 bytes\n$");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_ALLOCATOR 1
#endif
#endif

#ifndef SANITIZER_ALLOCATOR
TEST(Allocation, OperatorNewReportsExhaustionAndExits) {
  set_allocation_program_name("velk++");
  // volatile keeps the size unknown at compile time, so the new and delete pair cannot be folded
  // away and the allocation really runs.
  volatile std::size_t huge = SIZE_MAX / 2;
  EXPECT_EXIT(
      {
        void* block = ::operator new(huge);
        ::operator delete(block);
      },
      ::testing::ExitedWithCode(1),
      "out of memory allocating " + std::to_string(SIZE_MAX / 2) + " bytes");
  // The nothrow form still returns null.
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
}
#endif

} // namespace
} // namespace velk
