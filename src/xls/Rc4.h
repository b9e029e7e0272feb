#pragma once

#include <cstddef>
#include <cstdint>

namespace gestione::xls {

// RC4 stream cipher, small enough to keep here (OpenSSL 3 only offers it through its legacy provider).
class Rc4
{
public:
    Rc4(const std::uint8_t *key, std::size_t keyLength);

    // XORs the next n keystream bytes into data.
    void apply(std::uint8_t *data, std::size_t n);
    // Writes the next n keystream bytes.
    void keystream(std::uint8_t *out, std::size_t n);

private:
    std::uint8_t m_s[256];
    std::uint8_t m_i = 0;
    std::uint8_t m_j = 0;
};

} // namespace gestione::xls
