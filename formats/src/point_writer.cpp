// The writer of every format: the kept bytes read once more by the format's
// own reader, each coordinate's text replaced where it stands and every other
// byte copied; mmCIF alone goes through gemmi's document and its writer.
// Debian packages gemmi without its bundled printf; std::snprintf stands in.
#define USE_STD_SNPRINTF
#include "tarnwick/point_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gemmi/numb.hpp>
#include <gemmi/to_cif.hpp>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "format_table.h"
#include "npy_file.h"
#include "ply_file.h"
#include "structure_text.h"
#include "tarnwick/text_points.h"
#include "xyz_file.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// Copies a text to the stream with some of its fields replaced.
class CFieldRewriter
{
public:
	// The source text must outlive the rewriter, which holds pointers into it. The output grows
	// strictly forward: with "2.0" in "1.0 2.0\n" replaced by "5", the flush writes "1.0 " and
	// "5", and the cursor then stands at the line end.
	CFieldRewriter(std::ostream &r_out, const char *p_begin) : m_r_out(r_out), m_p_copied(p_begin)
	{
	}
	// A field of the next line to be replaced: a view into the text after
	// the fields flushed so far, given in any order.
	void Add(std::string_view s_field, std::string s_text)
	{
		m_pending.push_back(Replacement{s_field, std::move(s_text)});
	}
	// Writes the text up to the last field added, those fields replaced.
	void Flush()
	{
		// Fields may come in another order than they stand in, for instance when z's column
		// precedes x's, while the stream can only be written front to back.
		std::sort(m_pending.begin(), m_pending.end(),
		          [](const Replacement &a, const Replacement &b)
		          { return a.s_field.data() < b.s_field.data(); });
		for (const Replacement &r_replacement : m_pending)
		{
			// This also catches a field added twice, as the cursor already stands behind its start
			// the second time.
			if (r_replacement.s_field.data() < m_p_copied)
				throw std::logic_error("a replaced field overlaps one replaced before it");
			Copy(r_replacement.s_field.data());
			m_r_out << r_replacement.s_text;
			m_p_copied = r_replacement.s_field.data() + r_replacement.s_field.size();
		}
		m_pending.clear();
	}
	// Needed once after the last field: the text behind it has not been written until then.
	void Finish(const char *p_end)
	{
		Flush();
		Copy(p_end);
	}

private:
	struct Replacement
	{
		std::string_view s_field;
		std::string s_text;
	};

	void Copy(const char *p_end)
	{
		// p_end must not lie before the cursor, or the count would be negative; Flush checks this
		// for its fields.
		m_r_out.write(m_p_copied, std::streamsize(p_end - m_p_copied));
		m_p_copied = p_end;
	}

	std::ostream &m_r_out;
	// The first byte of the source neither written nor replaced so far.
	const char *m_p_copied;
	std::vector<Replacement> m_pending; // kept to reuse its memory
};

Eigen::Vector3d v_Moved(const Motion &r_t_motion, const double (&p_value)[3])
{
	return r_t_motion.v_Apply(Eigen::Vector3d(p_value[0], p_value[1], p_value[2]));
}

// The text formats: one reading pass for the coordinates' precision, a
// second that writes; open() gives a fresh reader over the text each time.
// Point i is of frame i / n_point_num.
template <class COpen>
void RewriteText(std::ostream &r_out, std::string_view s_text, const char *p_first_written,
                 const CFrameMotions &r_motions, size_t n_point_num, COpen open,
                 bool b_decimal_comma = false)
{
	// One style serves all coordinates, and the number that decides it may stand in the last line,
	// so the whole text is read before the first coordinate is written.
	NumberStyle t_precision;
	t_precision.b_decimal_comma = b_decimal_comma;
	Vector3<double> v_point;
	for (auto p_reader = open(); p_reader->b_Next(v_point);)
	{
		for (int k = 0; k < 3; ++k)
			t_precision.Note(p_reader->s_Field(k));
	}
	CFieldRewriter t_rewriter(r_out, p_first_written);
	size_t n_point = 0;
	// With 100 points a frame, point 250 gets the motion of frame 2. The division is reached only
	// once a point has been read.
	for (auto p_reader = open(); p_reader->b_Next(v_point); ++n_point)
	{
		const Eigen::Vector3d v_moved =
		    r_motions.r_Of(n_point / n_point_num)
		        .v_Apply(Eigen::Vector3d(v_point.x, v_point.y, v_point.z));
		// s_Field has to be a view into the text itself and not into a copy, since the rewriter
		// orders and copies by address.
		for (int k = 0; k < 3; ++k)
			t_rewriter.Add(p_reader->s_Field(k), t_precision.s_Format(v_moved[k]));
		t_rewriter.Flush();
	}
	t_rewriter.Finish(s_text.data() + s_text.size());
}

