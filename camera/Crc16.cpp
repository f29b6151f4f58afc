/*
 * Computes CRC-16/MODBUS bit by bit and renders byte strings as upper-case hex. Crc16Bytes splits
 * the byte-swapped register value into the two bytes to append.
 */
#include "camera/Crc16.h"

namespace gs {

std::uint16_t Crc16(const std::string& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ static_cast<unsigned char>(c));
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            // Shifting right and XORing with the reflected polynomial processes each byte's least
            // significant bit first.
            if (lsb)
                crc = static_cast<std::uint16_t>(crc ^ 0xA001U);
        }
    }
    // Register pair order of the table method: low-order CRC byte in the high byte.
    return static_cast<std::uint16_t>(((crc & 0xFFU) << 8) | (crc >> 8));
}

std::string Crc16Bytes(const std::string& bytes) {
    const std::uint16_t value = Crc16(bytes);
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFFU)};
}

std::string BytesToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // High nibble first: 0x0A becomes "0A".
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

}  // namespace gs
