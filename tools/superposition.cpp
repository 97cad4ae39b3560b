// The frames come from a source that gathers, frame by frame, the points of
// the pairs (and of --rmsd-select) into one reused float buffer: a NumPy
// array straight from the file (float32 in C order with every point used is
// the buffer itself), any other format from its points read whole in double.
#include "tools/superposition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unordered_map>

#include "tarnwick/float_resolution.h"
#include "tarnwick/frame_source.h"
#include "tarnwick/npy_frames.h"
#include "tarnwick/point_writer.h"
#include "tarnwick/weight_file.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Loads an optional reference and a set of frames, matches their points, and packs the matched
// coordinates into float arrays that the batch engine reads through raw pointers.
// t_ReadSuperposeInput comes first, since v_FitFrames and v_PairwiseMatrix both work on the
// SuperposeInput it fills. The views and pointers passed on borrow from that struct's vectors,
// which must stay alive and unchanged during a run.
constexpr size_t n_min_pair_num = 3;

std::string s_Key(const AtomId &r_t_atom)
{
	return r_t_atom.s_chain + '\0' + std::to_string(r_t_atom.n_residue) + r_t_atom.c_insertion +
	       r_t_atom.s_atom;
}

// Writes to a C stream, whose errors the output set reports at its commit.
class CFileBuffer : public std::streambuf
{
public:
	explicit CFileBuffer(std::FILE *p_file) : m_p_file(p_file) {}

protected:
	std::streamsize xsputn(const char *p_s, std::streamsize n_size) override
	{
		return std::streamsize(std::fwrite(p_s, 1, size_t(n_size), m_p_file));
	}
	int_type overflow(int_type c) override
	{
		if (traits_type::eq_int_type(c, traits_type::eof()))
			return traits_type::not_eof(c);
		return std::fputc(c, m_p_file) == EOF ? traits_type::eof() : c;
	}

private:
	std::FILE *m_p_file;
};

template <class T>
T t_LoadValue(const char *p, bool b_swap)
{
	char p_byte[sizeof(T)];
	std::memcpy(p_byte, p, sizeof(T));
	if (b_swap)
		std::reverse(p_byte, p_byte + sizeof(T));
	T t_value;
	std::memcpy(&t_value, p_byte, sizeof(T));
	return t_value;
}

template <class T>
void StoreValue(char *p, T t_value, bool b_swap)
{
	std::memcpy(p, &t_value, sizeof(T));
	if (b_swap)
		std::reverse(p, p + sizeof(T));
}

// "x is not a finite number" for the first of three values float cannot hold; empty when none.
std::string s_BadValue(const double (&p_value)[3], int &r_n_axis)
{
	for (r_n_axis = 0; r_n_axis < 3; ++r_n_axis)
	{
		if (!(std::fabs(p_value[r_n_axis]) <= double(FLT_MAX)))
			return std::string(1, "xyz"[r_n_axis]) + (std::isfinite(p_value[r_n_axis])
			                                              ? " is out of the range of float"
			                                              : " is not a finite number");
	}
	return std::string();
}

} // namespace

// The points of each frame the run uses, in the order it uses them.
class CRunFrames
{
public:
	virtual ~CRunFrames() = default;
	virtual bool b_Double() const = 0; // the input holds its coordinates in double
	// The reference frame's wanted points, in double, unshifted.
	virtual std::vector<Eigen::Vector3d> v_Frame(size_t n_frame) = 0;
	// The next frames into r_p_chunk's floats, shifted by v_origin.
	virtual size_t n_Read(size_t n_max, const float *&r_p_chunk) = 0;
	virtual void BeginMoved(std::FILE *) {}
	virtual void WriteMovedChunk(std::FILE *, const FrameFit *, size_t) {}
	virtual void EndMoved(std::FILE *, CFitSpool &, const std::string &) {}

	Eigen::Vector3d v_origin = Eigen::Vector3d::Zero();
	size_t n_float_num = 0; // a frame's, in the chunk
	// float32 frames: of the chunk last read, the largest magnitude of a
	// value that reached a larger binade than any before it (its bits, sign
	// cleared: ordered as the magnitudes are; 0 when none did), and the first
	// frame of the chunk that holds it.
	uint32_t n_largest_bits = 0;
	size_t n_largest_frame = 0;

protected:
	// Notes frame f of the chunk, its n values at p_frame: one comparison a
	// value with the least of the binade above the largest so far (which
	// also finds what is not a number), the frame searched only when it
	// reaches past it, a few times a run. False for a value not finite.
	bool b_Watch(size_t f, const float *p_frame, size_t n)
	{
		if (f == 0)
			n_largest_bits = 0;
		if (n_ValuesPast(p_frame, n, m_f_watch) == 0)
			return true;
		uint32_t n_bits = 0;
		for (size_t i = 0; i < n; ++i)
		{
			uint32_t n_value;
			std::memcpy(&n_value, p_frame + i, sizeof(n_value));
			n_bits = std::max(n_bits, n_value & 0x7fffffffu);
		}
		if (n_bits >= 0x7f800000u)
			return false;
		const uint32_t n_next = ((n_bits >> 23) + 1) << 23; // infinity past the last binade
		std::memcpy(&m_f_watch, &n_next, sizeof(m_f_watch));
		if (n_bits > n_largest_bits)
		{
			n_largest_bits = n_bits;
			n_largest_frame = f;
		}
		return true;
	}

private:
	float m_f_watch = 0; // the first frame is searched
};

namespace
{

// Whether a format's frames are shifted before they are rounded to float:
// TRR and NetCDF may store double, and text is decimal; DCD and XTC hold
// float32 (XTC's integers decode to it).
bool b_GivenInDouble(PointFormat t_format)
{
	return t_format != PointFormat::DCD && t_format != PointFormat::XTC;
}

// Frames read whole by the reading layer, in double.
class CPointSource : public CRunFrames
{
public:
	PointInput t_frames;
	std::optional<PointInput> t_other_frames; // --rmsd-select's atoms, when FRAMES names its atoms
	std::vector<size_t> pair_index, other_index;

