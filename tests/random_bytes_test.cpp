// Random bytes from the system, and a relay's secrets made of them.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "random_bytes.h"

namespace {

// Every byte asked for is filled, at each size up to the largest, and none
// beyond: over forty draws every bit of every byte is seen set and clear
// (a bit stuck by chance: about once in 10^8 runs).
TEST(RandomBytes, EveryByteAskedForIsFilled)
{
    for (size_t size : {1u, 7u, 8u, 16u, 255u, 256u}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> ones(size, 0), zeros(size, 0xFF);
        for (int draw = 0; draw < 40; draw++) {
            std::vector<unsigned char> bytes(size + 1, 0xA5);
            ASSERT_EQ(random_bytes(bytes.data(), size), 1);
            EXPECT_EQ(bytes[size], 0xA5) << "a byte past the end was written";
            for (size_t i = 0; i < size; i++) {
                ones[i] |= bytes[i];
                zeros[i] &= bytes[i];
            }
        }
        EXPECT_EQ(ones, std::vector<unsigned char>(size, 0xFF));
        EXPECT_EQ(zeros, std::vector<unsigned char>(size, 0));
    }
}

// Every secret is new: a hundred secrets are a hundred values.
TEST(RandomBytes, EachSecretIsNew)
{
    std::set<uint64_t> seen;
    for (int i = 0; i < 100; i++) {
        uint64_t secret = 0;
        ASSERT_EQ(relay_secret(nullptr, &secret), 1);
        seen.insert(secret);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
