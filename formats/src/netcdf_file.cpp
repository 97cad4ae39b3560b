// AMBER NetCDF trajectories through libnetcdf: the variable "coordinates"
// (frame, atom, spatial) in Ångström, float or double, times its
// "scale_factor" when it has one. A regular file is opened by its path and
// read frame by frame; a stream (a pipe, a gzip input) is read into memory
// first, since the format is read by offsets. Written again through
// libnetcdf in memory: every dimension, attribute and variable copied, the
// coordinates moved and the velocities turned with them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <netcdf.h>
#include <netcdf_mem.h>
#include <vector>

#include "formats.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

// The classic header (CDF-1, CDF-2 and CDF-5), walked before libnetcdf reads
// it, which takes its counts and lengths on trust: every list, name and
// value must lie within the bytes, and every variable's data within the
// file. Throws naming the byte; false when s_bytes (the first bytes of a
// file of n_file_size) end before the header does.
class CClassicHeader
{
public:
	// Keeps a reference to the name and a view of the bytes, so both must outlive the object.
	CClassicHeader(const std::string &s_name, std::string_view s_bytes, uint64_t n_file_size)
	    : m_s_name(s_name), m_s_bytes(s_bytes), m_n_file_size(n_file_size)
	{
	}

	// Walks the header in file order: version, record count, dimensions, global attributes,
	// variables. Each helper returns false when the bytes run out, and b_Short turns that into an
	// error or a request for more bytes. A retry starts from the beginning with a new object. The
	// letters "CDF" are not tested here, so callers ask b_Classic first.
	bool b_Check()
	{
		if (m_s_bytes.size() < 4)
			return b_Short();
		const int n_version = m_s_bytes[3];
		if (n_version != 1 && n_version != 2 && n_version != 5)
			FailAtByte(m_s_name, 3, "NetCDF version " + std::to_string(n_version) + " is not read");
		// Set before the first b_Count, whose width depends on it.
		m_b_cdf5 = n_version == 5;
		m_n_at = 4;
		uint64_t n_record_num = 0, n_dim_num = 0;
		if (!b_Count(n_record_num))
			return b_Short();
		// The dimensions: their lengths, the unlimited one 0.
		std::vector<uint64_t> dims;
		if (!b_List(0x0a, n_dim_num))
			return b_Short();
		for (uint64_t d = 0; d < n_dim_num; ++d)
		{
			uint64_t n_length;
			if (!b_Name() || !b_Count(n_length))
				return b_Short();
			// Grown one by one instead of reserved from n_dim_num, so memory follows the bytes
			// really present, not the count claimed.
			dims.push_back(n_length);
		}
		if (!b_Attributes())
			return b_Short();
		uint64_t n_var_num = 0;
		if (!b_List(0x0b, n_var_num))
			return b_Short();
		for (uint64_t v = 0; v < n_var_num; ++v)
		{
			uint64_t n_var_dims;
			if (!b_Name() || !b_Count(n_var_dims))
				return b_Short();
			// An id takes at least 4 bytes, so with 40 bytes left there can be at most 10; a
			// larger count ends here instead of in a long loop.
			if (n_var_dims > (m_s_bytes.size() - m_n_at) / 4)
				return b_Short();
			uint64_t n_values = 1;
			bool b_record = false;
			for (uint64_t i = 0; i < n_var_dims; ++i)
			{
				uint64_t n_dim;
				if (!b_Count(n_dim))
					return b_Short();
				if (n_dim >= dims.size())
					Fail("a variable of dimension " + std::to_string(n_dim) + " of " +
					     std::to_string(dims.size()));
				// Length 0 marks the unlimited dimension. In first place it makes this a record
				// variable, and it is left out of the product, so n_values then counts one record.
				if (dims[n_dim] == 0)
					b_record |= i == 0;
				else if (n_values <= m_n_file_size)
					n_values *= dims[n_dim];
			}
			uint32_t n_type;
			uint64_t n_size, n_begin;
			if (!b_Attributes() || !b_Word(n_type) || !b_Count(n_size) ||
			    !b_Offset(n_begin, n_version))
				return b_Short();
			const uint64_t n_type_size = n_TypeSize(n_type);
			if (!n_type_size)
				Fail("a variable of unknown type " + std::to_string(n_type));
			// One record of a record variable, or the whole of a fixed one.
			const uint64_t n_data = n_values > m_n_file_size ? n_values : n_values * n_type_size;
			// Compared by subtraction, so that a huge n_begin plus n_data can't wrap around. In a
			// file of 1000 bytes, 120 bytes at byte 900 fail, as 100 remain.
			if (n_begin > m_n_file_size || n_data > m_n_file_size - n_begin)
				Fail("a variable's " + std::to_string(n_data) + " bytes at byte " +
				     std::to_string(n_begin) + " lie beyond the file's " +
				     std::to_string(m_n_file_size));
			// Each record needs n_data bytes: 10 atoms of 3 floats take 120, so a file of 1200
			// bytes holds at most 10 records. The division avoids an overflowing product, and the
			// max a division by zero.
			if (b_record && n_record_num != n_streaming && n_record_num > m_n_file_size / std::max<uint64_t>(1, n_data))
				Fail(std::to_string(n_record_num) + " records of " + std::to_string(n_data) +
				     " bytes do not fit in the file");
		}
		return true;
	}

private:
	// In the classic format this record count means that the number was not written down, so there
	// is nothing to compare with the file size.
	static constexpr uint64_t n_streaming = 0xffffffffu;

