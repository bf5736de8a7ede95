// Unicode character data for case mapping and the numeric categories. The tables are generated
// from the Unicode Character Database by scripts/make-unicode-tables into unicode_tables.cpp;
// every list is sorted by code point and its entries do not overlap.
#pragma once

#include <cstdint>
#include <span>

namespace kovra::unicode {

// The Unicode version the tables were made from, such as "15.0.0".
extern const char kUnicodeVersion[];

// The code points first..last.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// Each of first, first + stride, first + 2 * stride, ... up to last maps to itself plus delta.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

// A code point whose mapping is several code points; unused places hold 0.
struct FullCase {
  char32_t code_point;
  char32_t mapping[3];
};

// General categories Nd, Nl and No.
std::span<const CodeRange> numeric_ranges();
// The Cased and Case_Ignorable properties, for the final form of sigma.
std::span<const CodeRange> cased_ranges();
std::span<const CodeRange> case_ignorable_ranges();
// Simple mappings (one code point to another), with the full mappings' single code points.
std::span<const CaseRun> lower_runs();
std::span<const CaseRun> upper_runs();
// Full mappings to more than one code point; they win over the runs.
std::span<const FullCase> lower_full();
std::span<const FullCase> upper_full();

}  // namespace kovra::unicode
