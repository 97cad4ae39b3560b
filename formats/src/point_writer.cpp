// The writers: the kept bytes read once more by the format's own reader, each
// coordinate's text replaced where it stands and every other byte copied.
#include "tarnwick/point_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "formats.h"
#include "frame_motions.h"
#include "npy_file.h"
#include "ply_file.h"
#include "structure_file.h"
#include "xyz_file.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// Copies a text to the stream with some of its fields replaced, in order.
class CFieldRewriter
{
public:
	CFieldRewriter(std::ostream &r_out, const char *p_begin) : m_r_out(r_out), m_p_copied(p_begin)
	{
	}
	void Replace(std::string_view s_field, const std::string &s_text)
	{
		m_r_out.write(m_p_copied, s_field.data() - m_p_copied);
		m_r_out << s_text;
		m_p_copied = s_field.data() + s_field.size();
	}
	void Finish(const char *p_end) { m_r_out.write(m_p_copied, p_end - m_p_copied); }

private:
	std::ostream &m_r_out;
	const char *m_p_copied;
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
                 const CFrameMotions &r_motions, size_t n_point_num, COpen open)
{
	NumberStyle t_precision;
	Vector3<double> v_point;
	for (auto p_reader = open(); p_reader->b_Next(v_point);)
	{
		for (int k = 0; k < 3; ++k)
			t_precision.Note(p_reader->s_Field(k));
	}
	CFieldRewriter t_rewriter(r_out, p_first_written);
	size_t n_point = 0;
	for (auto p_reader = open(); p_reader->b_Next(v_point); ++n_point)
	{
		const Eigen::Vector3d v_moved =
		    r_motions.r_Of(n_point / n_point_num)
		        .v_Apply(Eigen::Vector3d(v_point.x, v_point.y, v_point.z));
		for (int k = 0; k < 3; ++k)
			t_rewriter.Replace(p_reader->s_Field(k), t_precision.s_Format(v_moved[k]));
	}
	t_rewriter.Finish(s_text.data() + s_text.size());
}

// The note as one line of a comment.
std::string s_OneLine(std::string s_note)
{
	for (char &c : s_note)
		c = (c == '\n' || c == '\r') ? ' ' : c;
	return s_note;
}

void WriteText(std::ostream &r_out, const PointInput &r_input, std::string_view s_text,
               const ReadOptions &r_t_options, const Motion &r_t_motion, const std::string &s_note)
{
	// The note first, after a byte-order mark, with the line end the text uses.
	size_t n_start = 0;
	if (s_text.substr(0, 3) == "\xef\xbb\xbf")
		n_start = 3;
	r_out.write(s_text.data(), std::streamsize(n_start));
	const size_t n_newline = s_text.find('\n');
	const bool b_crlf =
	    n_newline != std::string_view::npos && n_newline > 0 && s_text[n_newline - 1] == '\r';
	r_out << "# " << s_OneLine(s_note) << (b_crlf ? "\r\n" : "\n");
	RewriteText(r_out, s_text, s_text.data() + n_start, CFrameMotions(r_t_motion),
	            r_input.n_point_num,
	            [&]
	            {
		            auto p_reader = std::make_unique<CPointReader>(r_input.s_name, s_text);
		            if (!r_t_options.s_columns.empty())
			            p_reader->SelectColumns(t_ParseColumns(r_t_options.s_columns));
		            return p_reader;
	            });
}