// The note as one line of a comment.
std::string s_OneLine(std::string s_note)
{
	// A line end inside the note would close the comment, and the rest of the note would be read
	// as data.
	for (char &c : s_note)
		c = (c == '\n' || c == '\r') ? ' ' : c;
	return s_note;
}

// Whether a line of the text (after its byte-order mark) is a '#' comment,
// as the point reader skips them.
bool b_HasCommentLine(std::string_view s_text)
{
	// Blanks and '\r' leave the flag set, so an indented '#' still counts, while the one in "1 2 3
	// # x" does not.
	bool b_line_start = true;
	for (const char c : s_text)
	{
		if (b_line_start && c == '#')
			return true;
		if (c == '\n')
			b_line_start = true;
		else if (!b_IsBlank(c) && c != '\r')
			b_line_start = false;
	}
	return false;
}

} // namespace

// Writes the byte-order mark, then perhaps the note, then the text with its coordinates replaced.
// The input is treated as a single frame: the first motion serves all points.
void WriteText(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
               const std::string &s_note, std::vector<std::string> &)
{
	const std::string_view s_text = r_input.p_source->s_bytes;
	const ReadOptions &r_t_options = r_input.p_source->t_options;
	const size_t n_start = (s_text.substr(0, 3) == "\xef\xbb\xbf") ? 3 : 0;
	auto open = [&]
	{
		// Each reader gets the options of the first reading, so it selects the same columns and
		// the fields replaced are the ones the points came from.
		auto p_reader = std::make_unique<CPointReader>(r_input.s_name, s_text);
		if (!r_t_options.s_columns.empty())
			p_reader->SelectColumns(t_ParseColumns(r_t_options.s_columns));
		SetTextStyle(*p_reader, r_t_options);
		return p_reader;
	};
	// After a byte-order mark, with the line end the text uses, the note is a
	// first comment line, unless the text is a table with a header and no
	// comments: its readers (pandas, a spreadsheet) would take it for data.
	bool b_note = true;
	{
		auto p_reader = open();
		Vector3<double> v_point;
		// A point is read before the reader is asked for its header, which stands ahead of the
		// data.
		p_reader->b_Next(v_point);
		b_note = p_reader->s_Header().empty() || b_HasCommentLine(s_text.substr(n_start));
	}
	r_out.write(s_text.data(), std::streamsize(n_start));
	const size_t n_newline = s_text.find('\n');
	// The first line end decides for the note. The test for n_newline > 0 keeps the look back from
	// leaving the text when it starts with an empty line.
	const bool b_crlf =
	    n_newline != std::string_view::npos && n_newline > 0 && s_text[n_newline - 1] == '\r';
	if (b_note)
		r_out << "# " << s_OneLine(s_note) << (b_crlf ? "\r\n" : "\n");
	// Copying starts behind the byte-order mark, which is already written.
	RewriteText(r_out, s_text, s_text.data() + n_start, CFrameMotions(r_motions.r_Of(0)),
	            r_input.n_point_num, open, r_t_options.b_decimal_comma);
}

// Rewrites from the first byte on and leaves the note out. Each frame gets its own motion, found
// by dividing the running point number by n_point_num, so all frames must have equally many
// points.
void WriteXYZ(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &)
{
	const std::string_view s_bytes = r_input.p_source->s_bytes;
	RewriteText(r_out, s_bytes, s_bytes.data(), r_motions, r_input.n_point_num,
	            [&] {
		            return std::make_unique<CXYZReader>(
		                std::make_unique<CTextLines>(r_input.s_name, s_bytes));
	            });
}

