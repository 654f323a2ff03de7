#include "PngFile.h"

#include "error.h"
#include "owners.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

namespace {

std::uint32_t crc32(const std::uint8_t* data, size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

class Bytes {
public:
    void byte(std::uint8_t value) { data_.push_back(value); }
    void big32(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(value >> shift));
    }
    void append(const void* bytes, size_t size) {
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        data_.insert(data_.end(), begin, begin + size);
    }
    // A chunk: length, type, data, and the CRC of type and data.
    void chunk(const char type[4], const std::vector<std::uint8_t>& content) {
        big32(static_cast<std::uint32_t>(content.size()));
        const size_t start = data_.size();
        append(type, 4);
        append(content.data(), content.size());
        big32(crc32(data_.data() + start, data_.size() - start));
    }
    std::vector<std::uint8_t>& data() { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

// The scanlines, each after its filter byte (0: none), as a zlib stream of
// stored blocks.
std::vector<std::uint8_t> zlibStored(const Image& image) {
    const size_t row = static_cast<size_t>(image.width) * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), image.rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y)),
                   image.rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y + 1)));
    }
    Bytes stream;
    stream.byte(0x78);  // deflate, 32K window
    stream.byte(0x01);  // no preset dictionary; the header is a multiple of 31
    size_t at = 0;
    do {
        const size_t size = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + size == raw.size();
        stream.byte(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
        stream.byte(static_cast<std::uint8_t>(size & 0xFF));
        stream.byte(static_cast<std::uint8_t>(size >> 8));
        stream.byte(static_cast<std::uint8_t>(~size & 0xFF));
        stream.byte(static_cast<std::uint8_t>(~size >> 8 & 0xFF));
        stream.append(raw.data() + at, size);
        at += size;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed data
    for (std::uint8_t value : raw) {
        a = (a + value) % 65521;
        b = (b + a) % 65521;
    }
    stream.big32(b << 16 | a);
    return std::move(stream.data());
}

}  // namespace

void writePng(const std::wstring& path, const Image& image) {
    Bytes file;
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.append(signature, sizeof signature);
    Bytes header;
    header.big32(static_cast<std::uint32_t>(image.width));
    header.big32(static_cast<std::uint32_t>(image.height));
    header.byte(8);  // bits a sample
    header.byte(2);  // RGB
    header.byte(0);  // deflate
    header.byte(0);  // adaptive filtering, every line with filter 0
    header.byte(0);  // not interlaced
    file.chunk("IHDR", header.data());
    file.chunk("IDAT", zlibStored(image));
    file.chunk("IEND", {});

    const auto fail = [&](DWORD error) {
        const HRESULT code = HRESULT_FROM_WIN32(error);
        throw platform::Error(code, L"cannot write " + path + L": " + platform::messageOf(code));
    };
    const platform::unique_hfile handle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) fail(GetLastError());
    DWORD written = 0;
    if (!WriteFile(handle.get(), file.data().data(), static_cast<DWORD>(file.data().size()), &written, nullptr))
        fail(GetLastError());
    if (written != file.data().size()) fail(ERROR_WRITE_FAULT);
}

}  // namespace host
