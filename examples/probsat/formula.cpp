/*
 * Flattens the host's nested clause list into a Formula and builds the reverse index from literals
 * to clauses. copy_clauses must run first: it checks each literal, and index_occurrences relies on
 * that for its unchecked indexing.
 */
#include "formula.h"

#include <zelk/support/fault.h>
#include <zelk/support/slice.h>

namespace probsat {
namespace {

using zelk::support::Place;
using zelk::support::Slice;

void check_literal(int32_t literal, uint64_t num_variables) {
  // The most negative int32_t maps to variable 2^31 - 1, which is refused because read_formula
  // caps num_variables at that number.
  if (literal == 0 || variable_of(literal) >= num_variables) {
    zelk::support::raise_fault_formatted(Place::here(), "literal %d names no variable of 1..%llu",
                                         literal, static_cast<unsigned long long>(num_variables));
  }
}

// The literals, clause after clause, with each clause's start.
void copy_clauses(const zelk_challenge& challenge, Formula& formula) {
  const auto clauses = Slice<zelk_clause>::of(challenge.clauses);
  formula.clause_start = Array<uint64_t>::with_capacity(clauses.size() + 1);
  // The leading 0 gives one entry more than there are clauses, so each clause's end is the next
  // one's start and num_clauses works for an empty list.
  formula.clause_start.push(0);
  for (const zelk_clause& clause : clauses) {
    const auto literals = Slice<int32_t>::of(clause);
    formula.has_empty_clause = formula.has_empty_clause || literals.empty();
    formula.literals.reserve(literals.size());
    for (const int32_t literal : literals) {
      check_literal(literal, formula.num_variables);
      formula.literals.push(literal);
    }
    formula.clause_start.push(formula.literals.size());
  }
}

// Counting sort of (literal, clause) pairs by literal.
void index_occurrences(Formula& formula) {
  const uint64_t num_literals = 2 * formula.num_variables;
  formula.occurrence_start = Array<uint64_t>::filled(num_literals + 1, 0);
  for (const int32_t literal : formula.literals) {
    // Counts sit one slot above their literal so that the running sum turns them into starts.
    // Clauses (1), (-1), (1) over one variable count to 0, 2, 1 and sum to 0, 2, 3.
    ++formula.occurrence_start.unchecked(literal_index(variable_of(literal), literal < 0) + 1);
  }
  for (uint64_t i = 0; i < num_literals; ++i) {
    formula.occurrence_start.unchecked(i + 1) += formula.occurrence_start.unchecked(i);
  }
  // The copy serves as write cursors, leaving occurrence_start intact. In that example occurrences
  // becomes 0, 2, 1. A literal repeated within a clause lists the clause once per repeat, which
  // keeps per-clause counts in step when its variable flips.
  Array<uint64_t> next = Array<uint64_t>::copy_of(formula.occurrence_start.span());
  formula.occurrences = Array<uint64_t>::filled(formula.literals.size(), 0);
  for (uint64_t clause = 0; clause < formula.num_clauses(); ++clause) {
    for (uint64_t k = formula.clause_start[clause]; k < formula.clause_start[clause + 1]; ++k) {
      const int32_t literal = formula.literals.unchecked(k);
      formula.occurrences.unchecked(
          next.unchecked(literal_index(variable_of(literal), literal < 0))++) = clause;
    }
  }
}

} // namespace

Formula read_formula(const zelk_challenge& challenge) {
  // No literal names a variable past 2^31 - 1.
  if (challenge.num_variables > INT32_MAX) {
    zelk::support::raise_fault_formatted(Place::here(),
                                         "num_variables %llu is more than a literal can name",
                                         static_cast<unsigned long long>(challenge.num_variables));
  }
  Formula formula;
  formula.num_variables = challenge.num_variables;
  copy_clauses(challenge, formula);
  index_occurrences(formula);
  return formula;
}

} // namespace probsat
