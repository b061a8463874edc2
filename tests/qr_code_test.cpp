// QR CODE: a room's link as the QR code the window's hold screen shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i_qr_code.h"

namespace {

// Whether the 7x7 finder pattern (a dark ring, a light ring, a dark 3x3
// core) has its top left corner at (row, col).
bool finder_at(const std::vector<unsigned char> &m, int width, int row, int col)
{
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 7; c++) {
            int ring = std::min(std::min(r, c), std::min(6 - r, 6 - c));
            int dark = ring != 1;
            if (m[(size_t)(row + r) * width + col + c] != dark)
                return false;
        }
    return true;
}

TEST(QrCode, ALinkBecomesASymbolWithItsThreeFinderPatterns)
{
    for (const std::string link : {"http://127.0.0.1:7471/#Z2KX9H",
                                   "https://kivo.example.org:443/index.html?server=host:7471#ABCDEF"}) {
        SCOPED_TRACE(link);
        std::vector<unsigned char> modules;
        int width = qr_code_of(link, &modules);
        ASSERT_GE(width, 21);
        EXPECT_EQ((width - 17) % 4, 0) << "a QR code's size: 17 and four modules a version";
        ASSERT_EQ(modules.size(), (size_t)width * width);
        for (unsigned char m : modules)
            EXPECT_LE(m, 1);
        EXPECT_TRUE(finder_at(modules, width, 0, 0));
        EXPECT_TRUE(finder_at(modules, width, 0, width - 7));
        EXPECT_TRUE(finder_at(modules, width, width - 7, 0));
        EXPECT_FALSE(finder_at(modules, width, width - 7, width - 7));
        std::vector<unsigned char> again;
        EXPECT_EQ(qr_code_of(link, &again), width);
        EXPECT_EQ(again, modules) << "the same link, the same code";
    }
}

TEST(QrCode, TextBeyondTheLargestSymbolHasNone)
{
    std::vector<unsigned char> modules = {1};
    EXPECT_EQ(qr_code_of(std::string(4000, 'x'), &modules), 0);
    EXPECT_TRUE(modules.empty());
}

} // namespace