namespace
{

// Stores a value in the property's own type over the old bytes, or returns false and leaves them
// untouched. The size never changes, so all other offsets in the file stay valid.
bool b_StorePly(char *p, PlyType t_type, double f_value, bool b_swap)
{
	// Integer types take the nearest whole number within their range.
	auto b_Store = [&](auto t_zero, double f_low, double f_high)
	{
		using T = decltype(t_zero);
		// The bounds lie half a unit outside the range, exclusive, so the rounded value fits T:
		// for int8, 127.4 is stored as 127 and 127.5 is refused. Written as a negation, the test
		// refuses NaN too, whose conversion to an integer would be undefined.
		if (!(f_value > f_low - 0.5 && f_value < f_high + 0.5))
			return false;
		StoreBinary<T>(p, T(std::nearbyint(f_value)), b_swap);
		return true;
	};
	switch (t_type)
	{
		case PlyType::Int8:
			return b_Store(int8_t(), -128, 127);
		case PlyType::UInt8:
			return b_Store(uint8_t(), 0, 255);
		case PlyType::Int16:
			return b_Store(int16_t(), -32768, 32767);
		case PlyType::UInt16:
			return b_Store(uint16_t(), 0, 65535);
		case PlyType::Int32:
			return b_Store(int32_t(), -2147483648.0, 2147483647.0);
		case PlyType::UInt32:
			return b_Store(uint32_t(), 0, 4294967295.0);
		case PlyType::Float32:
			// The negated comparison refuses NaN along with magnitudes at or above the bound.
			if (!(std::fabs(f_value) < f_float_bound))
				return false;
			StoreBinary<float>(p, float(f_value), b_swap);
			return true;
		case PlyType::Float64:
			break;
	}
	StoreBinary<double>(p, f_value, b_swap);
	return true;
}

// The text of a value of an ASCII PLY's type: an integer type's nearest
// whole number within its range, a floating type's in the style of its
// input's numbers; false when the type cannot hold it.
bool b_PlyText(PlyType t_type, double f_value, const NumberStyle &r_t_style, std::string &r_s_text)
{
	if (b_PlyInteger(t_type))
	{
		double f_low, f_high;
		PlyRange(t_type, f_low, f_high);
		// Rounding comes before the range check: for an unsigned byte 255.4 becomes 255 and fits,
		// 255.5 becomes 256 and does not. NaN fails both comparisons and is refused.
		const double f_whole = std::nearbyint(f_value);
		if (!(f_whole >= f_low && f_whole <= f_high))
			return false;
		r_s_text = std::to_string((long long)f_whole);
		return true;
	}
	if (t_type == PlyType::Float32 && !(std::fabs(f_value) < f_float_bound))
		return false;
	r_s_text = r_t_style.s_Format(f_value);
	return true;
}

// What float32 coordinates lose in a move: the spacing of float32 at the
// largest coordinate read (times the motion's scale, as the move stretches
// it) and at the largest written.
class CFloatResolution
{
public:
	void Note(double f_read, double f_scale, double f_written)
	{
		// Scaling the read value makes the growth due to the scale itself count on both sides: at
		// scale 2 a coordinate of 1000 is noted as 2000, so only a loss from the shift or turn
		// remains to be reported.
		m_f_read = std::max(m_f_read, std::fabs(f_read) * f_scale);
		m_f_written = std::max(m_f_written, std::fabs(f_written));
	}
	// One warning when the written coordinates are held coarser than the read
	// ones by more than the binade a turn may cross.
	void Warn(const std::string &s_name, std::vector<std::string> &r_warnings) const
	{
		// Coordinates up to 100 are spaced about 7.6e-6 apart. Moved to 150 the spacing is exactly
		// twice that, which passes; moved to 10000 it is about 9.8e-4, which warns. If nothing was
		// noted both spacings are equal and no warning is given.
		const double f_read = f_Spacing(m_f_read), f_written = f_Spacing(m_f_written);
		if (!(f_written > 2 * f_read))
			return;
		char p_s_text[160];
		std::snprintf(p_s_text, sizeof(p_s_text),
		              ": float32 holds the moved coordinates (up to %.6g) to %.6g, where it "
		              "held the input's to %.6g",
		              m_f_written, f_written, f_read);
		r_warnings.push_back(s_name + p_s_text);
	}

private:
	static double f_Spacing(double f_value)
	{
		const float f = float(f_value);
		// The gap to the next larger float, which doubles at each power of two.
		return double(std::nextafter(f, std::numeric_limits<float>::infinity())) - double(f);
	}

	double m_f_read = 0, m_f_written = 0;
};

} // namespace

