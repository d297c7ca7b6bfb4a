#pragma once
// The maker's contact data as the about dialog shows it. One table, so that a maker
// supplies theirs in one place; until then the values are fictitious, on domains
// reserved for examples.

namespace Branding {
inline constexpr char CompanyName[] = "Example Instruments Ltd.";
inline constexpr char Street[] = "Sample Street 1";
inline constexpr char PostalCodeAndCity[] = "00000 Example City";
inline constexpr char Country[] = "Exampleland";
inline constexpr char Phone[] = "+00 000 000 000";
inline constexpr char Email[] = "support@example.com";
inline constexpr char Web[] = "https://www.example.org";
inline constexpr char CopyrightHolder[] = "Example Instruments Ltd.";
inline constexpr char CopyrightYears[] = "2019";
} // namespace Branding
