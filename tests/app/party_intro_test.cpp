// The intro built from source for another party against the intro built for ours with that
// party's block written over its own by partyblock, both stripped as the release strips: the
// same bytes, so that the maker page's Linux program for a party is the one its folder builds,
// whatever the compiler and the linker do with the block's bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "assets/party_block.h"
#include "tests/support/scratch_home.h"

namespace {

// Where two programs of one size differ: how many bytes, from where to where, and how many lie
// outside the block, where only the build can have put a difference.
std::string differences(std::string_view a, std::string_view b, std::size_t block) {
    std::size_t count = 0, first = 0, last = 0, outside = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            if (count++ == 0) {
                first = i;
            }
            last = i;
            outside += i < block || i >= block + partyblock::blockBytes;
        }
    }
    return std::to_string(count) + " bytes differ, from " + std::to_string(first) + " to " +
           std::to_string(last) + ", " + std::to_string(outside) +
           " of them outside the block at " + std::to_string(block);
}

TEST(PartyIntroTest, TheIntroBuiltForAnotherPartyIsOursFilledForIt) {
    const std::string built = readFile(OTHER_PARTY_INTRO_BUILT);
    const std::string ours = readFile(OUR_INTRO_STRIPPED);
    const std::string filled = readFile(OTHER_PARTY_INTRO_FILLED);
    const std::string_view marker(partyblock::startMarker, partyblock::markerBytes);
    const std::size_t block = built.find(marker);
    ASSERT_NE(block, std::string::npos) << OTHER_PARTY_INTRO_BUILT << " holds no party block";
    // The two builds hold different blocks at the same place, or the comparison shows nothing.
    ASSERT_EQ(ours.size(), built.size());
    ASSERT_EQ(ours.find(marker), block);
    EXPECT_NE(ours.substr(block, partyblock::blockBytes),
              built.substr(block, partyblock::blockBytes));
    ASSERT_EQ(filled.size(), built.size());
    EXPECT_TRUE(filled == built) << differences(built, filled, block);
}

}  // namespace