// Parses the header again from the kept bytes, writes it with the note added, then moves the
// vertices in text or in binary. Only the first motion is used. Both branches take positions and
// directions through v_New and differ only in how values are stored and failures located.
void WritePLY(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings)
{
	const std::string_view s_bytes = r_input.p_source->s_bytes;
	const Motion &r_t_motion = r_motions.r_Of(0);
	CInputBytes t_bytes(r_input.s_name, s_bytes);
	std::string s_header;
	const PlyHeader t_header = t_ReadPlyHeader(t_bytes, s_header);
	const std::string_view s_body = s_bytes.substr(s_header.size());
	const bool b_crlf = s_header.find("\r\n") != std::string::npos;
	// The comment goes right behind the format line, so the header is written in two pieces around
	// it and otherwise stays byte for byte.
	r_out.write(s_header.data(), std::streamsize(t_header.n_format_line_end));
	r_out << "comment " << s_OneLine(s_note) << (b_crlf ? "\r\n" : "\n");
	r_out.write(s_header.data() + t_header.n_format_line_end,
	            std::streamsize(s_header.size() - t_header.n_format_line_end));

	const PlyElement &r_vertex = t_header.r_Vertex();
	// The vertex's triples: the position first, moved, then the directions,
	// turned by the rotation alone and each kept at its length.
	std::vector<std::array<size_t, 3>> triples = {
	    {t_header.p_n_xyz[0], t_header.p_n_xyz[1], t_header.p_n_xyz[2]}};
	triples.insert(triples.end(), t_header.directions.begin(), t_header.directions.end());
	// Triple 0 is the position and takes the whole motion. The others ignore shift and scale,
	// because a direction such as a normal has no place and keeps its length.
	auto v_New = [&](size_t n_triple, const double(&p_value)[3]) -> Eigen::Vector3d
	{
		const Eigen::Vector3d v(p_value[0], p_value[1], p_value[2]);
		if (n_triple == 0)
			return r_t_motion.v_Apply(v);
		const Eigen::Vector3d v_turned = r_t_motion.t_rotation * v;
		// Rescaling by the old length over the new removes the small drift of a rotation matrix
		// that is not exactly orthogonal. A zero vector is returned as it is, avoiding a division
		// by zero.
		const double f_length = v_turned.norm();
		return f_length > 0 ? Eigen::Vector3d(v_turned * (v.norm() / f_length)) : v_turned;
	};
	auto s_What = [&](size_t n_vertex, size_t n_property)
	{
		const PlyProperty &r_property = r_vertex.properties[n_property];
		return "vertex " + std::to_string(n_vertex) + ": the moved " + r_property.s_name +
		       " does not fit its type (" + p_s_PlyTypeName(r_property.t_type) + ")";
	};

	if (t_header.t_encoding == PlyEncoding::Ascii)
	{
		// Each triple's numbers written as its own were, at most decimals.
		std::vector<NumberStyle> styles(triples.size());
		{
			// The first of two walks only notes how the numbers are written. Each triple has its
			// own style, so normals with six decimals do not lend them to positions with three.
			// The second walk needs a fresh CTextLines, as this one is used up.
			CTextLines t_lines(r_input.s_name, s_body);
			t_lines.ContinueAfter(t_header.n_line_num);
			WalkAsciiPly(t_lines, t_header,
			             [&](const double *, const std::string_view *p_s_field, std::string_view)
			             {
				             for (size_t n = 0; n < triples.size(); ++n)
				             {
					             for (const size_t n_property : triples[n])
						             styles[n].Note(p_s_field[n_property]);
				             }
			             });
		}
		CTextLines t_lines(r_input.s_name, s_body);
		// The body is read without its header, so the count is continued for errors to name the
		// line in the whole file.
		t_lines.ContinueAfter(t_header.n_line_num);
		CFieldRewriter t_rewriter(r_out, s_body.data());
		size_t n_vertex = 0;
		WalkAsciiPly(
		    t_lines, t_header,
		    [&](const double *p_value, const std::string_view *p_s_field, std::string_view s_line)
		    {
			    for (size_t n = 0; n < triples.size(); ++n)
			    {
				    const std::array<size_t, 3> &r_triple = triples[n];
				    // The new vector is computed from all three old values at once, before its
				    // parts are written.
				    const Eigen::Vector3d v_new = v_New(
				        n, {p_value[r_triple[0]], p_value[r_triple[1]], p_value[r_triple[2]]});
				    for (int k = 0; k < 3; ++k)
				    {
					    const size_t n_property = r_triple[size_t(k)];
					    const PlyType t_type = r_vertex.properties[n_property].t_type;
					    std::string s_text;
					    if (!b_PlyText(t_type, v_new[k], styles[n], s_text))
						    throw PointFileError(
						        r_input.s_name, t_lines.n_Line(),
						        size_t(p_s_field[n_property].data() - s_line.data()) + 1,
						        s_What(n_vertex, n_property));
					    t_rewriter.Add(p_s_field[n_property], std::move(s_text));
				    }
			    }
			    // Flushing once a vertex lets the triples' columns stand in any order within the
			    // line, as the rewriter sorts them.
			    t_rewriter.Flush();
			    ++n_vertex;
		    });
		t_rewriter.Finish(s_body.data() + s_body.size());
		return;
	}

	// The bytes are swapped when file and host differ: a big-endian file on a little-endian host
	// makes both sides true, a little-endian file on a big-endian host makes both false.
	const bool b_swap = (t_header.t_encoding == PlyEncoding::BinaryBig) == b_host_little_endian;
	CFloatResolution t_resolution;
	// The moved values go into this copy while the walk reads the untouched body, so values are
	// read as the input had them. Elements other than the vertices come through unchanged.
	std::string s_moved(s_body);
	CInputBytes t_body(r_input.s_name, s_body);
	CByteCursor t_cursor(t_body);
	WalkBinaryPly(t_cursor, t_header,
	              [&](const char *p_record, size_t n_num, size_t n_stride, uint64_t n_vertex,
	                  uint64_t n_offset)
	              {
		              for (size_t i = 0; i < n_num; ++i, p_record += n_stride)
		              {
			              // Offsets count from the start of the body: a block at 100 with a stride
			              // of 12 has its record 3 at 136.
			              const uint64_t n_record_offset = n_offset + i * n_stride;
			              for (size_t n = 0; n < triples.size(); ++n)
			              {
				              size_t p_n_at[3];
				              double p_value[3];
				              for (int k = 0; k < 3; ++k)
				              {
					              const size_t n_property = triples[n][size_t(k)];
					              // The offset is worked out from the record itself and kept for
					              // the store below, where the same place in s_moved is written.
					              p_n_at[k] =
					                  n_PlyPropertyOffset(p_record, r_vertex, n_property, b_swap);
					              p_value[k] =
					                  f_PlyValue(p_record + p_n_at[k],
					                             r_vertex.properties[n_property].t_type, b_swap);
				              }
				              const Eigen::Vector3d v_new = v_New(n, p_value);
				              for (int k = 0; k < 3; ++k)
				              {
					              const size_t n_property = triples[n][size_t(k)];
					              const PlyType t_type = r_vertex.properties[n_property].t_type;
					              // Only positions are noted. Directions keep their length, so a
					              // move does not push them into a coarser range of float32.
					              if (n == 0 && t_type == PlyType::Float32)
						              t_resolution.Note(p_value[k], r_t_motion.f_scale, v_new[k]);
					              if (!b_StorePly(&s_moved[size_t(n_record_offset) + p_n_at[k]],
					                              t_type, v_new[k], b_swap))
						              FailAtByte(r_input.s_name,
						                         s_header.size() + n_record_offset + p_n_at[k],
						                         s_What(size_t(n_vertex + i), n_property));
				              }
			              }
		              }
	              });
	// The body is written only after all its vertices were stored; the header has gone out before.
	r_out << s_moved;
	t_resolution.Warn(r_input.s_name, r_warnings);
}

