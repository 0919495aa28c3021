#pragma once
#include <morvane/Export.h>

#include <cstddef>
#include <new>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A class marked with MORVANE_LIBRARY_HEAP is allocated and freed by the
// engine library's own allocator, whichever side says new or delete. The
// older build's library allocates from the foundation's heap, and an object a
// client makes with new is freed by its deleting destructor or release()
// inside the library: both ends must use the same heap. The nothrow forms are
// declared too, since a class-scope operator new hides the global ones.
#define MORVANE_LIBRARY_HEAP                                                      \
    static void* operator new(std::size_t size);                                  \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;  \
    static void operator delete(void* p) noexcept;                                \
    static void operator delete(void* p, const std::nothrow_t&) noexcept;         \
    static void* operator new(std::size_t, void* place) noexcept { return place; } \
    static void operator delete(void*, void*) noexcept {}

namespace qel {

// The library's heap, for memory that either side may grow or free: null
// when it is exhausted (libraryHeapAllocate may be given 0 bytes).
MORVANE_API void* libraryHeapAllocate(std::size_t size) noexcept;
MORVANE_API void libraryHeapFree(void* p) noexcept;

// A standard allocator over the library's heap. A container that the library
// fills and the client may also grow, shrink or destroy through a reference
// the API hands out uses it, so every block of it comes from and goes back to
// one heap whichever side's code runs.
template <class T>
class LibraryAllocator {
public:
    using value_type = T;

    LibraryAllocator() noexcept = default;
    template <class U>
    LibraryAllocator(const LibraryAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = libraryHeapAllocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { libraryHeapFree(p); }

    template <class U>
    bool operator==(const LibraryAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const LibraryAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A vector, map or string of the API that the client may change in place: on
// the library's heap in the older build, where the library has a heap of its
// own; the plain standard type in the current build, where both sides share one.
#ifdef MORVANE_OLDER_BUILD
template <class T>
using LibraryVector = std::vector<T, LibraryAllocator<T>>;
template <class K, class V>
using LibraryMap = std::map<K, V, std::less<K>, LibraryAllocator<std::pair<const K, V>>>;

// A text field of a record the library fills and the client may rewrite in
// place. It reads, compares, joins and converts like a std::string (joins
// give std::string), and is assigned from one; only its blocks come from the
// library's heap. Wholly inline: its allocator is what keeps it on one heap.
class LibraryString : public std::basic_string<char, std::char_traits<char>, LibraryAllocator<char>> {
    using Base = std::basic_string<char, std::char_traits<char>, LibraryAllocator<char>>;
    template <class T>
    using IfText = std::enable_if_t<std::is_convertible<const T&, std::string_view>::value, int>;

public:
    using Base::Base;
    LibraryString() noexcept = default;
    LibraryString(const Base& s) : Base(s) {}
    LibraryString(Base&& s) noexcept : Base(std::move(s)) {}
    LibraryString(const std::string& s) : Base(s.data(), s.size()) {}

    LibraryString& operator=(const std::string& s)
    {
        assign(s.data(), s.size());
        return *this;
    }
    LibraryString& operator=(const char* s)
    {
        assign(s);
        return *this;
    }
    LibraryString& operator=(char c)
    {
        assign(1, c);
        return *this;
    }
    using Base::operator+=;
    LibraryString& operator+=(const std::string& s)
    {
        append(s.data(), s.size());
        return *this;
    }

    operator std::string() const { return std::string(data(), size()); }

    // The same texts, whichever side holds them; the pair of two of these
    // comes first so that neither template is asked.
    friend bool operator==(const LibraryString& a, const LibraryString& b) noexcept { return view(a) == view(b); }
    friend bool operator!=(const LibraryString& a, const LibraryString& b) noexcept { return !(a == b); }
    template <class T, IfText<T> = 0>
    friend bool operator==(const LibraryString& a, const T& b) noexcept
    {
        return view(a) == std::string_view(b);
    }
    template <class T, IfText<T> = 0>
    friend bool operator==(const T& a, const LibraryString& b) noexcept
    {
        return std::string_view(a) == view(b);
    }
    template <class T, IfText<T> = 0>
    friend bool operator!=(const LibraryString& a, const T& b) noexcept
    {
        return !(a == b);
    }
    template <class T, IfText<T> = 0>
    friend bool operator!=(const T& a, const LibraryString& b) noexcept
    {
        return !(a == b);
    }
    friend bool operator<(const LibraryString& a, const LibraryString& b) noexcept { return view(a) < view(b); }

    friend std::string operator+(const LibraryString& a, const LibraryString& b) { return join(view(a), view(b)); }
    template <class T, IfText<T> = 0>
    friend std::string operator+(const LibraryString& a, const T& b)
    {
        return join(view(a), std::string_view(b));
    }
    template <class T, IfText<T> = 0>
    friend std::string operator+(const T& a, const LibraryString& b)
    {
        return join(std::string_view(a), view(b));
    }
    friend std::string operator+(const LibraryString& a, char b) { return join(view(a), std::string_view(&b, 1)); }
    friend std::string operator+(char a, const LibraryString& b) { return join(std::string_view(&a, 1), view(b)); }

private:
    static std::string_view view(const LibraryString& s) noexcept { return std::string_view(s.data(), s.size()); }
    static std::string join(std::string_view a, std::string_view b)
    {
        std::string s;
        s.reserve(a.size() + b.size());
        s.append(a.data(), a.size()).append(b.data(), b.size());
        return s;
    }
};
#else
template <class T>
using LibraryVector = std::vector<T>;
template <class K, class V>
using LibraryMap = std::map<K, V>;
using LibraryString = std::string;
#endif

}  // namespace qel
