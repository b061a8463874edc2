// SEGMENT: the two seven-segment digits of a worm's score, drawn from
// pieces of known colours on the headless PC, and what counts as a
// lit segment.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "gkit.h"
#include "i_video.h"
#include "play_screen_fixture.h"
#include "screen.h"
#include "segment.h"
#include "test_pc.h"

namespace {

const int BACKGROUND = 200;

// Segments 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left,
// 5 lower right, 6 bottom.
const int segments_of[10][7] = {
    {1, 1, 1, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 1},
    {0, 1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0},
    {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1},
};

// Top left corner of each segment's piece in the tens digit of row 0.
const struct {
    bool horizontal;
    int x, y;
} places[7] = {{true, 568, 16}, {false, 564, 20}, {false, 591, 20}, {true, 568, 41},
               {false, 564, 45}, {false, 591, 45}, {true, 568, 66}};

// The screen as it should look: pieces painted in order over the
// background, colour 7 left out; a null piece is not drawn.
class ExpectedScreen {
public:
    ExpectedScreen() : pixels_(640 * 480, BACKGROUND) {}

    void digit(int value, int worm, int x_shift)
    {
        for (int s = 0; s < 7; s++) {
            int piece_no = value >= 0 && segments_of[value][s] ? worm : 6;
            const RasterBlock *piece =
                places[s].horizontal ? horizontal_piece[piece_no] : vertical_piece[piece_no];
            if (piece) paint(piece, places[s].x + x_shift, places[s].y + 74 * worm);
        }
    }

    bool matches(void) const
    {
        return memcmp(pixels_.data(), I_Screen(), pixels_.size()) == 0;
    }

    // The first pixel that differs, for the failure message.
    std::string first_difference(void) const
    {
        for (size_t i = 0; i < pixels_.size(); i++)
            if (pixels_[i] != I_Screen()[i])
                return std::to_string(i % 640) + "," + std::to_string(i / 640) + ": expected " +
                       std::to_string(pixels_[i]) + ", got " + std::to_string(I_Screen()[i]);
        return "none";
    }

private:
    void paint(const RasterBlock *piece, int left, int top)
    {
        for (int y = 0; y <= piece->height; y++)
            for (int x = 0; x <= piece->width; x++) {
                unsigned char c = piece->data[y * (piece->width + 1) + x];
                if (c != 7) pixels_[(top + y) * 640 + left + x] = c;
            }
    }

    std::vector<unsigned char> pixels_;
};

class SegmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_pc_reset();
        setup_seg();
        install_test_pieces();
        drwfillbox(SET, BACKGROUND, 0, 0, 639, 479);
    }
    void TearDown() override { free_test_pieces(); }
};

TEST_F(SegmentTest, OnMeansExactlyOne)
{
    digit[4][2] = 2;
    EXPECT_EQ(0, on(4, 2));
    digit[4][2] = -1;
    EXPECT_EQ(0, on(4, 2));
    setup_seg();
    EXPECT_EQ(1, on(4, 2));
}

TEST_F(SegmentTest, DrawNumberPutsFourteenPiecesInOrderInTheWormsRow)
{
    const struct {
        int score, worm, tens, units;  // -1: every segment unlit
    } cases[] = {
        {7, 0, 0, 7},  {0, 2, 0, 0},  {-1, 3, -1, -1}, {42, 5, 4, 2},  {19, 1, 1, 9},
        {86, 4, 8, 6}, {35, 0, 3, 5}, {99, 5, 9, 9},   {100, 2, 9, 9}, {3000, 1, 9, 9},
    };
    for (const auto &c : cases) {
        drwfillbox(SET, BACKGROUND, 0, 0, 639, 479);
        draw_number(16 + 4 * c.worm, c.score, c.worm);
        ExpectedScreen expected;
        expected.digit(c.tens, c.worm, 0);
        expected.digit(c.units, c.worm, 35);
        EXPECT_TRUE(expected.matches())
            << "score " << c.score << " worm " << c.worm << ": " << expected.first_difference();
    }
}

TEST_F(SegmentTest, DrawBlankDrawsBothDigitsUnlit)
{
    draw_blank(35, 74 * 2);
    ExpectedScreen expected;
    expected.digit(-1, 2, 0);
    expected.digit(-1, 2, 35);
    EXPECT_TRUE(expected.matches()) << expected.first_difference();
    EXPECT_EQ(fixture_horizontal_colour(6), getpoint(580, 74 * 2 + 18));
}

TEST_F(SegmentTest, ThePiecesColourComesFromTheWormNotTheColourArgument)
{
    draw_number(99, 88, 3);
    EXPECT_EQ(fixture_horizontal_colour(3), getpoint(580, 74 * 3 + 18));  // lit top bar
    EXPECT_EQ(fixture_vertical_colour(3), getpoint(566, 74 * 3 + 30));   // lit upper left
    // Worm 5's row ends at y = 441.
    draw_number(0, 88, 5);
    EXPECT_EQ(fixture_horizontal_colour(5), getpoint(580, 441));
    EXPECT_EQ(BACKGROUND, getpoint(580, 442));
}

TEST_F(SegmentTest, APieceThatWasNeverAllocatedIsSkipped)
{
    game_heap_free(horizontal_piece[3]);
    horizontal_piece[3] = nullptr;
    game_heap_free(vertical_piece[6]);
    vertical_piece[6] = nullptr;
    draw_number(30, 38, 3);
    ExpectedScreen expected;
    expected.digit(3, 3, 0);
    expected.digit(8, 3, 35);
    EXPECT_TRUE(expected.matches()) << expected.first_difference();
}

}  // namespace
