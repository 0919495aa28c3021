#pragma once
// A bounded little-endian reader over the bytes of one chunk, read in place.
//
// Model files come from game data that may be damaged or hostile, so the
// reader never goes past its end: a read that runs short copies what is
// there, zero-fills the rest and marks the reader exhausted. Callers loop over
// counts taken from the file only while the reader is not exhausted, and size
// reservations with boundedCount, so a huge count can neither hang the loop
// nor exhaust memory.
#include "core/ByteOrder.h"

#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace stolvar {
class MemoryStream;
}

namespace qel {

class MzReader {
public:
    MzReader(const std::uint8_t* data, std::uint32_t size) : m_data(data), m_size(data ? size : 0) {}
    // The unread rest of a memory stream (from its position to its length).
    explicit MzReader(const stolvar::MemoryStream& stream);

    std::uint32_t position() const { return m_pos; }
    std::uint32_t size() const { return m_size; }
    std::uint32_t remaining() const { return m_size - m_pos; }
    // Some read ran short: everything after it is zero.
    bool exhausted() const { return m_exhausted; }

    // Copies n bytes; on a short read copies what is left, zero-fills the rest
    // of out, marks the reader exhausted and returns false.
    bool read(void* out, std::uint32_t n)
    {
        if (n <= remaining()) {
            if (n) std::memcpy(out, m_data + m_pos, n);
            m_pos += n;
            return true;
        }
        const std::uint32_t have = remaining();
        if (have) std::memcpy(out, m_data + m_pos, have);
        std::memset(static_cast<std::uint8_t*>(out) + have, 0, n - have);
        m_pos = m_size;
        m_exhausted = true;
        return false;
    }

    // n bytes in place, or null (and exhausted, position at the end) when
    // fewer remain.
    const std::uint8_t* take(std::uint32_t n)
    {
        if (n > remaining()) {
            m_pos = m_size;
            m_exhausted = true;
            return nullptr;
        }
        const std::uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    bool skip(std::uint32_t n) { return take(n) != nullptr; }

    std::uint8_t u8()
    {
        std::uint8_t v;
        read(&v, 1);
        return v;
    }
    std::uint16_t u16()
    {
        std::uint8_t b[2];
        read(b, 2);
        return loadLE16(b);
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32()
    {
        std::uint8_t b[4];
        read(b, 4);
        return loadLE32(b);
    }
    float f32()
    {
        std::uint8_t b[4];
        read(b, 4);
        return loadLEFloat(b);
    }
    Vector3 vector3()
    {
        const float x = f32();
        const float y = f32();
        const float z = f32();
        return Vector3(x, y, z);
    }
    Color3 color3()
    {
        const float r = f32();
        const float g = f32();
        const float b = f32();
        return Color3(r, g, b);
    }
    Quaternion quaternion()
    {
        const float x = f32();
        const float y = f32();
        const float z = f32();
        const float w = f32();
        return Quaternion(x, y, z, w);
    }

    // A name: a u8 length n and n bytes without terminator. A name cut by the
    // end of the data keeps the bytes that are there. False when cut.
    bool name(std::string& out);

    // How many records of at least minRecordSize bytes the rest can hold:
    // count, or less. For reservations only.
    std::uint32_t boundedCount(std::uint32_t count, std::uint32_t minRecordSize) const
    {
        const std::uint32_t fit = minRecordSize ? remaining() / minRecordSize : remaining();
        return count < fit ? count : fit;
    }

    // The key-list time rule shared with Fb files: offset + stored time (u32
    // arithmetic), moved one millisecond on when it ends in 2, 5 or 8.
    static std::uint32_t keyTime(std::uint32_t offset, std::uint32_t stored)
    {
        std::uint32_t t = offset + stored;
        const std::uint32_t r = t % 10u;
        if (r == 2 || r == 5 || r == 8) ++t;
        return t;
    }

    // A key list: u32 count, then count keys of {u32 time, value}. Keys are
    // appended in file order, each only when read whole; every key appended
    // clears the track's static flag. readValue(MzReader&) -> T reads one
    // value of valueSize bytes.
    template <class T, class ReadValue>
    void keyList(KeyFrames<T>& track, std::uint32_t timeOffset, std::uint32_t valueSize, ReadValue readValue)
    {
        keys(track, valueSize, readValue, [timeOffset](std::uint32_t stored) { return keyTime(timeOffset, stored); });
    }

    // The same list with the times taken as stored (the bone tracks of MZ
    // files).
    template <class T, class ReadValue>
    void keyListAsStored(KeyFrames<T>& track, std::uint32_t valueSize, ReadValue readValue)
    {
        keys(track, valueSize, readValue, [](std::uint32_t stored) { return stored; });
    }

    template <class T, class ReadValue, class MapTime>
    void keys(KeyFrames<T>& track, std::uint32_t valueSize, ReadValue readValue, MapTime mapTime)
    {
        const std::uint32_t count = u32();
        if (exhausted() || count == 0) return;
        const std::uint32_t keySize = 4 + valueSize;
        // Only whole keys are keys: those are read from a reader over exactly
        // their bytes, into keys sized once.
        const std::uint32_t whole = boundedCount(count, keySize);
        const std::uint8_t* bytes = m_data + m_pos;
        m_pos += whole * keySize;
        auto& keys = track.keys;
        const std::size_t base = keys.size();
        keys.resize(base + whole);
        KeyFrame<T>* out = keys.data() + base;
        for (std::uint32_t i = 0; i < whole; ++i, bytes += keySize) {
            // A reader of its own over each key: its size is known here, so
            // its bounds checks fold away and it lives in registers.
            MzReader key(bytes, keySize);
            out[i].time = mapTime(key.u32());
            out[i].value = readValue(key);
        }
        if (whole) track.isStatic = 0;
        if (whole < count) {
            // A key that is not whole is not a key.
            m_pos = m_size;
            m_exhausted = true;
        }
    }

    // The key-list value forms.
    void floatKeys(KeyFrames<float>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 4, [](MzReader& r) { return r.f32(); });
    }
    void byteAsFloatKeys(KeyFrames<float>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 1, [](MzReader& r) { return static_cast<float>(r.u8()); });
    }
    void u16Keys(KeyFrames<std::uint16_t>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 2, [](MzReader& r) { return r.u16(); });
    }
    void i16Keys(KeyFrames<std::int32_t>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 2, [](MzReader& r) { return static_cast<std::int32_t>(r.i16()); });
    }
    void colorKeys(KeyFrames<Color3>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 12, [](MzReader& r) { return r.color3(); });
    }
    void vector3Keys(KeyFrames<Vector3>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 12, [](MzReader& r) { return r.vector3(); });
    }
    void quaternionKeys(KeyFrames<Quaternion>& track, std::uint32_t offset = 0)
    {
        keyList(track, offset, 16, [](MzReader& r) { return r.quaternion(); });
    }

private:
    const std::uint8_t* m_data;
    std::uint32_t m_size;
    std::uint32_t m_pos = 0;
    bool m_exhausted = false;
};

}  // namespace qel
