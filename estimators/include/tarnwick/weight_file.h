// Weights of pairs from text, one number a line, in the number forms of the
// point files; knows nothing of the pairs they weigh.
#pragma once

#include <string>
#include <vector>

// Every weight of the file ("-": standard input), in file order. A line that
// is blank or whose first non-blank character is '#' is skipped, as is one
// header word before the first weight; every other line holds one finite
// number >= 0 between optional blanks. Throws PointFileError at the place:
// "W.txt:3:1: expected a number, found "x"", "W.txt:4:1: a weight must not be
// negative, found "-2"", or "W.txt: no weights".
std::vector<double> t_ReadWeights(const std::string &s_path);
