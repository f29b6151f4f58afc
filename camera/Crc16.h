#pragma once

#include <cstdint>
#include <string>

namespace gs {

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final
// XOR) as the LED board checks it.
//
// Crc16 returns the value in the register order of the Modbus table method:
// the high byte is the CRC's low-order byte, so the bytes to append are the
// value's high byte first. For "123456789" the CRC is 0x4B37; Crc16 gives
// 0x374B and Crc16Bytes the two bytes 37 4B.
std::uint16_t Crc16(const std::string& bytes);
std::string Crc16Bytes(const std::string& bytes);

// Two upper-case hexadecimal digits per byte, no separators.
std::string BytesToHex(const std::string& bytes);

}  // namespace gs