	[[noreturn]] void Fail(const std::string &s_problem) const
	{
		// The byte named is where reading stands, just after the last field taken, not the start
		// of the wrong one.
		FailAtByte(m_s_name, m_n_at, "the NetCDF header: " + s_problem);
	}
	bool b_Short() const
	{
		// With the whole file at hand more bytes can't come, so this throws. Otherwise false asks
		// the caller for a longer piece.
		if (m_s_bytes.size() >= m_n_file_size)
			Fail("the file ends inside it");
		return false;
	}
	bool b_Take(size_t n_size, const char *&r_p)
	{
		// m_n_at never passes the end of the bytes, so the subtraction can't wrap. On failure the
		// position stays where it was.
		if (m_s_bytes.size() - m_n_at < n_size)
			return false;
		r_p = m_s_bytes.data() + m_n_at;
		m_n_at += n_size;
		return true;
	}
	bool b_Word(uint32_t &r_n)
	{
		const char *p;
		if (!b_Take(4, p))
			return false;
		// The classic format stores numbers big-endian, so the load depends on the host's byte
		// order.
		r_n = t_Load<uint32_t, b_host_little_endian>(p);
		return true;
	}
	// A count: 4 bytes, 8 in CDF-5.
	bool b_Count(uint64_t &r_n)
	{
		const char *p;
		if (!b_Take(m_b_cdf5 ? 8 : 4, p))
			return false;
		r_n = m_b_cdf5 ? t_Load<uint64_t, b_host_little_endian>(p)
		               : t_Load<uint32_t, b_host_little_endian>(p);
		return true;
	}
	bool b_Offset(uint64_t &r_n, int n_version)
	{
		// Unlike counts, offsets are already 8 bytes wide in CDF-2: the version decides here, not
		// m_b_cdf5.
		const char *p;
		if (!b_Take(n_version == 1 ? 4 : 8, p))
			return false;
		r_n = (n_version == 1) ? t_Load<uint32_t, b_host_little_endian>(p)
		                       : t_Load<uint64_t, b_host_little_endian>(p);
		return true;
	}
	// A list's tag and count (both 0 when absent); its elements are at
	// least 4 bytes each, so a count beyond the bytes is a lie.
	bool b_List(uint32_t n_tag, uint64_t &r_n_num)
	{
		uint32_t n_read_tag;
		if (!b_Word(n_read_tag) || !b_Count(r_n_num))
			return false;
		if (n_read_tag != 0 && n_read_tag != n_tag)
			Fail("expected a list of tag " + std::to_string(n_tag));
		if (n_read_tag == 0 && r_n_num != 0)
			Fail("an absent list with " + std::to_string(r_n_num) + " elements");
		// Measured against the file size and not the bytes at hand, since the list may go on
		// beyond the piece read so far.
		if (r_n_num > m_n_file_size / 4)
			Fail("a list of " + std::to_string(r_n_num) + " elements");
		return true;
	}
	// A padded run of n values of n_size bytes.
	bool b_Values(uint64_t n_num, uint64_t n_size)
	{
		// Keeps the product below from overflowing. n_size must not be 0: b_Name passes 1, and
		// b_Attributes rejects unknown types first.
		if (n_num > m_n_file_size / n_size)
			Fail("a name or value of " + std::to_string(n_num) + " elements");
		// Rounded up to a multiple of 4, as the format pads: a name of 5 characters takes 8 bytes,
		// 3 shorts take 6 and so 8.
		const uint64_t n_bytes = (n_num * n_size + 3) / 4 * 4;
		const char *p;
		return b_Take(size_t(n_bytes), p);
	}
	bool b_Name()
	{
		uint64_t n_length;
		return b_Count(n_length) && b_Values(n_length, 1);
	}
	bool b_Attributes()
	{
		// An attribute is a name, a type, a count and padded values. False means that the bytes
		// ran out; a wrong tag, type or count throws.
		uint64_t n_num;
		if (!b_List(0x0c, n_num))
			return false;
		for (uint64_t i = 0; i < n_num; ++i)
		{
			uint32_t n_type;
			uint64_t n_values;
			if (!b_Name() || !b_Word(n_type) || !b_Count(n_values))
				return false;
			const uint64_t n_type_size = n_TypeSize(n_type);
			if (!n_type_size)
				Fail("an attribute of unknown type " + std::to_string(n_type));
			if (!b_Values(n_values, n_type_size))
				return false;
		}
		return true;
	}
	// The size of one value in bytes, or 0 for a type this version doesn't have. Callers must turn
	// 0 away before they divide or multiply by it.
	uint64_t n_TypeSize(uint32_t n_type) const
	{
		switch (n_type)
		{
			case 1: case 2: return 1; // byte, char
			case 3: return 2;         // short
			case 4: case 5: return 4; // int, float
			case 6: return 8;         // double
			case 7: return m_b_cdf5 ? 1 : 0; // the unsigned and 64-bit types of CDF-5
			case 8: return m_b_cdf5 ? 2 : 0;
			case 9: return m_b_cdf5 ? 4 : 0;
			case 10: case 11: return m_b_cdf5 ? 8 : 0;
			default: return 0;
		}
	}

