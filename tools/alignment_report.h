// What tarnwick-align shows of its rows: the table people read, CSV, JSON,
// the matrix file, list B moved by a row's estimate, the residuals of every
// pair and the targets. Knows nothing of where the text goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/alignment.h"
#include "tools/json_text.h"

// "pairs: N", a header and one aligned line a row; then the targets, if any,
// and the recommendation.
std::string s_AlignmentTable(const AlignmentRun &r_t_run, size_t n_pair_num,
                             const std::vector<Target> &r_targets);

// A header, then one record a row, numbers in their shortest round-trip text,
// the matrix m00 to m33 row by row.
std::string s_AlignmentCSV(const AlignmentRun &r_t_run);

// With targets (b_targets), their list as "targets"; the members of r_t_more
// added at the end (what options beyond the rows found).
std::string s_AlignmentJSON(const AlignmentRun &r_t_run, size_t n_pair_num,
                            const std::vector<std::string> &r_warnings, bool b_targets,
                            const std::vector<Target> &r_targets,
                            const nlohmann::json &r_t_more = nlohmann::json::object());

// The sequence alignment of each pair of chains, for the JSON document.
nlohmann::json t_ChainAlignmentsJSON(const std::vector<tarnwick::ChainAlignment> &r_alignments);

// The seven parameters of the reference, with their standard deviations, for
// the JSON document and as the table's footer: a line a parameter, each value
// to the decimals that show two digits of its deviation.
nlohmann::json t_HelmertJSON(const HelmertParameters &r_t_helmert);
std::string s_HelmertText(const HelmertParameters &r_t_helmert);

// The line that ends a run: the row to use and the fastest method that agrees with it.
std::string s_Recommendation(const AlignmentRun &r_t_run);

// The pairs the check flagged, as a warning; empty when none is.
std::string s_OutlierWarning(const AlignInput &r_t_input, const std::vector<PairCheck> &r_checks);

// CSV: pair, its lines in A and B (empty for a binary input), the names of
// its points when an input names them (structures' atoms), its distance
// under every row of the run and under the reference, the reference's
// residual dx, dy, dz in A's frame, its leave-one-out distance and whether it
// stands out.
std::string s_ResidualsCSV(const AlignInput &r_t_input, const AlignmentRun &r_t_run,
                           const std::vector<PairCheck> &r_checks);

// CSV: a row a residue of A with paired atoms, in A's order: chain, residue
// (number and insertion code), name, atoms (paired), rmsd (of those atoms'
// distances under the row). Throws PointFileError when A is no structure.
std::string s_PerResidueCSV(const AlignInput &r_t_input, const AlignmentRow &r_t_row);

// The 4x4 matrix, row-major, four numbers a line.
std::string s_MatrixText(const AlignmentRow &r_t_row);

// B moved by the row's motion (in double, from the points as written), in B's
// own format (B read with its bytes kept), noting for text that its points are
// now in A's frame; adds to r_warnings what B's type loses of its resolution.
void WriteMovedPoints(std::FILE *p_file, const AlignInput &r_t_input, const AlignmentRow &r_t_row,
                      std::vector<std::string> &r_warnings);