	// As the same format's frames read frame by frame, so that a pipe gives a file's rows.
	bool b_Double() const override { return b_GivenInDouble(t_frames.t_format); }
	std::vector<Eigen::Vector3d> v_Frame(size_t n_frame) override
	{
		std::vector<Eigen::Vector3d> points;
		Gather(n_frame, [&](const Vector3<double> &v) { points.emplace_back(v.x, v.y, v.z); });
		return points;
	}
	size_t n_Read(size_t n_max, const float *&r_p_chunk) override
	{
		const size_t n_num = std::min(n_max, t_frames.n_frame_num - m_n_next);
		if (m_n_capacity < n_num)
		{
			m_p_buffer.reset(new float[n_num * n_float_num]);
			m_n_capacity = n_num;
		}
		float *p_out = m_p_buffer.get();
		const bool b_float = !b_Double();
		for (size_t f = 0; f < n_num; ++f)
		{
			Gather(m_n_next + f,
			       [&](const Vector3<double> &v)
			       {
				       *p_out++ = float(v.x - v_origin.x());
				       *p_out++ = float(v.y - v_origin.y());
				       *p_out++ = float(v.z - v_origin.z());
			       });
			if (b_float)
				b_Watch(f, p_out - n_float_num, n_float_num); // the reader checked them
		}
		m_n_next += n_num;
		r_p_chunk = m_p_buffer.get();
		return n_num;
	}
	void EndMoved(std::FILE *p_file, CFitSpool &r_fits, const std::string &s_note) override
	{
		// A motion a frame beside the frames themselves, which are held whole anyway.
		std::vector<Motion> motions;
		motions.reserve(r_fits.n_Num());
		r_fits.Rewind();
		FrameRow p_row[256];
		while (const size_t n_read = r_fits.n_Read(p_row, 256))
			for (size_t i = 0; i < n_read; ++i)
				motions.push_back(Motion{p_row[i].t_fit.t_matrix, p_row[i].t_fit.v_translation,
				                         p_row[i].t_fit.f_scale});
		CFileBuffer t_buffer(p_file);
		std::ostream t_out(&t_buffer);
		std::vector<std::string> warnings;
		WriteMovedFrames(t_out, t_frames, motions.data(), s_note, &warnings);
		for (const std::string &s_warning : warnings)
			std::fprintf(stderr, "warning: %s\n", s_warning.c_str());
	}

private:
	template <class CEmit>
	void Gather(size_t n_frame, CEmit emit) const
	{
		const Vector3<double> *p_frame = t_frames.p_Frame(n_frame);
		for (const size_t i : pair_index)
			emit(p_frame[i]);
		if (t_other_frames)
			p_frame = t_other_frames->p_Frame(n_frame);
		for (const size_t i : other_index)
			emit(p_frame[i]);
	}

	size_t m_n_next = 0, m_n_capacity = 0;
	std::unique_ptr<float[]> m_p_buffer;
};

// A NumPy array read from the file a chunk of frames at a time.
class CNpySource : public CRunFrames
{
public:
	CNpySource(const std::string &s_path) : m_s_path(s_path), m_t_frames(s_path) {}

	CNpyFrames &r_Frames() { return m_t_frames; }
	std::vector<size_t> index; // the points used, pairs then --rmsd-select; empty: all, in order

	bool b_Double() const override { return m_t_frames.b_Float64(); }
	std::vector<Eigen::Vector3d> v_Frame(size_t n_frame) override
	{
		// A second reader over the same file, so that the frames before it still come first.
		CNpyFrames t_frames(m_s_path);
		std::unique_ptr<char[]> p_raw(new char[t_frames.n_Frame_Size()]);
		for (size_t f = 0; f <= n_frame; ++f)
			t_frames.n_Read(p_raw.get(), 1);
		std::vector<Eigen::Vector3d> points;
		for (size_t k = 0; k < n_Used(); ++k)
		{
			double p_value[3];
			Load(p_raw.get(), index.empty() ? k : index[k], p_value);
			CheckValues(n_frame, index.empty() ? k : index[k], p_value);
			points.emplace_back(p_value[0], p_value[1], p_value[2]);
		}
		return points;
	}
	size_t n_Read(size_t n_max, const float *&r_p_chunk) override
	{
		const size_t n_frame_size = m_t_frames.n_Frame_Size();
		if (m_n_capacity < n_max)
		{
			m_p_raw.reset(new char[n_max * n_frame_size]);
			if (!b_InPlace())
				m_p_floats.reset(new float[n_max * n_float_num]);
			m_n_capacity = n_max;
		}
		m_n_first = m_t_frames.n_Frames_Read();
		m_n_num = m_t_frames.n_Read(m_p_raw.get(), n_max);
		if (b_InPlace())
		{
			// As the file holds them: only checked, in the sweep that watches the largest.
			const float *p_value = reinterpret_cast<const float *>(m_p_raw.get());
			for (size_t f = 0; f < m_n_num; ++f)
				if (!b_Watch(f, p_value + f * n_float_num, n_float_num))
					FindBadValue();
			r_p_chunk = p_value;
			return m_n_num;
		}
		float *p_out = m_p_floats.get();
		for (size_t f = 0; f < m_n_num; ++f)
		{
			const char *p_frame = m_p_raw.get() + f * n_frame_size;
			for (size_t k = 0; k < n_Used(); ++k)
			{
				const size_t n_point = index.empty() ? k : index[k];
				double p_value[3];
				Load(p_frame, n_point, p_value);
				for (int a = 0; a < 3; ++a)
					p_value[a] -= v_origin[a];
				CheckValues(m_n_first + f, n_point, p_value);
				for (int a = 0; a < 3; ++a)
					*p_out++ = float(p_value[a]);
			}
			if (!m_t_frames.b_Float64())
				b_Watch(f, p_out - n_float_num, n_float_num); // checked as they were loaded
		}
		r_p_chunk = m_p_floats.get();
		return m_n_num;
	}
	void BeginMoved(std::FILE *p_file) override
	{
		std::fwrite(m_t_frames.s_Prefix().data(), 1, m_t_frames.s_Prefix().size(), p_file);
	}
	// Every point of the chunk's frames moved, in the array's own type and byte order.
	void WriteMovedChunk(std::FILE *p_file, const FrameFit *p_fit, size_t n_frame_num) override
	{
		const size_t n_point_num = m_t_frames.n_Point_Num();
		const bool b_swap = m_t_frames.b_Swapped();
		for (size_t f = 0; f < n_frame_num; ++f)
		{
			char *p_frame = m_p_raw.get() + f * m_t_frames.n_Frame_Size();
			const Eigen::Matrix3d t_matrix = p_fit[f].f_scale * p_fit[f].t_matrix;
			for (size_t i = 0; i < n_point_num; ++i)
			{
				double p_value[3];
				Load(p_frame, i, p_value);
				const Eigen::Vector3d v =
				    t_matrix * Eigen::Vector3d(p_value[0], p_value[1], p_value[2]) +
				    p_fit[f].v_translation;
				for (int a = 0; a < 3; ++a)
				{
					if (m_t_frames.b_Float64())
						StoreValue(p_frame + (3 * i + a) * 8, v[a], b_swap);
					else
					{
						if (!(std::fabs(v[a]) <= double(FLT_MAX)))
							throw PointFileError(m_t_frames.s_Name(), 0, 0,
							                     "frame " + std::to_string(m_n_first + f) +
							                         ", point " + std::to_string(i) +
							                         ": the moved coordinate does not fit float32");
						StoreValue(p_frame + (3 * i + a) * 4, float(v[a]), b_swap);
					}
				}
			}
		}
		std::fwrite(m_p_raw.get(), m_t_frames.n_Frame_Size(), n_frame_num, p_file);
	}

private:
	bool b_InPlace() const
	{
		return !m_t_frames.b_Float64() && !m_t_frames.b_Swapped() && index.empty();
	}
	size_t n_Used() const { return index.empty() ? m_t_frames.n_Point_Num() : index.size(); }
	void Load(const char *p_frame, size_t n_point, double (&r_p_value)[3]) const
	{
		const bool b_swap = m_t_frames.b_Swapped();
		for (int a = 0; a < 3; ++a)
			r_p_value[a] =
			    m_t_frames.b_Float64()
			        ? t_LoadValue<double>(p_frame + (3 * n_point + a) * 8, b_swap)
			        : double(t_LoadValue<float>(p_frame + (3 * n_point + a) * 4, b_swap));
	}
	void CheckValues(size_t n_frame, size_t n_point, const double (&p_value)[3]) const
	{
		int n_axis;
		const std::string s_problem = s_BadValue(p_value, n_axis);
		if (s_problem.empty())
			return;
		const size_t n_byte = m_t_frames.s_Prefix().size() + n_frame * m_t_frames.n_Frame_Size() +
		                      (3 * n_point + size_t(n_axis)) * (m_t_frames.b_Float64() ? 8 : 4);
		throw PointFileError(m_t_frames.s_Name(), 0, 0,
		                     "byte " + std::to_string(n_byte) + ": frame " +
		                         std::to_string(n_frame) + ", point " + std::to_string(n_point) +
		                         ": " + s_problem);
	}
	[[noreturn]] void FindBadValue() const
	{
		for (size_t f = 0;; ++f)
			for (size_t i = 0; i < m_t_frames.n_Point_Num(); ++i)
			{
				double p_value[3];
				Load(m_p_raw.get() + f * m_t_frames.n_Frame_Size(), i, p_value);
				CheckValues(m_n_first + f, i, p_value);
			}
	}

