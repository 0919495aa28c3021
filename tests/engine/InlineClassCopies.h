#pragma once
// What a client program holds of the engine's value classes: copies,
// assignments and destructions that the compiler writes into the program
// from the public headers (InlineClassCopies.cpp). Were the library to bind
// its own calls to such members through the symbol table, these copies
// would replace its own, and the library would allocate with the client's
// heap; a model loaded through the library afterwards shows it.
#include <cstddef>

namespace clientheap {

class InlineClassCopies {
public:
    // Copies, assigns and drops one object of each value class whose
    // members the headers leave inline, all made by the client; the number
    // of copies that came out equal to their originals.
    static std::size_t copyEach();
    // How many value classes copyEach goes through.
    static std::size_t classCount();
    // Members the client never calls but that its program holds all the same
    // (the assignment of a part the engine owns, for one): their addresses,
    // so that the compiler keeps them.
    static std::size_t heldMembers();
};

}  // namespace clientheap
