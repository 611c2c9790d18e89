/* Counts the literals of the challenge and reports an all-true assignment
 * when every clause holds a positive literal: enough work to be charged. */
#include <zelk/plugin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* With no clauses at all the answer is 1; a clause of length zero makes it 0, since nothing in it
   can set the flag. */
static int every_clause_has_positive_literal(const zelk_challenge* challenge) {
  for (uint64_t c = 0; c < challenge->clauses.length; ++c) {
    const zelk_clause* clause = &challenge->clauses.data[c];
    int positive = 0;
    for (uint64_t k = 0; k < clause->length; ++k) {
      positive |= clause->data[k] > 0;
    }
    if (!positive) {
      return 0;
    }
  }
  return 1;
}

zelk_error_value entry_point(const zelk_challenge* challenge, void* context,
                             const void* const* table, zelk_optional_text* hyperparameters) {
  /* The text is released unread. A capacity of zero or ZELK_NO_TEXT means there is no heap buffer
     behind the pointer, so free must not be given it. */
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    free(hyperparameters->data);
  }
  if (!every_clause_has_positive_literal(challenge)) {
    return 0;
  }
  const uint64_t n = challenge->num_variables;
  /* The extra byte keeps the request above zero bytes when there are no variables. */
  uint8_t* values = malloc(n + 1);
  memset(values, 1, n);
  const zelk_solution solution = {{n, values, n}};
  const zelk_save_solution_fn save = (zelk_save_solution_fn)table[ZELK_SAVE_SOLUTION_SLOT];
  const zelk_error_value refused = save(context, &solution);
  /* A nonzero result is an error object, released through its own ops; the call itself still
     returns 0. */
  if (refused != 0) {
    ((zelk_error_object*)refused)->ops->release((void*)refused);
  }
  free(values);
  return 0;
}

void help(void) {
  puts("c_plugin: reports all-true when every clause has a positive literal");
}