// Patches the moved values into a copy of the data, three consecutive values a point. The prefix
// is written back unchanged, which is valid because neither the type nor the number of values
// changes. The note is left out.
void WriteNPY(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &r_warnings)
{
	const std::string_view s_bytes = r_input.p_source->s_bytes;
	CInputBytes t_bytes(r_input.s_name, s_bytes);
	std::string s_prefix;
	const NpyHeader t_header = t_ReadNpyHeader(t_bytes, s_prefix);
	std::string s_data(s_bytes.substr(s_prefix.size()));
	const size_t n_value_size = t_header.n_ValueSize();
	CFloatResolution t_resolution;
	size_t n_point = 0;
	// With 4-byte values a point takes 12 bytes, so point 2 starts at byte 24. The bound keeps a
	// whole point within the data.
	for (size_t n_at = 0; n_at + 3 * n_value_size <= s_data.size();
	     n_at += 3 * n_value_size, ++n_point)
	{
		// All three values are loaded before any is stored, because the results overwrite them in
		// the same place.
		double p_value[3];
		char *p = &s_data[n_at];
		for (int k = 0; k < 3; ++k)
			p_value[k] = t_header.b_float64
			                 ? t_LoadBinary<double>(p + k * n_value_size, t_header.b_swap)
			                 : double(t_LoadBinary<float>(p + k * n_value_size, t_header.b_swap));
		const Motion &r_t_motion = r_motions.r_Of(n_point / r_input.n_point_num);
		const Eigen::Vector3d v_moved = v_Moved(r_t_motion, p_value);
		for (int k = 0; k < 3; ++k)
		{
			if (!t_header.b_float64)
				t_resolution.Note(p_value[k], r_t_motion.f_scale, v_moved[k]);
			if (t_header.b_float64)
				StoreBinary<double>(p + k * n_value_size, v_moved[k], t_header.b_swap);
			else if (std::fabs(v_moved[k]) < f_float_bound)
				StoreBinary<float>(p + k * n_value_size, float(v_moved[k]), t_header.b_swap);
			else
				FailAtByte(r_input.s_name, s_prefix.size() + n_at + k * n_value_size,
				           "the moved value does not fit float32");
		}
	}
	r_out << s_prefix << s_data;
	t_resolution.Warn(r_input.s_name, r_warnings);
}

namespace
{

// "%.*f" of a number that must fit n_width columns.
bool b_FormatFixed(char *p_s_out, size_t n_width, int n_decimals, double f_value)
{
	// In 8 columns with 3 decimals 12.5 becomes "  12.500", while -1234.5678 would need the nine
	// characters of "-1234.568" and is refused. Just n_width characters are copied, without a
	// terminator, so n_width must stay below the buffer's size.
	char p_s_buffer[64];
	const int n_length =
	    std::snprintf(p_s_buffer, sizeof(p_s_buffer), "%*.*f", int(n_width), n_decimals, f_value);
	if (n_length < 0 || size_t(n_length) > n_width)
		return false;
	std::memcpy(p_s_out, p_s_buffer, n_width);
	return true;
}

// The turned tensor: s^2 R U R^T for the motion's rotation R and scale s.
Eigen::Matrix3d t_Turned(const Eigen::Matrix3d &r_t_U, const Motion &r_t_motion)
{
	// The tensor holds squared lengths, so the scale enters squared, and a shift has no effect.
	// The result stays symmetric, which is why the callers write back only six entries.
	return r_t_motion.f_scale * r_t_motion.f_scale *
	       (r_t_motion.t_rotation * r_t_U * r_t_motion.t_rotation.transpose());
}

// The number as its text was written: as many decimals or significant digits.
std::string s_LikeText(double f_value, std::string_view s_text)
{
	// The style comes from this one text alone, unlike the shared style of RewriteText, so
	// neighbouring values may keep different numbers of decimals.
	NumberStyle t_style;
	t_style.Note(s_WithoutUncertainty(s_text));
	return t_style.s_Format(f_value);
}

} // namespace