	const std::string &m_s_name;
	std::string_view m_s_bytes;
	uint64_t m_n_file_size;
	size_t m_n_at = 0;
	bool m_b_cdf5 = false;
};

bool b_Classic(std::string_view s_bytes)
{
	// Shorter input simply compares unequal. NetCDF-4 files, which are HDF5 inside, don't start
	// this way and go to libnetcdf without the header walk.
	return s_bytes.substr(0, 3) == "CDF";
}

void Check(int n_status, const std::string &s_name, const std::string &s_doing)
{
	if (n_status != NC_NOERR)
		throw PointFileError(s_name, 0, 0, s_doing + ": " + nc_strerror(n_status));
}

// An open dataset, closed with its owner.
class CDataset
{
public:
	CDataset() = default;
	CDataset(const CDataset &) = delete;
	CDataset &operator=(const CDataset &) = delete;
	~CDataset()
	{
		if (m_n_id >= 0)
			nc_close(m_n_id);
	}
	int *p_Id() { return &m_n_id; }
	int n_Id() const { return m_n_id; }
	// Hands the id over and forgets it, so that the destructor doesn't close it a second time.
	// Needed for nc_close_memio, which closes the dataset itself.
	int n_Release()
	{
		const int n_id = m_n_id;
		m_n_id = -1;
		return n_id;
	}

private:
	int m_n_id = -1;
};

// What the reader needs of the file: the coordinates' variable and its shape.
struct AmberLayout
{
	int n_var = -1;
	size_t n_frame_num = 0, n_atom_num = 0;
	// A stored value times this is in Ångström; 1 when the file gives no factor.
	double f_scale = 1;
};

