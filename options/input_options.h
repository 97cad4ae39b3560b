// How the commands and the window read their two inputs: the options that
// choose formats, columns, atoms and chain pairs, the same in each of them,
// and the first frame of each input paired with the other's.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tarnwick/point_input.h"
#include "tarnwick/point_pairing.h"

// As the command line gives them; empty when not given.
struct InputOptions
{
	std::string s_format, s_format_A, s_format_B;          // a format for both, or for one input
	std::string s_columns, s_columns_A, s_columns_B;       // columns of both text tables, or of one
	std::string s_id_column, s_id_column_A, s_id_column_B; // the points' ids, of both or of one
	std::string s_delimiter, s_delimiter_A, s_delimiter_B; // ",", ";" or "space", of both or of one
	bool b_decimal_comma = false, b_decimal_comma_A = false, b_decimal_comma_B = false;
	std::string s_select, s_select_A, s_select_B;          // atoms of both structures, or of one
	bool b_ca = false, b_polymer = false;
	std::string s_altloc; // "first", "occupancy" or a letter; empty: first
	std::string s_chains;
	std::string s_pair; // "identity" or "sequence"; empty: identity
};

// Declares --format, --format-a, --format-b, --columns, --columns-a,
// --columns-b, --id-column, --id-column-a, --id-column-b, --delimiter, --delimiter-a,
// --delimiter-b, --decimal-comma, --decimal-comma-a, --decimal-comma-b, --select, --select-a,
// --select-b, --ca,
// --polymer, --altloc,
// --chains and --pair; the help names the two
// inputs s_A and s_B.
void AddInputOptions(CLI::App &r_app, InputOptions &r_t_options, const std::string &s_A = "A",
                     const std::string &s_B = "B");

// The reading layer's options for A and B and the chain map; throws
// std::invalid_argument, its message naming the option, for a value that
// cannot be used, and for "-" given as both inputs.
struct InputPlan
{
	tarnwick::ReadOptions t_A, t_B;
	std::vector<tarnwick::ChainPair> chain_map;
	tarnwick::PairBy t_pair_by = tarnwick::PairBy::Identity;
};
InputPlan t_InputPlan(const InputOptions &r_t_options, const std::string &s_path_A,
                      const std::string &s_path_B);

// A and B read (two regular files side by side; anything else A first, to its
// end, then B, so that two FIFOs fed one after the other work too) and paired; the points of the
// pairs of each input's first frame as written, and every warning of the reading and the pairing.
struct FirstFrames
{
	tarnwick::PointInput t_A, t_B; // without their points, which are in points_A and points_B
	tarnwick::Pairing t_pairing;
	std::vector<feldspar::Vector3<double>> points_A, points_B; // pair k in place k
	std::vector<std::string> warnings;
};
FirstFrames t_ReadFirstFrames(const std::string &s_path_A, const std::string &s_path_B,
                              const InputPlan &r_t_plan);
