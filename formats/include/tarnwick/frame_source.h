// The frames of a trajectory read a few at a time, so that a caller holds a
// chunk of frames and never the whole file: DCD, XTC, TRR, AMBER NetCDF, GRO
// and XYZ are read frame by frame; every other format is read whole by
// t_ReadInput and then handed out in the same way. Coordinates in Ångström
// (XTC, TRR and GRO store nm and are converted).
//
//   std::unique_ptr<CFrameSource> p_frames = p_OpenFrames(s_path, t_options);
//   std::vector<float> chunk(64 * 3 * p_frames->n_PointNum());
//   while (size_t n_got = p_frames->n_Read(chunk.data(), 64))
//       Use(chunk.data(), n_got); // n_got frames, x y z of each point
//
// Not for several threads at once; every call may throw PointFileError
// naming the file, the byte and the frame.
// Thread safety: sources of different files may be read on different threads; one source is one
// thread's at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tarnwick/formats_export.h"
#include "tarnwick/motion.h"
#include "tarnwick/point_input.h"

namespace tarnwick
{

class TARNWICK_FORMATS_EXPORT CFrameSource
{
public:
	virtual ~CFrameSource() = default;

	const std::string &s_Name() const { return m_s_name; }
	PointFormat t_Format() const { return m_t_format; }
	// Points in every frame, at least 1; checked against the input's size
	// before it is given, so that a buffer of a few frames may be taken from it.
	size_t n_PointNum() const { return m_n_point_num; }
	// The number of frames, when the file says it before they are read (DCD,
	// TRR and XTC files by their size, NetCDF, NumPy, the whole-read formats);
	// nullopt for a stream (a pipe, a gzip input) of those read frame by frame.
	std::optional<size_t> t_FrameNum() const { return m_t_frame_num; }
	size_t n_FramesRead() const { return m_n_frames_read; } // so far
	// The atom of each point, where the input names them (GRO, PDB, mmCIF);
	// empty otherwise.
	const std::vector<AtomId> &r_Atoms() const { return m_atoms; }

	// Reads the next frames, up to n_frame_num, into p_xyz (3 * n_PointNum()
	// values a frame, frame after frame); returns how many, fewer only at the
	// end of the input, 0 after the last. A coordinate that is not finite or
	// out of float's range is refused with the frame and the point named.
	size_t n_Read(float *p_xyz, size_t n_frame_num)
	{
		return n_Counted(n_ReadFloat(p_xyz, n_frame_num));
	}
	// The same in double, for the formats that store double (TRR, NetCDF, text).
	size_t n_Read(double *p_xyz, size_t n_frame_num)
	{
		return n_Counted(n_ReadDouble(p_xyz, n_frame_num));
	}

protected:
	virtual size_t n_ReadFloat(float *p_xyz, size_t n_frame_num) = 0;
	virtual size_t n_ReadDouble(double *p_xyz, size_t n_frame_num) = 0;

	std::string m_s_name;
	PointFormat m_t_format = PointFormat::Text;
	size_t m_n_point_num = 0;
	std::optional<size_t> m_t_frame_num;
	std::vector<AtomId> m_atoms;

private:
	size_t n_Counted(size_t n_read)
	{
		m_n_frames_read += n_read;
		return n_read;
	}
	size_t m_n_frames_read = 0;
};

// The frames of an input (a path, or "-"), gzip-compressed or not; the
// format as t_ReadInput finds it. Throws PointFileError when the input cannot
// be opened or its header is bad.
TARNWICK_FORMATS_EXPORT std::unique_ptr<CFrameSource> p_OpenFrames(const std::string &s_path,
                                                                   const ReadOptions &r_t_options);

// The atoms of a GRO file (r_Atoms() of its source, in its order) that the
// options' selection and C-alpha choice take, by their number, as reading the
// file with those options would take them (what that reading would warn of
// added to p_warnings); for selecting while the frames stream. Not for a
// selection of models, which chooses frames. Throws PointFileError naming
// s_name when no atom remains.
TARNWICK_FORMATS_EXPORT std::vector<size_t>
v_SelectedGroAtoms(const std::string &s_name, const std::vector<AtomId> &r_atoms,
                   const ReadOptions &r_t_options, std::vector<std::string> *p_warnings = nullptr);

// The models of a PDB file (a path, or "-"; gzip-compressed or not) as
// frames, read one at a time: each model parsed and selected with the
// options as reading the whole file would, its atoms those of the first. What
// the reading of the first model warns of is added to p_warnings. Not for a
// selection of models, which the whole file's reading takes. Throws
// PointFileError as t_ReadInput does, std::logic_error for another format.
TARNWICK_FORMATS_EXPORT std::unique_ptr<CFrameSource>
p_OpenModels(const std::string &s_path, const ReadOptions &r_t_options,
             std::vector<std::string> *p_warnings = nullptr);

// The trajectory at s_path (a regular file, gzip-compressed or not, in DCD,
// XTC, TRR, NetCDF or GRO) read once more from its start and written to
// r_out with frame f moved by r_motion_of(f), asked in frame order, all else
// as WriteMovedFrames writes a kept input of it: for moving a trajectory
// after its frames were fitted, without having kept it. DCD, XTC and TRR go
// frame by frame; NetCDF and GRO hold the file's bytes while they are written.
// Throws PointFileError as the readers do.
TARNWICK_FORMATS_EXPORT void
WriteMovedTrajectory(std::ostream &r_out, const std::string &s_path, const ReadOptions &r_t_options,
                     const std::function<const Motion &(size_t)> &r_motion_of);

// True for the formats read frame by frame (DCD, XTC, TRR, NetCDF, GRO, XYZ).
TARNWICK_FORMATS_EXPORT bool b_ReadsFrameByFrame(PointFormat t_format);

} // namespace tarnwick
