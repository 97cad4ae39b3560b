// The work of tarnwick-align: two inputs read and paired, every method of
// the window run on the points rounded to float as the window runs it, and the
// least-squares reference in double, each as one row with its residuals, its
// angle to the reference and the time of one call. Knows nothing of how the
// rows are printed.
#pragma once

#include <optional>
#include <string>

#include <Eigen/Geometry>

#include "tarnwick/reference.h"
#include "tarnwick/registration.h"
#include "tools/input_options.h"
#include "tools/result_rows.h"

// Both inputs read and paired, pair k in place k of every list.
struct AlignInput
{
	FirstFrames t_frames;                 // the pairs' points as written, and the warnings
	PointList vertex_listA, vertex_listB; // the same rounded to float, as the window holds them
	PairMoments t_moments;                // of the points as written, in double
};

// Throws PointFileError for an input that cannot be read or paired.
AlignInput t_ReadAlignInput(const std::string &s_path_A, const std::string &s_path_B,
                            const InputPlan &r_t_plan);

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

// The reference on the points as written, its residuals too.
AlignmentRow t_ReferenceRow(const AlignInput &r_t_input, bool b_with_scale);
