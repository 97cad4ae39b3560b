// Which point of one input pairs with which of another: by order for point
// formats, by atom identity when both are structures. What the pairing let
// pass comes back as sentences, for the caller to print or show.
// Thread safety: pure functions of their inputs, callable from several threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/formats_export.h"
#include "tarnwick/point_input.h"

namespace tarnwick
{

// Chain FROM of the second input (B) pairs with chain TO of the first (A).
struct TARNWICK_FORMATS_EXPORT ChainPair
{
	std::string s_from, s_to;
};

// "FROM:TO[,FROM:TO...]"; throws std::invalid_argument for anything else, or
// for a chain of B mapped twice.
TARNWICK_FORMATS_EXPORT std::vector<ChainPair> t_ParseChainMap(const std::string &s_chains);

// How two structures pair: by atom identity (chain, residue number,
// insertion code, atom name), or by an alignment of each pair of chains'
// residue sequences, the atoms of aligned residues paired by name.
enum class PairBy
{
	Identity,
	Sequence
};

// What the sequence alignment of one pair of chains found.
struct TARNWICK_FORMATS_EXPORT ChainAlignment
{
	std::string s_chain_A, s_chain_B;
	size_t n_residue_A = 0, n_residue_B = 0; // residues of each chain with a selected atom
	size_t n_aligned = 0;                    // residues aligned with a residue of the other
	size_t n_identical = 0;                  // of those, residues of the same name

	// Per cent of the aligned residues that are identical.
	double f_Identity() const
	{
		return n_aligned ? 100.0 * double(n_identical) / double(n_aligned) : 0;
	}
};

struct TARNWICK_FORMATS_EXPORT Pairing
{
	size_t n_pair_num = 0;
	// Pair k joins point index_A[k] of a frame of A with point index_B[k] of a
	// frame of B; both empty when the inputs pair by order (k with k).
	std::vector<size_t> index_A, index_B;
	std::vector<std::string> warnings;
	std::vector<ChainAlignment> chain_alignments; // by sequence only, in A's chain order

	size_t n_A(size_t n_pair) const { return index_A.empty() ? n_pair : index_A[n_pair]; }
	size_t n_B(size_t n_pair) const { return index_B.empty() ? n_pair : index_B[n_pair]; }
};

// Pairs A and B. Two structures pair by chain (each chain to its namesake, or
// only the mapped chains of a chain map), residue number, insertion code and
// atom name, in A's order; residue names are not compared, and pairs whose
// names differ are counted in a warning, as are the atoms of each structure
// left without a partner. Anything else pairs by order and must be equally
// long. Throws PointFileError: "B.txt: 99 points, but A.txt has 100", a chain
// map naming a chain that is not there, or structures without a common atom.
// By PairBy::Sequence each chain of A is aligned with its partner in B (its
// namesake, or by the chain map) by gemmi's global alignment of residue names
// (match 1, mismatch -1, gap opening and extension -1 each); the atoms of
// aligned residues pair by name, whatever the residue numbers, and residue
// names may differ (a point mutation keeps its main chain paired).
TARNWICK_FORMATS_EXPORT Pairing t_Pair(const PointInput &r_A, const PointInput &r_B,
                                       const std::vector<ChainPair> &chain_map = {},
                                       PairBy t_by = PairBy::Identity);

// "chain A of B.pdb aligned with chain A of A.pdb: 31 of 33 and 31 residues
// aligned, 30 identical (96.8 %)".
TARNWICK_FORMATS_EXPORT std::string s_ChainAlignmentText(const ChainAlignment &r_t_alignment,
                                                         const PointInput &r_A,
                                                         const PointInput &r_B);

// The pairs' points of frame n_frame_A of A and n_frame_B of B, each list in pair order.
TARNWICK_FORMATS_EXPORT void GatherPairs(const PointInput &r_A, size_t n_frame_A,
                                         const PointInput &r_B, size_t n_frame_B,
                                         const Pairing &r_t_pairing,
                                         std::vector<feldspar::Vector3<double>> &r_points_A,
                                         std::vector<feldspar::Vector3<double>> &r_points_B);

} // namespace tarnwick