	std::string m_s_path;
	CNpyFrames m_t_frames;
	size_t m_n_capacity = 0, m_n_first = 0, m_n_num = 0;
	std::unique_ptr<char[]> m_p_raw;
	std::unique_ptr<float[]> m_p_floats;
};

// A trajectory read frame by frame by the formats layer (DCD, XTC, TRR,
// NetCDF, GRO, XYZ, a PDB file's models): float32 formats as they are, double
// ones (and text) shifted.
class CStreamFrames : public CRunFrames
{
public:
	// b_models: a PDB file's models (p_OpenModels), what its first warns of in warnings.
	CStreamFrames(const std::string &s_path, const ReadOptions &r_t_options, bool b_models)
	    : m_s_path(s_path), m_t_options(r_t_options), m_b_models(b_models),
	      m_p_frames(p_Open(&warnings)), m_b_double(b_GivenInDouble(m_p_frames->t_Format()))
	{
	}

	std::vector<std::string> warnings;
	CFrameSource &r_Frames() { return *m_p_frames; }
	std::vector<size_t> index; // the points used, pairs then --rmsd-select; empty: all, in order

	// The file read once more, each frame moved by its fit from the spool.
	void EndMoved(std::FILE *p_file, CFitSpool &r_fits, const std::string &) override
	{
		r_fits.Rewind();
		FrameRow t_row;
		Motion t_motion;
		size_t n_moved = 0;
		const auto Changed = [&]
		{
			return PointFileError(m_p_frames->s_Name(), 0, 0,
			                      "changed while it was read: its frames differ the second time");
		};
		// A writer may ask for the frame after the last before it finds the end.
		const std::function<const Motion &(size_t)> motion_of =
		    [&](size_t n_frame) -> const Motion &
		{
			if (n_frame >= r_fits.n_Num())
				t_motion = Motion{Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 1};
			else if (n_frame == n_moved && r_fits.n_Read(&t_row, 1) == 1)
			{
				++n_moved;
				t_motion =
				    Motion{t_row.t_fit.t_matrix, t_row.t_fit.v_translation, t_row.t_fit.f_scale};
			}
			return t_motion;
		};
		CFileBuffer t_buffer(p_file);
		std::ostream t_out(&t_buffer);
		WriteMovedTrajectory(t_out, m_s_path, m_t_options, motion_of);
		if (n_moved != r_fits.n_Num())
			throw Changed();
	}

	bool b_Double() const override { return m_b_double; }
	std::vector<Eigen::Vector3d> v_Frame(size_t n_frame) override
	{
		std::unique_ptr<CFrameSource> p_frames = p_Open(nullptr);
		std::vector<double> frame(3 * p_frames->n_PointNum());
		for (size_t f = 0; f <= n_frame; ++f)
			if (p_frames->n_Read(frame.data(), 1) == 0)
				throw PointFileError(p_frames->s_Name(), 0, 0,
				                     "--reference-frame " + std::to_string(n_frame) +
				                         ", but the frames are 0 to " + std::to_string(f - 1));
		std::vector<Eigen::Vector3d> points;
		for (size_t k = 0; k < n_Used(); ++k)
		{
			const size_t i = index.empty() ? k : index[k];
			points.emplace_back(frame[3 * i], frame[3 * i + 1], frame[3 * i + 2]);
		}
		return points;
	}
	size_t n_Read(size_t n_max, const float *&r_p_chunk) override
	{
		const size_t n_value_num = 3 * m_p_frames->n_PointNum();
		if (m_n_capacity < n_max)
		{
			if (m_b_double)
				m_p_double.reset(new double[n_max * n_value_num]);
			else
				m_p_float.reset(new float[n_max * n_value_num]);
			if (m_b_double || !index.empty())
				m_p_out.reset(new float[n_max * n_float_num]);
			m_n_capacity = n_max;
		}
		if (!m_b_double && index.empty())
		{
			// A frame at a time, each watched while it is in cache (the reader checked it).
			size_t n_num = 0;
			for (float *p_frame = m_p_float.get();
			     n_num < n_max && m_p_frames->n_Read(p_frame, 1) == 1; p_frame += n_value_num)
				b_Watch(n_num++, p_frame, n_value_num);
			r_p_chunk = m_p_float.get();
			return n_num;
		}
		const size_t n_num = m_b_double ? m_p_frames->n_Read(m_p_double.get(), n_max)
		                                : m_p_frames->n_Read(m_p_float.get(), n_max);
		float *p_out = m_p_out.get();
		for (size_t f = 0; f < n_num; ++f)
		{
			for (size_t k = 0; k < n_Used(); ++k)
			{
				const size_t i = (index.empty() ? k : index[k]) + f * n_value_num / 3;
				for (int a = 0; a < 3; ++a)
					*p_out++ = m_b_double ? float(m_p_double[3 * i + a] - v_origin[a])
					                      : m_p_float[3 * i + a];
			}
			if (!m_b_double)
				b_Watch(f, p_out - n_float_num, n_float_num);
		}
		r_p_chunk = m_p_out.get();
		return n_num;
	}

private:
	size_t n_Used() const { return index.empty() ? m_p_frames->n_PointNum() : index.size(); }
	std::unique_ptr<CFrameSource> p_Open(std::vector<std::string> *p_warnings) const
	{
		return m_b_models ? p_OpenModels(m_s_path, m_t_options, p_warnings)
		                  : p_OpenFrames(m_s_path, m_t_options);
	}

