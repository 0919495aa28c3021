#pragma once
#include <cstdint>

namespace qel {

// Byte arrays a client made with its own new[] and handed to the library to
// free: the pixels an Image adopts from loadDynamicImage or from a codec the
// client registered. In the older build the library's new and delete are its
// own (its export map keeps them local), so such an array must go back
// through the client's array delete; in the current build both sides share
// the process's heap.
class ClientArrays {
public:
    // p, an array of the client's heap, is now the library's to free.
    static void adopt(const std::uint8_t* p);
    // The client has p back: nothing in the library frees it any more.
    static void giveBack(const std::uint8_t* p);
    // Frees an array the library owns with the array delete of the heap that
    // gave it.
    static void destroy(std::uint8_t* p);
};

}  // namespace qel
