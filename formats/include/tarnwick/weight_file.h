// Weights of pairs from text, in the number forms of the point files; knows
// nothing of the pairs they weigh.
// Thread safety: callable from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/formats_export.h"

namespace tarnwick
{

// The weights of n_pair_num pairs, in pair order, from the file ("-":
// standard input): finite numbers >= 0 separated by blanks or commas, one a
// line as numpy.savetxt writes them or several, as in a CSV row. '#' starts a
// comment to the end of its line, and a line of one word before the first
// weight is a header. Throws PointFileError at the place ("W.txt:3:1:
// expected a number, found "x"", "W.txt:4:1: a weight must not be negative,
// found "-2"") or for the whole file ("W.txt: 9 weights, but there are 10
// pairs", "W.txt: every weight is zero", "W.txt: the weights' sum is beyond
// the range of double").
TARNWICK_FORMATS_EXPORT std::vector<double> t_ReadWeights(const std::string &s_path,
                                                          size_t n_pair_num);

} // namespace tarnwick
