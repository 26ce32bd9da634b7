// A sanitised build's reports end the program with a status of their own
// (console/src/core/sanitizer_options.cpp), so that a test running the game
// and expecting a failed run's status (1) cannot take a report for it.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)

#include <cstdlib>

namespace {

struct alignas(16) Aligned {
    int word;
};

}  // namespace

TEST(SanitizerDeathTest, AddressAndUndefinedBehaviourReportsEndWithStatus70)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int* p = new int[4];
            delete[] p;
            std::exit(static_cast<volatile int*>(p)[1]);
        },
        testing::ExitedWithCode(70), "AddressSanitizer: heap-use-after-free");
    EXPECT_EXIT(
        {
            alignas(16) char bytes[32] = {};
            volatile int offset = 4;
            std::exit(reinterpret_cast<Aligned*>(bytes + offset)->word);
        },
        testing::ExitedWithCode(70), "runtime error: member access within misaligned address");
}

#endif  // __SANITIZE_ADDRESS__
