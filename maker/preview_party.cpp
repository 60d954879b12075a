// The party's own part of the intro on the maker page: room for its block (its text, inks and
// window title), that the page fills from the tools' preview block after the intro is
// instantiated and before any of its code runs, as a loader lays down a program's data.
// Nothing in this file reads it, so nothing here is folded to the empty room it starts as.
#include <emscripten/emscripten.h>

#include "assets/party_block.h"

extern const partyblock::PartyBlock partyBlock = {};

// Where the page lays the block: part 0, the whole of it.
extern "C" EMSCRIPTEN_KEEPALIVE const void* makerPartyRoom(int part) {
    return part == 0 ? &partyBlock : nullptr;
}