	std::string m_s_path;
	ReadOptions m_t_options;
	bool m_b_models;
	std::unique_ptr<CFrameSource> m_p_frames;
	bool m_b_double;
	size_t m_n_capacity = 0;
	std::unique_ptr<float[]> m_p_float, m_p_out;
	std::unique_ptr<double[]> m_p_double;
};

// The atoms of a coordinate-only input, named by a structure: all of them,
// and those the options select with their index among all.
struct Topology
{
	std::string s_name;
	PointFormat t_format = PointFormat::PDB;
	std::vector<AtomId> atoms;
};

Topology t_ReadTopology(const std::string &s_path, const ReadOptions &r_t_options)
{
	ReadOptions t_options;
	t_options.t_format = r_t_options.t_format;
	PointInput t_input = t_ReadInput(s_path, t_options);
	if (t_input.atoms.empty())
		throw PointFileError(t_input.s_name, 0, 0,
		                     "names no atoms: a topology is a structure (PDB or mmCIF)");
	return Topology{t_input.s_name, t_input.t_format, std::move(t_input.atoms)};
}

// The atoms of r_topology that the options select, as an input that pairing
// reads (atoms without points), and the index of each among all of them.
PointInput t_SelectedAtoms(const std::string &s_path, const Topology &r_topology,
                           const ReadOptions &r_t_options, const std::string &s_frames_name,
                           std::vector<size_t> &r_index, std::vector<std::string> *p_warnings)
{
	PointInput t_selected;
	t_selected.s_name = s_frames_name;
	t_selected.t_format = r_topology.t_format;
	t_selected.n_frame_num = 1;
	r_index.clear();
	if (r_t_options.s_select.empty() && !r_t_options.b_ca)
	{
		t_selected.atoms = r_topology.atoms;
		for (size_t i = 0; i < r_topology.atoms.size(); ++i)
			r_index.push_back(i);
	}
	else if (r_topology.t_format == PointFormat::GRO)
	{
		// From the atoms already read: a GRO file may hold a long trajectory.
		ReadOptions t_options;
		t_options.s_select = r_t_options.s_select;
		t_options.b_ca = r_t_options.b_ca;
		r_index = v_SelectedGroAtoms(r_topology.s_name, r_topology.atoms, t_options, p_warnings);
		for (const size_t i : r_index)
			t_selected.atoms.push_back(r_topology.atoms[i]);
	}
	else
	{
		ReadOptions t_options;
		t_options.t_format = r_t_options.t_format;
		t_options.s_select = r_t_options.s_select;
		t_options.b_ca = r_t_options.b_ca;
		t_selected.atoms = t_ReadInput(s_path, t_options).atoms;
		std::unordered_map<std::string, size_t> index_of;
		for (size_t i = r_topology.atoms.size(); i-- > 0;)
			index_of[s_Key(r_topology.atoms[i])] = i;
		for (const AtomId &r_atom : t_selected.atoms)
			r_index.push_back(index_of.at(s_Key(r_atom)));
	}
	t_selected.n_point_num = t_selected.atoms.size();
	return t_selected;
}

// Whether the input can be read a second time, for --apply: a regular file.
bool b_Rereadable(const std::string &s_path)
{
	struct stat t_stat;
	return s_path != "-" && ::stat(s_path.c_str(), &t_stat) == 0 && S_ISREG(t_stat.st_mode);
}

// Whether a selection names a model ("/2/A"): in a trajectory it chooses frames.
bool b_SelectsModels(const std::string &s_select)
{
	return s_select.size() > 1 && s_select[0] == '/' && s_select[1] != '/' && s_select[1] != '*';
}

ReadOptions t_WithSelection(ReadOptions t_options, const std::string &s_select)
{
	t_options.s_select = s_select;
	t_options.b_ca = false;
	t_options.b_keep_source = false;
	return t_options;
}

} // namespace

