// The outputs of tarnwick-superpose, written straight to their streams so
// that a long trajectory never sits in memory a second time as text: one row
// a frame as an aligned table, CSV or JSON, the pairwise matrix as CSV or
// .npy, and the frames moved onto the reference in their own format.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/superposition.h"

// What the rows print beside each fit. The rows are read back from their
// spool, a block at a time, once for CSV and JSON and twice for the table.
struct FitReport
{
	const SuperposeInput *p_input;
	CFitSpool *p_rows;
	bool b_with_scale;        // a scale column after tz
	bool b_other_rmsd = false; // --rmsd-select: a last column rmsd_select
};

// "pairs: N" and a table of frame, rmsd, qw, qx, qy, qz, tx, ty, tz.
void WriteFitTable(std::FILE *p_file, const FitReport &r_t_report);
// The header frame,rmsd,qw,qx,qy,qz,tx,ty,tz, then a row a frame in shortest round-trip text.
void WriteFitCSV(std::FILE *p_file, const FitReport &r_t_report);
// {"reference", "pairs", "warnings", "frames": [{"frame", "rmsd", "qw", ...}, ...]}.
void WriteFitJSON(std::FILE *p_file, const FitReport &r_t_report);

// The n x n matrix: .npy float32 when s_path ends in .npy (any case), else CSV
// rows without a header, each number the shortest text of its float.
void WritePairwise(std::FILE *p_file, const std::string &s_path, const std::vector<float> &matrix,
                   size_t n_frame_num);

// The fluctuation of every pair's atom after superposition: a header, then a
// row an atom, its identity (chain, residue number, insertion code, residue
// and atom name) when the input names it, else its number.
void WriteRMSF(std::FILE *p_file, const SuperposeInput &r_t_input, const std::vector<double> &rmsf);

// The format of the mean structure: the one s_path's extension names, else
// the reference's (REF's, or FRAMES' for --reference-frame). Throws
// std::invalid_argument for a format that is not written from nothing.
tarnwick::PointFormat t_AverageFormat(const std::string &s_path, const SuperposeInput &r_t_input);

// The mean structure of the pairs in that format, one frame, each point the
// pair's atom (REF's, or the topology's) where the input names them; a text
// table comma-separated for .csv, tab-separated for .tsv.
void WriteAverage(std::FILE *p_file, const std::string &s_path, const SuperposeInput &r_t_input,
                  const std::vector<Eigen::Vector3d> &average);