// Copies the text through and replaces only the fixed columns of coordinates and tensors, so line
// lengths and all other records stay as they were. Each model takes its own motion.
void WritePDB(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &, std::vector<std::string> &)
{
	const std::string &s_name = r_input.s_name;
	const std::string_view s_text = r_input.p_source->s_bytes;
	CPdbLines t_lines(s_name, s_text);
	std::string_view s_line;
	const char *p_copied = s_text.data(); // what is written already
	auto Copy = [&](const char *p_end)
	{
		r_out.write(p_copied, p_end - p_copied);
		p_copied = p_end;
	};
	// The models counted as the readers count them.
	size_t n_model_num = 0;
	bool b_in_model = false;
	while (t_lines.b_Next(s_line))
	{
		if (b_RecordIs(s_line, "MODEL"))
		{
			++n_model_num;
			b_in_model = true;
			continue;
		}
		if (b_RecordIs(s_line, "ENDMDL"))
		{
			b_in_model = false;
			continue;
		}
		// An atom outside MODEL and ENDMDL opens a model by itself. In a file without MODEL
		// records the first atom makes the count 1, and all atoms fall into that one model.
		if (b_IsAtomRecord(s_line) && !b_in_model)
		{
			++n_model_num;
			b_in_model = true;
		}
		// The count starts from one and the motions from zero. The maximum keeps lines ahead of
		// the first model from wrapping below zero.
		const Motion &r_t_motion = r_motions.r_Of(std::max<size_t>(n_model_num, 1) - 1);
		if (b_IsAtomRecord(s_line))
		{
			double p_value[3];
			t_lines.ReadCoordinates(s_line, p_value);
			const Eigen::Vector3d v_moved =
			    r_t_motion.v_Apply(Eigen::Vector3d(p_value[0], p_value[1], p_value[2]));
			char p_s_columns[24];
			for (int k = 0; k < 3; ++k)
			{
				// All three columns are formatted before the line is copied, so a coordinate that
				// does not fit fails before any of its atom's new columns are written.
				if (!b_FormatFixed(p_s_columns + 8 * k, 8, 3, v_moved[k]))
					t_lines.Fail(31 + 8 * k, CPdbLines::s_RecordName(s_line) + ": the moved " +
					                             "xyz"[k] + " does not fit columns " +
					                             std::to_string(31 + 8 * k) + "-" +
					                             std::to_string(38 + 8 * k));
			}
			// Offset 30 is column 31. Stepping p_copied over the 24 old characters drops them, and
			// the rest of the line follows with the next Copy.
			Copy(s_line.data() + 30);
			r_out.write(p_s_columns, 24);
			p_copied += 24;
		}
		else if (b_RecordIs(s_line, "ANISOU") && s_line.size() >= 70)
		{
			// U11 U22 U33 U12 U13 U23 in units of 1e-4 square angstroms, columns 29-70.
			static constexpr int p_n_row[6] = {0, 1, 2, 0, 0, 1},
			                     p_n_column[6] = {0, 1, 2, 1, 2, 2};
			Eigen::Matrix3d t_U;
			for (int n = 0; n < 6; ++n)
			{
				// Entry n starts at offset 28 + 7n, so U12 (n = 3) is at offset 49, which is
				// column 50. Six fields of seven characters end at column 70.
				const std::string s_field = s_Trimmed(s_line.substr(28 + 7 * n, 7));
				int n_value = 0;
				const std::from_chars_result t_result =
				    std::from_chars(s_field.data(), s_field.data() + s_field.size(), n_value);
				// Parsing has to reach the end of the field, so "12a" is refused and not taken as
				// 12.
				if (s_field.empty() || t_result.ptr != s_field.data() + s_field.size())
					t_lines.Fail(29 + 7 * n, "ANISOU record: expected a whole number, found " +
					                             s_Quoted(s_field));
				t_U(p_n_row[n], p_n_column[n]) = t_U(p_n_column[n], p_n_row[n]) = n_value;
			}
			// The turning is linear in the tensor, so the file's units carry over without
			// conversion.
			const Eigen::Matrix3d t_moved = t_Turned(t_U, r_t_motion);
			char p_s_columns[42];
			for (int n = 0; n < 6; ++n)
			{
				// Rounding first takes halves away from zero, 2.5 to 3, where printing with no
				// decimals would usually give 2.
				if (!b_FormatFixed(p_s_columns + 7 * n, 7, 0,
				                   std::round(t_moved(p_n_row[n], p_n_column[n]))))
					t_lines.Fail(29 + 7 * n, "ANISOU record: the turned tensor does not fit "
					                         "its columns");
			}
			Copy(s_line.data() + 28);
			r_out.write(p_s_columns, 42);
			p_copied += 42;
		}
	}
	// Writes what follows the last replaced columns, or the whole text if nothing was replaced.
	Copy(s_text.data() + s_text.size());
}