CSuperposition::CSuperposition(const SuperposePlan &r_t_plan)
{
	SuperposeInput &r_input = m_t_input;
	const ReadOptions &r_options_A = r_t_plan.t_input.t_A, &r_options_B = r_t_plan.t_input.t_B;
	const bool b_other = !r_t_plan.s_rmsd_select.empty();
	std::optional<PointInput> t_reference;
	if (!r_t_plan.s_reference_path.empty())
		t_reference = t_ReadInput(r_t_plan.s_reference_path, r_options_A);

	// FRAMES: a NumPy array from the file as it is used, anything else read whole.
	const std::string s_format_B =
	    r_options_B.t_format ? p_s_FormatName(*r_options_B.t_format) : std::string();
	CPointSource *p_points = nullptr;
	CNpySource *p_npy = nullptr;
	CStreamFrames *p_stream = nullptr;
	// Standard input and a file named without its format's extension stream too.
	const std::optional<PointFormat> t_frames_format =
	    t_SniffedFormat(r_t_plan.s_frames_path, r_options_B);
	size_t n_frame_point_num;
	const std::vector<AtomId> *p_frame_atoms = nullptr;
	const bool b_gro_frames = t_frames_format == PointFormat::GRO;
	// A PDB file's models stream unless --apply keeps them, --rmsd-select reads
	// them a second way, or the selection chooses models.
	const bool b_pdb_models = t_frames_format == PointFormat::PDB && !r_t_plan.b_keep_source &&
	                          !b_other && !b_SelectsModels(r_options_B.s_select);
	std::optional<Topology> t_gro_topology; // GRO frames read frame by frame name their atoms so
	if (b_IsNpyInput(r_t_plan.s_frames_path, s_format_B))
	{
		m_p_source = std::make_unique<CNpySource>(r_t_plan.s_frames_path);
		p_npy = static_cast<CNpySource *>(m_p_source.get());
		r_input.s_frames_name = p_npy->r_Frames().s_Name();
		r_input.n_frame_num = p_npy->r_Frames().n_Frame_Num();
		n_frame_point_num = p_npy->r_Frames().n_Point_Num();
	}
	else if (b_pdb_models ||
	         ((!r_t_plan.b_keep_source ||
	           (b_Rereadable(r_t_plan.s_frames_path) && t_frames_format != PointFormat::XYZ)) &&
	          t_frames_format && b_ReadsFrameByFrame(*t_frames_format) &&
	          !(b_gro_frames && (b_SelectsModels(r_options_B.s_select) ||
	                             (b_other && t_reference && t_reference->atoms.empty())))))
	{
		// GRO's atoms are selected below, as a topology's: the frames stream whole.
		ReadOptions t_options = r_options_B;
		if (b_gro_frames)
		{
			t_options.s_select.clear();
			t_options.b_ca = false;
		}
		m_p_source =
		    std::make_unique<CStreamFrames>(r_t_plan.s_frames_path, t_options, b_pdb_models);
		p_stream = static_cast<CStreamFrames *>(m_p_source.get());
		if (b_pdb_models)
			p_frame_atoms = &p_stream->r_Frames().r_Atoms();
		if (b_gro_frames)
			t_gro_topology = Topology{p_stream->r_Frames().s_Name(), PointFormat::GRO,
			                          p_stream->r_Frames().r_Atoms()};
		r_input.s_frames_name = p_stream->r_Frames().s_Name();
		// A stream (a pipe, gzip) tells its frames only once they are read.
		r_input.n_frame_num = p_stream->r_Frames().t_FrameNum().value_or(0);
		r_input.b_frame_num_known = p_stream->r_Frames().t_FrameNum().has_value();
		n_frame_point_num = p_stream->r_Frames().n_PointNum();
	}
	else
	{
		ReadOptions t_options = r_options_B;
		t_options.b_keep_source = r_t_plan.b_keep_source;
		auto p_source = std::make_unique<CPointSource>();
		p_source->t_frames = t_ReadInput(r_t_plan.s_frames_path, t_options);
		p_points = p_source.get();
		m_p_source = std::move(p_source);
		r_input.s_frames_name = p_points->t_frames.s_name;
		r_input.n_frame_num = p_points->t_frames.n_frame_num;
		n_frame_point_num = p_points->t_frames.n_point_num;
		if (!p_points->t_frames.atoms.empty())
			p_frame_atoms = &p_points->t_frames.atoms;
	}
	const std::string &s_frames_name = r_input.s_frames_name;

	if (t_reference)
	{
		r_input.t_reference_format = t_reference->t_format;
		r_input.s_reference_name = t_reference->s_name;
		r_input.warnings = t_reference->warnings;
		if (t_reference->n_frame_num > 1)
			r_input.warnings.push_back(t_reference->s_name + " holds " +
			                           std::to_string(t_reference->n_frame_num) +
			                           " frames; the first is the reference");
	}
	const std::vector<std::string> &r_frames_warnings = p_points   ? p_points->t_frames.warnings
	                                                    : p_stream ? p_stream->warnings
	                                                               : r_input.warnings;
	if (&r_frames_warnings != &r_input.warnings)
		r_input.warnings.insert(r_input.warnings.end(), r_frames_warnings.begin(),
		                        r_frames_warnings.end());
	if (r_t_plan.n_reference_frame)
	{
		const size_t n_frame = *r_t_plan.n_reference_frame;
		if (r_input.b_frame_num_known && n_frame >= r_input.n_frame_num)
			throw PointFileError(s_frames_name, 0, 0,
			                     "--reference-frame " + std::to_string(n_frame) +
			                         ", but the frames are 0 to " +
			                         std::to_string(r_input.n_frame_num - 1));
		r_input.s_reference_name = s_frames_name + " frame " + std::to_string(n_frame);
		r_input.t_reference_format = p_points ? p_points->t_frames.t_format
		                             : p_npy  ? PointFormat::NPY
		                                      : p_stream->r_Frames().t_Format();
	}

	// Frames without atoms take them from a structure: --topology, or REF.
	const bool b_selected = !r_options_B.s_select.empty() || r_options_B.b_ca;
	std::string s_topology_path = r_t_plan.s_topology_path;
	if (s_topology_path.empty() && t_reference && !t_reference->atoms.empty() && !p_frame_atoms &&
	    (b_selected || b_other))
		s_topology_path = r_t_plan.s_reference_path;
	std::optional<Topology> t_topology;
	const bool b_own_topology = t_gro_topology.has_value();
	if (t_gro_topology)
	{
		t_topology = std::move(t_gro_topology);
		s_topology_path = r_t_plan.s_frames_path;
		if (!r_t_plan.s_topology_path.empty())
			r_input.warnings.push_back("--topology is not used: " + s_frames_name +
			                           " names its own atoms");
	}
	else if (!p_frame_atoms && !s_topology_path.empty())
	{
		t_topology = t_ReadTopology(s_topology_path,
		                            r_t_plan.s_topology_path.empty() ? r_options_A : ReadOptions());
		if (t_topology->atoms.size() != n_frame_point_num)
			throw PointFileError(s_frames_name, 0, 0,
			                     std::to_string(n_frame_point_num) + " points a frame, but " +
			                         t_topology->s_name + ", which names their atoms, has " +
			                         std::to_string(t_topology->atoms.size()) + " atoms");
	}
	else if (p_frame_atoms && !r_t_plan.s_topology_path.empty())
		r_input.warnings.push_back("--topology is not used: " + s_frames_name +
		                           " names its own atoms");
	if (b_other && !p_frame_atoms && !t_topology)
		throw PointFileError(s_frames_name, 0, 0,
		                     "--rmsd-select needs the frames' atoms: give --topology, or a "
		                     "structure as REF");

	// Pair k: point ref_index[k] of the reference (of REF, else of the
	// frames), point frame_index[k] of a frame.
	std::vector<size_t> ref_index, frame_index, other_ref_index, other_frame_index;
	std::optional<PointInput> t_other_reference;
	auto PairWith = [&](const PointInput &r_frames_atoms, const std::vector<size_t> &r_through,
	                    const PointInput *p_reference, std::vector<size_t> &r_ref_index,
	                    std::vector<size_t> &r_frame_index, bool b_note)
	{
		if (!p_reference)
		{
			r_frame_index = r_through;
			return;
		}
		const Pairing t_pairing = t_Pair(*p_reference, r_frames_atoms, r_t_plan.t_input.chain_map,
		                                 r_t_plan.t_input.t_pair_by);
		if (b_note)
			r_input.warnings.insert(r_input.warnings.end(), t_pairing.warnings.begin(),
			                        t_pairing.warnings.end());
		for (size_t k = 0; k < t_pairing.n_pair_num; ++k)
		{
			r_ref_index.push_back(t_pairing.n_A(k));
			r_frame_index.push_back(r_through[t_pairing.n_B(k)]);
		}
	};
	auto Identity = [](size_t n)
	{
		std::vector<size_t> index(n);
		for (size_t i = 0; i < n; ++i)
			index[i] = i;
		return index;
	};
	const PointInput *p_reference = t_reference ? &*t_reference : nullptr;
	// A coordinate-only REF is a frame: its points are the topology's atoms too;
	// beside GRO frames, the atoms they select, as a structure's.
	const bool b_reference_is_frame = p_reference && p_reference->atoms.empty();
	const bool b_reference_is_whole = b_reference_is_frame && !b_own_topology;
	if (t_topology)
	{
		if (b_reference_is_whole)
			CheckPairCount(p_reference->s_name, p_reference->n_point_num, s_frames_name,
			               n_frame_point_num);
		std::vector<size_t> through;
		const PointInput t_atoms = t_SelectedAtoms(s_topology_path, *t_topology, r_options_B,
		                                           s_frames_name, through, &r_input.warnings);
		if (b_reference_is_whole)
			ref_index = frame_index = through;
		else
			PairWith(t_atoms, through, p_reference, ref_index, frame_index, true);
		if (b_other)
		{
			const ReadOptions t_other_options =
			    t_WithSelection(r_options_B, r_t_plan.s_rmsd_select);
			std::vector<size_t> other_through;
			const PointInput t_other_atoms =
			    t_SelectedAtoms(s_topology_path, *t_topology, t_other_options, s_frames_name,
			                    other_through, nullptr);
			if (p_reference && !b_reference_is_frame)
			{
				t_other_reference =
				    t_ReadInput(r_t_plan.s_reference_path,
				                t_WithSelection(r_options_A, r_t_plan.s_rmsd_select));
				PairWith(t_other_atoms, other_through, &*t_other_reference, other_ref_index,
				         other_frame_index, false);
			}
			else
				other_ref_index = other_frame_index = other_through;
		}
	}
	else if (p_frame_atoms || p_reference)
	{
		PointInput t_frame_atoms;
		t_frame_atoms.s_name = s_frames_name;
		t_frame_atoms.n_frame_num = 1;
		t_frame_atoms.n_point_num = n_frame_point_num;
		if (p_frame_atoms)
		{
			t_frame_atoms.t_format = p_points ? p_points->t_frames.t_format : PointFormat::PDB;
			t_frame_atoms.atoms = *p_frame_atoms;
		}
		PairWith(t_frame_atoms, Identity(n_frame_point_num), p_reference, ref_index, frame_index,
		         true);
		if (b_other)
		{
			const ReadOptions t_other_options =
			    t_WithSelection(r_options_B, r_t_plan.s_rmsd_select);
			p_points->t_other_frames = t_ReadInput(r_t_plan.s_frames_path, t_other_options);
			const PointInput &r_other = *p_points->t_other_frames;
			if (r_other.n_frame_num != r_input.n_frame_num)
				throw PointFileError(s_frames_name, 0, 0,
				                     "--rmsd-select: the selection leaves out frames");
			if (p_reference)
				t_other_reference =
				    t_ReadInput(r_t_plan.s_reference_path,
				                t_WithSelection(r_options_A, r_t_plan.s_rmsd_select));
			PairWith(r_other, Identity(r_other.n_point_num),
			         t_other_reference ? &*t_other_reference : nullptr, other_ref_index,
			         other_frame_index, false);
			if (!t_other_reference)
				other_ref_index = other_frame_index;
		}
	}
	else
		frame_index = Identity(n_frame_point_num);
	if (!p_reference)
		ref_index = frame_index;

	r_input.n_pair_num = frame_index.size();
	r_input.n_rmsd_num = other_frame_index.size();
	if (b_other && r_input.n_rmsd_num == 0)
		throw PointFileError(s_frames_name, 0, 0,
		                     "--rmsd-select: no atoms of the selection pair with the reference");
	if (r_input.n_pair_num < n_min_pair_num)
	{
		const std::string s_count = std::to_string(r_input.n_pair_num);
		throw PointFileError(s_frames_name, 0, 0,
		                     (p_reference  ? s_count + " pairs with " + p_reference->s_name
		                      : b_selected ? s_count + " atoms selected"
		                                   : s_count + " points") +
		                         "; a superposition needs at least 3");
	}
	if (!r_t_plan.s_weights_path.empty())
		r_input.weights = t_ReadWeights(r_t_plan.s_weights_path, r_input.n_pair_num);

	// The atoms of the pairs, for the outputs that name them.
	if (p_reference && !p_reference->atoms.empty())
		for (const size_t i : ref_index)
			r_input.pair_atoms.push_back(p_reference->atoms[i]);
	else if (t_topology)
		for (const size_t i : frame_index)
			r_input.pair_atoms.push_back(t_topology->atoms[i]);
	else if (p_frame_atoms)
		for (const size_t i : frame_index)
			r_input.pair_atoms.push_back((*p_frame_atoms)[i]);

	m_p_source->n_float_num = r_input.n_Frame_Floats();
	if (p_points)
	{
		p_points->pair_index = frame_index;
		p_points->other_index = other_frame_index;
	}
	else
	{
		std::vector<size_t> &r_index = p_npy ? p_npy->index : p_stream->index;
		r_index = frame_index;
		r_index.insert(r_index.end(), other_frame_index.begin(), other_frame_index.end());
		if (r_index == Identity(n_frame_point_num))
			r_index.clear();
	}

	// The reference in double, then the origin, then the reference in float.
	std::vector<Eigen::Vector3d> reference;
	if (p_reference)
	{
		const Vector3<double> *p_point = p_reference->p_Frame(0);
		for (const size_t i : ref_index)
			reference.emplace_back(p_point[i].x, p_point[i].y, p_point[i].z);
		if (b_other)
		{
			const Vector3<double> *p_other =
			    t_other_reference ? t_other_reference->p_Frame(0) : p_point;
			for (const size_t i : other_ref_index)
				reference.emplace_back(p_other[i].x, p_other[i].y, p_other[i].z);
		}
	}
	else if (r_t_plan.n_reference_frame)
		reference = m_p_source->v_Frame(*r_t_plan.n_reference_frame);
	r_input.b_double = m_p_source->b_Double();
	if (r_input.b_double)
	{
		// Without a reference (--pairwise alone) the first frame places the origin.
		const std::vector<Eigen::Vector3d> first =
		    reference.empty() ? m_p_source->v_Frame(0) : std::vector<Eigen::Vector3d>();
		const std::vector<Eigen::Vector3d> &r_placing = reference.empty() ? first : reference;
		Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
		for (size_t k = 0; k < r_input.n_pair_num; ++k)
			v_sum += r_placing[k];
		r_input.v_origin = v_sum / double(r_input.n_pair_num);
	}
	m_p_source->v_origin = r_input.v_origin;
	if (!reference.empty())
	{
		for (const Eigen::Vector3d &v : reference)
			for (int a = 0; a < 3; ++a)
				r_input.reference_points.push_back(float(v[a] - r_input.v_origin[a]));
	}
}

