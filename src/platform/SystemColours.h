#pragma once
// Colours as plain values, and the Windows default system colours the layout was
// drawn against, fixed here so that every platform shows the same picture.

#include <cstdint>

struct TRgb
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;

    constexpr bool operator==(const TRgb& other) const { return R == other.R && G == other.G && B == other.B; }
    constexpr bool operator!=(const TRgb& other) const { return !(*this == other); }
};

constexpr TRgb ClHotLight {0, 102, 204};
constexpr TRgb ClBtnFace {240, 240, 240};
constexpr TRgb ClWindowText {0, 0, 0};
constexpr TRgb ClWhite {255, 255, 255};