// Changes the values inside the parsed document and lets gemmi write it out, so the layout of the
// file may change. Atoms come first in each block, because they tell which model the tensors
// behind them belong to.
void WriteMMCIF(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
                const std::string &, std::vector<std::string> &)
{
	const std::string &s_name = r_input.s_name;
	const std::string_view s_text = r_input.p_source->s_bytes;
	gemmi::cif::Document t_document = t_ParseCif(s_name, s_WithoutMark(s_text));
	for (gemmi::cif::Block &r_block : t_document.blocks)
	{
		// The '?' marks columns that may be missing. Without one of the Cartn columns the table is
		// empty and the block's atoms are passed over.
		gemmi::cif::Table t_atoms = r_block.find(
		    "_atom_site.", {"Cartn_x", "Cartn_y", "Cartn_z", "?pdbx_PDB_model_num", "?id"});
		// Each row's model by its number, and the model of each atom id that a
		// tensor may name.
		const bool b_tensors = r_block.find("_atom_site_anisotrop.", {"id"}).ok();
		// Models are numbered by first appearance and not by value: model numbers 5 and 9 get the
		// indices 0 and 1.
		std::unordered_map<std::string, size_t> model_of_number, model_of_atom;
		std::string s_model = "1";
		size_t n_model = 0;
		for (gemmi::cif::Table::Row t_row : t_atoms)
		{
			// The map is consulted only when the number changes from the row before. A first row
			// of model "1" equals the starting value and is entered by the second branch; without
			// that, a following model "2" would get index 0 as well. Returning to an earlier
			// number finds its old index.
			if (t_row.has(3) && t_row.str(3) != s_model)
			{
				s_model = t_row.str(3);
				n_model = model_of_number.emplace(s_model, model_of_number.size()).first->second;
			}
			else if (model_of_number.empty())
				model_of_number.emplace(s_model, 0);
			// An id that occurs again keeps the model of its first row.
			if (b_tensors && t_row.has(4))
				model_of_atom.emplace(t_row.str(4), n_model);
			const Motion &r_t_motion = r_motions.r_Of(n_model);
			Eigen::Vector3d v_point;
			for (int k = 0; k < 3; ++k)
			{
				double f_value;
				const std::string s_problem =
				    s_CoordinateProblem(s_WithoutUncertainty(t_row[size_t(k)]), f_value);
				if (!s_problem.empty())
					throw PointFileError(s_name, 0, 0,
					                     std::string("_atom_site: Cartn_") + "xyz"[k] + ": " +
					                         s_problem);
				v_point[k] = f_value;
			}
			const Eigen::Vector3d v_moved = r_t_motion.v_Apply(v_point);
			for (int k = 0; k < 3; ++k)
			{
				// The old text is still needed here for its style, so it is replaced only once the
				// new text is made.
				t_row[size_t(k)] = s_LikeText(v_moved[k], t_row[size_t(k)]);
			}
		}
		// B is U times a constant, so both turn by the same formula. A kind the block lacks gives
		// an empty table.
		for (const char *p_s_kind : {"U", "B"})
		{
			const std::string s_kind = p_s_kind;
			static constexpr int p_n_row[6] = {0, 1, 2, 0, 0, 1},
			                     p_n_column[6] = {0, 1, 2, 1, 2, 2};
			gemmi::cif::Table t_tensors =
			    r_block.find("_atom_site_anisotrop.",
			                 {s_kind + "[1][1]", s_kind + "[2][2]", s_kind + "[3][3]",
			                  s_kind + "[1][2]", s_kind + "[1][3]", s_kind + "[2][3]", "?id"});
			for (gemmi::cif::Table::Row t_row : t_tensors)
			{
				// The tensor of an atom not in _atom_site turns with the first model.
				const auto p_model =
				    t_row.has(6) ? model_of_atom.find(t_row.str(6)) : model_of_atom.end();
				const Motion &r_t_motion =
				    r_motions.r_Of(p_model == model_of_atom.end() ? 0 : p_model->second);
				// A tensor with a null value (? or .) is no tensor: left as it is.
				bool b_null = false;
				for (int n = 0; n < 6; ++n)
					b_null |= gemmi::cif::is_null(t_row[size_t(n)]);
				if (b_null)
					continue;
				Eigen::Matrix3d t_U;
				for (int n = 0; n < 6; ++n)
				{
					// as_number gives NaN for text that is no number, which the check for a finite
					// value turns into an error.
					const double f_value = gemmi::cif::as_number(t_row[size_t(n)]);
					if (!std::isfinite(f_value))
						throw PointFileError(s_name, 0, 0,
						                     "_atom_site_anisotrop: expected a number, found " +
						                         s_Quoted(t_row[size_t(n)]));
					t_U(p_n_row[n], p_n_column[n]) = t_U(p_n_column[n], p_n_row[n]) = f_value;
				}
				const Eigen::Matrix3d t_moved = t_Turned(t_U, r_t_motion);
				for (int n = 0; n < 6; ++n)
				{
					t_row[size_t(n)] =
					    s_LikeText(t_moved(p_n_row[n], p_n_column[n]), t_row[size_t(n)]);
				}
			}
		}
	}
	// Nothing reaches the stream before this point, so an error in a coordinate or tensor leaves
	// no partial file behind.
	gemmi::cif::write_cif_to_stream(r_out, t_document, gemmi::cif::Style::Pdbx);
}

