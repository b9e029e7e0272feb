/*
 * Implements the RC4 stream cipher: the constructor permutes a 256-byte state with the key,
 * keystream() steps two indices through it to emit bytes, and apply() XORs those bytes into data.
 * The state carries over between calls, so bytes must be processed in stream order.
 */
#include "Rc4.h"

#include <utility>

namespace gestione::xls {

Rc4::Rc4(const std::uint8_t *key, std::size_t keyLength)
{
    for (int i = 0; i < 256; ++i)
        m_s[i] = std::uint8_t(i);
    std::uint8_t j = 0;
    std::size_t k = 0;
    for (int i = 0; i < 256; ++i) {
        j = std::uint8_t(j + m_s[i] + key[k]);
        std::swap(m_s[i], m_s[j]);
        // The key repeats cyclically.
        if (++k == keyLength)
            k = 0;
    }
}

void Rc4::keystream(std::uint8_t *out, std::size_t n)
{
    std::uint8_t i = m_i, j = m_j;
    for (std::size_t k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        j = std::uint8_t(j + m_s[i]);
        std::swap(m_s[i], m_s[j]);
        out[k] = m_s[std::uint8_t(m_s[i] + m_s[j])];
    }
    m_i = i;
    m_j = j;
}

void Rc4::apply(std::uint8_t *data, std::size_t n)
{
    std::uint8_t pad[256];
    while (n > 0) {
        // At most 256 bytes at a time, so the pad stays fixed on the stack.
        const std::size_t k = n < sizeof pad ? n : sizeof pad;
        keystream(pad, k);
        for (std::size_t i = 0; i < k; ++i)
            data[i] ^= pad[i];
        data += k;
        n -= k;
    }
}

} // namespace gestione::xls
