// The front of the frame sources: the reader of each trajectory format, the
// whole-read formats handed out frame by frame, and a source read whole
// into a PointInput.
#include "tarnwick/frame_source.h"

#include <algorithm>

#include "format_table.h"
#include "trajectory_frames.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// An input read whole by t_ReadInput, given out a frame at a time.
class CWholeFrames : public CFramesOf<CWholeFrames>
{
public:
	// Takes the input over by value, so the frames live as long as this source. The base's fields
	// are copied from the member, not from t_input, which has been moved from by then.
	explicit CWholeFrames(PointInput t_input) : m_t_input(std::move(t_input))
	{
		m_s_name = m_t_input.s_name;
		m_t_format = m_t_input.t_format;
		m_n_point_num = m_t_input.n_point_num;
		// The frame count is known from the start here, as the whole input has been read.
		m_t_frame_num = m_t_input.n_frame_num;
		m_atoms = m_t_input.atoms;
	}

	// Fills p_xyz, which needs room for 3 * m_n_point_num numbers, with x, y, z of one point after
	// another: point 2 lands at 6, 7 and 8. The stored doubles are converted to T only here.
	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		if (n_frame >= m_t_input.n_frame_num)
			return false;
		const Vector3<double> *p_point = m_t_input.p_Frame(n_frame);
		for (size_t i = 0; i < m_n_point_num; ++i)
		{
			p_xyz[3 * i] = T(p_point[i].x);
			p_xyz[3 * i + 1] = T(p_point[i].y);
			p_xyz[3 * i + 2] = T(p_point[i].z);
		}
		return true;
	}

private:
	PointInput m_t_input;
};

} // namespace

// True also for GRO with a selection, which p_OpenFrames nevertheless reads whole: the answer
// depends on the format alone, not on the options.
bool b_ReadsFrameByFrame(PointFormat t_format)
{
	return r_FormatFacts(t_format).p_OpenFrames != nullptr;
}

std::unique_ptr<CFrameSource> p_OpenFrames(const std::string &s_path,
                                           const ReadOptions &r_t_options)
{
	auto p_bytes = std::make_unique<CInputBytes>(s_path);
	const PointFormat t_format = t_FormatOfInput(s_path, *p_bytes, r_t_options);
	const FormatFacts &r_facts = r_FormatFacts(t_format);
	// GRO's atoms are selected as a structure's, from the whole file.
	const bool b_selects = t_format == PointFormat::GRO &&
	                       (!r_t_options.s_select.empty() || r_t_options.b_ca);
	if (!r_facts.p_OpenFrames || b_selects)
	{
		// The format already found is fixed in a copy of the options, and the source bytes are not
		// kept, since this path only hands out points.
		ReadOptions t_options = r_t_options;
		t_options.t_format = t_format;
		t_options.b_keep_source = false;
		return std::make_unique<CWholeFrames>(
		    t_ReadBytesFrom(std::move(p_bytes), s_path, t_options));
	}
	// NetCDF opens a file by its path, but not once it has been inflated.
	const bool b_by_path = p_bytes->b_Regular();
	// b_by_path is taken before this call because p_bytes is moved in the same argument list,
	// whose order of evaluation is not specified.
	return r_facts.p_OpenFrames(std::move(p_bytes), b_by_path ? s_path : std::string());
}

// Takes the motions from r_motion_of while the output is written, so no list of them is needed
// beforehand. t_motions only points to the function, which has to last until the writer returns.
void WriteMovedTrajectory(std::ostream &r_out, const std::string &s_path,
                          const ReadOptions &r_t_options,
                          const std::function<const Motion &(size_t)> &r_motion_of)
{
	CInputBytes t_bytes(s_path);
	const PointFormat t_format = t_FormatOfInput(s_path, t_bytes, r_t_options);
	const CFrameMotions t_motions(r_motion_of);
	switch (t_format)
	{
	case PointFormat::DCD: return WriteMovedDCD(r_out, t_bytes, t_motions);
	case PointFormat::XTC: return WriteMovedXTC(r_out, t_bytes, t_motions);
	case PointFormat::TRR: return WriteMovedTRR(r_out, t_bytes, t_motions);
	case PointFormat::NetCDF: return WriteMovedNetCDF(r_out, t_bytes, t_motions);
	case PointFormat::GRO: return WriteMovedGRO(r_out, t_bytes, t_motions);
	case PointFormat::Text:
	case PointFormat::XYZ:
	case PointFormat::PLY:
	case PointFormat::PDB:
	case PointFormat::MMCIF:
	case PointFormat::NPY:
	case PointFormat::n_Count:
		break;
	}
	// Reached before anything is written to r_out.
	throw std::logic_error(s_path + ": not a trajectory read frame by frame");
}

namespace
{

// Lets a writer that works on input bytes serve an input already in memory, by opening the kept
// bytes under the input's name.
void WriteKept(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
               void (*Write)(std::ostream &, CInputBytes &, const CFrameMotions &))
{
	if (!r_input.p_source)
		throw std::logic_error("writing a moved input needs one read with b_keep_source");
	CInputBytes t_bytes(r_input.s_name, r_input.p_source->s_bytes);
	Write(r_out, t_bytes, r_motions);
}

} // namespace

// The note and the warnings are unused here, as in the four writers below.
void WriteDCD(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &)
{
	WriteKept(r_out, r_input, r_motions, WriteMovedDCD);
}

void WriteXTC(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &)
{
	WriteKept(r_out, r_input, r_motions, WriteMovedXTC);
}

void WriteTRR(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &)
{
	WriteKept(r_out, r_input, r_motions, WriteMovedTRR);
}

void WriteNetCDF(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
                 const std::string &, std::vector<std::string> &)
{
	WriteKept(r_out, r_input, r_motions, WriteMovedNetCDF);
}

void WriteGRO(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &)
{
	WriteKept(r_out, r_input, r_motions, WriteMovedGRO);
}

// Appends every remaining frame to r_input.points. The source must have at least one point a
// frame, since the chunk size is divided by that number.
void ReadAllFrames(CFrameSource &r_source, PointInput &r_input)
{
	const size_t n_point_num = r_source.n_PointNum();
	if (r_source.t_FrameNum())
		r_input.points.reserve(*r_source.t_FrameNum() * n_point_num);
	std::vector<double> chunk;
	// About a megabyte of doubles a read.
	const size_t n_chunk = std::max<size_t>(1, (size_t(1) << 17) / (3 * n_point_num));
	// With 1000 points a frame, 131072 / 3000 gives 43 frames a read; with 100000 the quotient is
	// 0, and the maximum makes it one frame.
	chunk.resize(3 * n_point_num * n_chunk);
	// A read may give fewer frames than asked for, so only n_read of them are taken from the
	// chunk; 0 ends the loop.
	while (const size_t n_read = r_source.n_Read(chunk.data(), n_chunk))
	{
		for (size_t i = 0; i < n_read * n_point_num; ++i)
			r_input.points.emplace_back(chunk[3 * i], chunk[3 * i + 1], chunk[3 * i + 2]);
	}
	// The frame count is what was really read, hence set after the loop; t_FrameNum above only
	// sizes the reservation.
	r_input.n_point_num = n_point_num;
	r_input.n_frame_num = r_source.n_FramesRead();
	r_input.atoms = r_source.r_Atoms();
}

} // namespace tarnwick
