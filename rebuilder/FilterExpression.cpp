#define PCRE2_CODE_UNIT_WIDTH 8
#include "rebuilder/FilterExpression.h"

#include <new>

#include <pcre2.h>

namespace {

// The text of a PCRE2 error code.
std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// Frees match data when it goes out of scope.
struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

}  // namespace

void FilterExpression::CodeFree::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }

void FilterExpression::ContextFree::operator()(pcre2_real_match_context_8* context) const {
  pcre2_match_context_free(context);
}

std::optional<FilterExpression> FilterExpression::compile(const std::string& pattern, std::string& error) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  FilterExpression expression;
  // Anchored at both ends: a match has to cover the whole name.
  expression.code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       PCRE2_ANCHORED | PCRE2_ENDANCHORED, &code, &offset, nullptr));
  if (!expression.code_) {
    if (code == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    error = errorText(code) + " at offset " + std::to_string(offset);
    return std::nullopt;
  }
  expression.context_.reset(pcre2_match_context_create(nullptr));
  if (!expression.context_) throw std::bad_alloc();
  pcre2_set_match_limit(expression.context_.get(), kMatchLimit);
  pcre2_set_depth_limit(expression.context_.get(), kDepthLimit);
  pcre2_set_heap_limit(expression.context_.get(), kHeapLimitKiB);
  return expression;
}

FilterExpression::Result FilterExpression::match(std::string_view name) const {
  MatchData matchData(code_.get());
  if (matchData.data == nullptr) throw std::bad_alloc();
  const int result = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0,
                                 matchData.data, context_.get());
  if (result >= 0) return Result::Match;
  if (result == PCRE2_ERROR_NOMATCH) return Result::NoMatch;
  // The limits, memory, or anything else that kept the match from ending.
  return Result::GaveUp;
}