CSuperposition::~CSuperposition() = default;

size_t CSuperposition::n_ReadChunk(size_t n_max)
{
	const size_t n_num = m_p_source->n_Read(n_max, m_p_chunk);
	// float32's spacing is set by a frame's largest value, which the source
	// found as it read: only a chunk that reaches a larger binade is weighed,
	// by the spread of its first frame there, a few times a run at most.
	const uint32_t n_exponent = m_p_source->n_largest_bits >> 23;
	if (n_num && !m_t_input.b_double && n_exponent > m_t_coarsest.n_exponent)
	{
		const size_t n_float_num = m_t_input.n_Frame_Floats();
		const size_t n_frame = m_p_source->n_largest_frame;
		const double f_spread = f_RmsSpread(m_p_chunk + n_frame * n_float_num, n_float_num / 3);
		float f_largest;
		std::memcpy(&f_largest, &m_p_source->n_largest_bits, sizeof(f_largest));
		const double f_step = f_Float32Step(f_largest);
		if (m_t_coarsest.n_exponent == 0 ||
		    f_step * m_t_coarsest.f_spread > m_t_coarsest.f_step * f_spread)
			m_t_coarsest =
			    Coarsest{n_exponent, m_n_frames_read + n_frame, f_largest, f_step, f_spread};
		m_t_coarsest.n_exponent = n_exponent;
	}
	m_n_frames_read += n_num;
	return n_num;
}

