// Room addresses as people give them: on the command line, as the server's
// link, as the page's link; the faults named when they are not; and the
// links written for a room. The cases are the table that the page's test
// holds the page's build of this code to as well.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "room_address.h"

namespace {

// One line of the table: its kind and fields, and where it stands.
struct Case {
    std::vector<std::string> fields;
    std::string where;
};

std::string trimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The table's cases of one kind, their fields split at '|'.
std::vector<Case> cases(const std::string &kind)
{
    const std::string path = KIVO_FIXTURES_DIR "/room_addresses.txt";
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    std::vector<Case> found;
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(trimmed(field));
        if (fields[0] == kind)
            found.push_back({std::vector<std::string>(fields.begin() + 1, fields.end()),
                             path + ":" + std::to_string(number)});
    }
    EXPECT_FALSE(found.empty()) << "no cases of " << kind;
    return found;
}

RoomAddress read(const std::string &text)
{
    RoomAddress a;
    std::string fault;
    EXPECT_EQ(room_address_parse(text, &a, &fault), 1) << fault;
    return a;
}

std::string or_none(const std::string &text)
{
    return text.empty() ? "-" : text;
}

} // namespace

TEST(RoomAddress, EveryWayOfNamingARoom)
{
    for (const Case &c : cases("read")) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.fields.size(), 2u);
        RoomAddress a = read(c.fields[0]);
        std::ostringstream got;
        got << a.tls << " " << a.server << " " << a.port << " " << or_none(a.code) << " "
            << or_none(a.page);
        EXPECT_EQ(got.str(), c.fields[1]);
    }
}

TEST(RoomAddress, FaultsAreNamed)
{
    for (const Case &c : cases("fault")) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.fields.size(), 2u);
        RoomAddress a;
        std::string fault;
        EXPECT_EQ(room_address_parse(c.fields[0], &a, &fault), 0);
        EXPECT_EQ(fault, c.fields[1]);
    }
}

TEST(RoomAddress, TheLinkToARoomLeadsBackToIt)
{
    for (const Case &c : cases("link")) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.fields.size(), 3u);
        RoomAddress a = read(c.fields[0]);
        std::string link = room_address_link(a, c.fields[1]);
        EXPECT_EQ(link, c.fields[2]);
        RoomAddress back = read(link);
        EXPECT_EQ(room_address_url(back), room_address_url(a));
        EXPECT_EQ(back.page, a.page);
        EXPECT_EQ(back.code, c.fields[1]);
    }
}

TEST(RoomAddress, TheProgramsLinkAndTheServersAddress)
{
    for (const Case &c : cases("program")) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.fields.size(), 3u);
        EXPECT_EQ(or_none(room_address_program_link(read(c.fields[0]), c.fields[1])), c.fields[2]);
    }
    for (const Case &c : cases("url")) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.fields.size(), 2u);
        EXPECT_EQ(room_address_url(read(c.fields[0])), c.fields[1]);
    }
}
