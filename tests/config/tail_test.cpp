// The tail of the program file: the build's tool that appends it (and puts it back on an
// installed copy that stripping cut short), and the start-up read of random tails.
#include <random>

#include "config/config.h"
#include "config/config_fixture.h"
#include "harness/editor.h"

namespace {

using namespace configtest;
using harness::TempDir;

int Tool(const std::string& arguments)
{
    const std::string command = "'" QUIBEX_BINARY_DIR "/quibex_tail' " + arguments + " 2>/dev/null";
    return std::system(command.c_str());
}

std::string ShippedTailBytes()
{
    // The record's last four bytes are the start of the text after it: "Quibex 7.20", then zeros.
    return "\x26" + std::string(MARKER) + ByteString({0x01, 0x00, 0x00, 0x00, 0x00}) + FactoryColours() +
           "Quibex 7.20" + std::string(84, '\0');
}

TEST(Tail, TheToolAppendsTheShippedTailOnce)
{
    TempDir dir;
    const std::string program = dir.Write("prog", harness::Pattern(5000));
    EXPECT_EQ(Tool("append '" + program + "'"), 0);
    EXPECT_EQ(dir.Read("prog"), harness::Pattern(5000) + ShippedTailBytes());
    EXPECT_EQ(Tool("append '" + program + "'"), 0);
    EXPECT_EQ(dir.Read("prog").size(), 5150u);
    EXPECT_NE(Tool("append '" + dir.File("missing") + "'"), 0);
}

// An installed copy keeps the settings of the built program: the tail goes back on when
// stripping cut it off, and an installed copy that still has one is left as it is.
TEST(Tail, TheToolPutsTheBuiltTailBackOnAStrippedCopy)
{
    TempDir dir;
    std::string record = FactoryRecord();
    record[2] = '\x01';
    const std::string built = dir.Write("built", harness::Pattern(6000) + Tail(record));
    const std::string stripped = dir.Write("installed", harness::Pattern(4000));
    EXPECT_EQ(Tool("keep '" + built + "' '" + stripped + "'"), 0);
    EXPECT_EQ(dir.Read("installed"), harness::Pattern(4000) + Tail(record));
    const std::string whole = dir.Write("whole", harness::Pattern(100) + Tail(FactoryRecord()));
    EXPECT_EQ(Tool("keep '" + built + "' '" + whole + "'"), 0);
    EXPECT_EQ(dir.Read("whole"), harness::Pattern(100) + Tail(FactoryRecord()));
    // A built program without a tail gives the shipped one.
    const std::string plain = dir.Write("plain", "no tail");
    const std::string other = dir.Write("other", harness::Pattern(300));
    EXPECT_EQ(Tool("keep '" + plain + "' '" + other + "'"), 0);
    EXPECT_EQ(dir.Read("other"), harness::Pattern(300) + ShippedTailBytes());
}

// Random ends of files at start: the block is taken only with the marker exactly in place, and
// then it is the record's first 16 bytes whatever they are.
TEST(Tail, StartUpReadsRandomTailsSafely)
{
    TempDir dir;
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        std::string record;
        for (int i = 0; i < 20; ++i) record += static_cast<char>(byte(random));
        std::string bytes = harness::Pattern(static_cast<size_t>(round)) + Tail(record);
        const bool spoil = round % 3 == 0;
        if (spoil) {
            const size_t at = bytes.size() - 149 + static_cast<size_t>(round % 38);
            bytes[at] = static_cast<char>(bytes[at] ^ (1 + round % 255));
        }
        const std::string file = dir.Write("p", bytes);
        harness::RunOptions options;
        options.env.emplace_back("QUIBEX", file);
        harness::ResetEditor({}, options);
        config::LoadProgramSettings();
        const shell::ConfigBlock& b = shell::configBlock;
        std::string got = ByteString({b.confirmWrites, b.exitWithoutConfirm, b.hexValues, b.internationalChars,
                                      b.reserved});
        for (int k = 1; k <= 11; ++k) got += static_cast<char>(b.colors[k]);
        const std::string shipped = ByteString({0x01, 0x00, 0x00, 0x00, 0x00}) + FactoryColours();
        ASSERT_EQ(got, spoil ? shipped : record.substr(0, 16)) << "round " << round;
    }
}

}  // namespace