std::string CSuperposition::s_CoarseWarning() const
{
	const Coarsest &r = m_t_coarsest;
	if (r.n_exponent == 0 || !(r.f_step > f_coarse_fraction * r.f_spread))
		return std::string();
	char p_s_text[320];
	std::snprintf(p_s_text, sizeof(p_s_text),
	              "%s: float32 coordinates as large as %.3g (frame %zu) are %.3g apart, %.2g of "
	              "that frame's spread (%.3g); the fit is no finer (double, e.g. float64 .npy, "
	              "keeps the digits)",
	              m_t_input.s_frames_name.c_str(), r.f_largest, r.n_frame, r.f_step,
	              r.f_step / r.f_spread, r.f_spread);
	return p_s_text;
}

void CSuperposition::BeginMoved(std::FILE *p_file)
{
	m_p_moved = p_file;
	m_p_source->BeginMoved(p_file);
}

void CSuperposition::WriteMovedChunk(const FrameFit *p_fit, size_t n_frame_num)
{
	if (m_p_moved)
		m_p_source->WriteMovedChunk(m_p_moved, p_fit, n_frame_num);
}

void CSuperposition::EndMoved(CFitSpool &r_fits)
{
	if (m_p_moved)
		m_p_source->EndMoved(m_p_moved, r_fits,
		                     "frames of " + m_t_input.s_frames_name + " superposed on " +
		                         m_t_input.s_reference_name);
}

void ShiftBack(FrameFit &r_fit, const Eigen::Vector3d &v_origin)
{
	// a - o = s R (b - o) + t  is  a = s R b + (t + o - s R o).
	r_fit.v_translation += v_origin - r_fit.f_scale * (r_fit.t_matrix * v_origin);
}

namespace
{

// The rotation and translation of a fit as plain numbers, for the loops over points.
struct PlainMotion
{
	double p_m[9], p_t[3];

	explicit PlainMotion(const FrameFit &r_fit)
	{
		for (int r = 0; r < 3; ++r)
		{
			for (int c = 0; c < 3; ++c)
				p_m[3 * r + c] = r_fit.f_scale * r_fit.t_matrix(r, c);
			p_t[r] = r_fit.v_translation[r];
		}
	}
	void Apply(const float *p, double (&r_p_out)[3]) const
	{
		const double x = p[0], y = p[1], z = p[2];
		for (int r = 0; r < 3; ++r)
			r_p_out[r] = p_m[3 * r] * x + p_m[3 * r + 1] * y + p_m[3 * r + 2] * z + p_t[r];
	}
};

// The RMSD of n points of a frame, moved by the fit, from the reference's.
double f_MovedRMSD(const FrameFit &r_fit, const float *p_frame, const float *p_reference, size_t n)
{
	const PlainMotion t_motion(r_fit);
	double f_sum = 0;
	for (size_t i = 0; i < 3 * n; i += 3)
	{
		double p_moved[3];
		t_motion.Apply(p_frame + i, p_moved);
		for (int a = 0; a < 3; ++a)
			f_sum += (p_moved[a] - p_reference[i + a]) * (p_moved[a] - p_reference[i + a]);
	}
	return std::sqrt(f_sum / double(n));
}

// Welford's running mean and sum of squared deviations, per coordinate, with
// the moved frame as the f_count-th.
void AddToMean(const FrameFit &r_fit, const float *p_frame, size_t n, double f_count,
               double *p_mean, double *p_m2)
{
	const PlainMotion t_motion(r_fit);
	const double f_weight = 1 / f_count;
	for (size_t i = 0; i < 3 * n; i += 3)
	{
		double p_moved[3];
		t_motion.Apply(p_frame + i, p_moved);
		for (int a = 0; a < 3; ++a)
		{
			const double f_delta = p_moved[a] - p_mean[i + a];
			p_mean[i + a] += f_delta * f_weight;
			p_m2[i + a] += f_delta * (p_moved[a] - p_mean[i + a]);
		}
	}
}

} // namespace

