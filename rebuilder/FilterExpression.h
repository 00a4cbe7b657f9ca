// The user's filter over machine names: a Perl-compatible regular expression
// (PCRE2) that a name must match whole to get a set.
//
// Matching neither recurses on the machine stack nor backtracks without
// bound: the interpreter keeps its backtracking frames on the heap, and each
// match stops once it has made kMatchLimit backtracking steps, nested
// kDepthLimit frames deep or used kHeapLimitKiB of memory. A match that stops
// there gives GaveUp, which callers treat as no match. Names are matched as
// bytes; every name of a data file is far below those limits for any filter
// that does not backtrack exponentially.
//
// The compiled expression is only read while matching: one object serves
// several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

class FilterExpression {
 public:
  enum class Result { Match, NoMatch, GaveUp };

  static constexpr std::uint32_t kMatchLimit = 1'000'000;
  static constexpr std::uint32_t kDepthLimit = 10'000;
  static constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

  // Compiles pattern for whole-name matches. Returns nothing when it is no
  // valid expression; error then says why and where ("missing closing
  // parenthesis at offset 3"). Throws std::bad_alloc when memory runs out.
  static std::optional<FilterExpression> compile(const std::string& pattern, std::string& error);

  // Whether the whole of name matches. Thread-safe.
  Result match(std::string_view name) const;

 private:
  struct CodeFree {
    void operator()(pcre2_real_code_8* code) const;
  };
  struct ContextFree {
    void operator()(pcre2_real_match_context_8* context) const;
  };

  FilterExpression() = default;

  std::unique_ptr<pcre2_real_code_8, CodeFree> code_;
  std::unique_ptr<pcre2_real_match_context_8, ContextFree> context_;
};