// Shared by the frame reader and WriteMovedNetCDF, so both accept the same files. It throws on
// anything unfit, and a layout returned has at least one frame and one atom. n_file_size is the
// size of the whole file, for the test of the frame count.
AmberLayout t_Layout(int n_id, const std::string &s_name, uint64_t n_file_size)
{
	AmberLayout t_layout;
	if (nc_inq_varid(n_id, "coordinates", &t_layout.n_var) != NC_NOERR)
		throw PointFileError(s_name, 0, 0,
		                     "no variable \"coordinates\": not an AMBER NetCDF trajectory");
	// Room for the largest number of dimensions, because nc_inq_var writes all ids before their
	// number can be checked.
	int n_dim_num = 0, p_n_dim[NC_MAX_VAR_DIMS];
	nc_type t_type;
	Check(nc_inq_var(n_id, t_layout.n_var, nullptr, &t_type, &n_dim_num, p_n_dim, nullptr), s_name,
	      "the variable \"coordinates\"");
	// Must come before the lengths are asked for, as the loop below takes three ids for granted.
	if (n_dim_num != 3 || (t_type != NC_FLOAT && t_type != NC_DOUBLE))
		throw PointFileError(
		    s_name, 0, 0, "\"coordinates\" is not of float or double over (frame, atom, spatial)");
	size_t p_n_length[3];
	for (int i = 0; i < 3; ++i)
		Check(nc_inq_dimlen(n_id, p_n_dim[i], &p_n_length[i]), s_name, "a dimension");
	if (p_n_length[2] != 3)
		throw PointFileError(s_name, 0, 0,
		                     "\"coordinates\" has " + std::to_string(p_n_length[2]) +
		                         " spatial values an atom, not 3");
	// Also keeps the atom count from being a zero divisor in the size test below.
	if (p_n_length[1] == 0 || p_n_length[0] == 0)
		throw PointFileError(s_name, 0, 0, "no points: no atoms or no frames");
	t_layout.n_frame_num = p_n_length[0];
	t_layout.n_atom_num = p_n_length[1];
	// The classic formats store every value: a frame must fit in the file.
	int n_format = 0;
	nc_inq_format(n_id, &n_format);
	const uint64_t n_value_size = (t_type == NC_FLOAT) ? 4 : 8;
	// Two divisions instead of one product, which could overflow. 1000 atoms in float take 12000
	// bytes a frame, so 1200000 bytes hold at most 100 frames. The HDF5-based formats are left
	// out, since they may compress values or not store them at all.
	if (n_format != NC_FORMAT_NETCDF4 && n_format != NC_FORMAT_NETCDF4_CLASSIC &&
	    (t_layout.n_atom_num > n_file_size / (3 * n_value_size) ||
	     t_layout.n_frame_num > n_file_size / (3 * n_value_size * t_layout.n_atom_num)))
		throw PointFileError(s_name, 0, 0,
		                     std::to_string(t_layout.n_frame_num) + " frames of " +
		                         std::to_string(t_layout.n_atom_num) + " atoms do not fit in " +
		                         std::to_string(n_file_size) + " bytes");
	float f_scale = 1;
	// Any failure to read the attribute, a missing one included, leaves the factor at 1.
	if (nc_get_att_float(n_id, t_layout.n_var, "scale_factor", &f_scale) == NC_NOERR)
	{
		// The writer divides by it again.
		if (!std::isfinite(f_scale) || f_scale == 0)
			throw PointFileError(s_name, 0, 0,
			                     "\"coordinates\" has a scale_factor of " + std::to_string(f_scale));
		t_layout.f_scale = f_scale;
	}
	return t_layout;
}