SuperposeResults t_Superpose(CSuperposition &r_run, const BatchOptions &r_options,
                             const SuperposeWork &r_t_work)
{
	SuperposeInput &r_input = const_cast<SuperposeInput &>(r_run.r_Input());
	const size_t n_pair_num = r_input.n_pair_num;
	SuperposeResults t_results;
	std::optional<CBatchReference> t_reference;
	if (r_input.p_Reference())
		t_reference.emplace(r_input.p_Reference(), n_pair_num, r_input.p_Weights());
	std::vector<float> all;
	// All pairs hold every frame's pairs once, in float32, and the matrix.
	auto FailPairwise = [&](size_t n_frame_num)
	{
		const double f_bytes = 12.0 * double(n_frame_num) * double(n_pair_num) +
		                       4.0 * double(n_frame_num) * double(n_frame_num);
		throw std::runtime_error(
		    r_input.s_frames_name + ": --pairwise needs " + std::to_string(uint64_t(f_bytes)) +
		    " bytes for " + std::to_string(n_frame_num) + " frames of " +
		    std::to_string(n_pair_num) + " atoms and their matrix, more than memory allows");
	};
	if (r_t_work.b_pairwise && r_input.b_frame_num_known)
	{
		const size_t n_frame_num = r_input.n_frame_num;
		try
		{
			all.reserve(n_frame_num * n_pair_num * 3);
			t_results.pairwise.reserve(n_frame_num * n_frame_num);
		}
		catch (const std::bad_alloc &)
		{
			FailPairwise(n_frame_num);
		}
	}
	std::vector<double> mean, m2; // x y z a pair
	if (r_t_work.b_rmsf && t_reference)
	{
		mean.assign(3 * n_pair_num, 0.0);
		m2.assign(3 * n_pair_num, 0.0);
	}
	if (r_t_work.p_moved)
		r_run.BeginMoved(r_t_work.p_moved);
	// Chunks of about 4 MB of points: large enough for the engine's threads,
	// small enough to stay in cache-friendly, bounded memory; at most 16 384
	// frames, whose fits are held until they are spooled.
	const size_t n_chunk = std::clamp<size_t>(
	    (size_t(1) << 20) / std::max<size_t>(1, r_input.n_Frame_Floats()), 64, 16384);
	const size_t n_floats = r_input.n_Frame_Floats();
	std::vector<FrameFit> fits(t_reference ? n_chunk : 0); // a chunk's, then spooled
	std::vector<FrameRow> rows(fits.size());
	size_t n_done = 0;
	for (;;)
	{
		const size_t n_num = r_run.n_ReadChunk(
		    r_input.b_frame_num_known ? std::min(n_chunk, r_input.n_frame_num - n_done) : n_chunk);
		if (n_num == 0)
			break;
		const float *p_chunk = r_run.p_Chunk();
		if (r_t_work.b_pairwise)
		{
			try
			{
				for (size_t f = 0; f < n_num; ++f)
					all.insert(all.end(), p_chunk + f * n_floats,
					           p_chunk + f * n_floats + 3 * n_pair_num);
			}
			catch (const std::bad_alloc &)
			{
				FailPairwise(n_done + n_num);
			}
		}
		if (t_reference)
		{
			FrameFit *p_fit = fits.data();
			BatchOptions t_options = r_options;
			t_options.p_n_done = r_t_work.p_n_done;
			FitFrames(*t_reference, r_run.t_Chunk(n_num), t_options, p_fit);
			for (size_t f = 0; f < n_num; ++f)
			{
				const float *p_frame = p_chunk + f * n_floats;
				if (r_input.n_rmsd_num)
					rows[f].f_other_rmsd =
					    f_MovedRMSD(p_fit[f], p_frame + 3 * n_pair_num,
					                r_input.p_Reference() + 3 * n_pair_num, r_input.n_rmsd_num);
				if (!mean.empty())
					AddToMean(p_fit[f], p_frame, n_pair_num, double(n_done + f + 1), mean.data(),
					          m2.data());
			}
			for (size_t f = 0; f < n_num; ++f)
			{
				ShiftBack(p_fit[f], r_input.v_origin);
				rows[f].t_fit = p_fit[f];
			}
			t_results.rows.Append(rows.data(), n_num);
			if (r_t_work.p_moved)
				r_run.WriteMovedChunk(p_fit, n_num);
		}
		n_done += n_num;
	}
	if (r_input.b_frame_num_known && n_done != r_input.n_frame_num)
		throw PointFileError(r_input.s_frames_name, 0, 0, "the input ended before its last frame");
	if (const std::string s_warning = r_run.s_CoarseWarning(); !s_warning.empty())
		r_input.warnings.push_back(s_warning);
	r_input.n_frame_num = n_done;
	r_input.b_frame_num_known = true;
	if (r_input.n_frame_num == 0)
		throw PointFileError(r_input.s_frames_name, 0, 0, "no frames");
	const size_t n_frame_num = n_done;
	if (r_t_work.p_moved)
		r_run.EndMoved(t_results.rows);
	if (!mean.empty())
	{
		for (size_t i = 0; i < n_pair_num; ++i)
		{
			t_results.rmsf.push_back(
			    std::sqrt((m2[3 * i] + m2[3 * i + 1] + m2[3 * i + 2]) / double(n_frame_num)));
			t_results.average.push_back(
			    Eigen::Vector3d(mean[3 * i], mean[3 * i + 1], mean[3 * i + 2]) + r_input.v_origin);
		}
	}
	if (r_t_work.b_pairwise)
	{
		try
		{
			t_results.pairwise.resize(n_frame_num * n_frame_num);
		}
		catch (const std::bad_alloc &)
		{
			FailPairwise(n_frame_num);
		}
		BatchOptions t_options = r_options;
		t_options.p_n_done = r_t_work.p_n_pairs_done;
		PairwiseRMSD(FrameView{all.data(), n_frame_num, n_pair_num, 3 * n_pair_num},
		             r_input.p_Weights(), t_options, t_results.pairwise.data());
	}
	return t_results;
}
