#pragma once
// One block read from a slave: the 100 holding registers from the block's start address.

#include <array>
#include <cstdint>

constexpr int BlockSize = 100;
using TRegisterBlock = std::array<uint16_t, BlockSize>;