class CNetCDFFrames : public CFrameSource
{
public:
	CNetCDFFrames(std::unique_ptr<CInputBytes> p_bytes, const std::string &s_path)
	{
		m_s_name = p_bytes->s_Name();
		m_t_format = PointFormat::NetCDF;
		uint64_t n_size = 0;
		// The path can be opened directly just for a plain regular file: a gzip input is no longer
		// regular once b_InflateGzip has taken it, and so goes through memory.
		if (!s_path.empty() && s_path != "-" && p_bytes->b_Regular())
		{
			n_size = p_bytes->n_RegularSize();
			// The header alone, as many bytes of it as it takes.
			std::string s_head;
			// Tries 64 KiB, then 128 KiB and so on, reading just the new bytes each time. Once the
			// piece is as long as the file, b_Check either returns true or throws. A file that
			// isn't classic leaves after the first piece.
			for (size_t n_want = 1 << 16;; n_want *= 2)
			{
				const size_t n_have = s_head.size();
				s_head.resize(std::min<uint64_t>(n_want, n_size));
				s_head.resize(n_have + p_bytes->n_Read(&s_head[n_have], s_head.size() - n_have));
				if (!b_Classic(s_head) || CClassicHeader(m_s_name, s_head, n_size).b_Check())
					break;
			}
			// libnetcdf opens the file anew through its path; p_bytes served the header check and
			// isn't needed after the constructor.
			Check(nc_open(s_path.c_str(), NC_NOWRITE, m_t_data.p_Id()), m_s_name,
			      "not read as NetCDF");
		}
		else
		{
			p_bytes->ReadAll(m_s_memory);
			n_size = m_s_memory.size();
			// The result can be ignored: the bytes are the whole file, so a header cut short
			// throws instead of returning false.
			if (b_Classic(m_s_memory))
				CClassicHeader(m_s_name, m_s_memory, n_size).b_Check();
			Check(nc_open_mem(m_s_name.c_str(), NC_NOWRITE, m_s_memory.size(), m_s_memory.data(),
			                  m_t_data.p_Id()),
			      m_s_name, "not read as NetCDF");
		}
		m_t_layout = t_Layout(m_t_data.n_Id(), m_s_name, n_size);
		m_n_point_num = m_t_layout.n_atom_num;
		m_t_frame_num = m_t_layout.n_frame_num;
	}

protected:
	// libnetcdf converts from the stored type, so either method works on files of float and of
	// double. A stored double beyond float's range comes back as an error, which Check throws.
	size_t n_ReadFloat(float *p_xyz, size_t n_frame_num) override
	{
		return n_Frames(p_xyz, n_frame_num, nc_get_vara_float);
	}
	size_t n_ReadDouble(double *p_xyz, size_t n_frame_num) override
	{
		return n_Frames(p_xyz, n_frame_num, nc_get_vara_double);
	}

private:
	template <class T, class CGet>
	size_t n_Frames(T *p_xyz, size_t n_frame_num, CGet get)
	{
		// The frames delivered so far give the index of the next one. They must not exceed the
		// file's frames, or the subtraction below wraps.
		const size_t n_first = n_FramesRead();
		const size_t n_num = std::min(n_frame_num, m_t_layout.n_frame_num - n_first);
		if (!n_num)
			return 0;
		// Start and count along (frame, atom, spatial): 2 frames from frame 5 of 100 atoms are {5,
		// 0, 0} and {2, 100, 3}, which fills 600 values.
		const size_t p_n_start[3] = {n_first, 0, 0}, p_n_count[3] = {n_num, m_n_point_num, 3};
		Check(get(m_t_data.n_Id(), m_t_layout.n_var, p_n_start, p_n_count, p_xyz), m_s_name,
		      "frame " + std::to_string(n_first));
		const size_t n_frame_values = 3 * m_n_point_num;
		for (size_t f = 0; f < n_num; ++f)
		{
			T *p_frame = p_xyz + f * n_frame_values;
			// The product is formed in double and then narrowed to T; a factor of 1 skips the
			// pass.
			if (m_t_layout.f_scale != 1)
				for (size_t i = 0; i < n_frame_values; ++i)
					p_frame[i] = T(p_frame[i] * m_t_layout.f_scale);
			// Runs after the scaling, so it sees the values the caller gets, and is given the
			// frame's number in the file, not in this batch.
			CheckFrame(m_s_name, p_frame, m_n_point_num, n_first + f);
		}
		return n_num;
	}

	// Must stay in place while the dataset is open on it. Members are destroyed in reverse order,
	// so declaring it before m_t_data has the dataset closed before the bytes are freed.
	std::string m_s_memory; // the file, when read from a stream
	CDataset m_t_data;
	AmberLayout m_t_layout;
};

// Copies every attribute of variable n_var (NC_GLOBAL for the file's own).
void CopyAttributes(int n_in, int n_out, int n_var, int n_out_var, const std::string &s_name)
{
	// The output must still be in define mode, so this is called before nc_enddef. Going by index
	// keeps the attributes' order.
	int n_att_num = 0;
	Check(nc_inq_varnatts(n_in, n_var, &n_att_num), s_name, "the attributes");
	for (int i = 0; i < n_att_num; ++i)
	{
		char p_s_att[NC_MAX_NAME + 1];
		Check(nc_inq_attname(n_in, n_var, i, p_s_att), s_name, "an attribute");
		Check(nc_copy_att(n_in, n_var, p_s_att, n_out, n_out_var), s_name,
		      std::string("copying the attribute ") + p_s_att);
	}
}

} // namespace

std::unique_ptr<CFrameSource> p_OpenNetCDF(std::unique_ptr<CInputBytes> p_bytes,
                                           const std::string &s_path)
{
	// p_bytes must stand at the file's start, since the constructor takes the first bytes it reads
	// for the header.
	return std::make_unique<CNetCDFFrames>(std::move(p_bytes), s_path);
}

