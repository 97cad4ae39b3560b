// What the trajectory readers share: the frame sources of DCD, XTC, TRR,
// NetCDF and GRO, each one reader of frames in its own file, and the writers
// that read an input once more, frame by frame, and write it with each frame
// moved. Private to the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "binary_values.h"
#include "frame_motions.h"
#include "input_bytes.h"
#include "tarnwick/frame_source.h"

namespace tarnwick
{

// A frame source over a reader of one frame at a time: CReader has
// template <class T> bool b_Frame(T *p_xyz, size_t n_frame), false at the end.
template <class CReader>
class CFramesOf : public CFrameSource
{
protected:
	size_t n_ReadFloat(float *p_xyz, size_t n_frame_num) override
	{
		return n_Frames(p_xyz, n_frame_num);
	}
	size_t n_ReadDouble(double *p_xyz, size_t n_frame_num) override
	{
		return n_Frames(p_xyz, n_frame_num);
	}

private:
	template <class T>
	size_t n_Frames(T *p_xyz, size_t n_frame_num)
	{
		CReader &r_reader = static_cast<CReader &>(*this);
		size_t n_done = 0;
		while (n_done < n_frame_num &&
		       r_reader.b_Frame(p_xyz + n_done * 3 * m_n_point_num, n_FramesRead() + n_done))
			++n_done;
		return n_done;
	}
};

// Frame 0 of a text format, read when the source opens (its count is known
// only then) and given out as the first frame, its memory then let go.
class CFirstFrame
{
public:
	std::vector<double> values; // x, y, z a point, until given

	void Hold() { m_b_held = true; }
	// Frame 0 into p_xyz when it is still held: false once it was given.
	template <class T>
	bool b_Give(T *p_xyz)
	{
		if (!m_b_held)
			return false;
		m_b_held = false;
		std::copy(values.begin(), values.end(), p_xyz);
		std::vector<double>().swap(values);
		return true;
	}

private:
	bool m_b_held = false;
};

// Throws, naming the frame and the point, when a coordinate of the frame is
// not a number float holds. One sweep without branches, then the search.
template <class T>
void CheckFrame(const std::string &s_name, const T *p_xyz, size_t n_point_num, size_t n_frame)
{
	// A count against a bound of T's own, not a bool: the sweep vectorizes.
	const T t_bound =
	    std::is_same_v<T, float> ? std::numeric_limits<T>::infinity() : T(f_float_bound);
	uint32_t n_bad = 0;
	for (size_t i = 0; i < 3 * n_point_num; ++i)
		n_bad += !(std::fabs(p_xyz[i]) < t_bound);
	if (n_bad == 0)
		return;
	for (size_t i = 0;; ++i)
	{
		const double p_value[3] = {double(p_xyz[3 * i]), double(p_xyz[3 * i + 1]),
		                           double(p_xyz[3 * i + 2])};
		int n_axis;
		const std::string s_problem = s_BadCoordinate(p_value, n_axis);
		if (!s_problem.empty())
			throw PointFileError(s_name, 0, 0,
			                     "frame " + std::to_string(n_frame) + ", point " +
			                         std::to_string(i) + ": " + s_problem);
	}
}

// Refuses a header whose frame of n_frame_bytes does not fit in the bytes a
// regular input has left; a stream is checked by reading its first frame.
inline void CheckFrameFits(const CInputBytes &r_bytes, uint64_t n_offset, uint64_t n_frame_bytes,
                           const std::string &s_what)
{
	if (r_bytes.b_Regular() && n_offset + n_frame_bytes > r_bytes.n_RegularSize())
		FailAtByte(r_bytes.s_Name(), n_offset,
		           s_what + " needs " + std::to_string(n_frame_bytes) + " bytes a frame, but " +
		               std::to_string(r_bytes.n_RegularSize() -
		                              std::min<uint64_t>(n_offset, r_bytes.n_RegularSize())) +
		               " are left");
}

// The readers, each from the bytes of a whole input (past any gzip layer).
// NetCDF opens s_path itself when it names the regular file the bytes are
// of (empty: it reads the bytes into memory); the others read the bytes.
std::unique_ptr<CFrameSource> p_OpenDCD(std::unique_ptr<CInputBytes> p_bytes,
                                        const std::string &s_path);
std::unique_ptr<CFrameSource> p_OpenXTC(std::unique_ptr<CInputBytes> p_bytes,
                                        const std::string &s_path);
std::unique_ptr<CFrameSource> p_OpenTRR(std::unique_ptr<CInputBytes> p_bytes,
                                        const std::string &s_path);
std::unique_ptr<CFrameSource> p_OpenNetCDF(std::unique_ptr<CInputBytes> p_bytes,
                                           const std::string &s_path);
std::unique_ptr<CFrameSource> p_OpenGRO(std::unique_ptr<CInputBytes> p_bytes,
                                        const std::string &s_path);

// The writers, over the bytes a moved input kept: the input once more, frame
// by frame, every frame f moved by r_motions.r_Of(f) and all else as it was
// (DCD, TRR and NetCDF byte for byte, TRR's and NetCDF's velocities and
// forces turned with the positions, DCD's fixed atoms given in every frame;
// XTC compressed again at the file's precision; GRO's coordinate columns in
// their widths, its velocities turned as s R v). No note: the formats have
// no place for one. Throws PointFileError where a moved value does not fit.
void WriteMovedDCD(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions);
void WriteMovedXTC(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions);
void WriteMovedTRR(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions);
void WriteMovedNetCDF(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions);
void WriteMovedGRO(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions);

// The same as the table of formats calls them, from r_input's kept bytes.
void WriteDCD(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
void WriteXTC(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
void WriteTRR(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
void WriteNetCDF(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
                 const std::string &s_note, std::vector<std::string> &r_warnings);
void WriteGRO(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);

// GRO as the table of formats reads it whole: with a selection or --ca, its
// atoms chosen as a structure's are.
void ReadGRO(std::unique_ptr<CInputBytes> p_bytes, std::string_view s_whole,
             const ReadOptions &r_t_options, PointInput &r_input);

// Every frame of the source appended to r_input, in double.
void ReadAllFrames(CFrameSource &r_source, PointInput &r_input);

// A point moved in double by a frame's motion.
inline void MovePoint(const Motion &r_t_motion, double (&p_value)[3])
{
	const Eigen::Vector3d v_moved =
	    r_t_motion.v_Apply(Eigen::Vector3d(p_value[0], p_value[1], p_value[2]));
	for (int k = 0; k < 3; ++k)
		p_value[k] = v_moved[k];
}

} // namespace tarnwick
