// The secret of a machine's place from the system's random source.
#include <gtest/gtest.h>

#include <set>

#include "relay_secret.h"

namespace {

// Every call gives 64 bits of its own: a hundred secrets are a hundred
// values, with bits set in both halves.
TEST(RelaySecret, EachSecretIsNew)
{
    std::set<uint64_t> seen;
    uint64_t high = 0, low = 0;
    for (int i = 0; i < 100; i++) {
        uint64_t secret = 0;
        ASSERT_EQ(relay_secret(nullptr, &secret), 1);
        seen.insert(secret);
        high |= secret >> 32;
        low |= secret & 0xFFFFFFFFu;
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_NE(high, 0u);
    EXPECT_NE(low, 0u);
}

}  // namespace
