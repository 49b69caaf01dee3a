// The structure readers on sectors that hold nothing they know: said plainly, and every reader,
// chosen by hand, stays inside the sector and the target whatever the bytes are.
#include <random>

#include "view/structures_fixture.h"

namespace {

using namespace structtest;
using view::Structure;

TEST(StructureGuess, SectorsOfNoKnownStructureAreSaidToBeSo)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"zeros", std::string(512, '\0')},
        {"text", std::string(512, 'a')},
        {"55AA alone", std::string(510, '\0') + "\x55\xAA"},
        {"a partition table with a boot flag of 12h", std::string(446, '\0') + "\x12" + std::string(63, '\x01') + "\x55\xAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image(c.bytes + std::string(512 * 7, '\0'));
        Read r(image, 0);
        EXPECT_EQ(r.guessed, Structure::None);
        EXPECT_EQ(r.report.title, "No known structure");
        ASSERT_EQ(r.report.fields.size(), 1u);
        EXPECT_EQ(r.report.fields[0].text, "no known structure");
    }
}

// Random sectors, read as every structure, on targets of a few sectors: no field reaches past
// the sector, no read past the target, every jump lands inside it.
TEST(StructureGuess, EveryReaderKeepsToTheSectorAndTheTarget)
{
    std::mt19937_64 random(20270102);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(512 * 4, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        if (round % 2 == 0) bytes.replace(510, 2, "\x55\xAA");
        if (round % 3 == 0) bytes.replace(0, 8, "EFI PART");
        Image image(bytes);
        for (int kind = 0; kind < view::STRUCTURE_COUNT; ++kind) {
            Read r(image, round % 4, static_cast<Structure>(kind));
            for (const view::StructureField& f : r.report.fields) {
                EXPECT_LE(f.offset + f.length, 512) << f.name;
                EXPECT_LT(f.jump, image.Sectors()) << f.name;
            }
        }
        EXPECT_EQ(image.readsOutside, 0);
    }
}

}  // namespace