// Works in two passes, as libnetcdf wants: first all dimensions, attributes and variables are
// defined, then the data is copied. The result is built in memory and written at the end, so an
// exception before that leaves r_out without a byte of it.
void WriteMovedNetCDF(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions)
{
	const std::string &s_name = r_bytes.s_Name();
	std::string s_memory;
	r_bytes.ReadAll(s_memory);
	if (b_Classic(s_memory))
		CClassicHeader(s_name, s_memory, s_memory.size()).b_Check();
	CDataset t_in, t_out;
	Check(nc_open_mem(s_name.c_str(), NC_NOWRITE, s_memory.size(), s_memory.data(), t_in.p_Id()),
	      s_name, "not read as NetCDF");
	const int n_in = t_in.n_Id();
	const AmberLayout t_layout = t_Layout(n_in, s_name, s_memory.size());
	int n_format = 0;
	nc_inq_format(n_in, &n_format);
	// Keeps the input's format, and with it the types and sizes it allows; 0 stands for the
	// classic CDF-1.
	const int n_mode = (n_format == NC_FORMAT_64BIT_OFFSET)      ? NC_64BIT_OFFSET
	                   : (n_format == NC_FORMAT_CDF5)            ? NC_64BIT_DATA
	                   : (n_format == NC_FORMAT_NETCDF4)         ? NC_NETCDF4
	                   : (n_format == NC_FORMAT_NETCDF4_CLASSIC) ? (NC_NETCDF4 | NC_CLASSIC_MODEL)
	                                                             : 0;
	// The size is a first guess for the buffer, the input's length with some room for the header,
	// not a limit.
	Check(nc_create_mem(s_name.c_str(), n_mode, s_memory.size() + 4096, t_out.p_Id()), s_name,
	      "creating the moved file");
	const int n_out = t_out.n_Id();
	int n_dim_num = 0, n_var_num = 0, n_unlimited = -1;
	Check(nc_inq(n_in, &n_dim_num, &n_var_num, nullptr, &n_unlimited), s_name, "the file");
	// Dimensions are defined in the input's order because their ids are passed on unchanged to
	// nc_def_var below.
	for (int d = 0; d < n_dim_num; ++d)
	{
		char p_s_dim[NC_MAX_NAME + 1];
		size_t n_length;
		Check(nc_inq_dim(n_in, d, p_s_dim, &n_length), s_name, "a dimension");
		int n_out_dim;
		// The unlimited dimension is defined as such, not by its present length, so that it stays
		// extendable; it fills up as records are written.
		Check(nc_def_dim(n_out, p_s_dim, d == n_unlimited ? NC_UNLIMITED : n_length, &n_out_dim),
		      s_name, "copying a dimension");
	}
	CopyAttributes(n_in, n_out, NC_GLOBAL, NC_GLOBAL, s_name);
	// The order matters here as well: the copying loop uses the same v for the input's variable
	// and the output's.
	for (int v = 0; v < n_var_num; ++v)
	{
		char p_s_var[NC_MAX_NAME + 1];
		nc_type t_type;
		int n_var_dims = 0, p_n_dim[NC_MAX_VAR_DIMS], n_out_var;
		Check(nc_inq_var(n_in, v, p_s_var, &t_type, &n_var_dims, p_n_dim, nullptr), s_name,
		      "a variable");
		Check(nc_def_var(n_out, p_s_var, t_type, n_var_dims, p_n_dim, &n_out_var), s_name,
		      std::string("copying the variable ") + p_s_var);
		CopyAttributes(n_in, n_out, v, n_out_var, s_name);
	}
	// Ends define mode: in the classic formats data can be written only after this, and
	// definitions only before.
	Check(nc_enddef(n_out), s_name, "writing the moved file's header");

	std::vector<char> values;
	std::vector<double> frame;
	for (int v = 0; v < n_var_num; ++v)
	{
		char p_s_var[NC_MAX_NAME + 1];
		nc_type t_type;
		int n_var_dims = 0, p_n_dim[NC_MAX_VAR_DIMS];
		Check(nc_inq_var(n_in, v, p_s_var, &t_type, &n_var_dims, p_n_dim, nullptr), s_name,
		      "a variable");
		size_t n_type_size = 0;
		Check(nc_inq_type(n_in, t_type, nullptr, &n_type_size), s_name, "a type");
		// The start is all zeros, so a fixed variable is read from its beginning. A scalar has no
		// dimensions and ends up as one round of one value.
		size_t p_n_count[NC_MAX_VAR_DIMS], p_n_start[NC_MAX_VAR_DIMS] = {};
		for (int i = 0; i < n_var_dims; ++i)
			Check(nc_inq_dimlen(n_in, p_n_dim[i], &p_n_count[i]), s_name, "a dimension");
		// Record by record along the unlimited dimension; a fixed variable at once.
		const bool b_records = n_var_dims > 0 && p_n_dim[0] == n_unlimited;
		const size_t n_record_num = b_records ? p_n_count[0] : 1;
		if (b_records)
			p_n_count[0] = 1;
		size_t n_record_values = 1;
		for (int i = 0; i < n_var_dims; ++i)
			n_record_values *= p_n_count[i];
		const std::string s_var = p_s_var;
		const bool b_moved = v == t_layout.n_var;
		// Velocities and forces are directions with a length, so they are turned but not shifted.
		// The number of dimensions is tested before p_n_count[2], which is not set for fewer.
		// Variables of these names but another shape or type are copied as they are.
		const bool b_turned = (s_var == "velocities" || s_var == "forces") && n_var_dims == 3 &&
		                      p_n_count[2] == 3 && (t_type == NC_FLOAT || t_type == NC_DOUBLE);
		for (size_t r = 0; r < n_record_num; ++r)
		{
			if (b_records)
				p_n_start[0] = r;
			if (b_moved || b_turned)
			{
				frame.resize(n_record_values);
				Check(nc_get_vara_double(n_in, v, p_n_start, p_n_count, frame.data()), s_name,
				      "reading " + s_var);
				const Motion &r_t_motion = r_motions.r_Of(r);
				// The coordinates go to Ångström first, because the motion's shift is a length.
				// Turning is linear, so a factor on velocities or forces would cancel out and
				// isn't needed.
				const double f_scale = b_moved ? t_layout.f_scale : 1;
				// The motion without its shift: rotation times scale, built once for the record.
				const Eigen::Matrix3d t_turn = r_t_motion.f_scale * r_t_motion.t_rotation;
				for (size_t i = 0; i + 3 <= frame.size(); i += 3)
				{
					// Unscaled, moved and scaled back: with a factor of 0.5, a stored 20 is 10 Å;
					// moved to 15 Å it is stored as 30.
					double p_value[3] = {frame[i] * f_scale, frame[i + 1] * f_scale,
					                     frame[i + 2] * f_scale};
					if (b_moved)
						MovePoint(r_t_motion, p_value);
					else
					{
						const Eigen::Vector3d v_turned =
						    t_turn * Eigen::Vector3d(p_value[0], p_value[1], p_value[2]);
						for (int k = 0; k < 3; ++k)
							p_value[k] = v_turned[k];
					}
					for (int k = 0; k < 3; ++k)
						frame[i + k] = p_value[k] / f_scale;
				}
				const int n_status =
				    nc_put_vara_double(n_out, v, p_n_start, p_n_count, frame.data());
				// Moved values are double, but the variable may be float, and a motion can carry a
				// value out of its range. Caught before the general check for a message that says
				// so.
				if (n_status == NC_ERANGE)
					throw PointFileError(s_name, 0, 0,
					                     "frame " + std::to_string(r) + ": a moved value of " +
					                         s_var + " does not fit its type");
				Check(n_status, s_name, "writing " + s_var);
				continue;
			}
			// Everything else is copied in its own type, with no conversion that could change a
			// value.
			values.resize(n_record_values * n_type_size);
			Check(nc_get_vara(n_in, v, p_n_start, p_n_count, values.data()), s_name,
			      "reading " + s_var);
			Check(nc_put_vara(n_out, v, p_n_start, p_n_count, values.data()), s_name,
			      "writing " + s_var);
		}
	}
	NC_memio t_memory{};
	// Closing hands the finished file's memory to the caller, who has to release it with free. The
	// id is released from t_out first, so its destructor leaves the closed dataset alone.
	Check(nc_close_memio(t_out.n_Release(), &t_memory), s_name, "finishing the moved file");
	r_out.write(static_cast<const char *>(t_memory.memory), std::streamsize(t_memory.size));
	std::free(t_memory.memory);
}