namespace
{

// The one path by which moved inputs reach their format's writer, through the table of formats.
// Warnings are collected apart and handed on only after the stream has been checked, so a failed
// write adds none.
void WriteWith(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
               const std::string &s_note, std::vector<std::string> *p_warnings)
{
	// The writers all start from the kept bytes and read p_source without a check of their own.
	if (!r_input.p_source)
		throw std::logic_error("writing a moved input needs one read with b_keep_source");
	std::vector<std::string> warnings;
	r_FormatFacts(r_input.t_format).Write(r_out, r_input, r_motions, s_note, warnings);
	// A stream that failed has dropped every byte since: never a success.
	if (!r_out)
		throw std::runtime_error(r_input.s_name + ": its moved points could not all be written");
	// The caller may pass null to do without the warnings; otherwise they are appended to those
	// already there.
	if (p_warnings)
		p_warnings->insert(p_warnings->end(), warnings.begin(), warnings.end());
}

} // namespace

// To be asked before WriteNewPoints, which throws for a format whose entry has no WriteNew.
bool b_WritesNewPoints(PointFormat t_format)
{
	return r_FormatFacts(t_format).WriteNew != nullptr;
}

void WriteNewPoints(std::ostream &r_out, const std::string &s_name, PointFormat t_format,
                    const std::vector<Eigen::Vector3d> &points, const std::vector<AtomId> &atoms,
                    const std::string &s_note, char c_separator)
{
	const FormatFacts &r_facts = r_FormatFacts(t_format);
	if (!r_facts.WriteNew)
		throw std::logic_error(std::string("no writer of new points in ") + r_facts.p_s_name);
	// The atoms may be left out altogether, but if given there must be one for each point.
	if (!atoms.empty() && atoms.size() != points.size())
		throw std::logic_error("new points and their atoms differ in number");
	r_facts.WriteNew(r_out, NewPoints{s_name, points.data(), points.size(), atoms, s_note,
	                                  c_separator});
	if (!r_out)
		throw std::runtime_error(s_name + ": its points could not all be written");
}

void WriteMoved(std::ostream &r_out, const PointInput &r_input, const Motion &r_t_motion,
                const std::string &s_note, std::vector<std::string> *p_warnings)
{
	WriteWith(r_out, r_input, CFrameMotions(r_t_motion), s_note, p_warnings);
}

// p_motion must hold n_frame_num motions. If frame_models is empty they are passed on as they are;
// otherwise they are spread over the models first, because the structure writers look a motion up
// by model and not by frame.
void WriteMovedFrames(std::ostream &r_out, const PointInput &r_input, const Motion *p_motion,
                      const std::string &s_note, std::vector<std::string> *p_warnings)
{
	if (r_input.frame_models.empty())
	{
		WriteWith(r_out, r_input, CFrameMotions(p_motion, r_input.n_frame_num), s_note, p_warnings);
		return;
	}
	// A structure's motions by model: the models without a frame stay where they are.
	const size_t n_model_num = r_input.frame_models.back() + 1;
	// With frame_models {0, 2} there are three models: 0 gets the first motion, 2 the second, and
	// 1 keeps this identity with scale 1. The size comes from the last entry, so frame_models has
	// to be in ascending order for the indices to stay within the vector.
	std::vector<Motion> model_motions(
	    n_model_num, Motion{Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 1});
	for (size_t f = 0; f < r_input.n_frame_num; ++f)
		model_motions[r_input.frame_models[f]] = p_motion[f];
	WriteWith(r_out, r_input, CFrameMotions(model_motions.data(), n_model_num), s_note, p_warnings);
}

} // namespace tarnwick