bool b_StorePly(char *p, PlyType t_type, double f_value, bool b_swap)
{
	// Integer types take the nearest whole number within their range.
	auto b_Store = [&](auto t_zero, double f_low, double f_high)
	{
		using T = decltype(t_zero);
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

void WritePLY(std::ostream &r_out, const PointInput &r_input, std::string_view s_bytes,
              const Motion &r_t_motion, const std::string &s_note)
{
	CInputBytes t_bytes(r_input.s_name, s_bytes);
	std::string s_header;
	const PlyHeader t_header = t_ReadPlyHeader(t_bytes, s_header);
	const std::string_view s_body = s_bytes.substr(s_header.size());
	const bool b_crlf = s_header.find("\r\n") != std::string::npos;
	r_out.write(s_header.data(), std::streamsize(t_header.n_format_line_end));
	r_out << "comment " << s_OneLine(s_note) << (b_crlf ? "\r\n" : "\n");
	r_out.write(s_header.data() + t_header.n_format_line_end,
	            std::streamsize(s_header.size() - t_header.n_format_line_end));

	if (t_header.t_encoding == PlyEncoding::Ascii)
	{
		NumberStyle t_precision;
		{
			CTextLines t_lines(r_input.s_name, s_body);
			t_lines.ContinueAfter(t_header.n_line_num);
			WalkAsciiPly(t_lines, t_header,
			             [&](const double(&)[3], const std::string_view(&p_s_field)[3])
			             {
				             for (int k = 0; k < 3; ++k)
					             t_precision.Note(p_s_field[k]);
			             });
		}
		CTextLines t_lines(r_input.s_name, s_body);
		t_lines.ContinueAfter(t_header.n_line_num);
		CFieldRewriter t_rewriter(r_out, s_body.data());
		WalkAsciiPly(t_lines, t_header,
		             [&](const double(&p_value)[3], const std::string_view(&p_s_field)[3])
		             {
			             const Eigen::Vector3d v_moved = v_Moved(r_t_motion, p_value);
			             for (int k = 0; k < 3; ++k)
				             t_rewriter.Replace(p_s_field[k], t_precision.s_Format(v_moved[k]));
		             });
		t_rewriter.Finish(s_body.data() + s_body.size());
		return;
	}

	const bool b_swap = (t_header.t_encoding == PlyEncoding::BinaryBig) == b_host_little_endian;
	const PlyElement &r_vertex = t_header.r_Vertex();
	std::string s_moved(s_body);
	CInputBytes t_body(r_input.s_name, s_body);
	CByteCursor t_cursor(t_body);
	WalkBinaryPly(
	    t_cursor, t_header,
	    [&](const char *p_record, size_t n_num, size_t n_stride, uint64_t n_vertex,
	        uint64_t n_offset)
	    {
		    for (size_t i = 0; i < n_num; ++i, p_record += n_stride)
		    {
			    const uint64_t n_record_offset = n_offset + i * n_stride;
			    size_t p_n_at[3];
			    double p_value[3];
			    for (int k = 0; k < 3; ++k)
			    {
				    p_n_at[k] =
				        n_PlyPropertyOffset(p_record, r_vertex, t_header.p_n_xyz[k], b_swap);
				    p_value[k] =
				        f_PlyValue(p_record + p_n_at[k],
				                   r_vertex.properties[t_header.p_n_xyz[k]].t_type, b_swap);
			    }
			    const Eigen::Vector3d v_moved = v_Moved(r_t_motion, p_value);
			    for (int k = 0; k < 3; ++k)
			    {
				    const PlyProperty &r_property = r_vertex.properties[t_header.p_n_xyz[k]];
				    if (!b_StorePly(&s_moved[size_t(n_record_offset) + p_n_at[k]],
				                    r_property.t_type, v_moved[k], b_swap))
					    FailAtByte(r_input.s_name, s_header.size() + n_record_offset + p_n_at[k],
					               "vertex " + std::to_string(n_vertex + i) + ": the moved " +
					                   "xyz"[k] + " does not fit its type");
			    }
		    }
	    });
	r_out << s_moved;
}

void WriteNPY(std::ostream &r_out, const PointInput &r_input, std::string_view s_bytes,
              const CFrameMotions &r_motions)
{
	CInputBytes t_bytes(r_input.s_name, s_bytes);
	std::string s_prefix;
	const NpyHeader t_header = t_ReadNpyHeader(t_bytes, s_prefix);
	std::string s_data(s_bytes.substr(s_prefix.size()));
	const size_t n_value_size = t_header.n_ValueSize();
	size_t n_point = 0;
	for (size_t n_at = 0; n_at + 3 * n_value_size <= s_data.size();
	     n_at += 3 * n_value_size, ++n_point)
	{
		double p_value[3];
		char *p = &s_data[n_at];
		for (int k = 0; k < 3; ++k)
			p_value[k] = t_header.b_float64
			                 ? t_LoadBinary<double>(p + k * n_value_size, t_header.b_swap)
			                 : double(t_LoadBinary<float>(p + k * n_value_size, t_header.b_swap));
		const Eigen::Vector3d v_moved =
		    v_Moved(r_motions.r_Of(n_point / r_input.n_point_num), p_value);
		for (int k = 0; k < 3; ++k)
		{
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
}

} // namespace

namespace
{

// Text and PLY hold one frame: its motion is the first.
void WriteWith(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
               const std::string &s_note)
{
	if (!r_input.p_source)
		throw std::logic_error("writing a moved input needs one read with b_keep_source");
	const std::string_view s_bytes = r_input.p_source->s_bytes;
	switch (r_input.t_format)
	{
		case PointFormat::Text:
			WriteText(r_out, r_input, s_bytes, r_input.p_source->t_options, r_motions.r_Of(0),
			          s_note);
			break;
		case PointFormat::XYZ:
			RewriteText(r_out, s_bytes, s_bytes.data(), r_motions, r_input.n_point_num,
			            [&] {
				            return std::make_unique<CXYZReader>(
				                std::make_unique<CTextLines>(r_input.s_name, s_bytes));
			            });
			break;
		case PointFormat::PLY:
			WritePLY(r_out, r_input, s_bytes, r_motions.r_Of(0), s_note);
			break;
		case PointFormat::NPY:
			WriteNPY(r_out, r_input, s_bytes, r_motions);
			break;
		case PointFormat::PDB:
			WriteMovedPDB(r_out, r_input.s_name, s_bytes, r_motions);
			break;
		case PointFormat::MMCIF:
			WriteMovedMMCIF(r_out, r_input.s_name, s_bytes, r_motions);
			break;
	}
}

} // namespace

void WriteMoved(std::ostream &r_out, const PointInput &r_input, const Motion &r_t_motion,
                const std::string &s_note)
{
	WriteWith(r_out, r_input, CFrameMotions(r_t_motion), s_note);
}

void WriteMovedFrames(std::ostream &r_out, const PointInput &r_input, const Motion *p_motion,
                      const std::string &s_note)
{
	if (r_input.frame_models.empty())
	{
		WriteWith(r_out, r_input, CFrameMotions(p_motion, r_input.n_frame_num), s_note);
		return;
	}
	// A structure's motions by model: the models without a frame stay where they are.
	const size_t n_model_num = r_input.frame_models.back() + 1;
	std::vector<Motion> model_motions(
	    n_model_num, Motion{Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 1});
	for (size_t f = 0; f < r_input.n_frame_num; ++f)
		model_motions[r_input.frame_models[f]] = p_motion[f];
	WriteWith(r_out, r_input, CFrameMotions(model_motions.data(), n_model_num), s_note);
}

} // namespace tarnwick
