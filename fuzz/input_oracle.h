// What every fuzz target of the reading layer checks of one input: it reads
// to finite points within float's range or fails with one PointFileError
// (never another exception, a crash or a hang), and what it reads, written
// back unmoved in its own format, reads again to the same points.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "tarnwick/point_input.h"
#include "tarnwick/point_writer.h"

// The points of r_input; aborts on one that float cannot hold.
inline void CheckPoints(const tarnwick::PointInput &r_input)
{
	if (r_input.points.size() != r_input.n_point_num * r_input.n_frame_num ||
	    r_input.points.empty())
		std::abort();
	for (const feldspar::Vector3<double> &r_v : r_input.points)
	{
		for (int k = 0; k < 3; ++k)
		{
			if (!(std::fabs(r_v[k]) < 0x1.ffffffp127))
				std::abort();
		}
	}
}

// Reads, checks, writes unmoved and reads again. f_tolerance is how far a
// written number may be from the one read (0: the same); b_write_may_fail
// lets the writer refuse what the reader passed over (a structure's
// anisotropic tensors, a number too wide for PDB's columns). f_relative adds
// a tolerance in proportion to the number, for formats that store it
// through a product (nm times ten, XTC's integers over their precision).
// Returns the input for more checks of the target, or nullptr when it was refused.
inline std::unique_ptr<tarnwick::PointInput> p_CheckRoundTrip(const std::string &s_name,
                                                    std::string_view s_bytes, tarnwick::ReadOptions t_options,
                                                    double f_tolerance, bool b_write_may_fail,
                                                    double f_relative = 0)
{
	t_options.b_keep_source = true;
	std::unique_ptr<tarnwick::PointInput> p_input;
	try
	{
		p_input = std::make_unique<tarnwick::PointInput>(tarnwick::t_ReadBytes(s_name, s_bytes, t_options));
	}
	catch (const tarnwick::PointFileError &)
	{
		return nullptr;
	}
	CheckPoints(*p_input);
	tarnwick::Motion t_unmoved;
	t_unmoved.t_rotation.setIdentity();
	t_unmoved.v_translation.setZero();
	t_unmoved.f_scale = 1;
	std::ostringstream t_out;
	try
	{
		tarnwick::WriteMoved(t_out, *p_input, t_unmoved, "unmoved");
	}
	catch (const tarnwick::PointFileError &)
	{
		if (!b_write_may_fail)
			std::abort(); // every number read fits where it came from
		return p_input;
	}
	const std::string s_written = t_out.str();
	tarnwick::PointInput t_again;
	try
	{
		t_again = tarnwick::t_ReadBytes(s_name, s_written, t_options);
	}
	catch (const tarnwick::PointFileError &)
	{
		std::abort();
	}
	if (t_again.points.size() != p_input->points.size() ||
	    t_again.n_frame_num != p_input->n_frame_num)
		std::abort();
	for (size_t i = 0; i < t_again.points.size(); ++i)
	{
		for (int k = 0; k < 3; ++k)
		{
			if (!(std::fabs(t_again.points[i][k] - p_input->points[i][k]) <=
			      f_tolerance + f_relative * std::fabs(p_input->points[i][k])))
				std::abort();
		}
	}
	return p_input;
}
