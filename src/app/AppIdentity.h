#pragma once
// The texts with which the program names itself, and the formatter for the
// gateway's version words.

#include <QString>
#include <cstdint>

namespace AppIdentificators {
inline constexpr char ApplicationName[] = "LINKORA Tool";
inline constexpr char ApplicationVersion[] = "V1.09.3";
inline constexpr char ReleaseDate[] = "2019-11-20";
inline constexpr char ApplicationDescription[] = "Configuration tool for gateway 1-Wire / Modbus RTU.";
// Name, one blank, version.
inline constexpr char ApplicationTitle[] = "LINKORA Tool V1.09.3";
// Name and version without a blank: the single-instance lock and message share it.
inline constexpr char InstanceName[] = "LINKORA ToolV1.09.3";
// Task-bar text between the toolkit's start and the creation of the main window.
inline constexpr char StartupTitle[] = "LINKORA-MOD Tool";
} // namespace AppIdentificators

// A version word such as 109 as "V1.09"; the minor part is the value modulo 100.
QString FormatVersion(int32_t value);
