// The work of tarnwick-align: two point files read in step, every method of
// the window run on the points rounded to float as the window runs it, and the
// least-squares reference in double, each as one row with its residuals, its
// angle to the reference and the time of one call. Knows nothing of how the
// rows are printed.
#pragma once

#include <optional>
#include <string>

#include <Eigen/Geometry>

#include "tarnwick/point_file.h"
#include "tarnwick/reference.h"
#include "tarnwick/registration.h"
#include "tools/result_rows.h"

// Both files read in step, point i of one with point i of the other.
struct AlignInput
{
	PointList vertex_listA, vertex_listB; // as the window holds them
	PairMoments t_moments;                // of the numbers as written, in double
	PointFileStyle t_style_B = PointFileStyle::Spaces;
	std::string s_header_B;
};

// Throws PointFileError for a file without points, bad lines or unequal counts.
AlignInput t_ReadAlignInput(const std::string &s_path_A, const std::string &s_path_B);

struct AlignmentRow
{
	int n_row;                     // a method's number, or n_reference
	Eigen::Matrix4d t_matrix;      // as the row computed it, in float or in double
	bool b_float;                  // whether its entries are the method's floats
	Eigen::Quaterniond t_rotation; // unit, w >= 0
	Eigen::Vector3d v_axis;        // unit; zero for no rotation
	double f_angle_deg;
	ResidualStats t_residuals;
	double f_angle_to_reference_deg = 0;
	double f_ns_per_call;
	std::optional<Estimate> t_estimate; // the method's own, for the methods
	Motion t_motion;
};

AlignmentRow t_MethodRow(int n_method, const AlignInput &r_t_input);

// The residuals of the reference need the numbers as written: a second pass over both files.
AlignmentRow t_ReferenceRow(const std::string &s_path_A, const std::string &s_path_B,
                            const AlignInput &r_t_input, bool b_with_scale);