// Writes one frame at time 0, with the names and the dimension order that t_Layout asks for, so
// the reader here can take the file again.
void WriteNewNetCDF(std::ostream &r_out, const NewPoints &r_points)
{
	const std::string &s_name = r_points.s_name;
	const size_t n_point_num = r_points.n_point_num;
	std::vector<float> values(3 * n_point_num);
	for (size_t i = 0; i < n_point_num; ++i)
		for (int k = 0; k < 3; ++k)
		{
			const double f_value = r_points.p_point[i][k];
			// Written as a negated "less than" so that NaN fails too, since it compares false with
			// everything. This loop runs before the dataset is created, so an unfit point stops
			// the work early.
			if (!(std::fabs(f_value) < f_float_bound))
				throw std::runtime_error(s_name + ": point " + std::to_string(i) +
				                         " does not fit NetCDF's float32");
			// Atom by atom, x, y, z together, as the variable's last dimension runs fastest: z of
			// point 2 is at index 8.
			values[3 * i + size_t(k)] = float(f_value);
		}
	CDataset t_out;
	// Three floats are 12 bytes a point, plus 1024 for the header: 13024 for 1000 points, as a
	// first size of the buffer.
	Check(nc_create_mem(s_name.c_str(), NC_64BIT_OFFSET, 1024 + 12 * n_point_num, t_out.p_Id()),
	      s_name, "creating the file");
	const int n_out = t_out.n_Id();
	// Stores the text by its length, without a terminating null. Must be called before nc_enddef,
	// while attributes can be added.
	auto PutText = [&](int n_var, const char *p_s_attribute, const std::string &s_value)
	{
		Check(nc_put_att_text(n_out, n_var, p_s_attribute, s_value.size(), s_value.data()),
		      s_name, std::string("writing ") + p_s_attribute);
	};
	PutText(NC_GLOBAL, "Conventions", "AMBER");
	PutText(NC_GLOBAL, "ConventionVersion", "1.0");
	PutText(NC_GLOBAL, "program", "tarnwick");
	PutText(NC_GLOBAL, "programVersion", "1");
	PutText(NC_GLOBAL, "title", r_points.s_note);
	int n_frame_dim, n_spatial_dim, n_atom_dim, n_spatial, n_time, n_coordinates;
	// Unlimited, and first in the variables that use it, as the classic formats demand of a record
	// dimension. It gets its length of 1 from the writes of time and coordinates below.
	Check(nc_def_dim(n_out, "frame", NC_UNLIMITED, &n_frame_dim), s_name, "a dimension");
	Check(nc_def_dim(n_out, "spatial", 3, &n_spatial_dim), s_name, "a dimension");
	Check(nc_def_dim(n_out, "atom", n_point_num, &n_atom_dim), s_name, "a dimension");
	Check(nc_def_var(n_out, "spatial", NC_CHAR, 1, &n_spatial_dim, &n_spatial), s_name,
	      "a variable");
	Check(nc_def_var(n_out, "time", NC_FLOAT, 1, &n_frame_dim, &n_time), s_name, "a variable");
	PutText(n_time, "units", "picosecond");
	const int p_n_dim[3] = {n_frame_dim, n_atom_dim, n_spatial_dim};
	Check(nc_def_var(n_out, "coordinates", NC_FLOAT, 3, p_n_dim, &n_coordinates), s_name,
	      "a variable");
	PutText(n_coordinates, "units", "angstrom");
	Check(nc_enddef(n_out), s_name, "writing the header");
	// The length comes from the dimension, so exactly three characters are written and the
	// terminating null is not.
	Check(nc_put_var_text(n_out, n_spatial, "xyz"), s_name, "writing spatial");
	const size_t n_zero = 0, n_one = 1;
	const float f_time = 0;
	Check(nc_put_vara_float(n_out, n_time, &n_zero, &n_one, &f_time), s_name, "writing time");
	const size_t p_n_start[3] = {0, 0, 0}, p_n_count[3] = {1, n_point_num, 3};
	Check(nc_put_vara_float(n_out, n_coordinates, p_n_start, p_n_count, values.data()), s_name,
	      "writing coordinates");
	NC_memio t_memory{};
	// As in WriteMovedNetCDF: the id is given up before the close, and the memory received is
	// freed after it is written.
	Check(nc_close_memio(t_out.n_Release(), &t_memory), s_name, "finishing the file");
	r_out.write(static_cast<const char *>(t_memory.memory), std::streamsize(t_memory.size));
	std::free(t_memory.memory);
}

} // namespace tarnwick
